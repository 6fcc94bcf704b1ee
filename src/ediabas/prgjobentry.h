#pragma once

#include <QString>

#include <QtGlobal>

// One entry of an ECU description file's job directory.
struct PrgJobEntry
{
    QString name; // trimmed
    qint32 address = 0; // file position of the job's code
};
