/*
 * Tests the main widget together with the scheduler fixture: keys and clicks go in at the widget,
 * and the result is read from a script global, the screen model, the log or the status line.
 * Scripts are bound with raw pointers to a model and a scheduler that the test owns, so those must
 * outlive the widget. Message boxes block in their own event loop, so their answers are set up
 * beforehand with whenBoxOpens(). The F-key tests need the script's first cycle to be over before
 * they send input.
 */
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/frame_renderer.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/inpa_widget.h"
#include "inpaengine/src/ui/script_message_box.h"
#include "support/inpaschedulerhost.h"
#include "support/logcollector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Inpa;
using testsupport::InpaSchedulerHost;
using testsupport::LogCollector;
using testsupport::schedulerProgram;

namespace {

constexpr int kMark = 9; // the scheduler fixture's mark of the last ITEM run

// Runs action on the script box as soon as it is the active modal widget.
void whenBoxOpens(std::function<void(QMessageBox*)> action)
{
    // Has to be armed before the call that opens the box, because that call does not return until
    // the box closes. The timer keeps firing inside the box's own event loop and polls every 5 ms
    // until the box is visible.
    auto* const timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the action runs, so events processed during the action cannot start it a
        // second time. Deletion is deferred because this code is still running inside the timer's
        // own signal.
        timer->stop();
        timer->deleteLater();
        action(box);
    });
    timer->start();
}

// The position is in the screen's own coordinates, and the index counts from 0, so index 4 is the
// F5 button.
QPointF keyCentre(const QWidget* screen, int index)
{
    return FrameRenderer::computeFrameLayout(QRectF(screen->rect())).keyButtons[index].center();
}

// Keys typed by a user go to the focused child, usually a button, so the tests send them there;
// the box itself is the fallback.
QWidget* keyTarget(QMessageBox* box)
{
    return box->focusWidget() ? box->focusWidget() : box;
}

// Finds the button by its exact text. A null result means that the box does not offer to stop the
// script.
QAbstractButton* stopButton(QMessageBox* box)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Stop script"))
            return button;
    }
    return nullptr;
}

// Binds the scheduler fixture's started script to the widget.
struct BoundWidget
{
    // The widget takes over an empty program object, since the script that really runs comes from
    // the host. Binding alone makes isRunning() true, but the scheduler does nothing until a test
    // starts it through the host.
    BoundWidget()
    {
        widget.bindScript(std::make_unique<IpoProgram>(), &host.ui, host.scheduler.get());
    }

    // The order matters: members are destroyed in reverse, so the widget goes first and can still
    // stop the host's scheduler.
    InpaSchedulerHost host{ schedulerProgram() };
    InpaWidget widget;
};

} // namespace

class TestInpaWidget : public QObject
{
    Q_OBJECT
private slots:
    void startsIdleWithItsTitleSizeAndStatus();
    void fKeysWithoutASchedulerAreDroppedWithADebugLine();
    void fKeysReachTheScheduler_data();
    void fKeysReachTheScheduler();
    void scrollKeysMoveTheScreenModel_data();
    void scrollKeysMoveTheScreenModel();
    void shiftStateFollowsTheKeyAndTheFocus();
    void scriptMessageBox_data();
    void scriptMessageBox();
    void boxAnsweredWithAnFKeyDispatchesItAfterTheBoxIsGone();
    void scriptExitEndsTheRunAndDestructionStopsTheScheduler();
};

void TestInpaWidget::startsIdleWithItsTitleSizeAndStatus()
{
    InpaWidget widget;
    QCOMPARE(widget.windowTitle(), QStringLiteral("INPA Runtime"));
    QCOMPARE(widget.minimumSize(), QSize(900, 600));
    QCOMPARE(widget.statusText(), QStringLiteral("Ready - Open an .IPO file to begin"));
    QCOMPARE(widget.focusPolicy(), Qt::StrongFocus);
    QVERIFY(!widget.isRunning());
    // The screen exists even before a script is bound, so callers can connect to it early.
    QVERIFY(widget.graphicScreen());
}

// With nothing bound, both ways in must drop the key without failing: a real key press and a
// direct handleFKeyPress() call. Each logs its own message, which shows which path the key took.
void TestInpaWidget::fKeysWithoutASchedulerAreDroppedWithADebugLine()
{
    LogCollector log(QStringLiteral("inpaengine"));
    InpaWidget widget;
    QTest::keyClick(&widget, Qt::Key_F3);
    QVERIFY2(log.contains(QStringLiteral("KeyPress: F3 NOT dispatched (scheduler=0 running=0)")),
             qPrintable(log.messages().join('\n')));
    widget.handleFKeyPress(4);
    QVERIFY(log.contains(QStringLiteral("handleFKeyPress: F4 NOT dispatched (running=0)")));
}

// The fkey column is the number the scheduler receives, 10 higher with Shift, so Shift+F1 is 11.
// The mark column is what the script leaves behind. It stays 0 for Shift+F3 and F10, where the log
// line alone proves that the key arrived. Clicks give a button index from 0, so "click 4" is F5.
void TestInpaWidget::fKeysReachTheScheduler_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("fkey");
    QTest::addColumn<int>("mark");
    QTest::newRow("F5") << "key F5" << 5 << 52;
    QTest::newRow("Shift+F1") << "key Shift+F1" << 11 << 111;
    QTest::newRow("Shift+F3") << "key Shift+F3" << 13 << 0;
    QTest::newRow("F10") << "key F10" << 10 << 0;
    QTest::newRow("click on the fifth button") << "click 4" << 5 << 52;
    QTest::newRow("click on the first button with Shift") << "click Shift 0" << 11 << 111;
}

void TestInpaWidget::fKeysReachTheScheduler()
{
    QFETCH(QString, input);
    QFETCH(int, fkey);
    QFETCH(int, mark);
    BoundWidget bound;
    QVERIFY(bound.host.startAndWaitForFirstCycle());
    InpaSchedulerHost::flushEvents();
    // Created after the start-up, so the lines it gathers belong to the input below.
    LogCollector log(QStringLiteral("inpaengine"));

    const QStringList words = input.split(QLatin1Char(' '));
    const bool shift = input.contains(QStringLiteral("Shift"));
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    if (words.first() == QStringLiteral("key")) {
        // Takes the text after the last capital F. The match is case-sensitive, so the small f in
        // "Shift" does not split it: "Shift+F1" gives 1.
        const int n = words.last().section(QLatin1Char('F'), -1).toInt();
        QTest::keyClick(&bound.widget, Qt::Key(Qt::Key_F1 + n - 1), modifiers);
    } else {
        InpaGraphicScreen* const screen = bound.widget.graphicScreen();
        // The widget is never shown, so the screen gets its size by hand; keyCentre() needs a real
        // rectangle to place the buttons.
        screen->resize(960, 620);
        const QPointF at = keyCentre(screen, words.last().toInt());
        QMouseEvent press(QEvent::MouseButtonPress, at, screen->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(screen, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, screen->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(screen, &release);
    }
    // The space after the number ends the match, so a search for 1 could not be satisfied by a
    // line for 11.
    QVERIFY2(log.contains(QStringLiteral("[Scheduler] handleFKey: %1 ").arg(fkey)),
             qPrintable(log.messages().join('\n')));
    // Read without waiting, because keys and clicks run the ITEM before the event returns.
    QCOMPARE(bound.host.global(kMark), mark);
}

void TestInpaWidget::scrollKeysMoveTheScreenModel_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("offset");
    // 100 LINEs, 10 to a page, shown from 40.
    QTest::newRow("Home") << int(Qt::Key_Home) << 0;
    // The last offset that still fills a page: 100 lines minus 10 visible ones.
    QTest::newRow("End") << int(Qt::Key_End) << 90;
    QTest::newRow("Up") << int(Qt::Key_Up) << 39;
    QTest::newRow("Down") << int(Qt::Key_Down) << 41;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 30;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 50;
    QTest::newRow("another key") << int(Qt::Key_A) << 40;
}

void TestInpaWidget::scrollKeysMoveTheScreenModel()
{
    QFETCH(int, key);
    QFETCH(int, offset);
    UIProvider model;
    // Line count and page size are set before scrolling because the valid range, 0 to 90, follows
    // from them.
    model.setLineCount(100);
    model.setVisibleLines(10);
    model.scrollLines(40);
    QCOMPARE(model.scrollOffset, 40);

    InpaWidget widget;
    // Bound without a scheduler: the scroll keys act on the model directly and do not need one.
    widget.bindScript(std::make_unique<IpoProgram>(), &model, nullptr);
    QTest::keyClick(&widget, Qt::Key(key));
    QCOMPARE(model.scrollOffset, offset);

    // A wheel notch on the screen scrolls the same model.
    InpaGraphicScreen* const screen = widget.graphicScreen();
    QWheelEvent notch(QPointF(50, 50), screen->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(screen, &notch);
    // One notch down adds a line but may not pass the end: Up gives 39 and then 40, while End
    // stays at 90 instead of reaching 91.
    QCOMPARE(model.scrollOffset, std::min(offset + 1, 90));
}

void TestInpaWidget::shiftStateFollowsTheKeyAndTheFocus()
{
    InpaWidget widget;
    InpaGraphicScreen* const screen = widget.graphicScreen();
    QTest::keyPress(&widget, Qt::Key_Shift);
    QVERIFY(screen->shiftDown());
    QTest::keyRelease(&widget, Qt::Key_Shift);
    QVERIFY(!screen->shiftDown());

    // Shift is pressed again but never released here. When focus is lost, the release goes to
    // another window, so the widget has to clear the state itself or the keys would stay shifted.
    QTest::keyPress(&widget, Qt::Key_Shift);
    QVERIFY(screen->shiftDown());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&widget, &out);
    QVERIFY(!screen->shiftDown());
}

// An answer is a list of steps separated by commas, and in the rows with two steps the first must
// leave the box open. The result is the F-key number, 10 higher with Shift, 0 for an answer that
// is no F-key, and -1 for stopping the script.
void TestInpaWidget::scriptMessageBox_data()
{
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("offerStop");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("F5") << false << true << "F5" << 5;
    QTest::newRow("Shift+F2") << true << false << "Shift+F2" << 12;
    QTest::newRow("auto-repeated F5 is swallowed") << false << false << "repeat F5, F5" << 5;
    QTest::newRow("F11 is not caught") << false << false << "F11, OK" << 0;
    QTest::newRow("F12 is not caught") << false << true << "F12, Escape" << 0;
    QTest::newRow("OK") << false << true << "OK" << 0;
    QTest::newRow("Escape") << true << true << "Escape" << 0;
    QTest::newRow("close button") << false << true << "close" << 0;
    QTest::newRow("close button without stop") << false << false << "close" << 0;
    QTest::newRow("Stop script") << false << true << "Stop" << -1;
}

// The callback runs while execScriptMessageBox() is blocking, so it can safely write to these
// locals by reference; the checks follow once the call has returned.
void TestInpaWidget::scriptMessageBox()
{
    QFETCH(bool, info);
    QFETCH(bool, offerStop);
    QFETCH(QString, answer);
    QFETCH(int, result);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool stopOffered = false;
    QString stopTip;
    QStringList stillOpen;
    whenBoxOpens([&](QMessageBox* box) {
        icon = box->icon();
        if (QAbstractButton* const stop = stopButton(box)) {
            stopOffered = true;
            stopTip = stop->toolTip();
        }
        for (const QString& step : answer.split(QStringLiteral(", "))) {
            // An earlier step may already have closed the box, and the remaining steps then have
            // nothing to act on.
            if (!box->isVisible())
                return;
            if (step == QStringLiteral("OK")) {
                box->button(QMessageBox::Ok)->click();
            } else if (step == QStringLiteral("Stop")) {
                stopButton(box)->click();
            } else if (step == QStringLiteral("Escape")) {
                QTest::keyClick(keyTarget(box), Qt::Key_Escape);
            } else if (step == QStringLiteral("close")) {
                box->close();
            } else if (step.startsWith(QStringLiteral("repeat "))) {
                // Built by hand because keyClick() cannot mark a press as auto-repeat. Such a
                // press comes from a key that is still held down and must not answer the box.
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(keyTarget(box), &repeat);
            } else {
                const bool shift = step.startsWith(QStringLiteral("Shift+"));
                const int n = step.section(QLatin1Char('F'), -1).toInt();
                QTest::keyClick(keyTarget(box), Qt::Key(Qt::Key_F1 + n - 1),
                                shift ? Qt::ShiftModifier : Qt::NoModifier);
            }
            // Records the steps that did not close the box, to be compared with the expected ones
            // at the end.
            if (box->isVisible())
                stillOpen << step;
        }
    });

    QCOMPARE(execScriptMessageBox(nullptr, QStringLiteral("Title"), QStringLiteral("Text"), info,
                                  offerStop),
             result);
    QCOMPARE(icon, info ? QMessageBox::Information : QMessageBox::Warning);
    QCOMPARE(stopOffered, offerStop);
    if (offerStop)
        QCOMPARE(stopTip, QStringLiteral("Close this message and stop the script"));
    // Only the keys that are not answers leave the box open.
    QStringList expectedOpen;
    // Only the first step is expected to leave the box open: "F11, OK" yields "F11", and a
    // single-step answer yields an empty list.
    if (answer.contains(QStringLiteral(", ")))
        expectedOpen << answer.section(QStringLiteral(", "), 0, 0);
    QCOMPARE(stillOpen, expectedOpen);
}

// The F-key chosen in a box must not run its ITEM until the box is destroyed and the slot has
// returned.
void TestInpaWidget::boxAnsweredWithAnFKeyDispatchesItAfterTheBoxIsGone()
{
    BoundWidget bound;
    QVERIFY(bound.host.startAndWaitForFirstCycle());
    InpaSchedulerHost::flushEvents();

    // Starts at -1 so that the later check for 0 also proves that the destroyed handler ran.
    int markWhenBoxWent = -1;
    whenBoxOpens([&](QMessageBox* box) {
        connect(box, &QObject::destroyed, this,
                [&] { markWhenBoxWent = bound.host.global(kMark); });
        QTest::keyClick(keyTarget(box), Qt::Key_F5);
    });
    // Blocks until the callback has answered the box, so the box is already gone when the next
    // line runs.
    bound.widget.onShowMessageBox(QStringLiteral("Note"), QStringLiteral("Press F5"));
    QCOMPARE(markWhenBoxWent, 0);
    // Not from inside the slot either: the key waits for the event loop.
    QCOMPARE(bound.host.global(kMark), 0);
    // Spins the event loop until the queued key has run the ITEM for F5, which sets the mark to
    // 52.
    QTRY_COMPARE(bound.host.global(kMark), 52);
}

// Uses two separate setups: one script that exits by itself, and one that is still running when
// its widget is destroyed.
void TestInpaWidget::scriptExitEndsTheRunAndDestructionStopsTheScheduler()
{
    LogCollector log(QStringLiteral("inpaengine"));
    {
        BoundWidget bound;
        QVERIFY(bound.widget.isRunning());
        bound.widget.onScriptExited();
        QCOMPARE(bound.widget.statusText(), QStringLiteral("Script exited"));
        QVERIFY(!bound.widget.isRunning());
        // The scheduler is still bound after the exit, so the log shows scheduler=1; it is the
        // ended run that keeps the key from being dispatched.
        QTest::keyClick(&bound.widget, Qt::Key_F5);
        QVERIFY(
            log.contains(QStringLiteral("KeyPress: F5 NOT dispatched (scheduler=1 running=0)")));
        QCOMPARE(bound.host.global(kMark), 0);
    }

    // Declared before the widget so that the scheduler outlives it and can be inspected after the
    // widget is gone.
    InpaSchedulerHost host(schedulerProgram());
    auto widget = std::make_unique<InpaWidget>();
    widget->bindScript(std::make_unique<IpoProgram>(), &host.ui, host.scheduler.get());
    QVERIFY(host.startAndWaitForFirstCycle());
    QVERIFY(host.executor());
    // Kept out of the widget's children, the status line can be read after the widget is gone.
    auto* const status = widget->findChild<QLabel*>();
    QVERIFY(status);
    // Taking the label out of its parent makes this pointer its only owner. Both steps must come
    // before the reset, or the widget would delete the label too.
    std::unique_ptr<QLabel> label(status);
    label->setParent(nullptr);
    widget.reset();
    QCOMPARE(label->text(), QStringLiteral("Stopped"));
    // The executor existed while the script ran, so a null one now shows that destroying the
    // widget ended the run.
    QVERIFY(!host.executor());
}

QTEST_MAIN(TestInpaWidget)
#include "tst_inpawidget.moc"
