/*
 * Checks the read-only code view: its font and interaction flags, the line-number gutter and the
 * highlighted lines. Expected gutter widths are computed from the view's own font metrics, and the
 * position of the drawn numbers is found by scanning the pixels of a grabbed gutter image, so no
 * particular font is assumed. The highlight tests set a cursor and a list of changed lines, call
 * refreshHighlights() and read the resulting extra selections.
 */
#include "inpaengine/src/ui/ipo_code_view.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTextBlock>

namespace {

// No newline follows the last line, so the document gets exactly count blocks. For 0 the text is
// empty, which a text document still holds as one block.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

int digitAdvance(const IpoCodeView& view)
{
    return view.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

// The leftmost and rightmost columns of the first text line's strip that differ from the
// gutter's background.
std::pair<int, int> inkColumns(IpoCodeView& view)
{
    // The top-left pixel serves as the background colour, so nothing may be drawn in that corner.
    // The scan covers the first text line's height plus 4 pixels, limited to the image. Without
    // any ink the result is { -1, -1 }.
    const QImage image = view.gutter()->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    const int rowEnd = std::min(image.height(), view.fontMetrics().height() + 4);
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < rowEnd; ++y) {
            if (image.pixel(x, y) != background) {
                if (left < 0)
                    left = x;
                right = x;
                // One differing pixel settles this column; the scan goes on with the next x.
                break;
            }
        }
    }
    return { left, right };
}

} // namespace

class TestIpoCodeView : public QObject
{
    Q_OBJECT
private slots:
    void isAReadOnlyFixedPitchViewWithoutWrap();
    void gutterFitsTheDigitsOfTheLastLine_data();
    void gutterFitsTheDigitsOfTheLastLine();
    void numbersEndFivePixelsShortOfTheGutterEdge();
    void marksChangedLinesThenTheCursorLine();
    void cursorLineMarkLeavesTheSelectionAlone();
};

void TestIpoCodeView::isAReadOnlyFixedPitchViewWithoutWrap()
{
    IpoCodeView view;
    QVERIFY(view.isReadOnly());
    QCOMPARE(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    // Every glyph one width: Qt 6.4 calls some such families (Noto Sans Mono) proportional.
    const QFontMetricsF metrics(view.font());
    // The width of "0" is the reference: narrow, wide, punctuation and space glyphs must all match
    // it.
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    QVERIFY(width > 0);
    for (const QChar glyph : QStringLiteral("iW.M _"))
        QCOMPARE(metrics.horizontalAdvance(glyph), width);
    QCOMPARE(view.textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QCOMPARE(view.gutter()->parentWidget(), &view);
}

void TestIpoCodeView::gutterFitsTheDigitsOfTheLastLine_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits");
    // An empty document still needs room for the number 1. The other rows sit on both sides of the
    // steps from 9 to 10 and from 99 to 100.
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("nine") << 9 << 1;
    QTest::newRow("ten") << 10 << 2;
    QTest::newRow("ninety-nine") << 99 << 2;
    QTest::newRow("hundred") << 100 << 3;
}

void TestIpoCodeView::gutterFitsTheDigitsOfTheLastLine()
{
    QFETCH(int, lines);
    QFETCH(int, digits);
    IpoCodeView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPlainText(numberedLines(lines));
    // The 10 pixels are the margins around the digits. With 8-pixel digits, 100 lines give 3 * 8 +
    // 10 = 34. The text is set after the view is shown, so the gutter has to follow a change in a
    // visible view.
    const int width = digits * digitAdvance(view) + 10;
    QCOMPARE(view.gutterWidth(), width);
    QCOMPARE(view.viewport()->x() - view.contentsRect().left(), width);
    QCOMPARE(view.gutter()->sizeHint().width(), width);
    QCOMPARE(view.gutter()->width(), width);
}

void TestIpoCodeView::numbersEndFivePixelsShortOfTheGutterEdge()
{
    IpoCodeView view;
    view.resize(400, 300);
    // Twelve lines make the gutter two digits wide, so a right-aligned "1" must leave the first
    // cell empty. With 8-pixel digits the width is 26, and the ink has to lie in columns 13 to 20.
    view.setPlainText(numberedLines(12));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int width = view.gutterWidth();
    QCOMPARE(view.gutter()->width(), width);
    const auto [left, right] = inkColumns(view);
    // "1" on the first line: its ink lies in the last digit cell before the 5-pixel margin.
    QVERIFY2(right >= 0, "no line number drawn");
    QVERIFY2(right < width - 5, qPrintable(QString::number(right)));
    QVERIFY2(left >= width - 5 - digitAdvance(view), qPrintable(QString::number(left)));
}

void TestIpoCodeView::marksChangedLinesThenTheCursorLine()
{
    IpoCodeView view;
    view.setPlainText(numberedLines(5));
    QTextCursor cursor(view.document()->findBlockByNumber(1));
    view.setTextCursor(cursor);
    // The numbers count from 1. With five lines, 0, 6 and -1 name no line and are dropped; 4, 1
    // and 4 become blocks 3, 0 and 3, keeping their order and the duplicate. The cursor line adds
    // the fourth mark.
    view.changedLines = { 4, 0, 6, -1, 1, 4 };
    view.refreshHighlights();

    const QList<QTextEdit::ExtraSelection> marks = view.extraSelections();
    QCOMPARE(marks.size(), 4);
    const int expectedBlocks[] = { 3, 0, 3 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(marks[i].cursor.blockNumber(), expectedBlocks[i]);
        QVERIFY(!marks[i].cursor.hasSelection());
        QCOMPARE(marks[i].format.background().color(), QColor(80, 200, 120, 60));
        QVERIFY(marks[i].format.property(QTextFormat::FullWidthSelection).toBool());
    }
    // The cursor line comes last, after the marks for changed lines, with its colour taken from
    // the palette.
    const QTextEdit::ExtraSelection& current = marks.last();
    QCOMPARE(current.cursor.blockNumber(), 1);
    QCOMPARE(current.format.background().color(),
             view.palette().color(QPalette::Highlight).lighter(170));
    QVERIFY(current.format.property(QTextFormat::FullWidthSelection).toBool());
}

void TestIpoCodeView::cursorLineMarkLeavesTheSelectionAlone()
{
    IpoCodeView view;
    view.setPlainText(numberedLines(3));
    QTextCursor cursor(view.document()->findBlockByNumber(1));
    // Keeping the anchor selects the whole text of the second line.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.refreshHighlights();

    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("line 2"));
    const QTextEdit::ExtraSelection current = view.extraSelections().last();
    QVERIFY(!current.cursor.hasSelection());
    QCOMPARE(current.cursor.blockNumber(), 1);
}

QTEST_MAIN(TestIpoCodeView)
#include "tst_ipocodeview.moc"
