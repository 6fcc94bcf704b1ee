#pragma once

#include "datalog/jobresultlistprocessor.h"
#include "jobs/cjob.h"
#include "plots/ui/resulttablemodel.h"

#include <QTableView>

#include <log4cplus/logger.h>

class CJobResult;

// The result table of a plot window: one row per displayed result of the job it was built from,
// with label, unit (or format name) and value; the check box of a row asks for its plot. Rows of
// newer jobs are matched by result name. GUI thread.
class ResultTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ResultTableView(QWidget* parent = nullptr);
    ~ResultTableView() override;

    // Rebuilds the rows from the job's displayed results and shows the table model itself again.
    void resetModel(CJob& job);
    // The job whose telegram decides how reals are formatted.
    void setJob(const CJob& job);
    // Rows without a result in the job keep the values of the job that built them.
    void updateJobResults(CJob& job, bool onlyValues);
    void updateResultsTable(CJobResult* result, int row, bool onlyValues);

    ResultTableModel* resultModel() { return &m_model; }
    int rowCount() const { return m_model.rowCount(); }
    const CJob& job() const { return m_job; }

    // The value column's text for a result; a raw telegram makes its precision text count.
    static QString formatValue(const CJobResult& result, bool hasTelegram);

private:
    ResultTableModel m_model;
    CJob m_job;
    JobResultListProcessor m_processor;
    log4cplus::Logger m_logger;
};
