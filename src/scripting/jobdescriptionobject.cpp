/*
 * Converts a parsed job description to JSON. Arguments and results share one item type, so the
 * same helper writes both arrays.
 */
#include "scripting/jobdescriptionobject.h"

#include <QJsonArray>

namespace {

// An empty list gives an empty array, so "args" and "results" are present for every job.
QJsonArray itemsJson(const QList<PrgJobInfo::Item>& items)
{
    QJsonArray array;
    for (const PrgJobInfo::Item& item : items) {
        array.append(QJsonObject{
            { QStringLiteral("name"), item.name },
            { QStringLiteral("type"), item.type },
            { QStringLiteral("comment"), item.comment },
        });
    }
    return array;
}

} // namespace

QJsonObject jobDescriptionObject(const PrgJobInfo& job)
{
    return QJsonObject{
        { QStringLiteral("name"), job.name },
        { QStringLiteral("comments"), QJsonArray::fromStringList(job.comments) },
        { QStringLiteral("args"), itemsJson(job.arguments) },
        { QStringLiteral("results"), itemsJson(job.results) },
    };
}
