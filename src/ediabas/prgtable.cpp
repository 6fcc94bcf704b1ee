/*
 * Copies the given counts, text and names as they are, checking none against another.
 */
#include "ediabas/prgtable.h"

PRGTable::PRGTable(const QString& name, const QString& text, const QString& ecuName,
                   qint32 rowCount, qint32 columnCount)
    : rowCount(rowCount)
    , columnCount(columnCount)
    , text(text)
    , m_name(name)
    , m_ecuName(ecuName)
{
}
