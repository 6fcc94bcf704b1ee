#pragma once

#include <QStringList>

// The table columns that only say how a value is coded in the telegram and scaled. The table
// browser leaves them out, and the custom job editor removes the same names from a header before
// it takes a reported row's cell by position, so both must use this one list.
const QStringList& hiddenTableColumns();
