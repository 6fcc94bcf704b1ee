#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>

namespace testsupport {

// Receives the query of a chunked job loader as its window does: acknowledges the start (unless
// told not to) and every chunk, and keeps what arrived. Loader is a class with the signals
// queryStarted, chunkReady, queryFinished and error and the call chunkConsumed.
template<typename Loader> class ChunkedQueryTaker : public QObject
{
public:
    static constexpr int kWaitMs = 20000;

    struct Delivered
    {
        int chunkIndex;
        int totalChunks;
        QList<CJob> jobs;
    };

    explicit ChunkedQueryTaker(Loader& loader, bool acknowledgeStart = true)
        : m_loader(loader)
    {
        connect(&loader, &Loader::queryStarted, this,
                [this, acknowledgeStart](int total, const CJob& base) {
                    startedRows = total;
                    baseJob = base;
                    ++starts;
                    if (acknowledgeStart)
                        m_loader.chunkConsumed();
                });
        connect(&loader, &Loader::chunkReady, this,
                [this](QList<CJob>* chunk, int index, int total) {
                    chunks.append({ index, total, *chunk });
                    delete chunk;
                    m_loader.chunkConsumed();
                });
        connect(&loader, &Loader::queryFinished, this,
                [this](int total) { finished.append(total); });
        connect(&loader, &Loader::error, this,
                [this](const QString& message) { errors.append(message); });
    }

    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return !finished.isEmpty() || !errors.isEmpty(); },
                               kWaitMs);
    }
    QList<CJob> jobs() const
    {
        QList<CJob> all;
        for (const Delivered& d : chunks)
            all.append(d.jobs);
        return all;
    }
    QList<int> chunkSizes() const
    {
        QList<int> sizes;
        for (const Delivered& d : chunks)
            sizes.append(int(d.jobs.size()));
        return sizes;
    }

    int starts = 0;
    int startedRows = -1;
    CJob baseJob;
    QList<Delivered> chunks;
    QList<int> finished;
    QStringList errors;

private:
    Loader& m_loader;
};

} // namespace testsupport
