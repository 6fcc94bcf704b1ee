/*
 * Runs the demo generator and waits up to 30 s for its exit code and error text.
 */
#include "support/demogenerator.h"

#include <QProcess>
#include <QStringList>

namespace testsupport {

DemoGeneratorRun runDemoGenerator(const QString& description, const QString& outDir)
{
    QProcess p;
    p.start(qEnvironmentVariable("KOVR0_DEMOGEN"), { description, outDir });
    DemoGeneratorRun run;
    // A program that could not be started ends here too, with the default -1.
    if (!p.waitForFinished(30000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace testsupport
