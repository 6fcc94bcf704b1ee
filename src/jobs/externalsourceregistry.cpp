/*
 * Decides from an ECU name whether its jobs belong to an external source, and whether that source
 * is queue-driven. Sources register exact names or prefixes, and lookups try the exact names
 * before the prefixes. One mutex guards all three containers.
 */
#include "jobs/externalsourceregistry.h"

#include <QMutexLocker>

ExternalSourceRegistry* ExternalSourceRegistry::instance()
{
    // Created once, even with several threads calling, and never deleted, so it stays usable
    // during static destruction.
    static ExternalSourceRegistry* const s_instance = new ExternalSourceRegistry();
    return s_instance;
}

ExternalSourceRegistry::ExternalSourceRegistry() = default;

void ExternalSourceRegistry::registerName(const QString& name, int kind)
{
    if (name.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_exactNames.insert(name);
    if (kind == QueueDriven)
        m_queueDrivenNames.insert(name);
}

void ExternalSourceRegistry::registerPrefix(const QString& prefix, int kind)
{
    // An empty prefix would match every name and make each ECU external.
    if (prefix.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    for (Prefix& p : m_prefixes) {
        // The same prefix in another case updates the kind instead of adding a second entry.
        if (p.prefix.compare(prefix, Qt::CaseInsensitive) == 0) {
            p.kind = kind;
            return;
        }
    }
    m_prefixes.append({ prefix, kind });
}

void ExternalSourceRegistry::unregisterName(const QString& name)
{
    // Prefixes stay: a name that also matches one is still external afterwards.
    QMutexLocker lock(&m_mutex);
    m_exactNames.remove(name);
    m_queueDrivenNames.remove(name);
}

bool ExternalSourceRegistry::isExternal(const std::string& name) const
{
    return isExternal(QString::fromStdString(name));
}

bool ExternalSourceRegistry::isExternal(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    // Exact names are case-sensitive, prefixes are not: the prefix "ABC" covers "abc1", but the
    // exact name "ABC" doesn't cover "abc".
    if (m_exactNames.contains(name))
        return true;
    for (const Prefix& p : m_prefixes) {
        if (name.startsWith(p.prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ExternalSourceRegistry::isQueueDriven(const std::string& stdName) const
{
    const QString name = QString::fromStdString(stdName);
    QMutexLocker lock(&m_mutex);
    if (m_queueDrivenNames.contains(name))
        return true;
    for (const Prefix& p : m_prefixes) {
        // When prefixes overlap, one queue-driven match is enough, whatever the others say.
        if (p.kind == QueueDriven && name.startsWith(p.prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
