#pragma once

#include <QItemDelegate>

// Draws custom jobs of the job lists in the palette's link colour and gives every row one and a
// half lines of height. GUI thread.
class EcuJobListDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit EcuJobListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
