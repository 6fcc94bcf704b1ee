#pragma once

#include <QString>

class RecordedRunStore;
class SimPrgSource;
struct RecordedJob;
struct SimJobPlan;

// What every job family is asked with. Owns nothing; lives for one planFor call.
struct SimJobRequest
{
    QString ecu; // trimmed, upper-cased, one trailing ".PRG" removed
    QString job; // trimmed, case kept
    QString argument; // unchanged
    SimPrgSource* prgSource = nullptr; // may be null
    RecordedRunStore* recordings = nullptr; // may be null

    // The job takes its argument from a table: without a source that is taken on trust, with one
    // the table must exist.
    bool isTableJob() const;
    // The recorded run of an ordinary job that ended well at least once; null when there is
    // none worth answering from.
    const RecordedJob* recordedOrdinaryJob() const;
    // Adds the recorded statistics of this ECU, and of its closest sibling, to the numeric
    // results of the plan; statistics a family set already stay.
    void attachRecordedStats(SimJobPlan& plan) const;
};
