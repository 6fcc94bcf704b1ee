/*
 * Plays a CSV job log back row by row as lists of jobs. Loading prepares the parser with
 * separator, columns and marker flag, from the side file or else from the header; current() then
 * hands it the row at m_position. Moves change only that position, and do nothing until a load has
 * succeeded.
 */
#include "datalog/playback.h"

#include "datalog/csvjoblog.h"
#include "datalog/uniquenames.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "translation/translationmgr.h"

#include <QStringList>

namespace {

constexpr char kLoggerName[] = "playback";
constexpr auto logger = &fileLogger<kLoggerName>;

const QString kMarkerHeading = QStringLiteral("MARKER");

// Outside quoted headings: whether the header holds the character.
bool holdsOutsideQuotes(const QString& header, QChar c)
{
    // A doubled quote flips the flag twice and leaves it unchanged. In t,"a;b" the semicolon is
    // skipped and the comma counts.
    bool quoted = false;
    for (const QChar h : header) {
        if (h == u'"')
            quoted = !quoted;
        else if (!quoted && h == c)
            return true;
    }
    return false;
}

// Without a side file: ";" whenever the header holds one, else "," or a tab where it holds that.
QString separatorOfHeader(const QString& header)
{
    // The order decides: t;a,b gives ";" although it also holds a comma.
    for (const QChar candidate : { QChar(u';'), QChar(u','), QChar(u'\t') }) {
        if (holdsOutsideQuotes(header, candidate))
            return QString(candidate);
    }
    return QStringLiteral(";");
}

} // namespace

PlayBack::PlayBack(QObject* parent)
    : PlayBack(TranslationMgr::instance(), parent)
{
}

PlayBack::PlayBack(TranslationMgr* translations, QObject* parent)
    : QObject(parent)
    , m_parser(translations)
{
}

bool PlayBack::load(const QString& csvPath)
{
    if (!m_reader.load(csvPath))
        return false;
    const QString header = m_reader.headerLine();
    if (m_parser.loadJobsInfoFromFile(CsvJobLog::infoFileName(csvPath))) {
        // The side file must be loaded first, because splitting the header needs its separator. A
        // lone MARKER heading is not taken as the marker column.
        const QStringList headings = CSVJobParser::splitFields(header, m_parser.separator());
        m_parser.setTrailingMarker(headings.size() > 1 && headings.last() == kMarkerHeading);
    } else {
        takeColumnsFromHeader(header);
    }
    m_position = 0;
    m_loaded = true;
    return true;
}

void PlayBack::takeColumnsFromHeader(const QString& header)
{
    const QString separator = separatorOfHeader(header);
    m_parser.setSeparator(separator);
    QStringList names = CSVJobParser::splitFields(header, separator);
    const bool marker = names.size() > 1 && names.last() == kMarkerHeading;
    // Dropped before the columns are built, so the marker gets no entry.
    if (marker)
        names.removeLast();
    m_parser.setTrailingMarker(marker);
    makeUnique(names);
    QHash<int, CsvColumnInfo> info;
    // Keys are field indexes and field 0 gets no entry: t;a;b gives 1 for a and 2 for b.
    for (int i = 1; i < names.size(); ++i) {
        CsvColumnInfo column;
        column.number = i;
        column.job.ecu = "DUMMYECU";
        column.job.jobName = "DUMMYJOB";
        column.name = names[i];
        KLOG_DEBUG(logger(), "<jobinfo:%S",
                   QStringLiteral("jobInfo:col:%1,job:DUMMYJOB, result:%2").arg(i).arg(names[i]));
        info.insert(i, column);
    }
    m_parser.setJobsInfo(info);
}

void PlayBack::execOp(PlayBack::Op op, uint pos)
{
    if (!m_loaded)
        return;
    switch (op) {
    case StepForward:
        // With 3 rows, position 2 may step to 3, the end, and then stays there.
        if (uint(m_position) + 1 <= rowCount())
            ++m_position;
        break;
    case StepBack:
        if (m_position >= 1)
            --m_position;
        break;
    case JumpTo:
        // A target past the end is ignored, not clamped.
        if (pos <= rowCount())
            m_position = int(pos);
        break;
    }
}

QList<CJob> PlayBack::seek(int sampleIndex)
{
    if (!m_loaded || sampleIndex < 0 || uint(sampleIndex) > rowCount())
        return {};
    // Seeking to rowCount() is accepted: it moves to the end and returns an empty list.
    m_position = sampleIndex;
    return current();
}

QList<CJob> PlayBack::current()
{
    if (!m_loaded || m_position < 0 || uint(m_position) >= rowCount())
        return {};
    return m_parser.parse(m_reader.rowBytes(m_position));
}

uint PlayBack::rowCount() const
{
    // The header is not a row, so 4 lines make 3 rows. Without the zero check, an empty file would
    // wrap to a huge unsigned count.
    if (!m_loaded || m_reader.lineCount() == 0)
        return 0;
    return uint(m_reader.lineCount() - 1);
}
