#pragma once

#include "translation/descriptioncache.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// The queue of German texts waiting for a machine translation: one request at a time through
// the backend, 300 ms apart, each translation stored in the description cache, which is saved
// once per run. GUI thread only.
class DescriptionTranslator : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QString english; // empty on failure
        QString backend;
        QList<DescriptionCache::Example> examples; // at most three
        QString error; // empty on success
        bool fatal = false; // every further request is pointless (the e-mail was refused)
    };
    using Completion = std::function<void(const Result&)>;
    // Starts translating the key and calls the completion exactly once, later, on the GUI thread.
    using Backend = std::function<void(const QString& germanKey, const Completion& done)>;

    // The translation memory with the web fallback, configured from the "translation" settings.
    // First call on the GUI thread.
    static DescriptionTranslator* instance();

    DescriptionTranslator(DescriptionCache* cache, Backend backend, QObject* parent = nullptr);

    // Queues what is not blank, translated, waiting or in flight; returns how many it queued.
    int enqueue(const QStringList& germanTexts);
    bool isPending(const QString& german) const;
    // The keys waiting, in queue order, after the one in flight.
    QStringList pending() const;

    // Replaces the backend for later requests; tests give the process-wide queue one that never
    // leaves the machine.
    void setBackend(Backend backend) { m_backend = std::move(backend); }

signals:
    // english is what the cache holds now, which a manual translation may have kept.
    void translated(QString germanKey, QString english);
    void failed(QString germanKey, QString reason);
    // stopReason is empty when the queue ran empty, else the fatal failure's reason.
    void finished(int translated, int failed, QString stopReason);

private:
    void next();
    void onResult(qint64 sequence, const QString& germanKey, const Result& result);
    void failAllWaiting(const QString& reason);
    void finish(const QString& stopReason);

    DescriptionCache* m_cache;
    Backend m_backend;
    QStringList m_queue;
    QSet<QString> m_waiting;
    QString m_current;
    bool m_busy = false;
    qint64 m_sequence = 0;
    QTimer m_pacing;
    int m_translated = 0;
    int m_failed = 0;
};
