#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// Reserved for reading EDIABAS debug logs; known to the meta-object system, no operations yet.
// Lives on the thread that makes it.
class DebugLogParser : public QObject
{
    Q_OBJECT
public:
    explicit DebugLogParser(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

private:
    QHash<QString, QString> m_entries;
};
