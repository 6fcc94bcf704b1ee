#pragma once

#include <QString>

// The short texts a job list row shows beside a stored job. Stateless; any thread.

// "999ms", "59s", "1m 0s", "25h 1m 1s"; a negative duration counts as 0.
QString formatDuration(qint64 milliseconds);
// "12,345 rows / ~1.23 MiB" in the default locale; empty for no rows. bytesPerRow is the length
// of one stored value row, negative when none is known (then the count alone).
QString formatRowCount(qint64 rows, int bytesPerRow);
