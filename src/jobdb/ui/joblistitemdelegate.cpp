/*
 * Draws list rows as cards and tells the view how tall they are. Both paths derive their fonts
 * through fonts(), so the height sizeHint reports and the layout paint computes come from the same
 * sizes. paint takes the job out of the item, has JobCardLayout work out rectangles and texts,
 * then draws from the card background up to the badges. The order matters because each box is
 * filled over what lies beneath it.
 */
#include "jobdb/ui/joblistitemdelegate.h"

#include "jobdb/jobdata.h"
#include "jobdb/ui/jobcardlayout.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace {

// An invalid border colour means no outline. Pen and brush stay changed afterwards, so callers set
// the pen again before they draw text.
void roundedBox(QPainter* painter, const QRect& rect, const QColor& fill, const QColor& border,
                qreal radius)
{
    painter->setPen(border.isValid() ? QPen(border) : QPen(Qt::NoPen));
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
}

// Integer arithmetic: an application font of 10 points gives 10 * 4 / 3 = 13.
int applicationBaseSize()
{
    // Fixed for the process: the row height must not change under a running list.
    static const int s_base = QApplication::font().pointSize() * 4 / 3;
    return s_base;
}

} // namespace

JobListItemDelegate::JobListItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

JobCardFonts JobListItemDelegate::fonts(const QFont& itemFont)
{
    return JobCardFonts::forItem(itemFont, applicationBaseSize());
}

QSize JobListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    Q_UNUSED(index);
    // The height depends on the font alone, not on the job, so rows with the same font are equally
    // tall. The width of 0 asks for no particular width.
    return QSize(0, JobCardLayout::rowHeight(fonts(option.font)));
}

void JobListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const QVariant data = index.data(Qt::UserRole);
    // Compares the exact stored type, so an item without a job is not drawn as a card of default
    // values.
    if (data.metaType() != QMetaType::fromType<JobData>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const JobData job = data.value<JobData>();
    const JobCardFonts f = fonts(option.font);
    // The date is read at each paint, so a list left open past midnight is laid out against the
    // new day at its next repaint.
    const JobCardLayout l = JobCardLayout::compute(option.rect, job, f, QDate::currentDate());
    const QPalette palette = QApplication::palette();

    // The view uses the same painter for other rows; font, pen, brush and hints must not leak into
    // them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // Selection is tested first, so a selected row under the mouse keeps its selection colours.
    if (option.state & QStyle::State_Selected)
        roundedBox(painter, l.card, palette.color(QPalette::Highlight),
                   palette.color(QPalette::Highlight).lighter(120), 6);
    else if (option.state & QStyle::State_MouseOver)
        roundedBox(painter, l.card, palette.color(QPalette::AlternateBase),
                   palette.color(QPalette::Midlight), 6);
    else
        roundedBox(painter, l.card, palette.color(QPalette::Base), palette.color(QPalette::Mid), 6);

    painter->setFont(f.info);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(l.timeRect, Qt::AlignRight | Qt::AlignVCenter, l.timeText);
    painter->setPen(palette.color(QPalette::Highlight));
    painter->drawText(l.durationRect, Qt::AlignRight | Qt::AlignVCenter, job.durationText);

    roundedBox(painter, l.ecuBadge, palette.color(QPalette::Window), palette.color(QPalette::Mid),
               4);
    painter->setFont(f.badge);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(l.ecuBadge, Qt::AlignCenter, job.prgName);

    painter->setFont(f.title);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, l.titleText);

    painter->setFont(f.info);
    const QColor highlight = palette.color(QPalette::Highlight);
    roundedBox(painter, l.dateChip, highlight.darker(140), highlight.darker(120), 3);
    painter->setPen(highlight.lighter(120));
    painter->drawText(l.dateChip, Qt::AlignCenter, l.dateText);

    roundedBox(painter, l.idChip, palette.color(QPalette::Window), palette.color(QPalette::Mid), 3);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(l.idChip, Qt::AlignCenter, l.idText);

    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawText(l.duration, Qt::AlignLeft | Qt::AlignVCenter, l.durationLine);
    if (l.countShown)
        painter->drawText(l.count, Qt::AlignLeft | Qt::AlignVCenter, job.dataCountText);

    if (l.todayShown) {
        // The invalid QColor leaves the badge without an outline.
        roundedBox(painter, l.todayBadge, QColor::fromHsv(140, 200, 200, 255), QColor(), 4);
        painter->setFont(f.badge);
        painter->setPen(Qt::white);
        painter->drawText(l.todayBadge, Qt::AlignCenter, QStringLiteral("TODAY"));
    }
    painter->restore();
}
