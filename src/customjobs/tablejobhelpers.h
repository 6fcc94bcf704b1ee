#pragma once

#include <QString>
#include <QStringList>

class CJob;

// The rules shared by the jobs whose argument values come from a table of the same ECU
// description file. Stateless; callers make one on the stack.
class TableJobHelpers
{
public:
    struct TableJob
    {
        QString job;
        QString table;
    };

    // The first table job the ECU's .prg offers, with its table; both empty when it offers none
    // or lacks that job's table.
    TableJob findTableJob(const QString& ecu) const;

    // The argument's values: 4-character pieces for MW_SELECT_LESEN_NORM (error set to 1 and no
    // values when the length is not a multiple of 4), else split at the job's separator with
    // empty parts kept.
    QStringList splitArguments(const QString& jobName, const QString& argument, int* error) const;

    // Joins the values with the separator of the job's style; undoes splitArguments.
    static QString joinArguments(const CJob& job, const QStringList& values);
    // The argument becomes argument, separator and value.
    static void appendArgument(CJob& job, const QString& value);
    // False, leaving the job alone, when the index names no value of its argument.
    static bool removeArgument(CJob& job, int index);

    // The argument shapes, from the job name (case matters).
    enum class ArgumentStyle {
        FourCharacterRun = 0, // MW_SELECT_LESEN_NORM: no separator
        MesswertBlock = 1, // STATUS_MESSWERTBLOCK_LESEN: ";"
        CommaList = 2, // MESSWERTBLOCK_LESEN: ","
        SpaceList = 3, // MW_SELECT_LESEN_NORM2: " "
        StatusBlock = 4, // STATUS_BLOCK_LESEN: ";"
        StatusRead = 5, // STATUS_LESEN: ";"
        Other = 6, // ";"
    };
    // The ArgumentStyle as its number.
    static int argumentStyle(const QString& jobName);
    static QString separatorFor(const QString& jobName);
    // The fixed leading values a new argument of the job starts with; empty where it has none.
    static QString initialArgument(const QString& jobName, const CJob& job);
    // Whether the job can read the table row. For STATUS_LESEN a table with a "SERVICE" column
    // is read only where a ";"-separated part of that cell is "22". service, when given, gets
    // the trimmed cell (empty without the column or the cell).
    static bool isReadableService(const QString& jobName, const QStringList& header,
                                  const QStringList& row, QString* service = nullptr);
    // The preferred result-name column of the table; empty for other tables.
    static QString resultNameColumnName(const QString& table);

    // The SGBD table whose rows supply the job's argument values; empty for other jobs.
    static QString argumentTableFor(const QString& jobName);
    // The column of that table whose cells are the argument values; empty when none applies.
    static QString argumentColumnFor(const QString& ecu, const QString& jobName,
                                     const QString& argument);
    // Index in the header of the column holding result names, or -1.
    static int resultNameColumn(const QString& table, const QStringList& header);
    // Index in the header of the description column, or -1.
    static int descriptionColumn(const QString& table, const QStringList& header);
    // The result name a table entry is reported under: STAT_<name>_WERT unless it has a STAT
    // prefix already.
    static QString resultNameFor(const QString& cell);
    static bool isMwSelectHexArgument(const QString& jobName, const QString& text);
    // The fixed leading parts of the job's argument (before the table keys).
    static int argumentCount(const CJob& job);
};
