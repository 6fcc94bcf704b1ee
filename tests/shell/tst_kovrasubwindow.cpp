/*
 * Runs framed sub-windows in a real QMdiArea and drives them by mouse: resize grips, title bar
 * dragging, double click and buttons, along with activation, layout and destruction. Each test
 * gets its own shown area, adds windows at a known geometry through addWindow() and compares
 * geometry or state afterwards. Grips and title bar are fed hand-made mouse events in global
 * coordinates, sent directly, so most geometry can be checked straight after. State that may
 * change through the event loop is polled instead.
 */
#include "shell/ui/kovrasubwindow.h"
#include "shell/ui/kovratitlebar.h"
#include "shell/ui/resizehandle.h"
#include "support/windowactivation.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The local position is worked out anew for each event, so it stays right when an earlier move has
// already shifted the target. sendEvent() delivers before it returns, which lets callers check the
// outcome on their next line.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at the widget's centre, moves by delta with the button held, and releases.
void drag(QWidget* target, const QPoint& delta, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint start = target->mapToGlobal(target->rect().center());
    // The two button arguments differ in meaning: the first is the button that caused the event,
    // the second those held after it. So a move has no causing button, and the release leaves none
    // held.
    sendMouse(target, QEvent::MouseButtonPress, start, button, button);
    sendMouse(target, QEvent::MouseMove, start + delta, Qt::NoButton, button);
    sendMouse(target, QEvent::MouseButtonRelease, start + delta, button, Qt::NoButton);
}

} // namespace

class TestKovraSubWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gripsFollowTheBorder();
    void gripsKeepTheOppositeSide_data();
    void gripsKeepTheOppositeSide();
    void gripsIgnoreOtherButtons();
    void titleBarDragMovesOnlyWithTheLeftButton();
    void doubleClickTogglesMaximised();
    void buttonsMinimiseAndClose();
    void titleBarDimsWhenAnotherWindowIsActive();
    void contentSitsBelowTheTitleBar();
    void destroyedActiveWindowRunsNoSlotOfItsOwn();

private:
    KovraSubWindow* addWindow(const QRect& geometry);

    std::unique_ptr<QMdiArea> m_area;
};

void TestKovraSubWindow::init()
{
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
}

void TestKovraSubWindow::cleanup()
{
    // Deletes the area together with the sub-windows still in it, so no window or activation state
    // reaches the next test.
    m_area.reset();
}

// The area owns the window returned here, so tests use the pointer without deleting it, apart from
// the one that is about destruction. The geometry is set after show() because the area may place a
// window itself when it is first shown.
KovraSubWindow* TestKovraSubWindow::addWindow(const QRect& geometry)
{
    auto* sub = new KovraSubWindow;
    sub->setWidget(new QLabel("content"));
    m_area->addSubWindow(sub);
    sub->show();
    sub->setGeometry(geometry);
    return sub;
}

void TestKovraSubWindow::gripsFollowTheBorder()
{
    KovraSubWindow* sub = addWindow(QRect(50, 40, 300, 200));
    QVERIFY(sub->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QList<ResizeHandle*> handles = sub->resizeHandles();
    QCOMPARE(handles.size(), 8);
    // The list is not sorted by edge number: entry 0 is edge 4, entry 1 is edge 0, entry 2 is edge
    // 5, and so on.
    const QList<int> order{ 4, 0, 5, 2, 3, 6, 1, 7 };
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(handles[i]->edge()), order[i]);
    // Corners are 8 x 8 and edges 6 thick, filling the gap between two corners. For this 300 x 200
    // window that gives lengths of 300 - 16 = 284 and 200 - 16 = 184, and the right edge starts at
    // 300 - 6 = 294.
    QCOMPARE(sub->resizeHandle(ResizeHandle::TopLeftCorner)->geometry(), QRect(0, 0, 8, 8));
    QCOMPARE(sub->resizeHandle(ResizeHandle::TopEdge)->geometry(), QRect(8, 0, 284, 6));
    QCOMPARE(sub->resizeHandle(ResizeHandle::RightEdge)->geometry(), QRect(294, 8, 6, 184));
    QCOMPARE(sub->resizeHandle(ResizeHandle::BottomEdge)->geometry(), QRect(8, 194, 284, 6));
    QCOMPARE(sub->resizeHandle(ResizeHandle::BottomRightCorner)->geometry(), QRect(292, 192, 8, 8));
    QCOMPARE(sub->resizeHandle(ResizeHandle::LeftEdge)->cursor().shape(), Qt::SizeHorCursor);
    QCOMPARE(sub->resizeHandle(ResizeHandle::TopRightCorner)->cursor().shape(),
             Qt::SizeBDiagCursor);
    // The bar leaves a border of one pixel at the left, top and right, hence 300 - 2 = 298; its
    // height is its own choice.
    QCOMPARE(sub->titleBar()->geometry(), QRect(1, 1, 298, sub->titleBar()->height()));
}

void TestKovraSubWindow::gripsKeepTheOppositeSide_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    const QRect start(100, 100, 300, 200); // right 399, bottom 299
    // The width stops at 100 and the right side stays at 399, so the left side ends at 399 - 100 +
    // 1 = 300 instead of 500.
    QTest::newRow("left past right")
        << int(ResizeHandle::LeftEdge) << QPoint(400, 0) << QRect(300, 100, 100, 200);
    // The height stops at 60 and the bottom stays at 299, so the top ends at 299 - 60 + 1 = 240.
    QTest::newRow("top past bottom")
        << int(ResizeHandle::TopEdge) << QPoint(0, 300) << QRect(100, 240, 300, 60);
    QTest::newRow("right past left")
        << int(ResizeHandle::RightEdge) << QPoint(-400, 0) << QRect(100, 100, 100, 200);
    QTest::newRow("bottom up") << int(ResizeHandle::BottomEdge) << QPoint(0, -500)
                               << QRect(100, 100, 300, 60);
    // A side grip follows its own axis only: the 30 downwards is dropped, while the 50 to the left
    // makes the width 350.
    QTest::newRow("left wider") << int(ResizeHandle::LeftEdge) << QPoint(-50, 30)
                                << QRect(50, 100, 350, 200);
    QTest::newRow("top-left both")
        << int(ResizeHandle::TopLeftCorner) << QPoint(-20, -10) << QRect(80, 90, 320, 210);
    // Both limits apply at once. The right side and the top stay put, which leaves the left at
    // 300, the top at 100 and a size of 100 x 60.
    QTest::newRow("bottom-left squashed")
        << int(ResizeHandle::BottomLeftCorner) << QPoint(500, -500) << QRect(300, 100, 100, 60);
    QTest::newRow("bottom-right grows")
        << int(ResizeHandle::BottomRightCorner) << QPoint(25, 15) << start.adjusted(0, 0, 25, 15);
    // The fixed corner is the bottom-left one: x stays 100, and the top comes down to 240 so that
    // the bottom remains 299.
    QTest::newRow("top-right squashed")
        << int(ResizeHandle::TopRightCorner) << QPoint(-500, 500) << QRect(100, 240, 100, 60);
}

void TestKovraSubWindow::gripsKeepTheOppositeSide()
{
    QFETCH(int, edge);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    ResizeHandle* handle = sub->resizeHandle(edge);
    QVERIFY(handle);
    drag(handle, delta);
    // The whole rectangle is compared, so a side that drifts during the drag fails the row even
    // when the size is right.
    QCOMPARE(sub->geometry(), expected);
    QVERIFY(!handle->isDragging());
}

void TestKovraSubWindow::gripsIgnoreOtherButtons()
{
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    // The same drag with the left button would be a plain resize to 380 wide, well clear of any
    // limit.
    drag(sub->resizeHandle(ResizeHandle::RightEdge), QPoint(80, 0), Qt::RightButton);
    QCOMPARE(sub->geometry(), QRect(100, 100, 300, 200));
}

void TestKovraSubWindow::titleBarDragMovesOnlyWithTheLeftButton()
{
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    KovraTitleBar* bar = sub->titleBar();
    // The events go to the label inside the bar, so the test also covers that a drag begun on the
    // title text moves the window.
    QWidget* label = bar->titleLabel();
    const QPoint start = label->mapToGlobal(label->rect().center());

    sendMouse(label, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    QVERIFY(!bar->isDragging());
    sendMouse(label, QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::RightButton);
    sendMouse(label, QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton);
    QCOMPARE(sub->pos(), QPoint(100, 100));

    sendMouse(label, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(bar->isDragging());
    sendMouse(label, QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
    // 100 + 40 and 100 + 30: the window follows during the move, before the button is released.
    QCOMPARE(sub->pos(), QPoint(140, 130));
    sendMouse(label, QEvent::MouseButtonRelease, start + QPoint(40, 30), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(!bar->isDragging());
    QCOMPARE(sub->size(), QSize(300, 200));
}

void TestKovraSubWindow::doubleClickTogglesMaximised()
{
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    QTest::mouseDClick(sub->titleBar()->titleLabel(), Qt::LeftButton);
    QTRY_VERIFY(sub->isMaximized());
    QTest::mouseDClick(sub->titleBar()->titleLabel(), Qt::LeftButton);
    QTRY_VERIFY(!sub->isMaximized());
}

void TestKovraSubWindow::buttonsMinimiseAndClose()
{
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    auto* minimise = sub->titleBar()->findChild<QAbstractButton*>("btnMinimize");
    auto* close = sub->titleBar()->findChild<QAbstractButton*>("btnClose");
    QCOMPARE(minimise->text(), QString(QChar(0x2014)));
    QCOMPARE(close->text(), QString(QChar(0x00D7)));
    QTest::mouseClick(minimise, Qt::LeftButton);
    QTRY_VERIFY(sub->isMinimized());
    // QPointer becomes null when its object is deleted, so the last check requires that closing
    // destroys the window rather than hiding it.
    QPointer<KovraSubWindow> guard(sub);
    // Brought back from the minimised state before the close button is clicked.
    sub->showNormal();
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
}

void TestKovraSubWindow::titleBarDimsWhenAnotherWindowIsActive()
{
    KovraSubWindow* first = addWindow(QRect(0, 0, 300, 200));
    KovraSubWindow* second = addWindow(QRect(320, 0, 300, 200));
    m_area->setActiveSubWindow(first);
    QVERIFY(first->titleBar()->isActive());
    // The style sheet has to change along with the flag: this background belongs to the active
    // bar, #181c23 to the inactive one.
    QVERIFY(first->titleBar()->styleSheet().contains("#1e2330"));
    QVERIFY(!second->titleBar()->isActive());

    m_area->setActiveSubWindow(second);
    QVERIFY(second->titleBar()->isActive());
    QVERIFY(!first->titleBar()->isActive());
    QVERIFY(first->titleBar()->styleSheet().contains("#181c23"));

    // Outside any documents area a sub-window counts as inactive.
    KovraSubWindow loose;
    // Called by hand because no area is there to report an activation.
    loose.updateActiveState();
    QVERIFY(!loose.titleBar()->isActive());
}

void TestKovraSubWindow::destroyedActiveWindowRunsNoSlotOfItsOwn()
{
    QVERIFY(testsupport::showActive(*m_area));
    addWindow(QRect(0, 0, 300, 200));
    KovraSubWindow* sub = addWindow(QRect(320, 0, 300, 200));
    m_area->setActiveSubWindow(sub);
    QTRY_VERIFY(sub->titleBar()->isActive());

    // ~QMdiSubWindow reported the state change after ~KovraSubWindow had run, and the window's
    // own slot ran on the half-destroyed object.
    int reportsWhileDying = 0;
    bool ownSlotStillConnected = false;
    QMdiArea* area = m_area.get();
    // The area is the context object, so this connection does not depend on the dying window as
    // its receiver. The lambda writes to locals of this function, which are still there because
    // the delete happens below.
    connect(sub, &QMdiSubWindow::windowStateChanged, area, [&, sub, area] {
        // Once ~KovraSubWindow has finished, the object is only a QMdiSubWindow and the cast gives
        // null. Reports that come earlier, while the window is whole, are skipped.
        if (qobject_cast<KovraSubWindow*>(sub))
            return;
        ++reportsWhileDying;
        // disconnect() returns true only if there was a connection to remove, so it serves as the
        // probe here. The old value comes first, so a connection found once stays recorded.
        ownSlotStillConnected = ownSlotStillConnected
            || disconnect(sub, &QMdiSubWindow::windowStateChanged, sub,
                          &KovraSubWindow::updateActiveState)
            || disconnect(area, &QMdiArea::subWindowActivated, sub,
                          &KovraSubWindow::updateActiveState);
    });
    delete sub;
    // Without at least one report during destruction the probe would never have run, and the check
    // below would pass without proving anything.
    QVERIFY(reportsWhileDying > 0);
    QVERIFY(!ownSlotStillConnected);
}

void TestKovraSubWindow::contentSitsBelowTheTitleBar()
{
    KovraSubWindow* sub = addWindow(QRect(100, 100, 300, 200));
    // A second size makes the layout work again after the window has been set up.
    sub->resize(320, 220);
    QWidget* content = sub->widget();
    const int barHeight = sub->titleBar()->height();
    QVERIFY(barHeight > 0);
    // One pixel of border on three sides, and the title bar's full height at the top.
    QCOMPARE(sub->layout()->contentsMargins(), QMargins(1, barHeight, 1, 1));
    // Polled because a layout may be applied only when the event loop runs.
    QTRY_COMPARE(content->geometry().top(), barHeight);
}

QTEST_MAIN(TestKovraSubWindow)
#include "tst_kovrasubwindow.moc"
