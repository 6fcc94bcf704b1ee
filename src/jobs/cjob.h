#pragma once

#include "jobs/cjobresult.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// One diagnostic job as the whole system passes it. Texts are UTF-8.
// Copy assignment deliberately keeps the target's errorText: a job assembled by assigning into a
// fresh CJob starts without the error of an earlier run.
class CJob
{
public:
    std::string ecu;
    std::string ecuDescription;
    std::string jobName;
    std::string displayName;
    std::string comment;
    std::vector<CJobResult> results;
    int64_t endTime = 0; // ms since the epoch, 0 = never run
    int64_t duration = 0; // ms
    // ms the direct serial path waited for the reply's first bytes; 0 for every other job
    int64_t serialWait = 0;
    int64_t status = 0;
    std::string errorText;
    std::string argument;
    std::string telegram; // hex request of the direct serial path
    std::string virtualName;
    std::string virtualDescription;
    std::string requestorId;

    CJob() = default;
    CJob(const std::string& ecuName, const std::string& job);
    CJob(const CJob& other) = default;
    CJob(CJob&& other) noexcept;
    CJob& operator=(const CJob& other);
    CJob& operator=(CJob&& other) noexcept;
    virtual ~CJob() = default;

    QString key() const;
    bool operator==(const CJob& other) const;

    void addResult(const CJobResult& result) { results.push_back(result); }
    // Indexes are not checked: callers stay below resultCount().
    CJobResult resultAt(int index) const { return results[static_cast<size_t>(index)]; }
    CJobResult* resultRef(int index) { return &results[static_cast<size_t>(index)]; }
    int resultCount() const { return static_cast<int>(results.size()); }
    void clearResults() { results.clear(); }
    void removeResult(int index);
    void replaceResult(CJobResult result, int index);

    bool hasTelegram() const { return !telegram.empty(); }
    // Names no ECU, no job and no telegram: nothing the runner could send.
    bool isBlank() const { return ecu.empty() && jobName.empty() && telegram.empty(); }
};

using JobPtr = QSharedPointer<CJob>;

// Every field, errorText included, so QSettings can keep a job as a QVariant; a stream that
// ends early or carries an unknown version reads as corrupt data.
QDataStream& operator<<(QDataStream& out, const CJob& job);
QDataStream& operator>>(QDataStream& in, CJob& job);

Q_DECLARE_METATYPE(CJob)
Q_DECLARE_METATYPE(CJob*)
