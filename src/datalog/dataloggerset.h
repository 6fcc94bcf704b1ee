#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The logger presets: each preset name maps to a list of entries, each a map with the string
// members "ecu", "job" and "result". Filled from "config/datalogger.json" by
// DataLoggerUtils::loadPresets. GUI thread.
class DataLoggerSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap loggingSets READ loggingSets WRITE setLoggingSets)
public:
    explicit DataLoggerSet(QObject* parent = nullptr);

    QVariantMap loggingSets() const { return m_loggingSets; }
    void setLoggingSets(const QVariantMap& sets) { m_loggingSets = sets; }
    // Empty when there is no such preset.
    QVariantList loggingSet(const QString& name) const;

private:
    QVariantMap m_loggingSets;
};
