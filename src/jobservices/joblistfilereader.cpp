/*
 * Reads ECU and job lists from text files and from .prg descriptions. readBIVsFromdir and
 * readFromPrg fill m_ecuMap with ECU names and descriptions, which ecuNames and ecuDescription
 * then return. The create methods build a CPRGFile for one ECU: splitJobBlocks cuts the text, each
 * block goes through parseJob, and addPrgJob filters and names the job. The PRG files they return
 * belong to the caller, while those from readTxtJobList stay in m_prgFiles until the reader is
 * destroyed. The constructor loads the translation table that addPrgJob uses.
 */
#include "jobservices/joblistfilereader.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringView>
#include <QTextStream>

#include <optional>

namespace {

constexpr char kLoggerName[] = "filereader";

constexpr char kJobName[] = "JOBNAME";
constexpr char kJobComment[] = "JOBCOMMENT";
constexpr char kJobArgument[] = "JOBARGUMENT";
constexpr char kTelegram[] = "TELEGRAM";
constexpr char kResult[] = "RESULT";
constexpr char kResultType[] = "RESULTTYPE";
constexpr char kResultComment[] = "RESULTCOMMENT";
constexpr char kVirtualName[] = "VIRTUALNAME";

// Callers spell the job folders the Windows way ("jobs\\serialjobs").
QString portablePath(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The exact name when it exists, else the first entry matching it without regard to case, as
// the files are found on Windows; the exact path when nothing matches, so opening it fails.
QString findFileIgnoringCase(const QString& folder, const QString& name)
{
    const QString exact = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Hidden and system files are listed as well, so their attributes do not keep them from being
    // found.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return exact;
}

QString withoutLineEnd(QString line)
{
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Returns the text between the first and second colon when the first field is exactly "ECU". In
// "ECU:Engine:x" the colons are at 3 and 10, so six characters from position 4 are taken; without
// a second colon, -1 takes the rest. An empty description still counts as found, unlike nullopt.
std::optional<QString> ecuLineDescription(const QString& line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0 || QStringView(line).left(colon) != QLatin1String("ECU"))
        return std::nullopt;
    const qsizetype next = line.indexOf(QLatin1Char(':'), colon + 1);
    return line.mid(colon + 1, next < 0 ? -1 : next - colon - 1);
}

// The description of the first ECU line of a job-info text; empty without one.
QString findEcuDescription(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (const auto description = ecuLineDescription(withoutLineEnd(line)))
            return *description;
    }
    return {};
}

// Uses the same rule for the key as parseJob: "JOBNAME : X" counts because the key is trimmed,
// "//JOBNAME:X" is a comment.
bool isJobNameLine(QStringView line)
{
    if (line.startsWith(u"//"))
        return false;
    const qsizetype colon = line.indexOf(u':');
    return colon >= 0 && line.left(colon).trimmed() == QLatin1String(kJobName);
}

// The first line of the include filter; ".*" when there is no filter file.
QString readIncludePattern()
{
    QFile file(QString::fromLatin1(JobListFileReader::kIncludeFilterFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral(".*");
    QTextStream in(&file);
    // An empty first line gives an empty pattern, which matches every name.
    return in.readLine();
}

QRegularExpression includeFilter()
{
    // The file is read again for each PRG that is built, so a changed filter takes effect at the
    // next one.
    return QRegularExpression(readIncludePattern(), QRegularExpression::CaseInsensitiveOption);
}

// The pattern may match anywhere in the name: "STATUS" also lets "READ_STATUS_X" through unless it
// is anchored.
bool passesFilter(const QRegularExpression& filter, const QString& jobName)
{
    // A pattern that does not compile lets nothing through.
    return filter.isValid() && filter.match(jobName).hasMatch();
}

} // namespace

JobListFileReader::JobListFileReader()
    : m_logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_translations(std::make_unique<QHash<QString, QString>>())
{
    // The return value is ignored: without the file the table is empty and jobs fall back to their
    // comment or name.
    loadTranslations(*m_translations, QString::fromLatin1(kTranslationsFile));
}

JobListFileReader::~JobListFileReader()
{
    qDeleteAll(m_prgFiles);
}

bool JobListFileReader::loadTranslations(QHash<QString, QString>& table, const QString& path)
{
    table.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char('='));
        // "A=B" maps A to B, and a later line for A replaces it.
        if (parts.size() >= 2)
            table.insert(parts.at(0), parts.at(1));
    }
    return true;
}

QString JobListFileReader::translation(const QString& jobName) const
{
    // Gives an empty string for an unknown job, which addPrgJob takes as no translation.
    return m_translations->value(jobName);
}

// Finds the start of each JOBNAME line first and then cuts from one start to the next. Text before
// the first start, such as an ECU line, belongs to no block.
QStringList JobListFileReader::splitJobBlocks(const QString& text)
{
    // Blocks start only at lines whose key is JOBNAME: the word inside a comment or a value
    // would otherwise cut a job in two and give its tail to a nameless job.
    QList<qsizetype> starts;
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), position);
        if (end < 0)
            end = text.size();
        if (isJobNameLine(QStringView(text).mid(position, end - position)))
            starts.append(position);
        position = end + 1;
    }
    QStringList blocks;
    blocks.reserve(starts.size());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // With starts at 10 and 50 in a text of 80 characters, the blocks are 40 and 30 long.
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : text.size();
        blocks.append(text.mid(starts.at(i), end - starts.at(i)));
    }
    return blocks;
}

// Reads one block line by line into a new job that the caller must own. A result is spread over
// several lines, so it is collected in pending and added when the next RESULT line or the end of
// the block shows that it is complete.
CJob* JobListFileReader::parseJob(QString& block)
{
    KLOG_SCOPE(m_logger, "parseJob");
    KLOG_TRACE(m_logger, ">parseJob: '%S'", block);
    auto job = std::make_unique<CJob>();
    CJobResult pending;
    bool hasPending = false;
    const auto appendPending = [&] {
        if (!hasPending)
            return;
        KLOG_TRACE(m_logger, "addResult %S", pending.name);
        job->addResult(pending);
        hasPending = false;
    };

    // A string stream takes a pointer to a non-const QString, which is why block is passed by
    // non-const reference.
    QTextStream in(&block, QIODevice::ReadOnly);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        KLOG_TRACE(m_logger, "read line: %S", line);
        if (line.startsWith(QLatin1String("//")))
            continue;
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2) {
            KLOG_WARN(m_logger, "Skipping malformed line (no colon): %S", line);
            continue;
        }
        const QString key = parts.at(0).trimmed();
        const QString value = parts.at(1).trimmed();
        const std::string text = value.toStdString();
        KLOG_TRACE(m_logger, "read 0: %S", key);
        KLOG_TRACE(m_logger, "read 1: %S", value);

        if (key == QLatin1String(kJobName)) {
            job->jobName = text;
            KLOG_TRACE(m_logger, "Current job: %S", value);
        } else if (key == QLatin1String(kJobComment)) {
            // The first non-empty comment wins, and argument and virtual name work the same way;
            // for the telegram the last line counts.
            if (job->comment.empty())
                job->comment = text;
        } else if (key == QLatin1String(kJobArgument)) {
            if (job->argument.empty())
                job->argument = text;
        } else if (key == QLatin1String(kVirtualName)) {
            if (job->virtualName.empty())
                job->virtualName = text;
        } else if (key == QLatin1String(kTelegram)) {
            job->telegram = text;
            KLOG_TRACE(m_logger, "Current job telegram: %S", value);
        } else if (key == QLatin1String(kResult)) {
            appendPending();
            pending = CJobResult();
            pending.name = text;
            hasPending = true;
        } else if (key == QLatin1String(kResultType)) {
            if (hasPending)
                pending.formatName = text;
            else
                KLOG_WARN(m_logger, "tried to add resulttype %S to null result", value);
        } else if (key == QLatin1String(kResultComment)) {
            if (hasPending)
                pending.comment = text;
            else
                KLOG_WARN(m_logger, "tried to add resultcomment %S to null result", value);
        }
    }
    KLOG_TRACE(m_logger, "stream at end");
    // The last result has no RESULT line after it, so it is added here.
    appendPending();
    return job.release();
}

void JobListFileReader::addPrgJob(CPRGFile& prg, CJob* job, bool filter,
                                  const QRegularExpression& includeFilter)
{
    // Takes ownership at once, so a filtered job is deleted on the early return.
    std::unique_ptr<CJob> owned(job);
    const QString name = QString::fromStdString(job->jobName);
    if (filter && !passesFilter(includeFilter, name)) {
        KLOG_DEBUG(m_logger, "FILTERED: '%S'", name);
        return;
    }
    // The display name is chosen in order: translation, then comment, then the job name set here.
    job->displayName = job->jobName;
    job->ecuDescription = prg.ecuDescription;
    job->ecu = prg.ecu;
    const QString translated = translation(name);
    if (!translated.isEmpty()) {
        KLOG_TRACE(m_logger, "translate:'%S'-->'%S'", name, translated);
        job->displayName = translated.toStdString();
    } else {
        KLOG_TRACE(m_logger, "translation not found:'%S'", name);
        if (!job->comment.empty())
            job->displayName = job->comment;
    }
    KLOG_DEBUG(m_logger, "add job to prg:'%S'", name);
    prg.addJob(owned.release());
}

// Adds the jobs of the ECU's custom job file in front of those already in prg. They pass neither
// the filter nor the translation, and a missing file simply adds nothing.
void JobListFileReader::addCustomJobs(CPRGFile& prg, const QString& base)
{
    QFile file(findFileIgnoringCase(QString::fromLatin1(kCustomJobsFolder),
                                    base + QLatin1String(kCustomJobsSuffix)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    QStringList blocks = splitJobBlocks(in.readAll());
    for (QString& block : blocks) {
        CJob* job = parseJob(block);
        job->ecu = prg.ecu;
        job->ecuDescription = prg.ecuDescription;
        KLOG_DEBUG(m_logger, "add virtual job:ecu'%S' name:'%S', virtual:'%S', args:'%S''",
                   job->ecu, job->jobName, job->virtualName, job->argument);
        job->displayName = job->comment;
        // Each one goes first, so the file's jobs end up on top in reverse order.
        prg.insertJob(0, job);
    }
}

// Builds the job list of a .prg file; the caller owns it. The result is not null: if the
// description holds no JOBNAME line, the PRG just has no jobs.
CPRGFile* JobListFileReader::createPrgFromPrg(QString prgName, bool filter)
{
    const QRegularExpression include = includeFilter();
    const QString text
        = PRGUtils::readPrgDescription(PRGUtils::ecuPath(), prgName + QLatin1String(".prg"));
    auto prg = std::make_unique<CPRGFile>();
    prg->ecu = prgName.toStdString();
    prg->ecuDescription = findEcuDescription(text).toStdString();
    QStringList blocks = splitJobBlocks(text);
    for (QString& block : blocks)
        addPrgJob(*prg, parseJob(block), filter, include);
    return prg.release();
}

// Builds the job list of a BIV file, adds the custom jobs for the same base name, and gives
// ownership to the caller. Null means that the name was refused or the file could not be opened,
// and EcuJobSet::load then leaves its list empty.
CPRGFile* JobListFileReader::createPrgFromCustomJobBIV(QString fileName, bool filter,
                                                       QString directory)
{
    // The name comes from the ECU list and ends up in two paths: it must stay a plain name.
    if (!PRGUtils::isBareFileName(fileName)) {
        KLOG_WARN(m_logger, "Refusing BIV file name outside its folder: %S", fileName);
        return nullptr;
    }
    // Everything up to the first dot: "abc_SERIAL.biv" gives "abc_SERIAL".
    const QString base = fileName.section(QLatin1Char('.'), 0, 0);
    const QRegularExpression include = includeFilter();
    QFile file(findFileIgnoringCase(portablePath(directory), fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_DEBUG(m_logger, "cannot open BIV file %S", file.fileName());
        return nullptr;
    }
    QTextStream in(&file);
    const QString text = in.readAll();

    auto prg = std::make_unique<CPRGFile>();
    prg->ecu = base.toStdString();
    prg->ecuDescription = findEcuDescription(text).toStdString();
    QStringList blocks = splitJobBlocks(text);
    for (QString& block : blocks)
        addPrgJob(*prg, parseJob(block), filter, include);
    addCustomJobs(*prg, base);
    return prg.release();
}

// For BIV files, records each file's ECU description in m_ecuMap; for text files, passes each path
// to readTxtJobList, which leaves the map alone.
void JobListFileReader::readBIVsFromdir(QString directory, bool biv)
{
    KLOG_SCOPE(m_logger, "readBIVsFromdir");
    const QDir dir(portablePath(directory));
    // Name filters match without regard to case unless QDir::CaseSensitive is given.
    const QFileInfoList entries
        = dir.entryInfoList({ biv ? QStringLiteral("*.biv") : QStringLiteral("*.txt") },
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString path = dir.absolutePath() + QLatin1Char('/') + entry.fileName();
        if (!biv) {
            readTxtJobList(path);
            continue;
        }
        KLOG_DEBUG(m_logger, "reading file: %S", path);
        const QString key = entry.baseName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            KLOG_DEBUG(m_logger, "File not found");
            continue;
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            if (const auto description = ecuLineDescription(in.readLine())) {
                m_ecuMap.insert(key, *description);
                KLOG_DEBUG(m_logger, "%S --> %S", key, *description);
                break;
            }
        }
    }
}

// Tells the lines apart by their number of fields. Two fields start a new ECU; four add a job with
// one result to the current ECU: "read_x,stat_y,real,Speed" becomes job READ_X with result STAT_Y,
// format REAL and display name "Speed". Other counts are skipped, as is a job line before the
// first ECU.
void JobListFileReader::readTxtJobList(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_DEBUG(m_logger, "cannot open job list %S", path);
        return;
    }
    CPRGFile* current = nullptr;
    QString ecuName;
    QString ecuDescription;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        if (fields.size() == 2) {
            ecuName = fields.at(0).toUpper();
            ecuDescription = fields.at(1).toUpper();
            current = new CPRGFile;
            current->ecu = ecuName.toStdString();
            current->ecuDescription = ecuDescription.toStdString();
            m_prgFiles.append(current);
        } else if (fields.size() == 4 && current) {
            // A name repeated on several lines gives several jobs, each with its own single
            // result.
            auto* job = new CJob;
            job->ecu = ecuName.toStdString();
            job->jobName = fields.at(0).toUpper().toStdString();
            job->displayName = fields.at(3).toStdString();
            job->ecuDescription = ecuDescription.toStdString();
            CJobResult result;
            result.name = fields.at(1).toUpper().toStdString();
            result.formatName = fields.at(2).toUpper().toStdString();
            result.displayName = fields.at(3).toStdString();
            job->addResult(result);
            current->addJob(job);
        }
    }
    m_lastEcuName = ecuName;
    m_lastEcuDescription = ecuDescription;
}

void JobListFileReader::readFromPrg(const QString& listFile)
{
    // The exit line's spelling differs from the entry's, so no scope guard here.
    KLOG_DEBUG(m_logger, ">readFromPrg");
    QFile file(portablePath(listFile));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString folder = PRGUtils::ecuPath();
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString name = in.readLine().trimmed();
            KLOG_DEBUG(m_logger, "reading desc: %S", name);
            if (name.isEmpty())
                continue;
            const QString firstLine = withoutLineEnd(
                PRGUtils::readEcuDescription(folder, name + QLatin1String(".prg")));
            // A name whose .prg yields no ECU line is left out of the map and so of the ECU list.
            if (const auto description = ecuLineDescription(firstLine)) {
                m_ecuMap.insert(name, *description);
                KLOG_DEBUG(m_logger, "%S --> %S", name, *description);
            }
        }
    } else {
        KLOG_DEBUG(m_logger, "cannot open ECU list %S", listFile);
    }
    KLOG_DEBUG(m_logger, "<ReadFromPrg");
}

QStringList JobListFileReader::ecuNames() const
{
    return m_ecuMap.keys();
}

QString JobListFileReader::ecuDescription(QString name) const
{
    // An unknown name gives an empty description, and EcuListBuilder::displayText then shows the
    // name alone.
    return m_ecuMap.value(name);
}
