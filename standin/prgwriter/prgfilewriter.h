#pragma once

#include "ediabas/prgjobinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QtGlobal>

// Writes ECU description (.prg) files in the layout PrgFileReader reads: header pointers,
// table cells and directory, job directory and the info block. It writes no job code, only a
// small stub per job, so the files serve lists, tables and descriptions, not a real EDIABAS.
class PrgFileWriter
{
public:
    // The first line of the info block.
    void setDescription(const QString& line) { m_description = line; }
    // Without an info block the header's info pointer is -1.
    void setHasInfoBlock(bool present) { m_hasInfo = present; }
    // A raw info line, written after the description and earlier lines.
    void appendInfoLine(const QString& line) { m_infoLines.append(line); }
    // A job directory entry and its description lines.
    void addJob(const PrgJobInfo& job);
    // Only a directory entry, name written as given (padding kept); address -1 points it at a
    // stub of its own.
    void addJobEntry(const QString& name, qint32 address = -1);
    // Rows shorter than the header are padded with empty cells, longer ones cut.
    void addTable(const QString& name, const QStringList& header, const QList<QStringList>& rows);

    QByteArray toBytes() const;
    // Through WholeFile; false with the reason when the file cannot be written whole.
    bool write(const QString& path, QString* error = nullptr) const;

    static QStringList infoLinesFor(const PrgJobInfo& job);

private:
    struct Table
    {
        QString name;
        QStringList header;
        QList<QStringList> rows;
    };
    struct JobEntry
    {
        QString name;
        qint32 address;
    };

    QString m_description;
    bool m_hasInfo = true;
    QStringList m_infoLines;
    QList<JobEntry> m_jobs;
    QList<Table> m_tables;
};
