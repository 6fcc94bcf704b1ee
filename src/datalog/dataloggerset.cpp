#include "datalog/dataloggerset.h"

DataLoggerSet::DataLoggerSet(QObject* parent)
    : QObject(parent)
{
}

QVariantList DataLoggerSet::loggingSet(const QString& name) const
{
    return m_loggingSets.value(name).toList();
}
