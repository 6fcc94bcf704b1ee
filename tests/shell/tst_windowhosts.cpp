/*
 * Runs the real MDI and docking hosts in a main window and checks both the contract they share and
 * what each does differently. init() makes the main window, makeHost() adds the area and the host
 * chosen by mode and tool placement, and the tests then work through WindowHost and WindowHandle,
 * looking at Qt's own dock and sub-window classes for the outcome. The first tests repeat the same
 * steps for each HostKind. Later ones cover document placement, floating and docked tools, moving
 * a window between both forms, activation and saved layouts. The last two check how settings are
 * turned into a choice of host.
 */
#include "shell/appsettings.h"
#include "shell/ui/adswindowhost.h"
#include "shell/ui/dockmanager.h"
#include "shell/ui/hostdockwidget.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhostchoice.h"
#include "support/tempworkdir.h"
#include "support/windowactivation.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Gives a test control over the size hint, from which the docking host works out the size of a
// floating tool when the options name none.
class SizedWidget : public QWidget
{
public:
    explicit SizedWidget(QSize hint)
        : m_hint(hint)
    {
    }
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// Content that can veto its own closing, to check that the dock around it respects the answer.
class StubbornWidget : public QLabel
{
public:
    // Starts out refusing; the test clears it to let the next close through.
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!refuse); }
};

// The host and placement pairs under which the shared contract is tested. Mdi and DockingDocument
// use the same options and differ only in the host.
enum class HostKind { Mdi, DockingDocument, DockingDock };

} // namespace

Q_DECLARE_METATYPE(HostKind)

class TestWindowHosts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hostsShareTheHandleContract_data();
    void hostsShareTheHandleContract();
    void closingSignalsOnceAndDropsTheHandle_data();
    void closingSignalsOnceAndDropsTheHandle();
    void ensureSizeGrowsSubWindowsOnly_data();
    void ensureSizeGrowsSubWindowsOnly();
    void mdiHostReportsTheActiveSubWindow();
    void mdiHostNeverToggles();
    void documentsOpenInsideTheArea_data();
    void documentsOpenInsideTheArea();
    void tilingAndCascadingNeverGrowTheMainWindow_data();
    void tilingAndCascadingNeverGrowTheMainWindow();

    void floatingToolsAreSizedWithinTheMainWindow_data();
    void floatingToolsAreSizedWithinTheMainWindow();
    void ninthFloatingToolLandsOnTheFirst();
    void floatingToolOpensOnTheScreen();
    void forceDockedOverridesFloating();
    void leftBottomGoesBelowLeftAndSlotsTab();
    void dockToggleRoundTripKeepsHandleAndContent();
    void toggleActionsMoveTheWindow();
    void contentCanRefuseItsDockClosing();
    void activatingADockMakesItActive();
    void clickingIntoAWindowMakesItActive();
    void layoutStateRestoresDockPlacement();

    void choiceFollowsSettings_data();
    void choiceFollowsSettings();
    void choiceReadsTheSettingsFile();

private:
    // toolsFloating matters to the docking host alone; under MDI, tools are sub-windows either
    // way.
    void makeHost(bool docking, bool toolsFloating);
    WindowOptions optionsFor(HostKind kind) const;

    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<QMainWindow> m_window;
    MdiArea* m_area = nullptr;
    // The host belongs to the main window, so it is valid only until cleanup() resets m_window.
    WindowHost* m_host = nullptr;
    // The same object as m_host with its docking interface, or null under the MDI host.
    AdsWindowHost* m_docking = nullptr;
};

void TestWindowHosts::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(1000, 800);
}

void TestWindowHosts::cleanup()
{
    // Destroys the host and area too, so the raw pointers are cleared right after. The directory
    // is removed last.
    m_window.reset();
    m_host = nullptr;
    m_docking = nullptr;
    m_area = nullptr;
    m_dir.reset();
}

void TestWindowHosts::makeHost(bool docking, bool toolsFloating)
{
    m_area = new MdiArea(m_window.get());
    const WindowHostChoice choice = WindowHostChoice::fromValues(
        docking ? "ads" : "mdi", toolsFloating ? "floating" : "docked");
    m_host = choice.createHost(m_window.get(), m_area);
    m_docking = qobject_cast<AdsWindowHost*>(m_host);
    m_window->show();
    // Later checks of geometry and visibility need a window that is really shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

WindowOptions TestWindowHosts::optionsFor(HostKind kind) const
{
    WindowOptions options;
    options.placement
        = kind == HostKind::DockingDock ? WindowOptions::Dock : WindowOptions::Document;
    // Keeps a dock-placed window attached even where tools would float; documents open as
    // sub-windows all the same.
    options.forceDocked = true;
    return options;
}

// The other per-kind tests call this function to get the same three rows.
void TestWindowHosts::hostsShareTheHandleContract_data()
{
    QTest::addColumn<HostKind>("kind");
    QTest::newRow("mdi") << HostKind::Mdi;
    QTest::newRow("docking, document") << HostKind::DockingDocument;
    QTest::newRow("docking, dock") << HostKind::DockingDock;
}

void TestWindowHosts::hostsShareTheHandleContract()
{
    QFETCH(HostKind, kind);
    makeHost(kind != HostKind::Mdi, false);
    QCOMPARE(m_host->openWindow(nullptr, optionsFor(kind)), nullptr);

    QSignalSpy opened(m_host, &WindowHost::windowOpened);
    auto* content = new QWidget;
    content->setWindowTitle("ECU jobs");
    // Two levels below the content, so forWidget() has to climb more than one parent.
    auto* nested = new QLabel(new QWidget(content));
    WindowHandle* handle = m_host->openWindow(content, optionsFor(kind));
    QVERIFY(handle);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(handle->frame()->windowTitle(), QString("ECU jobs"));
    QCOMPARE(handle->content(), content);
    QCOMPARE(m_host->windows(), QList<WindowHandle*>{ handle });
    QCOMPARE(WindowHandle::forWidget(nested), handle);
    QLabel outside;
    QCOMPARE(WindowHandle::forWidget(&outside), nullptr);
    // A document is a sub-window under either host. Only the dock has none.
    QCOMPARE(handle->subWindow() != nullptr, kind != HostKind::DockingDock);
    QCOMPARE(m_host->isDocked(handle), kind == HostKind::DockingDock);
    // Docks show as they are added; sub-windows wait for the caller to activate them.
    QCOMPARE(handle->frame()->isVisible(), kind == HostKind::DockingDock);
    // For a sub-window this is the first show; a dock is visible already.
    handle->activate();
    QVERIFY(handle->frame()->isVisible());
    QVERIFY(content->isAncestorOf(nested) && handle->frame()->isAncestorOf(content));

    handle->setTitle("STATUS_LESEN");
    QCOMPARE(handle->frame()->windowTitle(), QString("STATUS_LESEN"));
    QCOMPARE(handle->options().title, QString("STATUS_LESEN"));
}

void TestWindowHosts::closingSignalsOnceAndDropsTheHandle_data()
{
    hostsShareTheHandleContract_data();
}

void TestWindowHosts::closingSignalsOnceAndDropsTheHandle()
{
    QFETCH(HostKind, kind);
    makeHost(kind != HostKind::Mdi, false);
    QPointer<WindowHandle> first = m_host->openWindow(new QLabel("a"), optionsFor(kind));
    // Stays open while the first is closed, to show that only the closed window leaves the list.
    WindowHandle* second = m_host->openWindow(new QLabel("b"), optionsFor(kind));
    QPointer<QWidget> frame = first->frame();
    QPointer<QWidget> content = first->content();

    QSignalSpy closedByHost(m_host, &WindowHost::windowClosed);
    QSignalSpy closed(first.data(), &WindowHandle::closed);
    first->close();
    QTRY_VERIFY(frame.isNull());
    // The content goes with its frame, so nobody has to delete it separately.
    QVERIFY(content.isNull());
    QCOMPARE(closedByHost.count(), 1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_host->windows(), QList<WindowHandle*>{ second });
    QTRY_VERIFY(first.isNull());

    m_host->closeAllWindows();
    QTRY_VERIFY(m_host->windows().isEmpty());
    // One signal from first->close() and one from closeAllWindows(), which found only the second
    // window.
    QCOMPARE(closedByHost.count(), 2);
}

void TestWindowHosts::ensureSizeGrowsSubWindowsOnly_data()
{
    hostsShareTheHandleContract_data();
}

void TestWindowHosts::ensureSizeGrowsSubWindowsOnly()
{
    QFETCH(HostKind, kind);
    makeHost(kind != HostKind::Mdi, false);
    WindowOptions options = optionsFor(kind);
    options.size = QSize(400, 300);
    WindowHandle* handle = m_host->openWindow(new QLabel, options);
    handle->activate();
    QWidget* frame = handle->frame();
    QTRY_VERIFY(frame->isVisible());
    // Taken after the frame is visible, because a dock's size comes from the layout and not from
    // the 400 by 300 asked for.
    const QSize before = frame->size();

    handle->ensureSize(QSize(200, 500));
    // A sub-window grows side by side: the width stays at 400 as 200 is less, and the height goes
    // from 300 to 500. A dock keeps the size its layout gave it.
    const QSize grown = kind == HostKind::DockingDock ? before : QSize(400, 500);
    QCOMPARE(frame->size(), grown);
    handle->ensureSize(QSize(100, 100));
    // A request smaller than the current size changes nothing, so callers need not check first.
    QCOMPARE(frame->size(), grown);
}

void TestWindowHosts::mdiHostReportsTheActiveSubWindow()
{
    makeHost(false, true);
    QSignalSpy active(m_host, &WindowHost::activeWindowChanged);
    WindowHandle* first = m_host->openWindow(new QLabel("a"), WindowOptions());
    WindowHandle* second = m_host->openWindow(new QLabel("b"), WindowOptions());
    first->activate();
    QCOMPARE(m_host->activeWindow(), first);
    second->activate();
    QCOMPARE(m_host->activeWindow(), second);
    QVERIFY(!active.isEmpty());
    // The signal's first argument is the handle that became active, so the last emission must name
    // the second window.
    QCOMPARE(active.last().first().value<WindowHandle*>(), second);

    second->subWindow()->showMinimized();
    // Activating a minimised sub-window also has to restore it, or it would be active without its
    // content in view.
    second->activate();
    QVERIFY(!second->subWindow()->isMinimized());
    QCOMPARE(m_area->activeSubWindow(), second->subWindow());
}

void TestWindowHosts::mdiHostNeverToggles()
{
    makeHost(false, true);
    // Asks for both a dock placement and a toggle, to show that this host grants neither.
    WindowOptions options;
    options.dockToggle = true;
    options.placement = WindowOptions::Dock;
    WindowHandle* handle = m_host->openWindow(new QLabel, options);
    QVERIFY(handle->subWindow()); // tools are sub-windows under the MDI host
    QVERIFY(!m_host->canToggleDocking(handle));
    QSignalSpy moved(m_host, &WindowHost::windowDockedChanged);
    // A request the host cannot meet is ignored: the window stays a sub-window and no signal is
    // sent.
    m_host->setWindowDocked(handle, true);
    QVERIFY(handle->subWindow());
    QCOMPARE(moved.count(), 0);
    // Without docks there is no layout to store, so the state is empty.
    QCOMPARE(m_host->saveState(), QByteArray());
}

void TestWindowHosts::documentsOpenInsideTheArea_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<double>("minimumShare"); // of the area, per side
    QTest::newRow("mdi, shrunk to fit") << false << 0.5;
    QTest::newRow("mdi, minimum too large") << false << 1.3;
    QTest::newRow("docking, shrunk to fit") << true << 0.5;
    QTest::newRow("docking, minimum too large") << true << 1.3;
}

void TestWindowHosts::documentsOpenInsideTheArea()
{
    // A large view used to open at its own size where it was placed, its close button off the
    // area; only a move back was ever tried, never a smaller size.
    QFETCH(bool, docking);
    QFETCH(double, minimumShare);
    makeHost(docking, false);
    const QWidget* viewport = m_area->viewport();
    const QSize room = viewport->size();
    auto* content = new QWidget;
    // In a viewport 900 wide, a share of 0.5 gives a minimum width of 450, which can be made to
    // fit, and 1.3 gives 1170, which cannot.
    content->setMinimumSize(
        QSize(int(room.width() * minimumShare), int(room.height() * minimumShare)));
    // The Mdi kind stands for plain document options here and is right for the docking host as
    // well.
    WindowHandle* handle = m_host->openWindow(content, optionsFor(HostKind::Mdi));
    QMdiSubWindow* sub = handle->subWindow();
    // As the openers do: placed and sized after the host attached it, then shown.
    sub->move(room.width() / 3, room.height() / 3);
    // With a start at one third and a size of one and a half, the window would end at about 1.83
    // times the area, so it has to be both moved and shrunk.
    sub->resize(room * 1.5);
    sub->show();

    QTRY_VERIFY(sub->isVisible());
    // Lets posted events and layout work finish before the geometry is read.
    QCoreApplication::processEvents();
    // Shrinking stops at the content's minimum size. Fitting the area does not justify squeezing
    // the content below it.
    QVERIFY(content->width() >= content->minimumWidth());
    QVERIFY(content->height() >= content->minimumHeight());
    if (minimumShare < 1.0)
        QVERIFY(viewport->rect().contains(sub->geometry()));
    else
        QCOMPARE(sub->pos(), QPoint(0, 0)); // the title bar stays in reach
    // Only the first show places the window; the user may move it anywhere later.
    sub->move(-20, -20);
    // A hide and a second show must not repeat the placing done by the first, so the position
    // partly outside the area has to survive.
    sub->hide();
    sub->show();
    QCOMPARE(sub->pos(), QPoint(-20, -20));
}

void TestWindowHosts::tilingAndCascadingNeverGrowTheMainWindow_data()
{
    QTest::addColumn<bool>("docking");
    QTest::newRow("mdi") << false;
    QTest::newRow("docking") << true;
}

void TestWindowHosts::tilingAndCascadingNeverGrowTheMainWindow()
{
    // Tiling two windows wider than half the area used to widen the main window past them.
    QFETCH(bool, docking);
    makeHost(docking, false);
    const QSize before = m_window->size();
    for (int i = 0; i < 2; ++i) {
        auto* content = new QLabel(QStringLiteral("wide"));
        // Two windows of 70 percent each need 140 percent of the width, so they cannot be tiled
        // side by side without overlapping or running out of the area.
        content->setMinimumWidth(m_area->viewport()->width() * 7 / 10);
        m_host->openWindow(content, optionsFor(HostKind::Mdi))->activate();
    }
    m_host->tileWindows();
    // A layout request would reach the main window as a posted event, so the size is compared only
    // after such events have run.
    QCoreApplication::processEvents();
    QCOMPARE(m_window->size(), before);
    m_host->cascadeWindows();
    QCoreApplication::processEvents();
    QCOMPARE(m_window->size(), before);
    // The expanded size equals before only if the hint is no larger in either direction. A larger
    // hint could still make the window grow at a later layout.
    QCOMPARE(m_window->minimumSizeHint().expandedTo(before), before);
}

// The hint is kept between 320 by 240 and 80 percent of the main window. For the 1000 by 800
// window from init() the upper limit is 800 by 640, so a hint of 1200 by 900 is cut on both sides,
// while 500 by 400 passes unchanged. A size in the options takes the place of the hint.
void TestWindowHosts::floatingToolsAreSizedWithinTheMainWindow_data()
{
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("small hint") << QSize(100, 100) << QSize() << QSize(320, 240);
    QTest::newRow("large hint") << QSize(1200, 900) << QSize() << QSize(800, 640);
    QTest::newRow("fitting hint") << QSize(500, 400) << QSize() << QSize(500, 400);
    QTest::newRow("size wins") << QSize(100, 100) << QSize(600, 300) << QSize(600, 300);
}

void TestWindowHosts::floatingToolsAreSizedWithinTheMainWindow()
{
    QFETCH(QSize, hint);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    // Docking with floating tools, so that the new dock opens as a window of its own.
    makeHost(true, true);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    options.size = size;
    WindowHandle* handle = m_host->openWindow(new SizedWidget(hint), options);
    auto* dock = qobject_cast<QDockWidget*>(handle->frame());
    QVERIFY(dock && dock->isFloating());
    QTRY_VERIFY(dock->isVisible());
    QCOMPARE(dock->size(), expected);
    const QPoint centre = m_window->mapToGlobal(m_window->rect().center());
    // One pixel is allowed because the centre of a rectangle with an even side is rounded to whole
    // pixels.
    QVERIFY(qAbs(dock->geometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(dock->geometry().center().y() - centre.y()) <= 1);
}

// Floating tools opened one after another are cascaded in steps of 30 pixels, and the cascade
// starts again after eight. The tool at index 7 lies 7 times 30, so 210 pixels, from the first,
// and the one at index 8 is back at no offset.
void TestWindowHosts::ninthFloatingToolLandsOnTheFirst()
{
    makeHost(true, true);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    QList<QRect> geometries;
    for (int i = 0; i < 9; ++i) {
        // All nine use the same hint and so get the same size, which lets the first and last be
        // compared as whole rectangles.
        WindowHandle* handle = m_host->openWindow(new SizedWidget(QSize(300, 200)), options);
        geometries << handle->frame()->geometry();
    }
    QCOMPARE(geometries[8], geometries[0]);
    QCOMPARE(geometries[1].topLeft(), geometries[0].topLeft() + QPoint(30, 30));
    QCOMPARE(geometries[7].topLeft(), geometries[0].topLeft() + QPoint(210, 210));
}

void TestWindowHosts::floatingToolOpensOnTheScreen()
{
    // A floating tool is centred on the main window; near the screen's corner it used to open
    // half off the screen.
    makeHost(true, true);
    const QRect available = m_window->screen()->availableGeometry();
    // Only about a third of the main window stays on the screen, so its centre lies outside. At
    // 1000 pixels wide, about 333 are visible and the centre is at 500, so a tool merely centred
    // there would open around a point off the screen.
    m_window->move(available.right() - m_window->width() / 3,
                   available.bottom() - m_window->height() / 3);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    options.size = QSize(400, 300);
    WindowHandle* handle = m_host->openWindow(new SizedWidget(QSize(400, 300)), options);
    auto* dock = qobject_cast<QDockWidget*>(handle->frame());
    QVERIFY(dock && dock->isFloating());
    QTRY_VERIFY(dock->isVisible());
    // The frame includes the window's border and title bar, which the window system may add after
    // the show, so the check is repeated for a while. The message gives the last geometry if it
    // never fits.
    QTRY_VERIFY2(available.contains(dock->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(dock->frameGeometry().x())
                                .arg(dock->frameGeometry().y())
                                .arg(dock->frameGeometry().width())
                                .arg(dock->frameGeometry().height())));
}

void TestWindowHosts::forceDockedOverridesFloating()
{
    // The host is set to floating tools, so only forceDocked can keep this one attached.
    makeHost(true, true);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    options.id = "tool.ecujobs";
    options.dockArea = WindowOptions::Left;
    options.forceDocked = true;
    options.closable = false;
    WindowHandle* handle = m_host->openWindow(new QLabel, options);
    auto* dock = qobject_cast<QDockWidget*>(handle->frame());
    QVERIFY(dock);
    QVERIFY(!dock->isFloating());
    // The id becomes the object name, by which Qt recognises a dock again when a layout is
    // restored.
    QCOMPARE(dock->objectName(), QString("tool.ecujobs"));
    QCOMPARE(m_docking->dockManager()->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QVERIFY(!dock->features().testFlag(QDockWidget::DockWidgetClosable));
    // forceDocked decides only how the window opens; the user can still float it afterwards.
    QVERIFY(dock->features().testFlag(QDockWidget::DockWidgetFloatable));
}

void TestWindowHosts::leftBottomGoesBelowLeftAndSlotsTab()
{
    makeHost(true, false);
    DockManager* manager = m_docking->dockManager();
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    options.dockArea = WindowOptions::Left;
    auto* left = qobject_cast<QDockWidget*>(m_host->openWindow(new QLabel("L"), options)->frame());
    // Not an edge of its own in Qt: the dock goes to the left edge and is placed under the one
    // already there.
    options.dockArea = WindowOptions::LeftBottom;
    auto* below
        = qobject_cast<QDockWidget*>(m_host->openWindow(new QLabel("LB"), options)->frame());
    options.dockArea = WindowOptions::Right;
    auto* right = qobject_cast<QDockWidget*>(m_host->openWindow(new QLabel("R"), options)->frame());
    // A second tool for an occupied place becomes a tab there and does not split the edge.
    auto* rightTab
        = qobject_cast<QDockWidget*>(m_host->openWindow(new QLabel("R2"), options)->frame());

    QCOMPARE(manager->dockWidgetArea(below), Qt::LeftDockWidgetArea);
    // The positions compared next mean something only after both docks have been laid out.
    QTRY_VERIFY(below->isVisible() && left->isVisible());
    QVERIFY(below->geometry().top() > left->geometry().bottom());
    QCOMPARE(manager->dockWidgetArea(right), Qt::RightDockWidgetArea);
    QVERIFY(manager->tabifiedDockWidgets(right).contains(rightTab));

    // Once the left place is gone, a bottom-left tool takes the left edge itself.
    delete left;
    delete below;
    options.dockArea = WindowOptions::LeftBottom;
    auto* alone
        = qobject_cast<QDockWidget*>(m_host->openWindow(new QLabel("LB2"), options)->frame());
    QCOMPARE(manager->dockWidgetArea(alone), Qt::LeftDockWidgetArea);
    QVERIFY(manager->tabifiedDockWidgets(alone).isEmpty());
}

void TestWindowHosts::dockToggleRoundTripKeepsHandleAndContent()
{
    makeHost(true, true);
    WindowOptions options;
    // Set for this window only. The other one is opened without it and serves to show that the
    // host refuses to move it.
    options.dockToggle = true;
    options.size = QSize(500, 350);
    auto* content = new QLabel("view");
    WindowHandle* handle = m_host->openWindow(content, options);
    WindowHandle* other = m_host->openWindow(new QLabel("other"), WindowOptions());
    QVERIFY(handle->subWindow());
    QVERIFY(m_host->canToggleDocking(handle));
    QVERIFY(!m_host->canToggleDocking(other));
    // The move swaps the frame, so the old sub-window must be gone while the handle and content
    // live on.
    QPointer<QWidget> firstFrame = handle->frame();

    // These spies start after both windows are open. Their counts stay at 0 to the end, since a
    // move is neither an opening nor a closing and listeners must not take it for one.
    QSignalSpy opened(m_host, &WindowHost::windowOpened);
    QSignalSpy closed(m_host, &WindowHost::windowClosed);
    QSignalSpy handleClosed(handle, &WindowHandle::closed);
    QSignalSpy moved(m_host, &WindowHost::windowDockedChanged);

    m_host->setWindowDocked(handle, true);
    QVERIFY(firstFrame.isNull());
    auto* dock = qobject_cast<HostDockWidget*>(handle->frame());
    QVERIFY(dock);
    QVERIFY(!dock->isFloating()); // moved-out documents dock beside the area
    QCOMPARE(handle->content(), content);
    QCOMPARE(dock->widget(), content);
    QVERIFY(m_host->isDocked(handle));
    // A moved window goes to the end of the list, so the order changes from handle, other to
    // other, handle.
    QCOMPARE(m_host->windows(), (QList<WindowHandle*>{ other, handle }));
    QCOMPARE(moved.count(), 1);
    // The second argument tells the new state: true for docked, false for back in the area.
    QCOMPARE(moved.last().at(1).toBool(), true);

    // Unchanged state: nothing happens.
    m_host->setWindowDocked(handle, true);
    QCOMPARE(moved.count(), 1);

    m_host->setWindowDocked(other, true);
    QVERIFY(other->subWindow());

    m_host->setWindowDocked(handle, false);
    QVERIFY(handle->subWindow());
    QCOMPARE(handle->subWindow()->widget(), content);
    QCOMPARE(WindowHandle::forWidget(content), handle);
    QCOMPARE(m_host->windows().last(), handle);
    QCOMPARE(moved.count(), 2);
    QCOMPARE(moved.last().at(1).toBool(), false);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(handleClosed.count(), 0);
    // Moving back also activates the window; the test does not call activate().
    QCOMPARE(m_area->activeSubWindow(), handle->subWindow());
}

void TestWindowHosts::toggleActionsMoveTheWindow()
{
    makeHost(true, true);
    WindowOptions options;
    options.dockToggle = true;
    WindowHandle* handle = m_host->openWindow(new QLabel("view"), options);
    WindowHandle* second = m_host->openWindow(new QLabel("second"), options);

    QAction* dockAction = nullptr;
    // The entry is added to the sub-window's own system menu, so it has to be found among Qt's
    // standard actions by its text.
    for (QAction* action : handle->subWindow()->systemMenu()->actions()) {
        if (action->text() == "Dock")
            dockAction = action;
    }
    QVERIFY(dockAction);
    QCOMPARE(dockAction->toolTip(), QString("Dock this window beside the documents area"));
    dockAction->trigger();
    // Polled, since the move may be finished only after trigger() has returned. The action belongs
    // to a frame that the move itself destroys.
    QTRY_VERIFY(qobject_cast<HostDockWidget*>(handle->frame()));
    // Relies on "Dock" being the last entry of the menu.
    second->subWindow()->systemMenu()->actions().last()->trigger();
    QTRY_VERIFY(qobject_cast<HostDockWidget*>(second->frame()));
    // The second moved-out window shares the first one's place.
    auto* firstDock = qobject_cast<QDockWidget*>(handle->frame());
    auto* secondDock = qobject_cast<HostDockWidget*>(second->frame());
    QVERIFY(m_docking->dockManager()->tabifiedDockWidgets(firstDock).contains(secondDock));

    QCOMPARE(secondDock->titleBarActions().size(), 1);
    // The reverse action sits in the dock's title bar and is the only one there.
    QAction* back = secondDock->titleBarActions().first();
    QCOMPARE(back->text(), QString("Move to documents area"));
    QCOMPARE(back->toolTip(), QString("Move this window back into the documents (MDI) area"));
    back->trigger();
    QTRY_VERIFY(second->subWindow());
    // The content has to be inside the new sub-window and not merely be named by the handle.
    QCOMPARE(second->content()->parentWidget(), second->subWindow());
}

void TestWindowHosts::contentCanRefuseItsDockClosing()
{
    makeHost(true, false);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    auto* content = new StubbornWidget;
    WindowHandle* handle = m_host->openWindow(content, options);
    QPointer<QDockWidget> dock = qobject_cast<QDockWidget*>(handle->frame());
    QTRY_VERIFY(dock->isVisible());
    QSignalSpy closed(m_host, &WindowHost::windowClosed);

    // The object name Qt gives to the close button of a dock's standard title bar.
    auto* closeButton = dock->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
    QVERIFY(closeButton);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    // Closing through the handle must ask the content just as the button does; both attempts are
    // refused.
    handle->close();
    // Gives a close that was only posted the chance to take effect before the dock is checked.
    QCoreApplication::processEvents();
    QVERIFY(dock);
    QVERIFY(dock->isVisible());
    QVERIFY(content->isVisible());
    QCOMPARE(closed.count(), 0);

    content->refuse = false;
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QTRY_VERIFY(dock.isNull());
    // The refused attempts sent no signal, so the count is 1 and not 3.
    QCOMPARE(closed.count(), 1);
}

void TestWindowHosts::activatingADockMakesItActive()
{
    makeHost(true, false);
    QSignalSpy active(m_host, &WindowHost::activeWindowChanged);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    WindowHandle* first = m_host->openWindow(new QLabel("a"), options);
    WindowHandle* second = m_host->openWindow(new QLabel("b"), options); // a tab behind first
    WindowHandle* document = m_host->openWindow(new QLabel("doc"), WindowOptions());

    // Starts from a document, so the next call has to move the active window from the area to a
    // dock.
    document->activate();
    QCOMPARE(m_host->activeWindow(), document);
    first->activate();
    QCOMPARE(m_host->activeWindow(), first);
    second->activate();
    QCOMPARE(m_host->activeWindow(), second);
    QCOMPARE(active.last().first().value<WindowHandle*>(), second);
    // A tab hidden behind another has an empty visible region, so this shows that the second dock
    // was raised as well as marked active.
    QVERIFY(!second->frame()->visibleRegion().isEmpty());

    second->close();
    // Closing the active dock leaves no active window, although the first dock and the document
    // are still open.
    QTRY_COMPARE(m_host->activeWindow(), nullptr);
}

void TestWindowHosts::clickingIntoAWindowMakesItActive()
{
    makeHost(true, false);
    // Keyboard focus follows a click only in an active window, and the host can notice the change
    // only if focus really moves.
    QVERIFY(testsupport::showActive(*m_window));
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    auto* toolEdit = new QLineEdit;
    WindowHandle* tool = m_host->openWindow(toolEdit, options);
    auto* documentEdit = new QLineEdit;
    WindowHandle* document = m_host->openWindow(documentEdit, WindowOptions());
    document->activate();
    // A click on a widget that is not shown yet would not reach it.
    QTRY_VERIFY(documentEdit->isVisible() && toolEdit->isVisible());
    QCOMPARE(m_host->activeWindow(), document);

    QTest::mouseClick(toolEdit, Qt::LeftButton);
    // The dock became active through focus alone, without a call to activate().
    QTRY_COMPARE(m_host->activeWindow(), tool);
    // Focus back in the documents area brings its active sub-window back.
    QTest::mouseClick(documentEdit, Qt::LeftButton);
    QTRY_COMPARE(m_host->activeWindow(), document);
}

void TestWindowHosts::layoutStateRestoresDockPlacement()
{
    makeHost(true, false);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    // The saved state finds its dock by name, so a tool needs an id for its place to be restored.
    options.id = "tool.logging";
    options.dockArea = WindowOptions::Bottom;
    WindowHandle* handle = m_host->openWindow(new QLabel("log"), options);
    auto* dock = qobject_cast<QDockWidget*>(handle->frame());
    QTRY_VERIFY(dock->isVisible());
    const QByteArray state = m_host->saveState();
    QVERIFY(!state.isEmpty());
    // The main window's own state stays apart from the host's.
    QVERIFY(m_window->saveState() != state);

    // Moves the dock behind the host's back, so a later return to the bottom can come only from
    // restoreState().
    m_docking->dockManager()->addDockWidget(Qt::RightDockWidgetArea, dock);
    QCOMPARE(m_docking->dockManager()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    // An empty state, as there is before anything was saved, must leave the layout alone.
    m_host->restoreState(QByteArray());
    QCOMPARE(m_docking->dockManager()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    m_host->restoreState(state);
    QCOMPARE(m_docking->dockManager()->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
}

// Mode and placement are compared without regard to case or surrounding blanks. Tools are docked
// only if the mode is "ads" and the placement is "docked", so both MDI rows with "docked" still
// expect floating. Any mode other than the two known ones, the empty one included, gives MDI and
// is marked as unknown.
void TestWindowHosts::choiceFollowsSettings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("placement");
    QTest::addColumn<bool>("docking");
    QTest::addColumn<bool>("floating");
    QTest::addColumn<bool>("unknown");
    QTest::newRow("mdi") << "mdi"
                         << "docked" << false << true << false;
    QTest::newRow("ads floating") << "ads"
                                  << "floating" << true << true << false;
    QTest::newRow("ads upper case, blanks") << "  ADS "
                                            << "floating" << true << true << false;
    QTest::newRow("docked any case") << "ads"
                                     << " Docked" << true << false << false;
    QTest::newRow("other placement floats") << "ads"
                                            << "left" << true << true << false;
    QTest::newRow("tabs gives mdi") << "tabs"
                                    << "docked" << false << true << true;
    QTest::newRow("empty gives mdi") << ""
                                     << "" << false << true << true;
}

void TestWindowHosts::choiceFollowsSettings()
{
    QFETCH(QString, mode);
    QFETCH(QString, placement);
    QFETCH(bool, docking);
    QFETCH(bool, floating);
    QFETCH(bool, unknown);
    const WindowHostChoice choice = WindowHostChoice::fromValues(mode, placement);
    QCOMPARE(choice.docking, docking);
    QCOMPARE(choice.toolsFloating, floating);
    QCOMPARE(choice.unknownMode, unknown);
    // The mode is kept in its cleaned form even when it is unknown: "  ADS " becomes "ads", and
    // "tabs" stays "tabs" although MDI is used.
    QCOMPARE(choice.mode, mode.trimmed().toLower());

    // Builds the host by hand and not through makeHost(), which could only pass the well-formed
    // values.
    auto* area = new MdiArea(m_window.get());
    WindowHost* host = choice.createHost(m_window.get(), area);
    QCOMPARE(host->supportsDocking(), docking);
    QCOMPARE(host->parent(), m_window.get());
    // The docking host puts a DockManager into the centre of the main window, while under MDI the
    // area itself stands there.
    if (docking)
        QVERIFY(qobject_cast<DockManager*>(m_window->centralWidget()));
    else
        QCOMPARE(m_window->centralWidget(), area);
}

void TestWindowHosts::choiceReadsTheSettingsFile()
{
    // A settings object on a file in this test's own directory, so nothing has been saved in it
    // yet.
    AppSettings settings(m_dir->filePath("kovra.ini"));
    QVERIFY(!WindowHostChoice::fromSettings(settings).docking);
    // A missing mode means MDI and is not reported as unknown, unlike the empty string in the
    // table above.
    QVERIFY(!WindowHostChoice::fromSettings(settings).unknownMode);
    settings.setValue("ui", "windowMode", "ads");
    settings.setValue("ui", "toolPlacement", "docked");
    const WindowHostChoice choice = WindowHostChoice::fromSettings(settings);
    QVERIFY(choice.docking);
    QVERIFY(!choice.toolsFloating);
}

QTEST_MAIN(TestWindowHosts)
#include "tst_windowhosts.moc"
