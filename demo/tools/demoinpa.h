#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace standin {
struct Description;
}

namespace demo {

struct VehicleDescription;

// The moment, in seconds of the stand-in's simulated time, at which the INPA simulator
// definition takes the live values.
inline constexpr double kInpaSimulatorTime = 600.0;

struct InpaFile
{
    QString path; // relative to the installation, '/' separated: "CFGDAT/INPA.INI"
    QByteArray bytes;
};

// The demo INPA installation from the sources in sourceDir (INPA.INI, start.ipoasm as the start
// script, other *.ipoasm into SGDAT, series lists *.ENG and *.GER, VERSION.TXT) and a simulator
// definition "simulator.json" answering what the stand-in scenario answers. False with
// "<file>:<line>: <why>" when a script does not assemble or names an ECU, job or result the
// vehicle lacks, or a list names a script that is not there. The assembler's warnings go to
// warnings as "<file>: line <n>: <what>".
bool buildInpaInstallation(const QString& sourceDir, const VehicleDescription& vehicle,
                           const standin::Description& scenario, QList<InpaFile>* out,
                           QString* error, QStringList* warnings = nullptr);

} // namespace demo
