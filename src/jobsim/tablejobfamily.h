#pragma once

#include "jobsim/simjobfamily.h"
#include "jobsim/simresultspec.h"
#include "jobsim/simtableentry.h"

#include <QList>
#include <QStringList>

struct RecordedJob;
struct SimPrgTable;

// The text results that may stand beside a value result, in the order they are tried.
const QStringList& knownTextSuffixes();

// The jobs whose argument names rows of a table of the ECU's description file. This class holds
// the whole answer: split the argument, find each key's row, turn every row into a value result
// with its text results. The families differ only in the hooks.
class TableJobFamily : public SimJobFamily
{
public:
    bool matches(const SimJobRequest& request) const override;
    SimJobPlan answer(const SimJobRequest& request) const override;

    // The job name trimmed and upper-cased, compared exactly.
    virtual bool acceptsJobName(const QString& job) const = 0;
    // The family's key in the recorded-run index.
    virtual QString jobName() const = 0;
    // The text suffixes when the index has no statistics for the job.
    virtual QStringList defaultTextSuffixes() const = 0;
    virtual bool acceptsRow(const QString& job, const SimPrgTable& table, int row) const;
    virtual QList<SimTableEntry> rowEntries(const SimJobRequest& request, const SimPrgTable& table,
                                            int row) const;
    // index counts the value results made so far in this answer, from 0.
    virtual QString resultName(const SimTableEntry& entry, int index) const;
    // 0 unit text, 1 description text, 2 value text, 3 value as text.
    virtual int suffixKind(const QString& suffix) const;
    virtual bool ignoresRecordedTexts() const;
    virtual QList<SimResultSpec> extraResults(const SimJobRequest& request,
                                              const SimTableEntry& entry,
                                              const SimResultSpec& value) const;
    virtual QList<SimResultSpec> countResults(int valueCount) const;

    // JOB_STATUS "OKAY" and the job's underscore results.
    QList<SimResultSpec> baseResults(const SimJobRequest& request,
                                     const RecordedJob* recorded) const;
    SimResultSpec valueResult(const SimJobRequest& request, const SimTableEntry& entry,
                              const QString& name) const;
    QStringList textSuffixes(const SimJobRequest& request, const RecordedJob* recorded,
                             const QString& baseName, bool isWert, bool hasTextTable) const;
    // The (value, text) pairs of a value-text table; rows whose value does not read are left out.
    static QList<SimValueText> textTable(const SimJobRequest& request, const QString& tableName);
    SimJobPlan errorPlan(const QString& failure, const QString& message) const;

private:
    SimResultSpec textResult(const SimJobRequest& request, const SimTableEntry& entry,
                             const QString& baseName, const QString& suffix,
                             const SimResultSpec& value) const;
};
