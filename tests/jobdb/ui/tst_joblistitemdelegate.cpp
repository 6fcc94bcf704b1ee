/*
 * Checks a job card's geometry and texts, and how its list delegate draws it, using the real
 * application font. Layout tests compute a card straight from a rectangle, a job and a fixed day,
 * so their results don't depend on the clock. Painting tests render a model item into an image and
 * compare pixels, either with the stock delegate or with colours expected at a computed position.
 * The font set in the initial step underlies the literal pixel sizes checked later, so it has to
 * come first.
 */
#include "jobdb/jobdata.h"
#include "jobdb/ui/jobcardlayout.h"
#include "jobdb/ui/joblistitemdelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

namespace {

// Passed to the layout as the current day, which keeps rows such as "Yesterday" stable whenever
// the tests run.
const QDate kToday(2025, 3, 5);

// Leaves displayName unset, so the card title falls back to name; the elision test sets
// displayName to override it.
JobData job(const QDateTime& start)
{
    JobData data;
    data.id = 17;
    data.prgName = QStringLiteral("D_MOTOR");
    data.name = QStringLiteral("STATUS_LESEN");
    data.startTime = start;
    data.durationText = QStringLiteral("2m 5s");
    data.dataCountText = QStringLiteral("1234 samples");
    return data;
}

JobCardLayout layoutOf(const JobData& data, int width)
{
    const JobCardFonts fonts = JobListItemDelegate::fonts(QApplication::font());
    return JobCardLayout::compute(QRect(0, 0, width, JobCardLayout::rowHeight(fonts)), data, fonts,
                                  kToday);
}

QImage paintItem(const QAbstractItemDelegate& delegate, const QModelIndex& index, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without the fill, two images could differ where
    // nothing was painted.
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    delegate.paint(&painter, option, index);
    painter.end();
    return image;
}

} // namespace

// Qt Test runs initTestCase first and then the other slots in declaration order; the _data slot
// only feeds rows to its namesake.
class TestJobListItemDelegate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fontsAndRowHeightFollowTheApplicationFont();
    void itemWithoutJobDataPaintsAsTheStandardDelegate();
    void timeTextsFollowTheStartDay_data();
    void timeTextsFollowTheStartDay();
    void longTitleIsElidedBeforeTheEcuBadge();
    void narrowingRowDropsTheCountThenTheBadge();
    void todayBadgeIsGreen();
};

void TestJobListItemDelegate::initTestCase()
{
    // Before the delegate's first use: it keeps the base size for the process.
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    registerJobDataMetaTypes();
}

void TestJobListItemDelegate::fontsAndRowHeightFollowTheApplicationFont()
{
    const JobCardFonts fonts = JobListItemDelegate::fonts(QApplication::font());
    // These literals hold for the 9 point base font set in initTestCase; change one and the other
    // must follow.
    QCOMPARE(fonts.title.pixelSize(), 14);
    QCOMPARE(fonts.badge.pixelSize(), 11);
    QCOMPARE(fonts.info.pixelSize(), 13);
    QCOMPARE(fonts.title.weight(), QFont::Weight(600));
    QCOMPARE(fonts.badge.weight(), QFont::Weight(700));

    // Each of the two rows is as tall as its tallest element, and 20 pixels are added. With font
    // heights of 18, 14 and 17, t is 18, b is 20 and i is 19, giving 20 + 20 + 20 = 60.
    const int t = QFontMetrics(fonts.title).height();
    const int b = QFontMetrics(fonts.badge).height() + 6;
    const int i = QFontMetrics(fonts.info).height() + 2;
    JobListItemDelegate delegate;
    QStandardItemModel model;
    // One item without a job and one with: both must report the same height.
    model.appendRow(new QStandardItem(QStringLiteral("plain")));
    auto* card = new QStandardItem;
    card->setData(QVariant::fromValue(job(QDateTime::currentDateTime())), Qt::UserRole);
    model.appendRow(card);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(delegate.sizeHint(option, model.index(row, 0)).height(),
                 std::max(t, b) + std::max(i, b) + 20);
}

void TestJobListItemDelegate::itemWithoutJobDataPaintsAsTheStandardDelegate()
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("no job here")));
    auto* other = new QStandardItem(QStringLiteral("a number"));
    // A value under UserRole is not enough to get a card; one of another type must still fall back
    // to standard painting.
    other->setData(42, Qt::UserRole);
    model.appendRow(other);
    JobListItemDelegate delegate;
    QStyledItemDelegate standard;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        QCOMPARE(paintItem(delegate, index, QSize(300, 40)),
                 paintItem(standard, index, QSize(300, 40)));
    }
}

void TestJobListItemDelegate::timeTextsFollowTheStartDay_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("today");
    const QTime at(14, 3, 7);
    QTest::newRow("today") << QDateTime(kToday, at) << "14:03"
                           << "2025-03-05" << true;
    QTest::newRow("yesterday") << QDateTime(kToday.addDays(-1), at) << "Yesterday 14:03"
                               << "2025-03-04" << false;
    QTest::newRow("older") << QDateTime(QDate(2025, 1, 2), QTime(9, 5, 1)) << "Jan 02 09:05"
                           << "2025-01-02" << false;
    // A default QDateTime is invalid: the time text stays empty, the date becomes "?" and the job
    // does not count as today's.
    QTest::newRow("invalid") << QDateTime() << ""
                             << "?" << false;
}

void TestJobListItemDelegate::timeTextsFollowTheStartDay()
{
    QFETCH(QDateTime, start);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QFETCH(bool, today);
    // At 900 pixels the today badge is not dropped for lack of room, so todayShown depends on the
    // day alone.
    const JobCardLayout l = layoutOf(job(start), 900);
    QCOMPARE(l.timeText, time);
    QCOMPARE(l.dateText, date);
    QCOMPARE(l.todayShown, today);
    QCOMPARE(l.idText, QStringLiteral("#17"));
    // The right column sits right of both rows.
    QVERIFY(l.durationRect.left() > l.bottomRow.right());
    // QRect::right() is left + width - 1, so the duration ends one pixel short of the content's
    // last column.
    QCOMPARE(l.durationRect.right(), l.content.right() - 1);
}

void TestJobListItemDelegate::longTitleIsElidedBeforeTheEcuBadge()
{
    JobData data = job(QDateTime(kToday, QTime(8, 0)));
    data.displayName = QString(60, QLatin1Char('W'));
    const JobCardLayout wide = layoutOf(data, 400);
    QVERIFY(wide.titleText.endsWith(QChar(0x2026)));
    QVERIFY(wide.title.width() > 0);
    // right() + 1 is the first column after the title, so this demands a gap of exactly 8: a title
    // ending at 199 puts the badge at 208.
    QCOMPARE(wide.title.right() + 1 + 8, wide.ecuBadge.left());
    QCOMPARE(wide.ecuBadge.right(), wide.topRow.right());

    const JobCardLayout full = layoutOf(job(QDateTime(kToday, QTime(8, 0))), 900);
    QCOMPARE(full.titleText, QStringLiteral("STATUS_LESEN"));

    // No room left of the badge: the title gets none.
    const JobCardLayout cramped = layoutOf(data, 120);
    QCOMPARE(cramped.title.width(), 0);
}

void TestJobListItemDelegate::narrowingRowDropsTheCountThenTheBadge()
{
    const JobData data = job(QDateTime(kToday, QTime(8, 0)));
    QList<QPair<bool, bool>> states; // (count, badge) in the order first seen
    for (int width = 900; width >= 120; width -= 2) {
        const JobCardLayout l = layoutOf(data, width);
        QVERIFY(l.duration.width() > 0);
        QVERIFY(l.durationLine.endsWith(QStringLiteral("2m 5s")));
        const QPair<bool, bool> state(l.countShown, l.todayShown);
        // Only changes are recorded, so hundreds of widths shrink to a short list of transitions.
        if (states.isEmpty() || states.last() != state)
            states.append(state);
        if (l.countShown)
            QVERIFY(l.count.right() <= l.bottomRow.right());
        if (l.todayShown)
            QVERIFY(l.todayBadge.right() <= l.bottomRow.right());
    }
    QCOMPARE(states.first(), qMakePair(true, true));
    QCOMPARE(states.last(), qMakePair(false, false));
    // indexOf gives -1 for a missing state, so > 0 proves that badge without count occurs, and not
    // as the first state.
    QVERIFY(states.indexOf(qMakePair(false, true)) > 0);
    QVERIFY(states.indexOf(qMakePair(false, true)) < states.indexOf(qMakePair(false, false)));
}

void TestJobListItemDelegate::todayBadgeIsGreen()
{
    // Today by the clock the painter reads.
    const JobData data = job(QDateTime::currentDateTime());
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(QVariant::fromValue(data), Qt::UserRole);
    model.appendRow(item);
    const JobCardFonts fonts = JobListItemDelegate::fonts(QApplication::font());
    const QSize size(900, JobCardLayout::rowHeight(fonts));
    const QImage image = paintItem(JobListItemDelegate(), model.index(0, 0), size);
    // Repeats the layout with the painted size, fonts and day to learn where the badge landed in
    // the image.
    const JobCardLayout l
        = JobCardLayout::compute(QRect(QPoint(0, 0), size), data, fonts, QDate::currentDate());
    QVERIFY(l.todayShown);
    // Inside the badge, left of its text.
    const QColor pixel = image.pixelColor(l.todayBadge.left() + 3, l.todayBadge.center().y());
    // Hue may be 138 to 142, saturation and value 197 to 203; the slack absorbs rounding when HSV
    // is stored as 8-bit RGB.
    QVERIFY2(qAbs(pixel.hsvHue() - 140) <= 2, qPrintable(pixel.name()));
    QVERIFY(qAbs(pixel.hsvSaturation() - 200) <= 3);
    QVERIFY(qAbs(pixel.value() - 200) <= 3);
}

// Creates the application object that the font and palette calls rely on. The moc output is
// included afterwards because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestJobListItemDelegate)
#include "tst_joblistitemdelegate.moc"
