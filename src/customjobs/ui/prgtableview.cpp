/*
 * Turns key presses into a copy of the selection or a doubleClicked signal, and leaves other keys
 * to QTableView.
 */
#include "customjobs/ui/prgtableview.h"

#include "customjobs/ui/tablecellcopy.h"

#include <QKeyEvent>

PRGTableView::PRGTableView(QWidget* parent)
    : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void PRGTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        TableCellCopy::copySelection(*this);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Slots connected to doubleClicked thus serve mouse and keyboard alike; without a current
        // row the key is still consumed.
        const QModelIndex current = currentIndex();
        if (model() && current.isValid())
            emit doubleClicked(current);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
