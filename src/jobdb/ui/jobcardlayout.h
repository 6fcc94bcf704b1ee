#pragma once

#include <QDate>
#include <QFont>
#include <QRect>
#include <QString>

struct JobData;

// The three fonts of a job card, copies of the item's font sized from the application font.
struct JobCardFonts
{
    QFont title;
    QFont badge;
    QFont info;

    // baseSize: the application font's point size in pixels (points * 4 / 3, truncated).
    static JobCardFonts forItem(const QFont& itemFont, int baseSize);
};

// Where a job card puts each of its texts and boxes, and the texts themselves: the painter draws
// exactly this, so tests read it instead of pixels. Rectangles are in the item's coordinates.
struct JobCardLayout
{
    QRect card;
    QRect content;
    QRect timeRect; // right column, top
    QRect durationRect; // right column, bottom
    QRect topRow;
    QRect bottomRow;
    QRect ecuBadge;
    QRect title;
    QRect dateChip;
    QRect idChip;
    QRect duration; // the stopwatch and durationText in the bottom row
    QRect count;
    QRect todayBadge;

    QString timeText;
    QString titleText; // elided to the title's width
    QString dateText;
    QString idText;
    QString durationLine;
    bool countShown = false;
    bool todayShown = false;

    // today is the local current date; the card's times are compared with it.
    static JobCardLayout compute(const QRect& itemRect, const JobData& job,
                                 const JobCardFonts& fonts, const QDate& today);
    // max(T, B) + max(I, B) + 20 of the three fonts' line heights.
    static int rowHeight(const JobCardFonts& fonts);
};
