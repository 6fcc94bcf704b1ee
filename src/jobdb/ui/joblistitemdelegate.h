#pragma once

#include <QStyledItemDelegate>

struct JobCardFonts;

// Paints an item carrying a JobData under Qt::UserRole as a card (title, ECU badge, date, id,
// duration, run count, a "TODAY" badge); any other item as the standard delegate does. Keeps no
// state and edits nothing.
class JobListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit JobListItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card fonts for the item's font; the base size is taken from the application font on
    // first use and kept for the process.
    static JobCardFonts fonts(const QFont& itemFont);
};
