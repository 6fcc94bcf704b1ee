/*
 * Works through German texts one request at a time and stores the English answers in the cache.
 * enqueue starts a run, next sends the first key that still lacks a translation, and onResult
 * books the answer, then either starts the pacing timer, which leads back to next, or ends the run
 * in finish. m_queue keeps the order and m_waiting the same keys for quick lookup, so both must
 * change together; the key in flight is in neither, but in m_current while m_busy is set.
 */
#include "translation/descriptiontranslator.h"

#include "shell/appsettings.h"
#include "translation/deentranslator.h"
#include "translation/translationsettings.h"

#include <QPointer>

#include <memory>

namespace {

constexpr int kPacingMs = 300;
constexpr int kMaxExamples = 3;

// The limit counts the examples kept, not the matches seen: of five matches whose second has no
// translation, the first, third and fourth are taken.
QList<DescriptionCache::Example> examplesOf(const QList<TmMatch>& matches)
{
    QList<DescriptionCache::Example> examples;
    for (const TmMatch& match : matches) {
        if (examples.size() == kMaxExamples)
            break;
        if (!match.segment.isEmpty() && !match.translation.isEmpty())
            examples.append({ match.segment, match.translation, match.quality });
    }
    return examples;
}

// The client's signals do not say which request they answer. One completion slot is enough because
// the queue sends a request only after the previous one has completed.
DescriptionTranslator* makeTranslationMemoryQueue()
{
    auto* client = new DeEnTranslator;
    // Shared by the backend and the client's handlers: the completion of the request in
    // flight, and whether the failure about to come is the refused e-mail.
    auto pendingDone = std::make_shared<DescriptionTranslator::Completion>();
    auto emailRefused = std::make_shared<bool>(false);
    // The slot is emptied before the call, so a second signal for the same request finds nothing
    // to call, and a completion stored during the call is not wiped afterwards.
    const auto complete = [pendingDone](const DescriptionTranslator::Result& result) {
        const DescriptionTranslator::Completion done = std::exchange(*pendingDone, {});
        if (done)
            done(result);
    };

    QObject::connect(client, &DeEnTranslator::translationFinished, client,
                     [complete](const QString& translation, const QList<TmMatch>& matches,
                                const QString& backend) {
                         complete({ translation, backend, examplesOf(matches), {}, false });
                     });
    QObject::connect(client, &DeEnTranslator::invalidEmail, client,
                     [emailRefused] { *emailRefused = true; });
    QObject::connect(client, &DeEnTranslator::translationFailed, client,
                     [complete, emailRefused](const QString& reason) {
                         // Reading the flag also resets it, so one refused e-mail makes one
                         // failure fatal and not the ones after it.
                         const bool fatal = std::exchange(*emailRefused, false);
                         complete({ {}, {}, {}, reason, fatal });
                     });

    const auto backend = [client, pendingDone](const QString& key,
                                               const DescriptionTranslator::Completion& done) {
        // The settings are read for each request, so a changed e-mail or fallback choice counts
        // from the next text on.
        AppSettings* settings = AppSettings::instance();
        const QString group = QLatin1String(TranslationSettings::kGroup);
        client->setEmail(settings
                             ->value(group, QLatin1String(TranslationSettings::kMymemoryEmailKey),
                                     QLatin1String(TranslationSettings::kDefaultMymemoryEmail))
                             .toString()
                             .trimmed());
        client->setUseBingFallback(
            settings
                ->value(group, QLatin1String(TranslationSettings::kUseBingFallbackKey),
                        TranslationSettings::kDefaultUseBingFallback)
                .toBool());
        *pendingDone = done;
        client->translate(key);
    };
    auto* queue = new DescriptionTranslator(DescriptionCache::instance(), backend);
    // The backend holds a bare pointer to the client; as the queue's child, the client lives as
    // long as the queue does.
    client->setParent(queue);
    return queue;
}

} // namespace

DescriptionTranslator* DescriptionTranslator::instance()
{
    static DescriptionTranslator* const s_instance = makeTranslationMemoryQueue();
    return s_instance;
}

DescriptionTranslator::DescriptionTranslator(DescriptionCache* cache, Backend backend,
                                             QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_backend(std::move(backend))
{
    m_pacing.setSingleShot(true);
    m_pacing.setInterval(kPacingMs);
    connect(&m_pacing, &QTimer::timeout, this, &DescriptionTranslator::next);
}

int DescriptionTranslator::enqueue(const QStringList& germanTexts)
{
    int queued = 0;
    for (const QString& text : germanTexts) {
        const QString key = text.simplified();
        if (key.isEmpty() || m_waiting.contains(key) || (m_busy && key == m_current)
            || m_cache->hasTranslation(key))
            continue;
        m_queue.append(key);
        m_waiting.insert(key);
        ++queued;
    }
    // While the timer runs, its timeout will call next; calling it here as well would skip the
    // pause and let the timeout send a second request beside the first.
    if (queued > 0 && !m_busy && !m_pacing.isActive())
        next();
    return queued;
}

bool DescriptionTranslator::isPending(const QString& german) const
{
    const QString key = german.simplified();
    // m_current is empty between requests, so without the m_busy test a blank text would count as
    // pending.
    return m_waiting.contains(key) || (m_busy && key == m_current);
}

QStringList DescriptionTranslator::pending() const
{
    return m_busy ? QStringList{ m_current } + m_queue : m_queue;
}

void DescriptionTranslator::next()
{
    // Texts translated meanwhile, by hand for one, are not sent.
    while (!m_queue.isEmpty() && m_cache->hasTranslation(m_queue.first()))
        m_waiting.remove(m_queue.takeFirst());
    // The skipped keys may have been the last ones; the run still has to end here, so that earlier
    // results are saved and reported.
    if (m_queue.isEmpty()) {
        finish(QString());
        return;
    }
    m_current = m_queue.takeFirst();
    m_waiting.remove(m_current);
    m_busy = true;
    const qint64 sequence = ++m_sequence;
    const QString key = m_current;
    m_backend(key,
              [queue = QPointer<DescriptionTranslator>(this), sequence, key](const Result& result) {
                  if (queue)
                      queue->onResult(sequence, key, result);
              });
}

void DescriptionTranslator::onResult(qint64 sequence, const QString& germanKey,
                                     const Result& result)
{
    // A repeated answer finds m_busy false, or a higher m_sequence once the next request is out.
    if (sequence != m_sequence || !m_busy)
        return;
    m_busy = false;
    m_current.clear();

    if (result.error.isEmpty() && !result.english.trimmed().isEmpty()) {
        DescriptionCache::Entry entry;
        entry.english = result.english;
        entry.backend = result.backend;
        entry.examples = result.examples;
        // Refused when the user's own translation is there; that one counts.
        m_cache->setEntry(germanKey, entry);
        ++m_translated;
        emit translated(germanKey, m_cache->english(germanKey));
    } else {
        ++m_failed;
        const QString reason = result.error.isEmpty() ? tr("empty translation") : result.error;
        emit failed(germanKey, reason);
        if (result.fatal) {
            // This ends the run itself; going on below would call finish a second time.
            failAllWaiting(reason);
            return;
        }
    }
    if (m_queue.isEmpty())
        finish(QString());
    else
        m_pacing.start();
}

void DescriptionTranslator::failAllWaiting(const QString& reason)
{
    // Taken out before the signals go, so the loop walks a list no slot can change. With one
    // failure booked and four keys waiting, finished reports five.
    const QStringList waiting = std::exchange(m_queue, {});
    m_waiting.clear();
    m_failed += int(waiting.size());
    for (const QString& key : waiting)
        emit failed(key, reason);
    finish(reason);
}

// The counters are reset before the signal, so the next run starts at zero. A run that sent
// nothing, because every key was translated meanwhile, ends without a signal.
void DescriptionTranslator::finish(const QString& stopReason)
{
    m_cache->save();
    const int translated = std::exchange(m_translated, 0);
    const int failed = std::exchange(m_failed, 0);
    if (translated > 0 || failed > 0 || !stopReason.isEmpty())
        emit finished(translated, failed, stopReason);
}
