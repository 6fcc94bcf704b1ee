#pragma once

#include <QString>

namespace testsupport {

struct DemoGeneratorRun
{
    int exitCode = -1; // -1: it crashed or did not finish
    QString errors; // its standard error
};

// Runs the built demo generator (KOVR0_DEMOGEN) as a child process on a description.
DemoGeneratorRun runDemoGenerator(const QString& description, const QString& outDir);

} // namespace testsupport
