#pragma once

#include <QSqlDatabase>
#include <QString>

// One session query's own connection to a day database: a fresh "ScriptingSvc_<uuid>" name, so
// calls on several threads never share one, opened at construction and closed and removed from
// Qt's registry when it goes, whether the open succeeded or not. Queries on it must be gone
// before it is. Used on the thread that made it.
class SessionDbConnection
{
public:
    explicit SessionDbConnection(const QString& path);
    ~SessionDbConnection();
    SessionDbConnection(const SessionDbConnection&) = delete;
    SessionDbConnection& operator=(const SessionDbConnection&) = delete;

    bool isOpen() const { return m_opened; }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_opened = false;
};
