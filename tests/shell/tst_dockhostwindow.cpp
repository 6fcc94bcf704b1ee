/*
 * Checks dock layouts on live windows: the panels of DockHostWindow, the stacked tables of
 * DualTableWidget, and the effect that creating a DualTableWidget has on docking hosts built
 * later. That effect runs through DockingConfig::instance(), whose flags are shared by the process
 * and outlive the widget. The last test therefore resets the flags first and measures a fresh host
 * before and after. Windows are shown and waited for, because positions and heights only settle
 * once they are exposed.
 */
#include "shell/dockingconfig.h"
#include "shell/ui/adswindowhost.h"
#include "shell/ui/dockhostwindow.h"
#include "shell/ui/dockmanager.h"
#include "shell/ui/dualtablewidget.h"
#include "shell/ui/mdiarea.h"
#include "support/tempworkdir.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

namespace {

// Reports a chosen height as its size hint, so two docks can ask for very different shares of a
// column.
class SizedLabel : public QLabel
{
public:
    explicit SizedLabel(int height)
        : m_height(height)
    {
    }
    QSize sizeHint() const override { return QSize(200, m_height); }

private:
    int m_height;
};

// Returns the first dock below the owner with this exact title, or null if there is none.
QDockWidget* dockTitled(const QWidget* owner, const QString& title)
{
    for (QDockWidget* dock : owner->findChildren<QDockWidget*>()) {
        if (dock->windowTitle() == title)
            return dock;
    }
    return nullptr;
}

// Heights of a left dock and a bottom-left one below it, in a fresh docking host.
QPair<int, int> leftColumnHeights()
{
    QMainWindow window;
    window.resize(1000, 800);
    auto* area = new MdiArea(&window);
    // Declared after the window, so the host is destroyed before the window and area it works on.
    AdsWindowHost host(&window, area, false);
    WindowOptions options;
    options.placement = WindowOptions::Dock;
    options.dockArea = WindowOptions::Left;
    // The upper dock asks for 600 pixels and the lower one for 50. Without equal splitting the
    // column follows these hints, with it both get about the same height.
    QWidget* top = host.openWindow(new SizedLabel(600), options)->frame();
    options.dockArea = WindowOptions::LeftBottom;
    QWidget* below = host.openWindow(new SizedLabel(50), options)->frame();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return { -1, -1 };
    // Handles pending layout events before the heights are read.
    QCoreApplication::processEvents();
    return { top->height(), below->height() };
}

} // namespace

class TestDockHostWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void jobListShowsFooThenFoo2();
    void dualTablesStackWithTheirHeaders();
    void dualTablesChangeLaterDockingHosts();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_dir; // MdiArea writes into the current folder
};

void TestDockHostWindow::initTestCase()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestDockHostWindow::jobListShowsFooThenFoo2()
{
    DockHostWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), QSize(400, 300));
    // Retried, because the docking surface takes its size from the window only as resize events
    // are handled.
    QTRY_COMPARE(window.dockManager()->geometry(), window.rect());

    QDockWidget* jobList = dockTitled(&window, "Job List");
    QVERIFY(jobList);
    auto* view = qobject_cast<QListView*>(jobList->widget());
    QVERIFY(view);
    // Exactly two entries, in this order: a further row would fail here although the texts below
    // match.
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->model()->index(0, 0).data().toString(), QString("foo"));
    QCOMPARE(view->model()->index(1, 0).data().toString(), QString("foo2"));
    // Asks the docking manager for the area, so the check does not depend on pixel positions.
    QCOMPARE(window.dockManager()->dockWidgetArea(jobList), Qt::LeftDockWidgetArea);

    QDockWidget* details = dockTitled(&window, "Job Details");
    QDockWidget* logs = dockTitled(&window, "Logs");
    QVERIFY(details && logs);
    QCOMPARE(window.dockManager()->dockWidgetArea(details), Qt::RightDockWidgetArea);
    QCOMPARE(window.dockManager()->dockWidgetArea(logs), Qt::BottomDockWidgetArea);
    QCOMPARE(qobject_cast<QTextEdit*>(details->widget())->placeholderText(),
             QString("Job details will appear here..."));
    QCOMPARE(qobject_cast<QTextEdit*>(logs->widget())->placeholderText(), QString("Job logs..."));
}

void TestDockHostWindow::dualTablesStackWithTheirHeaders()
{
    DualTableWidget widget;
    widget.resize(500, 400);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(widget.minimumSize(), QSize(400, 300));
    // The docking surface sits in no layout yet must cover the opaque widget.
    QTRY_COMPARE(widget.dockManager()->geometry(), widget.rect());
    // The first comparison could pass on the initial size alone. The resize shows that the surface
    // keeps following the widget.
    widget.resize(640, 480);
    QTRY_COMPARE(widget.dockManager()->geometry(), QRect(0, 0, 640, 480));

    const QStringList top{ "Column 1", "Column 2", "Column 3" };
    const QStringList bottom{ "Data A", "Data B", "Data C" };
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(widget.topTable()->horizontalHeaderItem(c)->text(), top[c]);
        QCOMPARE(widget.bottomTable()->horizontalHeaderItem(c)->text(), bottom[c]);
    }
    // The last column takes up the remaining width, so no empty strip is left beside it.
    QVERIFY(widget.topTable()->horizontalHeader()->stretchLastSection());
    QDockWidget* topDock = dockTitled(&widget, "Top Table");
    QDockWidget* bottomDock = dockTitled(&widget, "Bottom Table");
    QVERIFY(topDock && bottomDock);
    QCOMPARE(widget.dockManager()->dockWidgetArea(topDock), Qt::TopDockWidgetArea);
    QCOMPARE(widget.dockManager()->dockWidgetArea(bottomDock), Qt::BottomDockWidgetArea);
    // Compares real positions as well: the upper dock has to end above the line where the lower
    // one begins.
    QVERIFY(topDock->geometry().bottom() < bottomDock->geometry().top());
}

void TestDockHostWindow::dualTablesChangeLaterDockingHosts()
{
    // Earlier tests in this process may have changed the shared flags, so the measurement starts
    // from the defaults.
    DockingConfig::instance().setFlags(DockingConfig::kDefaultFlags);
    const QPair<int, int> before = leftColumnHeights();
    QVERIFY(before.first > 0 && before.second > 0);
    // The heights have to differ clearly at first. If they were already equal, the comparison at
    // the end would prove nothing.
    QVERIFY2(qAbs(before.first - before.second) > 20,
             qPrintable(QString("%1 / %2").arg(before.first).arg(before.second)));

    {
        // Creating the widget is enough to change the flags, and they have to stay changed after
        // it is destroyed.
        DualTableWidget widget;
    }
    const quint32 flags = DockingConfig::instance().flags();
    QVERIFY(flags & DockingConfig::EqualSplitOnInsertion);
    QVERIFY(flags & DockingConfig::DragPreviewShowsContentPixmap); // switched off, then on again
    QVERIFY(flags & DockingConfig::DoubleClickUndocksWidget);
    // These two have to be off, so the widget sets a definite combination and does not merely add
    // flags.
    QVERIFY(!(flags & DockingConfig::DragPreviewIsDynamic));
    QVERIFY(!(flags & DockingConfig::AllTabsHaveCloseButton));

    const QPair<int, int> after = leftColumnHeights();
    // Allows two pixels, since an odd height cannot be halved: 751 pixels split into 375 and 376.
    QVERIFY2(qAbs(after.first - after.second) <= 2,
             qPrintable(QString("%1 / %2").arg(after.first).arg(after.second)));
}

QTEST_MAIN(TestDockHostWindow)
#include "tst_dockhostwindow.moc"
