#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs this test program again with the arguments, for a child mode its main() answers, and
// waits for it. True when it ended normally with exit code 0; otherwise *why says how it ended.
bool selfChildSucceeds(const QStringList& arguments, QString* why,
                       const QProcessEnvironment& environment
                       = QProcessEnvironment::systemEnvironment());

} // namespace testsupport
