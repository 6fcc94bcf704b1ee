/*
 * Drives the graphic screen widget with synthetic mouse and wheel events and checks its state, its
 * signals and its pixels. QtTest calls init() before and cleanup() after each test function and
 * data row, so zoom, pan, held key and overlay never carry over. Events are delivered
 * synchronously, which lets a test read pressedKey(), pan() or a signal spy right after sending.
 * Target positions are computed from the widget's current rectangle, so they stay valid after a
 * resize.
 */
#include "inpaengine/src/runtime/frame_renderer.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace Inpa;
using namespace Inpa::FrameRenderer;

namespace {

// One wheel event of a data row. The delta uses Qt's angle units, 120 to a notch; with ctrl set
// the rows expect zooming instead of scrolling.
struct Wheel
{
    int delta = 0;
    bool ctrl = false;
};

// Sends one left-button event straight to the widget and returns once it is handled. The button
// fields follow Qt's convention: a move names no button but lists the left one as held, while a
// release names the left button and lists nothing as held. Without the held button a move would
// not count as part of a drag.
void mouse(QWidget& widget, QEvent::Type type, QPointF position,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, held, modifiers);
    QApplication::sendEvent(&widget, &event);
}

// Leaves the pixel delta empty, so the vertical angle delta is the only movement the widget can
// act on.
void sendWheel(QWidget& widget, Wheel w, QPointF position = QPointF(100, 100))
{
    QWheelEvent event(position, widget.mapToGlobal(position), QPoint(), QPoint(0, w.delta),
                      Qt::NoButton, w.ctrl ? Qt::ControlModifier : Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// Builds an equal frame on each call, so a test can render its expected image from a second copy
// and compare it with what the screen shows.
InpaFrame sampleFrame()
{
    InpaFrame frame;
    frame.title = QStringLiteral("DEMO");
    frame.menuItems << MenuItem{ 3, QStringLiteral("Read"), true, false };
    frame.textItems << TextItem{ 2, 4, QStringLiteral("Speed"), 1, 0, 0, 0 };
    UserBox box;
    box.number = 1;
    box.row = 5;
    box.col = 5;
    box.height = 10;
    box.width = 30;
    box.back = 14;
    frame.userBoxes << box;
    return frame;
}

} // namespace

// Lets a list of wheel events pass through addColumn() and QFETCH. The macro specialises a Qt
// template and so has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Wheel>)

class TestInpaGraphicScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sizeHintsAndZoomRange();
    void keyButtonClick_data();
    void keyButtonClick();
    void dragPansOnlyTheMagnifiedContent();
    void doubleClickOutsideTheKeysResetsTheZoom();
    void wheel_data();
    void wheel();
    void overlayTakesPressesAwayFromTheKeys();
    void renderToIgnoresZoomOverlayAndHeldKey();
    void paintMagnifiesTheContentUnderUnchangedChrome();

private:
    // Recomputed on each call rather than cached, because one test resizes the screen halfway
    // through.
    FrameLayout layout() const { return computeFrameLayout(QRectF(m_screen->rect())); }
    // The index counts from 0 while the F-keys count from 1: index 2 is F3 and index 9 is F10.
    QPointF button(int index) const { return layout().keyButtons[index].center(); }

    std::unique_ptr<InpaGraphicScreen> m_screen;
};

void TestInpaGraphicScreen::init()
{
    m_screen = std::make_unique<InpaGraphicScreen>();
    // Visible, so that resizes reach it, but never mapped over the pointer of another test.
    m_screen->setAttribute(Qt::WA_DontShowOnScreen);
    // A fixed size keeps the layout, and with it the click positions, the same for each test.
    m_screen->resize(960, 620);
    m_screen->show();
    m_screen->setFrame(sampleFrame());
}

void TestInpaGraphicScreen::cleanup()
{
    m_screen.reset();
}

// A zoom step multiplies by 1.15 within the range 1 to 4, and zoomChanged is emitted only when the
// value really changes.
void TestInpaGraphicScreen::sizeHintsAndZoomRange()
{
    QCOMPARE(m_screen->sizeHint(), QSize(960, 620));
    QCOMPARE(m_screen->minimumSizeHint(), QSize(320, 220));
    QCOMPARE(m_screen->focusPolicy(), Qt::NoFocus);

    QSignalSpy zoomed(m_screen.get(), &InpaGraphicScreen::zoomChanged);
    // The screen starts at zoom 1, the lower end, so neither call has anything to change or to
    // report.
    m_screen->zoomOut();
    m_screen->resetZoom();
    QCOMPARE(zoomed.count(), 0);

    m_screen->zoomIn();
    QCOMPARE(zoomed.count(), 1);
    QCOMPARE(zoomed.last().at(0).toDouble(), 1.15);
    // More steps than needed: 1.15 to the 9th is about 3.52 and to the 10th about 4.05, so the
    // tenth step is cut to 4.0 and the rest do nothing.
    for (int i = 0; i < 20; ++i)
        m_screen->zoomIn();
    QCOMPARE(m_screen->zoom(), 4.0);
    const int atTop = int(zoomed.count());
    m_screen->zoomIn();
    QCOMPARE(zoomed.count(), atTop);

    m_screen->resetZoom();
    QCOMPARE(m_screen->zoom(), 1.0);
    QCOMPARE(m_screen->pan(), QPointF(0, 0));
    QCOMPARE(zoomed.count(), atTop + 1);
}

// A pressed value of -1 stands for a press on the grid, off the key bar. The items column lists
// the expected fKeyClicked arguments: index plus 1, and 10 more with Shift, so index 2 gives 3 or
// 13. An empty list means that no click may be reported.
void TestInpaGraphicScreen::keyButtonClick_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("released");
    QTest::addColumn<bool>("shiftHeld");
    QTest::addColumn<bool>("shiftState");
    QTest::addColumn<QList<int>>("items");
    QTest::newRow("release on the same key") << 2 << 2 << false << false << QList<int>{ 3 };
    QTest::newRow("release on another key") << 2 << 3 << false << false << QList<int>{};
    QTest::newRow("Shift held") << 2 << 2 << true << false << QList<int>{ 13 };
    QTest::newRow("Shift state set") << 2 << 2 << false << true << QList<int>{ 13 };
    QTest::newRow("F10") << 9 << 9 << false << false << QList<int>{ 10 };
    QTest::newRow("press off the keys") << -1 << 2 << false << false << QList<int>{};
}

void TestInpaGraphicScreen::keyButtonClick()
{
    QFETCH(int, pressed);
    QFETCH(int, released);
    QFETCH(bool, shiftHeld);
    QFETCH(bool, shiftState);
    QFETCH(QList<int>, items);
    // Shift can come from this stored state or from the modifiers of the mouse event; either one
    // alone must add the 10.
    m_screen->setShiftDown(shiftState);
    QSignalSpy clicked(m_screen.get(), &InpaGraphicScreen::fKeyClicked);
    const Qt::KeyboardModifiers modifiers = shiftHeld ? Qt::ShiftModifier : Qt::NoModifier;

    mouse(*m_screen, QEvent::MouseButtonPress,
          pressed < 0 ? layout().grid.center() : button(pressed), modifiers);
    // The column serves as the expected value too: a press off the keys must leave pressedKey() at
    // -1.
    QCOMPARE(m_screen->pressedKey(), pressed);
    mouse(*m_screen, QEvent::MouseButtonRelease, button(released), modifiers);
    QCOMPARE(m_screen->pressedKey(), -1);

    QList<int> got;
    for (const QList<QVariant>& args : clicked)
        got << args.at(0).toInt();
    QCOMPARE(got, items);
}

// Pan is the offset into the magnified content. It can run from 0 to (zoom - 1) times the content
// size on each axis, so at zoom 1 a drag has nowhere to go.
void TestInpaGraphicScreen::dragPansOnlyTheMagnifiedContent()
{
    const QPointF inside = contentRect(layout()).center();
    mouse(*m_screen, QEvent::MouseButtonPress, inside);
    mouse(*m_screen, QEvent::MouseMove, inside - QPointF(50, 30));
    mouse(*m_screen, QEvent::MouseButtonRelease, inside - QPointF(50, 30));
    QCOMPARE(m_screen->pan(), QPointF(0, 0));

    m_screen->resetZoom();
    QSignalSpy zoomed(m_screen.get(), &InpaGraphicScreen::zoomChanged);
    // Five notches in one event give 1.15 to the 5th, about 2.01, which is why the zoom passes 2.0
    // with a single zoomChanged.
    sendWheel(*m_screen, Wheel{ 5 * 120, true }, contentRect(layout()).topLeft());
    QCOMPARE(zoomed.count(), 1);
    QVERIFY(m_screen->zoom() > 2.0);
    // Anchored at the content's top left, the pan stays at the origin.
    QCOMPARE(m_screen->pan(), QPointF(0, 0));

    mouse(*m_screen, QEvent::MouseButtonPress, inside);
    mouse(*m_screen, QEvent::MouseMove, inside - QPointF(50, 30));
    // Both moves are measured from the press point, so the drag totals (80, 40), not the sum of
    // the two offsets. Moving the pointer left and up increases the pan.
    mouse(*m_screen, QEvent::MouseMove, inside - QPointF(80, 40));
    mouse(*m_screen, QEvent::MouseButtonRelease, inside - QPointF(80, 40));
    QCOMPARE(m_screen->pan(), QPointF(80, 40));
    // Dragging the other way stops at the origin.
    mouse(*m_screen, QEvent::MouseButtonPress, inside);
    mouse(*m_screen, QEvent::MouseMove, inside + QPointF(500, 500));
    mouse(*m_screen, QEvent::MouseButtonRelease, inside + QPointF(500, 500));
    QCOMPARE(m_screen->pan(), QPointF(0, 0));

    mouse(*m_screen, QEvent::MouseButtonPress, inside);
    mouse(*m_screen, QEvent::MouseMove, inside - QPointF(5000, 5000));
    mouse(*m_screen, QEvent::MouseButtonRelease, inside - QPointF(5000, 5000));
    // The magnified content is zoom times as large as its viewport, which leaves zoom - 1 viewport
    // sizes to pan over. The drag of 5000 goes far beyond that and must stop at the limit.
    const double spare = m_screen->zoom() - 1.0;
    const QSizeF before = contentRect(layout()).size();
    QCOMPARE(m_screen->pan(), QPointF(spare * before.width(), spare * before.height()));

    // A smaller viewport has a smaller pan limit. The pan sits at the old limit here, so the
    // resize itself must pull it back to the new one.
    m_screen->resize(400, 300);
    const QSizeF after = contentRect(layout()).size();
    QVERIFY(after.width() < before.width());
    QCOMPARE(m_screen->pan(), QPointF(spare * after.width(), spare * after.height()));
}

// A double click on a key leaves the zoom alone, so tapping a key quickly does not reset the view.
void TestInpaGraphicScreen::doubleClickOutsideTheKeysResetsTheZoom()
{
    m_screen->zoomIn();
    mouse(*m_screen, QEvent::MouseButtonDblClick, button(4));
    QCOMPARE(m_screen->zoom(), 1.15);
    // Qt sends the double click in place of the second press, so a release still has to follow it.
    mouse(*m_screen, QEvent::MouseButtonRelease, button(4));
    mouse(*m_screen, QEvent::MouseButtonDblClick, layout().grid.center());
    QCOMPARE(m_screen->zoom(), 1.0);
}

// Turning the wheel up asks for -1 and down for 1, one signal per full notch. Partial turns add up
// with their sign: 60 and 60 make a notch, but 60, -60 and 60 leave only 60. Ctrl turns below a
// notch are dropped and must not count towards a later scroll. Two Ctrl notches multiply the zoom
// to 1.3225.
void TestInpaGraphicScreen::wheel_data()
{
    QTest::addColumn<QList<Wheel>>("events");
    QTest::addColumn<QList<int>>("scrolls");
    QTest::addColumn<double>("zoom");
    QTest::newRow("notch up") << QList<Wheel>{ { 120 } } << QList<int>{ -1 } << 1.0;
    QTest::newRow("notch down") << QList<Wheel>{ { -120 } } << QList<int>{ 1 } << 1.0;
    QTest::newRow("three notches at once")
        << QList<Wheel>{ { 360 } } << QList<int>{ -1, -1, -1 } << 1.0;
    QTest::newRow("two half notches") << QList<Wheel>{ { 60 }, { 60 } } << QList<int>{ -1 } << 1.0;
    QTest::newRow("half notches that cancel")
        << QList<Wheel>{ { 60 }, { -60 }, { 60 } } << QList<int>{} << 1.0;
    QTest::newRow("Ctrl half notches neither zoom nor add up")
        << QList<Wheel>{ { 60, true }, { 60, true } } << QList<int>{} << 1.0;
    QTest::newRow("Ctrl half notch leaves no scroll remainder")
        << QList<Wheel>{ { 60, true }, { 60 } } << QList<int>{} << 1.0;
    QTest::newRow("Ctrl two notches")
        << QList<Wheel>{ { 240, true } } << QList<int>{} << 1.15 * 1.15;
}

void TestInpaGraphicScreen::wheel()
{
    QFETCH(QList<Wheel>, events);
    QFETCH(QList<int>, scrolls);
    QFETCH(double, zoom);
    QSignalSpy scrolled(m_screen.get(), &InpaGraphicScreen::scrollRequested);
    for (const Wheel& w : events)
        sendWheel(*m_screen, w);
    QList<int> got;
    for (const QList<QVariant>& args : scrolled)
        got << args.at(0).toInt();
    QCOMPARE(got, scrolls);
    // QCOMPARE compares doubles with a relative tolerance, so rounding in the repeated
    // multiplication does no harm.
    QCOMPARE(m_screen->zoom(), zoom);
}

// Covers both orders: a press made under the overlay, and an overlay raised while a key is already
// held.
void TestInpaGraphicScreen::overlayTakesPressesAwayFromTheKeys()
{
    QSignalSpy clicked(m_screen.get(), &InpaGraphicScreen::fKeyClicked);
    m_screen->setOverlay(true, QStringLiteral("Stopped"));
    mouse(*m_screen, QEvent::MouseButtonPress, button(2));
    QCOMPARE(m_screen->pressedKey(), -1);
    mouse(*m_screen, QEvent::MouseButtonRelease, button(2));
    QCOMPARE(clicked.count(), 0);

    m_screen->setOverlay(false, QString());
    mouse(*m_screen, QEvent::MouseButtonPress, button(2));
    QCOMPARE(m_screen->pressedKey(), 2);
    // Raising the overlay must drop the held key at once; otherwise the release below would still
    // complete the click.
    m_screen->setOverlay(true, QString());
    QCOMPARE(m_screen->pressedKey(), -1);
    mouse(*m_screen, QEvent::MouseButtonRelease, button(2));
    QCOMPARE(clicked.count(), 0);
}

// The Shift state does belong in the rendered image, so the expected one is drawn with true, and
// with -1 for no held key. Zoom, held key and overlay are then added in turn and must change
// nothing.
void TestInpaGraphicScreen::renderToIgnoresZoomOverlayAndHeldKey()
{
    m_screen->setShiftDown(true);
    const QImage expected
        = renderFrameImage(sampleFrame(), m_screen->size(), KeyBarState{ true, -1 });
    QCOMPARE(m_screen->renderTo(), expected);

    m_screen->zoomIn();
    m_screen->zoomIn();
    mouse(*m_screen, QEvent::MouseButtonPress, button(2));
    QCOMPARE(m_screen->pressedKey(), 2);
    QCOMPARE(m_screen->renderTo(), expected);
    m_screen->setOverlay(true, QStringLiteral("Paused"));
    QCOMPARE(m_screen->renderTo(), expected);
}

void TestInpaGraphicScreen::paintMagnifiesTheContentUnderUnchangedChrome()
{
    // QImage equality includes the pixel format, so both sides are converted to the same one
    // before comparing.
    const QImage plain = m_screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(plain, m_screen->renderTo().convertToFormat(QImage::Format_RGB32));

    m_screen->zoomIn();
    m_screen->zoomIn();
    const QImage zoomed = m_screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const FrameLayout l = layout();
    const QRect title = l.titleBar.toAlignedRect() & zoomed.rect();
    // Spans from the top of the menu bar to the bottom of the frame. Rounding outwards to whole
    // pixels can overshoot the image, hence the intersection with its rectangle.
    const QRect keys
        = QRectF(l.menuBar.topLeft(), l.bounds.bottomRight()).toAlignedRect() & zoomed.rect();
    QCOMPARE(zoomed.copy(title), plain.copy(title));
    QCOMPARE(zoomed.copy(keys), plain.copy(keys));
    // One row is cut off at the top and bottom, so a difference has to come from the content and
    // not from pixels shared with the chrome.
    const QRect content = contentRect(l).toAlignedRect().adjusted(0, 1, 0, -1);
    QVERIFY(zoomed.copy(content) != plain.copy(content));

    m_screen->setOverlay(true, QString());
    const QImage dimmed = m_screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A point in the title bar, which zooming left unchanged, shows that the overlay darkens the
    // chrome as well as the content.
    const QPoint corner = title.center();
    QVERIFY(qGray(dimmed.pixel(corner)) < qGray(zoomed.pixel(corner)));
}

// Supplies main() with a QApplication. The .moc include has to follow because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(TestInpaGraphicScreen)
#include "tst_inpagraphicscreen.moc"
