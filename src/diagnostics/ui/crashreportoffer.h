#pragma once

#include <QObject>
#include <QPointer>

class MinidumpUploader;
class QWidget;

// At start-up: asks once whether the crash dumps of earlier runs may go to the developers, and
// sends them when the user agrees. A declined set is not offered again until a newer dump
// appears. GUI thread; deletes itself when done.
class CrashReportOffer : public QObject
{
    Q_OBJECT
public:
    // Null when there is nothing to ask: no dumps, no upload address, or only declined ones.
    static CrashReportOffer* offer(QWidget* window);

    MinidumpUploader* uploader() const { return m_uploader; }

signals:
    void finished();

private:
    CrashReportOffer();
    void send(const QStringList& dumps);

    MinidumpUploader* m_uploader = nullptr;
};
