#include "scripting/sessiondbconnection.h"

#include "jobdb/jobdatabase.h"

#include <QUuid>

SessionDbConnection::SessionDbConnection(const QString& path)
    : m_name(QStringLiteral("ScriptingSvc_") + QUuid::createUuid().toString(QUuid::Id128))
    , m_db(QSqlDatabase::addDatabase(QLatin1String(JobDatabase::kDriver), m_name))
{
    m_db.setDatabaseName(path);
    m_opened = m_db.open();
}

SessionDbConnection::~SessionDbConnection()
{
    m_db.close();
    // removeDatabase refuses a connection while a handle to it is still alive.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
