#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>

// The records of an INPA screen: what the screen model keeps and what its frames carry.
// Positions are grid rows 0-29 and columns 0-79; colours are INPA colour numbers, stored as they
// come (the renderers map them).
namespace Inpa {

inline constexpr int kScreenRows = 30;
inline constexpr int kScreenColumns = 80;

// One character cell; the default cell is the blank one.
struct Cell
{
    QChar ch = QLatin1Char(' ');
    int fore = 1;
    int back = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// A list of rows rather than one flat list, so that after a snapshot a write copies only the
// table of row references and the one row it touches.
using CellRow = QList<Cell>;
using CellGrid = QList<CellRow>;

// ftextout, text and textout; also the lines of a user box, whose row and column count inside
// the box.
struct TextItem
{
    int row = 0;
    int col = 0;
    QString text;
    int fore = 1;
    int back = 0;
    int fontSize = 0;
    int fontAttr = 0;

    friend bool operator==(const TextItem&, const TextItem&) = default;
};

struct AnalogItem
{
    int row = 0;
    int col = 0;
    double value = 0;
    double min = 0;
    double max = 0;
    double minValid = 0;
    double maxValid = 0;
    QString format; // an INPA real format
    int mode = 0; // 1 = needle scale, anything else = filled bar

    friend bool operator==(const AnalogItem&, const AnalogItem&) = default;
};

// The digital output item.
struct OutputItem
{
    int row = 0;
    int col = 0;
    bool value = false;
    QString trueText;
    QString falseText;

    friend bool operator==(const OutputItem&, const OutputItem&) = default;
};

struct HexLine
{
    int row = 0;
    int col = 0;
    QString text;

    friend bool operator==(const HexLine&, const HexLine&) = default;
};

struct MenuItem
{
    int number = 0; // the INPA item number, which is also the F-key (11-20 with Shift)
    QString text;
    bool enabled = true;
    bool repeat = false;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A box the script opened over the screen. Its position is a grid position: the row offset of
// the LINE layout does not apply to it.
struct UserBox
{
    int number = 0; // 0 to 11
    int row = 0;
    int col = 0;
    int height = 0;
    int width = 0;
    QString title;
    QString text;
    QList<TextItem> lines;
    int fore = 1;
    int back = 0;

    friend bool operator==(const UserBox&, const UserBox&) = default;
};

inline constexpr int kUserBoxCount = 12;

enum class BoxFrame { None, Single, Double };

// The frame a box gets by its number, alike in the graphic and the text rendering: 0-3 are
// always framed, heavily with a title; 4-7 lightly; the rest only when they have a title.
inline BoxFrame userBoxFrame(const UserBox& box)
{
    const bool titled = !box.title.isEmpty();
    if (box.number >= 0 && box.number <= 3)
        return titled ? BoxFrame::Double : BoxFrame::Single;
    if (box.number >= 4 && box.number <= 7)
        return BoxFrame::Single;
    return titled ? BoxFrame::Single : BoxFrame::None;
}

// The part [first, end) of `count` places from `start` that lies in 0..size-1. Positions and
// sizes come from scripts, so the sum is taken in 64 bits and a loop over the result stays
// within the grid however large they are.
struct GridSpan
{
    int first = 0;
    int end = 0;

    bool isEmpty() const { return end <= first; }
};

inline GridSpan clipSpan(std::int64_t start, std::int64_t count, int size)
{
    if (count <= 0)
        return {};
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    const std::int64_t end = std::min<std::int64_t>(start + count, size);
    if (end <= first)
        return {};
    return { int(first), int(end) };
}

// A 64-bit position brought back into int range; anything beyond lies off the grid either way.
inline int saturatedInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace Inpa
