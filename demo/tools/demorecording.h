#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {
struct Description;
}

namespace demo {

struct VehicleDescription;

struct RecordedFile
{
    QString name; // "index.json", or the unit's name in upper case and ".json"
    QByteArray bytes;
};

// A recorded run of the demo vehicle in the form the job simulation reads from
// "config/sim/recorded": every job of every unit run again and again over a drive, answered by
// the stand-in from the scenario, with the statistics of its values and a sample of its sets.
QList<RecordedFile> recordedRun(const VehicleDescription& vehicle,
                                const standin::Description& scenario);

} // namespace demo
