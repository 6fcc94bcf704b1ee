/*
 * Turns a JSON text into a Description. parseDescription checks the syntax, then the walk goes
 * down from ECU to job, answer, result set and single result, each level handing the next a path
 * text that names the spot in error messages. A fault found at some depth is thrown and becomes a
 * false return at the top, so the levels between need no error checks. Live signals are read
 * before the ECUs because results look them up by name. The caller's Description changes only when
 * the whole text was accepted.
 */
#include "description.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace standin {

namespace {

// Parse failures travel as this, caught once at the top.
struct ParseError
{
    QString message;
};

[[noreturn]] void fail(const QString& where, const QString& what)
{
    throw ParseError{ where + QStringLiteral(": ") + what };
}

std::string bytes(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Spaces may group the digits: "1A 2B" becomes four digits and two bytes. An odd number of digits,
// as in "1A2", is refused, and an empty string gives no bytes.
std::string hexToBytes(const QString& where, const QString& hex)
{
    QString digits = hex;
    digits.remove(QLatin1Char(' '));
    const QByteArray raw = QByteArray::fromHex(digits.toLatin1());
    if (digits.size() % 2 != 0 || raw.size() * 2 != digits.size())
        fail(where, QStringLiteral("not a hexadecimal byte string"));
    return raw.toStdString();
}

// The position in kNames is the code returned, so its order has to follow the Format constants:
// "word" gives 3 and "real" gives 8. Case is ignored, a missing format means text, and a JSON
// number is taken as the code itself.
int formatCode(const QString& where, const QJsonValue& v)
{
    static const char* const kNames[]
        = { "char", "byte", "integer", "word", "long", "dword", "text", "binary", "real" };
    if (v.isUndefined())
        return FormatText;
    if (v.isDouble())
        return v.toInt();
    const QString name = v.toString().toLower();
    for (int i = 0; i < 9; ++i) {
        if (name == QLatin1String(kNames[i]))
            return i;
    }
    if (name == QLatin1String("int"))
        return FormatInteger;
    fail(where, QStringLiteral("unknown format '%1'").arg(v.toString()));
}

int intValue(const QString& where, const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble())
        fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("not a number"));
    // toInt answers 0, not the fallback, for a number that is no whole int, such as 2.5.
    return v.toInt();
}

// Unlike in intValue, a value of the wrong type is not refused here; it counts as absent and
// leaves the fallback.
bool boolValue(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

// The fallback is taken whole or not at all. An object with only a code has hasText false rather
// than the fallback's text, and an empty object gives code 0, which lets an argument's answer
// cancel the error its job defines.
ErrorSpec parseError(const QString& where, const QJsonValue& v, ErrorSpec fallback)
{
    if (v.isUndefined())
        return fallback;
    if (!v.isObject())
        fail(where, QStringLiteral("not an object"));
    const QJsonObject o = v.toObject();
    ErrorSpec e;
    e.code = intValue(where, o, "code", 0);
    if (o.contains(QLatin1String("textHex"))) {
        e.hasText = true;
        e.text = hexToBytes(where + QStringLiteral(".textHex"),
                            o.value(QLatin1String("textHex")).toString());
    } else if (o.contains(QLatin1String("text"))) {
        e.hasText = true;
        e.text = bytes(o.value(QLatin1String("text")).toString());
    }
    return e;
}

// The value comes from the first source that fits: live, then a number, a string or a boolean
// under "value". The format checks after that need hasNumber, so a branch that supplies a number
// must set it.
ResultValue parseResult(const QString& where, const QJsonValue& v, const SignalMap& liveSignals)
{
    if (!v.isObject())
        fail(where, QStringLiteral("a result must be an object"));
    const QJsonObject o = v.toObject();
    ResultValue r;
    r.name = bytes(o.value(QLatin1String("name")).toString());
    if (r.name.empty())
        fail(where, QStringLiteral("result without a name"));
    r.format = formatCode(where + QStringLiteral(".format"), o.value(QLatin1String("format")));
    const QJsonValue value = o.value(QLatin1String("value"));
    if (o.contains(QLatin1String("live"))) {
        const bool numeric
            = (r.format >= FormatChar && r.format <= FormatDWord) || r.format == FormatReal;
        if (!numeric)
            fail(where,
                 QStringLiteral("result '%1': a live value needs a numeric format")
                     .arg(QString::fromStdString(r.name)));
        r.live = parseLive(where + QStringLiteral(".live"), o.value(QLatin1String("live")),
                           liveSignals);
        // No number is stored for a live result; the flag only marks it numeric so that the checks
        // below accept it.
        r.hasNumber = true;
        r.isReal = r.format == FormatReal;
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        r.hasNumber = true;
        r.real = d;
        // A number stays an integer only if it is whole and fits long long. 26 as a word gives
        // integer 26, while 87.5 gives isReal with integer 0 even in an integer format. The 9.2e18
        // limit lies just below the largest long long, about 9.22e18, and keeps the cast in range.
        r.isReal = r.format == FormatReal || d != std::trunc(d) || std::fabs(d) >= 9.2e18;
        r.integer = r.isReal ? 0 : static_cast<long long>(d);
    } else if (value.isString()) {
        r.text = bytes(value.toString());
    } else if (value.isBool()) {
        r.hasNumber = true;
        r.integer = value.toBool() ? 1 : 0;
    }
    if (r.format >= FormatChar && r.format <= FormatDWord && !r.hasNumber)
        fail(where,
             QStringLiteral("result '%1' needs a numeric value")
                 .arg(QString::fromStdString(r.name)));
    if (r.format == FormatReal && !r.hasNumber)
        fail(where,
             QStringLiteral("result '%1' needs a numeric value")
                 .arg(QString::fromStdString(r.name)));
    // "hex" wins over "length"; with neither, the binary value stays empty and is accepted.
    if (r.format == FormatBinary) {
        if (o.contains(QLatin1String("hex"))) {
            r.binary = hexToBytes(where + QStringLiteral(".hex"),
                                  o.value(QLatin1String("hex")).toString());
        } else if (o.contains(QLatin1String("length"))) {
            const int n = intValue(where, o, "length", 0);
            if (n < 0 || n > 65535)
                fail(where, QStringLiteral("binary length must be 0 to 65535"));
            r.binary.resize(static_cast<size_t>(n));
            // The filler counts up and wraps after 255, so a length of 300 ends with byte 299 &
            // 0xFF = 43.
            for (int i = 0; i < n; ++i)
                r.binary[static_cast<size_t>(i)] = static_cast<char>(i & 0xFF);
        }
        if (r.binary.size() > 65535)
            fail(where, QStringLiteral("binary data longer than 65535 bytes"));
        if (o.contains(QLatin1String("memory"))) {
            const QString at = where + QStringLiteral(".memory");
            const QJsonObject memory = o.value(QLatin1String("memory")).toObject();
            r.memoryAddressField = intValue(at, memory, "address", 0);
            r.memoryLengthField = intValue(at, memory, "length", 0);
            // Fields count from 1, so the 0 that intValue gives for a missing key is refused too.
            if (r.memoryAddressField < 1 || r.memoryLengthField < 1)
                fail(at,
                     QStringLiteral("'address' and 'length' must name parameter fields "
                                    "from 1"));
        }
    } else if (o.contains(QLatin1String("memory"))) {
        fail(where, QStringLiteral("a memory read needs the binary format"));
    }
    if (r.format == FormatText && o.contains(QLatin1String("valueHex")))
        r.text = hexToBytes(where + QStringLiteral(".valueHex"),
                            o.value(QLatin1String("valueHex")).toString());
    // The text form is kept beside the value, whatever the format; hasTextForm tells an empty text
    // from none.
    if (o.contains(QLatin1String("textHex"))) {
        r.hasTextForm = true;
        r.textForm = hexToBytes(where + QStringLiteral(".textHex"),
                                o.value(QLatin1String("textHex")).toString());
    } else if (o.contains(QLatin1String("text"))) {
        r.hasTextForm = true;
        r.textForm = bytes(o.value(QLatin1String("text")).toString());
    }
    return r;
}

ResultSet parseSet(const QString& where, const QJsonValue& v, const SignalMap& liveSignals)
{
    if (!v.isArray())
        fail(where, QStringLiteral("a result set must be an array"));
    ResultSet set;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size(); ++i)
        set.push_back(
            parseResult(QStringLiteral("%1[%2]").arg(where).arg(i), a.at(i), liveSignals));
    return set;
}

// Starts as a copy of base, so keys left out keep the base values; parseJob uses this to let an
// argument's answer inherit from its job. finalState is the exception: it is worked out anew each
// time.
JobAnswer parseAnswer(const QString& where, const QJsonObject& o, const JobAnswer& base,
                      const SignalMap& liveSignals)
{
    JobAnswer a = base;
    a.busyPolls = intValue(where, o, "busyPolls", base.busyPolls);
    a.busyMs = intValue(where, o, "busyMs", base.busyMs);
    a.busyPerResultMs = intValue(where, o, "busyPerResultMs", base.busyPerResultMs);
    a.busyJitterMs = intValue(where, o, "busyJitterMs", base.busyJitterMs);
    if (a.busyPerResultMs < 0 || a.busyJitterMs < 0)
        fail(where, QStringLiteral("busyPerResultMs and busyJitterMs must not be negative"));
    a.stuck = boolValue(o, "stuck", base.stuck);
    a.ignoreBreak = boolValue(o, "ignoreBreak", base.ignoreBreak);
    a.breakPolls = intValue(where, o, "breakPolls", base.breakPolls);
    a.blockWhileBusy = boolValue(o, "blockWhileBusy", base.blockWhileBusy);
    a.blockLimitMs = intValue(where, o, "blockLimitMs", base.blockLimitMs);
    a.error
        = parseError(where + QStringLiteral(".error"), o.value(QLatin1String("error")), base.error);
    // Without a "state" key the final state follows the error in force, inherited or not: code 19
    // gives 3, code 0 gives 1. A base with state 2 therefore does not pass it on.
    a.finalState = intValue(where, o, "state", a.error.code != 0 ? 3 : 1);
    if (a.finalState < 1 || a.finalState > 3)
        fail(where + QStringLiteral(".state"), QStringLiteral("must be 1, 2 or 3"));
    if (o.contains(QLatin1String("sets"))) {
        const QJsonValue sets = o.value(QLatin1String("sets"));
        if (!sets.isArray())
            fail(where + QStringLiteral(".sets"), QStringLiteral("must be an array of sets"));
        // Sets are replaced, not added to, so an empty array removes those inherited from base.
        a.sets.clear();
        const QJsonArray arr = sets.toArray();
        for (qsizetype i = 0; i < arr.size(); ++i)
            a.sets.push_back(
                parseSet(QStringLiteral("%1.sets[%2]").arg(where).arg(i), arr.at(i), liveSignals));
    }
    if (o.contains(QLatin1String("system")))
        a.system = parseSet(where + QStringLiteral(".system"), o.value(QLatin1String("system")),
                            liveSignals);
    return a;
}

// The presence of the object is what enables item lookup. Item keys are trimmed and upper-cased,
// so two spellings of one name share an entry and the one read last wins.
ArgumentItems parseItems(const QString& where, const QJsonValue& v, const SignalMap& liveSignals)
{
    if (!v.isObject())
        fail(where, QStringLiteral("not an object"));
    const QJsonObject o = v.toObject();
    ArgumentItems items;
    items.enabled = true;
    items.separator = bytes(o.value(QLatin1String("separator")).toString(QStringLiteral(";")));
    if (items.separator.empty())
        fail(where + QStringLiteral(".separator"), QStringLiteral("must not be empty"));
    items.skip = intValue(where, o, "skip", 0);
    if (items.skip < 0)
        fail(where + QStringLiteral(".skip"), QStringLiteral("must not be negative"));
    const QJsonObject named = o.value(QLatin1String("items")).toObject();
    for (auto it = named.begin(); it != named.end(); ++it)
        items.items[upper(bytes(it.key().trimmed()))] = parseSet(
            QStringLiteral("%1.items[%2]").arg(where, it.key()), it.value(), liveSignals);
    if (o.contains(QLatin1String("after")))
        items.after = parseSet(where + QStringLiteral(".after"), o.value(QLatin1String("after")),
                               liveSignals);
    return items;
}

// The job's own answer has to be parsed first, as it is the base for each argument's answer.
JobSpec parseJob(const QString& where, const QJsonValue& v, const SignalMap& liveSignals)
{
    if (!v.isObject())
        fail(where, QStringLiteral("a job must be an object"));
    const QJsonObject o = v.toObject();
    JobSpec job;
    job.answer = parseAnswer(where, o, JobAnswer{}, liveSignals);
    const QJsonObject args = o.value(QLatin1String("arguments")).toObject();
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QString at = QStringLiteral("%1.arguments[%2]").arg(where, it.key());
        if (!it.value().isObject())
            fail(at, QStringLiteral("an argument answer must be an object"));
        // The argument text is kept exactly as written, without the upper-casing used for job and
        // item names.
        job.byArgument[bytes(it.key())]
            = parseAnswer(at, it.value().toObject(), job.answer, liveSignals);
    }
    if (o.contains(QLatin1String("argumentItems")))
        job.argumentItems = parseItems(where + QStringLiteral(".argumentItems"),
                                       o.value(QLatin1String("argumentItems")), liveSignals);
    return job;
}

// toObject gives an empty object for a missing section, so identity, config, init and ecus are all
// optional.
void parse(const QJsonObject& root, Description& d)
{
    const QJsonObject identity = root.value(QLatin1String("identity")).toObject();
    for (auto it = identity.begin(); it != identity.end(); ++it)
        d.identity[bytes(it.key())] = bytes(it.value().toString());

    const QJsonObject config = root.value(QLatin1String("config")).toObject();
    for (auto it = config.begin(); it != config.end(); ++it) {
        const QString value = it.value().isDouble() ? QString::number(it.value().toDouble())
                                                    : it.value().toString();
        // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and
        // are refused.
        if (value.toUtf8().size() > 255)
            fail(QStringLiteral("config.") + it.key(), QStringLiteral("longer than 255 bytes"));
        d.config.emplace_back(bytes(it.key()), bytes(value));
    }

    const QJsonObject init = root.value(QLatin1String("init")).toObject();
    d.initFails = boolValue(init, "fail", false);
    d.initError = parseError(QStringLiteral("init"), init.value(QLatin1String("error")),
                             ErrorSpec{ 10, true, "IFH-0000: INITIALIZATION ERROR" });
    d.unknownEcu = parseError(QStringLiteral("unknownEcu"), root.value(QLatin1String("unknownEcu")),
                              ErrorSpec{ 138, true, "SYS-0002: ECU OBJECT FILE NOT FOUND" });
    d.unknownJob = parseError(QStringLiteral("unknownJob"), root.value(QLatin1String("unknownJob")),
                              ErrorSpec{ 144, true, "SYS-0008: JOB NOT FOUND" });
    d.ubatt = intValue(QStringLiteral("root"), root, "ubatt", 1);
    d.ignition = intValue(QStringLiteral("root"), root, "ignition", 1);
    // Must stay ahead of the ECU loop: parseResult looks live names up in this map and refuses
    // unknown ones.
    d.liveSignals = parseSignals(QStringLiteral("signals"), root.value(QLatin1String("signals")));

    const QJsonObject ecus = root.value(QLatin1String("ecus")).toObject();
    for (auto it = ecus.begin(); it != ecus.end(); ++it) {
        const QString where = QStringLiteral("ecus.") + it.key();
        if (!it.value().isObject())
            fail(where, QStringLiteral("an ECU must be an object"));
        const QJsonObject eo = it.value().toObject();
        EcuSpec ecu;
        ecu.variant = bytes(eo.value(QLatin1String("variant")).toString(it.key()));
        const QJsonObject jobs = eo.value(QLatin1String("jobs")).toObject();
        for (auto jt = jobs.begin(); jt != jobs.end(); ++jt)
            ecu.jobs[upper(bytes(jt.key()))]
                = parseJob(where + QStringLiteral(".jobs.") + jt.key(), jt.value(), d.liveSignals);
        // Keys that differ just in case end in one entry; the ECU read last replaces the earlier
        // one.
        d.ecus[upper(bytes(it.key()))] = std::move(ecu);
    }
}

} // namespace

// Changes a to z and nothing else, whatever the locale, so the bytes of multi-byte UTF-8 letters
// pass through untouched. A lookup in the upper-case maps has to put its key through the same
// conversion.
std::string upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool parseDescription(const QByteArray& json, Description& out, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("JSON error at offset %1: %2")
                         .arg(pe.offset)
                         .arg(pe.errorString());
        return false;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the description must be a JSON object");
        return false;
    }
    Description d;
    try {
        parse(doc.object(), d);
    } catch (const ParseError& e) {
        if (error)
            *error = e.message;
        return false;
    } catch (const LiveParseError& e) {
        // The signal parser throws its own type, so it needs a handler of its own beside the one
        // for ParseError.
        if (error)
            *error = e.message;
        return false;
    }
    out = std::move(d);
    return true;
}

} // namespace standin
