/*
 * Builds a plot's series list from one job and supplies the names and colours shown for it.
 * rebuild runs a copy of the job through the processor, keeps the numeric results and gives each
 * name an index, which indexOf later looks up. An index is a position in the series list, so the
 * list and the map must change together.
 */
#include "liveviews/seriescatalog.h"

#include "jobs/cjob.h"

#include <array>
#include <cmath>

void SeriesCatalog::rebuild(const CJob& job, bool useDisplayNames, bool keepOwnUnits)
{
    // Assigning fresh containers leaves a copy published to another thread untouched.
    indexByName = {};
    series = {};
    processor.keepExistingUnit = keepOwnUnits;
    // The processor works on a copy, so the caller's job stays as it came.
    CJob processed = job;
    processor.processJob(processed);
    // QMap iterates in ascending key order, which fixes the order of the series.
    const QMap<int, CJobResult> results = processor.results();
    for (const CJobResult& result : results) {
        if (!isNumericResultType(result.format))
            continue;
        const QString name = QString::fromStdString(result.name);
        // A repeated name keeps its first entry; a second one would redirect the map and leave the
        // first series without values.
        if (indexByName.contains(name))
            continue;
        // The size before the append is the index the new entry is about to get.
        indexByName.insert(name, static_cast<int>(series.size()));
        series.append(SeriesEntry{ name, seriesDisplayName(result, useDisplayNames),
                                   QString::fromStdString(result.unit) });
    }
}

std::optional<int> SeriesCatalog::indexOf(const QString& resultName) const
{
    const auto it = indexByName.constFind(resultName);
    if (it == indexByName.constEnd())
        return std::nullopt;
    return it.value();
}

bool isNumericResultType(int format)
{
    switch (format) {
    case CJobResult::FormatInteger:
    case CJobResult::FormatLong:
    case CJobResult::FormatBinary:
    case CJobResult::FormatReal:
        return true;
    default:
        return false;
    }
}

QString shortResultName(QString name)
{
    // The parts go wherever they stand, not just at the ends: "STATUS_MOTOR_WERT" becomes "MOTOR".
    name.remove(QStringLiteral("STAT_"), Qt::CaseInsensitive);
    name.remove(QStringLiteral("STATUS_"), Qt::CaseInsensitive);
    name.remove(QStringLiteral("_WERT"), Qt::CaseInsensitive);
    return name;
}

QString seriesDisplayName(const CJobResult& result, bool useDisplayNames)
{
    QString name;
    // An empty display name falls back to the shortened result name, so asking for display names
    // does not leave a series blank.
    if (useDisplayNames && !result.displayName.empty()) {
        name = QString::fromStdString(result.displayName);
    } else {
        name = shortResultName(QString::fromStdString(result.name));
    }
    // The unit follows either kind of name, as in "MOTOR [V]"; without a unit there are no empty
    // brackets.
    if (!result.unit.empty())
        name += QStringLiteral(" [") + QString::fromStdString(result.unit) + QLatin1Char(']');
    return name;
}

QColor seriesColor(int index)
{
    static constexpr std::array<std::array<int, 3>, 24> kPalette{ {
        { 242, 61, 61 },   { 0, 255, 0 },     { 159, 25, 255 },  { 25, 217, 255 }, { 255, 212, 0 },
        { 178, 71, 152 },  { 71, 178, 98 },   { 0, 128, 255 },   { 178, 134, 71 }, { 255, 0, 212 },
        { 191, 255, 102 }, { 255, 140, 25 },  { 255, 0, 128 },   { 0, 119, 178 },  { 64, 255, 223 },
        { 0, 255, 128 },   { 178, 71, 89 },   { 204, 102, 255 }, { 45, 178, 0 },   { 161, 178, 71 },
        { 255, 140, 102 }, { 255, 204, 102 }, { 71, 178, 161 },  { 234, 255, 0 },
    } };
    if (index < 0)
        index = 0;
    if (index < static_cast<int>(kPalette.size())) {
        const auto& c = kPalette[static_cast<size_t>(index)];
        return QColor(c[0], c[1], c[2]);
    }
    // The golden-ratio conjugate spreads later hues evenly without a table.
    double whole = 0.0;
    // Only the fraction serves as hue: index 24 gives about 14.833 and so hue 0.833, index 25
    // about 15.451 and so 0.451.
    const double hue = std::modf(index * 0.618033988749895, &whole);
    return QColor::fromHsvF(static_cast<float>(hue), 0.65f, 0.85f, 1.0f);
}
