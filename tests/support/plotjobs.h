#pragma once

#include "jobs/cjob.h"

#include <functional>
#include <initializer_list>
#include <utility>

namespace testsupport {

// One result of a plot test job: its name, format code and value in the field of that format.
struct ResultValue
{
    const char* name;
    int format;
    double value;
};

// A MOTOR/STATUS_LESEN job that ended at endTime with these results.
CJob valuesJob(std::initializer_list<ResultValue> values, qint64 endTime);
// The same with real results only.
CJob realJob(std::initializer_list<std::pair<const char*, double>> values, qint64 endTime);

// Runs f on a thread of its own and waits for it, as the shared receiver thread would call.
void runOnWorker(std::function<void()> f);

} // namespace testsupport
