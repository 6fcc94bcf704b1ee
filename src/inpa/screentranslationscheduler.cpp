/*
 * Decides when a text on screen goes to the translator, and shows the last frame again as
 * translations arrive. onFrameSnapshot() keeps the frame, its keys and the time each key appeared;
 * requestStable() sends the keys whose wait is over and arms a wake-up for the others unless one
 * is pending. The translator's signals return through onTranslated(), onFailed() and onFinished(),
 * which renew the display, set a retry wait or stop further requests. Such a stop lasts until
 * refresh().
 */
#include "inpa/screentranslationscheduler.h"

#include "diagnostics/logformat.h"
#include "inpa/screentranslation.h"
#include "inpa/scriptlanguage.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {
// The stop reason that onFinished() does not count as a problem; it has to equal the translator's
// own text.
constexpr char kCancelled[] = "cancelled";
// Stands for "no key is waiting"; any real time is smaller and replaces it in std::min.
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
} // namespace

ScreenTranslationScheduler::ScreenTranslationScheduler(DescriptionCache* cache,
                                                       DescriptionTranslator* translator,
                                                       const ScriptLanguage* language,
                                                       const QString& scriptKey, QObject* parent,
                                                       Clock clock, Schedule schedule)
    : QObject(parent)
    , m_cache(cache)
    , m_translator(translator)
    , m_language(language)
    , scriptKey(scriptKey)
    , clock(std::move(clock))
    , schedule(std::move(schedule))
    , m_logger(log4cplus::Logger::getInstance("inpaengine"))
{
    // The parameters carry the members' names and have been moved from, so the members must be
    // reached through this->.
    if (!this->clock) {
        // Shared ownership keeps the timer alive as long as any copy of the function.
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        this->clock = [elapsed] { return elapsed->elapsed(); };
    }
    if (!this->schedule) {
        this->schedule = [this](int delayMs, std::function<void()> run) {
            // With this as context the call is dropped once the scheduler is gone. A schedule
            // passed in has to see to that itself, as its function captures this.
            QTimer::singleShot(delayMs, this, std::move(run));
        };
    }
    connect(translator, &DescriptionTranslator::translated, this,
            [this](const QString& germanKey) { onTranslated(germanKey); });
    connect(translator, &DescriptionTranslator::failed, this,
            [this](const QString& germanKey) { onFailed(germanKey); });
    connect(translator, &DescriptionTranslator::finished, this,
            [this](int, int, const QString& stopReason) { onFinished(stopReason); });
}

bool ScreenTranslationScheduler::isActive() const
{
    // The switch is read anew at each call, but a change shows on screen only after refresh() or a
    // new frame.
    return !scriptKey.isEmpty() && m_language && m_language->isEnglish(scriptKey);
}

Inpa::InpaFrame ScreenTranslationScheduler::displayFrame(const Inpa::InpaFrame& frame) const
{
    return isActive() ? translateFrame(frame, m_cache) : frame;
}

void ScreenTranslationScheduler::onFrameSnapshot(const Inpa::InpaFrame& frame)
{
    // Stored even while inactive, so that refresh() has a frame to show when English is switched
    // on, and texts that have stood long enough are due at once.
    lastFrame = frame;
    keys = collectTranslationKeys(frame);
    keySet = QSet<QString>(keys.cbegin(), keys.cend());
    const qint64 now = clock();
    // A text that left the screen starts its wait anew when it comes back.
    for (auto it = firstSeen.begin(); it != firstSeen.end();) {
        if (keySet.contains(it.key()))
            ++it;
        else
            it = firstSeen.erase(it);
    }
    // A known key keeps its first time; otherwise a screen that repaints steadily would never get
    // past the wait.
    for (const QString& key : std::as_const(keys)) {
        if (!firstSeen.contains(key))
            firstSeen.insert(key, now);
    }
    requestStable();
    publishProgress();
}

bool ScreenTranslationScheduler::waitsAfterFailure(const QString& key, qint64 now) const
{
    const auto it = retryAfter.constFind(key);
    return it != retryAfter.constEnd() && *it > now;
}

void ScreenTranslationScheduler::requestStable()
{
    if (!isActive() || problemReported)
        return;
    const qint64 now = clock();
    QStringList due;
    qint64 nextWake = kNever;
    for (const QString& key : std::as_const(keys)) {
        if (m_cache->hasTranslation(key) || m_translator->isPending(key))
            continue;
        // The later of two times counts: a key first seen at 5000 is ready at 7000, but not before
        // 66000 if a failure at 6000 set that limit.
        qint64 readyAt = firstSeen.value(key, 0) + stableMs;
        if (const auto failed = retryAfter.constFind(key); failed != retryAfter.constEnd())
            readyAt = std::max(readyAt, *failed);
        if (now < readyAt)
            nextWake = std::min(nextWake, readyAt);
        else
            due.append(key);
    }
    if (!due.isEmpty()) {
        KLOG_DEBUG(m_logger, "screen translation: %d texts of %S to translate", due.size(),
                   scriptKey);
        m_translator->enqueue(due);
    }
    // An armed wake-up stays where it is; it looks again when it fires.
    if (nextWake != kNever && !timerPending) {
        timerPending = true;
        // Clamped before the cast, so a long wait cannot overflow int.
        const int delay
            = int(std::clamp<qint64>(nextWake - now, 0, std::numeric_limits<int>::max()));
        schedule(delay, [this] {
            // Cleared first, so that requestStable() can arm the next wake-up.
            timerPending = false;
            requestStable();
        });
    }
}

void ScreenTranslationScheduler::publishProgress()
{
    if (!isActive() || keys.isEmpty())
        return;
    // Progress covers the keys of the current screen, not those of the whole script.
    const auto done = std::count_if(keys.cbegin(), keys.cend(), [this](const QString& key) {
        return m_cache->hasTranslation(key);
    });
    emit progressChanged(int(done), int(keys.size()));
}

void ScreenTranslationScheduler::onTranslated(const QString& germanKey)
{
    // Done before the check, so the wait also ends for a text that has left the screen.
    retryAfter.remove(germanKey);
    if (!isActive() || !keySet.contains(germanKey))
        return;
    emit translatedFrameReady(displayFrame(lastFrame));
    publishProgress();
}

void ScreenTranslationScheduler::onFailed(const QString& germanKey)
{
    // Only the time is noted; requestStable() and translateLines() respect it.
    retryAfter.insert(germanKey, clock() + retryDelayMs);
}

void ScreenTranslationScheduler::onFinished(const QString& stopReason)
{
    if (stopReason.isEmpty() || stopReason == QLatin1String(kCancelled))
        return;
    KLOG_INFO(m_logger, "screen translation of %S stopped: %S", scriptKey, stopReason);
    // From here on neither requestStable() nor translateLines() sends anything until refresh().
    problemReported = true;
    emit problem(stopReason);
}

void ScreenTranslationScheduler::refresh()
{
    // Both are reset before requestStable(), which would otherwise return at once or keep waiting
    // for failed keys.
    problemReported = false;
    retryAfter.clear();
    requestStable();
    if (isActive())
        emit translatedFrameReady(displayFrame(lastFrame));
    publishProgress();
}

QString ScreenTranslationScheduler::translateLines(const QString& text)
{
    if (!isActive() || text.isEmpty())
        return text;
    // Line ends are unified so that no "\r" clings to a line; the result is joined with "\n".
    QStringList lines = QString(text)
                            .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                            .split(QLatin1Char('\n'));
    const qint64 now = clock();
    QStringList queue;
    for (QString& line : lines) {
        const TranslationPieces pieces = splitForTranslation(line);
        if (!pieces.translatable)
            continue;
        // Cached lines are translated even after a stop; only new requests are held back.
        if (m_cache->hasTranslation(pieces.key))
            line = translateScreenText(m_cache, line);
        else if (!problemReported && !waitsAfterFailure(pieces.key, now))
            queue.append(pieces.key);
    }
    if (!queue.isEmpty())
        m_translator->enqueue(queue);
    return lines.join(QLatin1Char('\n'));
}
