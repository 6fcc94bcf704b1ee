#pragma once

#include <QChar>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A run's returned value read in the shape of a job reply ({"ok": bool, "result": {"jobName",
// "ecu", "params", "sets": [{"setNumber", "results": [{"name", "value", "unit"}]}]}}), and the
// CSV text of its results. Free functions without state; any thread.

// A job reply's results, one row of four texts per result in set and result order.
struct ResultTable
{
    bool valid = false; // the reply held an array "sets"
    QStringList header; // "Set", "Name", "Value", "Unit" when valid
    QList<QStringList> rows;
};

// The job call behind a run of a job; valid when it names a job.
struct ScriptJobCall
{
    bool valid = false;
    QString ecu;
    QString jobName;
    QString params;
};

// In a namespace: other subsystems have free text functions of the same names.
namespace ScriptResults {

// The reply's "result" object; empty unless the text is a JSON object with a boolean "ok".
QJsonObject runResultObject(const QString& resultJson);
ScriptJobCall jobCallFromRun(const QString& resultJson);
// Members that are not strings give empty cells: the table shows only what the job returned as
// text.
ResultTable resultTableFromRun(const QString& resultJson);

QString csvField(const QString& field, QChar separator);
// One line ended by a single LF.
void appendCsvRow(QString& out, const QStringList& row, QChar separator);
// The header row, then the rows.
QString resultTableToCsv(const ResultTable& table, QChar separator);

} // namespace ScriptResults
