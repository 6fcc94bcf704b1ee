#pragma once

#include "inpaengine/src/runtime/inpa_frame.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <log4cplus/logger.h>

class DescriptionCache;
class DescriptionTranslator;
struct ScriptLanguage;

// Shows one script's screens in English: every frame is translated from the cache, and a text
// without a translation goes to the translator once it has stood still on screen for two
// seconds. The runner's German frame stays the source. GUI thread.
class ScreenTranslationScheduler : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // monotonic ms
    // Runs the function once after the delay in ms.
    using Schedule = std::function<void(int delayMs, std::function<void()> run)>;

    // Empty clock or schedule: an elapsed timer started now, and single-shot timers.
    ScreenTranslationScheduler(DescriptionCache* cache, DescriptionTranslator* translator,
                               const ScriptLanguage* language, const QString& scriptKey,
                               QObject* parent = nullptr, Clock clock = {}, Schedule schedule = {});

    bool isActive() const;
    // The English frame while active, else the frame as it is.
    Inpa::InpaFrame displayFrame(const Inpa::InpaFrame& frame) const;
    // Every new German frame, after its display frame was shown.
    void onFrameSnapshot(const Inpa::InpaFrame& frame);
    // After English was switched on or off: lifts a stop and the failure waits, shows the
    // current frame anew.
    void refresh();
    // A message box text line by line; untranslated lines are queued at once.
    QString translateLines(const QString& text);

    const int stableMs = 2000;
    const int retryDelayMs = 60000;

signals:
    void translatedFrameReady(Inpa::InpaFrame frame);
    void progressChanged(int done, int total);
    void problem(QString reason);

private:
    void requestStable();
    void publishProgress();
    void onTranslated(const QString& germanKey);
    void onFailed(const QString& germanKey);
    void onFinished(const QString& stopReason);
    bool waitsAfterFailure(const QString& key, qint64 now) const;

    DescriptionCache* m_cache;
    DescriptionTranslator* m_translator;
    const ScriptLanguage* m_language;
    const QString scriptKey;
    Clock clock;
    Schedule schedule;
    Inpa::InpaFrame lastFrame;
    QStringList keys;
    QSet<QString> keySet;
    QHash<QString, qint64> firstSeen; // since when on screen without a break
    QHash<QString, qint64> retryAfter; // failed: not sent before this time
    bool problemReported = false;
    bool timerPending = false;
    log4cplus::Logger m_logger;
};
