/*
 * Declares the shared registry that job code asks before treating an ECU name as one of EDIABAS.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <string>

// ECU names of external data sources, whose jobs never go to EDIABAS. Thread-safe.
class ExternalSourceRegistry : public QObject
{
    Q_OBJECT
public:
    // Passed as a plain int when registering; any value other than QueueDriven is treated as
    // free-running by the lookups.
    enum Kind { FreeRunning = 0, QueueDriven = 1 };

    static ExternalSourceRegistry* instance();

    ExternalSourceRegistry();

    void registerName(const QString& name, int kind);
    void registerPrefix(const QString& prefix, int kind);
    void unregisterName(const QString& name);
    bool isExternal(const std::string& name) const;
    bool isExternal(const QString& name) const;
    bool isQueueDriven(const std::string& name) const;

private:
    struct Prefix
    {
        QString prefix;
        int kind = FreeRunning;
    };

    QSet<QString> m_exactNames;
    // A subset of m_exactNames: registering adds to both, unregistering removes from both.
    QSet<QString> m_queueDrivenNames;
    QList<Prefix> m_prefixes;
    // Not recursive, so a method holding it must not call another public one.
    mutable QMutex m_mutex;
};
