#include "scripting/scriptingservice.h"

#include "diagnostics/logformat.h"
#include "ediabas/prgutils.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jsscripting/jobargument.h"
#include "scripting/faultentries.h"
#include "scripting/jobstatus.h"
#include "scripting/scriptconfignames.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingerrorcodes.h"

#include <QJsonArray>

namespace {

constexpr char kLoggerName[] = "scripting.service";
constexpr char kReadDetailJob[] = "FS_LESEN_DETAIL";
constexpr char kReadJob[] = "FS_LESEN";
constexpr char kClearJob[] = "FS_LOESCHEN";

// EDIABAS opens a file named after the ECU, so a client must not reach outside the ECU folder.
// Logs the refusal; true when the caller must answer ecuNameRefused().
bool refusesEcuName(const log4cplus::Logger& logger, const char* operation, const QString& ecu)
{
    if (PRGUtils::isBareFileName(ecu))
        return false;
    KLOG_WARN(logger, "%s refused: ecu must be a plain ECU name (%S)", operation, ecu);
    return true;
}

QJsonObject ecuNameRefused()
{
    return errorResult(ScriptingErrorCodes::kInvalidArgs,
                       QStringLiteral("ecu must be a plain ECU name"));
}

QJsonObject sessionManagedByRunner()
{
    return okResult(QJsonObject{
        { QStringLiteral("success"), true },
        { QStringLiteral("skipped"), QStringLiteral("the EDIABAS session is managed by Kovr0") },
    });
}

// Why a fault job's execJob answer failed, or empty. EDIABAS ends a job ready also when the
// ECU refused it, so a JOB_STATUS other than OKAY is a failure too: acting on it would show the
// ECU's refusal as a fault list, or a refused clear as done.
QString faultJobFailure(const QJsonObject& answer)
{
    if (!answer.value(QLatin1String("ok")).toBool())
        return answer.value(QLatin1String("error"))
            .toObject()
            .value(QLatin1String("message"))
            .toString();
    return jobStatusRefusal(answer.value(QLatin1String("result")).toObject());
}

} // namespace

ScriptingService* ScriptingService::instance()
{
    // Never destroyed: script threads and the MCP server may still call it during exit.
    static ScriptingService* const service = new ScriptingService;
    return service;
}

ScriptingService::ScriptingService()
    : m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    KLOG_INFO(m_logger, "ScriptingService created");
}

ScriptingService::~ScriptingService() = default;

SgbdQueries ScriptingService::sgbd() const
{
    // Read at every call: the folder changes when the user picks another installation.
    return SgbdQueries(PRGUtils::ecuPath(), m_logger);
}

QJsonObject ScriptingService::listJobs(const QString& ecu)
{
    return sgbd().listJobs(ecu);
}

QJsonObject ScriptingService::getJobDef(const QString& ecu, const QString& jobName)
{
    return sgbd().getJobDef(ecu, jobName);
}

QJsonObject ScriptingService::listTables(const QString& ecu)
{
    return sgbd().listTables(ecu);
}

QJsonObject ScriptingService::readTable(const QString& ecu, const QString& tableName)
{
    return sgbd().readTable(ecu, tableName);
}

QJsonObject ScriptingService::searchTable(const QString& ecu, const QString& tableName,
                                          const QString& keyword, int maxRows)
{
    return sgbd().searchTable(ecu, tableName, keyword, maxRows);
}

QJsonObject ScriptingService::getJobDescription(const QString& ecu, const QString& jobName)
{
    return sgbd().getJobDescription(ecu, jobName);
}

QJsonObject ScriptingService::getAllJobDescriptions(const QString& ecu)
{
    return sgbd().getAllJobDescriptions(ecu);
}

QJsonObject ScriptingService::searchJobDescriptions(const QString& ecu, const QString& keyword,
                                                    int maxResults)
{
    return sgbd().searchJobDescriptions(ecu, keyword, maxResults);
}

QJsonObject ScriptingService::readEcuDescription(const QString& ecu)
{
    return sgbd().readEcuDescription(ecu);
}

QJsonObject ScriptingService::execJob(const QString& ecu, const QString& jobName,
                                      const QVariant& argument)
{
    KLOG_INFO(m_logger, "execJob ecu=%S job=%S", ecu, jobName);
    if (refusesEcuName(m_logger, "execJob", ecu))
        return ecuNameRefused();
    QString params;
    QString refusal;
    if (!jobArgumentFromVariant(argument, &params, &refusal)) {
        KLOG_WARN(m_logger, "execJob refused: %S", refusal);
        return errorResult(ScriptingErrorCodes::kBadArgument, refusal);
    }

    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob(ecu, jobName, params);
    const QJsonObject answer = execJobAnswer(ecu, jobName, params, reply);
    if (reply.state == kApiReady) {
        KLOG_INFO(m_logger, "execJob succeeded. Sets=%d", reply.results.size());
    } else {
        KLOG_ERROR(m_logger, "execJob failed. State=%d Code=%d Error=%S", reply.state, reply.code,
                   reply.errorText);
    }
    return answer;
}

QJsonObject ScriptingService::readFaultCodes(const QString& ecu, bool detailed)
{
    KLOG_INFO(m_logger, "readFaultCodes ecu=%S detailed=%d", ecu, detailed);
    if (refusesEcuName(m_logger, "readFaultCodes", ecu))
        return ecuNameRefused();
    const QString primary = QLatin1String(detailed ? kReadDetailJob : kReadJob);
    const QString fallback = detailed ? QLatin1String(kReadJob) : QString();

    // The job's answer, and why it failed (empty when it did not).
    const auto run = [this, &ecu](const QString& job, QString* failure) {
        const QJsonObject answer = execJob(ecu, job, QVariant(QString()));
        *failure = faultJobFailure(answer);
        if (!failure->isEmpty())
            KLOG_WARN(m_logger, "%S failed: %S", job, *failure);
        return answer;
    };

    QString jobUsed = primary;
    QString failure;
    QJsonObject answer = run(primary, &failure);
    if (!failure.isEmpty() && !fallback.isEmpty()) {
        KLOG_INFO(m_logger, "primary job failed, trying %S", fallback);
        jobUsed = fallback;
        answer = run(fallback, &failure);
    }
    if (!failure.isEmpty()) {
        const QString tried
            = fallback.isEmpty() ? QString() : QStringLiteral(" and %1").arg(fallback);
        return errorResult(ScriptingErrorCodes::kFaultReadFailed,
                           QStringLiteral("Could not read fault codes (tried %1%2): %3")
                               .arg(primary, tried, failure));
    }

    const QJsonArray faults = faultEntriesFromSets(
        answer.value(QLatin1String("result")).toObject().value(QLatin1String("sets")).toArray());
    KLOG_INFO(m_logger, "readFaultCodes returned %d fault entries", faults.size());
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobUsed"), jobUsed },
        { QStringLiteral("faultCount"), faults.size() },
        { QStringLiteral("faults"), faults },
    });
}

QJsonObject ScriptingService::clearFaultCodes(const QString& ecu)
{
    KLOG_INFO(m_logger, "clearFaultCodes ecu=%S", ecu);
    if (refusesEcuName(m_logger, "clearFaultCodes", ecu))
        return ecuNameRefused();
    const QJsonObject answer = execJob(ecu, QLatin1String(kClearJob), QVariant(QString()));
    const QString failure = faultJobFailure(answer);
    if (!failure.isEmpty()) {
        KLOG_WARN(m_logger, "clearFaultCodes: FS_LOESCHEN failed: %S", failure);
        return errorResult(ScriptingErrorCodes::kFaultClearFailed,
                           QStringLiteral("FS_LOESCHEN failed: %1").arg(failure));
    }
    return okResult(
        QJsonObject{ { QStringLiteral("ecu"), ecu }, { QStringLiteral("cleared"), true } });
}

QJsonObject ScriptingService::getApiState()
{
    const EdiabasGateway::JobReply reply = EdiabasGateway::state();
    KLOG_DEBUG(m_logger, "getApiState: state=%d code=%d error=%S", reply.state, reply.code,
               reply.errorText);
    return apiStateAnswer(reply);
}

QJsonObject ScriptingService::setConfig(const QString& key, const QString& value)
{
    KLOG_INFO(m_logger, "setConfig key=%S value=%S", key, value);
    if (key.isEmpty())
        return errorResult(ScriptingErrorCodes::kInvalidArgs, QStringLiteral("key is required"));
    if (!ScriptConfigNames::isAllowed(key)) {
        KLOG_WARN(m_logger, "setConfig refused: %S is not settable from scripts or tools", key);
        return errorResult(ScriptingErrorCodes::kInvalidArgs, ScriptConfigNames::refusal(key));
    }

    QString reason;
    const bool success = EdiabasGateway::setConfig(key, value, &reason);
    if (!success && !reason.isEmpty())
        return errorResult(ScriptingErrorCodes::kRunnerUnavailable, reason);
    KLOG_DEBUG(m_logger, "setConfig returned %d", success);
    return stateCheckedResult(QJsonObject{
        { QStringLiteral("key"), key },
        { QStringLiteral("value"), value },
        { QStringLiteral("success"), success },
    });
}

QJsonObject ScriptingService::apiInit()
{
    KLOG_INFO(m_logger, "apiInit called");
    if (EdiabasGateway::isAvailable())
        return sessionManagedByRunner();
    const int returned = ::apiInit();
    KLOG_DEBUG(m_logger, "apiInit returned %d", returned);
    return stateCheckedResult(QJsonObject{
        { QStringLiteral("success"), returned != 0 },
        { QStringLiteral("apiState"), ::apiState() },
    });
}

QJsonObject ScriptingService::apiEnd()
{
    KLOG_INFO(m_logger, "apiEnd called");
    if (EdiabasGateway::isAvailable())
        return sessionManagedByRunner();
    ::apiEnd();
    KLOG_DEBUG(m_logger, "apiEnd done");
    return stateCheckedResult(QJsonObject{ { QStringLiteral("success"), true } });
}

QJsonObject ScriptingService::getSession(const QString& ecu, const QString& jobName,
                                         const QString& fieldName, int limit)
{
    return SessionQueries(m_logger).getSession(ecu, jobName, fieldName, limit);
}

QJsonObject ScriptingService::listSessions(const QString& ecu, const QString& jobName, int limit,
                                           const QString& nameFilter, const QString& at)
{
    return SessionQueries(m_logger).listSessions(ecu, jobName, limit, nameFilter, at);
}

QJsonObject ScriptingService::getSessionById(int sessionId, const QString& date,
                                             const QString& fieldName, int limit,
                                             const QString& from, const QString& to)
{
    return SessionQueries(m_logger).getSessionById(sessionId, date, fieldName, limit, from, to);
}
