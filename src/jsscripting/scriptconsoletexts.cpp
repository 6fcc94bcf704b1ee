/*
 * Returns three fixed JavaScript texts, one per function, without running them or keeping any
 * state. QStringLiteral lays the text out at compile time, so a call reads no file and converts
 * nothing. To C++ the scripts are plain characters: the build does not notice when a global, a
 * method or a result field they mention changes, so such a change has to be carried into these
 * texts by hand.
 */
#include "jsscripting/scriptconsoletexts.h"

// Raw literals keep the scripts as a user sees them in the editor; every line ends with a line
// feed.

namespace ScriptConsoleTexts {

// Everything but the last two statements is a JavaScript comment, so running the text unchanged
// only lists the jobs of D50M57A0 and prints the answer. A new line of the reference needs its
// leading "//", or the engine would try to run it and the whole text could fail to parse.
QString apiReference()
{
    // The signatures show two styles of answer. The scripting calls wrap theirs in {ok, result},
    // so a script tests ok first; the jobRunner and ecu calls give the bare value, such as a
    // string, a bool or an array. The literal starts right after the opening parenthesis, which
    // keeps a blank line from heading the text, and it ends at the first )js" sequence, so no
    // script line may contain that.
    return QStringLiteral(R"js(// Type JavaScript here
// Available globals: scripting, jobRunner, ecu, console
//
// ---- scripting (structured JSON API) ----
// scripting.listJobs(ecu) -> {ok, result: {ecu, jobs[], count}}
// scripting.getJobDef(ecu, jobName) -> {ok, result: {ecu, jobName, fields[], fieldCount}}
// scripting.listTables(ecu) -> {ok, result: {ecu, tables[], count}}
// scripting.readTable(ecu, tableName) -> {ok, result: {ecu, tableName, headers[], rows[], rowCount}}
// scripting.getJobDescription(ecu, jobName) -> {ok, result: {name, comments[], args[], results[]}}
// scripting.getAllJobDescriptions(ecu) -> {ok, result: {ecu, jobs: {name: {...}}, count}}
// scripting.readEcuDescription(ecu) -> {ok, result: {ecu, ecuDescription, prgDescription}}
// scripting.execJob(ecu, jobName, argument?) -> {ok, result: {ecu, jobName, apiState, sets[], setCount}} | {ok: false, error: {...}}
//   argument = one EDIABAS argument string, several arguments ';'-separated, e.g. "3;0x1609;0x15FF"
// scripting.getApiState() -> {ok, result: {state, stateName, errorText, isReady}}
// scripting.setConfig(key, value) -> {ok, result: {key, value, success}}
// scripting.apiInit() -> {ok, result: {success, apiState}}
// scripting.apiEnd() -> {ok, result: {success}}
// scripting.runScript(code) -> {ok, result: {returnValue, consoleOutput[], errors[], executionTimeMs}}
// scripting.runScriptFile(path) -> same as runScript but loads from .js file
// scripting.getSession(ecu, jobName, fieldName?, limit?) -> {ok, result: {ecu, jobName, samples[], count}}
// scripting.applyConfig(config) -> {ok, result: {applied[], errors[]}}
// scripting.getCustomJobs(ecu?) -> {ok, result: {ecu, jobs[], count}}
// scripting.addCustomJob(ecu, jobname, virtualname, comment, argument) -> {ok, result: {...}}
// scripting.deleteCustomJob(ecu, jobname, virtualname) -> {ok, result: {...}}
//
// ---- jobRunner (low-level EDIABAS) ----
// jobRunner.runJob(ecu, jobName, priority, argument?) -> string
// jobRunner.runJobAsync(ecu, jobName, priority, argument, callback)
// jobRunner.execJob(ecu, jobName, argument?) -> {ecu, jobName, apiState, sets[], setCount, error?}
// jobRunner.setConfig(key, value) -> bool
// jobRunner.apiState() -> int
// jobRunner.apiErrorText() -> string
// jobRunner.apiEnd()
// jobRunner.apiInit() -> bool
//
// ---- ecu (ECU / table exploration) ----
// ecu.listTables(ecu) -> string[]
// ecu.readTable(ecu, tableName) -> JSON string
// ecu.listJobs(ecu) -> string[]
// ecu.getJobInfos(ecu) -> [{name, address}, ...]
// ecu.getJobDescription(ecu, jobName) -> {name, comments[], args[], results[]}
// ecu.getAllJobDescriptions(ecu) -> {jobName: {...}, ...}
// ecu.readDescription(ecu) -> string
// ecu.readEcuDescription(ecu) -> string
//
// ---- console ----
// console.log(msg)  (prints to output panel)

var r = scripting.listJobs("D50M57A0");
console.log(JSON.stringify(r, null, 2));
)js");
}

// The first line has to stay a comment: the script library takes a script's description from
// there, so a user who overwrites that line in the editor names the purpose of the saved script.
QString newScriptTemplate()
{
    // The execJob call stands last and is not assigned to a variable, because the value of the
    // last statement is the result of the run. A console.log added after it would replace that
    // result with undefined. In the sample argument "3;0x1609;0x15FF" the semicolons separate
    // three arguments inside one string.
    return QStringLiteral(R"js(// What this script does (the first comment line is its description)

// ECU = the ECU chosen next to Run; PARAMS = parameters of the run.
// The last value is the result: return a scripting.execJob(...) result
// to get the OK / FAILED verdict and the value table.
// Job argument: one string, several arguments ';'-separated,
// e.g. scripting.execJob(ECU, "STATUS_BLOCK_LESEN", "3;0x1609;0x15FF")
scripting.execJob(ECU, "IDENT");
)js");
}

// The parts share ecuName but otherwise stand alone, and each guards its own answers, so a failed
// call in one does not keep the next from running. The lines that would switch to simulation are
// commented out because that setting outlasts the script and reaches the rest of the program.
QString exampleScript()
{
    // Being raw, the literal passes the \n in "INFO:\n" on as two characters, and JavaScript makes
    // the line feed; in an ordinary literal it would break the script's string. In part 3 the
    // catch deals with table text that is not JSON, while valid JSON without meta, such as the
    // "Table not found" object of JobRunner::readTable, parses and reports 0 rows. Likewise
    // "desc.results || []" lets an empty job description count as 0 results.
    return QStringLiteral(R"js(// ============================================================
// Example: Kovr0 JavaScript API Showcase
// ============================================================
//
// A tour of the three globals for the description file D50M57A0.
// Every call answers in-band: a failure comes back as ok: false,
// an "ERROR: " text or an empty list, and the script goes on.

var ecuName = "D50M57A0";

// ============================================================
// Part 1: ScriptingService (structured JSON API)
// ============================================================
// Each call answers {ok, result} or {ok: false, error: {code, message}}.

var jobs = scripting.listJobs(ecuName);
if (jobs.ok) {
    console.log("Jobs of " + ecuName + ": " + jobs.result.count);
    console.log("First three: " + JSON.stringify(jobs.result.jobs.slice(0, 3), null, 2));
} else {
    console.log("listJobs failed: " + JSON.stringify(jobs.error));
}

var def = scripting.getJobDef(ecuName, "STATUS_MESSWERTBLOCK_LESEN");
if (def.ok) {
    console.log("STATUS_MESSWERTBLOCK_LESEN fields: " + def.result.fieldCount);
    console.log("First two: " + JSON.stringify(def.result.fields.slice(0, 2), null, 2));
}

// Running a job through the service (uncomment to try):
// scripting.apiInit();
// scripting.setConfig("Simulation", "1");  // changes the session for the whole program
// var jobsResult = scripting.execJob(ecuName, "_JOBS");
// console.log(JSON.stringify(jobsResult, null, 2));
// scripting.apiEnd();

var state = scripting.getApiState();
if (state.ok) {
    console.log("EDIABAS state: " + state.result.stateName + ", ready: " + state.result.isReady);
}

// ============================================================
// Part 2: JobRunner (direct EDIABAS control)
// ============================================================
// apiInit and apiEnd leave the session alone while Kovr0 runs it.

jobRunner.apiInit();
// The session is the one every view, log and tool uses: switching it to simulation makes
// them all show simulated values until it is switched back. Uncomment only on purpose:
// jobRunner.setConfig("Simulation", "1");
console.log("API state: " + jobRunner.apiState() + "  (0=APIBUSY, 1=APIREADY, 2=APIBREAK, 3=APIERROR)");

var direct = jobRunner.execJob(ecuName, "_JOBS");
console.log("execJob state: " + direct.stateName + ", sets: " + direct.setCount);
if (direct.sets && direct.sets.length > 0 && direct.sets[0].results && direct.sets[0].results.length > 0) {
    console.log("First result: " + direct.sets[0].results[0].name);
}
if (direct.error) {
    console.log("execJob error: " + JSON.stringify(direct.error));
}

// runJob answers formatted text; priority 0 is the normal one.
var info = jobRunner.runJob(ecuName, "INFO", 0);
console.log("INFO:\n" + info);

jobRunner.apiEnd();

// ============================================================
// Part 3: ECU Exploration (no EDIABAS session needed)
// ============================================================
// These read the description file from the ECU folder.

var tables = ecu.listTables(ecuName);
console.log("Tables: " + JSON.stringify(tables));

var jobNames = ecu.listJobs(ecuName);
console.log("Job count: " + jobNames.length);

var tableText = ecu.readTable(ecuName, "MESSWERTETAB");
try {
    var table = JSON.parse(tableText);
    var rows = table && table.meta ? table.meta.rows : 0;
    console.log("MESSWERTETAB rows: " + rows);
} catch (e) {
    console.log("MESSWERTETAB could not be read: " + tableText);
}

var desc = ecu.getJobDescription(ecuName, "STATUS_MESSWERTBLOCK_LESEN");
console.log("Job: " + desc.name);
console.log("Comments: " + JSON.stringify(desc.comments));
var results = desc.results || [];
console.log("Results: " + results.length);
if (results.length > 0) {
    var first = results[0];
    console.log("First result: " + first.name + " (" + first.type + "): " + first.comment);
}

console.log("\n=== Example complete ===");
)js");
}

} // namespace ScriptConsoleTexts
