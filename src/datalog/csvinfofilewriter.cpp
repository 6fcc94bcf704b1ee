/*
 * Builds the XML description of a CSV log in memory and hands the finished bytes to WholeFile in a
 * single call. jobLogColumns turns result pairs into numbered columns that fit CsvInfo::columns,
 * document serialises a CsvInfo, and write passes that document on together with the caller's
 * error text. No state is kept between calls.
 */
#include "datalog/csvinfofilewriter.h"

#include "platform/wholefile.h"
#include "plots/cjobresultpair.h"

#include <QDateTime>
#include <QXmlStreamWriter>

QList<CsvInfoColumn> CsvInfoFileWriter::jobLogColumns(const QList<CJobResultPair>& columns)
{
    QList<CsvInfoColumn> info;
    info.reserve(columns.size());
    // Numbers follow the list order and start at 1, since field 0 of a row is the time: three
    // pairs get 1, 2 and 3.
    int number = 0;
    for (const CJobResultPair& pair : columns) {
        CsvInfoColumn column;
        column.number = ++number;
        // The job fields are set even when their text is empty, so document writes an empty
        // element instead of none. The unit stays empty here and gets no element.
        column.ecu = QString::fromStdString(pair.ecu);
        column.jobName = pair.jobKey;
        column.virtualName = QString::fromStdString(pair.virtualName);
        column.resultName = QString::fromStdString(pair.displayName);
        info.append(column);
    }
    return info;
}

QByteArray CsvInfoFileWriter::document(const CsvInfo& info)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("CSVFile"));
    xml.writeStartElement(QStringLiteral("info"));
    xml.writeTextElement(QStringLiteral("starttime"), QString::number(info.startTime));
    // The same instant as starttime, but as local time without a zone; only starttime identifies
    // it unambiguously.
    xml.writeTextElement(QStringLiteral("startdate"),
                         QDateTime::fromMSecsSinceEpoch(info.startTime)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    xml.writeTextElement(QStringLiteral("timeformat"), QString::number(info.timeFormat));
    xml.writeStartElement(QStringLiteral("CSVSeparator"));
    // CDATA lets a separator such as & or < stand unescaped.
    xml.writeCDATA(QString(info.separator));
    xml.writeEndElement();
    if (!info.columns.isEmpty()) {
        xml.writeStartElement(QStringLiteral("columns"));
        for (const CsvInfoColumn& column : info.columns) {
            xml.writeStartElement(QStringLiteral("column"));
            xml.writeTextElement(QStringLiteral("number"), QString::number(column.number));
            if (column.ecu)
                xml.writeTextElement(QStringLiteral("ecu"), *column.ecu);
            if (column.jobName)
                xml.writeTextElement(QStringLiteral("jobname"), *column.jobName);
            if (column.virtualName)
                xml.writeTextElement(QStringLiteral("virtualname"), *column.virtualName);
            xml.writeTextElement(QStringLiteral("resultname"), column.resultName);
            if (!column.unit.isEmpty())
                xml.writeTextElement(QStringLiteral("unit"), column.unit);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Also closes the info and CSVFile elements, which are still open here.
    xml.writeEndDocument();
    return bytes;
}

bool CsvInfoFileWriter::write(const QString& path, const CsvInfo& info, QString* errorText)
{
    return WholeFile::write(path, document(info), errorText);
}
