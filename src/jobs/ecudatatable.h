#pragma once

#include "jobs/resultinforow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

class CJob;

// One built-in ECU data table: its rows grouped by request telegram, in table order. Read-only
// once loaded; used on its runner's thread.
class EcuDataTable : public QObject
{
    Q_OBJECT
public:
    EcuDataTable(const QString& name, QObject* parent = nullptr);

    // Takes the built-in text named after the path's base name; the file itself is not read.
    // A name without a built-in text leaves the table empty. Always true.
    bool loadTable(const QString& path);
    // Reads rows from a table text; stops at the first empty line.
    void loadText(const QString& text);

    // Appends the rows of the job's telegram; false when the telegram has none.
    bool getResultsByTelegram(CJob& job, QList<ResultInfoRow>& rows) const;
    QList<ResultInfoRow> rowsOf(const QString& telegram) const { return m_rows.value(telegram); }
    int telegramCount() const { return m_rows.size(); }

    QString name() const { return m_name; }

private:
    QString m_name;
    QHash<QString, QList<ResultInfoRow>> m_rows;
    log4cplus::Logger m_logger;
};
