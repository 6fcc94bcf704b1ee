#pragma once

#include "inpaengine/src/runtime/screen_records.h"

#include <QString>

namespace Inpa {

struct InpaFrame;

// The plain-text form of a frame: title, paging and status lines, then the 30 x 80 grid with
// the user boxes drawn in box-drawing characters (or the text view in its place), then the menu.
// Lines end in "\n"; never empty.
QString renderScreenText(const InpaFrame& frame);

// The frame's grid, filled up to 30 rows of 80 blank cells, with its user boxes drawn in.
CellGrid composeTextCells(const InpaFrame& frame);

// Sets one cell when (row, col) lies on the 30 x 80 grid, else does nothing.
void putTextCell(CellGrid& grid, int row, int col, QChar ch, int fore, int back);

} // namespace Inpa
