/*
 * Describes the chat's tools to the models and turns a call by name into a call on
 * ScriptingService. buildToolDefinitions makes the catalogue, and checkArguments reads the same
 * catalogue back through schemas(), so a call is held to what the model was told. dispatch uses a
 * separate table of lambdas that pick the arguments out of the JSON. It neither checks arguments
 * nor asks for consent, so checkArguments and toolPermissionClass have to be consulted before it.
 * A new tool needs a catalogue entry, a table entry under the same name and, if it needs consent,
 * a place in toolPermissionClass.
 */
#include "aichat/aichattools.h"

#include "ediabas/prgutils.h"
#include "scripting/mcptoolarguments.h"
#include "scripting/scriptinganswers.h"
#include "scripting/scriptingservice.h"

#include <QHash>
#include <QSet>
#include <QVariant>

#include <functional>

namespace AIChatTools {

namespace {

using Dispatch = std::function<QJsonObject(ScriptingService&, const QJsonObject&)>;

// The text arguments in the dispatch table are read through here, so jsonStringArgument alone
// decides what an absent or non-string value turns into.
QString text(const QJsonObject& args, const char* key)
{
    return jsonStringArgument(args, QLatin1String(key));
}

// The default belongs to the call, not the schema: checkArguments never fills in a value, so a
// left-out limit gets its number here.
int number(const QJsonObject& args, const char* key, int defaultValue)
{
    return jsonIntArgument(args, QLatin1String(key), defaultValue);
}

// Descriptions are decoded as UTF-8 because the catalogue's texts may hold characters such as a
// long dash; names and type words are plain ASCII, for which Latin-1 is enough.
ToolParamSpec param(const char* name, const char* description, const char* type = "string")
{
    return ToolParamSpec{ QString::fromLatin1(name), QString::fromUtf8(description),
                          QString::fromLatin1(type) };
}

using Args = const QJsonObject&;

// Maps a tool name, case-sensitive, to the lambda that runs it. The service is passed in on each
// call and never captured, so the table can outlive any one service. It also holds apiInit, apiEnd
// and applyConfig, which buildToolDefinitions does not offer to the models.
const QHash<QString, Dispatch>& dispatchTable()
{
    static const QHash<QString, Dispatch> table = [] {
        QHash<QString, Dispatch> t;
        // Inserting a name twice replaces the earlier lambda without a word, so names must stay
        // unique.
        const auto add = [&t](const char* name, Dispatch call) {
            t.insert(QString::fromLatin1(name), std::move(call));
        };
        add("listJobs", [](ScriptingService& s, Args a) { return s.listJobs(text(a, "ecu")); });
        add("getJobDef", [](ScriptingService& s, Args a) {
            return s.getJobDef(text(a, "ecu"), text(a, "jobName"));
        });
        add("listTables", [](ScriptingService& s, Args a) { return s.listTables(text(a, "ecu")); });
        add("readTable", [](ScriptingService& s, Args a) {
            return s.readTable(text(a, "ecu"), text(a, "tableName"));
        });
        // The defaults for left-out numbers here and below are also quoted in the catalogue's
        // descriptions (50 rows here, 30 job descriptions, 100 samples, 20 sessions). Change both
        // together, or the model is told a wrong number.
        add("searchTable", [](ScriptingService& s, Args a) {
            return s.searchTable(text(a, "ecu"), text(a, "tableName"), text(a, "keyword"),
                                 number(a, "maxRows", 50));
        });
        add("getJobDescription", [](ScriptingService& s, Args a) {
            return s.getJobDescription(text(a, "ecu"), text(a, "jobName"));
        });
        add("getAllJobDescriptions",
            [](ScriptingService& s, Args a) { return s.getAllJobDescriptions(text(a, "ecu")); });
        add("searchJobDescriptions", [](ScriptingService& s, Args a) {
            return s.searchJobDescriptions(text(a, "ecu"), text(a, "keyword"),
                                           number(a, "maxResults", 30));
        });
        add("readEcuDescription",
            [](ScriptingService& s, Args a) { return s.readEcuDescription(text(a, "ecu")); });
        // The argument string goes on whole: "3;0x1609;0x15FF" is not split at the semicolons
        // here, only wrapped as one text QVariant.
        add("execJob", [](ScriptingService& s, Args a) {
            return s.execJob(text(a, "ecu"), text(a, "jobName"), QVariant(text(a, "argument")));
        });
        // The default of true matches the schema's text: a call without "detailed" asks for the
        // richer read.
        add("readFaultCodes", [](ScriptingService& s, Args a) {
            return s.readFaultCodes(
                text(a, "ecu"), AIChatTools::jsonBoolArgument(a, QStringLiteral("detailed"), true));
        });
        add("clearFaultCodes",
            [](ScriptingService& s, Args a) { return s.clearFaultCodes(text(a, "ecu")); });
        add("getApiState", [](ScriptingService& s, Args) { return s.getApiState(); });
        add("apiInit", [](ScriptingService& s, Args) { return s.apiInit(); });
        add("apiEnd", [](ScriptingService& s, Args) { return s.apiEnd(); });
        add("setConfig", [](ScriptingService& s, Args a) {
            return s.setConfig(text(a, "key"), text(a, "value"));
        });
        add("applyConfig", [](ScriptingService& s, Args a) {
            // toObject gives an empty object when "config" is missing or is not an object, so the
            // service is then called with no entries instead of the call being refused here.
            const QJsonObject config = a.value(QLatin1String("config")).toObject();
            return s.applyConfig(QJsonObject::fromVariantMap(config.toVariantMap()));
        });
        add("getCustomJobs",
            [](ScriptingService& s, Args a) { return s.getCustomJobs(text(a, "ecu")); });
        // The custom job tools spell their keys "jobname" and "virtualname" in lower case, unlike
        // "jobName" elsewhere. JSON keys are case-sensitive, so these must match the catalogue
        // letter for letter.
        add("addCustomJob", [](ScriptingService& s, Args a) {
            return s.addCustomJob(text(a, "ecu"), text(a, "jobname"), text(a, "virtualname"),
                                  text(a, "comment"), text(a, "argument"));
        });
        add("deleteCustomJob", [](ScriptingService& s, Args a) {
            return s.deleteCustomJob(text(a, "ecu"), text(a, "jobname"), text(a, "virtualname"));
        });
        add("getSession", [](ScriptingService& s, Args a) {
            return s.getSession(text(a, "ecu"), text(a, "jobName"), text(a, "fieldName"),
                                number(a, "limit", 100));
        });
        add("listSessions", [](ScriptingService& s, Args a) {
            return s.listSessions(text(a, "ecu"), text(a, "jobName"), number(a, "limit", 20),
                                  text(a, "nameFilter"), text(a, "at"));
        });
        // The arguments are positional and four of them are texts, so the compiler would not
        // notice date, fieldName, from and to changing places. The order here is the service's,
        // not the catalogue's, which lists limit last.
        add("getSessionById", [](ScriptingService& s, Args a) {
            return s.getSessionById(number(a, "sessionId", 0), text(a, "date"),
                                    text(a, "fieldName"), number(a, "limit", 100), text(a, "from"),
                                    text(a, "to"));
        });
        add("runScript", [](ScriptingService& s, Args a) { return s.runScript(text(a, "code")); });
        return t;
    }();
    return table;
}

// The parameter schemas of the catalogue, by tool name.
const QHash<QString, QJsonObject>& schemas()
{
    // Built once from the definitions the models receive, so a changed parameter list there
    // changes the checks too. If two definitions shared a name, the later one would be kept.
    static const QHash<QString, QJsonObject> byName = [] {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue& tool : buildToolDefinitions()) {
            const QJsonObject definition = tool.toObject();
            out.insert(definition.value("name").toString(),
                       definition.value("parameters").toObject());
        }
        return out;
    }();
    return byName;
}

// Puts the tool's name before the problem, as in "readTable: missing required argument
// 'tableName'", so the model can tell which of its calls to correct.
QJsonObject invalidArgs(const QString& tool, const QString& problem)
{
    return errorResult(QStringLiteral("INVALID_ARGS"), tool + QStringLiteral(": ") + problem);
}

} // namespace

// Builds the "object" schema that checkArguments later takes apart, so the keys "properties",
// "required" and "type" are a contract between the two. Nothing compares required with params: a
// required name without a spec would be demanded by checkArguments yet never described to the
// model. QJsonObject sorts its keys, so the order of params is lost, while required keeps its
// order. Without parameters the result still carries an empty "properties" and an empty
// "required".
QJsonObject makeObjectSchema(const QList<ToolParamSpec>& params, const QStringList& required)
{
    QJsonObject properties;
    for (const ToolParamSpec& spec : params)
        properties.insert(
            spec.name, QJsonObject{ { "type", spec.type }, { "description", spec.description } });
    return QJsonObject{ { "type", "object" },
                        { "properties", properties },
                        { "required", QJsonArray::fromStringList(required) } };
}

// Appends without looking for an existing tool of that name, so keeping names unique is up to the
// caller.
void addTool(QJsonArray& tools, const QString& name, const QString& description,
             const QJsonObject& parameters)
{
    tools.append(QJsonObject{
        { "name", name }, { "description", description }, { "parameters", parameters } });
}

// Makes a new array on each call, so a caller may change its copy without touching the schemas
// kept for checking. The descriptions are working text: they are what the model has to choose a
// tool and shape its arguments by, so rewording one can change which tool gets called.
QJsonArray buildToolDefinitions()
{
    QJsonArray tools;
    // Takes the parameters and the required names as two lists; a parameter left out of the second
    // is optional, and its description should say what leaving it out means.
    const auto add = [&tools](const char* name, const char* description,
                              const QList<ToolParamSpec>& params, const QStringList& required) {
        addTool(tools, QString::fromLatin1(name), QString::fromUtf8(description),
                makeObjectSchema(params, required));
    };
    // Shared by the tools that need no more than this short text; those with an example or a
    // special meaning for an empty name build their own "ecu" parameter.
    const ToolParamSpec ecu = param("ecu", "ECU name");

    add("listJobs", "List all available EDIABAS jobs for an ECU",
        { param("ecu", "ECU name (e.g. D50M57A0)") }, { "ecu" });
    add("listTables", "List all tables in an ECU PRG file", { ecu }, { "ecu" });
    add("readTable",
        "Read a table from ECU PRG file. Returns headers and rows as JSON. WARNING: large tables "
        "may exceed context - prefer searchTable for filtering.",
        { ecu, param("tableName", "Table name (e.g. MESSWERTETAB)") }, { "ecu", "tableName" });
    add("searchTable",
        "Search/filter rows in an ECU table by keyword. Returns only matching rows (max 50). Use "
        "this instead of readTable for large tables like MESSWERTETAB.",
        { ecu, param("tableName", "Table name"),
          param("keyword", "Search keyword (case-insensitive, matches any column)"),
          param("maxRows", "Max rows to return (default 50)", "integer") },
        { "ecu", "tableName", "keyword" });
    add("getJobDescription", "Get detailed description of a single job (args, results, comments)",
        { ecu, param("jobName", "Job name") }, { "ecu", "jobName" });
    add("getAllJobDescriptions",
        "Get descriptions for all jobs in an ECU. WARNING: can be very large, prefer "
        "searchJobDescriptions.",
        { ecu }, { "ecu" });
    add("searchJobDescriptions",
        "Search job descriptions by keyword. Searches job names, comments, argument names, and "
        "result names/comments. Returns matching jobs with full details.",
        { ecu,
          param("keyword",
                "Search keyword (case-insensitive, e.g. 'misfire', 'injector', 'turbo')"),
          param("maxResults", "Max results to return (default 30)", "integer") },
        { "ecu", "keyword" });
    add("readEcuDescription", "Read ECU description text", { ecu }, { "ecu" });
    add("getJobDef", "Get measurement table fields for an ECU",
        { ecu, param("jobName", "Job name") }, { "ecu", "jobName" });
    add("execJob", "Execute an EDIABAS job on the connected ECU and return results",
        { ecu, param("jobName", "Job name"),
          param("argument",
                "Optional EDIABAS argument string; several arguments separated by ';', e.g. "
                "'3;0x1609;0x15FF'") },
        { "ecu", "jobName" });
    add("readFaultCodes",
        "Read stored fault codes (DTCs) from an ECU. Wraps FS_LESEN_DETAIL (or FS_LESEN as "
        "fallback) and returns a normalized list with code, description, frequency, and any "
        "environmental data the ECU exposes. Requires live vehicle connection.",
        { ecu,
          param("detailed",
                "If true (default), use FS_LESEN_DETAIL for richer info; if false, use FS_LESEN",
                "boolean") },
        { "ecu" });
    add("clearFaultCodes",
        "Clear stored fault codes (FS_LOESCHEN). Requires live vehicle connection. WARNING: "
        "destructive — only call when the user explicitly asks to clear faults.",
        { ecu }, { "ecu" });
    add("getApiState", "Get current EDIABAS API state and error info", {}, {});
    add("setConfig", "Set an EDIABAS configuration value (e.g. EcuPath, Interface)",
        { param("key", "Config key"), param("value", "Config value") }, { "key", "value" });
    // Nothing is required, so both a missing and an empty ecu pass checkArguments; the description
    // gives the empty name the meaning of all ECUs.
    add("getCustomJobs", "Get all custom jobs for an ECU from customjobs.xml",
        { param("ecu", "ECU name (optional, empty for all)") }, {});
    // The five names must be present, but an empty string counts as present, so a job without a
    // comment or argument is sent with "" for them.
    add("addCustomJob", "Add a new custom job to customjobs.xml",
        { ecu, param("jobname", "EDIABAS job name"),
          param("virtualname", "Virtual name for display"), param("comment", "Description"),
          param("argument", "Job argument string") },
        { "ecu", "jobname", "virtualname", "comment", "argument" });
    add("deleteCustomJob", "Delete a custom job from customjobs.xml",
        { ecu, param("jobname", "Job name"), param("virtualname", "Virtual name") },
        { "ecu", "jobname", "virtualname" });
    add("getSession",
        "Read the most recent logged session for an ECU/job (any day). Same output as "
        "getSessionById. To find an older session or one at a given time, use listSessions "
        "first.",
        { param("ecu", "ECU name (case-insensitive)"),
          param("jobName", "EDIABAS job name (case-insensitive)"),
          param("fieldName",
                "Optional result filter: comma-separated names or substrings, e.g. "
                "'lambda,luftmasse'"),
          param("limit", "Max samples (default 100)", "integer") },
        { "ecu", "jobName" });
    // With no required names, a call with an empty object is valid and lists sessions without a
    // filter, up to the default limit of 20.
    add("listSessions",
        "Search the job history (logged sessions) across all daily databases, newest first. All "
        "parameters are optional and combine: use 'at' when the user gives a date/time, "
        "'nameFilter' when they name a log by what it measures (e.g. 'lambda') - logs are "
        "usually STATUS_MESSWERTBLOCK_LESEN jobs whose display/virtual name tells them apart. "
        "Returns sessionId + date for getSessionById.",
        { param("ecu", "ECU name, case-insensitive (e.g. msd80). Empty = all ECUs"),
          param("jobName", "Exact EDIABAS job name, case-insensitive. Empty = all jobs"),
          param("nameFilter",
                "Substring of job name, display name or virtual name (e.g. 'lambda')"),
          param("at",
                "Local date 'yyyy-MM-dd' or time 'yyyy-MM-dd HH:mm:ss': only sessions running at "
                "that time (+-60 s), closest start first"),
          param("limit", "Max sessions to return (default 20)", "integer") },
        {});
    add("getSessionById",
        "Read logged data of one session: field list with unit, ECU description and min/max/avg "
        "over the whole range, plus up to 'limit' samples spread evenly over it. Session IDs "
        "restart every day, so always pass the 'date' from listSessions.",
        { param("sessionId", "Session ID number (e.g. 29)", "integer"),
          param("date", "Session date yyyy-MM-dd (from listSessions)"),
          param("fieldName",
                "Optional result filter: comma-separated names or substrings, e.g. 'lambda'"),
          param("from", "Optional range start: 'HH:mm:ss' or 'yyyy-MM-dd HH:mm:ss' (local)"),
          param("to", "Optional range end, same format"),
          param("limit", "Max samples (default 100)", "integer") },
        { "sessionId" });
    // The limits of the script environment are spelled out because the model writes code from this
    // text alone; keep it in step with what the script context really provides.
    add("runScript",
        "Execute a JavaScript snippet in Kovra's scripting context. Use only for multi-step logic "
        "the other tools cannot express (loops over ECUs or table rows, correlating measurements) "
        "— prefer the specific tools when one fits. The script gets 'scripting' (same API as "
        "these tools, returning {ok,result|error} envelopes), 'jobRunner' for headless job "
        "control, and console.log for progress; the last expression is the return value. There "
        "is NO sleep/setTimeout/async, no imports and no network, so polling loops are impossible "
        "— read logged data with getSession instead. The user is shown the source and must "
        "approve every run, so keep it short and readable.",
        { param("code", "JavaScript source to execute") }, { "code" });
    return tools;
}

// Models sometimes send a flag as text, which this accepts. With a default of true, " Off " is
// trimmed and lowered to "off" and gives false, while "maybe" and the number 0 both give true.
bool jsonBoolArgument(const QJsonObject& args, const QString& key, bool defaultValue)
{
    const QJsonValue value = args.value(key);
    if (value.isBool())
        return value.toBool();
    if (!value.isString())
        return defaultValue;
    const QString word = value.toString().trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1") || word == QLatin1String("yes")
        || word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0") || word == QLatin1String("no")
        || word == QLatin1String("off"))
        return false;
    return defaultValue;
}

// Judges by the exact name alone, not by the arguments. A name in neither set gives None, which is
// also the answer for an unknown tool, so a new tool that talks to the car or writes settings must
// be entered here by hand.
ToolPermissionClass toolPermissionClass(const QString& name)
{
    // readFaultCodes belongs here although it changes nothing, because it runs jobs on the
    // connected vehicle.
    static const QSet<QString> ecuExecution{ "execJob", "apiInit", "apiEnd", "readFaultCodes",
                                             "clearFaultCodes" };
    static const QSet<QString> configWrite{ "setConfig", "addCustomJob", "deleteCustomJob",
                                            "applyConfig" };
    if (name == QLatin1String("runScript"))
        return ToolPermissionClass::Script;
    if (ecuExecution.contains(name))
        return ToolPermissionClass::EcuExecution;
    if (configWrite.contains(name))
        return ToolPermissionClass::ConfigWrite;
    return ToolPermissionClass::None;
}

// Looks for missing names first, then wrong types, then a path in "ecu", and reports only the
// first problem found. A call with several mistakes is therefore corrected one answer at a time.
QJsonObject checkArguments(const QString& name, const QJsonObject& args)
{
    const auto it = schemas().constFind(name);
    // Letting an unknown name through is deliberate work sharing: dispatch answers UNKNOWN_TOOL if
    // its table lacks the name too.
    if (it == schemas().constEnd())
        return {};
    for (const QJsonValue& required : it->value("required").toArray()) {
        const QString key = required.toString();
        // A JSON null counts as missing, but an empty string does not: {"ecu": ""} satisfies a
        // required "ecu".
        if (!args.contains(key) || args.value(key).isNull())
            return invalidArgs(name, QStringLiteral("missing required argument '%1'").arg(key));
    }
    const QJsonObject properties = it->value("properties").toObject();
    for (auto property = properties.constBegin(); property != properties.constEnd(); ++property) {
        // The loop runs over the schema, so an argument the schema does not know is ignored. An
        // absent key reads as undefined and, like null, is fine here because the required names
        // were dealt with above.
        const QJsonValue value = args.value(property.key());
        if (value.isUndefined() || value.isNull())
            continue;
        // Only texts are held to their type, so {"jobName": 5} is refused. Integers and booleans
        // are left to their readers; jsonBoolArgument, for one, also takes "yes", which a strict
        // check would turn away.
        if (property->toObject().value("type") == QLatin1String("string") && !value.isString())
            return invalidArgs(
                name, QStringLiteral("argument '%1' must be a string").arg(property.key()));
    }
    // An empty name skips the path test because getCustomJobs and listSessions take it to mean all
    // ECUs.
    const QString ecu = args.value(QLatin1String("ecu")).toString();
    if (!ecu.isEmpty() && !PRGUtils::isBareFileName(ecu))
        return invalidArgs(name,
                           QStringLiteral("'ecu' must be the bare name of an ECU description "
                                          "file, not a path"));
    return {};
}

// Runs the lambda at once on the calling thread, and a call that changes something takes effect
// here. Arguments that never went through checkArguments are handed on as they are.
QJsonObject dispatch(ScriptingService& service, const QString& name, const QJsonObject& args)
{
    const auto it = dispatchTable().constFind(name);
    if (it == dispatchTable().constEnd())
        return errorResult(QStringLiteral("UNKNOWN_TOOL"), QStringLiteral("Unknown tool: ") + name);
    return (*it)(service, args);
}

// This answer takes the place of the tool's result, so its wording speaks to the model: it asks
// for an explanation, as a plain failure might lead the model to try the same call again.
QJsonObject permissionDenied(const QString& name)
{
    return errorResult(
        QStringLiteral("PERMISSION_DENIED"),
        QStringLiteral("User denied permission for %1. Do not retry. Explain what the "
                       "tool would have done instead.")
            .arg(name));
}

} // namespace AIChatTools
