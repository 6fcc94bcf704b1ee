/*
 * Changes only the text colour and row height of list items and leaves the drawing to
 * QItemDelegate. The colour depends on HighlightRole, which the list window sets on its items.
 */
#include "jobservices/ui/ecujoblistdelegate.h"

#include "jobservices/ui/ecujoblistwindow.h"

#include <QFontMetrics>

EcuJobListDelegate::EcuJobListDelegate(QObject* parent)
    : QItemDelegate(parent)
{
}

void EcuJobListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    if (!index.data(EcuJobListWindow::HighlightRole).toBool()) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem highlighted(option);
    // Read from the current colour group but set for all groups, so it holds whichever the base
    // class draws with.
    const QBrush link(option.palette.color(option.palette.currentColorGroup(), QPalette::Link));
    highlighted.palette.setBrush(QPalette::All, QPalette::Text, link);
    QItemDelegate::paint(painter, highlighted, index);
}

QSize EcuJobListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QSize size = QItemDelegate::sizeHint(option, index);
    size.setHeight(static_cast<int>(QFontMetrics(option.font).height() * 1.5));
    return size;
}
