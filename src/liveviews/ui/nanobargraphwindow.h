#pragma once

#include "jobs/cjob.h"
#include "liveviews/bardata.h"
#include "liveviews/datareceiver.h"
#include "liveviews/datareceiverhandle.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanowindow.h"

#include <QMap>
#include <QOpenGLFunctions>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BarVisualizationMode;
class JobResultRing;

// A live bar graph on the GPU: one horizontal bar per real or integer result of every finished
// job, in the order the bars were made; Space switches the drawing mode and a fading panel names
// it. Repaints at every buffer swap. GUI thread; its ring reader calls handleJobResult on the
// shared receiver thread.
class NanoBarGraphWindow : public QNanoWindow,
                           protected QOpenGLFunctions,
                           public DataReceiverJobHandler
{
    Q_OBJECT
public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr int kDrainIntervalMs = 10;
    static constexpr float kRowTop = 10;
    static constexpr float kRowPitch = 64;
    static constexpr float kRowHeight = 60;
    static constexpr qint64 kPanelFadeMs = 2000;

    // The ring defaults to the process-wide one; every job of every key reaches the window.
    explicit NanoBarGraphWindow(QWindow* parent = nullptr, JobResultRing* ring = nullptr);
    ~NanoBarGraphWindow() override;

    void handleJobResult(QSharedPointer<CJob> job) override;
    void onNewJob(const CJob& job) override;
    QObject* handlerObject() override { return this; }

    void handleJobResultMainThread(CJob argJob);

    void setClock(Clock clock);
    bool isReady() const { return m_ready.load(std::memory_order_acquire); }
    const QMap<QString, BarData>& bars() const { return m_bars; }
    const QStringList& barOrder() const { return m_barOrder; }
    const BarVisualizationMode& currentMode() const { return *m_modes[m_currentMode]; }
    DataReceiver* dataReceiver() const { return m_reader.get(); }
    // How far the mode panel is from gone, 1 just after the switch to 0 after the fade; none
    // once it has faded out or before any switch.
    std::optional<float> panelOpacity() const;

public slots:
    void onNewJobMainThread(CJob argJob);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paint(QNanoPainter* painter) override;

private:
    void drawModePanel(QNanoPainter& painter, float opacity);

    log4cplus::Logger m_logger;
    DataReceiverHandle m_reader;
    QMap<QString, BarData> m_bars;
    QStringList m_barOrder;
    std::vector<std::unique_ptr<BarVisualizationMode>> m_modes;
    int m_currentMode = 0;
    qint64 m_modeSwitchTime = 0;
    // Written once on this thread, read by the receiver thread to gate deliveries.
    std::atomic_bool m_ready{ false };
    std::unique_ptr<QNanoFont> m_nameFont;
    std::unique_ptr<QNanoFont> m_smallFont;
    Clock m_clock;
};
