#pragma once

#include "jobs/cjob.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "plots/chartvariables.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class Avg2DChartTableView;
class Basic2DChartTableView;
class DataReceiver;
class JobResultRing;

namespace Ui {
class Basic2DChart;
}

// The 2D map chart: a grid over two job results (X columns, Y rows) whose cells take a third,
// shown in five tables (last, average, minimum, maximum, count). Reads every successful job of
// any key from its own ring reader. GUI thread; the reader calls handleJobResult on the shared
// receiver thread, which only posts the job on.
class Basic2DChart : public QWidget, public DataReceiverJobHandler
{
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 50;

    // The ring defaults to the process-wide one.
    explicit Basic2DChart(QWidget* parent = nullptr, JobResultRing* ring = nullptr);
    ~Basic2DChart() override;

    void handleJobResult(QSharedPointer<CJob> job) override;
    QObject* handlerObject() override { return this; }

    void initModel(int rows, int cols, int xMax, int yMax, int xMin, int yMin);
    // Grows the limits to take the point while AutoScale is checked; true when one grew.
    bool adjustAutoScaleLimits(double x, double y);
    void checkAndSetValue(Basic2DChartTableView* view, double x, double y, double cellValue);
    void setCellValue(double x, double y, double cellValue);
    // Kept for the opener; the chart uses nothing of it.
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* mainWindow() const { return m_mainWindow; }

    const ChartVariables& chartVars() const { return m_chartVars; }
    bool isReady() const { return m_ready; }
    int knownResultCount() const { return m_knownResultCount; }
    QString xResult() const { return m_xResult; }
    QString yResult() const { return m_yResult; }
    QString cellResult() const { return m_cellResult; }
    DataReceiver* dataReceiver() const { return m_receiver.get(); }
    // Last, Average, Minimum, Maximum, Count.
    Basic2DChartTableView* table(int tab) const;

signals:
    void chartVarsUpdated(ChartVariables& chartVars);
    void formatTable();
    void formatView();
    void setValue(qreal x, qreal y, qreal cellValue);
    void valueRowSet(int row, int col, double cellValue);

public slots:
    void onJobFinished(QSharedPointer<CJob> argJob, int result);
    void addResultsToCombos(QString& res);
    void on_pushButton_clicked();
    void on_btnSetVal_clicked();
    void on_chkAutoScale_clicked();
    void on_chkDebug_clicked();
    void on_btnChart3D_clicked();
    void on_btn3DLast_clicked();
    void on_btn3DAvg_clicked();
    void on_btn3DMin_clicked();
    void on_btn3DMax_clicked();

private:
    void connectTable(Basic2DChartTableView* table);
    void writeChosenNames();

    std::unique_ptr<Ui::Basic2DChart> ui;
    ChartVariables m_chartVars;
    QString m_xResult;
    QString m_yResult;
    QString m_cellResult;
    bool m_haveX = false;
    bool m_haveY = false;
    bool m_haveCell = false;
    double m_xValue = 0.0;
    double m_yValue = 0.0;
    double m_cellValue = 0.0;
    int m_comboWidth = 0;
    int m_knownResultCount = 0;
    bool m_ready = false;
    Avg2DChartTableView* m_avgTable = nullptr;
    QWidget* m_mainWindow = nullptr;
    DataReceiverHandle m_receiver;
};
