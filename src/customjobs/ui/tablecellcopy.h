#pragma once

#include <QString>

class QTableView;

// Copy of a table view's selected cells as the custom job views do it: cells in row, then column
// order, a tab between cells of one row, a line feed after each row. Texts come from the view's
// own model, so a sorted proxy copies in the shown order; hidden rows and columns are left out.
namespace TableCellCopy {
QString selectedText(const QTableView& view);
// Puts selectedText on the clipboard; does nothing when no cell is selected.
void copySelection(const QTableView& view);
} // namespace TableCellCopy
