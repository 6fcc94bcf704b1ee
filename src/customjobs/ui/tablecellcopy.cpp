/*
 * Turns a view's visible selected cells into tab-separated lines and puts them on the clipboard.
 */
#include "customjobs/ui/tablecellcopy.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace TableCellCopy {

QString selectedText(const QTableView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    QModelIndexList indexes = selection->selectedIndexes();
    // Whole-row selection takes hidden columns in as well; copy what the user sees.
    indexes.removeIf([&view](const QModelIndex& index) {
        return view.isColumnHidden(index.column()) || view.isRowHidden(index.row());
    });
    if (indexes.isEmpty())
        return {};
    // Selection order is not defined, and the loop below needs cells of one row side by side.
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    // The next cell's row decides the separator: A and B in row 0 and C in row 1 give A, tab, B,
    // line feed, C. An unselected column between two cells leaves no gap.
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        const QModelIndex& previous = indexes.at(i - 1);
        text += previous.data(Qt::DisplayRole).toString();
        text += indexes.at(i).row() == previous.row() ? QLatin1Char('\t') : QLatin1Char('\n');
    }
    text += indexes.last().data(Qt::DisplayRole).toString();
    text += QLatin1Char('\n');
    return text;
}

void copySelection(const QTableView& view)
{
    const QString text = selectedText(view);
    // With nothing to copy, the clipboard keeps its content.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

} // namespace TableCellCopy
