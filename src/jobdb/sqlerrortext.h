#pragma once

#include <QString>

class QSqlError;

// The text of a failed statement as the user should read it: SQLite's own message ("database is
// locked") where the driver has one, else Qt's description of what failed.
QString sqlErrorText(const QSqlError& error);
