#pragma once

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class QThreadPool;

// Worker threads for the MCP tools that wait (EDIABAS calls, script runs, day-database queries),
// so that the thread serving requests never waits for them. Each piece of work hands its answer
// back on the pool's own thread; an answer due after the pool is gone is dropped. While the work
// runs, its thread's script stop flag (currentScriptInterrupted) is the pool's stop flag, so the
// EDIABAS gateway and script runs give up when the pool goes. Lives on the thread that made it
// (the GUI thread).
class McpWorkerPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxThreads = 8;
    // A stopped script run waits up to 5 s for its engine thread; this covers it.
    static constexpr int kStopWaitMs = 8000;

    using Work = std::function<QJsonObject()>;
    using Done = std::function<void(const QJsonObject& answer)>;

    explicit McpWorkerPool(QObject* parent = nullptr);
    // Stops the running work and waits for it up to kStopWaitMs; work still running then is left
    // to end by itself, with a warning. Work not yet started never runs.
    ~McpWorkerPool() override;
    McpWorkerPool(const McpWorkerPool&) = delete;
    McpWorkerPool& operator=(const McpWorkerPool&) = delete;

    // `work` runs on a worker thread; `done` later on this object's thread, unless this object
    // is gone by then. Work beyond kMaxThreads waits for a free thread.
    void run(Work work, Done done);

    // Shared with the work in flight, which may outlive this object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    QThreadPool* m_pool; // owned; left behind when the stop wait times out
};
