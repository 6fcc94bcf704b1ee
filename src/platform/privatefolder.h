#pragma once

#include <QString>

// A folder in a place that other users can write to (the system's temporary folder on Unix):
// another account could have made it first, or planted a link under its name. Any thread.
namespace PrivateFolder {

// Creates the folder with its missing parents, for the current user alone. Where the temporary
// folder is shared, refuses a link, something that is no folder, or a folder that belongs to
// another user, and narrows an own folder's permissions to the owner. On Windows the temporary
// folder is per user and the folder is only made. errorText (may be null) gets the reason.
bool ensure(const QString& path, QString* errorText = nullptr);

} // namespace PrivateFolder
