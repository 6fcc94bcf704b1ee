/*
 * Draws a 3D surface from three results of a job, chosen by the user for the three axes. Incoming
 * results are searched for the chosen names, and the three values are posted to the window's
 * thread, where the grid takes them in and a rebuild is queued. The names are the state shared
 * between threads: an unchanging set, replaced as a whole under a mutex. Results are ignored until
 * a first job has filled the axis boxes. Without OpenGL there is no graph, yet samples are still
 * collected.
 */
#include "liveviews/ui/map3dwindow.h"

#include "liveviews/datareceiver.h"
#include "liveviews/openglprobe.h"
#include "liveviews/ownthreadcall.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/surfacesettings.h"
#include "liveviews/ui/gpuviewcontainer.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPalette>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDrainIntervalMs = 2;

// A stored value that is not a number falls back to the default; one out of bounds is moved to the
// nearest limit instead.
int gridResolutionSetting()
{
    bool ok = false;
    int n = AppSettings::instance()
                ->value(QString::fromLatin1(SurfaceSettings::kGroup),
                        QString::fromLatin1(SurfaceSettings::kGridResolutionKey),
                        SurfaceSettings::kDefaultGridResolution)
                .toInt(&ok);
    if (!ok)
        n = SurfaceSettings::kDefaultGridResolution;
    return std::clamp(n, SurfaceSettings::kMinGridResolution, SurfaceSettings::kMaxGridResolution);
}

// The label and the box are made without a parent; they get one when the row is added to the
// window's layout.
QComboBox* addAxisBox(QHBoxLayout* row, const QString& label, int spaceAfter)
{
    row->addWidget(new QLabel(label));
    auto* box = new QComboBox;
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumWidth(140);
    row->addWidget(box);
    row->addSpacing(spaceAfter);
    return box;
}

// Box item by exact result name, else the fallback index where the box holds that many items.
void restoreChoice(QComboBox* box, const QString& name, int fallback)
{
    // Searches the item data, which holds the result name, not the label the user sees. For a
    // fallback of 2, a box with five items selects item 2, one with two items selects item 0, and
    // an empty box gets no selection.
    int index = name.isEmpty() ? -1 : box->findData(name, Qt::UserRole, Qt::MatchExactly);
    if (index < 0)
        index = box->count() > fallback ? fallback : 0;
    box->setCurrentIndex(box->count() > 0 ? index : -1);
}

// The graph's own "%.2f", scientific once the numbers would run to ten digits and more.
void setLabelFormat(QValue3DAxis* axis, double lo, double hi)
{
    const bool large = std::max(std::abs(lo), std::abs(hi)) >= 1e9;
    axis->setLabelFormat(large ? QStringLiteral("%.2e") : QStringLiteral("%.2f"));
}

} // namespace

// m_names starts as an empty set rather than null, so readers can use it before anything is
// chosen. buildControls has to run before buildGraph, which adds its view to the layout made
// there.
Map3DWindow::Map3DWindow(QWidget* parent)
    : QWidget(parent)
    , m_grid(gridResolutionSetting())
    , m_names(std::make_shared<const AxisNames>())
{
    m_translate = AppSettings::instance()
                      ->value(QString::fromLatin1(PlotSettings::kGroup),
                              QString::fromLatin1(PlotSettings::kTranslateKey),
                              PlotSettings::kDefaultTranslate)
                      .toBool();
    buildControls();
    buildGraph();
    setWindowTitle(tr("3D Surface"));
}

Map3DWindow::~Map3DWindow()
{
    // Cuts the connections from this window's own signals first, so no listener hears from it
    // while it is being taken down.
    disconnect();
    // The stopped flag is the barrier: no delivery runs on this window once it returns, and it
    // never waits for the receiver thread, which may have stopped already.
    m_reader.reset();
    // The container owns the graph and goes with it, before the widgets the graph was laid in.
    delete m_view;
}

void Map3DWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    m_xBox = addAxisBox(row, tr("X (speed):"), 12);
    m_yBox = addAxisBox(row, tr("Y (load):"), 12);
    m_zBox = addAxisBox(row, tr("Z (value):"), 20);
    m_xBox->setObjectName(QStringLiteral("cmbX"));
    m_yBox->setObjectName(QStringLiteral("cmbY"));
    m_zBox->setObjectName(QStringLiteral("cmbZ"));
    row->addWidget(new QLabel(tr("Grid:")));
    m_resolutionBox = new QSpinBox;
    m_resolutionBox->setObjectName(QStringLiteral("spnGrid"));
    m_resolutionBox->setRange(SurfaceSettings::kMinGridResolution,
                              SurfaceSettings::kMaxGridResolution);
    m_resolutionBox->setSingleStep(8);
    m_resolutionBox->setValue(m_grid.size());
    m_resolutionBox->setSuffix(resolutionSuffix(m_grid.size()));
    m_resolutionBox->setToolTip(tr("Grid resolution (lower = faster on weak GPUs)"));
    row->addWidget(m_resolutionBox);
    row->addStretch();
    layout->addLayout(row);

    // Set after the values, so that building calls neither slot.
    for (QComboBox* box : { m_xBox, m_yBox, m_zBox })
        connect(box, &QComboBox::currentIndexChanged, this, &Map3DWindow::onAxisComboChanged);
    connect(m_resolutionBox, &QSpinBox::valueChanged, this, &Map3DWindow::onResolutionChanged);
}

void Map3DWindow::buildGraph()
{
    // The graph cannot even be made without a context; the grid still takes the samples.
    if (!OpenGLProbe::available()) {
        OpenGLProbe::warnUnavailable(QStringLiteral("Map3DWindow"));
        m_view = createCannotDrawLabel(this);
        m_view->setMinimumSize(400, 300);
        // The cast relies on buildControls having installed a QVBoxLayout. The stretch of 1 gives
        // the view the height that the row of controls does not need.
        static_cast<QVBoxLayout*>(layout())->addWidget(m_view, 1);
        return;
    }
    m_graph = new Q3DSurface;
    m_proxy = new QSurfaceDataProxy;
    // Ownership runs in a chain: the series takes the proxy, the graph takes the series when it is
    // added, and the window container takes the graph.
    m_series = new QSurface3DSeries(m_proxy);
    m_series->setDrawMode(QSurface3DSeries::DrawSurfaceAndWireframe);
    m_series->setFlatShadingEnabled(false);
    const QPalette palette = QGuiApplication::palette();
    QLinearGradient gradient;
    gradient.setColorAt(0.0, palette.color(QPalette::Highlight));
    gradient.setColorAt(0.5, palette.color(QPalette::Link));
    gradient.setColorAt(1.0, palette.color(QPalette::BrightText));
    m_series->setBaseGradient(gradient);
    m_series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
    m_series->setItemLabelFormat(QStringLiteral("@xLabel, @zLabel\n@yLabel"));

    // The graph's Y axis is the vertical one: it carries the Z result; its Z axis the Y result.
    for (auto setAxis : { &Q3DSurface::setAxisX, &Q3DSurface::setAxisY, &Q3DSurface::setAxisZ }) {
        auto* axis = new QValue3DAxis;
        // Fits the placeholder below, whose corners lie at 0 and 1; rebuildSurface replaces the
        // range once there is data.
        axis->setRange(0.0f, 1.0f);
        (m_graph->*setAxis)(axis);
    }
    m_graph->addSeries(m_series);
    m_graph->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPresetIsometricRightHigh);
    m_graph->setSelectionMode(QAbstract3DGraph::SelectionItem);

    // A flat square at half height until the samples make a surface.
    auto* placeholder = new QSurfaceDataArray;
    for (const float depth : { 0.0f, 1.0f }) {
        auto* row = new QSurfaceDataRow;
        row->append(QSurfaceDataItem(QVector3D(0.0f, 0.5f, depth)));
        row->append(QSurfaceDataItem(QVector3D(1.0f, 0.5f, depth)));
        placeholder->append(row);
    }
    // The proxy takes over the array and its rows, so they are not deleted here.
    m_proxy->resetArray(placeholder);

    m_view = QWidget::createWindowContainer(m_graph, this);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setMinimumSize(400, 300);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_view, 1);
}

// Completes the number the spin box shows itself: 32 with this suffix reads "32 × 32". It has to
// be set again whenever the size changes.
QString Map3DWindow::resolutionSuffix(int n) const
{
    return tr(" × ") + QString::number(n);
}

// The first call decides the ring; later calls return at once and ignore theirs.
void Map3DWindow::ensureDataReceiver(JobResultRing* ring)
{
    if (m_reader)
        return;
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("3D Surface");
    options.ring = ring;
    m_reader = DataReceiverHandle::create(*this, options);
}

// Keeps a copy, so the caller's job need not outlive the call. The reader is told only if
// ensureDataReceiver has already made one and the job has a key.
void Map3DWindow::setJob(CJob* job)
{
    if (!job)
        return;
    m_job = *job;
    if (m_reader && !m_job.key().isEmpty())
        m_reader->setJob(&m_job);
}

// The lock covers just the copying of the pointer. The set behind it is const and never edited
// after publication, so the caller can read it without the lock even if a new choice replaces it
// meanwhile.
std::shared_ptr<const Map3DWindow::AxisNames> Map3DWindow::axisNames() const
{
    QMutexLocker lock(&m_namesMutex);
    return m_names;
}

// Picks the three chosen results out of one job and posts their values to the window's thread. A
// job that lacks any of them is dropped whole, so a sample never mixes values from different jobs.
void Map3DWindow::handleJobResult(QSharedPointer<CJob> job)
{
    // The acquire pairs with the release in onNewJobMainThread: whoever sees the flag also sees
    // what fillBoxes did before it.
    if (!m_layoutSeen.load(std::memory_order_acquire) || !job)
        return;
    const std::shared_ptr<const AxisNames> names = axisNames();
    if (names->x.isEmpty() || names->y.isEmpty() || names->z.isEmpty())
        return;
    const std::string xName = names->x.toStdString();
    const std::string yName = names->y.toStdString();
    const std::string zName = names->z.toStdString();
    const CJobResult* x = nullptr;
    const CJobResult* y = nullptr;
    const CJobResult* z = nullptr;
    // The first result of a given name wins. The three tests are independent, so one result can
    // serve several axes when the user picks it more than once.
    for (const CJobResult& result : job->results) {
        if (!x && result.name == xName)
            x = &result;
        if (!y && result.name == yName)
            y = &result;
        if (!z && result.name == zName)
            z = &result;
        if (x && y && z)
            break;
    }
    if (!x || !y || !z)
        return;
    // Only three doubles travel to the other thread; they are read out beforehand, so the queued
    // call holds no pointers into the job's results.
    QMetaObject::invokeMethod(
        this,
        [this, x = x->toDouble(), y = y->toDouble(), z = z->toDouble()] {
            handleSampleMainThread(x, y, z);
        },
        Qt::QueuedConnection);
}

// Takes a copy along, because the reference may no longer be valid by the time the window's own
// thread runs the call.
void Map3DWindow::onNewJob(const CJob& job)
{
    callOnOwnThread(this, [this, copy = CJob(job)] { onNewJobMainThread(copy); });
}

void Map3DWindow::onNewJobMainThread(const CJob& job)
{
    fillBoxes(job);
    m_layoutSeen.store(true, std::memory_order_release);
}

// Refills the boxes while keeping the user's choice by name. The names are fetched before
// clearing, and signals stay blocked throughout: otherwise clear() and the first addItem() would
// call onAxisComboChanged with half-filled boxes and overwrite the choice.
void Map3DWindow::fillBoxes(const CJob& job)
{
    const std::shared_ptr<const AxisNames> remembered = axisNames();
    const QList<QComboBox*> boxes{ m_xBox, m_yBox, m_zBox };
    for (QComboBox* box : boxes) {
        box->blockSignals(true);
        box->clear();
    }
    CJob copy(job);
    if (m_translate)
        TranslationMgr::instance()->translateJobResults(copy);
    for (const CJobResult& result : copy.results) {
        if (!isNumericResultType(result.format))
            continue;
        const QString label = seriesDisplayName(result, m_translate);
        // The label may be translated, but the data holds the result name, which handleJobResult
        // compares with incoming results.
        const QString name = QString::fromStdString(result.name);
        for (QComboBox* box : boxes)
            box->addItem(label, name);
    }
    restoreChoice(m_xBox, remembered->x, 0);
    restoreChoice(m_yBox, remembered->y, 1);
    restoreChoice(m_zBox, remembered->z, 2);
    for (QComboBox* box : boxes)
        box->blockSignals(false);
    // Called once by hand, since the blocked signals reported none of the changes above.
    onAxisComboChanged();
}

void Map3DWindow::onAxisComboChanged()
{
    // Builds a new set instead of changing the current one, which handleJobResult may be reading
    // at this moment.
    auto names = std::make_shared<AxisNames>();
    names->x = m_xBox->currentData(Qt::UserRole).toString();
    names->y = m_yBox->currentData(Qt::UserRole).toString();
    names->z = m_zBox->currentData(Qt::UserRole).toString();
    {
        QMutexLocker lock(&m_namesMutex);
        m_names = std::move(names);
    }
    // The samples gathered so far belong to the previous choice of axes and cannot be mixed with
    // those to come.
    m_grid.reset();
    requestRebuild();
    if (!m_graph)
        return;
    const struct
    {
        QAbstract3DAxis* axis;
        QComboBox* box;
    } titles[] = { { m_graph->axisX(), m_xBox },
                   { m_graph->axisY(), m_zBox },
                   { m_graph->axisZ(), m_yBox } };
    for (const auto& title : titles) {
        title.axis->setTitle(title.box->currentText());
        title.axis->setTitleVisible(true);
    }
}

// A sample the grid turns down causes neither a signal nor a rebuild.
void Map3DWindow::handleSampleMainThread(double x, double y, double z)
{
    if (!m_grid.addSample(x, y, z))
        return;
    emit sampleAdded(x, y, z);
    requestRebuild();
}

void Map3DWindow::onResolutionChanged(int value)
{
    const int n = std::clamp(value, SurfaceSettings::kMinGridResolution,
                             SurfaceSettings::kMaxGridResolution);
    // Leaves before the setting is written and the grid resized when the size stays the same.
    if (n == m_grid.size())
        return;
    // A failed write is reported by the settings accessor; the window goes on with the new size.
    AppSettings::instance()->setValue(QString::fromLatin1(SurfaceSettings::kGroup),
                                      QString::fromLatin1(SurfaceSettings::kGridResolutionKey), n);
    m_resolutionBox->setSuffix(resolutionSuffix(n));
    m_grid.resize(n);
    requestRebuild();
}

// Merges requests: while one rebuild is queued, further ones return at once, so ten samples
// handled before it runs cost a single rebuild. The flag has no lock because every caller runs on
// the window's thread.
void Map3DWindow::requestRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a request made during it, for instance from a
            // slot on surfaceRebuilt, is queued and not lost.
            m_rebuildPending = false;
            rebuildSurface();
        },
        Qt::QueuedConnection);
}

// Turns the grid into n rows of n points, 1024 of them for n = 32, and fits the axes to the data.
// While the grid has no surface it returns early, and the graph keeps what it showed before.
void Map3DWindow::rebuildSurface()
{
    if (!m_grid.hasSurface() || !m_graph)
        return;
    const int n = m_grid.size();
    auto* array = new QSurfaceDataArray;
    array->reserve(n);
    for (int r = 0; r < n; ++r) {
        auto* row = new QSurfaceDataRow(n);
        // One depth serves the whole row: a grid row is a fixed Y result, and only the column's X
        // and the height change along it.
        const float depth = float(m_grid.rowY(r));
        for (int c = 0; c < n; ++c)
            (*row)[c].setPosition(QVector3D(float(m_grid.columnX(c)), m_grid.height(r, c), depth));
        array->append(row);
    }
    // The proxy takes over the new array and drops the previous one, which is why each rebuild
    // allocates afresh.
    m_proxy->resetArray(array);
    // The vertical axis gets 5 % of the span as room above and below: heights from 0 to 100 are
    // shown on an axis from -5 to 105. The two horizontal axes end exactly at the data.
    const double span = m_grid.zMax() - m_grid.zMin();
    m_graph->axisX()->setRange(float(m_grid.xMin()), float(m_grid.xMax()));
    m_graph->axisZ()->setRange(float(m_grid.yMin()), float(m_grid.yMax()));
    m_graph->axisY()->setRange(float(m_grid.zMin() - 0.05 * span),
                               float(m_grid.zMax() + 0.05 * span));
    setLabelFormat(m_graph->axisX(), m_grid.xMin(), m_grid.xMax());
    setLabelFormat(m_graph->axisZ(), m_grid.yMin(), m_grid.yMax());
    setLabelFormat(m_graph->axisY(), m_grid.zMin(), m_grid.zMax());
    emit surfaceRebuilt();
}
