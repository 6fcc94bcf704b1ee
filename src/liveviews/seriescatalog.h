#pragma once

#include "datalog/jobresultlistprocessor.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class CJob;
class CJobResult;

struct SeriesEntry
{
    QString key; // the result name as the job carries it
    QString displayName;
    QString unit;
};

// The plot series of one job layout of a GPU line plot: its numeric results in first-seen order
// and the map from result name to series index that routes later jobs' values. GUI thread.
class SeriesCatalog
{
public:
    void rebuild(const CJob& job, bool useDisplayNames, bool keepOwnUnits);
    std::optional<int> indexOf(const QString& resultName) const;

    JobResultListProcessor processor;
    QMap<QString, int> indexByName; // case-sensitive
    QList<SeriesEntry> series;
};

// Integer, long, binary and real.
bool isNumericResultType(int format);
// The result name without every "STAT_", "STATUS_" and "_WERT", ignoring letter case.
QString shortResultName(QString name);
QString seriesDisplayName(const CJobResult& result, bool useDisplayNames);
QColor seriesColor(int index);
