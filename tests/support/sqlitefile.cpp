/*
 * Opens a separately named Qt connection to a SQLite file, runs statements on it and flattens
 * results to strings, and can also ask the sqlite3 tool. A failure is kept as text in m_lastError,
 * which a later success does not clear.
 */
#include "support/sqlitefile.h"

#include <QAtomicInt>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtGlobal>

namespace testsupport {

namespace {
// Atomic, so connections made on several threads still get different numbers; the first is 0.
QAtomicInt s_connections;
}

SqliteFile::SqliteFile(const QString& path, const QString& options)
    : m_name(QStringLiteral("testsupport-sqlite-%1").arg(s_connections.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    // Connect options take effect only when set before open().
    m_db.setConnectOptions(options);
    if (!m_db.open())
        m_lastError = m_db.lastError().text();
}

SqliteFile::~SqliteFile()
{
    m_db.close();
    // Qt wants no handle left on a connection when it is removed, so the member lets go of it
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool SqliteFile::exec(const QStringList& statements)
{
    for (const QString& statement : statements) {
        QSqlQuery query(m_db);
        // Statements before the failing one keep their effect; nothing is rolled back here.
        if (!query.exec(statement)) {
            m_lastError = statement + QStringLiteral(": ") + query.lastError().text();
            return false;
        }
    }
    return true;
}

QVariant SqliteFile::scalar(const QString& statement)
{
    QSqlQuery query(m_db);
    // A query without rows also ends here, so an invalid result alone does not prove a failure.
    if (!query.exec(statement) || !query.next()) {
        m_lastError = query.lastError().text();
        return {};
    }
    return query.value(0);
}

QStringList SqliteFile::rows(const QString& statement)
{
    QStringList rows;
    QSqlQuery query(m_db);
    if (!query.exec(statement)) {
        m_lastError = query.lastError().text();
        return rows;
    }
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns.append(query.value(i).toString());
        // A NULL column becomes an empty string: 1, a, NULL gives "1|a|".
        rows.append(columns.join(QLatin1Char('|')));
    }
    return rows;
}

QString sqliteCli(const QString& path, const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { path, command });
    // Waits at most 30 seconds. A non-zero exit code still counts as a normal exit, and its
    // standard output is returned.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("sqlite3 could not be run: %s", qPrintable(process.errorString()));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace testsupport
