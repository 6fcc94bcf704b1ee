#pragma once

#include "inpaengine/src/base/engine_logger.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace Inpa {

// One result as the script read it. type is a value-type code: 1 bool, 2 byte, 3 int, 4 long,
// 5 real, 6 string. No producer in the engine fills unit; observers carry it along.
struct ResultRecord
{
    std::string name;
    std::uint8_t type = 6;
    std::string text;
    double value = 0.0;
    // text parsed completely as a number
    bool hasValue = false;
    std::string unit;
    // the printf-style format a result-text call passed; empty otherwise
    std::string format;
};

// The texts go in as UTF-8; value and hasValue come from reading text as a number.
ResultRecord makeResultRecord(const QString& name, std::uint8_t type, const QString& text,
                              const QString& format);

// One EDIABAS job a script ran, with the results it read while the job was current.
struct EcuJobRecord
{
    std::string ecu;
    std::string job;
    std::string arg1;
    std::string arg2;
    // 0 when the job succeeded
    std::int32_t status = 0;
    // milliseconds since the epoch when the record was opened
    std::int64_t startMs = 0;
    std::vector<ResultRecord> results;
};

// Implemented by the host to receive every finished job of a script.
class IJobObserver
{
public:
    virtual ~IJobObserver() = default;
    // The record is reset as soon as this returns: copy what is kept.
    virtual void onJob(const EcuJobRecord& record) = 0;
};

// Turns the EDIABAS calls of a script into one record per job: a job start opens a record, the
// results read while it is open join it, and its end (or the next start) hands it to the
// observer. Lives on the thread that runs the VM and takes no lock.
class JobResultCollector
{
public:
    // A start while a record is open hands that record over first.
    void feedJobStart(const std::string& ecu, const std::string& job, const std::string& arg1,
                      const std::string& arg2, int status);
    // Dropped, with a trace line, while no record is open.
    void feedResult(const ResultRecord& record);
    void feedJobEnd(int status);
    // Hands the open record over unchanged; nothing happens while none is open.
    void flush();

    // Not owned; a finished record is discarded while it is null.
    IJobObserver* observer = nullptr;
    bool jobOpen = false;
    EcuJobRecord current;

private:
    log4cplus::Logger m_logger = engineLogger();
};

} // namespace Inpa
