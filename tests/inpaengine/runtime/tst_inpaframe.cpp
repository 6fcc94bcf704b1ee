/*
 * Checks that a snapshot of the screen model is a value of its own: it matches the model when
 * taken, shares its storage until the model writes again, and arrives intact on another thread.
 * The tests drive a fresh UIProvider through its output calls, take snapshot() and compare the
 * frame with the model or with literal values. The thread test adds a sender and a receiver joined
 * by queued connections, so the frame travels inside an event.
 */
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/screen_model.h"

#include <QTest>
#include <QThread>

using namespace Inpa;

namespace {

class FrameSender : public QObject
{
    Q_OBJECT
signals:
    void frameReady(Inpa::InpaFrame frame);
};

// Lives on the worker thread; keeps what arrived for the test thread to compare after wait().
class FrameReceiver : public QObject
{
    Q_OBJECT
public:
    // No mutex guards these two fields: the worker writes them in take(), and the return of
    // QThread::wait() makes the writes visible to the test thread.
    InpaFrame received;
    QThread* arrivedOn = nullptr;

    void take(const Inpa::InpaFrame& frame)
    {
        received = frame;
        arrivedOn = QThread::currentThread();
        // Comes last, so both fields are set before the test thread hears of the arrival.
        emit taken();
    }

signals:
    void taken();
};

} // namespace

class TestInpaFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultFrameHasNoRowsAndFreshSnapshotIsBlank();
    void frameKeepsItsContentWhileTheModelGoesOn();
    void boxesComeOutInAscendingNumber();
    void viewFrameCarriesTheScreenUnderneath();
    void frameCrossesToAnotherThreadUnchanged();
};

void TestInpaFrame::initTestCase()
{
    registerFrameMetaType();
    // The second call checks that repeating the registration does no harm.
    registerFrameMetaType();
    const QMetaType byName = QMetaType::fromName("Inpa::InpaFrame");
    QVERIFY(byName.isValid());
    QCOMPARE(byName, QMetaType::fromType<InpaFrame>());
}

void TestInpaFrame::defaultFrameHasNoRowsAndFreshSnapshotIsBlank()
{
    // A default frame has no rows at all, while a snapshot of an untouched model has the full grid
    // of blank cells.
    const InpaFrame empty;
    QVERIFY(empty.cells.isEmpty());
    QVERIFY(empty.title.isEmpty() && empty.menuItems.isEmpty() && empty.userBoxes.isEmpty());
    QCOMPARE(empty.scrollOffset + empty.visibleLines + empty.lineCount + empty.viewScroll, 0);
    QVERIFY(!empty.viewMode && !empty.selectionActive && !empty.cyclicHalted);

    UIProvider ui;
    const InpaFrame frame = ui.snapshot();
    QCOMPARE(frame.cells.size(), kScreenRows);
    for (const CellRow& row : frame.cells)
        QCOMPARE(row, CellRow(kScreenColumns, Cell{}));
    QVERIFY(frame.textItems.isEmpty() && frame.analogItems.isEmpty() && frame.digitalItems.isEmpty()
            && frame.hexLines.isEmpty() && frame.userBoxes.isEmpty() && frame.menuItems.isEmpty());
}

void TestInpaFrame::frameKeepsItsContentWhileTheModelGoesOn()
{
    UIProvider ui;
    ui.setTitle(QStringLiteral("Status"));
    ui.setItem(1, QStringLiteral("Info"), true);
    ui.fTextOut(QStringLiteral("before"), 3, 0, 0, 0);
    ui.userBoxOpen(2, 0, 0, 3, 10, QString(), QString());
    ui.userBoxFTextOut(2, QStringLiteral("box line"), 0, 0, 0, 0);
    ui.setLineCount(9);
    ui.setVisibleLines(3);
    // With 9 lines and 3 visible, scrolling by 2 stays inside the content, so the offset comes out
    // as exactly 2.
    ui.scrollLines(2);
    ui.setSelectionActive(true);
    ui.setCyclicHalted(true, QStringLiteral("why"));
    const InpaFrame frame = ui.snapshot();
    const InpaFrame copy = frame;

    QCOMPARE(frame.title, QStringLiteral("Status"));
    QCOMPARE(frame.menuItems, ui.menuItems);
    QCOMPARE(frame.textItems, ui.textItems);
    QCOMPARE(frame.userBoxes, QList<UserBox>{ *ui.findUserBox(2) });
    QCOMPARE(frame.scrollOffset, 2);
    QCOMPARE(frame.visibleLines, 3);
    QCOMPARE(frame.lineCount, 9);
    QVERIFY(frame.selectionActive && frame.cyclicHalted);
    QCOMPARE(frame.haltReason, QStringLiteral("why"));
    // Taking the snapshot copied nothing.
    QVERIFY(frame.cells.isSharedWith(ui.cells));
    // isSharedWith() compares the storage, not the content, so a deep copy with equal items would
    // fail here.
    QVERIFY(frame.textItems.isSharedWith(ui.textItems));
    QVERIFY(frame.userBoxes.first().lines.isSharedWith(ui.findUserBox(2)->lines));

    ui.fTextOut(QStringLiteral("after"), 3, 0, 0, 0);
    // frame and copy share storage, so a write in place would change both alike and leave them
    // equal. The two literal checks that follow catch that case.
    QCOMPARE(frame, copy);
    QCOMPARE(frame.textItems.first().text, QStringLiteral("before"));
    QCOMPARE(frame.cells.at(3).at(0).ch, QLatin1Char('b'));
    int shared = 0;
    // The model wrote to row 3 only, so copy-on-write may detach that single row; the others must
    // still share their cells with the frame.
    for (int r = 0; r < kScreenRows; ++r)
        shared += ui.cells.at(r).isSharedWith(frame.cells.at(r)) ? 1 : 0;
    QCOMPARE(shared, kScreenRows - 1);
    QVERIFY(!ui.cells.at(3).isSharedWith(frame.cells.at(3)));

    ui.userBoxFTextOut(2, QStringLiteral("more"), 1, 0, 0, 0);
    ui.setTitle(QStringLiteral("other"));
    ui.blankScreen();
    QCOMPARE(frame, copy);
}

void TestInpaFrame::boxesComeOutInAscendingNumber()
{
    UIProvider ui;
    for (const int number : { 5, 2, 9 })
        ui.userBoxOpen(number, number, 0, 2, 2, QString(), QString());
    QList<int> order;
    // Binding the loop to a member of the temporary frame keeps the whole frame alive until the
    // loop ends.
    for (const UserBox& box : ui.snapshot().userBoxes)
        order << box.number;
    QCOMPARE(order, (QList<int>{ 2, 5, 9 }));
}

void TestInpaFrame::viewFrameCarriesTheScreenUnderneath()
{
    UIProvider ui;
    ui.fTextOut(QStringLiteral("grid"), 0, 0, 0, 0);
    ui.viewOpen(QStringLiteral("file.txt"), { QStringLiteral("a"), QStringLiteral("b") });
    // Drawn while the view is open: the output must still reach the screen underneath and show up
    // in the same frame as the text written before viewOpen().
    ui.digitalOut(true, 1, 0, QString(), QString());
    const InpaFrame frame = ui.snapshot();
    QVERIFY(frame.viewMode);
    QCOMPARE(frame.viewTitle, QStringLiteral("file.txt"));
    QCOMPARE(frame.viewLines, (QStringList{ QStringLiteral("a"), QStringLiteral("b") }));
    QCOMPARE(frame.viewScroll, 0);
    QCOMPARE(frame.cells.at(0).at(0).ch, QLatin1Char('g'));
    QCOMPARE(frame.textItems.size(), 1);
    QCOMPARE(frame.digitalItems.size(), 1);
}

void TestInpaFrame::frameCrossesToAnotherThreadUnchanged()
{
    UIProvider ui;
    ui.setTitle(QStringLiteral("Motor"));
    ui.analogOut(40, 2, 0, 0, 100, 0, 80, QStringLiteral("5.1"));
    ui.hexDump(4, 0, QByteArrayLiteral("\x12\x34"), 2);
    ui.userBoxOpen(0, 10, 10, 5, 20, QStringLiteral("Box"), QStringLiteral("Text"));
    ui.viewOpen(QStringLiteral("v"), { QStringLiteral("x") });
    const InpaFrame sent = ui.snapshot();

    QThread worker;
    FrameReceiver receiver;
    // Must happen before the emit: a queued slot runs in the thread its receiver belongs to, here
    // in the worker's event loop.
    receiver.moveToThread(&worker);
    FrameSender sender;
    connect(&sender, &FrameSender::frameReady, &receiver, &FrameReceiver::take,
            Qt::QueuedConnection);
    bool arrived = false;
    // The context object lives in the test thread, so the lambda runs there and the plain bool
    // needs no atomic.
    connect(
        &receiver, &FrameReceiver::taken, this, [&arrived] { arrived = true; },
        Qt::QueuedConnection);
    worker.start();

    emit sender.frameReady(ui.snapshot());
    // The model goes on at once; the frame in flight must not see it.
    ui.blankScreen();
    ui.viewClose();
    ui.userBoxClose(0);
    // Spins the test thread's event loop, without which the queued taken() would not be delivered.
    // Only then may the worker be told to quit.
    QTRY_VERIFY(arrived);
    worker.quit();
    // The thread has to be finished before its QThread and the receiver go out of scope.
    QVERIFY(worker.wait(5000));

    QCOMPARE(receiver.arrivedOn, &worker);
    QCOMPARE(receiver.received, sent);
}

QTEST_GUILESS_MAIN(TestInpaFrame)
#include "tst_inpaframe.moc"
