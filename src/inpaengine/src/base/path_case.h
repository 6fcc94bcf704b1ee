#pragma once

#include <QString>

namespace Inpa {

// Installations copied from Windows keep the letter case someone typed once, while scripts write
// another ("cfgdat/inpa.ini" for CFGDAT\INPA.INI). When path does not exist as written, each of
// its components that exists in another case takes the case found on disk (one folder listing
// per component); components that exist nowhere stay as written. Relative paths count from the
// process's working directory. On Windows, whose file system ignores case, path comes back as is.
QString matchPathCase(const QString& path);

// A cleaned path may still begin with ".." segments, even after a leading '/'; without them,
// and without a leading '/', joined to a folder it never climbs out of it.
QString stripLeadingClimbs(QString path);
// folder + "/" + path, cleaned, with path kept inside folder.
QString joinInside(const QString& folder, const QString& path);

} // namespace Inpa
