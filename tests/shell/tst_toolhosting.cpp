/*
 * Opens widgets through the ToolHosting helpers over both the MDI and the docking host and checks
 * the resulting options, frames, visibility and activation. init() makes a bare main window, and a
 * test then calls makeHost() to put the host of its data row into it. open() calls the helper
 * named by a Helper value and brings the different return types down to a WindowHandle. The last
 * test does without a host and looks at what happens to the widgets handed over.
 */
#include "shell/ui/adswindowhost.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/toolhosting.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhostchoice.h"
#include "support/tempworkdir.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// Selects the call open() makes. The two OpenInHost values use the same helper with different
// window flags and dock toggle.
enum class Helper { OpenInHost, OpenInHostWithToggle, AddSubWindow, AddToolWindow };

} // namespace

// Needed to keep the enum in a test data column. It stands outside the unnamed namespace because
// the macro specialises a Qt template.
Q_DECLARE_METATYPE(Helper)

// The three hosting helpers over the real hosts: the options each fills, and what each leaves to
// its caller.
class TestToolHosting : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void helpersFillTheirOptions_data();
    void helpersFillTheirOptions();
    void documentIsNeitherShownNorActivated_data();
    void documentIsNeitherShownNorActivated();
    void toolIsActivatedAndDocksWhereTheHostDocks_data();
    void toolIsActivatedAndDocksWhereTheHostDocks();
    void nullWidgetHostsNothing_data();
    void nullWidgetHostsNothing();
    void widgetWithoutHostIsDeleted();

private:
    void makeHost(bool docking);
    // Returns null when nothing was hosted. The sub-window is reported through sub for the
    // document helpers alone.
    WindowHandle* open(Helper helper, QWidget* widget, QMdiSubWindow** sub = nullptr);

    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<QMainWindow> m_window;
    // Not owned here; it is created for the main window and must not be used after m_window is
    // reset.
    WindowHost* m_host = nullptr;
};

void TestToolHosting::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(1000, 800);
}

// The main window goes first and takes the host and area with it, so the temporary directory still
// exists while they are destroyed.
void TestToolHosting::cleanup()
{
    m_window.reset();
    m_host = nullptr;
    m_dir.reset();
}

// Called by the tests and not by init(), because the kind of host comes from the data row. Tools
// are set to "docked", so the docking host does not float them.
void TestToolHosting::makeHost(bool docking)
{
    auto* area = new MdiArea(m_window.get());
    m_host = WindowHostChoice::fromValues(docking ? "ads" : "mdi", "docked")
                 .createHost(m_window.get(), area);
    m_window->show();
    // Visibility and activation can be relied on only once the window is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

WindowHandle* TestToolHosting::open(Helper helper, QWidget* widget, QMdiSubWindow** sub)
{
    const ToolHosting hosting(m_host);
    QMdiSubWindow* frame = nullptr;
    switch (helper) {
    case Helper::OpenInHost:
        // The frameless hint is there to be found again in the options, which shows that the flags
        // are passed on.
        frame = hosting.openInHost(widget, Qt::FramelessWindowHint, false);
        break;
    case Helper::OpenInHostWithToggle:
        frame = hosting.openInHost(widget, {}, true);
        break;
    case Helper::AddSubWindow:
        frame = hosting.addSubWindow(widget);
        break;
    case Helper::AddToolWindow:
        // This helper already returns a handle, so the function ends here and leaves *sub as the
        // caller set it.
        return hosting.addToolWindow(widget, QStringLiteral("tool.stats"),
                                     QStringLiteral("Kovra Stats"));
    }
    if (sub)
        *sub = frame;
    // The document helpers return the frame, and the host knows which handle belongs to it.
    return frame ? m_host->findHandle(frame) : nullptr;
}

// Two hosts times four helper calls give eight rows. The expected values are the same for both
// hosts. Documents have no id and keep the widget's own title, while a tool takes the id and title
// it was given.
void TestToolHosting::helpersFillTheirOptions_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<Helper>("helper");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("placement");
    QTest::addColumn<bool>("dockToggle");
    QTest::addColumn<int>("flags");
    const int frameless = Qt::FramelessWindowHint;
    for (const bool docking : { false, true }) {
        const QByteArray host = docking ? "docking: " : "mdi: ";
        QTest::newRow(host + "openInHost")
            << docking << Helper::OpenInHost << QString() << QString("Own title")
            << int(WindowOptions::Document) << false << frameless;
        QTest::newRow(host + "openInHost, toggle")
            << docking << Helper::OpenInHostWithToggle << QString() << QString("Own title")
            << int(WindowOptions::Document) << true << 0;
        QTest::newRow(host + "addSubWindow")
            << docking << Helper::AddSubWindow << QString() << QString("Own title")
            << int(WindowOptions::Document) << false << 0;
        QTest::newRow(host + "addToolWindow")
            << docking << Helper::AddToolWindow << QString("tool.stats") << QString("Kovra Stats")
            << int(WindowOptions::Dock) << false << 0;
    }
}

void TestToolHosting::helpersFillTheirOptions()
{
    QFETCH(bool, docking);
    QFETCH(Helper, helper);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(int, placement);
    QFETCH(bool, dockToggle);
    QFETCH(int, flags);
    makeHost(docking);
    auto* widget = new QWidget;
    // Differs from the title passed to addToolWindow(), so the tool rows show that the passed one
    // wins.
    widget->setWindowTitle(QStringLiteral("Own title"));
    WindowHandle* handle = open(helper, widget);
    QVERIFY(handle);
    const WindowOptions& options = handle->options();
    QCOMPARE(options.id, id);
    QCOMPARE(options.title, title);
    QCOMPARE(handle->frame()->windowTitle(), title);
    QCOMPARE(options.placement, placement);
    // From here on, the options that no helper sets must still have their defaults; dockToggle and
    // the flags are the exceptions.
    QVERIFY(!options.size.isValid());
    QVERIFY(options.floatable);
    QVERIFY(options.closable);
    QCOMPARE(options.dockArea, int(WindowOptions::Right));
    QVERIFY(!options.forceDocked);
    QCOMPARE(options.dockToggle, dockToggle);
    QCOMPARE(int(options.windowFlags), flags);
    // Toggling takes a docking host and a window that asked for it, so of the eight rows only
    // "docking: openInHost, toggle" expects true.
    QCOMPARE(m_host->canToggleDocking(handle), docking && dockToggle);
}

void TestToolHosting::documentIsNeitherShownNorActivated_data()
{
    QTest::addColumn<bool>("docking");
    QTest::newRow("mdi") << false;
    QTest::newRow("docking") << true;
}

void TestToolHosting::documentIsNeitherShownNorActivated()
{
    QFETCH(bool, docking);
    makeHost(docking);
    QMdiSubWindow* firstSub = nullptr;
    WindowHandle* first = open(Helper::AddSubWindow, new QWidget, &firstSub);
    QVERIFY(firstSub);
    firstSub->show();
    // Makes another window active first; otherwise there would be no activation for the second
    // document to take away.
    first->activate();
    QTRY_COMPARE(m_host->activeWindow(), first);

    QMdiSubWindow* sub = nullptr;
    WindowHandle* second = open(Helper::OpenInHost, new QWidget, &sub);
    QVERIFY(sub);
    QCOMPARE(second->subWindow(), sub);
    // Showing the sub-window is left to the caller, who may still want to place and size it.
    QVERIFY(!sub->isVisible());
    QCOMPARE(m_host->activeWindow(), first);
}

void TestToolHosting::toolIsActivatedAndDocksWhereTheHostDocks_data()
{
    documentIsNeitherShownNorActivated_data();
}

void TestToolHosting::toolIsActivatedAndDocksWhereTheHostDocks()
{
    QFETCH(bool, docking);
    makeHost(docking);
    // With a document active beforehand, the tool can become the active window only through
    // addToolWindow() itself, as the test never activates it.
    open(Helper::AddSubWindow, new QWidget)->activate();
    WindowHandle* tool = open(Helper::AddToolWindow, new QWidget);
    QVERIFY(tool);
    QTRY_COMPARE(m_host->activeWindow(), tool);
    QVERIFY(tool->content()->isVisible());
    // The docking host gives a dock widget and no sub-window, the MDI host a sub-window and no
    // dock widget.
    QCOMPARE(qobject_cast<QDockWidget*>(tool->frame()) != nullptr, docking);
    QCOMPARE(tool->subWindow() != nullptr, !docking);
}

void TestToolHosting::nullWidgetHostsNothing_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<Helper>("helper");
    for (const bool docking : { false, true }) {
        const QByteArray host = docking ? "docking: " : "mdi: ";
        QTest::newRow(host + "openInHost") << docking << Helper::OpenInHost;
        QTest::newRow(host + "addSubWindow") << docking << Helper::AddSubWindow;
        QTest::newRow(host + "addToolWindow") << docking << Helper::AddToolWindow;
    }
}

void TestToolHosting::nullWidgetHostsNothing()
{
    QFETCH(bool, docking);
    QFETCH(Helper, helper);
    makeHost(docking);
    QMdiSubWindow* sub = nullptr;
    QCOMPARE(open(helper, nullptr, &sub), nullptr);
    // For addToolWindow this only keeps its starting value, since open() does not write to it
    // there.
    QCOMPARE(sub, nullptr);
    QVERIFY(m_host->windows().isEmpty());
}

void TestToolHosting::widgetWithoutHostIsDeleted()
{
    // A widget handed to helpers whose host has gone would stay a stray top-level window.
    const ToolHosting hosting(nullptr);
    // The QPointer turns null when the widget is deleted. No event loop runs before the checks, so
    // the helpers have to delete the widget during the call.
    QPointer<QWidget> document = new QWidget;
    QPointer<QWidget> tool = new QWidget;
    QCOMPARE(hosting.addSubWindow(document), nullptr);
    QCOMPARE(hosting.addToolWindow(tool, QStringLiteral("tool.x"), QStringLiteral("X")), nullptr);
    QVERIFY(document.isNull());
    QVERIFY(tool.isNull());
}

QTEST_MAIN(TestToolHosting)
#include "tst_toolhosting.moc"
