#pragma once

#include <QList>
#include <QPair>
#include <QString>

class JobListFileReader;
struct VehicleScanRecord;

// (display text, ECU name): one entry of the ECU list.
using EcuEntry = QPair<QString, QString>;

// One choice of the car filter; an empty key is "All ECUs".
struct VehicleChoice
{
    QString text;
    QString key;
    QString toolTip;
};

// Builds the ECU list of the job list window from the list files and from saved module scans.
// Pure functions; any thread.
class EcuListBuilder
{
public:
    // "NAME — description", or the name alone when the description adds nothing.
    static QString displayText(const QString& name, const QString& description);
    // Every ECU of the reader's map, in map order. Call only once the reader is filled.
    static QList<EcuEntry> fromReader(const JobListFileReader& reader);
    // The scanned car's present modules whose .prg exists in the folder; the first module of a
    // variant wins.
    static QList<EcuEntry> vehicleEntries(const VehicleScanRecord& record,
                                          const QString& ecuFolder);
    // "All ECUs" first, then one choice per saved car, in store order.
    static QList<VehicleChoice> vehicleChoices(const QList<VehicleScanRecord>& records);
    // The first entry named `preferred` ignoring case; else 0, or -1 for an empty list.
    static int preferredIndex(const QList<EcuEntry>& entries, const QString& preferred);
};
