/*
 * Loads a JSON definition of jobs and answers result queries from it. loadDefinition fills the
 * maps of jobs, argument-specific answers and system results; job or fsLesen then selects what is
 * current, and findResult searches from the most specific answer to the most general. Values are
 * stored in a form picked by their type name at load, and the simResultTo functions convert them
 * again for the reader. Because the selection lives in member fields, what a query returns depends
 * on the last job call made before it.
 */
#include "inpaengine/src/simulator/ediabas_simulator.h"

#include "inpaengine/src/base/printf_format.h"
#include "inpaengine/src/ipo/stack_entry.h"

#include "diagnostics/logformat.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <optional>

namespace Inpa {

namespace {

// Marks a "binary" value as Base64. The prefix stays in the stored value: simResultToBinary uses
// it to decide on decoding, and simResultToText strips it.
const QString kBase64Prefix = QStringLiteral("base64:");

QString typeOf(const QJsonObject& result)
{
    const QJsonValue type = result.value(QLatin1String("type"));
    // Testing isString also covers a "type" that is, say, a number, which toString would turn into
    // an empty type name.
    return type.isString() ? type.toString() : QStringLiteral("text");
}

SimResult parseSimResult(const QJsonValue& member)
{
    // A bare member such as "X": 800 becomes an empty text result. The name still counts as
    // defined, so findResult stops at it instead of searching further.
    if (!member.isObject())
        return { QStringLiteral("text"), QString() };
    const QJsonObject object = member.toObject();
    const QString type = typeOf(object);
    return { type, simValueFromJson(type, object.value(QLatin1String("value"))) };
}

SimResultMap parseResultMap(const QJsonValue& members)
{
    SimResultMap results;
    // toObject gives an empty object for a missing or differently typed member, so an absent
    // "results" is simply an empty map.
    const QJsonObject object = members.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        results.insert(it.key(), parseSimResult(it.value()));
    return results;
}

std::optional<int> integralNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined. 2.0 passes as 2; 2.5 and the string "2" give no number.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// Upper and lower case are equal, but blanks are not trimmed and other numbers do not count: " 1"
// and "2" are both false.
bool textMeansTrue(const QString& text)
{
    const QString lower = text.toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("1")
        || lower == QLatin1String("yes") || lower == QLatin1String("ja")
        || lower == QLatin1String("ein");
}

std::int32_t textToInt(const QString& text)
{
    bool ok = false;
    // Decimal has to come first: "10" is 10, and only a text that fails as decimal, such as "1A",
    // is read as hexadecimal, giving 26. A text that fits neither gives 0.
    std::int32_t value = text.toInt(&ok, 10);
    if (ok)
        return value;
    value = text.toInt(&ok, 16);
    return ok ? value : 0;
}

QString withoutBase64Prefix(const QString& text)
{
    // Nothing is decoded here; the reader sees the Base64 characters themselves.
    return text.startsWith(kBase64Prefix) ? text.mid(kBase64Prefix.size()) : text;
}

} // namespace

const SimResult* SimAnswer::find(const QString& name, int set) const
{
    if (set == 1) {
        const auto it = results.constFind(name);
        // The pointer leads into this answer's own map, so it is good only as long as that entry
        // is neither replaced nor removed.
        if (it != results.constEnd())
            return &*it;
    }
    const auto bySet = resultsBySet.constFind(set);
    if (bySet == resultsBySet.constEnd())
        return nullptr;
    const auto it = bySet->constFind(name);
    return it != bySet->constEnd() ? &*it : nullptr;
}

SimAnswer parseSimAnswer(const QJsonObject& object, int defaultSets)
{
    SimAnswer answer;
    // The caller picks the fallback: loadDefinition passes 1 for a job and the job's own count for
    // its argument answers.
    answer.sets = integralNumber(object.value(QLatin1String("sets"))).value_or(defaultSets);
    answer.results = parseResultMap(object.value(QLatin1String("results")));
    const QJsonObject bySet = object.value(QLatin1String("resultsBySet")).toObject();
    for (auto it = bySet.begin(); it != bySet.end(); ++it) {
        // A key that is not a decimal number files its results under set 0, so two such keys
        // replace each other.
        bool ok = false;
        const int set = it.key().toInt(&ok, 10);
        // insert replaces: "1" and "01" are one set, and the later member wins
        answer.resultsBySet.insert(ok ? set : 0, parseResultMap(it.value()));
    }
    return answer;
}

QVariant simValueFromJson(const QString& type, const QJsonValue& value)
{
    // Goes through QVariant, so the JSON true becomes 1 and the string "12" becomes 12. A "bool"
    // is stored as an int too, which lets simResultToInt read both types alike.
    if (type == QLatin1String("int") || type == QLatin1String("bool"))
        return value.toVariant().toInt();
    if (type == QLatin1String("real"))
        return value.toVariant().toDouble();
    if (type == QLatin1String("binary"))
        return value.toString();
    return value.toVariant().toString();
}

// Runs on the definition's keys at load and on the script's argument in job, so both sides meet in
// the same form. Separators inside the text stay: "a;b" becomes "A;B".
QString normalizeArgumentKey(const QString& text)
{
    QString key = text.trimmed();
    while (!key.isEmpty() && (key.endsWith(QLatin1Char(',')) || key.endsWith(QLatin1Char(';')))) {
        key.chop(1);
        // Trimming again uncovers a separator behind a blank: "abc ; ," loses the comma, then the
        // blank, then the semicolon, and ends as "ABC".
        key = key.trimmed();
    }
    return key.toUpper();
}

bool simResultToBool(const SimResult& r)
{
    if (r.type == QLatin1String("bool"))
        return r.value.toBool();
    if (r.type == QLatin1String("int"))
        return r.value.toInt() != 0;
    if (r.type == QLatin1String("text"))
        return textMeansTrue(r.value.toString());
    // A "real" or "binary" result is false whatever its value.
    return false;
}

std::int32_t simResultToInt(const SimResult& r)
{
    if (r.type == QLatin1String("bool") || r.type == QLatin1String("int"))
        return r.value.toInt();
    if (r.type == QLatin1String("real"))
        return truncateToInt32(r.value.toDouble());
    if (r.type == QLatin1String("text"))
        return textToInt(r.value.toString());
    return 0;
}

double simResultToReal(const SimResult& r)
{
    if (r.type == QLatin1String("int"))
        return r.value.toInt();
    if (r.type == QLatin1String("real"))
        return r.value.toDouble();
    if (r.type == QLatin1String("text")) {
        bool ok = false;
        // The whole text must be a number: "3.5" gives 3.5, while "3.5 V" gives 0.
        const double value = r.value.toString().toDouble(&ok);
        return ok ? value : 0.0;
    }
    return 0.0;
}

QString simResultToText(const SimResult& r, const QString& format)
{
    if (r.type == QLatin1String("text"))
        return r.value.toString();
    if (r.type == QLatin1String("binary"))
        return withoutBase64Prefix(r.value.toString());
    if (r.type == QLatin1String("bool"))
        return r.value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Holds the bytes that constData points to for the rest of the function.
    const QByteArray f = format.toUtf8();
    if (r.type == QLatin1String("int")) {
        const int value = r.value.toInt();
        // The format is handed to a printf-style call, where a conversion that does not match the
        // argument is undefined behaviour: "%s" would take the integer for a pointer. The check
        // lets through only a format made for an int.
        if (hasSingleConversionOf(f, "dixXou"))
            return QString::asprintf(f.constData(), value);
        return QString::number(value);
    }
    if (r.type == QLatin1String("real")) {
        const double value = r.value.toDouble();
        if (hasSingleConversionOf(f, "fFeEgG"))
            return QString::asprintf(f.constData(), value);
        // Six significant digits, with an exponent when needed: 1234567.0 becomes "1.23457e+06".
        return QString::number(value, 'g', 6);
    }
    // An unknown type name ends here and gives an empty text, although simValueFromJson stored its
    // value as a string.
    return QString();
}

QByteArray simResultToBinary(const SimResult& r)
{
    if (r.type == QLatin1String("binary")) {
        const QString text = r.value.toString();
        // With the prefix the rest is decoded, so "base64:AQI=" gives the two bytes 01 02; without
        // it the characters' UTF-8 bytes are the data.
        if (text.startsWith(kBase64Prefix))
            return QByteArray::fromBase64(text.mid(kBase64Prefix.size()).toUtf8());
        return text.toUtf8();
    }
    if (r.type == QLatin1String("text"))
        return r.value.toString().toUtf8();
    return QByteArray();
}

std::uint8_t resultTypeCode(const QString& typeName)
{
    const QString name = typeName.toLower();
    if (name == QLatin1String("real"))
        return ValueType::Real;
    if (name == QLatin1String("int") || name == QLatin1String("integer"))
        return ValueType::Int;
    if (name == QLatin1String("long"))
        return ValueType::Long;
    if (name == QLatin1String("bool"))
        return ValueType::Bool;
    if (name == QLatin1String("byte"))
        return ValueType::Byte;
    // Unknown names count as strings, and so does the empty name that resultType returns for a
    // result that was not found.
    return ValueType::String;
}

bool EdiabasSimulator::loadDefinition(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorText = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Only a parse failure is an error. A valid document whose root is an array yields an empty
    // object below, and the load succeeds without adding jobs.
    if (document.isNull()) {
        errorText = QStringLiteral("JSON parse error at offset %1: %2")
                        .arg(error.offset)
                        .arg(error.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonObject meta = root.value(QLatin1String("meta")).toObject();
    // Unlike the jobs, these two are overwritten by every load, with an empty text if the file
    // does not name them.
    sgbd = meta.value(QLatin1String("sgbd")).toString();
    description = meta.value(QLatin1String("description")).toString();

    const QJsonObject definedJobs = root.value(QLatin1String("jobs")).toObject();
    for (auto it = definedJobs.begin(); it != definedJobs.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        SimJob simJob;
        // Assigns only the SimAnswer part of the job; byArgument is filled by the loop below. This
        // must come first, because simJob.sets is the default count for the argument answers.
        static_cast<SimAnswer&>(simJob) = parseSimAnswer(object, 1);
        const QJsonObject byArgument = object.value(QLatin1String("byArgument")).toObject();
        for (auto arg = byArgument.begin(); arg != byArgument.end(); ++arg) {
            // Keys that normalise alike, such as "a" and "A;", share one entry, and the one
            // inserted later wins.
            simJob.byArgument.insert(normalizeArgumentKey(arg.key()),
                                     parseSimAnswer(arg.value().toObject(), simJob.sets));
        }
        // A job of the same name from an earlier file is replaced as a whole, not merged result by
        // result.
        jobs.insert(it.key(), simJob);
    }
    const SimResultMap system = parseResultMap(root.value(QLatin1String("systemResults")));
    for (auto it = system.begin(); it != system.end(); ++it)
        systemResults.insert(it.key(), it.value());

    loaded = true;
    KLOG_DEBUG(m_logger, "[SIM] Loaded %d jobs from %s", jobs.size(), path);
    return true;
}

void EdiabasSimulator::init()
{
    KLOG_DEBUG(m_logger, "[SIM] INPAapiInit() - simulated");
    // Only the flag is reset; the current job and its results stay selected.
    jobOk = true;
}

void EdiabasSimulator::end()
{
    KLOG_DEBUG(m_logger, "[SIM] INPAapiEnd() - simulated");
}

// The answer depends on the job name and the first argument alone. The job name must match
// exactly, whereas the argument is normalised.
void EdiabasSimulator::job(const QString&, const QString& jobName, const QString& arg1,
                           const QString&)
{
    // Set even when the job turns out to be unknown, so findResult can still reach the system
    // results. Clearing the argument keeps the previous job's choice from carrying over.
    currentJob = jobName;
    currentArgument.clear();
    const auto found = jobs.constFind(jobName);
    if (found == jobs.constEnd()) {
        resultSets = 0;
        jobOk = false;
        KLOG_DEBUG(m_logger, "[SIM] job(%s) -> NOT FOUND", jobName);
    } else {
        resultSets = found->sets;
        const QString key = normalizeArgumentKey(arg1);
        // An argument made only of blanks and separators has an empty key and takes the default
        // answer without a lookup. An argument that matches no entry also gets the default answer,
        // and the job still counts as found.
        const auto answer
            = key.isEmpty() ? found->byArgument.constEnd() : found->byArgument.constFind(key);
        if (answer != found->byArgument.constEnd()) {
            currentArgument = key;
            resultSets = answer->sets;
        }
        jobOk = true;
        KLOG_DEBUG(m_logger, "[SIM] job(%s) -> %d sets%s", jobName, resultSets,
                   currentArgument.isEmpty() ? "" : " (argument)");
    }
    jobStatus = jobOk ? QStringLiteral("OKAY") : QStringLiteral("ERROR_JOB_NOT_FOUND");
}

void EdiabasSimulator::fsMode(int mode, const QString& fileMode, const QString& preInfoFile,
                              const QString& postInfoFile, const QString& jobName)
{
    fsModeBits = mode;
    fsFileMode = fileMode;
    fsPreInfoFile = preInfoFile;
    fsPostInfoFile = postInfoFile;
    // The name is kept for fsLesen, which makes it the current job.
    fsJobName = jobName.isEmpty() ? QStringLiteral("FS_LESEN") : jobName;
    KLOG_DEBUG(m_logger, "[SIM] fsMode mode=%d job=%s", mode, fsJobName);
}

void EdiabasSimulator::fsLesen(const QString&, const QString& fileName)
{
    KLOG_DEBUG(m_logger, "[SIM] fsLesen(%s) - stub", fileName);
    // The job is not looked up here: the status is OKAY with one set even if the definition lacks
    // it, and jobOk keeps its value from before.
    currentJob = fsJobName;
    currentArgument.clear();
    resultSets = 1;
    jobStatus = QStringLiteral("OKAY");
}

// Searches the answer for the current argument, then the job's default answer, then the system
// results. An argument answer therefore needs to list only what differs from the default.
const SimResult* EdiabasSimulator::findResult(const QString& name, int set) const
{
    if (currentJob.isEmpty())
        return nullptr;
    const auto found = jobs.constFind(currentJob);
    if (found != jobs.constEnd()) {
        if (!currentArgument.isEmpty()) {
            const auto answer = found->byArgument.constFind(currentArgument);
            if (answer != found->byArgument.constEnd()) {
                if (const SimResult* result = answer->find(name, set))
                    return result;
            }
        }
        if (const SimResult* result = found->find(name, set))
            return result;
    }
    // System results have no set number, so they answer for any set.
    const auto system = systemResults.constFind(name);
    return system != systemResults.constEnd() ? &*system : nullptr;
}

QString EdiabasSimulator::resultType(const QString& name, int set) const
{
    const SimResult* result = findResult(name, set);
    // An empty type tells a missing result from one that is present but empty, which resultText
    // cannot do.
    return result ? result->type : QString();
}

QString EdiabasSimulator::resultText(const QString& name, int set, const QString& format) const
{
    const SimResult* result = findResult(name, set);
    if (!result) {
        KLOG_DEBUG(m_logger, "[SIM] resultText(%s, set=%d) -> NOT FOUND", name, set);
        return QString();
    }
    const QString text = simResultToText(*result, format);
    KLOG_DEBUG(m_logger, "[SIM] resultText(%s, set=%d) -> %s", name, set, text);
    return text;
}

} // namespace Inpa
