#pragma once

#include "datalog/csvcolumninfo.h"
#include "datalog/rowtexts.h"
#include "jobs/cjob.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <vector>

class TranslationMgr;

// One entry of the parser's working column list.
struct CsvResultColumn
{
    int column = 0; // field index in a row
    int jobIndex = 0; // into the job templates
    std::string name;
    std::string unit;
};

// Knows the columns of a CSV job log, from its side file or handed over, and turns one row into
// the jobs it holds, one per logged job with that row's values as results. Not thread-safe: one
// owner thread.
class CSVJobParser
{
public:
    // The catalogue that translates result names; null leaves them as they are.
    explicit CSVJobParser(TranslationMgr* translations);

    // Separator and columns from the XML side file; false when it cannot be opened. A document
    // that is no XML counts as read, with ";" and no columns.
    bool loadJobsInfoFromFile(QString path);
    void setJobsInfo(const QHash<int, CsvColumnInfo>& info);
    const QHash<int, CsvColumnInfo>& jobsInfo() const { return m_jobsInfo; }
    QString separator() const { return m_separator; }
    void setSeparator(const QString& separator) { m_separator = separator; }
    // Rows carry one more field after the columns, the logger's marker cell, which is no result.
    void setTrailingMarker(bool on) { m_trailingMarker = on; }
    bool hasTrailingMarker() const { return m_trailingMarker; }

    // The jobs of one data row; empty when the row does not fit the columns or none is known.
    QList<CJob> parse(const QString& line);
    // The same from the row's bytes as the file holds them (see CSVReader::decode): a plain row
    // is read where it lies, without a decoded copy.
    QList<CJob> parse(QByteArrayView line);
    // Whether rows can yield jobs at all: some column has a name.
    bool hasResults();

    // The row's fields; a cell in double quotes may hold the separator, line breaks and doubled
    // quotes, which stand for one.
    static QStringList splitFields(QStringView line, QStringView separator);
    // Milliseconds: a number as the log wrote them, or a clock time since midnight; 0 when the
    // text fits neither.
    static qint64 parseTime(QStringView text);

private:
    // A field is a slice of the line or, when it was quoted, of the unquoted texts.
    struct Field
    {
        bool unquoted = false;
        qsizetype start = 0;
        qsizetype size = 0;
    };

    static void split(QStringView line, QStringView separator, std::vector<Field>& fields,
                      QString& unquoted);
    QStringView fieldText(QStringView line, const Field& field) const;
    // Fields of a row without quotes in ASCII, found in one pass; false for any other row.
    bool splitPlain(QByteArrayView line);
    // cellText gives a field's text (QStringView or QLatin1StringView).
    template<typename CellText> QList<CJob> jobsOfRow(CellText cellText);
    void buildTemplates();
    QString shownName(const QString& resultName) const;

    TranslationMgr* m_translations;
    QHash<int, CsvColumnInfo> m_jobsInfo;
    int m_expectedColumns = 0;
    QString m_separator = QStringLiteral(";");
    bool m_trailingMarker = false;
    QList<CJob> m_jobs; // templates without results
    std::vector<int> m_resultsPerJob;
    std::vector<CsvResultColumn> m_columns; // ascending column number
    struct Cell
    {
        double value = 0.0;
        QString text;
    };
    std::vector<Cell> m_cells; // per column, for the row being read
    RowTexts m_texts;
    bool m_built = false;
    bool m_warned = false;
    std::vector<Field> m_fields; // reused row by row; the first m_fieldCount are the row's
    qsizetype m_fieldCount = 0;
    QString m_unquoted;
};
