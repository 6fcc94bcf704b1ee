/*
 * Builds finished jobs with chosen results and runs functions on a short-lived thread. Both
 * builders use the same job names; valuesJob takes a format per result, while realJob makes all of
 * them real.
 */
#include "support/plotjobs.h"

#include <QThread>

#include <memory>

namespace testsupport {

CJob valuesJob(std::initializer_list<ResultValue> values, qint64 endTime)
{
    CJob job("MOTOR", "STATUS_LESEN");
    job.endTime = endTime;
    for (const ResultValue& v : values) {
        CJobResult r;
        r.name = v.name;
        r.format = v.format;
        switch (v.format) {
        case CJobResult::FormatInteger:
            // The casts cut towards zero, so 12.7 is stored as 12. The value must fit the field's
            // type, as an out-of-range conversion is undefined.
            r.intValue = int16_t(v.value);
            break;
        case CJobResult::FormatWord:
            r.wordValue = uint16_t(v.value);
            break;
        case CJobResult::FormatReal:
            r.realValue = v.value;
            break;
        case CJobResult::FormatText:
            // Keeps six significant digits: 1234567 becomes "1.23457e+06".
            r.text = QString::number(v.value);
            break;
        default:
            r.longValue = int32_t(v.value);
        }
        job.addResult(r);
    }
    return job;
}

CJob realJob(std::initializer_list<std::pair<const char*, double>> values, qint64 endTime)
{
    CJob job("MOTOR", "STATUS_LESEN");
    job.endTime = endTime;
    for (const auto& [name, value] : values) {
        CJobResult r;
        r.name = name;
        r.format = CJobResult::FormatReal;
        r.realValue = value;
        job.addResult(r);
    }
    return job;
}

void runOnWorker(std::function<void()> f)
{
    std::unique_ptr<QThread> worker(QThread::create(std::move(f)));
    worker->start();
    // Blocks without handling events, so f must not wait for anything queued to the calling
    // thread.
    worker->wait();
}

} // namespace testsupport
