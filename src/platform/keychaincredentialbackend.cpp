/*
 * Turns the keychain library's asynchronous jobs into blocking calls with a time limit. probe(),
 * read(), write() and remove() each hand run() a function that builds a job; run() queues it to
 * the keychain thread, which the first call starts, and waits on a semaphore released by the job's
 * finished signal. The answer travels back in a shared Call. After shutdown() no job is started
 * any more. run() takes no lock for m_started and m_ended, so callers must come one at a time.
 */
#include "platform/keychaincredentialbackend.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

namespace {
constexpr char kProbeName[] = "kovr0-keychain-probe";
constexpr int kThreadEndMs = 5000;

// Call it on the keychain thread, since a job belongs to the thread that creates it. The job
// deletes itself once finished, so nothing here frees it. With the insecure fallback off, the
// library reports an error instead of storing the secret unencrypted.
template<typename J> J* newJob(const QString& name)
{
    auto* job = new J(QString::fromLatin1(KeychainCredentialBackend::kService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

// A missing entry still proves that the keychain replied. probe() relies on this, as its entry
// need not exist, and so does remove(), for which an absent secret is a success.
bool answered(int error)
{
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

const char* errorName(int error)
{
    switch (error) {
    case QKeychain::CouldNotDeleteEntry:
        return "the entry could not be deleted";
    case QKeychain::AccessDeniedByUser:
        return "access denied by the user";
    case QKeychain::AccessDenied:
        return "access denied";
    case QKeychain::NoBackendAvailable:
        return "no keychain service available";
    case QKeychain::NotImplemented:
        return "not implemented on this system";
    default:
        return "keychain error";
    }
}
} // namespace

// Shared by the waiting caller and the job, which may finish after the caller gave up.
struct KeychainCredentialBackend::Call
{
    // Guards outcome, which a caller whose wait timed out may copy just as the job fills it in.
    QMutex mutex;
    Outcome outcome;
    QSemaphore done;
};

KeychainCredentialBackend::KeychainCredentialBackend(int probeTimeoutMs, int callTimeoutMs)
    : m_probeTimeoutMs(probeTimeoutMs)
    , m_callTimeoutMs(callTimeoutMs)
    , m_thread(new QThread)
    , m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("Keychain"));
    m_context->moveToThread(m_thread);
    // The context object lives on the keychain thread, so it is deleted as that thread finishes
    // and not from the destructor's thread.
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
}

KeychainCredentialBackend::~KeychainCredentialBackend()
{
    shutdown();
    if (m_thread->isRunning())
        return; // a keychain call that never returns: the thread and its objects go with the
                // process
    if (!m_started)
        delete m_context; // its thread, which deletes it at its end, never ran
    delete m_thread;
}

void KeychainCredentialBackend::shutdown()
{
    m_ended = true;
    if (!m_thread->isRunning())
        return;
    m_thread->quit();
    // quit() takes effect only when the thread returns to its event loop, so a blocked keychain
    // call can outlast this wait. The destructor therefore checks again whether the thread still
    // runs.
    m_thread->wait(kThreadEndMs);
}

KeychainCredentialBackend::Outcome
KeychainCredentialBackend::run(const std::function<QKeychain::Job*()>& makeJob, int timeoutMs)
{
    // A default Outcome is also what a timeout leaves, so callers report both through the same
    // path.
    if (m_ended)
        return Outcome{};
    if (!m_started) {
        m_started = true;
        m_thread->start();
    }
    auto call = std::make_shared<Call>();
    // Runs the job where an event loop can deliver its signals. makeJob is captured by copy, as
    // are the name and value inside it, because the caller may have timed out and returned before
    // this runs.
    QMetaObject::invokeMethod(
        m_context,
        [call, makeJob] {
            QKeychain::Job* job = makeJob();
            QObject::connect(job, &QKeychain::Job::finished, job, [call](QKeychain::Job* j) {
                {
                    QMutexLocker lock(&call->mutex);
                    call->outcome.finished = true;
                    call->outcome.error = j->error();
                    call->outcome.errorText = j->errorString();
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                        call->outcome.value = read->textData();
                }
                // Released after the mutex scope has ended, so the woken caller finds a complete
                // outcome and a free lock.
                call->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    // The result can be ignored: after a timeout, finished is still unset in the outcome. An
    // answer that arrives between the timeout and the lock below is used all the same.
    call->done.tryAcquire(1, timeoutMs);
    QMutexLocker lock(&call->mutex);
    return call->outcome;
}

// AccessDenied with the text "locked" gives "access denied: locked"; with an empty text it gives
// "access denied without a reason given".
QString KeychainCredentialBackend::describe(const Outcome& outcome)
{
    const QString name = QString::fromLatin1(errorName(outcome.error));
    // The library says "Unknown error" where it has nothing to add.
    if (outcome.errorText.isEmpty() || outcome.errorText == QLatin1String("Unknown error"))
        return name + QStringLiteral(" without a reason given");
    return QStringLiteral("%1: %2").arg(name, outcome.errorText);
}

QString KeychainCredentialBackend::failure(const char* action, const QString& name,
                                           const Outcome& outcome)
{
    if (!outcome.finished) {
        return QStringLiteral("the keychain did not answer when %1 %2")
            .arg(QString::fromLatin1(action), name);
    }
    return QStringLiteral("the keychain refused %1 %2: %3")
        .arg(QString::fromLatin1(action), name, describe(outcome));
}

bool KeychainCredentialBackend::probe(QString* error)
{
    const Outcome outcome
        = run([] { return newJob<QKeychain::ReadPasswordJob>(QString::fromLatin1(kProbeName)); },
              m_probeTimeoutMs);
    if (outcome.finished && answered(outcome.error))
        return true;
    if (error) {
        *error = outcome.finished ? describe(outcome)
                                  : QStringLiteral("no answer within %1 ms").arg(m_probeTimeoutMs);
    }
    return false;
}

CredentialBackend::Lookup KeychainCredentialBackend::read(const QString& name)
{
    const Outcome outcome
        = run([name] { return newJob<QKeychain::ReadPasswordJob>(name); }, m_callTimeoutMs);
    if (outcome.finished && outcome.error == QKeychain::NoError && !outcome.value.isEmpty())
        return Lookup{ Status::Found, outcome.value, {} };
    // Reached also when the entry exists but holds an empty text. What remains below is a timeout
    // or a real error, which the credential store does not take for an absent secret.
    if (outcome.finished && answered(outcome.error))
        return Lookup{ Status::NotFound, {}, {} };
    return Lookup{ Status::Failed, {}, failure("reading", name, outcome) };
}

bool KeychainCredentialBackend::write(const QString& name, const QString& value, QString* error)
{
    // After a timeout the queued job may still finish, so false does not prove that the value was
    // not stored.
    const Outcome outcome = run(
        [name, value] {
            auto* job = newJob<QKeychain::WritePasswordJob>(name);
            job->setTextData(value);
            return job;
        },
        m_callTimeoutMs);
    // Stricter than answered(): for a write, EntryNotFound is a failure.
    if (outcome.finished && outcome.error == QKeychain::NoError)
        return true;
    if (error)
        *error = failure("writing", name, outcome);
    return false;
}

bool KeychainCredentialBackend::remove(const QString& name, QString* error)
{
    const Outcome outcome
        = run([name] { return newJob<QKeychain::DeletePasswordJob>(name); }, m_callTimeoutMs);
    if (outcome.finished && answered(outcome.error))
        return true;
    if (error)
        *error = failure("removing", name, outcome);
    return false;
}

QString KeychainCredentialBackend::description() const
{
    return QStringLiteral("the system keychain");
}
