#pragma once

#include "datalog/csvcolumninfo.h"
#include "datalog/csvjobparser.h"
#include "datalog/csvreader.h"
#include "jobs/cjob.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class TranslationMgr;

// Reads one CSV job log back as jobs: loads the file and its side file (or takes the columns from
// the header), and keeps a current row that callers step, seek and read. Positions run from 0 to
// rowCount(), the end. One file per object; lives on the thread that reads it.
class PlayBack : public QObject
{
    Q_OBJECT
public:
    enum Op : int {
        StepForward = 2,
        StepBack = 3,
        JumpTo = 4,
    };
    Q_ENUM(Op)

    // Result names are translated through the process-wide catalogue.
    explicit PlayBack(QObject* parent = nullptr);
    // Through the given catalogue; null translates nothing.
    PlayBack(TranslationMgr* translations, QObject* parent);

    // False when the file cannot be opened; position and state then stay as they were.
    bool load(const QString& csvPath);
    bool atEnd() const { return m_position >= int(rowCount()); }
    int position() const { return m_position; }

    CSVReader& reader() { return m_reader; }
    CSVJobParser& parser() { return m_parser; }
    const QHash<int, CsvColumnInfo>& jobsInfo() const { return m_parser.jobsInfo(); }

public slots:
    // pos is read by JumpTo only.
    void execOp(PlayBack::Op op, uint pos = 0);
    // Empty, and the position kept, outside 0 to rowCount().
    QList<CJob> seek(int sampleIndex);
    QList<CJob> current();
    uint rowCount() const;

private:
    void takeColumnsFromHeader(const QString& header);

    CSVReader m_reader;
    CSVJobParser m_parser;
    int m_position = 0;
    bool m_loaded = false;
};
