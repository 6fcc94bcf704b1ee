#pragma once

#include <QList>
#include <QObject>

#include <vector>

// One value and one count per cell of a 2D map chart table, kept so the table can rebuild itself
// when its grid changes. Cells may lie beyond the shown grid. GUI thread.
class TableValueStore : public QObject
{
public:
    struct Record
    {
        float col = 0;
        float row = 0;
        float firstX = 0; // first value that reached the cell
        float firstY = 0;
        float number = 0; // stored value in `values`, number of values in `counts`
    };
    using Map = std::vector<Record>;

    using QObject::QObject;

    Map values;
    Map counts;

    // The number of the cell's record, or NaN when the map has none.
    static double cellValue(const Map& map, int col, int row);
    static Record* find(Map& map, int col, int row);
    static const Record* find(const Map& map, int col, int row);

    // Hands out every record of both maps and empties them, for a replay into a new grid.
    struct Taken
    {
        Map values;
        Map counts;
    };
    Taken takeAll();
};
