#pragma once

#include <QSqlDatabase>
#include <QString>

// A reader's own connection to a day database, opened read-only at construction: a missing file
// is an error, never created empty. Closed and removed from Qt's registry when it goes, whether
// the open succeeded or not; statements on it must be gone before it is. Used only on the thread
// that made it.
class JobDbReadConnection
{
public:
    JobDbReadConnection(const QString& name, const QString& path);
    ~JobDbReadConnection();
    JobDbReadConnection(const JobDbReadConnection&) = delete;
    JobDbReadConnection& operator=(const JobDbReadConnection&) = delete;

    bool isOpen() const { return m_opened; }
    QSqlDatabase& db() { return m_db; }
    // The driver's text of a failed open.
    QString openError() const { return m_openError; }

    // The calling thread's id as an unsigned decimal number, for connection names.
    static QString threadNumber();

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_opened = false;
    QString m_openError;
};
