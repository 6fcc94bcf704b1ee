/*
 * Finds cell records by scanning a map from the front, and hands both maps over for a replay.
 */
#include "plots/tablevaluestore.h"

#include <limits>
#include <utility>

const TableValueStore::Record* TableValueStore::find(const Map& map, int col, int row)
{
    const float c = static_cast<float>(col);
    const float r = static_cast<float>(row);
    for (const Record& rec : map)
        if (rec.col == c && rec.row == r)
            return &rec;
    return nullptr;
}

TableValueStore::Record* TableValueStore::find(Map& map, int col, int row)
{
    // The map came in non-const, so its records may be written and the const can be cast away.
    return const_cast<Record*>(find(std::as_const(map), col, row));
}

double TableValueStore::cellValue(const Map& map, int col, int row)
{
    const Record* rec = find(map, col, row);
    // NaN marks a cell without a record, since 0 can be a stored number.
    return rec ? static_cast<double>(rec->number) : std::numeric_limits<double>::quiet_NaN();
}

TableValueStore::Taken TableValueStore::takeAll()
{
    Taken t{ std::move(values), std::move(counts) };
    values.clear();
    counts.clear();
    return t;
}
