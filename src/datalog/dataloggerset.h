#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The logger presets: each preset name maps to a list of entries, each a map with the string
// members "ecu", "job" and "result". Names are compared exactly; the empty text is a name too.
// Filled from and written to "config/datalogger.json" by DataLoggerUtils through the property,
// whose name is the file's top-level member. Lives for one operation on the GUI thread.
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
    // Replaces a preset of that name.
    void setLoggingSet(const QString& name, const QVariantList& entries);
    // False when there was no such preset.
    bool removeLoggingSet(const QString& name);
    bool contains(const QString& name) const { return m_loggingSets.contains(name); }
    int count() const { return int(m_loggingSets.size()); }

private:
    QVariantMap m_loggingSets;
};
