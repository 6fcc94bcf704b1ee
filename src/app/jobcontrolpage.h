#pragma once

#include <QString>
#include <QStringList>

// Where the job-control web page lies: beside the program, in the current folder, or in the
// folders above the program's (a build tree or an unpacked source tree).
namespace JobControlPage {

// In the order they are tried.
QStringList candidates(const QString& programFolder, const QString& currentFolder);
// The absolute path of the first candidate that exists; empty when none does.
QString find(const QString& programFolder, const QString& currentFolder);

} // namespace JobControlPage
