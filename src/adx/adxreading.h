#pragma once

#include <QList>
#include <QString>

// One decoded reading of an ADX reply: a value, or a bit (1 or 0) of a bitmask.
struct AdxReading
{
    QString id;
    QString label; // the title, or the id when the title is empty
    QString unit; // empty for a bit
    double value = 0;
    int decimals = 2; // 0 for integer output and for bits
    bool isBit = false;
};
