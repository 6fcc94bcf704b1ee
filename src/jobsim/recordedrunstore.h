#pragma once

#include "jobsim/recordedecu.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QJsonObject;

// One member of the index's "families".
struct RecordedFamilyStats
{
    bool usable = false; // runs and values both above 0
    int runs = 0;
    int values = 0;
    int valueWert = 0;
    QHash<QString, int> suffixes; // upper-cased keys
    QMap<QString, int> extras;
};

struct SiblingResultHit
{
    const RecordedResult* result = nullptr;
    QString ecu; // the sibling's ECU key; empty with a null result
};

// The recorded runs under one folder ("config/sim/recorded"): "index.json" and one
// "<ECU key>.json" per ECU, read lazily, each at most once, misses included, and kept until the
// store is destroyed. Pointers it answers point into records it keeps alive. Safe on any thread;
// the simulation calls it on the runner thread.
class RecordedRunStore
{
public:
    explicit RecordedRunStore(const QString& folder);

    // Null when the ECU has no readable recording. ECU names come from scripts and remote
    // clients too: a key that is no bare file name is never opened.
    QSharedPointer<const RecordedEcu> ecu(const QString& ecuName);
    // Trimmed, upper-cased, one trailing ".PRG" removed.
    static QString ecuKey(const QString& ecuName);

    const RecordedJob* job(const QString& ecuName, const QString& jobName);
    // The named job's result when it has statistics or texts, else the first such result of the
    // same name in any job of the ECU.
    const RecordedResult* findResult(const QString& ecuName, const QString& jobName,
                                     const QString& resultName);
    // The result of that name with statistics in the indexed ECU whose key shares the longest
    // prefix (at least three characters) with this one's; one with "running" statistics wins
    // within a prefix length. siblingEcu gets that ECU's key, empty without an answer.
    const RecordedResult* findSiblingResult(const QString& ecuName, const QString& resultName,
                                            QString* siblingEcu = nullptr);
    // The empty record for a family the index does not hold.
    RecordedFamilyStats familyStats(const QString& jobName);

private:
    // With the mutex held.
    void ensureIndex();
    static QHash<QString, RecordedFamilyStats> readFamilyIndex(const QJsonObject& root);
    // Without the mutex: reads the candidates' files through ecu().
    SiblingResultHit searchSiblings(const QString& key, const QString& resultName,
                                    const QStringList& indexed);

    const QString folder;
    QMutex mutex;
    QHash<QString, QSharedPointer<const RecordedEcu>> ecuCache; // null: missing or unreadable
    bool indexLoaded = false;
    QHash<QString, RecordedFamilyStats> familyIndex; // by family name upper-cased
    QStringList indexEcus; // upper-cased, in key order
    QHash<QString, SiblingResultHit> siblingCache; // by "ECU key|RESULT NAME"
};
