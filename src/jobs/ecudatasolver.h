#pragma once

#include "jobs/resultinforow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

class CJob;
class EcuDataResponse;
class EcuDataTable;

// Decodes the reply telegrams of serial jobs into job results through the built-in data tables
// that files in "ecudata" enable. Built by a runner, then used only on that runner's thread.
class EcuDataSolver : public QObject
{
    Q_OBJECT
public:
    explicit EcuDataSolver(QObject* parent = nullptr);

    // Reads the folder "ecudata" below the current directory; once, at construction of the runner.
    bool loadTables();

    EcuDataTable* getEcuDataTable(CJob& job);
    // True when a table and rows for the job's telegram were found.
    bool fillJobResults(CJob& job, EcuDataResponse& response);
    double getSingleResult(ResultInfoRow& row, EcuDataResponse& response);
    void solveResults(CJob& job, ResultInfoRow& row, EcuDataResponse& response);

    QStringList tableKeys() const { return m_tables.keys(); }

    // A factor cell: blanks around it ignored, point or comma as decimal separator; 0 when it is
    // not a finite number.
    static double parseFactor(const QString& text);

private:
    void addIgnitionBits(CJob& job, const QByteArray& reply);

    QHash<QString, EcuDataTable*> m_tables; // children of this object
    QList<ResultInfoRow> m_rows; // reused by every decode
    log4cplus::Logger m_logger;
};
