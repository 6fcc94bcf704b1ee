#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

// A connection of the test's own to a SQLite file, under a name no other connection uses; closed
// and removed from Qt's registry when it goes. For checking a file "through its own connection"
// and for preparing fixtures.
class SqliteFile
{
public:
    // options: QSQLITE connect options, e.g. "QSQLITE_BUSY_TIMEOUT=0".
    explicit SqliteFile(const QString& path, const QString& options = QString());
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase& db() { return m_db; }
    QString lastError() const { return m_lastError; }

    // Runs each statement; false (with lastError) at the first that fails.
    bool exec(const QStringList& statements);
    bool exec(const QString& statement) { return exec(QStringList{ statement }); }
    // The first column of the first row; invalid when the query fails or has no row.
    QVariant scalar(const QString& query);
    // Every row's columns joined by "|", rows in query order.
    QStringList rows(const QString& query);

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_lastError;
};

// What the sqlite3 command-line tool prints for one command on the file (stdout, trimmed).
// Empty with a warning when the tool cannot be run.
QString sqliteCli(const QString& path, const QString& command);

} // namespace testsupport
