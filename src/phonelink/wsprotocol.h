#pragma once

#include "jobs/cjob.h"
#include "jobservices/jobservice.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Commands that clients of the WebSocket server send, parsed. Plain values; the parser hands out
// one of them, and its kind tells which.
struct WsMessage
{
    enum class Kind { StartJob = 1, StopJob = 2, ListJobs = 3, Ping = 4, RunJobOnce = 5, Pair = 6 };

    explicit WsMessage(Kind k)
        : kind(k)
    {
    }
    virtual ~WsMessage() = default;

    Kind kind;
    QString requestId; // echoed in the reply when not empty
};

struct WsStartJobMsg : WsMessage
{
    WsStartJobMsg()
        : WsMessage(Kind::StartJob)
    {
    }
    QString prg;
    QString job;
    QString arg;
    QString virtualName;
    QString requestorId;
};

struct WsStopJobMsg : WsMessage
{
    WsStopJobMsg()
        : WsMessage(Kind::StopJob)
    {
    }
    QString prg;
    QString job;
};

struct WsListJobsMsg : WsMessage
{
    WsListJobsMsg()
        : WsMessage(Kind::ListJobs)
    {
    }
};

struct WsPingMsg : WsMessage
{
    WsPingMsg()
        : WsMessage(Kind::Ping)
    {
    }
};

struct WsRunJobOnceMsg : WsMessage
{
    WsRunJobOnceMsg()
        : WsMessage(Kind::RunJobOnce)
    {
    }
    QString prg;
    QString job;
    QString arg;
    quint64 socketId = 0; // 0 when missing or not a usable number
};

struct WsPairMsg : WsMessage
{
    WsPairMsg()
        : WsMessage(Kind::Pair)
    {
    }
    QString secret;
};

// A phone's "kovra-hello".
struct WsHello
{
    QString name;
    QString secret; // pairs the connection when it is not paired yet
};

// The frames of the phone link in JSON text, and the parsing of commands. Any thread.
namespace WsProtocol {

inline constexpr char kUnknownCommand[] = "UNKNOWN_COMMAND";
inline constexpr char kUnknownCommandMessage[] = "Unrecognized or invalid message";
inline constexpr char kStartFailed[] = "START_FAILED";
inline constexpr char kStopFailed[] = "STOP_FAILED";
inline constexpr char kStartedByAnotherClientMessage[] = "job was started by another client";
inline constexpr char kNotStartedByAClientMessage[]
    = "job was not started over WebSocket: only Kovr0 stops it";
inline constexpr char kInvalidSocketId[] = "INVALID_SOCKET_ID";
inline constexpr char kInvalidSocketIdMessage[] = "Socket ID mismatch or not assigned";
inline constexpr char kRunnerNotReady[] = "RUNNER_NOT_READY";
inline constexpr char kRunnerNotReadyMessage[] = "Runner thread not available";
inline constexpr char kPairingRequired[] = "PAIRING_REQUIRED";
inline constexpr char kPairingRequiredMessage[] = "Send the pairing secret first";
inline constexpr char kPairingFailed[] = "PAIRING_FAILED";
inline constexpr char kPairingFailedMessage[] = "Wrong pairing secret";
inline constexpr char kHelloType[] = "kovra-hello";
inline constexpr char kTestType[] = "kovra-test";
inline constexpr char kTestReplyType[] = "kovra-test-reply";

// Null for text that is no JSON object, an unknown or missing "cmd", a missing "prg" or "job"
// where the command needs them, and a "prg" that is not a bare file name.
std::unique_ptr<WsMessage> parseWsMessage(const QString& text);

// A JSON number as a socket id, its fraction dropped. Only numbers in [0, 2^53] count: beyond
// that a double is no exact id, and casting a negative or huge one is undefined. Others give 0.
quint64 socketIdFromJson(const QJsonValue& value);

// The object when the text is a JSON object whose "type" is the given one.
std::optional<QJsonObject> typedObject(const QString& text, const char* type);
WsHello helloFrom(const QJsonObject& hello);

QJsonObject buildAck(const QString& requestId, const QString& ack, const QJsonObject& payload);
QJsonObject buildError(const QString& requestId, const QString& code, const QString& message);
QJsonObject buildPong(const QString& requestId);
QJsonObject buildListJobsReply(const QString& requestId, const QList<CJob>& jobs);

QJsonObject buildConnectedFrame(quint64 socketId);
// Local date and time to the second, without zone.
QJsonObject buildTimeFrame(const QDateTime& now);
QJsonObject buildJobListFrame(const QList<JobServiceRow>& rows);
QJsonObject buildQueueEventFrame(bool added, const QString& ecu, const QString& jobKey);
// The connection test; the phone echoes seq and t in "kovra-test-reply".
QJsonObject buildTestFrame(quint32 seq, qint64 sentMs);

// Compact JSON text, as every frame goes out.
QString toText(const QJsonObject& frame);

} // namespace WsProtocol
