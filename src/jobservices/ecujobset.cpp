/*
 * Loads the jobs of one ECU and keeps several containers in step with each other. load() empties
 * the old state, has the reader build the PRG, lists its jobs, puts the custom jobs in front and
 * finally reads the descriptions and table names for an ECU that is not serial. The prgIndex of an
 * entry is its position in m_prgFile, so an insertion at the front must be matched by a shift of
 * the entries. jobAt and takesArguments go from such an index back to the job.
 */
#include "jobservices/ecujobset.h"

#include "customjobs/customjobseditor.h"
#include "customjobs/tablejobhelpers.h"
#include "diagnostics/logformat.h"
#include "diagnostics/perftimer.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/cprgfile.h"
#include "jobservices/joblistfilereader.h"

namespace {

constexpr char kSerialSuffix[] = "_SERIAL";
constexpr char kSerialJobsFolder[] = "jobs\\serialjobs";
constexpr int kReportIntervalMs = 2000;

std::unique_ptr<PerfTimer> makeTimer(const char* step)
{
    return std::make_unique<PerfTimer>(QStringLiteral("EcuJobListWindow::") + QLatin1String(step),
                                       kReportIntervalMs, false);
}

} // namespace

EcuJobSet::EcuJobSet()
    : m_createPrgTimer(makeTimer("createPrg"))
    , m_readDescriptionsTimer(makeTimer("readJobDescriptions"))
    , m_readTableTimer(makeTimer("readTable"))
    , m_logger(log4cplus::Logger::getInstance("ecujoblist"))
{
}

// Defined here because the header only forward-declares CPRGFile and PerfTimer, and unique_ptr
// needs the complete types to delete them.
EcuJobSet::~EcuJobSet() = default;

void EcuJobSet::load(JobListFileReader& reader, const QString& ecuName,
                     const JobNameTranslation& translate)
{
    if (m_prgFile) {
        KLOG_DEBUG(m_logger, "deleting current selected prg");
        m_prgFile.reset();
    } else {
        KLOG_DEBUG(m_logger, "current selected prg=0");
    }
    m_ecuJobs.clear();
    m_customJobs.clear();
    m_jobInfos.clear();
    m_tableArgNames.clear();

    const bool serial = ecuName.endsWith(QLatin1String(kSerialSuffix));
    {
        PerfTimerScope timed(m_createPrgTimer.get());
        m_prgFile.reset(serial ? reader.createPrgFromCustomJobBIV(
                            ecuName + QLatin1String(".biv"), true, QLatin1String(kSerialJobsFolder))
                               : reader.createPrgFromPrg(ecuName, true));
    }
    if (!m_prgFile)
        return; // a serial ECU whose BIV file is missing: no list, no custom jobs

    for (int i = 0; i < m_prgFile->jobCount(); ++i) {
        const QString name = QString::fromStdString(m_prgFile->jobAt(i)->jobName).toUpper();
        const QString translation = translate ? translate(name) : QString();
        KLOG_DEBUG(m_logger, "translated job:%S --> %S", name, translation);
        // Without a translation the visible text falls back to the job name, while the translated
        // field keeps the empty string.
        m_ecuJobs.append(
            { translation.isEmpty() ? name : translation, name, i, translation, false });
    }

    const QList<CJob> custom = CustomJobsEditor().getCustomJobs(ecuName);
    for (const CJob& job : custom) {
        // Inserting and prepending at the front both reverse the order, so row n of m_customJobs
        // matches job n of the PRG. With custom jobs A and B the list starts B, A.
        m_prgFile->insertJob(0, new CJob(job));
        m_customJobs.prepend({ QString::fromStdString(job.displayName),
                               QString::fromStdString(job.jobName).toUpper(), -1, QString(),
                               true });
    }
    for (qsizetype row = 0; row < m_customJobs.size(); ++row)
        m_customJobs[row].prgIndex = static_cast<int>(row);
    // The ECU's own jobs moved back by the number inserted: with two custom jobs, index 0 becomes
    // 2.
    for (EcuJobEntry& entry : m_ecuJobs)
        entry.prgIndex += static_cast<int>(custom.size());

    if (!serial)
        readDescriptions(ecuName);
}

void EcuJobSet::readDescriptions(const QString& ecuName)
{
    const QString folder = PRGUtils::ecuPath();
    QString file = ecuName;
    if (!file.endsWith(QLatin1String(".prg"), Qt::CaseInsensitive))
        file += QLatin1String(".prg");
    {
        PerfTimerScope timed(m_readDescriptionsTimer.get());
        m_jobInfos = PRGUtils::readJobDescriptions(folder, file);
    }
    const TableJobHelpers::TableJob tableJob = TableJobHelpers().findTableJob(ecuName);
    if (tableJob.table.isEmpty())
        return;
    PerfTimerScope timed(m_readTableTimer.get());
    // Without a table m_tableArgNames stays empty, as load() cleared it.
    if (const std::unique_ptr<PRGTable> table = PRGUtils::readTable(folder, file, tableJob.table))
        m_tableArgNames = parseTableArgNames(table->text);
}

QHash<QString, QString> EcuJobSet::parseTableArgNames(const QString& tableText)
{
    QHash<QString, QString> names;
    const QStringList lines = tableText.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 2)
        return names;
    const QStringList header = lines.first().split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    qsizetype argColumn = -1;
    // The order sets the priority: a header with both "ID" and "ARG" uses "ID".
    for (const char* candidate : { "ID", "ARG", "ADR_ALT", "ADR", "LABEL" }) {
        argColumn = header.indexOf(QLatin1String(candidate));
        if (argColumn >= 0)
            break;
    }
    qsizetype nameColumn = header.indexOf(QLatin1String("RESULTNAME"));
    if (nameColumn < 0)
        nameColumn = header.indexOf(QLatin1String("NAME"));
    if (argColumn < 0 || nameColumn < 0)
        return names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        // Rows too short for either column are skipped. The two columns differ, so a blank last
        // line with its single cell is dropped here too.
        if (cells.size() <= argColumn || cells.size() <= nameColumn)
            continue;
        const QString key = cells.at(argColumn).toLower();
        const QString name = cells.at(nameColumn);
        names.insert(key, name);
        // A row with "0x1A" is found under "0x1a" and "1a"; a value repeated in a later row
        // replaces the earlier name.
        names.insert(key.startsWith(QLatin1String("0x")) ? key.mid(2) : QLatin1String("0x") + key,
                     name);
    }
    return names;
}

bool EcuJobSet::matchesFilter(const QString& pattern, const QStringList& texts)
{
    // A blank filter matches every row.
    const QString p = pattern.trimmed();
    if (p.isEmpty())
        return true;
    // Literal text: a "." in the filter is a full stop, not any character.
    for (const QString& text : texts) {
        if (text.contains(p, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

int EcuJobSet::jobCount() const
{
    return m_prgFile ? m_prgFile->jobCount() : 0;
}

const CJob* EcuJobSet::jobAt(int index) const
{
    if (!m_prgFile || index < 0 || index >= m_prgFile->jobCount())
        return nullptr;
    return m_prgFile->jobAt(index);
}

bool EcuJobSet::takesArguments(int index) const
{
    const CJob* job = jobAt(index);
    if (!job)
        return false;
    // Descriptions are looked up by upper-cased name; a serial ECU has none loaded, so this
    // returns false for its jobs.
    const auto info = m_jobInfos.constFind(QString::fromStdString(job->jobName).toUpper());
    return info != m_jobInfos.constEnd() && !info->arguments.isEmpty();
}
