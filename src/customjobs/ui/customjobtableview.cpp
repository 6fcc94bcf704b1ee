/*
 * Takes key presses of the argument table ahead of QTableView: the standard copy shortcut ends
 * here, and other keys are signalled with the current index first.
 */
#include "customjobs/ui/customjobtableview.h"

#include "customjobs/ui/tablecellcopy.h"

#include <QKeyEvent>

CustomJobTableVIew::CustomJobTableVIew(QWidget* parent)
    : QTableView(parent)
{
}

void CustomJobTableVIew::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        TableCellCopy::copySelection(*this);
        event->accept();
        return;
    }
    emit onKeyPressed(event, currentIndex());
    QTableView::keyPressEvent(event);
}
