/*
 * Turns an argument value of a job into the table row it stands for, and finds the row behind a
 * given result name. lookup() asks TableJobHelpers for the job's table and key column, gets the
 * parsed table from cachedTable() and scans its rows. lookupForResult() splits the argument and
 * runs lookup() on its parts until one yields the wanted name. The mutex guards the cached tables
 * alone and is not held while a table is read.
 */
#include "jobs/resulttablelookup.h"

#include "customjobs/tablejobhelpers.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"

#include <QMutexLocker>

ResultTableLookup* ResultTableLookup::instance()
{
    static ResultTableLookup s_instance;
    return &s_instance;
}

ResultTableLookup::ResultTableLookup(Loader loader)
    : m_loader(loader ? std::move(loader) : Loader(&ResultTableLookup::readTableText))
{
}

QString ResultTableLookup::readTableText(const QString& ecu, const QString& table)
{
    // PRGUtils opens only bare file names inside the ECU folder, so an odd ECU name reads nothing.
    const std::unique_ptr<PRGTable> prg
        = PRGUtils::readTable(PRGUtils::ecuPath(), ecu + QLatin1String(".prg"), table);
    return prg ? prg->text : QString();
}

QString ResultTableLookup::descriptionFileEcu(const QString& ecu)
{
    QString name = ecu.trimmed();
    // Removed before the extension is tested, so "X_CUSTOMJOBS.prg" and "X.prg_CUSTOMJOBS" both
    // end up as "X".
    name.remove(QStringLiteral("_CUSTOMJOBS"), Qt::CaseInsensitive);
    if (name.endsWith(QLatin1String(".prg"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

std::optional<CachedPrgTable> ResultTableLookup::cachedTable(const QString& ecu,
                                                             const QString& table)
{
    // Upper case lets different spellings of one ECU or table share an entry; the bar keeps "AB"
    // with "C" apart from "A" with "BC".
    const QString key = ecu.toUpper() + QLatin1Char('|') + table.toUpper();
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_tables.constFind(key);
        // An entry with an empty header records a read that gave no text, so a missing table is
        // not read again on each lookup.
        if (it != m_tables.constEnd())
            return it->header.isEmpty() ? std::nullopt : std::optional<CachedPrgTable>(*it);
    }
    // Read outside the lock: a file read must not hold up lookups of tables already cached.
    CachedPrgTable entry;
    // Two threads can get here for the same table, so the loader has to stand concurrent calls.
    const QString text = m_loader(ecu, table);
    if (!text.isEmpty()) {
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        // The header loses a trailing CR as the rows do, or its last column would never match.
        QString headerLine = lines.first();
        if (headerLine.endsWith(QLatin1Char('\r')))
            headerLine.chop(1);
        entry.header = headerLine.split(QLatin1Char('\t'));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QString line = lines.at(i);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty())
                continue;
            // Empty cells are kept, so a cell's index in the row matches its column's index in the
            // header.
            entry.rows.append(line.split(QLatin1Char('\t')));
        }
    }
    QMutexLocker lock(&m_mutex);
    // A concurrent first reader may have stored it meanwhile; the first stored entry wins.
    auto stored = m_tables.find(key);
    if (stored == m_tables.end())
        stored = m_tables.insert(key, entry);
    if (stored->header.isEmpty())
        return std::nullopt;
    return *stored;
}

ResultTableMatch ResultTableLookup::lookup(const QString& ecu, const QString& job,
                                           const QString& argument, const QString& value)
{
    ResultTableMatch match;
    // Filled in before the early returns: a match that was not found still carries the value, and
    // the table name once that is known.
    match.value = value;
    const QString table = TableJobHelpers::argumentTableFor(job);
    if (table.isEmpty() || value.isEmpty())
        return match;
    match.table = table;
    const QString ecuName = descriptionFileEcu(ecu);
    const std::optional<CachedPrgTable> cached = cachedTable(ecuName, table);
    if (!cached)
        return match;
    const QString columnName = TableJobHelpers::argumentColumnFor(ecuName, job, argument);
    if (columnName.isEmpty())
        return match;
    // This comparison is exact, unlike that of the cells below, so the column name must have the
    // header's case.
    const qsizetype column = cached->header.indexOf(columnName);
    if (column < 0)
        return match;
    const int nameColumn = TableJobHelpers::resultNameColumn(table, cached->header);
    const int descriptionColumn = TableJobHelpers::descriptionColumn(table, cached->header);
    const QString wanted = value.trimmed();
    for (const QStringList& row : cached->rows) {
        if (row.size() <= column)
            continue;
        QString cell = row.at(column).trimmed();
        // The two leading characters are dropped from the cell only, so the value must come
        // without them: a cell of six characters is compared by its last four.
        if (TableJobHelpers::isMwSelectHexArgument(job, cell))
            cell.remove(0, 2);
        if (cell.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        match.found = true;
        match.header = cached->header;
        match.row = row;
        // A row may be shorter than the header; the match then counts as found with an empty
        // result name.
        if (nameColumn >= 0 && nameColumn < row.size())
            match.resultName = TableJobHelpers::resultNameFor(row.at(nameColumn));
        if (descriptionColumn >= 0 && descriptionColumn < row.size())
            match.description = row.at(descriptionColumn).trimmed();
        // With duplicate keys the first row in table order wins.
        break;
    }
    return match;
}

ResultTableMatch ResultTableLookup::lookupForResult(const QString& ecu, const QString& job,
                                                    const QString& argument,
                                                    const QString& resultName)
{
    if (TableJobHelpers::argumentTableFor(job).isEmpty() || resultName.isEmpty())
        return {};
    int error = 0;
    const QStringList parts = TableJobHelpers().splitArguments(job, argument, &error);
    if (error != 0)
        return {};
    CJob shape;
    shape.jobName = job.toStdString();
    shape.argument = argument.toStdString();
    const qsizetype fixed = TableJobHelpers::argumentCount(shape);
    // The leading fixed parts are not table keys. With two fixed parts and five in all, indexes 2,
    // 3 and 4 are tried; with no part beyond the fixed ones the result is an empty match.
    for (qsizetype i = fixed; i < parts.size(); ++i) {
        const ResultTableMatch match = lookup(ecu, job, argument, parts.at(i));
        if (match.found && match.resultName.compare(resultName, Qt::CaseInsensitive) == 0)
            return match;
    }
    return {};
}
