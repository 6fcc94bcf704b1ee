/*
 * Reads the JSON text that a script run returned and turns it into a job call, a four-column table
 * or CSV text. Both readers go through runResultObject, which answers unusable text with an empty
 * object, so a failure shows up only as a cleared valid flag in what they return. A table becomes
 * CSV row by row: resultTableToCsv appends each row to one string, and each cell passes through
 * csvField.
 */
#include "jsscripting/scriptresulttable.h"

#include "jobs/resultlabels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

QString stringMember(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

namespace ScriptResults {

QJsonObject runResultObject(const QString& resultJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(resultJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject top = document.object();
    // Only the type of "ok" counts, not its value: {"ok": false, "result": {...}} still yields its
    // result.
    if (!top.value(QLatin1String("ok")).isBool())
        return {};
    return top.value(QLatin1String("result")).toObject();
}

ScriptJobCall jobCallFromRun(const QString& resultJson)
{
    const QJsonObject result = runResultObject(resultJson);
    ScriptJobCall call;
    call.jobName = stringMember(result, "jobName");
    // Without a job name a default call is returned, so an invalid call never carries a stray ECU
    // or parameters.
    if (call.jobName.isEmpty())
        return {};
    call.valid = true;
    call.ecu = stringMember(result, "ecu");
    call.params = stringMember(result, "params");
    return call;
}

ResultTable resultTableFromRun(const QString& resultJson)
{
    const QJsonValue sets = runResultObject(resultJson).value(QLatin1String("sets"));
    // An empty array passes: {"sets": []} gives a valid table with a header and no rows.
    if (!sets.isArray())
        return {};
    ResultTable table;
    table.valid = true;
    table.header = QStringList{ QStringLiteral("Set"), QStringLiteral("Name"),
                                QStringLiteral("Value"), QStringLiteral("Unit") };
    // Elements of the wrong type read as empty objects, so a stray set adds no rows. For example
    // {"setNumber": 2, "results": [{"name": "A", "value": 5}]} gives the row "2", "A", "", "",
    // because 5 is not a string.
    for (const QJsonValue& setValue : sets.toArray()) {
        const QJsonObject set = setValue.toObject();
        // A fraction or a number beyond 64 bits counts as missing.
        const QString label = QString::number(set.value(QLatin1String("setNumber")).toInteger(0));
        for (const QJsonValue& resultValue : set.value(QLatin1String("results")).toArray()) {
            const QJsonObject result = resultValue.toObject();
            table.rows.append({ label, stringMember(result, "name"), stringMember(result, "value"),
                                stringMember(result, "unit") });
        }
    }
    return table;
}

QString csvField(const QString& field, QChar separator)
{
    return quoteCsvField(field, QString(separator));
}

void appendCsvRow(QString& out, const QStringList& row, QChar separator)
{
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += separator;
        out += csvField(row.at(i), separator);
    }
    out += QLatin1Char('\n');
}

QString resultTableToCsv(const ResultTable& table, QChar separator)
{
    QString out;
    appendCsvRow(out, table.header, separator);
    for (const QStringList& row : table.rows)
        appendCsvRow(out, row, separator);
    return out;
}

} // namespace ScriptResults
