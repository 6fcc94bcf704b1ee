/*
 * Turns a folder of script sources into the complete list of files of an INPA installation, held
 * in memory for the caller to write. Each script is first checked against the vehicle, then
 * assembled and loaded once as a test; series lists are checked against the scripts built that
 * way. The checker also collects which unit each job runs on, and that map decides whose answers
 * go into the simulator definition. The definition must therefore be built after the last script
 * has been checked. The first fault ends the build.
 */
#include "demoinpa.h"

#include "description.h"
#include "resultvalue.h"
#include "vehicledescription.h"

#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/script_select_file.h"
#include "jobs/ediabastext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <exception>
#include <optional>

namespace demo {

namespace {

struct JobUse
{
    // Spelled as in the vehicle description, not as in the script, so uses that differ only in
    // case compare equal.
    QString ecu;
    QString where; // "file:line" of the first use
};

// What the scripts ask of the vehicle, checked line by line: a job's ECU and name are the first
// two texts loaded since the call's frame, a result's name the first one, and a result must
// belong to the last job its block ran.
class ScriptNames
{
public:
    explicit ScriptNames(const VehicleDescription& vehicle)
        : m_vehicle(vehicle)
    {
    }

    // Called once per script on the same object: the job map grows across calls, which is how a
    // job name used on two units in different files is found. Stops at the first fault and puts it
    // in error.
    bool check(const QString& file, const QString& text, QString* error);
    const QMap<QString, JobUse>& jobs() const { return m_jobs; }

private:
    // Unit names match in any case and the first match wins. The pointer leads into the vehicle's
    // own list; nullptr means there is no such unit.
    const DemoEcu* ecu(const QString& name) const
    {
        for (const DemoEcu& e : m_vehicle.ecus) {
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        }
        return nullptr;
    }

    // A reference, so the vehicle must outlive this object.
    const VehicleDescription& m_vehicle;
    QMap<QString, JobUse> m_jobs; // job name -> where it is used first
};

// The texts of a line in the assembler's escapes; nullopt for a line without a text.
std::optional<QString> firstText(const QString& line)
{
    const qsizetype open = line.indexOf(QLatin1Char('"'));
    if (open < 0)
        return std::nullopt;
    QString out;
    for (qsizetype i = open + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            return out;
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            // An escape without a meaning of its own yields the character itself, so an escaped
            // quote does not end the text. For \xFC the two digits after the x give 252, the
            // letter ü.
            const QChar next = line.at(++i);
            if (next == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (next == QLatin1Char('x') && i + 2 < line.size()) {
                out += QChar(line.mid(i + 1, 2).toUShort(nullptr, 16));
                i += 2;
            } else
                out += next;
            continue;
        }
        out += c;
    }
    return out;
}

// Cuts the comment and the blanks around the code, including the carriage return left over when a
// file with Windows line ends is split at line feeds. The line: load const "a;b" ; note, becomes:
// load const "a;b". An escaped character inside a text is skipped, so \" does not count as its
// end.
QString codePart(const QString& line)
{
    // A ';' inside a text is no comment.
    bool inText = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && inText)
            ++i;
        else if (c == QLatin1Char('"'))
            inText = !inText;
        else if (c == QLatin1Char(';') && !inText)
            return line.left(i).trimmed();
    }
    return line.trimmed();
}

// Walks the script once from top to bottom and keeps two things: the texts loaded since the last
// frame, and the unit and job last called in the current block. Jumps are not followed, so "last
// job" means last in the order of the lines.
bool ScriptNames::check(const QString& file, const QString& text, QString* error)
{
    static const QRegularExpression resultCall(
        QStringLiteral("^call\\s+sys\\s+INPAapiResult(Text|Int|Analog|Digital|Binary)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Loaded since the last frame, with the lines that wrote them: faults are reported there.
    QStringList texts;
    // Runs parallel to texts: entry i is the zero-based line of text i, so both must be filled and
    // cleared together.
    QList<qsizetype> textLines;
    const DemoEcu* blockEcu = nullptr;
    const DemoJob* blockJob = nullptr;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = codePart(lines.at(n));
        // Reports the line that loaded the given text, or the current line when that index does
        // not exist. Lines are stored from 0 and shown from 1.
        const auto failAt = [&](qsizetype text, const QString& why) {
            const qsizetype at = text < textLines.size() ? textLines.at(text) : n;
            *error = QStringLiteral("%1:%2: %3").arg(file).arg(at + 1).arg(why);
            return false;
        };
        // The list's size is one past its last index, which makes failAt fall back to the current
        // line.
        const auto fail = [&](const QString& why) { return failAt(textLines.size(), why); };
        // A line starting with a dot ends the current context: a job called before it does not
        // count for results read after it.
        if (line.startsWith(QLatin1Char('.'))) {
            blockEcu = nullptr;
            blockJob = nullptr;
            texts.clear();
            textLines.clear();
            continue;
        }
        const QString lower = line.toLower();
        if (lower == QLatin1String("frame")) {
            // Calls do not clear the texts; a frame or a dot line does. A second call without its
            // own frame would still be checked against the texts of the first.
            texts.clear();
            textLines.clear();
        } else if (lower.startsWith(QLatin1String("load const")) && firstText(line)) {
            // A constant load without a quoted text does not get here and leaves the positions of
            // the others unchanged.
            texts << *firstText(line);
            textLines << n;
        } else if (lower.startsWith(QLatin1String("calle")) && lower.contains("xtract")) {
            if (texts.isEmpty())
                return fail(QStringLiteral("the SGBD info call names no file"));
            // The text may be a path with backslashes, which QFileInfo splits only on Windows,
            // hence the replacement. ecu\abc.prg becomes abc, the name looked up in the vehicle.
            QString name = texts.first();
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            name = QFileInfo(name).completeBaseName();
            if (!ecu(name))
                return failAt(0, QStringLiteral("no control unit '%1' in the vehicle").arg(name));
        } else if (lower == QLatin1String("call sys inpaapijob")) {
            if (texts.size() < 2)
                return fail(QStringLiteral("INPAapiJob needs its ECU and job as texts"));
            blockEcu = ecu(texts.at(0));
            if (!blockEcu)
                return failAt(
                    0, QStringLiteral("no control unit '%1' in the vehicle").arg(texts.at(0)));
            // Cleared before the search, so a job from an earlier call cannot pass for this one.
            // Unlike unit names, job names must match in case.
            blockJob = nullptr;
            for (const DemoJob& job : blockEcu->jobs) {
                if (job.name == texts.at(1))
                    blockJob = &job;
            }
            if (!blockJob)
                return failAt(
                    1, QStringLiteral("%1 has no job '%2'").arg(blockEcu->name, texts.at(1)));
            const auto used = m_jobs.constFind(blockJob->name);
            // Repeating a job on the same unit is allowed and keeps the place of its first use.
            if (used != m_jobs.constEnd() && used->ecu != blockEcu->name)
                return failAt(1,
                              QStringLiteral("job '%1' runs on %2 at %3 too, and the simulator "
                                             "answers a job name alone")
                                  .arg(blockJob->name, used->ecu, used->where));
            if (used == m_jobs.constEnd())
                m_jobs.insert(
                    blockJob->name,
                    { blockEcu->name, QStringLiteral("%1:%2").arg(file).arg(textLines.at(1) + 1) });
        } else if (resultCall.match(line).hasMatch()) {
            if (!blockJob)
                return fail(QStringLiteral("a result is read before any job in its block"));
            if (texts.isEmpty())
                return fail(QStringLiteral("the result call names no result"));
            const QString result = texts.first();
            bool known = false;
            // A result counts as known if the job declares it or if at least one of its answer
            // sets contains it.
            for (const DemoItem& item : blockJob->results)
                known = known || item.name == result;
            for (const QJsonObject& set : blockJob->sets)
                known = known || set.contains(result);
            if (!known)
                return failAt(0,
                              QStringLiteral("%1 %2 has no result '%3'")
                                  .arg(blockEcu->name, blockJob->name, result));
        }
    }
    return true;
}

QJsonObject simResult(const standin::ResultValue& value)
{
    const standin::NumericValue number = standin::numericValue(value);
    switch (value.format) {
    case standin::FormatReal:
        return { { "type", "real" }, { "value", number.real } };
    case standin::FormatChar:
    case standin::FormatByte:
    case standin::FormatInteger:
    case standin::FormatWord:
    case standin::FormatLong:
    case standin::FormatDWord:
        // JSON numbers are doubles here, which hold every 32-bit integer exactly, up to
        // 4294967295.
        return { { "type", "int" }, { "value", double(number.integer) } };
    case standin::FormatBinary:
        return { { "type", "binary" },
                 { "value",
                   QStringLiteral("base64:")
                       + QString::fromLatin1(
                           QByteArray::fromStdString(value.binary).toBase64()) } };
    default: {
        const std::string text = standin::textForm(value);
        return { { "type", "text" },
                 { "value", decodeEdiabasText(text.data(), qsizetype(text.size())) } };
    }
    }
}

// Takes the answer by value because the live values are written into its sets; the scenario keeps
// its own.
QJsonObject simAnswer(standin::JobAnswer answer)
{
    standin::applyLiveValues(answer.sets, kInpaSimulatorTime);
    QJsonObject bySet;
    for (std::size_t i = 0; i < answer.sets.size(); ++i) {
        QJsonObject results;
        for (const standin::ResultValue& value : answer.sets[i])
            results.insert(QString::fromStdString(value.name), simResult(value));
        // Sets are numbered from 1 in the definition: the answer's first set, index 0, is stored
        // under "1".
        bySet.insert(QString::number(i + 1), results);
    }
    return { { "sets", qint64(answer.sets.size()) }, { "resultsBySet", bySet } };
}

// The plain answer forms the job object itself. Answers for particular arguments are added as
// complete answers of their own, and the byArgument key is left out when there are none.
QJsonObject simJob(const standin::JobSpec& spec)
{
    QJsonObject job = simAnswer(spec.answer);
    QJsonObject byArgument;
    for (const auto& [argument, answer] : spec.byArgument)
        byArgument.insert(QString::fromStdString(argument), simAnswer(answer));
    if (!byArgument.isEmpty())
        job.insert(QStringLiteral("byArgument"), byArgument);
    return job;
}

// The jobs the scripts run come from the unit they run on; every other job of the vehicle
// follows from the first unit that has it, since the simulator knows job names only.
QByteArray simulatorDefinition(const VehicleDescription& vehicle,
                               const standin::Description& scenario,
                               const QMap<QString, JobUse>& used)
{
    QJsonObject jobs;
    // The scenario's unit and job keys are looked up in upper case, so both names are converted
    // first. Returns nullptr if either is absent, and the callers then leave the job out.
    const auto specOf = [&](const QString& ecu, const QString& job) -> const standin::JobSpec* {
        const auto e = scenario.ecus.find(standin::upper(ecu.toStdString()));
        if (e == scenario.ecus.end())
            return nullptr;
        const auto j = e->second.jobs.find(standin::upper(job.toStdString()));
        return j == e->second.jobs.end() ? nullptr : &j->second;
    };
    // This pass must come first, because the next one skips names already present. If the scripts
    // run job X on the second unit and the first unit has an X too, the second unit's answer is
    // stored here and stays.
    for (auto it = used.begin(); it != used.end(); ++it) {
        if (const standin::JobSpec* spec = specOf(it->ecu, it.key()))
            jobs.insert(it.key(), simJob(*spec));
    }
    for (const DemoEcu& ecu : vehicle.ecus) {
        for (const DemoJob& job : ecu.jobs) {
            if (jobs.contains(job.name))
                continue;
            if (const standin::JobSpec* spec = specOf(ecu.name, job.name))
                jobs.insert(job.name, simJob(*spec));
        }
    }
    const QJsonObject meta = {
        { "description", QStringLiteral("Kovr0 demo vehicle, answers as the stand-in gives them") },
        { "standinTime", kInpaSimulatorTime },
    };
    return QJsonDocument(QJsonObject{ { "meta", meta }, { "jobs", jobs } })
        .toJson(QJsonDocument::Indented);
}

bool readSource(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

// Files are appended to out as they are finished, so after a failure it can hold part of an
// installation; use it only when the result is true.
bool buildInpaInstallation(const QString& sourceDir, const VehicleDescription& vehicle,
                           const standin::Description& scenario, QList<InpaFile>* out,
                           QString* error, QStringList* warnings)
{
    const QDir dir(sourceDir);
    const QString iniPath = dir.filePath(QStringLiteral("INPA.INI"));
    QByteArray ini;
    if (!readSource(iniPath, &ini, error))
        return false;
    // The file is read twice: its bytes are passed on unchanged, and the parsed form serves only
    // to find the language, which decides the start script's name. Section and entry are joined by
    // a line feed in the key.
    const QString language = Inpa::parseInpaIni(iniPath).value(QStringLiteral("ENVIRON\nLANGUAGE"));
    out->append({ QStringLiteral("CFGDAT/INPA.INI"), ini });

    ScriptNames names(vehicle);
    QSet<QString> sgdatScripts;
    const QStringList sources
        = dir.entryList({ QStringLiteral("*.ipoasm") }, QDir::Files, QDir::Name);
    // This comparison is case-sensitive, although QDir's name filter is not: the start script must
    // be spelled in lower case.
    if (!sources.contains(QStringLiteral("start.ipoasm"))) {
        *error = dir.filePath(QStringLiteral("start.ipoasm")) + QStringLiteral(": missing");
        return false;
    }
    for (const QString& name : sources) {
        const QString path = dir.filePath(name);
        QByteArray text;
        if (!readSource(path, &text, error))
            return false;
        // Runs before assembling, while the source lines are at hand for the message, and also
        // records the script's jobs for the simulator definition.
        if (!names.check(path, QString::fromUtf8(text), error))
            return false;
        std::vector<std::uint8_t> bytes;
        try {
            IpoAssembler::Output assembled = IpoTextAssembler::assemble(text.toStdString());
            // The parsed result is dropped. The call is here so that an exception from the
            // engine's loader ends the build just as one from the assembler does.
            Inpa::parseIpo(assembled.bytes);
            bytes = std::move(assembled.bytes);
            for (const std::string& warning : assembled.warnings) {
                if (warnings)
                    warnings->append(path + QStringLiteral(": ") + QString::fromStdString(warning));
            }
        } catch (const std::exception& e) {
            *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
            return false;
        }
        // Copies the bytes, so the array does not depend on the vector, which ends with this round
        // of the loop.
        const QByteArray ipo(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        const QString base = QFileInfo(name).completeBaseName().toUpper();
        // The start script goes to CFGDAT and is not entered in sgdatScripts, so a series list
        // that names it is refused. Another script such as abc.ipoasm becomes SGDAT/ABC.IPO.
        if (name == QLatin1String("start.ipoasm")) {
            out->append({ QStringLiteral("CFGDAT/") + Inpa::startScriptName(language), ipo });
        } else {
            out->append({ QStringLiteral("SGDAT/%1.IPO").arg(base), ipo });
            sgdatScripts.insert(base);
        }
    }

    // Series lists go by the installation's language suffix, as the script search reads them.
    for (const QString& name : dir.entryList({ QStringLiteral("*.ENG"), QStringLiteral("*.GER") },
                                             QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        QByteArray bytes;
        if (!readSource(path, &bytes, error))
            return false;
        const Inpa::ScriptSelectFile list = Inpa::ScriptSelectFile::readFile(path);
        for (const auto& group : list.groups) {
            for (const Inpa::ScriptSelectFile::Entry& entry : group->entries) {
                // Entries without a script pass. The others are compared in upper case, the form
                // in which the loop above stored the names, so that loop must have finished.
                if (!entry.script.isEmpty() && !sgdatScripts.contains(entry.script.toUpper())) {
                    *error = QStringLiteral("%1: [%2] lists '%3', which is no script in SGDAT")
                                 .arg(path, group->name, entry.script);
                    return false;
                }
            }
        }
        out->append({ QStringLiteral("SGDAT/") + name.toUpper(), bytes });
    }

    QByteArray version;
    if (!readSource(dir.filePath(QStringLiteral("VERSION.TXT")), &version, error))
        return false;
    out->append({ QStringLiteral("VERSION.TXT"), version });
    // Comes after the script loop because names.jobs() is complete only once each script has been
    // checked.
    out->append(
        { QStringLiteral("simulator.json"), simulatorDefinition(vehicle, scenario, names.jobs()) });
    return true;
}

} // namespace demo
