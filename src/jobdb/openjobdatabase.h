#pragma once

#include <QString>

// The day file the database writer has open, so that tools deleting day files leave it alone.
// Empty while no writer has a file open. Any thread.
QString openJobDatabasePath();
void setOpenJobDatabasePath(const QString& path);
// True when path names the file the writer has open (compared as absolute paths).
bool isOpenJobDatabase(const QString& path);
