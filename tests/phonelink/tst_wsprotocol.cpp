/*
 * Checks the text protocol without opening a socket. Command frames go into the parser as strings
 * and come out as a typed message or as null; replies and event frames are built and compared with
 * JSON literals. Qt Test runs a slot once for each row of the _data slot that shares its name, so
 * a new case is usually just a new row. The last table checks which browser origins are let in.
 * The tests share no state and don't depend on their order.
 */
#include "phonelink/wsoriginpolicy.h"
#include "phonelink/wsprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

namespace {

// Text that doesn't parse gives an empty object, so a mistyped literal shows up as a failed
// comparison with the reply. Comparing objects ignores the order of keys.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Parsing of the clients' commands and the frames the server writes.
class TestWsProtocol : public QObject
{
    Q_OBJECT
private slots:
    void parsesCommands_data();
    void parsesCommands();
    void refusesMalformedCommands_data();
    void refusesMalformedCommands();
    void socketIdConvertsOnlyExactIds_data();
    void socketIdConvertsOnlyExactIds();
    void repliesCarryRequestIdOnlyWhenSet();
    void jobListsNameEveryField();
    void timeFrameIsToTheSecond();
    void originPolicy_data();
    void originPolicy();
};

void TestWsProtocol::parsesCommands_data()
{
    QTest::addColumn<QString>("frame");
    // Held as an int, so the enum needs no metatype declaration to be used in a table.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QStringList>("fields"); // the kind's text fields in declaration order

    QTest::newRow("startjob, every key")
        << R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","arg":"1;2","virtual":"V",
             "requestorId":"A","requestId":"r1"})"
        << int(WsMessage::Kind::StartJob) << "r1"
        << QStringList{ "D_MOTOR", "STATUS", "1;2", "V", "A" };
    // The number 5 is not turned into the text "5". The frame is still accepted, because prg and
    // job are present as text and the other keys may be missing.
    QTest::newRow("capitals in cmd, text keys of other types read empty")
        << R"({"cmd":"StartJob","prg":"D_MOTOR","job":"STATUS","arg":5,"requestId":7})"
        << int(WsMessage::Kind::StartJob) << "" << QStringList{ "D_MOTOR", "STATUS", "", "", "" };
    QTest::newRow("stopjob")
        << R"({"cmd":"stopjob","prg":"D_MOTOR","job":"STATUS","requestorId":"A"})"
        << int(WsMessage::Kind::StopJob) << "" << QStringList{ "D_MOTOR", "STATUS" };
    // This kind has no text fields to compare, so the expected list is empty.
    QTest::newRow("listjobs") << R"({"cmd":"LISTJOBS","requestId":"x"})"
                              << int(WsMessage::Kind::ListJobs) << "x" << QStringList{};
    QTest::newRow("ping, unknown keys ignored")
        << R"({"cmd":"ping","extra":[1,2]})" << int(WsMessage::Kind::Ping) << "" << QStringList{};
    // socketId is a number and so not among the text fields; it has its own table further down.
    QTest::newRow("runjobonce") << R"({"cmd":"runjobonce","prg":"D_MOTOR","job":"J","arg":"a",
                                      "socketId":3})"
                                << int(WsMessage::Kind::RunJobOnce) << ""
                                << QStringList{ "D_MOTOR", "J", "a" };
    QTest::newRow("pair") << R"({"cmd":"pair","secret":"abc","requestId":"p"})"
                          << int(WsMessage::Kind::Pair) << "p" << QStringList{ "abc" };
}

void TestWsProtocol::parsesCommands()
{
    QFETCH(QString, frame);
    QFETCH(int, kind);
    QFETCH(QString, requestId);
    QFETCH(QStringList, fields);

    const std::unique_ptr<WsMessage> message = WsProtocol::parseWsMessage(frame);
    // Returns from the test on null, before the lines below use the pointer.
    QVERIFY(message);
    QCOMPARE(int(message->kind), kind);
    QCOMPARE(message->requestId, requestId);
    // The class of the message decides which fields are collected, in the order the table lists
    // them. ListJobs and Ping match none of the casts, so got stays empty, as their rows expect. A
    // StartJob kind on an object of some other class would pass the kind check but fail here.
    QStringList got;
    if (const auto* start = dynamic_cast<const WsStartJobMsg*>(message.get()))
        got = { start->prg, start->job, start->arg, start->virtualName, start->requestorId };
    else if (const auto* stop = dynamic_cast<const WsStopJobMsg*>(message.get()))
        got = { stop->prg, stop->job };
    else if (const auto* once = dynamic_cast<const WsRunJobOnceMsg*>(message.get()))
        got = { once->prg, once->job, once->arg };
    else if (const auto* pair = dynamic_cast<const WsPairMsg*>(message.get()))
        got = { pair->secret };
    QCOMPARE(got, fields);
}

void TestWsProtocol::refusesMalformedCommands_data()
{
    // No column for a result is needed: every row must be refused.
    QTest::addColumn<QString>("frame");
    QTest::newRow("not JSON") << "hello";
    // Valid JSON, but not an object, so there is no cmd to look up.
    QTest::newRow("array") << "[]";
    QTest::newRow("no cmd") << R"({"requestId":"r"})";
    QTest::newRow("cmd not text") << R"({"cmd":1})";
    QTest::newRow("unknown cmd") << R"({"cmd":"reboot"})";
    QTest::newRow("startjob without job") << R"({"cmd":"startjob","prg":"D_MOTOR"})";
    QTest::newRow("stopjob without prg") << R"({"cmd":"stopjob","job":"J"})";
    // prg and socketId are given, so only the missing job can be the reason for the refusal.
    QTest::newRow("runjobonce without job") << R"({"cmd":"runjobonce","prg":"D","socketId":1})";
    // A description name is a bare file name; a path never reaches EDIABAS.
    QTest::newRow("prg climbs up") << R"({"cmd":"startjob","prg":"../x","job":"J"})";
    // The raw string keeps both back-slashes, and JSON decodes them to one: the name tested is
    // ..\x.
    QTest::newRow("prg climbs up, back-slashes") << R"({"cmd":"startjob","prg":"..\\x","job":"J"})";
    // JSON decodes \n here, so the parser has to refuse a real line end inside the name, not a
    // back-slash and an n.
    QTest::newRow("prg with a line end") << R"({"cmd":"startjob","prg":"D\nX","job":"J"})";
    // This row and the next use stopjob and runjobonce, so the rule for names is checked on all
    // three commands that carry a prg.
    QTest::newRow("prg with folder") << R"({"cmd":"stopjob","prg":"ecu/D_MOTOR","job":"J"})";
    QTest::newRow("prg with drive") << R"({"cmd":"runjobonce","prg":"C:D","job":"J"})";
}

void TestWsProtocol::refusesMalformedCommands()
{
    QFETCH(QString, frame);
    QVERIFY(!WsProtocol::parseWsMessage(frame));
}

void TestWsProtocol::socketIdConvertsOnlyExactIds_data()
{
    // The value is JSON source pasted into the frame. That is why the row "text" has quotes of its
    // own, while the others are read as numbers.
    QTest::addColumn<QString>("value");
    QTest::addColumn<quint64>("socketId");
    QTest::newRow("whole") << "3" << quint64(3);
    QTest::newRow("fraction dropped") << "3.9" << quint64(3);
    // This is 2^53. Up to here a double holds every whole number exactly; the bound itself is
    // still accepted.
    QTest::newRow("largest exact") << "9007199254740992" << quint64(9007199254740992ULL);
    // Converting these used to be undefined behaviour.
    QTest::newRow("negative") << "-1" << quint64(0);
    QTest::newRow("huge") << "1e30" << quint64(0);
    // A double can hold this power of two and it would fit into quint64, yet it lies above 2^53
    // and so gives 0 like the other unusable values.
    QTest::newRow("2^60") << "1152921504606846976" << quint64(0);
    QTest::newRow("text") << R"("3")" << quint64(0);
    QTest::newRow("missing") << QString() << quint64(0);
}

void TestWsProtocol::socketIdConvertsOnlyExactIds()
{
    QFETCH(QString, value);
    QFETCH(quint64, socketId);
    // Left open at the end so that the key can be added. The value 3 gives ,"socketId":3 before
    // the closing brace, and an empty value leaves the key out.
    QString frame = QStringLiteral(R"({"cmd":"runjobonce","prg":"D_MOTOR","job":"J")");
    if (!value.isEmpty())
        frame += QStringLiteral(",\"socketId\":") + value;
    frame += QLatin1Char('}');
    const std::unique_ptr<WsMessage> message = WsProtocol::parseWsMessage(frame);
    QVERIFY(message);
    // An unusable id doesn't refuse the command; the message arrives with socketId 0. The cast
    // relies on the frame's cmd always being runjobonce.
    QCOMPARE(static_cast<WsRunJobOnceMsg&>(*message).socketId, socketId);
    // JSON has no way to write NaN, so it is passed to the conversion directly.
    QCOMPARE(WsProtocol::socketIdFromJson(QJsonValue(std::nan(""))), quint64(0));
}

void TestWsProtocol::repliesCarryRequestIdOnlyWhenSet()
{
    // The keys of the third argument land beside ack and requestId at the top level, not in an
    // object of their own.
    QCOMPARE(WsProtocol::buildAck("r", "startJob", json(R"({"prg":"P","job":"J"})")),
             json(R"({"ack":"startJob","requestId":"r","prg":"P","job":"J"})"));
    QCOMPARE(WsProtocol::buildAck("", "stopJob", {}), json(R"({"ack":"stopJob"})"));
    QCOMPARE(WsProtocol::buildError("", "UNKNOWN_COMMAND", "Unrecognized or invalid message"),
             json(R"({"error":true,"code":"UNKNOWN_COMMAND",
                      "message":"Unrecognized or invalid message"})"));
    QCOMPARE(WsProtocol::buildError("r", "C", "m"),
             json(R"({"error":true,"code":"C","message":"m","requestId":"r"})"));
    QCOMPARE(WsProtocol::buildPong(""), json(R"({"pong":true})"));
    // Compared as text, so this line also fixes the compact form without spaces and the order of
    // the keys.
    QCOMPARE(WsProtocol::toText(WsProtocol::buildPong("r")),
             QStringLiteral(R"({"pong":true,"requestId":"r"})"));
}

void TestWsProtocol::jobListsNameEveryField()
{
    CJob job("D_MOTOR", "STATUS");
    job.virtualName = "V";
    job.argument = "1";
    job.requestorId = "A";
    // count follows the length of the list. The second job sets only its two names, and its other
    // fields must appear as empty strings rather than be left out.
    QCOMPARE(WsProtocol::buildListJobsReply("q", { job, CJob("D_GETRIEBE", "G") }),
             json(R"({"ack":"listJobs","requestId":"q","count":2,"jobs":[
                 {"prg":"D_MOTOR","job":"STATUS","virtualName":"V","argument":"1",
                  "requestorId":"A"},
                 {"prg":"D_GETRIEBE","job":"G","virtualName":"","argument":"",
                  "requestorId":""}]})"));

    // In this event the job goes by its virtual name: jobname is "V", not "STATUS". The keys
    // differ from the listing above too, with ecu in place of prg.
    JobServiceRow row;
    row.job = job;
    row.holders = { "view:Graphs", "headless:A" };
    QCOMPARE(WsProtocol::buildJobListFrame({ row }),
             json(R"({"event":"jobList","jobs":[{"ecu":"D_MOTOR","jobname":"V",
                      "holders":["view:Graphs","headless:A"]}]})"));
    // false selects jobRemoved as the event.
    QCOMPARE(WsProtocol::buildQueueEventFrame(false, "D_MOTOR", "STATUS"),
             json(R"({"event":"jobRemoved","ecu":"D_MOTOR","jobname":"STATUS"})"));
}

void TestWsProtocol::timeFrameIsToTheSecond()
{
    // The 789 milliseconds are cut off, not rounded up to 57 seconds, and the text carries no time
    // zone.
    const QDateTime local(QDate(2026, 1, 5), QTime(12, 34, 56, 789));
    QCOMPARE(WsProtocol::buildTimeFrame(local), json(R"({"time":"2026-01-05T12:34:56"})"));
}

void TestWsProtocol::originPolicy_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("allowed");
    // Browsers send an Origin with a WebSocket handshake, so an empty one means a client outside a
    // browser.
    QTest::newRow("none (native client)") << "" << true;
    QTest::newRow("page from disk, null") << "null" << true;
    QTest::newRow("page from disk, file") << "file://" << true;
    QTest::newRow("localhost with port") << "http://localhost:8080" << true;
    QTest::newRow("loopback IPv4") << "https://127.0.0.1" << true;
    QTest::newRow("loopback IPv6") << "http://[::1]:3000" << true;
    QTest::newRow("foreign page") << "http://evil.example" << false;
    // Being on the same network is not enough; of the http and https hosts here only the loopback
    // names pass.
    QTest::newRow("LAN host") << "http://192.168.1.20" << false;
    // The host begins with "localhost", so a comparison of the beginning alone would let it in.
    QTest::newRow("localhost as a sub-domain") << "http://localhost.evil.example" << false;
    QTest::newRow("other scheme") << "chrome-extension://abc" << false;
}

void TestWsProtocol::originPolicy()
{
    QFETCH(QString, origin);
    QFETCH(bool, allowed);
    QCOMPARE(WsOriginPolicy::isAllowed(origin), allowed);
}

QTEST_GUILESS_MAIN(TestWsProtocol)
#include "tst_wsprotocol.moc"
