#pragma once

#include "jobs/jobkey.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>

class DataReceiver;
class DataReceiverJobHandler;
class JobResultRing;

// A view's ring reader: made on the GUI thread, moved to the shared receiver thread and
// draining; dropped safely whether or not that thread still runs. Move-only; GUI thread.
class DataReceiverHandle
{
public:
    struct Options
    {
        int drainIntervalMs = 100;
        // Set before the drain starts; an empty one passes every job.
        JobKey filter;
        QString readerName = QStringLiteral("Plots");
        // The process-wide ring when null.
        JobResultRing* ring = nullptr;
        // The shared receiver thread when null.
        QThread* thread = nullptr;
    };

    DataReceiverHandle() = default;
    ~DataReceiverHandle() { reset(); }
    DataReceiverHandle(DataReceiverHandle&& other) noexcept;
    DataReceiverHandle& operator=(DataReceiverHandle&& other) noexcept;
    DataReceiverHandle(const DataReceiverHandle&) = delete;
    DataReceiverHandle& operator=(const DataReceiverHandle&) = delete;

    static DataReceiverHandle create(DataReceiverJobHandler& handler, const Options& options);

    // Stops deliveries (none in progress when it returns), stops the drain, cuts the thread's
    // finished link, destroys the drain timer here and deletes the reader on its own thread, or
    // at once when that thread no longer runs. Never waits for the receiver thread.
    void reset();

    DataReceiver* get() const { return m_reader.data(); }
    DataReceiver* operator->() const { return m_reader.data(); }
    explicit operator bool() const { return !m_reader.isNull(); }

private:
    QPointer<DataReceiver> m_reader;
    QPointer<QThread> m_thread;
    QMetaObject::Connection m_finishedLink;
};
