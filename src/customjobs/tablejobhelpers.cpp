#include "customjobs/tablejobhelpers.h"

#include "ediabas/prgutils.h"

namespace {
constexpr char kMwSelect[] = "MW_SELECT_LESEN_NORM";
}

TableJobHelpers::TableJob TableJobHelpers::findTableJob(const QString& ecu) const
{
    static const TableJob candidates[] = {
        { QStringLiteral("STATUS_BLOCK_LESEN"), QStringLiteral("SG_FUNKTIONEN") },
        { QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"), QStringLiteral("MESSWERTETAB") },
        { QStringLiteral("MW_SELECT_LESEN_NORM"), QStringLiteral("BETRIEBSWTAB") },
        { QStringLiteral("STATUS_LESEN"), QStringLiteral("SG_FUNKTIONEN") },
    };
    const QString folder = PRGUtils::ecuPath();
    const QString file = ecu + QLatin1String(".prg");
    const QStringList jobs = PRGUtils::listJobNames(folder, file);
    for (const TableJob& candidate : candidates) {
        if (!jobs.contains(candidate.job))
            continue;
        // Only the first job offered counts, even when its table is missing.
        if (PRGUtils::readTable(folder, file, candidate.table))
            return candidate;
        return {};
    }
    return {};
}

QString TableJobHelpers::separatorFor(const QString& jobName)
{
    if (jobName == QLatin1String(kMwSelect))
        return QString();
    if (jobName == QLatin1String("MESSWERTBLOCK_LESEN"))
        return QStringLiteral(",");
    if (jobName == QLatin1String("MW_SELECT_LESEN_NORM2"))
        return QStringLiteral(" ");
    return QStringLiteral(";");
}

QStringList TableJobHelpers::splitArguments(const QString& jobName, const QString& argument,
                                            int* error) const
{
    if (jobName != QLatin1String(kMwSelect))
        return argument.split(separatorFor(jobName), Qt::KeepEmptyParts);
    if (argument.size() % 4 != 0) {
        if (error)
            *error = 1;
        return {};
    }
    QStringList values;
    for (qsizetype i = 0; i < argument.size(); i += 4)
        values.append(argument.mid(i, 4));
    return values;
}
