#pragma once

#include <QObject>
#include <QString>

// One job as an EDIABAS debug log records it; known to the meta-object system, no operations yet.
// Lives on the thread that makes it.
class DebugLogJob : public QObject
{
    Q_OBJECT
public:
    explicit DebugLogJob(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

private:
    QString m_ecu;
    QString m_job;
    QString m_argument;
    QString m_answer;
};
