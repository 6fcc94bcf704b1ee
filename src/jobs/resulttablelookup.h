#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The row of a job's SGBD argument table that a value or a result stands for.
struct ResultTableMatch
{
    bool found = false;
    QString table;
    QString value;
    QString resultName;
    QString description; // trimmed
    QStringList header;
    QStringList row;
};

struct CachedPrgTable
{
    QStringList header;
    QList<QStringList> rows;
};

// Finds the rows of SGBD argument tables by value or by result name. Each table is read once
// per ECU and table for the life of the object, so a file replaced on disk keeps its old rows.
// Thread-safe.
class ResultTableLookup
{
public:
    // (ECU name, table name) -> the table as text: header line first, TAB-separated cells,
    // LF-separated lines; empty when it cannot be read.
    using Loader = std::function<QString(const QString& ecu, const QString& table)>;

    // The process-wide lookup over the ECU folder's description files.
    static ResultTableLookup* instance();

    // An empty loader reads the tables from the ECU folder.
    explicit ResultTableLookup(Loader loader = {});

    ResultTableMatch lookup(const QString& ecu, const QString& job, const QString& argument,
                            const QString& value);
    // The first table key of the argument whose row reports the given result.
    ResultTableMatch lookupForResult(const QString& ecu, const QString& job,
                                     const QString& argument, const QString& resultName);
    // None when the table is missing or has no header.
    std::optional<CachedPrgTable> cachedTable(const QString& ecu, const QString& table);

    static QString readTableText(const QString& ecu, const QString& table);
    // The ECU whose description file holds a job's tables: trimmed, without the custom-job
    // suffix and the ".prg" extension.
    static QString descriptionFileEcu(const QString& ecu);

private:
    Loader m_loader;
    QMutex m_mutex;
    QHash<QString, CachedPrgTable> m_tables;
};
