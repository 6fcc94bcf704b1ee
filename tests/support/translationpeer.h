#pragma once

#include "support/recordinghttppeer.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

// A loopback stand-in for the translation web services: the translator page, its translate
// endpoint, the language list and the translation memory's "/get", each with a working answer.
// listen() points the "translation" settings at it, so clients built afterwards talk to it.
class TranslationPeer : public RecordingHttpPeer
{
    Q_OBJECT
public:
    static QByteArray translatorPage(const QByteArray& ig = "abc",
                                     const QByteArray& helper
                                     = R"(params_AbusePreventionHelper = [123,"tok",3600000])",
                                     const QByteArray& iidAttribute = {});
    // {"responseStatus":200,...} with the translation and the matches given as JSON text.
    static QByteArray memoryAnswer(const QString& translation, const QByteArray& matches = "[]");

    explicit TranslationPeer(QObject* parent = nullptr);
    // Clears the host settings again.
    ~TranslationPeer() override;

    bool listen();
    QList<RecordedRequest> requestsTo(const QString& path) const;
    int countTo(const QString& path) const { return int(requestsTo(path).size()); }
    // Answers the next request to the path with `next`, and the ones after with `then`.
    void answerOnce(const QString& path, const CannedReply& next, const CannedReply& then);

private:
    QMetaObject::Connection m_switch;
};

} // namespace testsupport
