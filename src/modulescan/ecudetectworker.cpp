/*
 * Probes a stored list of group names over its own EDIABAS session until one answers with a
 * variant, then moves that group to the front of the stored list and runs one more job on it.
 * detect drives the whole run and blocks its thread meanwhile; execApiJob runs each job and keeps
 * the last results for fillResults. Cancelling is cooperative: the thread's interruption flag is
 * read between groups and handed to the job runner as a callback. The outcome leaves through
 * signals.
 */
#include "modulescan/ecudetectworker.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "shell/appsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cstring>

namespace {

constexpr char kLoggerName[] = "ecudetectworker";
constexpr char kVariantResult[] = "VARIANTE";

// Looks at the thread that calls it, not the one that built the worker, so the flag that counts is
// that of the thread running detect.
bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// EDIABAS's current error text; "(null)" for the log when there is none.
QString errorText(bool forLog)
{
    const char* text = apiErrorText();
    if (!text)
        return forLog ? QStringLiteral("(null)") : QString();
    // strnlen bounds the read at the buffer size in case the text has no terminator.
    return decodeEdiabasText(text, static_cast<qsizetype>(strnlen(text, kApiErrorTextSize)));
}

} // namespace

EcuDetectWorker::EcuDetectWorker(QObject* parent, EdiabasApiJobRunner::Sleep sleep)
    : QObject(parent)
    , m_runner(interrupted, std::move(sleep))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

EcuDetectWorker::~EcuDetectWorker() = default;

QStringList EcuDetectWorker::builtInOrder()
{
    return { QStringLiteral("D_0012"), QStringLiteral("D_MOTOR"), QStringLiteral("D_MOTOR2"),
             QStringLiteral("G_MOTOR"), QStringLiteral("G_MOTOR2") };
}

// A missing setting, text that is not a JSON array and an empty array all fall back to the
// built-in order, so the list returned has at least one name.
QList<QString> EcuDetectWorker::loadEcuOrder()
{
    const QString stored = AppSettings::instance()
                               ->value(QLatin1String(kSettingsGroup), QLatin1String(kOrderKey))
                               .toString();
    if (!stored.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
        if (document.isArray()) {
            QStringList order;
            for (const QJsonValue& name : document.array())
                order.append(name.toString());
            if (!order.isEmpty()) {
                KLOG_DEBUG(m_logger, "Loaded ECU order: %S", order.join(QStringLiteral(", ")));
                return order;
            }
        }
    }
    return builtInOrder();
}

void EcuDetectWorker::saveEcuOrder(const QList<QString>& order)
{
    const QByteArray json
        = QJsonDocument(QJsonArray::fromStringList(order)).toJson(QJsonDocument::Compact);
    AppSettings::instance()->setValue(QLatin1String(kSettingsGroup), QLatin1String(kOrderKey),
                                      QString::fromUtf8(json));
    KLOG_DEBUG(m_logger, "Saved ECU order: %S", QStringList(order).join(QStringLiteral(", ")));
}

// Emits finished on both ways out. An interruption during the search ends the loop without a group
// and is therefore reported as detectionFailed, like a run in which no group named a variant.
void EcuDetectWorker::detect()
{
    emit started();
    QStringList order = loadEcuOrder();
    KLOG_DEBUG(m_logger, "apistate: %d, before apiInit", apiState());
    // Opens the worker's own session and lets the interface settle for 500 ms.
    if (!m_runner.open()) {
        KLOG_ERROR(m_logger, "apiInit failed: %S",
                   m_runner.lastError().isEmpty() ? QStringLiteral("(null)")
                                                  : m_runner.lastError());
        emit detectionFailed();
        emit finished();
        return;
    }
    KLOG_DEBUG(m_logger, "post-apiInit delay done");

    QString variant;
    QString group;
    ResultList answers;
    for (const QString& name : order) {
        if (interrupted()) {
            KLOG_DEBUG(m_logger, "detect: interruption requested, aborting loop");
            break;
        }
        emit progress(QStringLiteral("Querying: ") + name);
        const int state = execApiJob(name, QStringLiteral("INITIALISIERUNG"), QString(), answers);
        if (state != kApiReady) {
            KLOG_DEBUG(m_logger, "error: %S", errorText(true));
            emit progress(errorText(false));
            continue;
        }
        // The inner break leaves only one set's results; the test on group ends the walk over the
        // sets. A VARIANTE with empty text does not count, and the search goes on.
        for (int set = 0; set < answers.size() && group.isEmpty(); ++set) {
            for (const CJobResult& result : answers.value(set)) {
                KLOG_DEBUG(m_logger, "set: %d, name: %s, res: %S", set, result.name, result.text);
                if (result.name != kVariantResult)
                    continue;
                KLOG_DEBUG(m_logger, "variante: %S", result.text);
                if (!result.text.isEmpty()) {
                    KLOG_DEBUG(m_logger, "ecu found: %S", result.text);
                    variant = result.text;
                    group = name;
                    break;
                }
            }
        }
        if (!group.isEmpty())
            break;
    }

    ResultList identResults;
    if (!group.isEmpty()) {
        // Moves the hit to the front without doubling it: D_0012, D_MOTOR, G_MOTOR with a hit on
        // G_MOTOR becomes G_MOTOR, D_0012, D_MOTOR. It is saved before IDENT, so a failing IDENT
        // does not lose it.
        order.removeAll(group);
        order.prepend(group);
        saveEcuOrder(order);
        emit progress(QStringLiteral("Running IDENT on ") + group + QStringLiteral("..."));
        if (execApiJob(group, QStringLiteral("IDENT"), QString(), identResults) == kApiReady)
            KLOG_DEBUG(m_logger, "IDENT job succeeded, sets=%d", identResults.size());
        else
            KLOG_WARN(m_logger, "IDENT job failed: %S", errorText(true));
    }
    // The session is closed before the result is announced. A failed IDENT still counts as a
    // detection, with identResults empty.
    m_runner.close();
    if (!group.isEmpty())
        emit ecuDetected(variant, group, identResults);
    else
        emit detectionFailed();
    emit finished();
}

// Adds the sets to results by number: a set with the same number is replaced, others already there
// stay. On failure results is left untouched.
int EcuDetectWorker::execApiJob(QString ecu, const QString& job, QString parameters,
                                ResultList& results)
{
    KLOG_DEBUG(m_logger, ">execApiJob: %S, %S, %S", ecu, job, parameters);
    // Polls every 50 ms, breaks the job at the limit or on interruption, and resets a session
    // that stays busy after the break.
    const JobOutcome outcome = m_runner.run(ecu, job, parameters, kJobTimeoutMs);
    if (outcome.status == JobOutcome::OK) {
        for (auto it = outcome.resultSets.cbegin(); it != outcome.resultSets.cend(); ++it)
            results.insert(it.key(), it.value());
        m_lastResults = outcome.resultSets;
        KLOG_DEBUG(m_logger, "result sets count: %d", results.size());
    } else {
        // Cleared so that fillResults cannot return the sets of an earlier job after a failure.
        m_lastResults.clear();
        KLOG_DEBUG(m_logger, "state=%d, err=%S", outcome.apiState, outcome.message);
    }
    KLOG_DEBUG(m_logger, "<execApiJob");
    return outcome.status == JobOutcome::OK ? kApiReady : outcome.apiState;
}

void EcuDetectWorker::fillResults(QList<CJobResult>& results, int set)
{
    const QList<CJobResult> read = m_lastResults.value(set);
    KLOG_DEBUG(m_logger, "fillResults: set=%d, %d results", set, read.size());
    results.append(read);
}
