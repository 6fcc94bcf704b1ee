#pragma once

#include <QByteArray>

class CJob;

// The records a plot window streams to a live peer: compact JSON objects, keys in alphabetical
// order, each ending in a line feed. Any thread.
namespace PlotStreamRecords {

// Describes the columns of the values records that follow: one per result of `results`, in
// order, with its display name as given; ECU, key and virtual name come from `windowJob`.
QByteArray meta(const CJob& results, const CJob& windowJob);
// One value per result, as a double, so integer and long results stream their values too.
QByteArray values(const CJob& job, qint64 timestampMs);

} // namespace PlotStreamRecords
