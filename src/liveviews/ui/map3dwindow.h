#pragma once

#include "jobs/cjob.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/surfacegrid.h"

#include <QMutex>
#include <QWidget>

#include <atomic>
#include <memory>

class JobResultRing;
class QComboBox;
class QSpinBox;

class Q3DSurface;
class QSurface3DSeries;
class QSurfaceDataProxy;

// A live 3D map of one job: three numeric results chosen as X, Y and Z; every run that brings all
// three adds a sample to a square grid over the x and y ranges seen so far, shown as a surface.
// GUI thread; its ring reader calls handleJobResult on the shared receiver thread.
class Map3DWindow : public QWidget, public DataReceiverJobHandler
{
    Q_OBJECT
public:
    explicit Map3DWindow(QWidget* parent = nullptr);
    ~Map3DWindow() override;

    // Makes the reader once and starts its drain every 2 ms; the ring defaults to the
    // process-wide one.
    void ensureDataReceiver(JobResultRing* ring = nullptr);
    // Copies the job; a reader made before then passes only that job's runs.
    void setJob(CJob* job);
    const CJob& job() const { return m_job; }
    DataReceiver* dataReceiver() const { return m_reader.get(); }

    void handleJobResult(QSharedPointer<CJob> job) override;
    void onNewJob(const CJob& job) override;
    QObject* handlerObject() override { return this; }

    const SurfaceGrid& grid() const { return m_grid; }
    // Null on a machine without OpenGL, where the window shows a message in the graph's place.
    Q3DSurface* graph() const { return m_graph; }
    QSurfaceDataProxy* proxy() const { return m_proxy; }

signals:
    // After each sample has been placed in the grid.
    void sampleAdded(double x, double y, double z);
    // The graph shows a new surface.
    void surfaceRebuilt();

public slots:
    void handleSampleMainThread(double x, double y, double z);

private slots:
    void onAxisComboChanged();
    void onResolutionChanged(int value);

private:
    // The result names the receiver thread matches; replaced whole, never changed in place.
    struct AxisNames
    {
        QString x;
        QString y;
        QString z;
    };

    void buildControls();
    void buildGraph();
    void fillBoxes(const CJob& job);
    void onNewJobMainThread(const CJob& job);
    std::shared_ptr<const AxisNames> axisNames() const;
    // At most one rebuild per pass of the event loop, however many samples came in.
    void requestRebuild();
    void rebuildSurface();
    QString resolutionSuffix(int n) const;

    CJob m_job;
    DataReceiverHandle m_reader;
    QWidget* m_view = nullptr;
    Q3DSurface* m_graph = nullptr;
    QSurface3DSeries* m_series = nullptr;
    QSurfaceDataProxy* m_proxy = nullptr;
    QComboBox* m_xBox = nullptr;
    QComboBox* m_yBox = nullptr;
    QComboBox* m_zBox = nullptr;
    QSpinBox* m_resolutionBox = nullptr;
    SurfaceGrid m_grid;
    bool m_translate = false;
    bool m_rebuildPending = false;
    std::atomic_bool m_layoutSeen{ false };
    mutable QMutex m_namesMutex;
    std::shared_ptr<const AxisNames> m_names;
};
