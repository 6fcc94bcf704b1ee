/*
 * Computes the rectangles and texts of a job card from the item's rectangle, the job and three
 * fonts, without painting. Insets give the content box; a right column as wide as the longer of
 * time and duration is cut off it, and what remains is split into two rows. The top row is filled
 * from the right, badge first and title in the rest, the bottom row from the left, each box
 * starting after the one before.
 */
#include "jobdb/ui/jobcardlayout.h"

#include "jobdb/jobdata.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

constexpr int kGap = 8;

QFont sized(const QFont& font, int pixelSize, int weight)
{
    QFont copy(font);
    copy.setPixelSize(pixelSize);
    if (weight > 0)
        copy.setWeight(QFont::Weight(weight));
    return copy;
}

// A box of the given size vertically centred in row, starting at left.
QRect centredIn(const QRect& row, int left, int width, int height)
{
    return QRect(left, row.top() + (row.height() - height) / 2, width, height);
}

// Takes today as an argument, so the result depends only on its inputs; a day that is neither
// today nor yesterday, a future one included, gets month and day.
QString timeTextOf(const QDateTime& start, const QDate& today)
{
    if (!start.isValid())
        return {};
    const QDate day = start.date();
    if (day == today)
        return start.toString(QStringLiteral("hh:mm"));
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + start.toString(QStringLiteral("hh:mm"));
    return start.toString(QStringLiteral("MMM dd hh:mm"));
}

} // namespace

// The lower bounds keep small fonts legible: a base of 12 gives 14, 11 and 13 pixels, a base of 8
// gives 11, 9 and 10.
JobCardFonts JobCardFonts::forItem(const QFont& itemFont, int baseSize)
{
    return { sized(itemFont, std::max(baseSize + 2, 11), 600),
             sized(itemFont, std::max(baseSize - 1, 9), 700),
             sized(itemFont, std::max(baseSize + 1, 10), 0) };
}

int JobCardLayout::rowHeight(const JobCardFonts& fonts)
{
    const int t = QFontMetrics(fonts.title).height();
    const int b = QFontMetrics(fonts.badge).height() + 6;
    const int i = QFontMetrics(fonts.info).height() + 2;
    return std::max(t, b) + std::max(i, b) + 20;
}

JobCardLayout JobCardLayout::compute(const QRect& itemRect, const JobData& job,
                                     const JobCardFonts& fonts, const QDate& today)
{
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics badgeMetrics(fonts.badge);
    const QFontMetrics infoMetrics(fonts.info);

    JobCardLayout l;
    // An item 60 high leaves a card of 58 and a content of 44, so each row below gets (44 - 6) / 2
    // = 19.
    l.card = itemRect.adjusted(2, 1, -2, -1);
    l.content = l.card.adjusted(10, 7, -10, -7);
    l.timeText = timeTextOf(job.startTime, today);

    // Right column: time above the duration, right-aligned beside both rows.
    const int columnWidth = std::max(infoMetrics.horizontalAdvance(l.timeText),
                                     infoMetrics.horizontalAdvance(job.durationText));
    const int columnLeft = l.content.right() - columnWidth;
    const int half = (l.content.height() - 6) / 2;
    l.timeRect = QRect(columnLeft, l.content.top(), columnWidth, half);
    l.durationRect = QRect(columnLeft, l.content.top() + half + 6, columnWidth, half);

    const int leftWidth = columnLeft - kGap - l.content.left();
    const int rowHeight = (l.content.height() - 6) / 2;
    l.topRow = QRect(l.content.left(), l.content.top(), leftWidth, rowHeight);
    l.bottomRow = QRect(l.content.left(), l.content.top() + rowHeight + 6, leftWidth, rowHeight);

    const int badgeHeight = badgeMetrics.height() + 6;
    const int ecuWidth = badgeMetrics.horizontalAdvance(job.prgName) + 16;
    // right() is the last pixel inside a QRect, hence the + 1: a 50 wide badge in a row from 0 to
    // 199 starts at 150.
    l.ecuBadge = centredIn(l.topRow, l.topRow.right() - ecuWidth + 1, ecuWidth, badgeHeight);

    const QString title = job.displayName.isEmpty() ? job.name : job.displayName;
    // A long program name can use up the row; the title then shrinks to 0 instead of a negative
    // width.
    const int titleWidth = std::max(0, l.ecuBadge.left() - kGap - l.topRow.left());
    l.title = QRect(l.topRow.left(), l.topRow.top(), titleWidth, l.topRow.height());
    l.titleText = titleMetrics.elidedText(title, Qt::ElideRight, titleWidth);

    const int chipHeight = infoMetrics.height() + 2;
    l.dateText = job.startTime.isValid() ? job.startTime.toString(QStringLiteral("yyyy-MM-dd"))
                                         : QStringLiteral("?");
    l.dateChip = centredIn(l.bottomRow, l.bottomRow.left(),
                           infoMetrics.horizontalAdvance(l.dateText) + 8, chipHeight);
    l.idText = QStringLiteral("#%1").arg(job.id);
    l.idChip = centredIn(l.bottomRow, l.dateChip.right() + kGap,
                         infoMetrics.horizontalAdvance(l.idText) + 8, chipHeight);

    l.durationLine = QString(QChar(0x23F1)) + QLatin1Char(' ') + job.durationText;
    l.duration = QRect(l.idChip.right() + kGap, l.bottomRow.top(),
                       infoMetrics.horizontalAdvance(l.durationLine), l.bottomRow.height());
    // The rightmost box shown so far; the today badge follows it, so a count that does not fit
    // leaves no gap.
    QRect last = l.duration;
    if (!job.dataCountText.isEmpty()) {
        l.count = QRect(l.duration.right() + kGap, l.bottomRow.top(),
                        infoMetrics.horizontalAdvance(job.dataCountText), l.bottomRow.height());
        // The rectangle is set even when it does not fit, so a painter has to ask the flag.
        l.countShown = l.count.right() <= l.bottomRow.right();
        if (l.countShown)
            last = l.count;
    }
    if (job.startTime.isValid() && job.startTime.date() == today) {
        const int todayWidth = badgeMetrics.horizontalAdvance(QStringLiteral("TODAY")) + 16;
        l.todayBadge = centredIn(l.bottomRow, last.right() + kGap, todayWidth, badgeHeight);
        l.todayShown = l.todayBadge.right() <= l.bottomRow.right();
    }
    return l;
}
