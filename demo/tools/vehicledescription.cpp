/*
 * Turns the JSON description of the demo vehicle into a VehicleDescription and refuses input that
 * could not be stored or answered later. VehicleDescription::parse hands the root object to
 * parseRoot, which reads the vehicle and the buses first and then each unit through parseEcu,
 * parseTable and parseJob, since later checks look up what earlier steps stored. A failed check
 * throws DescriptionError with the path of the faulty entry, and parse turns that into a false
 * return. The scenario builder looks up tables and results without testing for a miss, so it
 * depends on these checks.
 */
#include "vehicledescription.h"

#include "ediabas/prgutils.h"
#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

// Thrown by fail and caught in VehicleDescription::parse, so the parsing functions need no error
// return of their own.
struct DescriptionError
{
    QString message;
};

// Being marked as not returning, it lets callers go on after the check as if the value were good.
// `where` is a path such as "ecus[2].jobs[0]".
[[noreturn]] void fail(const QString& where, const QString& what)
{
    throw DescriptionError{ where + QStringLiteral(": ") + what };
}

// Info-block texts: the reader decodes Latin-1, and the job list reader cuts values at ':'
// and starts a new job at every "JOBNAME", so such texts would not read back as written.
void checkInfoText(const QString& where, const QString& text)
{
    // A character that Latin-1 lacks does not survive the way there and back, so the texts differ.
    if (QString::fromLatin1(text.toLatin1()) != text)
        fail(where, QStringLiteral("'%1' has characters outside Latin-1").arg(text));
    if (text.contains(QLatin1Char(':')))
        fail(where, QStringLiteral("'%1' contains ':'").arg(text));
    if (text.contains(QLatin1String("JOBNAME")))
        fail(where, QStringLiteral("'%1' contains \"JOBNAME\"").arg(text));
}

// Used for units, groups, jobs, arguments, results, tables and the vehicle's generation. On top of
// the info-text rules a name must have 1 to 63 characters and hold no space or line feed.
void checkName(const QString& where, const QString& name)
{
    if (name.isEmpty())
        fail(where, QStringLiteral("name is missing"));
    if (name.size() > 63)
        fail(where, QStringLiteral("name '%1' is longer than 63 characters").arg(name));
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char(' ')))
        fail(where, QStringLiteral("name '%1' contains blanks").arg(name));
    checkInfoText(where, name);
}

// Table cells: Latin-1 without the tab and line feed that separate them.
void checkCell(const QString& where, const QString& cell)
{
    // Unlike info texts, cells may hold ':' and "JOBNAME".
    if (QString::fromLatin1(cell.toLatin1()) != cell || cell.contains(QLatin1Char('\t'))
        || cell.contains(QLatin1Char('\n')))
        fail(where, QStringLiteral("cell '%1' cannot be stored").arg(cell));
}

// Gives an empty text both for a missing key and for a value that is not a text, so a number given
// as a name is reported as a missing name.
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// Accepts "a\nb" and ["a", "b"] alike and returns two lines for either. A missing value gives an
// empty list; a JSON null counts as present and fails.
QStringList lines(const QString& where, const QJsonValue& v)
{
    QStringList out;
    if (v.isString())
        out = v.toString().split(QLatin1Char('\n'));
    else if (v.isArray())
        for (const QJsonValue& line : v.toArray())
            out << line.toString();
    else if (!v.isUndefined())
        fail(where, QStringLiteral("must be a text or an array of texts"));
    // Checks line by line, so a message quotes only the line at fault.
    for (const QString& line : out)
        checkInfoText(where, line);
    return out;
}

// A missing key means an empty array, which makes the lists optional; callers that need entries
// test for that themselves. Any other value that is not an array fails, null included.
QJsonArray array(const QString& where, const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be an array"));
    return v.toArray();
}

// Unlike array, it takes no missing value: callers with an optional object must test for the key
// first.
QJsonObject object(const QString& where, const QJsonValue& v)
{
    if (!v.isObject())
        fail(where, QStringLiteral("must be an object"));
    return v.toObject();
}

// Serves arguments and results. `result` is false for an argument, which has only a name, a type
// and a comment.
DemoItem parseItem(const QString& where, const QJsonValue& v, bool result)
{
    const QJsonObject o = object(where, v);
    DemoItem item;
    item.name = text(o, "name");
    checkName(where, item.name);
    item.type = text(o, "type");
    if (item.type.isEmpty())
        item.type = QStringLiteral("string");
    // standinFormat doubles as the list of known types: no format means the type is unknown.
    if (standinFormat(item.type).isEmpty())
        fail(where, QStringLiteral("unknown type '%1'").arg(item.type));
    item.comment = lines(where + QStringLiteral(".comment"), o.value(QLatin1String("comment")))
                       .join(QLatin1Char('\n'));
    // For an argument, keys such as "unit" or "value" are ignored rather than refused.
    if (!result)
        return item;
    item.unit = text(o, "unit");
    if (!item.unit.isEmpty())
        checkInfoText(where + QStringLiteral(".unit"), item.unit);
    // Value and live stay undefined when their keys are missing. The scenario builder tests live
    // that way and prefers it over hex, and hex over value.
    item.value = o.value(QLatin1String("value"));
    item.live = o.value(QLatin1String("live"));
    item.hex = text(o, "hex");
    if (o.contains(QLatin1String("standin")))
        item.standin
            = object(where + QStringLiteral(".standin"), o.value(QLatin1String("standin")));
    // The formats left after text and binary are real and the integer ones, so "string", "data"
    // and "binary" cannot carry a live value.
    const QString format = standinFormat(item.type);
    const bool numeric = format != QLatin1String("text") && format != QLatin1String("binary");
    if (!item.live.isUndefined() && !numeric)
        fail(where, QStringLiteral("a live value needs a numeric type, not '%1'").arg(item.type));
    return item;
}

// STAT_TEMP_WERT gives STAT_TEMP_EINH, while STAT_TEMP without the ending gives the same
// STAT_TEMP_EINH. The scenario builder forms this name again in dataSetsFor and argumentItemsFor,
// so the rule must change in all three places at once.
QString unitCompanionName(const QString& resultName)
{
    const QString base
        = resultName.endsWith(QLatin1String("_WERT")) ? resultName.chopped(5) : resultName;
    return base + QStringLiteral("_EINH");
}

// Adds the results the description leaves implicit: a text result with the unit directly after
// each result that has one, and a JOB_STATUS of "OKAY" at the end unless the job declares its own.
QList<DemoItem> expandResults(const QString& where, const QList<DemoItem>& declared)
{
    QList<DemoItem> out;
    QSet<QString> names;
    bool hasJobStatus = false;
    for (const DemoItem& r : declared) {
        out << r;
        if (!r.unit.isEmpty()) {
            DemoItem unit;
            unit.name = unitCompanionName(r.name);
            unit.type = QStringLiteral("string");
            unit.comment = QStringLiteral("Einheit ") + r.unit;
            unit.value = r.unit;
            out << unit;
        }
        hasJobStatus = hasJobStatus || r.name == QLatin1String("JOB_STATUS");
    }
    if (!hasJobStatus) {
        DemoItem status;
        status.name = QStringLiteral("JOB_STATUS");
        status.type = QStringLiteral("string");
        status.comment = QStringLiteral("OKAY, wenn fehlerfrei");
        status.value = QStringLiteral("OKAY");
        out << status;
    }
    // Runs over the expanded list, so it also finds clashes with added names. X and X_WERT that
    // both have a unit fail, for instance, because both add X_EINH.
    for (const DemoItem& r : out) {
        if (names.contains(r.name))
            fail(where, QStringLiteral("result '%1' is listed twice").arg(r.name));
        names.insert(r.name);
    }
    return out;
}

// Names are compared with exact case. The scenario builder ignores keys that match no result, so a
// misspelt one would otherwise vanish without notice.
void checkValues(const QString& where, const QJsonObject& values, const QList<DemoItem>& results)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        const bool known = std::any_of(results.begin(), results.end(),
                                       [&](const DemoItem& r) { return r.name == it.key(); });
        if (!known)
            fail(where, QStringLiteral("'%1' is not a result of the job").arg(it.key()));
    }
}

DemoJob parseJob(const QString& where, const QJsonValue& v)
{
    const QJsonObject o = object(where, v);
    DemoJob job;
    job.name = text(o, "name");
    checkName(where, job.name);
    job.comments = lines(where + QStringLiteral(".comment"), o.value(QLatin1String("comment")));
    const QJsonArray args = array(where, o, "arguments");
    for (qsizetype i = 0; i < args.size(); ++i)
        job.arguments << parseItem(QStringLiteral("%1.arguments[%2]").arg(where).arg(i), args.at(i),
                                   false);
    QList<DemoItem> declared;
    const QJsonArray results = array(where, o, "results");
    for (qsizetype i = 0; i < results.size(); ++i)
        declared << parseItem(QStringLiteral("%1.results[%2]").arg(where).arg(i), results.at(i),
                              true);
    // Must come before the sets and byArgument are checked: these may also name the added unit
    // results and JOB_STATUS.
    job.results = expandResults(where, declared);
    // Kept apart from the list because an empty "sets" array differs from none. With an empty one
    // the job answers with its status alone, without the key with one set of default values.
    job.hasSets = o.contains(QLatin1String("sets"));
    const QJsonArray sets = array(where, o, "sets");
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QString at = QStringLiteral("%1.sets[%2]").arg(where).arg(i);
        job.sets << object(at, sets.at(i));
        checkValues(at, job.sets.last(), job.results);
    }
    // Maps an argument to the results that differ for it; results not named there keep their
    // default value.
    if (o.contains(QLatin1String("byArgument"))) {
        job.byArgument
            = object(where + QStringLiteral(".byArgument"), o.value(QLatin1String("byArgument")));
        for (auto it = job.byArgument.begin(); it != job.byArgument.end(); ++it)
            checkValues(where + QStringLiteral(".byArgument.") + it.key(),
                        object(where + QStringLiteral(".byArgument.") + it.key(), it.value()),
                        job.results);
    }
    if (o.contains(QLatin1String("standin")))
        job.standin = object(where + QStringLiteral(".standin"), o.value(QLatin1String("standin")));
    // Only the form is checked here, since a job does not know its unit's tables. parseEcu calls
    // checkTableArgument for the rest.
    if (o.contains(QLatin1String("byTable"))) {
        const QString at = where + QStringLiteral(".byTable");
        const QJsonObject t = object(at, o.value(QLatin1String("byTable")));
        DemoTableArgument table;
        table.table = text(t, "table");
        table.keyColumn = text(t, "key");
        table.skip = t.value(QLatin1String("skip")).toInt(0);
        if (table.table.isEmpty() || table.keyColumn.isEmpty())
            fail(at, QStringLiteral("'table' and 'key' are needed"));
        if (table.skip < 0)
            fail(at + QStringLiteral(".skip"), QStringLiteral("must not be negative"));
        job.byTable = table;
    }
    // A missing key and an empty text mean different things. A job with arguments is left out of
    // the recording without the key, but is run with an empty argument when the text is "".
    if (o.contains(QLatin1String("recordWith"))) {
        const QJsonValue with = o.value(QLatin1String("recordWith"));
        if (!with.isString())
            fail(where + QStringLiteral(".recordWith"), QStringLiteral("must be a text"));
        job.recordWith = with.toString();
    }
    return job;
}

// Every row the argument may name must name a result of the job, once.
void checkTableArgument(const QString& where, const DemoEcu& ecu, const DemoJob& job)
{
    const DemoTableArgument& arg = *job.byTable;
    const auto table = std::find_if(ecu.tables.cbegin(), ecu.tables.cend(),
                                    [&](const DemoTable& t) { return t.name == arg.table; });
    // The scenario builder's argumentItemsFor uses the table it finds without testing for a miss,
    // so this must fail here.
    if (table == ecu.tables.cend())
        fail(where, QStringLiteral("the unit has no table '%1'").arg(arg.table));
    // indexOf gives -1 for a missing column. Column names are compared with exact case.
    const qsizetype key = table->header.indexOf(arg.keyColumn);
    const qsizetype result = table->header.indexOf(QStringLiteral("RESULTNAME"));
    if (key < 0 || result < 0)
        fail(where,
             QStringLiteral("table '%1' needs the columns %2 and RESULTNAME")
                 .arg(arg.table, arg.keyColumn));
    // Keys are compared trimmed and in upper case, so " n1" and "N1" count as the same key. A row
    // too short to reach the key column yields an empty key and fails as well.
    QSet<QString> keys;
    for (qsizetype r = 0; r < table->rows.size(); ++r) {
        const QStringList& row = table->rows.at(r);
        const QString k = row.value(key).trimmed().toUpper();
        const QString name = row.value(result);
        const QString at = QStringLiteral("%1: row %2").arg(where).arg(r);
        if (k.isEmpty() || keys.contains(k))
            fail(at, QStringLiteral("key '%1' is empty or used twice").arg(row.value(key)));
        keys.insert(k);
        const bool known = std::any_of(job.results.cbegin(), job.results.cend(),
                                       [&](const DemoItem& i) { return i.name == name; });
        // argumentItemsFor uses the result named by each row without a null test.
        if (!known)
            fail(at, QStringLiteral("'%1' is not a result of the job").arg(name));
    }
}

DemoTable parseTable(const QString& where, const QJsonValue& v)
{
    const QJsonObject o = object(where, v);
    DemoTable table;
    table.name = text(o, "name");
    checkName(where, table.name);
    for (const QJsonValue& cell : array(where, o, "header"))
        table.header << cell.toString();
    if (table.header.isEmpty())
        fail(where, QStringLiteral("a table needs a header"));
    const QJsonArray rows = array(where, o, "rows");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString at = QStringLiteral("%1.rows[%2]").arg(where).arg(r);
        if (!rows.at(r).isArray())
            fail(at, QStringLiteral("a row must be an array of cells"));
        QStringList row;
        // A number is turned into text with up to six significant digits, so 12 reads "12" and
        // 0.25 reads "0.25". Cells that are neither number nor text become empty.
        for (const QJsonValue& cell : rows.at(r).toArray())
            row << (cell.isDouble() ? QString::number(cell.toDouble()) : cell.toString());
        // The writer pads short rows but would cut long ones.
        if (row.size() > table.header.size())
            fail(at,
                 QStringLiteral("%1 cells, the header has %2")
                     .arg(row.size())
                     .arg(table.header.size()));
        for (const QString& cell : row)
            checkCell(at, cell);
        table.rows << row;
    }
    return table;
}

// Reads one unit and checks all that can be judged from the unit alone. Clashes with other units,
// the buses and the module scan's names are left to parseRoot.
DemoEcu parseEcu(const QString& where, const QJsonValue& v)
{
    const QJsonObject o = object(where, v);
    DemoEcu ecu;
    ecu.name = text(o, "name");
    checkName(where, ecu.name);
    // Tests the finished file name, with its ending, because the name is used for a file of its
    // own.
    if (!PRGUtils::isBareFileName(ecu.fileName()))
        fail(where, QStringLiteral("'%1' cannot be a file name").arg(ecu.name));
    // A unit may go without a group; groupFileName is then empty.
    ecu.group = text(o, "group");
    if (!ecu.group.isEmpty()) {
        checkName(where + QStringLiteral(".group"), ecu.group);
        if (!PRGUtils::isBareFileName(ecu.groupFileName()))
            fail(where, QStringLiteral("'%1' cannot be a file name").arg(ecu.group));
    }
    const QJsonValue address = o.value(QLatin1String("address"));
    if (!address.isUndefined()) {
        // A number would leave open whether it is hex or decimal.
        if (!address.isString())
            fail(where + QStringLiteral(".address"),
                 QStringLiteral("must be a text such as \"12\""));
        // Stored in normalized form, which lets parseRoot find duplicates by comparing the texts.
        ecu.address = normalizeAddress(address.toString());
        if (ecu.address.isEmpty())
            fail(where + QStringLiteral(".address"),
                 QStringLiteral("'%1' is not one byte in hex").arg(address.toString()));
    }
    const QJsonValue bus = o.value(QLatin1String("bus"));
    if (!bus.isUndefined() && !bus.isString())
        fail(where + QStringLiteral(".bus"), QStringLiteral("must be a text"));
    // Empty when the unit names no bus. Its jobs then get no bus timing in the scenario.
    ecu.bus = bus.toString();
    // The short name and the variant fall back to the unit's name when the key is missing or holds
    // no text.
    ecu.shortName = o.value(QLatin1String("shortName")).toString(ecu.name);
    checkCell(where + QStringLiteral(".shortName"), ecu.shortName);
    ecu.variant = o.value(QLatin1String("variant")).toString(ecu.name);
    ecu.description = text(o, "description");
    if (ecu.description.isEmpty())
        fail(where, QStringLiteral("description is missing"));
    checkInfoText(where + QStringLiteral(".description"), ecu.description);
    // These lines may hold ':', which checkInfoText refuses, so the other two rules are tested
    // here directly.
    for (const QJsonValue& line : array(where, o, "info")) {
        const QString info = line.toString();
        if (QString::fromLatin1(info.toLatin1()) != info || info.contains(QLatin1String("JOBNAME")))
            fail(where + QStringLiteral(".info"),
                 QStringLiteral("'%1' cannot be stored").arg(info));
        ecu.info << info;
    }
    QSet<QString> names;
    // Tables must be read before the jobs, because checkTableArgument searches ecu.tables.
    const QJsonArray tables = array(where, o, "tables");
    for (qsizetype i = 0; i < tables.size(); ++i) {
        ecu.tables << parseTable(QStringLiteral("%1.tables[%2]").arg(where).arg(i), tables.at(i));
        if (names.contains(ecu.tables.last().name))
            fail(where, QStringLiteral("table '%1' is listed twice").arg(ecu.tables.last().name));
        names.insert(ecu.tables.last().name);
    }
    // The set is used again for the jobs, so a job may have the same name as a table.
    names.clear();
    const QJsonArray jobs = array(where, o, "jobs");
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        ecu.jobs << parseJob(QStringLiteral("%1.jobs[%2]").arg(where).arg(i), jobs.at(i));
        // Job names must differ in more than case: the recording looks jobs up in upper case.
        // Table names above are compared as written.
        const QString upper = ecu.jobs.last().name.toUpper();
        if (names.contains(upper))
            fail(where, QStringLiteral("job '%1' is listed twice").arg(ecu.jobs.last().name));
        names.insert(upper);
        if (ecu.jobs.last().byTable)
            checkTableArgument(QStringLiteral("%1.jobs[%2].byTable").arg(where).arg(i), ecu,
                               ecu.jobs.last());
    }
    return ecu;
}

// A missing key means 0. Values such as -1, 2.5 or "50" fail.
int nonNegative(const QString& where, const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return 0;
    if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() != std::trunc(v.toDouble()))
        fail(where + QLatin1Char('.') + QLatin1String(key),
             QStringLiteral("must be a whole number of milliseconds"));
    return v.toInt();
}

// Bus names keep their case and must be written the same way in a unit's "bus". Without a "buses"
// section the result is empty, and a unit that names a bus then fails in parseRoot.
QHash<QString, BusTiming> parseBuses(const QJsonValue& v)
{
    QHash<QString, BusTiming> buses;
    if (v.isUndefined())
        return buses;
    const QJsonObject o = object(QStringLiteral("buses"), v);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString where = QStringLiteral("buses.") + it.key();
        const QJsonObject b = object(where, it.value());
        BusTiming timing;
        timing.jobMs = nonNegative(where, b, "jobMs");
        timing.perResultMs = nonNegative(where, b, "perResultMs");
        timing.jitterMs = nonNegative(where, b, "jitterMs");
        const QJsonValue jobs = b.value(QLatin1String("jobs"));
        const QJsonObject named
            = jobs.isUndefined() ? QJsonObject() : object(where + QStringLiteral(".jobs"), jobs);
        // Stored in upper case because the scenario builder looks up job.name.toUpper().
        // nonNegative still gets the key as written, since it reads the value from the same
        // object. A time named here replaces jobMs and perResultMs for that job, not the jitter.
        for (auto jt = named.begin(); jt != named.end(); ++jt)
            timing.jobs.insert(
                jt.key().toUpper(),
                nonNegative(where + QStringLiteral(".jobs"), named, qPrintable(jt.key())));
        buses.insert(it.key(), timing);
    }
    return buses;
}

// What the module scan's answers repeat must read back as written, and the generation becomes a
// name the stand-in answers under.
void checkVehicle(const QJsonObject& vehicle)
{
    // Both are optional, but scanAnswerNames and the scenario builder would read a number as an
    // empty text, so a wrong type is refused here.
    for (const char* key : { "vin", "generation" }) {
        if (vehicle.contains(QLatin1String(key)) && !vehicle.value(QLatin1String(key)).isString())
            fail(QStringLiteral("vehicle.") + QLatin1String(key), QStringLiteral("must be a text"));
    }
    for (const auto& [key, result] : kTypeKeyFields) {
        const QJsonValue value = vehicle.value(QLatin1String(key));
        const QString where = QStringLiteral("vehicle.") + QLatin1String(key);
        if (!value.isUndefined() && !value.isString())
            fail(where, QStringLiteral("must be a text"));
        // A missing value reads as an empty text and passes.
        checkCell(where, value.toString());
    }
    const QString generation = text(vehicle, "generation");
    if (!generation.isEmpty())
        checkName(QStringLiteral("vehicle.generation"), generation);
}

// Fills `d` step by step and throws at the first fault, so `d` may be left half filled; parse
// passes a local object for that reason.
void parseRoot(const QJsonObject& root, VehicleDescription& d)
{
    // A description without a format number counts as format 1.
    const int format = root.value(QLatin1String("format")).toInt(1);
    if (format != 1)
        fail(QStringLiteral("format"), QStringLiteral("version %1 is not known").arg(format));
    d.root = root;
    // Missing sections become empty objects, so all three are optional.
    d.vehicle = root.value(QLatin1String("vehicle")).toObject();
    d.standin = root.value(QLatin1String("standin")).toObject();
    d.liveSignals = root.value(QLatin1String("signals")).toObject();
    // Comes before scanAnswerNames, which takes the generation as one of the reserved names.
    checkVehicle(d.vehicle);
    QSet<QString> reserved;
    for (const QString& name : scanAnswerNames(d.vehicle))
        reserved.insert(name.toUpper());
    // Needed before the units, whose bus names are looked up in it.
    d.buses = parseBuses(root.value(QLatin1String("buses")));
    QSet<QString> names; // ECU and group names share the stand-in's name space
    QSet<QString> addresses;
    const QJsonArray ecus = array(QStringLiteral("root"), root, "ecus");
    // Units on the bench do not make up for this: at least one entry in "ecus" is needed.
    if (ecus.isEmpty())
        fail(QStringLiteral("ecus"), QStringLiteral("no control unit described"));
    const QJsonArray bench = array(QStringLiteral("root"), root, "benchEcus");
    // One loop covers both lists so that they share the sets of used names. With three entries in
    // "ecus", i = 4 is benchEcus[1].
    for (qsizetype i = 0; i < ecus.size() + bench.size(); ++i) {
        const bool onBench = i >= ecus.size();
        const QString where = onBench ? QStringLiteral("benchEcus[%1]").arg(i - ecus.size())
                                      : QStringLiteral("ecus[%1]").arg(i);
        DemoEcu ecu = parseEcu(where, onBench ? bench.at(i - ecus.size()) : ecus.at(i));
        if (onBench && (!ecu.group.isEmpty() || !ecu.address.isEmpty()))
            fail(where,
                 QStringLiteral("a unit on the bench has no group and no address, so "
                                "the module scan does not find it"));
        if (!ecu.bus.isEmpty() && !d.buses.contains(ecu.bus))
            fail(where + QStringLiteral(".bus"),
                 QStringLiteral("'%1' is not one of the buses").arg(ecu.bus));
        // The scenario keeps units and groups as keys of one object, where a second entry would
        // replace the first. Hence a group cannot be shared by two units, nor be named like its
        // own unit; case makes no difference.
        for (const QString& name : { ecu.name, ecu.group }) {
            if (name.isEmpty())
                continue;
            // The scan's answers are inserted after the units and would overwrite a unit of that
            // name.
            if (reserved.contains(name.toUpper()))
                fail(where,
                     QStringLiteral("'%1' is a name the module scan's answers use").arg(name));
            if (names.contains(name.toUpper()))
                fail(where, QStringLiteral("'%1' is used twice").arg(name));
            names.insert(name.toUpper());
        }
        // Units without an address are not compared, so there may be several of them.
        if (!ecu.address.isEmpty()) {
            if (addresses.contains(ecu.address))
                fail(where + QStringLiteral(".address"),
                     QStringLiteral("address '%1' is used twice").arg(ecu.address));
            addresses.insert(ecu.address);
        }
        (onBench ? d.benchEcus : d.ecus) << ecu;
    }
}

} // namespace

// The unit "Motor1" gives "motor1.prg".
QString DemoEcu::fileName() const
{
    return name.toLower() + QStringLiteral(".prg");
}

// An empty result tells the caller that the unit has no group file.
QString DemoEcu::groupFileName() const
{
    return group.isEmpty() ? QString() : group.toLower() + QStringLiteral(".grp");
}

// Collects the results starting with "ID_" from the job whose name matches the scan's
// identification job, whatever its case. The list is empty when the unit has no such job. The
// scenario builder adds these results to the unit's set in the functional identification.
QList<DemoItem> DemoEcu::identResults() const
{
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    QList<DemoItem> results;
    for (const DemoJob& job : jobs) {
        if (job.name.compare(config.identJob, Qt::CaseInsensitive) != 0)
            continue;
        for (const DemoItem& result : job.results) {
            if (result.name.startsWith(QLatin1String("ID_")))
                results << result;
        }
    }
    return results;
}

// Lists the names under which the scan's answers are placed, plus that of the assignment table, so
// that no unit can take one. It must cover every name addScanAnswers in the scenario builder
// inserts.
QStringList scanAnswerNames(const QJsonObject& vehicle)
{
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    QStringList names;
    // Only the first VIN source counts, as the scenario builder answers for that one alone.
    if (!config.vinSources.isEmpty())
        names << config.vinSources.first().sgbd;
    names << config.fzgidentSgbd << config.functionalKwpSgbds
          << vehicle.value(QLatin1String("generation")).toString() << config.assignmentSgbd;
    // Empty names, such as a generation not given, are dropped. The rest are returned in upper
    // case, each once, even when the generation repeats a broadcast name.
    QStringList unique;
    for (const QString& name : std::as_const(names)) {
        if (!name.isEmpty() && !unique.contains(name.toUpper()))
            unique << name.toUpper();
    }
    return unique;
}

QString standinFormat(const QString& sgbdType)
{
    static const QHash<QString, QString> kFormats{
        { QStringLiteral("string"), QStringLiteral("text") },
        { QStringLiteral("real"), QStringLiteral("real") },
        { QStringLiteral("char"), QStringLiteral("char") },
        { QStringLiteral("unsigned char"), QStringLiteral("byte") },
        { QStringLiteral("int"), QStringLiteral("integer") },
        { QStringLiteral("unsigned int"), QStringLiteral("word") },
        { QStringLiteral("long"), QStringLiteral("long") },
        { QStringLiteral("unsigned long"), QStringLiteral("dword") },
        { QStringLiteral("data"), QStringLiteral("binary") },
        { QStringLiteral("binary"), QStringLiteral("binary") },
    };
    // Gives an empty text for an unknown type, which parseItem reports as an error.
    return kFormats.value(sgbdType);
}

// On failure `out` keeps its former content. `error` may be null when the caller does not need the
// message.
bool VehicleDescription::parse(const QByteArray& json, VehicleDescription& out, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) {
            // A line number is what a person editing the file needs.
            const int line = static_cast<int>(json.left(pe.offset).count('\n')) + 1;
            *error = pe.error != QJsonParseError::NoError
                ? QStringLiteral("line %1: %2").arg(line).arg(pe.errorString())
                : QStringLiteral("the description must be a JSON object");
        }
        return false;
    }
    VehicleDescription d;
    // Catches DescriptionError only; any other exception passes on to the caller.
    try {
        parseRoot(doc.object(), d);
    } catch (const DescriptionError& e) {
        if (error)
            *error = e.message;
        return false;
    }
    // Reached only after all checks have passed, so the caller never sees a partly read vehicle.
    out = std::move(d);
    return true;
}

} // namespace demo
