/*
 * Finds the texts that can label a job result, picks one and builds table headings from the
 * labels. collectResultLabelTexts() fills one candidate per source, from the result itself, the
 * translations, the ECU's job descriptions and its tables; resolveResultLabel() then takes the
 * wanted one or falls back. A source number is at once the index into kSources and into the
 * candidates, so the two orders must agree. Job descriptions read from file are shared between
 * threads through a cache with its own mutex.
 */
#include "jobs/resultlabels.h"

#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/resulttablelookup.h"
#include "translation/descriptioncache.h"
#include "translation/translationmgr.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <iterator>

namespace {

struct SourceInfo
{
    const char* key;
    const char* caption;
};

// The position of a line is its source number, and the key is what resultLabelSourceFromKey()
// matches, so keys must be lower case.
constexpr SourceInfo kSources[] = {
    { "resultname", "Result name" },
    { "jobtranslation", "Job translation (.po)" },
    { "jobdescription", "Job description" },
    { "table", "ECU table text" },
    { "translation", "Description translation (DE -> EN)" },
};
constexpr int kSourceCount = static_cast<int>(std::size(kSources));

constexpr int kTableSource = static_cast<int>(ResultLabelSource::TableText);
constexpr int kJobDescriptionSource = static_cast<int>(ResultLabelSource::JobDescription);
constexpr int kDescriptionTranslationSource
    = static_cast<int>(ResultLabelSource::DescriptionTranslation);

bool validSource(int source)
{
    return source >= 0 && source < kSourceCount;
}

// ECU -> job -> result (all upper case) -> comment.
using JobComments = QHash<QString, QHash<QString, QString>>;

class ResultCommentCache
{
public:
    // The file is read without the lock, so a slow read does not hold up lookups for other ECUs.
    // Two threads may therefore read the same file; the first to store its result wins and the
    // other copy is dropped. An unknown job or result gives an empty string through the default of
    // value().
    QString comment(const QString& ecu, const QString& job, const QString& result)
    {
        const QString ecuKey = ecu.toUpper();
        {
            QMutexLocker lock(&m_mutex);
            const auto it = m_ecus.constFind(ecuKey);
            if (it != m_ecus.constEnd())
                return it->value(job.toUpper()).value(result.toUpper());
        }
        JobComments jobs;
        const QHash<QString, PrgJobInfo> infos
            = PRGUtils::readJobDescriptions(PRGUtils::ecuPath(), ecu + QLatin1String(".prg"));
        for (const PrgJobInfo& info : infos) {
            QHash<QString, QString> results;
            for (const PrgJobInfo::Item& item : info.results) {
                const QString text = item.comment.trimmed();
                // Results without a comment are left out; looking them up gives the same empty
                // string.
                if (!text.isEmpty())
                    results.insert(item.name.toUpper(), text);
            }
            jobs.insert(info.name.toUpper(), results);
        }
        QMutexLocker lock(&m_mutex);
        // Stored also when the file gave nothing, so a missing file is asked for once.
        auto it = m_ecus.find(ecuKey);
        if (it == m_ecus.end())
            it = m_ecus.insert(ecuKey, jobs);
        return it->value(job.toUpper()).value(result.toUpper());
    }

private:
    QMutex m_mutex;
    QHash<QString, JobComments> m_ecus;
};

ResultCommentCache& resultCommentCache()
{
    static ResultCommentCache s_cache;
    return s_cache;
}

} // namespace

// Only the result name is shortened here; the other candidates come back as collected, and a
// number outside the table gives an empty string.
QString ResultLabelTexts::text(int source) const
{
    if (source == 0)
        return trimResultName(candidates[0]);
    if (validSource(source))
        return candidates[static_cast<size_t>(source)];
    return QString();
}

QList<int> allResultLabelSources()
{
    QList<int> sources;
    for (int i = 0; i < kSourceCount; ++i)
        sources.append(i);
    return sources;
}

QString resultLabelSourceKey(int source)
{
    return validSource(source) ? QLatin1String(kSources[source].key) : QString();
}

QString resultLabelSourceCaption(int source)
{
    return validSource(source) ? QLatin1String(kSources[source].caption) : QString();
}

// Case and outer blanks of the key do not matter. An unknown key gives defaultSource back
// unchecked.
int resultLabelSourceFromKey(const QString& key, int defaultSource)
{
    const QString wanted = key.trimmed().toLower();
    for (int i = 0; i < kSourceCount; ++i) {
        if (wanted == QLatin1String(kSources[i].key))
            return i;
    }
    return defaultSource;
}

// "STAT_SPEED_WERT" becomes "SPEED". The size tests keep a name that is nothing but an affix, and
// the second one sees the text already shortened: "STAT_WERT" becomes "WERT", not an empty string.
QString trimResultName(const QString& name)
{
    static constexpr qsizetype kAffix = 5;
    QString trimmed = name.trimmed();
    if (trimmed.startsWith(QLatin1String("STAT_"), Qt::CaseInsensitive) && trimmed.size() > kAffix)
        trimmed.remove(0, kAffix);
    if (trimmed.endsWith(QLatin1String("_WERT"), Qt::CaseInsensitive) && trimmed.size() > kAffix)
        trimmed.chop(kAffix);
    return trimmed;
}

QString simplifyLabel(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString simple = text;
    simple.replace(whitespace, QStringLiteral(" "));
    return simple.trimmed();
}

// A candidate is also blank when it merely repeats the result name, in full or trimmed, since it
// would tell the reader nothing new. Without a result name only the empty and dash tests count.
bool isBlankResultLabel(const QString& candidate, const QString& resultName)
{
    const QString text = candidate.trimmed();
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("--"))
        return true;
    const QString name = resultName.trimmed();
    if (name.isEmpty())
        return false;
    return text.compare(name, Qt::CaseInsensitive) == 0
        || text.compare(trimResultName(name), Qt::CaseInsensitive) == 0;
}

// The fallback flag tells the caller that the text is not from the wanted source, and source names
// the one used. A missing description translation tries the table text, then the job description,
// before the name; other sources go straight to the name.
ResolvedResultLabel resolveResultLabel(const ResultLabelTexts& texts, int wantedSource)
{
    const QString& name = texts.candidates[0];
    ResolvedResultLabel label;
    if (wantedSource != 0) {
        const QString candidate = texts.text(wantedSource);
        if (!isBlankResultLabel(candidate, name))
            return { simplifyLabel(candidate), wantedSource, false };
    }
    label.fallback = wantedSource != 0;
    if (wantedSource == kDescriptionTranslationSource) {
        for (int source : { kTableSource, kJobDescriptionSource }) {
            const QString candidate = texts.text(source);
            if (!isBlankResultLabel(candidate, name))
                return { simplifyLabel(candidate), source, true };
        }
    }
    label.text = simplifyLabel(trimResultName(name));
    label.source = 0;
    return label;
}

ResultLabelTexts collectResultLabelTexts(const CJob& job, const CJobResult& result)
{
    const QString ecu = ResultTableLookup::descriptionFileEcu(QString::fromStdString(job.ecu));
    const QString jobName = QString::fromStdString(job.jobName);
    const QString name = QString::fromStdString(result.name);

    ResultLabelTexts texts;
    texts.candidates[0] = name;
    if (TranslationMgr* manager = TranslationMgr::instance()) {
        texts.candidates[1]
            = manager->lookup(TranslationMgr::kResultContext, name.toUpper()).trimmed();
    }

    const QString display = QString::fromStdString(result.displayName).trimmed();
    const QString comment = QString::fromStdString(result.comment).trimmed();
    // A display name equal to the job translation is passed over, as it would only repeat
    // candidate 1. The result's own comment comes next, and the ECU file is asked last.
    if (!isBlankResultLabel(display, name) && display != texts.candidates[1])
        texts.candidates[2] = display;
    else if (!isBlankResultLabel(comment, name))
        texts.candidates[2] = comment;
    else
        texts.candidates[2] = prgResultComment(ecu, jobName, name);

    const ResultTableMatch match = ResultTableLookup::instance()->lookupForResult(
        ecu, jobName, QString::fromStdString(job.argument), name);
    if (match.found)
        texts.candidates[3] = match.description;

    texts.candidates[4] = translatedDescription(texts.candidates[3]);
    // The job description is translated only when there is no table text. A table text without a
    // translation leaves this candidate empty, so that resolveResultLabel() shows the table text
    // itself.
    if (texts.candidates[4].isEmpty() && texts.candidates[3].isEmpty())
        texts.candidates[4] = translatedDescription(texts.candidates[2]);
    return texts;
}

QString translatedDescription(const QString& german)
{
    if (german.trimmed().isEmpty())
        return QString();
    DescriptionCache* cache = DescriptionCache::instance();
    return cache ? cache->entry(german).english : QString();
}

QString prgResultComment(const QString& ecu, const QString& job, const QString& result)
{
    // Returns before the cache, which would otherwise look for a file without an ECU name.
    if (ecu.isEmpty() || job.isEmpty())
        return QString();
    return resultCommentCache().comment(ecu, job, result);
}

// Compares each column with all others of the same label and adds only what tells them apart. Two
// "Speed" columns from sources A and B become "A:Speed" and "B:Speed"; from one source, with
// results STAT_V1_WERT and STAT_V2_WERT, they become "Speed (V1)" and "Speed (V2)". A unit goes
// last, as in "Speed (V1) [km/h]".
QStringList makeUniqueColumnHeadings(const QList<LabelledColumn>& columns, bool withUnits)
{
    QStringList headings;
    headings.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const LabelledColumn& column = columns.at(i);
        bool sourcesDiffer = false;
        bool namesDiffer = false;
        for (qsizetype j = 0; j < columns.size(); ++j) {
            const LabelledColumn& other = columns.at(j);
            if (j == i || other.label != column.label)
                continue;
            // Sources count only when both are known. A pair they tell apart needs no result name,
            // hence the continue.
            if (!column.source.isEmpty() && !other.source.isEmpty()
                && column.source.compare(other.source, Qt::CaseInsensitive) != 0) {
                sourcesDiffer = true;
                continue;
            }
            if (other.resultName != column.resultName)
                namesDiffer = true;
        }
        QString heading = column.label;
        if (namesDiffer) {
            const QString trimmed = trimResultName(column.resultName);
            // A name that equals the label would only double it.
            if (trimmed.compare(column.label, Qt::CaseInsensitive) != 0)
                heading += QLatin1String(" (") + trimmed + QLatin1Char(')');
        }
        if (sourcesDiffer)
            heading = column.source + QLatin1Char(':') + heading;
        if (withUnits && !column.unit.isEmpty())
            heading += QLatin1String(" [") + column.unit + QLatin1Char(']');
        headings.append(heading);
    }
    return headings;
}

QString quoteCsvField(const QString& text, const QString& separator)
{
    // The empty separator is tested first because every string contains the empty string, which
    // would quote every field.
    const bool needsQuotes = (!separator.isEmpty() && text.contains(separator))
        || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
