/*
 * Finds the demo vehicle's files through an environment variable, reading the scenario or making
 * the ECU folder the resolved one.
 */
#include "support/demofolders.h"

#include "ediabas/prgutils.h"

#include <QDir>
#include <QFile>

namespace testsupport {

QByteArray demoScenario()
{
    QFile file(
        QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath(QStringLiteral("standin.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString useDemoEcuFolder()
{
    const QString folder
        = QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath(QStringLiteral("ecu"));
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = folder;
    // Only the last-resort folder is offered, and any other answer from the resolver counts as
    // failure.
    return PRGUtils::resolveEcuPath(inputs) == folder ? folder : QString();
}

} // namespace testsupport
