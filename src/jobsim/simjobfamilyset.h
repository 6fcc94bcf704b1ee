#pragma once

#include "jobsim/simjobplan.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

class RecordedRunStore;
class SimJobFamily;
class SimPrgSource;

// The job families in the order they are asked, with one plan per (ECU, job, argument) kept for
// the life of the set, empty plans included: the description files and recordings are read once
// per key. Safe on any thread; its mutex is always taken before the source's and the store's.
class SimJobFamilySet
{
public:
    // Neither is owned; either may be null.
    SimJobFamilySet(SimPrgSource* prgSource, RecordedRunStore* recordings);
    ~SimJobFamilySet();

    SimJobFamilySet(const SimJobFamilySet&) = delete;
    SimJobFamilySet& operator=(const SimJobFamilySet&) = delete;

    // The table families, then the ordinary family.
    void registerFamilies();
    // Empties the cache: a new family may answer what was asked before.
    void addFamily(std::unique_ptr<SimJobFamily> family);
    SimJobPlan planFor(const QString& ecu, const QString& job, const QString& argument);

private:
    SimPrgSource* const prgSource;
    RecordedRunStore* const recordings;
    std::vector<std::unique_ptr<SimJobFamily>> families;
    QMutex mutex;
    QHash<QString, SimJobPlan> cache;
};
