#pragma once

#include <QString>

#include <QtGlobal>

// One table of an ECU description file. text holds the header line and then one line per row,
// cells separated by one TAB, every line ended by one LF.
class PRGTable
{
public:
    PRGTable(const QString& name, const QString& text, const QString& ecuName, qint32 rowCount,
             qint32 columnCount);

    qint32 rowCount = 0; // data rows, the header not counted
    qint32 columnCount = 0;
    QString text;

    QString name() const { return m_name; }
    // The file name the table was read from (ECU name and ".prg").
    QString ecuName() const { return m_ecuName; }

private:
    QString m_name;
    QString m_ecuName;
};
