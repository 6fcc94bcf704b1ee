/*
 * Translates between the text frames on the socket and the types the server works with. Incoming
 * text must be a JSON object; its "cmd" selects a message type, whose fields are read and checked
 * before the request id is added. Input that fails comes back as null or an empty optional, so
 * callers must test the result. In the other direction the build functions return objects, and
 * toText makes them ready to send. Nothing here keeps state.
 */
#include "phonelink/wsprotocol.h"

#include "ediabas/prgutils.h"
#include "platform/jsonnumbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace WsProtocol {

namespace {

// Up to 2^53 a double, the number type of many JSON readers, holds every whole number exactly;
// above it neighbouring ids could merge.
constexpr qint64 kLargestExactId = qint64(1) << 53;

// A missing key and a value of another type both read as empty: "job": 5 counts as no job, and
// namesJob then refuses the command.
QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Start, stop and run-once name a description file: it must be a bare name, never a path.
bool namesJob(const QString& prg, const QString& job)
{
    return !job.isEmpty() && PRGUtils::isBareFileName(prg);
}

// Arrays, bare values and text left over after the object are refused as well.
std::optional<QJsonObject> objectOf(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

void putRequestId(QJsonObject& frame, const QString& requestId)
{
    if (!requestId.isEmpty())
        frame.insert(QStringLiteral("requestId"), requestId);
}

// Expects cmd in lower case, as parseWsMessage passes it, so a new command must be compared in
// lower case. Null stands for an unknown command and for a refused job name alike.
std::unique_ptr<WsMessage> parseCommand(const QString& cmd, const QJsonObject& object)
{
    if (cmd == QLatin1String("startjob")) {
        auto message = std::make_unique<WsStartJobMsg>();
        message->prg = text(object, "prg");
        message->job = text(object, "job");
        message->arg = text(object, "arg");
        message->virtualName = text(object, "virtual");
        message->requestorId = text(object, "requestorId");
        // A virtual name does not replace the job: a start without "job" is refused even when
        // "virtual" is given.
        if (!namesJob(message->prg, message->job))
            return nullptr;
        return message;
    }
    if (cmd == QLatin1String("stopjob")) {
        auto message = std::make_unique<WsStopJobMsg>();
        message->prg = text(object, "prg");
        message->job = text(object, "job");
        if (!namesJob(message->prg, message->job))
            return nullptr;
        return message;
    }
    if (cmd == QLatin1String("listjobs"))
        return std::make_unique<WsListJobsMsg>();
    if (cmd == QLatin1String("ping"))
        return std::make_unique<WsPingMsg>();
    if (cmd == QLatin1String("runjobonce")) {
        auto message = std::make_unique<WsRunJobOnceMsg>();
        message->prg = text(object, "prg");
        message->job = text(object, "job");
        message->arg = text(object, "arg");
        // An unusable id becomes 0 and the message still parses; runJobOnce then answers with the
        // invalid socket id error instead of the command being lost here.
        message->socketId = socketIdFromJson(object.value(QLatin1String("socketId")));
        if (!namesJob(message->prg, message->job))
            return nullptr;
        return message;
    }
    if (cmd == QLatin1String("pair")) {
        auto message = std::make_unique<WsPairMsg>();
        // A missing secret is not refused at this point but arrives as empty text, so whoever
        // compares it must expect that.
        message->secret = text(object, "secret");
        return message;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<WsMessage> parseWsMessage(const QString& frame)
{
    const std::optional<QJsonObject> object = objectOf(frame);
    if (!object)
        return nullptr;
    std::unique_ptr<WsMessage> message = parseCommand(text(*object, "cmd").toLower(), *object);
    // Set in one place for all commands. When parsing fails the request id is not handed on
    // either.
    if (message)
        message->requestId = text(*object, "requestId");
    return message;
}

quint64 socketIdFromJson(const QJsonValue& value)
{
    const std::optional<qint64> number = JsonNumbers::toInt64(value);
    // 0 is the "no id" answer. Negative numbers must go before the cast, which would turn -1 into
    // 18446744073709551615.
    if (!number || *number < 0 || *number > kLargestExactId)
        return 0;
    return static_cast<quint64>(*number);
}

// The type must match exactly, case included, unlike "cmd", which is lowered first.
std::optional<QJsonObject> typedObject(const QString& frame, const char* type)
{
    std::optional<QJsonObject> object = objectOf(frame);
    if (!object || text(*object, "type") != QLatin1String(type))
        return std::nullopt;
    return object;
}

WsHello helloFrom(const QJsonObject& hello)
{
    return WsHello{ text(hello, "name"), text(hello, "secret") };
}

QJsonObject buildAck(const QString& requestId, const QString& ack, const QJsonObject& payload)
{
    QJsonObject frame{ { QStringLiteral("ack"), ack } };
    putRequestId(frame, requestId);
    // Inserted last, and insert replaces: a payload key named "ack" or "requestId" would overwrite
    // the one set above.
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it)
        frame.insert(it.key(), it.value());
    return frame;
}

// Here "error" is the value true, while the job frames of WsJobFrames use the same key for an
// object with code and text.
QJsonObject buildError(const QString& requestId, const QString& code, const QString& message)
{
    QJsonObject frame{ { QStringLiteral("error"), true },
                       { QStringLiteral("code"), code },
                       { QStringLiteral("message"), message } };
    putRequestId(frame, requestId);
    return frame;
}

QJsonObject buildPong(const QString& requestId)
{
    QJsonObject frame{ { QStringLiteral("pong"), true } };
    putRequestId(frame, requestId);
    return frame;
}

// "prg" and "job" are named as in a start command, but the argument and virtual name are not:
// "arg" and "virtual" come back as "argument" and "virtualName".
QJsonObject buildListJobsReply(const QString& requestId, const QList<CJob>& jobs)
{
    QJsonArray entries;
    for (const CJob& job : jobs) {
        entries.append(QJsonObject{
            { QStringLiteral("prg"), QString::fromStdString(job.ecu) },
            { QStringLiteral("job"), QString::fromStdString(job.jobName) },
            { QStringLiteral("virtualName"), QString::fromStdString(job.virtualName) },
            { QStringLiteral("argument"), QString::fromStdString(job.argument) },
            { QStringLiteral("requestorId"), QString::fromStdString(job.requestorId) },
        });
    }
    QJsonObject frame{ { QStringLiteral("ack"), QStringLiteral("listJobs") },
                       { QStringLiteral("jobs"), entries },
                       { QStringLiteral("count"), entries.size() } };
    putRequestId(frame, requestId);
    return frame;
}

// The client has to send this id back in runjobonce, where it is compared with the connection's
// own. JSON values take no unsigned 64-bit type, hence the cast.
QJsonObject buildConnectedFrame(quint64 socketId)
{
    return QJsonObject{ { QStringLiteral("connected"), true },
                        { QStringLiteral("socketId"), static_cast<qint64>(socketId) } };
}

// Local time without an offset, so a reader in another time zone cannot convert it.
QJsonObject buildTimeFrame(const QDateTime& now)
{
    return QJsonObject{ { QStringLiteral("time"),
                          now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) } };
}

// Uses the same "ecu" and "jobname" pair as the queue events and job frames, so a client can match
// them up.
QJsonObject buildJobListFrame(const QList<JobServiceRow>& rows)
{
    QJsonArray jobs;
    for (const JobServiceRow& row : rows) {
        jobs.append(
            QJsonObject{ { QStringLiteral("ecu"), QString::fromStdString(row.job.ecu) },
                         { QStringLiteral("jobname"), row.job.key() },
                         { QStringLiteral("holders"), QJsonArray::fromStringList(row.holders) } });
    }
    return QJsonObject{ { QStringLiteral("event"), QStringLiteral("jobList") },
                        { QStringLiteral("jobs"), jobs } };
}

QJsonObject buildQueueEventFrame(bool added, const QString& ecu, const QString& jobKey)
{
    return QJsonObject{
        { QStringLiteral("event"),
          added ? QStringLiteral("jobAdded") : QStringLiteral("jobRemoved") },
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobname"), jobKey },
    };
}

// The counter is widened because values above 2147483647 would not fit an int.
QJsonObject buildTestFrame(quint32 seq, qint64 sentMs)
{
    return QJsonObject{ { QStringLiteral("type"), QLatin1String(kTestType) },
                        { QStringLiteral("seq"), qint64(seq) },
                        { QStringLiteral("t"), sentMs } };
}

// Compact form has no line breaks or padding. QJsonObject sorts its keys, so the order of the
// insert calls does not show in the text.
QString toText(const QJsonObject& frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

} // namespace WsProtocol
