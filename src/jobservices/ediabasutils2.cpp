/*
 * Stores one job's ECU, name and argument with setJob, runs it on the caller's thread in
 * execApiJob and emits the result sets; longRunningFunc just sleeps between its two signals.
 */
#include "jobservices/ediabasutils2.h"

#include <QThread>

EdiabasUtils2::EdiabasUtils2(QObject* parent)
    : EdiabasUtils(parent)
{
}

void EdiabasUtils2::setJob(const QString& ecu, const QString& job, const QString& argument)
{
    m_ecu = ecu;
    m_job = job;
    m_argument = argument;
}

void EdiabasUtils2::longRunningFunc()
{
    emit started();
    QThread::msleep(static_cast<unsigned long>(m_blockMs));
    emit ready();
}

int EdiabasUtils2::execApiJob()
{
    ResultList sets;
    runApiJob(m_ecu, m_job, m_argument, sets, kFirstWaitMs);
    emit apiJobFinished(sets);
    return 1;
}
