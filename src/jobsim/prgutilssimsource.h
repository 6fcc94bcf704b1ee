#pragma once

#include "jobsim/simprgsource.h"

#include <QHash>
#include <QMutex>
#include <QString>

// One ECU's description as far as it has been read; misses are kept like hits.
struct PrgEcuEntry
{
    bool loaded = false; // set before the first read, so a failed one is never repeated
    // The folder the file was found in: its tables are read from the same file even when the
    // process-wide ECU folder changes later.
    QString folder;
    QString prgFileName; // no folder part; empty when no file was found
    QHash<QString, PrgJobInfo> jobs; // by job name trimmed and upper-cased
    // Trimmed, upper-cased key -> the name exactly as the file lists it, which is what the
    // reader matches; answers carry it trimmed.
    QHash<QString, QString> tableNames;
    QHash<QString, SimPrgTable> tables; // keyed like tableNames; empty tables for misses
};

// Reads the ECU description files of the process-wide ECU folder through PRGUtils, once per ECU
// and table, and answers from memory afterwards; nothing is reloaded while the program runs.
// Safe on any thread: one mutex is held for the whole of each call, file reading included.
class PrgUtilsSimSource : public SimPrgSource
{
public:
    PrgUtilsSimSource() = default;

    std::optional<PrgJobInfo> jobInfo(const QString& ecu, const QString& job) override;
    SimPrgTable table(const QString& ecu, const QString& tableName) override;

private:
    // With the mutex held. The key is the name upper-cased but not trimmed, and the file is
    // looked for under the name exactly as given.
    PrgEcuEntry& loadEcu(const QString& ecu);

    QMutex mutex;
    QHash<QString, PrgEcuEntry> ecus;
};
