/*
 * Carries out the operations that scripts, the MCP server and the AI chat call, and answers each
 * with a JSON envelope. Queries on description files and logged sessions go to helper objects
 * built for the single call, while jobs, state and configuration go through EdiabasGateway. The
 * fault operations run their jobs through execJob and then judge its answer, so they share its
 * checks and logging. Input is checked before the gateway is reached, and refusals come back as
 * error answers. Custom jobs and service settings are written through CustomJobsEditor and
 * AppSettings.
 */
#include "scripting/scriptingservice.h"

#include "customjobs/customjobseditor.h"
#include "diagnostics/logformat.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jsscripting/jobargument.h"
#include "scripting/faultentries.h"
#include "scripting/jobstatus.h"
#include "scripting/mcpsettings.h"
#include "scripting/scriptconfignames.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingerrorcodes.h"
#include "scripting/scriptruncall.h"
#include "shell/appsettings.h"

#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <limits>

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

// Answers ok with a "skipped" note rather than an error, so a script that opens and closes the
// session itself runs on while the job runner holds it.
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

QJsonObject customJobNamesRequired()
{
    return errorResult(ScriptingErrorCodes::kInvalidArgs,
                       QStringLiteral("ecu, jobname and virtualname are required"));
}

QJsonObject customJobsNotSaved()
{
    return errorResult(ScriptingErrorCodes::kCustomJobsWriteFailed,
                       QStringLiteral("Custom jobs could not be saved to config/customjobs.xml"));
}

QJsonObject customJobJson(const CJob& job)
{
    return QJsonObject{
        { QStringLiteral("ecu"), QString::fromStdString(job.ecu) },
        { QStringLiteral("jobname"), QString::fromStdString(job.jobName) },
        { QStringLiteral("virtualname"), QString::fromStdString(job.virtualName) },
        { QStringLiteral("comment"), QString::fromStdString(job.comment) },
        { QStringLiteral("argument"), QString::fromStdString(job.argument) },
    };
}

// Fills only the three names, which is all a delete passes on; addCustomJob sets the comment and
// argument afterwards.
CJob customJob(const QString& ecu, const QString& jobname, const QString& virtualname)
{
    CJob job(ecu.toStdString(), jobname.toStdString());
    job.virtualName = virtualname.toStdString();
    return job;
}

// Values are not converted: the JSON number 5 gives an empty string, not "5".
QString configText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Anything but an array gives an empty string. A non-string element keeps its place as an empty
// field: ["a", 5, "b"] becomes "a,,b".
QString configFields(const QJsonValue& value)
{
    QStringList fields;
    for (const QJsonValue& field : value.toArray())
        fields.append(configText(field));
    return fields.join(QLatin1Char(','));
}

// A whole JSON number within int range, else 0.
int configInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is tested on the double, because casting a value outside int's range is undefined
    // behaviour. 250 passes as 250, while 250.5 and 3000000000 both give 0.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

} // namespace

// A function-local static is initialised exactly once, even when several threads make the first
// call together, so no lock is needed here.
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

// Builds a new query object for each call, so a change of folder takes effect at the next query
// and nothing has to be invalidated.
SgbdQueries ScriptingService::sgbd() const
{
    // Read at every call: the folder changes when the user picks another installation.
    return SgbdQueries(PRGUtils::ecuPath(), m_logger);
}

// The description queries from here to readEcuDescription add nothing of their own: results and
// errors are passed on just as SgbdQueries answers them.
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
    // The name is checked before anything else, so a refused ECU never reaches the gateway.
    // readFaultCodes and clearFaultCodes check it too, which lets them answer the refusal itself
    // instead of wrapping it in a fault error.
    if (refusesEcuName(m_logger, "execJob", ecu))
        return ecuNameRefused();
    QString params;
    QString refusal;
    // The conversion leaves either the parameter text or a reason for refusal. BAD_ARGUMENT is
    // answered before the gateway is called, so it tells the caller that the job did not run.
    if (!jobArgumentFromVariant(argument, &params, &refusal)) {
        KLOG_WARN(m_logger, "execJob refused: %S", refusal);
        return errorResult(ScriptingErrorCodes::kBadArgument, refusal);
    }

    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob(ecu, jobName, params);
    const QJsonObject answer = execJobAnswer(ecu, jobName, params, reply);
    // The answer is already complete; this branch only chooses the log entry. It tests the same
    // state as execJobAnswer, so the log and the answer agree on success.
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
    // An empty fallback means there is no second try. With detailed set, FS_LESEN_DETAIL is
    // followed by FS_LESEN if it fails; without it, FS_LESEN is the only job.
    const QString fallback = detailed ? QLatin1String(kReadJob) : QString();

    // The job's answer, and why it failed (empty when it did not).
    const auto run = [this, &ecu](const QString& job, QString* failure) {
        // Going through execJob gives each attempt the same envelope and logging as a job called
        // directly, which is the form faultJobFailure reads.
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
        // This overwrites the failure text as well as the answer: a fallback that works clears the
        // first failure, and if both jobs fail the caller gets the second one's reason. The first
        // reason is then found only in the log.
        answer = run(fallback, &failure);
    }
    if (!failure.isEmpty()) {
        // Names the fallback only if there was one: the message says "tried FS_LESEN_DETAIL and
        // FS_LESEN" for a detailed read and "tried FS_LESEN" for a plain one.
        const QString tried
            = fallback.isEmpty() ? QString() : QStringLiteral(" and %1").arg(fallback);
        return errorResult(ScriptingErrorCodes::kFaultReadFailed,
                           QStringLiteral("Could not read fault codes (tried %1%2): %3")
                               .arg(primary, tried, failure));
    }

    // The sets come from execJobAnswer in ascending set number, so the entries are built from the
    // same order on every run.
    const QJsonArray faults = faultEntriesFromSets(
        answer.value(QLatin1String("result")).toObject().value(QLatin1String("sets")).toArray());
    KLOG_INFO(m_logger, "readFaultCodes returned %d fault entries", faults.size());
    // "jobUsed" names the job that delivered the entries, so a caller who asked for details can
    // see when the plain job had to stand in.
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
    // One attempt with no fallback, and the fault memory is not read back: "cleared" rests on the
    // job's own report. A caller who wants proof must call readFaultCodes afterwards.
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
    // One reply serves both the log entry and the answer, so the two describe the same moment.
    const EdiabasGateway::JobReply reply = EdiabasGateway::state();
    KLOG_DEBUG(m_logger, "getApiState: state=%d code=%d error=%S", reply.state, reply.code,
               reply.errorText);
    return apiStateAnswer(reply);
}

QJsonObject ScriptingService::setConfig(const QString& key, const QString& value)
{
    KLOG_INFO(m_logger, "setConfig key=%S value=%S", key, value);
    // An empty key would fail the list check below as well; testing it first gives the caller a
    // message that says what is missing.
    if (key.isEmpty())
        return errorResult(ScriptingErrorCodes::kInvalidArgs, QStringLiteral("key is required"));
    if (!ScriptConfigNames::isAllowed(key)) {
        KLOG_WARN(m_logger, "setConfig refused: %S is not settable from scripts or tools", key);
        return errorResult(ScriptingErrorCodes::kInvalidArgs, ScriptConfigNames::refusal(key));
    }

    QString reason;
    const bool success = EdiabasGateway::setConfig(key, value, &reason);
    // Only a failure that comes with a reason becomes an error answer. One without a reason goes
    // on to the state check, and if EDIABAS is not in its error state the answer is ok with
    // "success" false, so callers must read "success" and not "ok" alone.
    if (!success && !reason.isEmpty())
        return errorResult(ScriptingErrorCodes::kRunnerUnavailable, reason);
    KLOG_DEBUG(m_logger, "setConfig returned %d", success);
    // Needs a further gateway call for the state, made after the setting so that an error it
    // raised shows in this answer.
    return stateCheckedResult(QJsonObject{
        { QStringLiteral("key"), key },
        { QStringLiteral("value"), value },
        { QStringLiteral("success"), success },
    });
}

QJsonObject ScriptingService::apiInit()
{
    KLOG_INFO(m_logger, "apiInit called");
    // EDIABAS is called directly only while the gateway is unavailable; otherwise the session
    // belongs to the job runner, and a second initialisation from here would interfere with it.
    if (EdiabasGateway::isAvailable())
        return sessionManagedByRunner();
    // The leading :: selects the EDIABAS function; a plain apiInit would name this method. Its
    // return value is a number, and any nonzero one counts as success.
    const int returned = ::apiInit();
    KLOG_DEBUG(m_logger, "apiInit returned %d", returned);
    return stateCheckedResult(QJsonObject{
        { QStringLiteral("success"), returned != 0 },
        { QStringLiteral("apiState"), ::apiState() },
    });
}

// Follows the same rule as the method apiInit. The :: on the call matters here too: without it the
// method would call itself again and again.
QJsonObject ScriptingService::apiEnd()
{
    KLOG_INFO(m_logger, "apiEnd called");
    if (EdiabasGateway::isAvailable())
        return sessionManagedByRunner();
    ::apiEnd();
    KLOG_DEBUG(m_logger, "apiEnd done");
    return stateCheckedResult(QJsonObject{ { QStringLiteral("success"), true } });
}

QJsonObject ScriptingService::runScript(const QString& code)
{
    // Each run has a ScriptRunCall of its own, so a script started while another is being waited
    // for does not share that object.
    return ScriptRunCall(ScriptRunCall::kLimitMs, m_logger).run(code);
}

QJsonObject ScriptingService::runScriptFile(const QString& filePath)
{
    KLOG_INFO(m_logger, "runScriptFile path=%S", filePath);
    QFile file(filePath);
    // Whatever keeps the file from opening, missing rights as much as a missing file, is answered
    // as FILE_NOT_FOUND. Text mode turns CRLF line ends into LF before the code is run.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_ERROR(m_logger, "runScriptFile: cannot open file %S", filePath);
        return errorResult(ScriptingErrorCodes::kFileNotFound,
                           QStringLiteral("Cannot open script file: ") + filePath);
    }
    const QString code = QString::fromUtf8(file.readAll());
    // Closed before the run, because a script may take up to the time limit and the file should
    // not stay open that long.
    file.close();
    KLOG_DEBUG(m_logger, "runScriptFile loaded %d chars from %S", code.size(), filePath);
    return runScript(code);
}

QJsonObject ScriptingService::getSession(const QString& ecu, const QString& jobName,
                                         const QString& fieldName, int limit)
{
    // The three session queries each use a new SessionQueries and return its answer unchanged, so
    // no database state is kept in this class between calls.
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

QJsonObject ScriptingService::getCustomJobs(const QString& ecu)
{
    KLOG_INFO(m_logger, "getCustomJobs ecu=%S", ecu);
    CustomJobsEditor editor;
    const QList<CJob> jobs = ecu.isEmpty() ? editor.getCustomJobs() : editor.getCustomJobs(ecu);
    QJsonArray list;
    for (const CJob& job : jobs)
        list.append(customJobJson(job));
    KLOG_DEBUG(m_logger, "getCustomJobs returned %d jobs", list.size());
    // No matching jobs is not an error: the answer is ok with an empty list and a count of 0.
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobs"), list },
        { QStringLiteral("count"), list.size() },
    });
}

QJsonObject ScriptingService::addCustomJob(const QString& ecu, const QString& jobname,
                                           const QString& virtualname, const QString& comment,
                                           const QString& argument)
{
    KLOG_INFO(m_logger, "addCustomJob ecu=%S job=%S vname=%S", ecu, jobname, virtualname);
    // Comment and argument may be empty; the three names may not, and deleteCustomJob demands the
    // same three.
    if (ecu.isEmpty() || jobname.isEmpty() || virtualname.isEmpty())
        return customJobNamesRequired();
    CJob job = customJob(ecu, jobname, virtualname);
    job.comment = comment.toStdString();
    job.argument = argument.toStdString();
    // A caller told "added" must find the job in the file afterwards.
    if (!CustomJobsEditor().addJobAndSave(job))
        return customJobsNotSaved();
    KLOG_INFO(m_logger, "addCustomJob: added %S", jobname);
    // Echoes the job as built from the arguments, in the same form getCustomJobs lists, so a
    // caller can use it without reading the list again.
    return okResult(customJobJson(job));
}

QJsonObject ScriptingService::deleteCustomJob(const QString& ecu, const QString& jobname,
                                              const QString& virtualname)
{
    KLOG_INFO(m_logger, "deleteCustomJob ecu=%S job=%S vname=%S", ecu, jobname, virtualname);
    if (ecu.isEmpty() || jobname.isEmpty() || virtualname.isEmpty())
        return customJobNamesRequired();
    // The comment and argument are not passed, so a caller can delete a job knowing only its
    // names. A false from the editor is answered as CUSTOM_JOBS_WRITE_FAILED.
    if (!CustomJobsEditor().delJobAndSave(customJob(ecu, jobname, virtualname)))
        return customJobsNotSaved();
    KLOG_INFO(m_logger, "deleteCustomJob: deleted %S", jobname);
    return okResult(QJsonObject{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobname"), jobname },
        { QStringLiteral("virtualname"), virtualname },
    });
}

// Writes only the keys that are present, so a partial object leaves the other stored settings
// alone. A key that is present with the wrong type still overwrites: a "samplingRateMs" of "fast"
// stores 0. Unknown keys are ignored.
QJsonObject ScriptingService::applyConfig(const QJsonObject& config)
{
    namespace Keys = ServiceConfigSettings;
    KLOG_INFO(m_logger, "applyConfig keys=%d", config.size());
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(Keys::kGroup);
    QJsonArray applied;
    // Storing and recording happen together, so "applied" lists the settings handed to
    // AppSettings, in that order.
    const auto write = [&](const char* key, const QVariant& value, const char* name) {
        settings->setValue(group, QLatin1String(key), value);
        applied.append(QLatin1String(name));
    };

    if (config.contains(QLatin1String("logging"))) {
        // A "logging" value that is not an object turns into an empty one, so none of the three
        // settings below is touched.
        const QJsonObject logging = config.value(QLatin1String("logging")).toObject();
        // Only a JSON boolean counts: the string "true" or the number 1 is stored as false.
        if (logging.contains(QLatin1String("enabled")))
            write(Keys::kLoggingEnabledKey, logging.value(QLatin1String("enabled")).toBool(false),
                  "logging.enabled");
        if (logging.contains(QLatin1String("format")))
            write(Keys::kLoggingFormatKey, configText(logging.value(QLatin1String("format"))),
                  "logging.format");
        if (logging.contains(QLatin1String("fields")))
            write(Keys::kLoggingFieldsKey, configFields(logging.value(QLatin1String("fields"))),
                  "logging.fields");
    }
    if (config.contains(QLatin1String("samplingRateMs")))
        write(Keys::kSamplingRateKey, configInt(config.value(QLatin1String("samplingRateMs"))),
              "samplingRateMs");

    KLOG_INFO(m_logger, "applyConfig applied %d settings", applied.size());
    // "errors" is always empty, because unsuitable values are replaced by defaults instead of
    // being rejected. To notice a replaced value, a caller has to compare what it sent with what
    // is stored.
    return okResult(QJsonObject{
        { QStringLiteral("applied"), applied },
        { QStringLiteral("errors"), QJsonArray() },
    });
}
