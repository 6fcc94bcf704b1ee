/*
 * Picks the first text not blank after trimming: database, driver, then the error's combined text.
 */
#include "jobdb/sqlerrortext.h"

#include <QSqlError>

QString sqlErrorText(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    if (!database.isEmpty())
        return database;
    const QString driver = error.driverText().trimmed();
    return driver.isEmpty() ? error.text() : driver;
}
