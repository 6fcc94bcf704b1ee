#include "app/mainwindow.h"
#include "jobs/cjob.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/clippedtexts.h"
#include "support/mainwindowrig.h"
#include "support/standinsession.h"
#include "support/windowactivation.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// The one job on offer, which the combined plot views below are opened for.
const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {
  "STATUS_DREHZAHL": { "sets": [[ { "name": "N", "format": "real", "value": 800 } ]] }
} } } })";

// Text for failure messages: a 300 by 200 rectangle at 10,20 reads "10,20 300x200".
QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The main window and its documents on the screen the test runs on, whatever its size: windows
// stay where the user can reach them. One process, one kovra.ini, emptied for every window.
class TestMainWindowWindowFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void tilingAndCascadingKeepTheWindowOnTheScreen();
    void savedGeometryLargerThanTheScreenIsRestoredInsideIt();
    void largeViewsOpenInsideTheDocumentsArea_data();
    void largeViewsOpenInsideTheDocumentsArea();
    void documentsCloseWithCtrlF4_data();
    void documentsCloseWithCtrlF4();
    void toolsOpenWithTheirTextsWhole_data();
    void toolsOpenWithTheirTextsWhole();

private:
    // On an emptied kovra.ini.
    MainWindow& openWindow(bool docking);
    void showNewWindow();
    // Leaves out the room that panels and task bars take. It asks the window for its screen, so a
    // window must exist.
    QRect available() const { return m_window->screen()->availableGeometry(); }

    // Members are destroyed from the last to the first, so the window goes before the credential
    // store and the session it was running on.
    std::unique_ptr<testsupport::StandinSession> m_session;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowWindowFit::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    m_credentials = CredentialStore::inMemory();
    // The store is registered by plain pointer while this object keeps the ownership, so
    // cleanupTestCase() has to unregister it before the member is destroyed.
    CredentialStore::setInstance(m_credentials.get());
}

void TestMainWindowWindowFit::cleanupTestCase()
{
    CredentialStore::setInstance(nullptr);
}

void TestMainWindowWindowFit::cleanup()
{
    // Runs after a failed test too, so no window is left over for the next one.
    m_window.reset();
}

// The reference is good until the next call or cleanup(), both of which destroy the window.
MainWindow& TestMainWindowWindowFit::openWindow(bool docking)
{
    // The old window must be gone before the settings are emptied, since closing a window stores
    // its geometry, and the new one must be built after that to start from the emptied file.
    m_window.reset();
    testsupport::freshMainWindowSettings(docking);
    showNewWindow();
    // The size a user of a mid-sized screen has, where the screen allows it.
    const QSize size = QSize(1280, 800).boundedTo(available().size());
    m_window->resize(size);
    m_window->move(available().topLeft());
    // QVERIFY returns without a value and so cannot stand in a function that returns a reference.
    // A warning is printed instead, and the test's own checks decide.
    if (!QTest::qWaitFor([this, size] { return m_window->size() == size; }, 5000))
        qWarning("the main window kept its size");
    return *m_window;
}

// Leaves the settings alone, unlike openWindow(), so a test can start a second window on what the
// first one saved.
void TestMainWindowWindowFit::showNewWindow()
{
    m_window = std::make_unique<MainWindow>(QStringList{ QStringLiteral("Kovr0") });
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the main window was not exposed");
}

void TestMainWindowWindowFit::tilingAndCascadingKeepTheWindowOnTheScreen()
{
    // With the documents area's scroll bars off, tiling windows wider than half the area grew
    // the main window past the screen, and that width was saved for the next start.
    MainWindow& window = openWindow(false);
    const QSize before = window.size();
    for (int i = 0; i < 2; ++i) {
        auto* wide = new QLabel(QStringLiteral("wide"));
        // Two such windows cannot stand side by side: in an area 1000 wide each needs 700,
        // together 1400. Tiling has to cope with that without widening the main window.
        wide->setMinimumWidth(window.documentsArea()->viewport()->width() * 7 / 10);
        window.addSubWindow(wide)->show();
    }
    window.windowHost()->tileWindows();
    // A main window that wants to grow does so only when the pending layout events are handled, so
    // the size is compared after them.
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), before);
    window.windowHost()->cascadeWindows();
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), before);
    QVERIFY2(available().contains(window.frameGeometry()),
             qPrintable(describe(window.frameGeometry())));
}

void TestMainWindowWindowFit::savedGeometryLargerThanTheScreenIsRestoredInsideIt()
{
    // The saved width used to come back as it was, its right part off the screen.
    MainWindow& first = openWindow(false);
    const QRect screen = available();
    // Too wide on purpose: with 1920 available the width is 2220, and from 40 the window reaches
    // 340 past the right edge. The height fits, so only the width has to be corrected.
    first.setGeometry(screen.x() + 40, screen.y(), screen.width() + 300, screen.height() * 3 / 4);
    QTRY_COMPARE(first.width(), screen.width() + 300);
    QVERIFY(first.close());
    const QByteArray saved = AppSettings::instance()
                                 ->value(QStringLiteral("windows"), QStringLiteral("geometry"))
                                 .toByteArray();
    // The settings were emptied before this window was built, so whatever is found here was saved
    // by it.
    QVERIFY(!saved.isEmpty());

    // openWindow() would empty the file and lose the saved geometry, so the second window is made
    // by hand.
    m_window.reset();
    showNewWindow();
    m_window->restoreWindowState();
    QTRY_VERIFY2(available().contains(m_window->frameGeometry()),
                 qPrintable(describe(m_window->frameGeometry())));
    // Being inside the screen is not enough, as a window of default size would be too. At least
    // nine tenths of the width, 1728 of 1920, shows that the saved size was cut down rather than
    // dropped.
    QVERIFY(m_window->width() >= screen.width() * 9 / 10);
}

void TestMainWindowWindowFit::largeViewsOpenInsideTheDocumentsArea_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<bool>("surface"); // the 3D surface action, else the combined plots
    QTest::newRow("mdi, LineStrip + Unified") << false << false;
    QTest::newRow("mdi, 3D Surface") << false << true;
    QTest::newRow("docking, LineStrip + Unified") << true << false;
    QTest::newRow("docking, 3D Surface") << true << true;
}

void TestMainWindowWindowFit::largeViewsOpenInsideTheDocumentsArea()
{
    // Both opened at their fixed sizes beside the ECU list, the close button past the area's
    // right edge.
    QFETCH(bool, docking);
    QFETCH(bool, surface);
    MainWindow& window = openWindow(docking);
    QWidget* viewport = window.documentsArea()->viewport();
    WindowHandle* list = WindowHandle::forWidget(window.ecuJobListWindow());
    QVERIFY(list);
    // In MDI the list's frame settles at the full height of the area, and its final geometry is
    // needed for the overlap check below.
    if (!docking)
        QTRY_COMPARE(list->frame()->height(), viewport->height());

    QWidget* frame = nullptr;
    if (surface) {
        // Triggering an action returns no window, so the new one is found as the handle missing
        // from this earlier list.
        const QList<WindowHandle*> before = window.windowHost()->windows();
        window.findChild<QAction*>(QStringLiteral("actionMap3D"))->trigger();
        for (WindowHandle* handle : window.windowHost()->windows()) {
            if (!before.contains(handle))
                frame = handle->frame();
        }
    } else {
        QWidget* view = JobViews::instance()->open(
            CJob("D_MOTOR", "STATUS_DREHZAHL"), JobViews::LineStripUnified, JobLeaseMode::Observe);
        QVERIFY(view);
        frame = WindowHandle::forWidget(view)->frame();
    }
    QVERIFY(frame);
    QTRY_VERIFY(frame->isVisible());
    QCoreApplication::processEvents();
    // The area's rectangle starts at 0,0, the origin that the geometry of an MDI frame is counted
    // from, so the two compare directly.
    QVERIFY2(viewport->rect().contains(frame->geometry()),
             qPrintable(describe(frame->geometry()) + " in " + describe(viewport->rect())));
    // Overlap is ruled out only where both fit: a list of 300 and a view of 600 fit into 1000,
    // while a view of 800 may cover part of the list.
    if (!docking && frame->width() + list->frame()->width() <= viewport->width())
        QVERIFY(!frame->geometry().intersects(list->frame()->geometry()));
    // Fitting in must not be bought by squeezing the view below the size its contents need.
    QVERIFY(frame->width() >= frame->minimumSizeHint().width());
}

void TestMainWindowWindowFit::documentsCloseWithCtrlF4_data()
{
    QTest::addColumn<bool>("combined");
    QTest::newRow("plain document") << false;
    QTest::newRow("LineStrip + Unified") << true;
}

void TestMainWindowWindowFit::documentsCloseWithCtrlF4()
{
    // The documents' close key of the platform the program is made for did nothing here.
    QFETCH(bool, combined);
    MainWindow& window = openWindow(false);
    // The key press goes to the window with the focus, so the main window has to be the active one
    // first.
    QVERIFY(testsupport::showActive(window));
    QWidget* content = nullptr;
    if (combined) {
        content = JobViews::instance()->open(CJob("D_MOTOR", "STATUS_DREHZAHL"),
                                             JobViews::LineStripUnified, JobLeaseMode::Observe);
    } else {
        content = new QLineEdit;
        window.addSubWindow(content)->show();
    }
    QVERIFY(content);
    WindowHandle* handle = WindowHandle::forWidget(content);
    // Closing may delete the frame or just hide it. The QPointer makes both visible, and the last
    // check accepts either.
    QPointer<QWidget> frame = handle->frame();
    handle->activate();
    QTRY_VERIFY(frame->isVisible());
    QTRY_VERIFY(QGuiApplication::focusWindow());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_F4, Qt::ControlModifier);
    QTRY_VERIFY(frame.isNull() || !frame->isVisible());
}

void TestMainWindowWindowFit::toolsOpenWithTheirTextsWhole_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<QString>("action");
    // Six rows, three tools in each of the two layouts, named like "docking, actionLogging".
    for (const bool docking : { false, true }) {
        for (const char* action : { "actionLogging", "actionScripts", "actionCustom_expressions" })
            QTest::addRow("%s, %s", docking ? "docking" : "mdi", action)
                << docking << QString::fromLatin1(action);
    }
}

void TestMainWindowWindowFit::toolsOpenWithTheirTextsWhole()
{
    // They opened at sizes of their own, below what their controls need: buttons read
    // "ad Examp", "ear Outp", and the expressions' columns were out of sight.
    QFETCH(bool, docking);
    QFETCH(QString, action);
    const QFont before = QApplication::font();
    QFont larger = before; // a wider font than the forms were drawn with
    // The font is enlarged before the window is built, so the tools work out their sizes with it:
    // 10 points become 13.
    larger.setPointSizeF(before.pointSizeF() * 1.3);
    QApplication::setFont(larger);
    MainWindow& window = openWindow(docking);
    const QList<WindowHandle*> opened = window.windowHost()->windows();
    window.findChild<QAction*>(action)->trigger();
    WindowHandle* tool = nullptr;
    for (WindowHandle* handle : window.windowHost()->windows()) {
        if (!opened.contains(handle))
            tool = handle;
    }
    QVERIFY(tool);
    tool->activate();
    QTRY_VERIFY(tool->content()->isVisible());
    QCoreApplication::processEvents();
    QApplication::setFont(before);
    const QStringList clipped = testsupport::clippedTexts(tool->frame());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    // Its columns show whole, or it takes all the room beside the ECU list.
    auto* table = tool->content()->findChild<QTableView*>(QStringLiteral("tblExpressions"));
    // Tools without this table are done once their texts have been checked.
    if (!table)
        return;
    // The header's length is the sum of its column widths, so when it fits the viewport no column
    // has to be scrolled to.
    const bool columnsShow = table->horizontalHeader()->length() <= table->viewport()->width();
    // Only a tool in an MDI window has the second way out, reaching the right edge of the area.
    // Both right() values count from 0, so in an area 1000 wide they meet at 999.
    if (tool->subWindow())
        QVERIFY(columnsShow
                || tool->subWindow()->geometry().right()
                    == window.documentsArea()->viewport()->rect().right());
    else
        QVERIFY(columnsShow);
}

QTEST_MAIN(TestMainWindowWindowFit)
#include "tst_mainwindowwindowfit.moc"
