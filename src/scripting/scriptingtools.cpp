/*
 * Ties MCP tool names to C++ calls: an entry pairs a name, a description and an argument schema
 * with a lambda that unpacks the JSON arguments and calls the scripting service or an installation
 * report. One helper covers each subject, and the public function at the end runs the helpers in
 * turn and then adds the script tool itself. Every entry goes through add(), which turns the short
 * form used here into an McpTool. Registration runs none of the lambdas; they run later, when a
 * tool is called, and hand back the callee's JSON untouched. They capture the service pointer by
 * value and so share one service.
 */
#include "scripting/scriptingtools.h"

#include "scripting/ediabasinstallreports.h"
#include "scripting/mcptoolarguments.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/scriptingservice.h"

#include <QJsonArray>
#include <QVariant>

namespace {

// Takes a plain literal as key, which keeps the handlers short. The key must be spelled as in the
// tool's property list: a mismatch still compiles, and the handler then asks for an argument that
// the schema does not offer.
QString text(const QJsonObject& arguments, const char* name)
{
    return jsonStringArgument(arguments, QLatin1String(name));
}

// Both forms give the same string property and differ in the description alone, so the choice has
// no effect on how a handler reads "ecu".
QJsonObject ecuProperty(bool withExample)
{
    return stringProperty(withExample ? QStringLiteral("ECU name, e.g. 'MSD80'")
                                      : QStringLiteral("ECU name"));
}

// Worker: the handler waits (for the job runner, a script or a day database), so the server runs
// it off the thread that serves requests.
enum class Runs { Here, Worker };

// The name is read as Latin-1 but the description as UTF-8, because several descriptions contain
// an em dash. That is three bytes in UTF-8 and would turn into three wrong characters if read as
// Latin-1. Names should therefore stay plain ASCII. A tool whose handler waits has to pass
// Runs::Worker itself: the default is Here, and nothing in this function can tell that a handler
// blocks.
void add(McpToolRegistry& registry, const char* name, const char* description, McpToolSafety safety,
         const QJsonObject& properties, const QJsonArray& required, McpTool::Handler handler,
         Runs runs = Runs::Here)
{
    // The fields are filled by position, so their order must match the declaration of McpTool. The
    // handler was taken by value and is moved from here, so it must not be used after this
    // statement.
    registry.registerTool(McpTool{ QLatin1String(name), QString::fromUtf8(description),
                                   objectSchema(properties, required), safety, std::move(handler),
                                   runs == Runs::Worker });
}

// None of these tools passes Runs::Worker, so their handlers run on the thread that serves
// requests. One that came to wait for the job runner would have to be moved to a worker.
void addSgbdTools(McpToolRegistry& registry, ScriptingService* service)
{
    // Shared by the job search and the table search, so a change of the wording shows in both
    // tools.
    const QJsonObject keyword = stringProperty(QStringLiteral("Search term (case-insensitive)"));
    // Names the tool that supplies valid values. The text has to follow if kovra_list_tables is
    // renamed, as does the mention in that tool's own description.
    const QJsonObject table
        = stringProperty(QStringLiteral("Table name, as returned by kovra_list_tables"));

    add(registry, "kovra_list_jobs",
        "List all jobs available on an ECU (parsed from the .prg file). Use this to discover what "
        "diagnostic functions an ECU supports.",
        McpToolSafety::Read, { { "ecu", ecuProperty(true) } }, { "ecu" },
        [service](const QJsonObject& a) { return service->listJobs(text(a, "ecu")); });
    add(registry, "kovra_describe_job",
        "Get detailed metadata for one job: arguments, expected result fields, and any "
        "human-readable description from the PRG.",
        McpToolSafety::Read,
        { { "ecu", ecuProperty(false) },
          { "job", stringProperty(QStringLiteral("Job name, e.g. 'IDENT'")) } },
        { "ecu", "job" }, [service](const QJsonObject& a) {
            return service->getJobDef(text(a, "ecu"), text(a, "job"));
        });
    // The default of 30 stands twice, in the property text that the client reads and in the
    // handler's fallback. Only the second one has an effect, so the two must be changed together.
    add(registry, "kovra_search_jobs",
        "Fuzzy search across an ECU's jobs by keyword in name or description. Case-insensitive "
        "substring match.",
        McpToolSafety::Read,
        { { "ecu", ecuProperty(false) },
          { "keyword", keyword },
          { "max_results",
            integerProperty(QStringLiteral("Maximum number of hits (default 30)")) } },
        { "ecu", "keyword" }, [service](const QJsonObject& a) {
            return service->searchJobDescriptions(
                text(a, "ecu"), text(a, "keyword"),
                jsonNumberArgument(a, QStringLiteral("max_results"), 30));
        });
    add(registry, "kovra_read_ecu_description",
        "Top-level metadata for an ECU (variant, name, comments) parsed from the PRG. Use this "
        "first to orient yourself when the user mentions an ECU you haven't seen before.",
        McpToolSafety::Read, { { "ecu", ecuProperty(true) } }, { "ecu" },
        [service](const QJsonObject& a) { return service->readEcuDescription(text(a, "ecu")); });
    add(registry, "kovra_list_tables",
        "List all lookup tables embedded in an ECU's PRG file. Tables map raw bytes/codes to "
        "human-readable values (e.g. status decoders, fault-code descriptions). Use "
        "kovra_read_table or kovra_search_table after this to inspect a specific table's "
        "contents.",
        McpToolSafety::Read, { { "ecu", ecuProperty(false) } }, { "ecu" },
        [service](const QJsonObject& a) { return service->listTables(text(a, "ecu")); });
    add(registry, "kovra_read_table",
        "Read the full contents of a lookup table from an ECU's PRG. Returns headers and rows. "
        "Tables can be large — prefer kovra_search_table if you only need rows matching a "
        "keyword.",
        McpToolSafety::Read, { { "ecu", ecuProperty(false) }, { "table", table } },
        { "ecu", "table" }, [service](const QJsonObject& a) {
            return service->readTable(text(a, "ecu"), text(a, "table"));
        });
    // As with the job search, the default of 50 is written both in the property text and in the
    // handler. A call without max_rows reaches searchTable with 50.
    add(registry, "kovra_search_table",
        "Search rows of a lookup table for ones containing a keyword. Case-insensitive substring "
        "match across all columns. Much cheaper than kovra_read_table when the table is large "
        "and you only need specific entries.",
        McpToolSafety::Read,
        { { "ecu", ecuProperty(false) },
          { "table", table },
          { "keyword", keyword },
          { "max_rows",
            integerProperty(QStringLiteral("Maximum matching rows to return (default 50)")) } },
        { "ecu", "table", "keyword" }, [service](const QJsonObject& a) {
            return service->searchTable(text(a, "ecu"), text(a, "table"), text(a, "keyword"),
                                        jsonNumberArgument(a, QStringLiteral("max_rows"), 50));
        });
}

// Takes no service: the handlers call free report functions, so these tools work without going
// through the ScriptingService. The empty braces stand for no properties and no required names.
void addInstallationTools(McpToolRegistry& registry)
{
    add(registry, "kovra_get_loaded_dll",
        "Inspect the currently-loaded EDIABAS api64.dll. Returns the path, version, copyright, "
        "and detected implementation (BMW or EdiabasLib).",
        McpToolSafety::Read, {}, {}, [](const QJsonObject&) { return loadedDllReport(); });
    add(registry, "kovra_get_ediabas_config",
        "Full picture of the currently-loaded EDIABAS implementation, including its DLL identity "
        "AND its active configuration (Interface, COM port / ENET host, ECU path, config file "
        "paths). For BMW EDIABAS this reads ediabas.ini + obd.ini. For EdiabasLib it reads "
        "EdiabasLib.config. Use this when diagnosing 'why isn't the ECU responding?' — Interface "
        "type and port often hold the answer.",
        McpToolSafety::Read, {}, {}, [](const QJsonObject&) { return ediabasConfigReport(); });
    // The handler passes the whole argument object on instead of unpacking it, so the key "filter"
    // is read inside listEcus. Renaming the property here means changing it there too.
    add(registry, "kovra_list_ecus",
        "List every ECU (.prg file) available to EDIABAS — i.e. the set of ecu names you can "
        "pass to kovra_run_job / kovra_list_jobs. Pulls from whichever directory the loaded "
        "EDIABAS implementation actually reads (EdiabasLib's config EcuPath or BMW's ediabas.ini "
        "EcuPath). Use this first when you don't know an ECU name; faster and cheaper than "
        "guessing.",
        McpToolSafety::Read,
        { { "filter",
            stringProperty(QStringLiteral(
                "Optional case-insensitive substring filter on ECU name (e.g. 'msd' finds MSD80, "
                "MSD81, ...). Empty returns all.")) } },
        {}, [](const QJsonObject& a) { return listEcus(a); });
}

// The four tools here all run on a worker, the state query included, since they go through the
// EDIABAS side of the service and may have to wait for it.
void addEdiabasTools(McpToolRegistry& registry, ScriptingService* service)
{
    add(
        registry, "kovra_api_state",
        "Get current EDIABAS API state (busy/ready/error) and any error text.", McpToolSafety::Read,
        {}, {}, [service](const QJsonObject&) { return service->getApiState(); }, Runs::Worker);
    // The argument text goes to execJob as one QVariant holding one string. Nothing here splits it
    // at ';', so '3;0x1609;0x15FF' arrives whole.
    add(
        registry, "kovra_run_job",
        "Execute one EDIABAS job on an ECU and return its result set. This talks to the vehicle "
        "and may take a few seconds. The job's expected arguments come from kovra_describe_job.",
        McpToolSafety::Vehicle,
        { { "ecu", ecuProperty(true) },
          { "job", stringProperty(QStringLiteral("Job name, e.g. 'STATUS_MESSWERTBLOCK_LESEN'")) },
          { "argument",
            stringProperty(QStringLiteral(
                "EDIABAS argument string, as the job takes it; several arguments separated by "
                "';', e.g. '3;0x1609;0x15FF'. Omit for a job without arguments.")) } },
        { "ecu", "job" },
        [service](const QJsonObject& a) {
            return service->execJob(text(a, "ecu"), text(a, "job"), QVariant(text(a, "argument")));
        },
        Runs::Worker);
    // A missing "detailed" counts as true: a call with just the ECU 'MSD80' becomes
    // readFaultCodes("MSD80", true). The property text does not state this default.
    add(
        registry, "kovra_read_fault_codes",
        "Read stored fault codes (DTCs) from an ECU. Returns normalised list with codes, "
        "descriptions, frequency and environmental data.",
        McpToolSafety::Vehicle,
        { { "ecu", ecuProperty(false) },
          { "detailed",
            booleanProperty(
                QStringLiteral("Try FS_LESEN_DETAIL first; falls back to FS_LESEN")) } },
        { "ecu" },
        [service](const QJsonObject& a) {
            return service->readFaultCodes(text(a, "ecu"),
                                           jsonBoolArgument(a, QStringLiteral("detailed"), true));
        },
        Runs::Worker);
    // Marked Dangerous where reading faults is Vehicle, because it changes what the ECU has
    // stored. The request to confirm is text for the client; the handler itself goes straight to
    // clearFaultCodes.
    add(
        registry, "kovra_clear_fault_codes",
        "Clear stored fault codes (FS_LOESCHEN). Modifies ECU state. Confirm with user before "
        "invoking.",
        McpToolSafety::Dangerous, { { "ecu", ecuProperty(false) } }, { "ecu" },
        [service](const QJsonObject& a) { return service->clearFaultCodes(text(a, "ecu")); },
        Runs::Worker);
}

void addSessionTools(McpToolRegistry& registry, ScriptingService* service)
{
    // Used by both tools that return samples. The 100 in the text repeats the fallback in their
    // two handlers, so a new default has to be entered in three places.
    const QJsonObject sampleLimit = integerProperty(QStringLiteral("Max samples (default 100)"));
    // No argument is required, so the list of required names is empty. The handler passes four
    // strings around one number, and the order differs from the property list: limit comes third,
    // before name_filter and at. Swapping two of the strings would still compile and would filter
    // by the wrong column.
    add(
        registry, "kovra_list_sessions",
        "Search Kovr0's job history (logged sessions) across all daily databases, newest first. "
        "All filters are optional and combine. Use `at` when the user gives a date/time and "
        "`name_filter` when they name a log by what it measures (e.g. 'lambda') - logs are "
        "usually STATUS_MESSWERTBLOCK_LESEN jobs told apart by display/virtual name. Each "
        "session has a sessionId + date for kovra_get_session_by_id.",
        McpToolSafety::Read,
        { { "ecu",
            stringProperty(QStringLiteral(
                "Optional ECU, case-insensitive (e.g. 'msd80'). Omit for all ECUs.")) },
          { "job",
            stringProperty(QStringLiteral(
                "Optional exact EDIABAS job name, case-insensitive. Omit for all jobs.")) },
          { "name_filter",
            stringProperty(QStringLiteral(
                "Optional substring of job, display or virtual name (e.g. 'lambda').")) },
          { "at",
            stringProperty(QStringLiteral(
                "Optional local date 'yyyy-MM-dd' or time 'yyyy-MM-dd HH:mm:ss': only sessions "
                "running then (+-60 s), closest start first.")) },
          { "limit",
            integerProperty(QStringLiteral("Max number of sessions to return (default 50)")) } },
        {},
        [service](const QJsonObject& a) {
            return service->listSessions(text(a, "ecu"), text(a, "job"),
                                         jsonIntArgument(a, QStringLiteral("limit"), 50),
                                         text(a, "name_filter"), text(a, "at"));
        },
        Runs::Worker);
    // Only session_id is required, and a missing one becomes -1, which is passed on like any other
    // ID instead of being refused here. In the call, limit comes before from and to, although the
    // properties list it last.
    add(
        registry, "kovra_get_session_by_id",
        "Read logged data of one session: field list with unit, ECU description and min/max/avg "
        "over the whole range, plus up to `limit` samples spread evenly over it. Session IDs "
        "restart every day, so pass the `date` returned by kovra_list_sessions.",
        McpToolSafety::Read,
        { { "session_id", integerProperty(QStringLiteral("Session ID from kovra_list_sessions")) },
          { "date",
            stringProperty(QStringLiteral("Session date yyyy-MM-dd (from kovra_list_sessions)")) },
          { "field",
            stringProperty(QStringLiteral(
                "Optional: comma-separated result names or substrings (e.g. 'lambda')")) },
          { "from",
            stringProperty(QStringLiteral(
                "Optional range start: 'HH:mm:ss' or 'yyyy-MM-dd HH:mm:ss' (local)")) },
          { "to", stringProperty(QStringLiteral("Optional range end, same format")) },
          { "limit", sampleLimit } },
        { "session_id" },
        [service](const QJsonObject& a) {
            return service->getSessionById(jsonIntArgument(a, QStringLiteral("session_id"), -1),
                                           text(a, "date"), text(a, "field"),
                                           jsonIntArgument(a, QStringLiteral("limit"), 100),
                                           text(a, "from"), text(a, "to"));
        },
        Runs::Worker);
    // Writes its own ECU and job texts instead of using ecuProperty, because the names are matched
    // against the log without regard to case and no PRG file is involved.
    add(
        registry, "kovra_get_session",
        "Read the most recent logged session for an ECU/job (any day). Same output as "
        "kovra_get_session_by_id; use kovra_list_sessions to find older sessions or one at a "
        "given time.",
        McpToolSafety::Read,
        { { "ecu", stringProperty(QStringLiteral("ECU name, case-insensitive")) },
          { "job", stringProperty(QStringLiteral("EDIABAS job name, case-insensitive")) },
          { "field",
            stringProperty(
                QStringLiteral("Optional: comma-separated result names or substrings")) },
          { "limit", sampleLimit } },
        { "ecu", "job" },
        [service](const QJsonObject& a) {
            return service->getSession(text(a, "ecu"), text(a, "job"), text(a, "field"),
                                       jsonIntArgument(a, QStringLiteral("limit"), 100));
        },
        Runs::Worker);
}

} // namespace

// Fetches the service once and gives the same pointer to the helpers, so all handlers that use the
// service act on the same object.
void registerScriptingTools(McpToolRegistry& registry)
{
    // Lives until the process ends, so the handlers' pointer never dangles.
    ScriptingService* service = ScriptingService::instance();
    addSgbdTools(registry, service);
    addInstallationTools(registry);
    addEdiabasTools(registry, service);
    addSessionTools(registry, service);
    // Added after the four groups because its description sends the client to "the structured
    // tools above". It needs a worker: the run is waited for until the script has ended or the
    // limit is reached, which ScriptRunCall sets at 30000 ms, and on the serving thread other
    // requests would wait that long too.
    add(
        registry, "kovra_run_script",
        "Execute a JavaScript snippet in Kovr0's scripting context. The scripting context has "
        "full access to Kovr0's APIs (apiInit, apiJob, etc.) so this is broadly powerful — use "
        "the structured tools above instead unless you genuinely need scripting. Asynchronous "
        "callbacks run only while the script is still running: a runJobAsync callback whose job "
        "has finished by the time the script ends runs before the answer, later ones never.",
        McpToolSafety::Write,
        { { "code", stringProperty(QStringLiteral("JavaScript source to execute")) } }, { "code" },
        [service](const QJsonObject& a) { return service->runScript(text(a, "code")); },
        Runs::Worker);
}
