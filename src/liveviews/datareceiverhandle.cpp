#include "liveviews/datareceiverhandle.h"

#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"

#include <QTimer>

#include <utility>

DataReceiverHandle::DataReceiverHandle(DataReceiverHandle&& other) noexcept
    : m_reader(std::exchange(other.m_reader, nullptr))
    , m_thread(std::exchange(other.m_thread, nullptr))
    , m_finishedLink(std::exchange(other.m_finishedLink, {}))
{
}

DataReceiverHandle& DataReceiverHandle::operator=(DataReceiverHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_reader = std::exchange(other.m_reader, nullptr);
        m_thread = std::exchange(other.m_thread, nullptr);
        m_finishedLink = std::exchange(other.m_finishedLink, {});
    }
    return *this;
}

DataReceiverHandle DataReceiverHandle::create(DataReceiverJobHandler& handler,
                                              const Options& options)
{
    DataReceiverHandle h;
    auto* reader = new DataReceiver(handler, nullptr, options.ring);
    reader->setStopped(false);
    reader->setReaderName(options.readerName);
    if (!options.filter.job.isEmpty())
        reader->setJobKey(options.filter);
    QThread* thread = options.thread ? options.thread : sharedReceiverThread();
    reader->moveToThread(thread);
    // Readers whose view never drops them go with the thread.
    h.m_finishedLink = QObject::connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    h.m_reader = reader;
    h.m_thread = thread;
    reader->startRingDrain(options.drainIntervalMs);
    return h;
}

void DataReceiverHandle::reset()
{
    QObject::disconnect(m_finishedLink);
    m_finishedLink = {};
    DataReceiver* reader = m_reader.data();
    m_reader.clear();
    QThread* thread = m_thread.data();
    m_thread.clear();
    if (!reader)
        return; // already gone with its thread
    reader->setStopped(true);
    reader->stopRingDrain();
    // The timer lives here; deleting it on the receiver thread would be deleting across threads.
    reader->takeDrainTimer().reset();
    // A queued drain call may still wait on the receiver thread: deleting there, after it, is
    // what makes that safe. A thread still finishing deletes it on its way out; one that has
    // ended runs no drain pass, so the reader can go at once.
    if (thread && !thread->isFinished())
        reader->deleteLater();
    else
        delete reader;
}
