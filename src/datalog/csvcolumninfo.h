#pragma once

#include "jobs/cjob.h"

#include <QString>

// One column of a CSV job log as its side file or its header describes it.
struct CsvColumnInfo
{
    int number = 0; // field index in a row: 0 is the time, data columns start at 1
    CJob job; // ECU, job and virtual name of the column's job; nothing else is set
    QString name; // the result name as shown, after translation
    QString unit;
};
