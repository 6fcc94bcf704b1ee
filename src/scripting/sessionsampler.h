#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// Statistics of one result over the numeric values seen; the times are the rows that first held
// the extremes, so equal values name the earliest row.
struct FieldStats
{
    double min = 0;
    double max = 0;
    double sum = 0;
    qint64 minAt = 0;
    qint64 maxAt = 0;
    int count = 0;

    void add(double value, qint64 ts);
};

// One ordered pass over a session's job_executions rows: statistics of the selected results over
// every row, and a sample of every step-th row, never more than limit samples, however many rows
// arrive (a writer may add rows after they were counted). The unit and info texts are taken
// from the first row. Any thread; one instance per query.
class SessionSampler
{
public:
    // names: result names by idx (gaps empty); selected: indexes into names, in idx order.
    SessionSampler(const QStringList& names, const QList<int>& selected, qint64 step, int limit);

    // vals: the row's JSON array text; anything else counts as a row without values.
    void addRow(qint64 ts, const QByteArray& vals);

    qint64 rowsRead() const { return m_rowsRead; }
    qint64 firstTs() const { return m_firstTs; }
    qint64 lastTs() const { return m_lastTs; }
    const QJsonArray& samples() const { return m_samples; }

    // One object per selected result, in idx order: "name", "unit" and "info" where known, and
    // the statistics where a number was seen. units: the definitions' units by idx.
    QJsonArray fieldsJson(const QStringList& units) const;

private:
    void takeCompanionTexts(const QJsonArray& values);
    QString companionText(const QString& name, const char* suffix,
                          const QHash<int, QString>& texts) const;

    QStringList m_names;
    QList<int> m_selected;
    QHash<QString, int> m_indexOfName;
    qint64 m_step;
    int m_limit;
    QList<FieldStats> m_stats; // parallel to m_selected
    QHash<int, QString> m_unitTexts; // "_EINH" results' values in the first row, by idx
    QHash<int, QString> m_infoTexts; // "_INFO" results' values in the first row, by idx
    QJsonArray m_samples;
    qint64 m_rowsRead = 0;
    qint64 m_firstTs = 0;
    qint64 m_lastTs = 0;
};
