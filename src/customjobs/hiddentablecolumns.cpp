/*
 * Builds the list of column names on the first call and hands out a reference to that one static
 * object, so callers share it for the life of the program without copying it.
 */
#include "customjobs/hiddentablecolumns.h"

const QStringList& hiddenTableColumns()
{
    static const QStringList s_columns{
        QStringLiteral("L/H"),     QStringLiteral("MUL"),       QStringLiteral("DIV"),
        QStringLiteral("ADD"),     QStringLiteral("TELEGRAM"),  QStringLiteral("FACT_A"),
        QStringLiteral("FACT_B"),  QStringLiteral("DATA_TYPE"), QStringLiteral("COMPU_TYPE"),
        QStringLiteral("BYTE"),    QStringLiteral("ANZ"),       QStringLiteral("POS_ADR"),
        QStringLiteral("LEN_ADR"), QStringLiteral("VALUE"),     QStringLiteral("RANGE"),
        QStringLiteral("MEAS"),    QStringLiteral("MASK"),
    };
    return s_columns;
}
