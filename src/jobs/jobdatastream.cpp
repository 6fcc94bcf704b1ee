/*
 * Writes jobs and their results to a QDataStream and reads them back. Nothing in the stream names
 * the fields, so each reader must take them in exactly the order and width its writer used. A job
 * starts with the version word, then come its first texts, the counted results, the times and
 * status, and the remaining texts. Results carry no version of their own and depend on the job's.
 */
#include "jobs/cjob.h"
#include "jobs/cjobresult.h"

#include <QByteArray>
#include <QDataStream>

// The stream forms of the job records. Texts go as UTF-8 byte arrays; a version word leads the
// job so a later field can be added without misreading an older INI.

namespace {

// Raise this with any change to the fields of a job or a result: the reader accepts only an equal
// number.
constexpr quint32 kJobStreamVersion = 1;

void writeText(QDataStream& out, const std::string& text)
{
    // The byte array is stored with its length, so texts holding zero bytes survive.
    out << QByteArray::fromStdString(text);
}

void readText(QDataStream& in, std::string& text)
{
    QByteArray bytes;
    in >> bytes;
    // After a failed read the array is empty, so the old text is replaced by an empty one.
    text = bytes.toStdString();
}

} // namespace

QDataStream& operator<<(QDataStream& out, const CJobResult& r)
{
    writeText(out, r.name);
    writeText(out, r.displayName);
    writeText(out, r.comment);
    writeText(out, r.formatName);
    // The casts fix the stored widths whatever integer types the members have. The reader's locals
    // must have the same widths, or every later field shifts.
    out << qint32(r.format) << qint16(r.intValue) << qint32(r.longValue) << r.realValue
        << quint8(r.byteValue) << quint16(r.wordValue) << qint8(r.charValue)
        << quint32(r.dwordValue) << r.text;
    writeText(out, r.unit);
    writeText(out, r.numberFormat);
    return out;
}

QDataStream& operator>>(QDataStream& in, CJobResult& r)
{
    readText(in, r.name);
    readText(in, r.displayName);
    readText(in, r.comment);
    readText(in, r.formatName);
    // Extraction needs variables of the exact stream types; the values are then assigned to the
    // members.
    qint32 format = 0;
    qint16 intValue = 0;
    qint32 longValue = 0;
    quint8 byteValue = 0;
    quint16 wordValue = 0;
    qint8 charValue = 0;
    quint32 dwordValue = 0;
    in >> format >> intValue >> longValue >> r.realValue >> byteValue >> wordValue >> charValue
        >> dwordValue >> r.text;
    r.format = format;
    r.intValue = intValue;
    r.longValue = longValue;
    r.byteValue = byteValue;
    r.wordValue = wordValue;
    r.charValue = charValue;
    r.dwordValue = dwordValue;
    readText(in, r.unit);
    readText(in, r.numberFormat);
    return in;
}

QDataStream& operator<<(QDataStream& out, const CJob& job)
{
    out << kJobStreamVersion;
    for (const std::string* text :
         { &job.ecu, &job.ecuDescription, &job.jobName, &job.displayName, &job.comment })
        writeText(out, *text);
    // The count goes first because the reader has no other way to know where the results end.
    out << quint32(job.results.size());
    for (const CJobResult& result : job.results)
        out << result;
    out << qint64(job.endTime) << qint64(job.duration) << qint64(job.serialWait)
        << qint64(job.status);
    for (const std::string* text : { &job.errorText, &job.argument, &job.telegram, &job.virtualName,
                                     &job.virtualDescription, &job.requestorId })
        writeText(out, *text);
    return out;
}

QDataStream& operator>>(QDataStream& in, CJob& job)
{
    quint32 version = 0;
    in >> version;
    // An empty stream gives version 0 and ends here too; setStatus then keeps the earlier error,
    // as it only replaces Ok.
    if (version != kJobStreamVersion) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    // Filled apart from the caller's job, so a stream that breaks off halfway never leaves a
    // half-read one.
    CJob read;
    for (std::string* text :
         { &read.ecu, &read.ecuDescription, &read.jobName, &read.displayName, &read.comment })
        readText(in, *text);
    quint32 count = 0;
    in >> count;
    // Read one by one: a damaged count ends with the stream, not with a huge allocation.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        CJobResult result;
        in >> result;
        // A result cut off by the end of the stream is appended too, but is dropped with the whole
        // job below.
        read.results.push_back(std::move(result));
    }
    qint64 endTime = 0;
    qint64 duration = 0;
    qint64 serialWait = 0;
    qint64 status = 0;
    in >> endTime >> duration >> serialWait >> status;
    read.endTime = endTime;
    read.duration = duration;
    read.serialWait = serialWait;
    read.status = status;
    for (std::string* text : { &read.errorText, &read.argument, &read.telegram, &read.virtualName,
                               &read.virtualDescription, &read.requestorId })
        readText(in, *text);
    // On failure the caller's job is unchanged, so callers must look at the stream status to
    // notice.
    if (in.status() == QDataStream::Ok)
        job = std::move(read);
    return in;
}
