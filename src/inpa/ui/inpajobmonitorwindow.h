#pragma once

#include "jobs/cjob.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class RingReader;
class QTableWidget;
class QTimer;

// One job the monitor has seen, as of its last run.
struct JobMonitorEntry
{
    QString ecu;
    QString jobName;
    QString argument;
    qint64 lastRunMs = 0; // the job's end time; the bridge stores the start of an INPA job there
    int status = 0; // the ring entry's tag, 0 for success
    std::vector<CJobResult> results;
    CJob job; // without its results
    int row = -1;
};

// Lists the ECU jobs of INPA scripts as they come through the result ring, one row per job,
// shows the results of the selected one and opens plot views of it. Reads the ring through its
// own reader every 100 ms. GUI thread.
class InpaJobMonitorWindow : public QWidget
{
    Q_OBJECT

public:
    explicit InpaJobMonitorWindow(QWidget* parent = nullptr);
    // The reader cursor stays with the ring, which has no way to take it back.
    ~InpaJobMonitorWindow() override;

private slots:
    void drainRingBuffer();
    void onJobRowSelectionChanged();
    void plotSelected(bool lineStrips);

private:
    // True when the job was taken.
    bool onRingJob(const JobPtr& job, int tag);
    void updateRow(const QString& key, JobMonitorEntry& entry);
    void refreshResults();
    void updatePlotButtons();

    QTableWidget* jobTable = nullptr;
    QTableWidget* resultTable = nullptr;
    QPushButton* plotButton = nullptr;
    QPushButton* lineStripButton = nullptr;
    QHash<QString, JobMonitorEntry> entries;
    QString selectedKey;
    QString sourceComment;
    std::unique_ptr<RingReader> reader;
    QTimer* drainTimer = nullptr;
};
