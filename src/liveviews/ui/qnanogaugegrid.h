#pragma once

#include "jobs/cjob.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"

#include <QHash>
#include <QString>
#include <QWidget>

class JobResultRing;
class QNanoMultiGaugeWindow;

// One dial per numeric "…WERT" result of every finished job, made when the result is first seen
// and moved by each later value; ranges only grow. Fed by a ring reader of its own.
class QNanoGaugeGrid : public QWidget, public DataReceiverJobHandler
{
    Q_OBJECT
public:
    explicit QNanoGaugeGrid(QWidget* parent = nullptr);
    ~QNanoGaugeGrid() override;

    // Makes the reader once (every job of every key) and starts its drain every 10 ms. The ring
    // defaults to the process-wide one.
    void ensureDataReceiver(JobResultRing* ring = nullptr);

    QNanoMultiGaugeWindow* gaugeWindow() const { return m_window; }
    // The gauge of "job name.result name", or -1.
    int gaugeIndex(const QString& key) const { return m_index.value(key, -1); }

    void handleJobResult(QSharedPointer<CJob> job) override;
    void onNewJob(const CJob& job) override;
    QObject* handlerObject() override { return this; }

public slots:
    void handleJobResultMainThread(CJob argJob);
    void onNewJobMainThread(CJob argJob);

private:
    DataReceiverHandle m_reader;
    QNanoMultiGaugeWindow* m_window = nullptr;
    QWidget* m_container = nullptr;
    QHash<QString, int> m_index;
};
