/*
 * Starts the running program's own executable as a child process and turns the way it ended into a
 * yes or no with a reason.
 */
#include "support/selfchild.h"

#include <QCoreApplication>
#include <QProcess>

namespace testsupport {

bool selfChildSucceeds(const QStringList& arguments, QString* why,
                       const QProcessEnvironment& environment)
{
    constexpr int kChildWaitMs = 30000;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // Also false when the child could not be started. After a timeout, the QProcess destructor
    // kills the child on return.
    if (!child.waitForFinished(kChildWaitMs)) {
        *why = QStringLiteral("the child did not end: %1").arg(child.errorString());
        return false;
    }
    // Checked before the exit code, which means something only after a normal exit.
    if (child.exitStatus() != QProcess::NormalExit) {
        *why = QStringLiteral("the child crashed");
        return false;
    }
    if (child.exitCode() != 0) {
        *why = QStringLiteral("the child ended with exit code %1").arg(child.exitCode());
        return false;
    }
    return true;
}

} // namespace testsupport
