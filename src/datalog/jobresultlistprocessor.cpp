/*
 * Reduces a job's results to a numbered list with units filled in, and manages the process-wide
 * regular expressions that decide which results are hidden. processJob indexes all results by
 * name, asks isHiddenResult about each one and copies those to keep. The pattern set does not
 * change once it is in force: readers take a shared pointer under the mutex and match without it,
 * while setHiddenResultPatterns stores the new list in the settings and then swaps in a newly
 * compiled set.
 */
#include "datalog/jobresultlistprocessor.h"

#include "datalog/resultssettings.h"
#include "jobs/cjob.h"
#include "shell/appsettings.h"

#include <QMutex>
#include <QMutexLocker>

#include <string_view>
#include <unordered_map>

namespace {

constexpr std::string_view kValueSuffix = "_WERT";
constexpr std::string_view kUnitSuffix = "_EINH";
constexpr std::string_view kInfoSuffix = "_INFO";

bool endsWith(const std::string& text, std::string_view suffix)
{
    return std::string_view(text).ends_with(suffix);
}

QMutex s_patternMutex;
QSharedPointer<const HiddenResultPatternSet> s_patternSet;

} // namespace

JobResultListProcessor::JobResultListProcessor(QObject* parent)
    : QObject(parent)
{
}

void JobResultListProcessor::processJob(CJob& job)
{
    // Every result by name, hidden ones too, so a unit partner is found even when it is hidden.
    std::unordered_map<std::string_view, const CJobResult*> byName;
    // The keys are views of the names inside job.results, so neither that container nor those
    // names may change while the map is in use.
    byName.reserve(job.results.size());
    for (const CJobResult& r : job.results)
        byName[r.name] = &r; // a later duplicate wins

    // Units found are written back after the scan: writing during it would move the partners.
    QList<QPair<int, std::string>> units;
    resultMap.clear();
    nameMap.clear();
    int index = 0;
    for (int n = 0; n < job.resultCount(); ++n) {
        CJobResult r = job.results[static_cast<size_t>(n)];
        if (isHiddenResult(QString::fromStdString(r.name)))
            continue;
        if (endsWith(r.name, kValueSuffix)) {
            if (!keepExistingUnit || r.unit.empty()) {
                // For "TEMP_WERT" the five-character suffix is cut and "_EINH" appended, so the
                // text of "TEMP_EINH" becomes the unit. Without such a partner the result keeps
                // the unit it came with.
                const std::string partner
                    = r.name.substr(0, r.name.size() - kValueSuffix.size()).append(kUnitSuffix);
                if (const auto it = byName.find(partner); it != byName.end())
                    r.unit = it->second->text.toStdString();
            }
            // A lone dash counts as no unit, whether it came from the partner or was there before.
            if (r.unit == "-")
                r.unit.clear();
            // Recorded under the position in the job, not the shown index: when the first result
            // is hidden, the second has n = 1 but index 0.
            units.append({ n, r.unit });
        } else if (endsWith(r.name, kUnitSuffix) || endsWith(r.name, kInfoSuffix)) {
            continue;
        }
        // For a repeated name both results stay in resultMap, while nameMap points to the last
        // one.
        nameMap.insert(QString::fromStdString(r.name), index);
        resultMap.insert(index, std::move(r));
        ++index;
    }
    for (const auto& [position, unit] : units)
        job.results[static_cast<size_t>(position)].unit = unit;
    resultCount = index;
}

QStringList defaultHiddenResultPatterns()
{
    return { QStringLiteral("^_TEL_") };
}

QStringList cleanHiddenPatterns(const QStringList& patterns)
{
    QStringList cleaned;
    for (const QString& p : patterns) {
        const QString trimmed = p.trimmed();
        // A blank pattern must go, because an empty expression matches every name and would hide
        // all results.
        if (!trimmed.isEmpty())
            cleaned.append(trimmed);
    }
    return cleaned;
}

QSharedPointer<const HiddenResultPatternSet> compileHiddenPatterns(const QStringList& patterns)
{
    auto set = QSharedPointer<HiddenResultPatternSet>::create();
    for (const QString& p : cleanHiddenPatterns(patterns)) {
        QRegularExpression re(p, QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            continue;
        re.optimize();
        // Both lists grow together, so an expression and its source text share the same index.
        set->patterns.append(p);
        set->expressions.append(re);
    }
    return set;
}

QSharedPointer<const HiddenResultPatternSet> currentHiddenPatternSet()
{
    // Held through the first load, so threads that arrive together do not each build a set.
    QMutexLocker lock(&s_patternMutex);
    if (!s_patternSet) {
        // Only an unset value falls back to the defaults. A stored blank text splits into blank
        // entries, which cleaning drops, and then nothing is hidden.
        const QVariant stored
            = AppSettings::instance()->value(QLatin1String(ResultsSettings::kGroup),
                                             QLatin1String(ResultsSettings::kHiddenPatternsKey));
        s_patternSet
            = compileHiddenPatterns(stored.isValid() ? stored.toString().split(QLatin1Char('\n'))
                                                     : defaultHiddenResultPatterns());
    }
    return s_patternSet;
}

bool isHiddenResult(const QString& name)
{
    const QSharedPointer<const HiddenResultPatternSet> set = currentHiddenPatternSet();
    for (const QRegularExpression& re : set->expressions) {
        // The match may start anywhere in the name, so a pattern needs its own "^" to act on the
        // beginning only, as the default one has.
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

QStringList hiddenResultPatterns()
{
    return currentHiddenPatternSet()->patterns;
}

QString validateHiddenResultPatterns(const QStringList& patterns)
{
    for (const QString& p : cleanHiddenPatterns(patterns)) {
        const QRegularExpression re(p);
        if (!re.isValid())
            return QStringLiteral("'%1': %2 (at offset %3)")
                .arg(p, re.errorString())
                .arg(re.patternErrorOffset());
    }
    return {};
}

QString setHiddenResultPatterns(const QStringList& patterns)
{
    // Checked before anything is stored, since compileHiddenPatterns would drop an invalid pattern
    // without a word.
    const QString invalid = validateHiddenResultPatterns(patterns);
    if (!invalid.isEmpty())
        return invalid;
    const QStringList cleaned = cleanHiddenPatterns(patterns);
    // Written before the set changes hands, outside the pattern mutex.
    QString writeError;
    if (!AppSettings::instance()->setValue(QLatin1String(ResultsSettings::kGroup),
                                           QLatin1String(ResultsSettings::kHiddenPatternsKey),
                                           cleaned.join(QLatin1Char('\n')), &writeError))
        return writeError;
    QSharedPointer<const HiddenResultPatternSet> set = compileHiddenPatterns(cleaned);
    QMutexLocker lock(&s_patternMutex);
    s_patternSet.swap(set);
    // The old set goes when its last reader lets go, outside the lock.
    lock.unlock();
    return {};
}
