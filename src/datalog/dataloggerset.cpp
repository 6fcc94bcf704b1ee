/*
 * Looks presets up by exact name in a QVariantMap, where a missing name yields an invalid variant
 * and so an empty list.
 */
#include "datalog/dataloggerset.h"

DataLoggerSet::DataLoggerSet(QObject* parent)
    : QObject(parent)
{
}

QVariantList DataLoggerSet::loggingSet(const QString& name) const
{
    return m_loggingSets.value(name).toList();
}

void DataLoggerSet::setLoggingSet(const QString& name, const QVariantList& entries)
{
    m_loggingSets.insert(name, entries);
}

bool DataLoggerSet::removeLoggingSet(const QString& name)
{
    return m_loggingSets.remove(name) > 0;
}
