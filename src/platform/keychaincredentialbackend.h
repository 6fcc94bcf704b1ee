#pragma once

#include "platform/credentialbackend.h"

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace QKeychain {
class Job;
}

// Keeps secrets in the user's keychain (the credential manager on Windows, the Secret Service on
// Linux) under the service "Kovr0", never in a plain-text fallback of the keychain library.
//
// The keychain library queues its jobs in one object that belongs to the thread of its first
// use, so every job runs on a thread of this backend's own ("Keychain"), started by the first
// call and ended by shutdown(); callers on any thread wait for their job up to a time limit.
// One call at a time (the credential store's lock).
class KeychainCredentialBackend : public CredentialBackend
{
public:
    static constexpr char kService[] = "Kovr0";

    explicit KeychainCredentialBackend(int probeTimeoutMs = 3000, int callTimeoutMs = 20000);
    ~KeychainCredentialBackend() override;

    bool probe(QString* error) override;
    Lookup read(const QString& name) override;
    bool write(const QString& name, const QString& value, QString* error) override;
    bool remove(const QString& name, QString* error) override;
    QString description() const override;
    void shutdown() override;

private:
    struct Outcome
    {
        bool finished = false;
        int error = 0; // QKeychain::Error
        QString errorText;
        QString value;
    };
    struct Call;

    // makeJob runs on the keychain thread; the job deletes itself once it has finished.
    Outcome run(const std::function<QKeychain::Job*()>& makeJob, int timeoutMs);
    static QString describe(const Outcome& outcome);
    static QString failure(const char* action, const QString& name, const Outcome& outcome);

    int m_probeTimeoutMs;
    int m_callTimeoutMs;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // lives on m_thread
    bool m_started = false;
    bool m_ended = false;
};
