#pragma once

#include <QString>
#include <QStringList>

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

    static QString separatorFor(const QString& jobName);
};
