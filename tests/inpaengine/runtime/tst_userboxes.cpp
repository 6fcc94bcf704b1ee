/*
 * Exercises the screen state kept by UIProvider: user boxes, the text view, scrolling, status
 * notices and the screen-level setters. Each test builds its own UIProvider, drives it through its
 * calls and then reads the public fields directly. Signals are the second half of each check: a
 * QSignalSpy counts repaints, while SignalLog is used where the order or the kind of signal
 * matters. The data-driven tests take their limits from the rows of the matching _data method.
 */
#include "inpaengine/src/runtime/screen_model.h"

#include <QSignalSpy>
#include <QTest>

#include <utility>

using namespace Inpa;

namespace {

QStringList numberedLines(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

// The order in which the four argument-less signals arrived.
class SignalLog
{
public:
    // The lambdas write into this very object, so the log must not be copied or moved, and must
    // still exist whenever ui emits.
    explicit SignalLog(UIProvider& ui)
    {
        QObject::connect(&ui, &UIProvider::screenChanged, &ui, [this] { events << "screen"; });
        QObject::connect(&ui, &UIProvider::menuChanged, &ui, [this] { events << "menu"; });
        QObject::connect(&ui, &UIProvider::needsRepaint, &ui, [this] { events << "repaint"; });
        QObject::connect(&ui, &UIProvider::scrollChanged, &ui, [this] { events << "scroll"; });
    }
    // Hands over the names and leaves the log empty, so each check sees just the signals since the
    // previous take().
    QStringList take() { return std::exchange(events, {}); }

private:
    QStringList events;
};

} // namespace

class TestUserBoxes : public QObject
{
    Q_OBJECT
private slots:
    void openAcceptsBoxNumbersZeroToEleven_data();
    void openAcceptsBoxNumbersZeroToEleven();
    void reopeningDropsLinesAndColours();
    void linesReplaceByAnchorAndTakeTheBoxColours();
    void operationsOnAMissingBoxDoNothing();
    void boxesIgnoreTheRowOffsetAndSurviveClearing();
    void viewOpensAndCloses();
    void scrollsClampToWhatCanBeShown_data();
    void scrollsClampToWhatCanBeShown();
    void viewScrollRepaintsAndLineScrollAlsoSignalsScroll();
    void statusNoticesSignalOnlyOnChange();
    void screenLevelSetters();
};

// Both ends of the valid range with the first number outside each: 0 and 11 open a box, -1 and 12
// do not.
void TestUserBoxes::openAcceptsBoxNumbersZeroToEleven_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("opened");
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("11") << 11 << true;
    QTest::newRow("12") << 12 << false;
}

void TestUserBoxes::openAcceptsBoxNumbersZeroToEleven()
{
    QFETCH(int, number);
    QFETCH(bool, opened);
    UIProvider ui;
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.userBoxOpen(number, 2, 3, 4, 5, QStringLiteral("T"), QStringLiteral("body"));
    QCOMPARE(ui.userBoxes.size(), opened ? 1 : 0);
    QCOMPARE(repaint.count(), opened ? 1 : 0);
    QCOMPARE(ui.findUserBox(number).has_value(), opened);
    // A new box has no lines and starts with fore 1 and back 0, the values at the end of this
    // initialiser.
    if (opened)
        QCOMPARE(
            *ui.findUserBox(number),
            (UserBox{ number, 2, 3, 4, 5, QStringLiteral("T"), QStringLiteral("body"), {}, 1, 0 }));
}

// Opening a number that is already in use starts the box afresh instead of updating it.
void TestUserBoxes::reopeningDropsLinesAndColours()
{
    UIProvider ui;
    ui.userBoxOpen(3, 0, 0, 5, 20, QString(), QString());
    ui.userBoxSetColor(3, 14, 1);
    ui.userBoxFTextOut(3, QStringLiteral("a"), 0, 0, 0, 0);
    ui.userBoxFTextOut(3, QStringLiteral("b"), 1, 0, 0, 0);
    QCOMPARE(ui.findUserBox(3)->lines.size(), 2);

    ui.userBoxOpen(3, 1, 1, 3, 10, QStringLiteral("new"), QString());
    // This is a copy of the box, taken after the second open. Colours 14 and 1 have gone back to 1
    // and 0, and neither "a" nor "b" is left.
    const UserBox box = *ui.findUserBox(3);
    QVERIFY(box.lines.isEmpty());
    QCOMPARE(box.fore, 1);
    QCOMPARE(box.back, 0);
    QCOMPARE(box.title, QStringLiteral("new"));
}

// Within a box, a line is identified by its row and column. Writing to an occupied anchor replaces
// that line, and a line takes its colours from the box.
void TestUserBoxes::linesReplaceByAnchorAndTakeTheBoxColours()
{
    UIProvider ui;
    ui.userBoxOpen(4, 0, 0, 5, 20, QString(), QString());
    ui.userBoxFTextOut(4, QStringLiteral("first"), 1, 2, 0, 0);
    ui.userBoxFTextOut(4, QStringLiteral("other"), 2, 2, 1, 16);
    ui.userBoxFTextOut(4, QStringLiteral("second"), 1, 2, 2, 8);
    UserBox box = *ui.findUserBox(4);
    // "first" and "second" share anchor 1, 2, so three writes leave two lines. The replacement
    // goes to the end of the list, and the 1 and 0 after its text are the box's default colours.
    QCOMPARE(box.lines.size(), 2);
    QCOMPARE(box.lines.last(), (TextItem{ 1, 2, QStringLiteral("second"), 1, 0, 2, 8 }));

    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    // A colour change reaches the lines already present as well as those written later. It costs
    // one repaint, and the "later" line a second.
    ui.userBoxSetColor(4, 14, 1);
    ui.userBoxFTextOut(4, QStringLiteral("later"), 3, 0, 0, 0);
    // The earlier copy does not follow the provider, so the box has to be fetched again after each
    // change.
    box = *ui.findUserBox(4);
    for (const TextItem& line : box.lines)
        QVERIFY2(line.fore == 14 && line.back == 1, qPrintable(line.text));
    QCOMPARE(repaint.count(), 2);

    // Clearing empties the box but leaves it open with its colours, unlike closing or reopening
    // it.
    ui.userBoxClear(4);
    box = *ui.findUserBox(4);
    QVERIFY(box.lines.isEmpty());
    QVERIFY(box.text.isEmpty());
    QCOMPARE(box.fore, 14);
    QCOMPARE(repaint.count(), 3);

    ui.userBoxClose(4);
    QVERIFY(!ui.findUserBox(4));
    QCOMPARE(repaint.count(), 4);
}

// Box 2 was never opened and 12 lies outside the valid range. Neither may cause a repaint or touch
// box 1, which the comparison with the saved list shows.
void TestUserBoxes::operationsOnAMissingBoxDoNothing()
{
    UIProvider ui;
    ui.userBoxOpen(1, 0, 0, 3, 3, QString(), QString());
    const auto before = ui.userBoxes;
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.userBoxClose(2);
    ui.userBoxFTextOut(2, QStringLiteral("x"), 0, 0, 0, 0);
    ui.userBoxClear(2);
    ui.userBoxSetColor(2, 3, 4);
    ui.userBoxClose(12);
    QCOMPARE(repaint.count(), 0);
    QCOMPARE(ui.userBoxes, before);
}

// The row offset of 5 must not shift the box, which stays at row 2, nor the line inside it, which
// stays at row 1. Blanking the screen or clearing a rectangle leaves boxes and their lines alone.
void TestUserBoxes::boxesIgnoreTheRowOffsetAndSurviveClearing()
{
    UIProvider ui;
    ui.setRowOffset(5);
    ui.userBoxOpen(0, 2, 3, 4, 5, QString(), QString());
    ui.userBoxFTextOut(0, QStringLiteral("x"), 1, 1, 0, 0);
    QCOMPARE(ui.findUserBox(0)->row, 2);
    QCOMPARE(ui.findUserBox(0)->lines.first().row, 1);
    ui.blankScreen();
    ui.clearRect(-5, 0, 80, 30);
    QCOMPARE(ui.userBoxes.size(), 1);
    QCOMPARE(ui.findUserBox(0)->lines.size(), 1);
}

void TestUserBoxes::viewOpensAndCloses()
{
    UIProvider ui;
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    // Closing without an open view changes nothing and therefore asks for no repaint.
    ui.viewClose();
    QCOMPARE(repaint.count(), 0);

    ui.viewOpen(QStringLiteral("info.txt"), numberedLines(40));
    ui.scrollLines(5);
    QVERIFY(ui.viewMode);
    QCOMPARE(ui.viewTitle, QStringLiteral("info.txt"));
    QCOMPARE(ui.viewScroll, 5);
    // A second open replaces the view without a close in between and starts again at the top,
    // dropping the scroll position of 5.
    ui.viewOpen(QStringLiteral("again"), numberedLines(3));
    QCOMPARE(ui.viewScroll, 0);

    // Output goes on into the grid underneath.
    ui.fTextOut(QStringLiteral("under"), 0, 0, 0, 0);
    QCOMPARE(ui.cells.at(0).at(0).ch, QLatin1Char('u'));

    ui.viewClose();
    QVERIFY(!ui.viewMode);
    QVERIFY(ui.viewTitle.isEmpty() && ui.viewLines.isEmpty());
    QCOMPARE(ui.viewScroll, 0);
    // The five repaints come from two opens, one scroll, one text output and the final close.
    QCOMPARE(repaint.count(), 5);
}

// The largest offset is the line count less the lines that fit. A view shows 28 lines, so 100
// lines stop at 72, and one page moves 27, keeping a line of overlap. LINEs page by the full
// visible count: 10 lines with 4 visible move by 4 and stop at 6.
void TestUserBoxes::scrollsClampToWhatCanBeShown_data()
{
    QTest::addColumn<int>("viewLines"); // -1: no view, LINEs scroll
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("visible");
    QTest::addColumn<bool>("pages");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("expected");

    QTest::newRow("view fits") << 28 << 0 << 0 << false << 5 << 0;
    QTest::newRow("view lines") << 100 << 0 << 0 << false << 5 << 5;
    QTest::newRow("view pages") << 100 << 0 << 0 << true << 10 << 72;
    QTest::newRow("view page") << 100 << 0 << 0 << true << 1 << 27;
    QTest::newRow("view back") << 100 << 0 << 0 << false << -1000 << 0;
    // Multiplying this amount by the page step exceeds the range of int, yet the result must still
    // be the last position.
    QTest::newRow("view huge pages") << 100 << 0 << 0 << true << 2147483647 << 72;
    QTest::newRow("lines") << -1 << 10 << 4 << false << 100 << 6;
    QTest::newRow("lines back") << -1 << 10 << 4 << false << -3 << 0;
    QTest::newRow("line pages") << -1 << 10 << 4 << true << 1 << 4;
    // With no visible count set there is no page to measure against, so LINEs do not scroll at
    // all.
    QTest::newRow("no page size") << -1 << 10 << 0 << false << 3 << 0;
    QTest::newRow("no page size pages") << -1 << 10 << 0 << true << 3 << 0;
    QTest::newRow("single-line pages") << -1 << 5 << 1 << true << 1 << 1;
    QTest::newRow("all fit") << -1 << 3 << 4 << false << 2 << 0;
    QTest::newRow("huge delta") << -1 << 10 << 4 << false << 2147483647 << 6;
    // Written as a subtraction because the literal 2147483648 does not fit in an int, and the
    // column accepts only int.
    QTest::newRow("huge pages back") << -1 << 10 << 4 << true << -2147483647 - 1 << 0;
}

void TestUserBoxes::scrollsClampToWhatCanBeShown()
{
    QFETCH(int, viewLines);
    QFETCH(int, lineCount);
    QFETCH(int, visible);
    QFETCH(bool, pages);
    QFETCH(int, amount);
    QFETCH(int, expected);

    UIProvider ui;
    if (viewLines >= 0)
        ui.viewOpen(QStringLiteral("v"), numberedLines(viewLines));
    ui.setLineCount(lineCount);
    ui.setVisibleLines(visible);
    if (pages)
        ui.scrollPages(amount);
    else
        ui.scrollLines(amount);
    // An open view takes the scrolling, otherwise the LINEs do. The offset that was not addressed
    // has to stay at 0.
    QCOMPARE(viewLines >= 0 ? ui.viewScroll : ui.scrollOffset, expected);
    QCOMPARE(viewLines >= 0 ? ui.scrollOffset : ui.viewScroll, 0);
}

// Signals follow actual movement, not calls: a scroll that ends where it began is silent.
void TestUserBoxes::viewScrollRepaintsAndLineScrollAlsoSignalsScroll()
{
    UIProvider ui;
    SignalLog log(ui);
    ui.setLineCount(10);
    ui.setVisibleLines(4);
    ui.scrollLines(2);
    QCOMPARE(log.take(), (QStringList{ "scroll", "repaint" }));
    // The zero step is silent and -5 is clamped from 2 to 0, so the two calls leave a single pair
    // of signals.
    ui.scrollLines(0);
    ui.scrollLines(-5);
    QCOMPARE(log.take(), (QStringList{ "scroll", "repaint" }));
    ui.scrollLines(-1);
    QCOMPARE(log.take(), QStringList());

    ui.viewOpen(QStringLiteral("v"), numberedLines(30));
    log.take();
    ui.scrollLines(1);
    QCOMPARE(log.take(), QStringList{ "repaint" });
    QCOMPARE(ui.scrollOffset, 0);
    // Thirty lines allow an offset of at most 2. The first page reaches it from 1, and the second
    // cannot move, hence one repaint.
    ui.scrollPages(1);
    ui.scrollPages(1);
    QCOMPARE(ui.viewScroll, 2);
    QCOMPARE(log.take(), QStringList{ "repaint" });
}

// Setting a notice to the state it already has must not repaint.
void TestUserBoxes::statusNoticesSignalOnlyOnChange()
{
    UIProvider ui;
    QSignalSpy repaint(&ui, &UIProvider::needsRepaint);
    ui.setSelectionActive(true);
    ui.setSelectionActive(true);
    QCOMPARE(repaint.count(), 1);
    ui.setSelectionActive(false);
    QCOMPARE(repaint.count(), 2);
    QVERIFY(!ui.selectionActive);

    repaint.clear();
    ui.setCyclicHalted(false, QString());
    QCOMPARE(repaint.count(), 0);
    // The reason is only stored while halted, so this differs from the state every time.
    ui.setCyclicHalted(false, QStringLiteral("x"));
    ui.setCyclicHalted(false, QStringLiteral("x"));
    QCOMPARE(repaint.count(), 2);
    QVERIFY(ui.haltReason.isEmpty());

    repaint.clear();
    ui.setCyclicHalted(true, QStringLiteral("Fehler"));
    ui.setCyclicHalted(true, QStringLiteral("Fehler"));
    QCOMPARE(repaint.count(), 1);
    QVERIFY(ui.cyclicHalted);
    QCOMPARE(ui.haltReason, QStringLiteral("Fehler"));
    // A new reason counts as a change even while already halted; resuming then drops the stored
    // reason.
    ui.setCyclicHalted(true, QStringLiteral("other"));
    QCOMPARE(ui.haltReason, QStringLiteral("other"));
    ui.setCyclicHalted(false, QStringLiteral("other"));
    QVERIFY(!ui.cyclicHalted);
    QVERIFY(ui.haltReason.isEmpty());
    QCOMPARE(repaint.count(), 3);
}

void TestUserBoxes::screenLevelSetters()
{
    UIProvider ui;
    SignalLog log(ui);
    ui.setScreen(12, true);
    QCOMPARE(ui.screenId, 12);
    QVERIFY(ui.cyclic);
    QCOMPARE(log.take(), QStringList{ "screen" });

    ui.setLineCount(8);
    ui.setVisibleLines(3);
    ui.scrollLines(4);
    // Discards what the preparation emitted, so the last check covers only setRowOffset and
    // resetScroll, which are both silent.
    log.take();
    ui.setRowOffset(6);
    // Only the scroll position goes back to 0; row offset, line count and visible count are kept.
    ui.resetScroll();
    QCOMPARE(ui.rowOffset, 6);
    QCOMPARE(ui.lineCount, 8);
    QCOMPARE(ui.visibleLines, 3);
    QCOMPARE(ui.scrollOffset, 0);
    QCOMPARE(log.take(), QStringList());
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUserBoxes)
#include "tst_userboxes.moc"
