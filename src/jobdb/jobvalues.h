#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class CJob;

// The vals text of the day database: a run's values as a compact JSON array in the order of the
// job row's result names (the position of a name is its idx in result_definitions).

// The position of name in names, -1 when absent. Runs carry their results in the order of the
// names, so a look-up tries hint (one past the last hit) first.
qsizetype indexOfResultName(const QList<QByteArray>& names, QByteArrayView name, qsizetype hint);

// Appends to names the result names of job that names lacks, in the order they first appear;
// returns how many were appended (they stand at the end).
qsizetype addNewResultNames(QList<QByteArray>& names, const CJob& job);

// One element per name: null where the run has no result of that name, the later result where
// it has two. Integers as decimal numbers, reals with 15 significant digits (null when not
// finite), everything else as a JSON string of the value text cut at a NUL. The same text on
// every platform and in every locale. Bind it as text (QString::fromUtf8): bound as bytes it
// would be stored as a blob.
QByteArray encodeJobValues(const QList<QByteArray>& names, const CJob& job);
