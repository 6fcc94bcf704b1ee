/*
 * Opens a named read-only SQLite connection and records the outcome instead of throwing, so
 * callers test isOpen before they use db.
 */
#include "jobdb/jobdbreadconnection.h"

#include "jobdb/jobdatabase.h"
#include "jobdb/sqlerrortext.h"

#include <QSqlError>
#include <QThread>

JobDbReadConnection::JobDbReadConnection(const QString& name, const QString& path)
    : m_name(name)
    , m_db(QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), name))
{
    m_db.setDatabaseName(path);
    // Connect options take effect only when set before open.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    m_opened = m_db.open();
    if (!m_opened)
        m_openError = sqlErrorText(m_db.lastError());
}

JobDbReadConnection::~JobDbReadConnection()
{
    m_db.close();
    // removeDatabase refuses a connection while a handle to it is still alive.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QString JobDbReadConnection::threadNumber()
{
    // Qt::HANDLE is a pointer type, so it passes through quintptr to become a number.
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}
