#include "ediabas/ediabaslibconfigfile.h"

#include "support/filesizelimit.h"
#include "support/standinlibrary.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using Kind = EdiabasLibConfigFile::InterfaceKind;
using Rplus = EdiabasLibConfigFile::RplusInterface;

// QTest::addColumn and QFETCH handle their cells through Qt's metatype system, so the enum is
// declared to it for the kind column of interfaceKindFollowsStoredValue_data().
Q_DECLARE_METATYPE(EdiabasLibConfigFile::InterfaceKind)

namespace {

using testsupport::readBytes;
using testsupport::writeBytes;
// Gives the bytes expected on disk after EdiabasLibConfigFile has written the file, with the line
// ends such a write leaves. Tests in which nothing may be written compare with the unconverted
// bytes instead.
QByteArray written(const QByteArray& bytes)
{
    return testsupport::writtenLineEnds(bytes);
}

// Wraps entries in a minimal document with one live appSettings element. The entries must bring
// their own line ends, because the closing tag follows them directly. With {} the element is
// empty.
QByteArray configWith(const QByteArray& entries)
{
    return "<?xml version=\"1.0\"?>\n<configuration>\n  <appSettings>\n" + entries
        + "  </appSettings>\n</configuration>\n";
}

} // namespace

// QtTest runs the private slots in the order declared and feeds a slot from the one of the same
// name plus _data, once for each row. initTestCase(), init() and cleanupTestCase() are called by
// their names and are not tests.
class TestEdiabasLibConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void findsEntries_data();
    void findsEntries();
    void appliesEntries_data();
    void appliesEntries();
    void insertsComeOutInReverseOrder();

    void pathFollowsLoadedLibrary();
    void missingFileReadsNullAndRefusesWrites();
    void valuesWithEntitiesRoundTrip();
    void commentedInterfaceReadsAsNoneAndWriteInserts();
    void interfaceKindFollowsStoredValue_data();
    void interfaceKindFollowsStoredValue();
    void setInterfaceKindRefusesUnknownKinds();

    void parsesEnetRemoteHost_data();
    void parsesEnetRemoteHost();
    void recognisesIcomSetup_data();
    void recognisesIcomSetup();
    void setIcomWritesClassicSetups();
    void clearIcomPortsRemovesOnlyTheClassicPair();
    void icomFlagsAreOnOnlyForOne_data();
    void icomFlagsAreOnOnlyForOne();
    void icomFlagsOffRemoveTheirEntries();

    void parsesRplusInterface_data();
    void parsesRplusInterface();
    void formatsRplusInterface_data();
    void formatsRplusInterface();
    void setRplusInterfaceNeedsAnAddress();

    void writeKeepsForeignBytesAndLineEnds();
    void failedWriteKeepsOldFile();
    void refusesControlCharacters_data();
    void refusesControlCharacters();

private:
    QString m_configPath;
    // Kept for the whole run, because m_file.path() is expected to lie in this library's
    // dirPath().
    std::unique_ptr<testsupport::StandinLibrary> m_library;
    // Constructed without a path. One object serves the whole run while the file below it is
    // replaced, so a value remembered from an earlier file would make tests fail.
    EdiabasLibConfigFile m_file;
};

void TestEdiabasLibConfigFile::initTestCase()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    m_library = std::make_unique<testsupport::StandinLibrary>();
    QVERIFY2(m_library->isValid(), qPrintable(m_library->error()));
    m_configPath = QDir(m_library->dirPath()).filePath(QStringLiteral("EdiabasLib.config"));
}

// QtTest calls this before each test function and also before each data row. The identity is set
// again because pathFollowsLoadedLibrary() leaves "bmw" behind. The result of remove() is ignored,
// since a missing file is the usual case.
void TestEdiabasLibConfigFile::init()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    QFile::remove(m_configPath);
}

void TestEdiabasLibConfigFile::cleanupTestCase()
{
    qunsetenv("KOVR0_STANDIN_IDENTITY");
}

// A null value stands for no entry found and goes with start -1, while an empty value is an entry
// that was found. start is the offset of the entry's opening bracket in the text.
void TestEdiabasLibConfigFile::findsEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // null: not found
    QTest::addColumn<int>("start");

    QTest::newRow("plain") << R"(<add key="Interface" value="ENET"/>)"
                           << "Interface"
                           << "ENET" << 0;
    QTest::newRow("key in any case, loose blanks")
        << R"(x <ADD  key = "interface"   value= "STD:OBD" >)"
        << "Interface"
        << "STD:OBD" << 2;
    QTest::newRow("only inside a comment") << R"(<!-- <add key="Interface" value="ENET"/> -->)"
                                           << "Interface" << QString() << -1;
    // The comment is 31 characters long: 4 to open it, 24 for the entry inside and 3 to close it.
    // The live entry therefore starts at 31, and its value 2 is returned rather than the hidden 1.
    QTest::newRow("after a comment") << R"(<!--<add key="A" value="1"/>--><add key="A" value="2"/>)"
                                     << "A"
                                     << "2" << 31;
    // An opening mark without a closing one does not make a comment, so the entry behind these 5
    // characters is still found.
    QTest::newRow("open comment hides nothing") << R"(<!-- <add key="A" value="1"/>)"
                                                << "A"
                                                << "1" << 5;
    QTest::newRow("entities decoded") << R"(<add key="A" value="x&amp;y&quot;&lt;&gt;"/>)"
                                      << "A"
                                      << "x&y\"<>" << 0;
    // This cell is empty but not null, so the row demands a non-null result: the entry exists and
    // holds nothing.
    QTest::newRow("empty value") << R"(<add key="A" value=""/>)"
                                 << "A"
                                 << "" << 0;
    QTest::newRow("other key") << R"(<add key="AB" value="1"/>)"
                               << "A" << QString() << -1;
    // An entry is recognised with key ahead of value. The same attributes the other way round are
    // passed over.
    QTest::newRow("value before key is no entry") << R"(<add value="1" key="A"/>)"
                                                  << "A" << QString() << -1;
}

void TestEdiabasLibConfigFile::findsEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, start);
    // -1 fits the rows that find nothing, whether findEntry() sets the offset there or leaves it
    // alone.
    qsizetype foundStart = -1;
    const QString found = EdiabasLibConfigFile::findEntry(text, key, &foundStart);
    // QString compares null and empty as equal, so the null state is checked on its own. Without
    // this line a missing entry and an empty one would pass for each other.
    QCOMPARE(found.isNull(), value.isNull());
    QCOMPARE(found, value);
    QCOMPARE(foundStart, qsizetype(start));
}

// The result column holds the whole text expected after applyEntry(). In the refused rows it
// repeats the input, so a refusal may not leave a partial change behind.
void TestEdiabasLibConfigFile::appliesEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // null removes
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");

    const QString settings = QStringLiteral("<appSettings>\n");
    // The key is matched without regard to case, but the entry is written anew: it takes the
    // caller's spelling and loses the blank before the slash. The indentation and the comment
    // after it stay.
    QTest::newRow("lower-case key replaced in place, caller's spelling")
        << settings + "  <add key=\"interface\" value=\"ENET\" /> <!-- x -->\n"
        << "Interface"
        << "STD:OBD" << true
        << settings + "  <add key=\"Interface\" value=\"STD:OBD\"/> <!-- x -->\n";
    // chopped(1) takes the line feed off settings, so the expected text shows where the insert
    // goes: between the opening tag and its old line end, as a line break, eight blanks and the
    // entry.
    QTest::newRow("insert after the opening tag")
        << settings + "</appSettings>"
        << "A"
        << "1" << true
        << settings.chopped(1) + "\n        <add key=\"A\" value=\"1\"/>\n</appSettings>";
    // The line break put in front of the new entry is the one the file uses after the opening tag,
    // so no single LF gets in among CR LF lines.
    QTest::newRow("insert keeps CR LF")
        << "<appSettings>\r\n</appSettings>"
        << "A"
        << "1" << true << "<appSettings>\r\n        <add key=\"A\" value=\"1\"/>\r\n</appSettings>";
    // The insert looks for the bare opening tag. An element with attributes counts as missing, so
    // the call fails and the text stays as it was.
    QTest::newRow("opening tag with attributes is not recognised")
        << "<appSettings file=\"x\">\n</appSettings>"
        << "A"
        << "1" << false << "<appSettings file=\"x\">\n</appSettings>";
    // The indentation, the two blanks behind the entry and the line end go with it, so no empty
    // line remains. The lower-case key shows that removal ignores case too.
    QTest::newRow("remove: alone on its line takes the line")
        << settings + "  <add key=\"A\" value=\"1\"/>  \n  <add key=\"B\" value=\"2\"/>\n"
        << "a" << QString() << true << settings + "  <add key=\"B\" value=\"2\"/>\n";
    // Another entry still uses this line, so the two leading blanks and the line end are kept for
    // it.
    QTest::newRow("remove: sharing a line takes the entry only")
        << settings + "  <add key=\"A\" value=\"1\"/><add key=\"B\" value=\"2\"/>\n"
        << "A" << QString() << true << settings + "  <add key=\"B\" value=\"2\"/>\n";
    QTest::newRow("remove: CR LF line goes whole")
        << "<appSettings>\r\n<add key=\"A\" value=\"1\"/>\r\n</appSettings>"
        << "A" << QString() << true << "<appSettings>\r\n</appSettings>";
    // The wanted state, no such entry, already holds, so the call reports success and has nothing
    // to change.
    QTest::newRow("remove: missing entry succeeds unchanged")
        << settings << "A" << QString() << true << settings;
    QTest::newRow("remove: commented entry stays")
        << settings + "<!--<add key=\"A\" value=\"1\"/>-->\n"
        << "A" << QString() << true << settings + "<!--<add key=\"A\" value=\"1\"/>-->\n";
    // A commented-out element took the new entry, and every setter reported success.
    QTest::newRow("insert skips an element inside a comment")
        << "<!-- <appSettings> -->\n" + settings + "</appSettings>"
        << "A"
        << "1" << true
        << "<!-- <appSettings> -->\n<appSettings>\n        <add key=\"A\" value=\"1\"/>\n"
           "</appSettings>";
    QTest::newRow("only a commented element refuses the insert")
        << "<!-- <appSettings> -->\n<!--<appSettings>-->"
        << "A"
        << "1" << false << "<!-- <appSettings> -->\n<!--<appSettings>-->";
    // Only the first of two live entries went, and the key still read back.
    QTest::newRow("remove: every live entry of the key goes")
        << settings
            + "  <add key=\"A\" value=\"1\"/>\n<!--<add key=\"A\" value=\"c\"/>-->\n"
              "  <add key=\"a\" value=\"2\"/><add key=\"B\" value=\"3\"/>\n"
        << "A" << QString() << true
        << settings + "<!--<add key=\"A\" value=\"c\"/>-->\n  <add key=\"B\" value=\"3\"/>\n";
    // The ampersand, quote and angle brackets become entities in one pass: the ampersands that
    // belong to the new entities are not escaped a second time.
    QTest::newRow("value escaped")
        << settings << "A"
        << "a&b\"<c>" << true
        << settings + "        <add key=\"A\" value=\"a&amp;b&quot;&lt;c&gt;\"/>\n";
}

void TestEdiabasLibConfigFile::appliesEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    QString error;
    // applyEntry() edits text in place, which is why the same variable is compared next. The rows
    // with ok false fail for the same reason, a missing element, so one message covers them.
    QCOMPARE(EdiabasLibConfigFile::applyEntry(text, key, value, &error), ok);
    QCOMPARE(text, result);
    QCOMPARE(error,
             ok ? QString() : QStringLiteral("EdiabasLib.config has no <appSettings> element"));
}

// A new entry goes directly below the opening tag and pushes earlier ones down: First is added,
// then Second lands above it. Code that adds several new keys in a row leaves them in the reverse
// order of its calls.
void TestEdiabasLibConfigFile::insertsComeOutInReverseOrder()
{
    QString text = QStringLiteral("<appSettings>\n</appSettings>");
    QVERIFY(EdiabasLibConfigFile::applyEntry(text, QStringLiteral("First"), QStringLiteral("1")));
    QVERIFY(EdiabasLibConfigFile::applyEntry(text, QStringLiteral("Second"), QStringLiteral("2")));
    QCOMPARE(text,
             QStringLiteral("<appSettings>\n        <add key=\"Second\" value=\"2\"/>\n"
                            "        <add key=\"First\" value=\"1\"/>\n</appSettings>"));
}

void TestEdiabasLibConfigFile::pathFollowsLoadedLibrary()
{
    // Both sides are made canonical, because one folder can have two spellings when a symbolic
    // link is involved. canonicalFilePath() gives an empty text for a path that does not exist, so
    // the folder is compared apart from the file, which is not there yet.
    QCOMPARE(QFileInfo(QFileInfo(m_file.path()).absolutePath()).canonicalFilePath(),
             QFileInfo(m_library->dirPath()).canonicalFilePath());
    QCOMPARE(QFileInfo(m_file.path()).fileName(), QStringLiteral("EdiabasLib.config"));
    QVERIFY(!m_file.isAvailable()); // no file yet
    QVERIFY(writeBytes(m_configPath, configWith({})));
    QVERIFY(m_file.isAvailable());

    // The path does not care which implementation is loaded; availability does.
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    QVERIFY(!m_file.path().isEmpty());
    // The configuration is still on disk at this point, so the identity alone turns availability
    // off.
    QVERIFY(!m_file.isAvailable());
    QVERIFY(QFile::remove(m_configPath));
    QString error;
    QVERIFY(!m_file.setObdComPort(QStringLiteral("COM1"), &error));
    // Once the file is gone, the setter reports it as missing under this identity as well, using
    // the path that is still known.
    QCOMPARE(error, QStringLiteral("File not found: %1").arg(m_file.path()));
}

// Covers two states in which there is nothing to read: no file, and a folder in its place. Reading
// gives null in both, while writing fails with a different message for each.
void TestEdiabasLibConfigFile::missingFileReadsNullAndRefusesWrites()
{
    QVERIFY(m_file.readValue(QStringLiteral("Interface")).isNull());
    // With no stored value the kind is Other, the same answer as for a text that is not
    // recognised.
    QCOMPARE(m_file.interfaceKind(), Kind::Other);
    QVERIFY(!m_file.isIcomSetup());
    QString error;
    QVERIFY(!m_file.writeValue(QStringLiteral("Interface"), QStringLiteral("ENET"), &error));
    QCOMPARE(error, QStringLiteral("File not found: %1").arg(m_file.path()));
    // The refused write may not create the file as a side effect.
    QVERIFY(!QFile::exists(m_configPath));

    // Unreadable: a folder where the file should be.
    QVERIFY(QDir().mkpath(m_configPath));
    QVERIFY(m_file.readValue(QStringLiteral("Interface")).isNull());
    QVERIFY(!m_file.writeValue(QStringLiteral("Interface"), QStringLiteral("ENET"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot read %1: ").arg(m_file.path())),
             qPrintable(error));
    // init() cleans up with QFile::remove(), which does not delete folders. A folder left here
    // would stand in the way of the tests that follow.
    QVERIFY(QDir(m_configPath).removeRecursively());
}

// Checks escaping and decoding as a pair. The raw bytes prove that the value is stored with
// entities, and the getter that it comes back unchanged; the second entry shows that a neighbour
// survives the write.
void TestEdiabasLibConfigFile::valuesWithEntitiesRoundTrip()
{
    QVERIFY(writeBytes(m_configPath, configWith("    <add key=\"Other\" value=\"x\"/>\n")));
    const QString value = QStringLiteral("a & \"b\" <c>");
    QVERIFY(m_file.writeValue(QStringLiteral("EnetRemoteHost"), value));
    QVERIFY(readBytes(m_configPath).contains("value=\"a &amp; &quot;b&quot; &lt;c&gt;\""));
    QCOMPARE(m_file.enetRemoteHost(), value);
    QCOMPARE(m_file.readValue(QStringLiteral("Other")), QStringLiteral("x"));
}

// An entry inside a comment is not a setting, so reading gives null, and writing adds a live entry
// above the comment instead of changing the text within it. Comparing the whole file proves that
// the comment is kept.
void TestEdiabasLibConfigFile::commentedInterfaceReadsAsNoneAndWriteInserts()
{
    const QByteArray comment = "    <!-- <add key=\"Interface\" value=\"ENET\"/> -->\n";
    QVERIFY(writeBytes(m_configPath, configWith(comment)));
    QVERIFY(m_file.interfaceText().isNull());
    QVERIFY(m_file.setInterfaceKind(Kind::StdObd));
    QCOMPARE(readBytes(m_configPath),
             written(configWith("        <add key=\"Interface\" value=\"STD:OBD\"/>\n" + comment)));
    QCOMPARE(m_file.interfaceKind(), Kind::StdObd);
}

// STD:OBD and ENET are matched without regard to case but with no allowance for blanks, so "ENET "
// is Other. RPLUS is looser: a blank in front is accepted, and the word may stand bare or be
// followed by a colon and more text.
void TestEdiabasLibConfigFile::interfaceKindFollowsStoredValue_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("STD:OBD") << QByteArray("STD:OBD") << Kind::StdObd;
    QTest::newRow("std:obd") << QByteArray("std:obd") << Kind::StdObd;
    QTest::newRow("blank before STD:OBD") << QByteArray(" STD:OBD") << Kind::Other;
    QTest::newRow("Enet") << QByteArray("Enet") << Kind::Enet;
    QTest::newRow("blank after ENET") << QByteArray("ENET ") << Kind::Other;
    QTest::newRow("blank before RPLUS") << QByteArray(" RPLUS:X") << Kind::Rplus;
    QTest::newRow("bare rplus") << QByteArray("rplus") << Kind::Rplus;
    QTest::newRow("other") << QByteArray("EDIC") << Kind::Other;
    QTest::newRow("empty") << QByteArray("") << Kind::Other;
}

void TestEdiabasLibConfigFile::interfaceKindFollowsStoredValue()
{
    QFETCH(QByteArray, value);
    QFETCH(Kind, kind);
    // The value goes in unescaped, so a new row must not contain quotes, ampersands or angle
    // brackets unless they are already entities.
    QVERIFY(
        writeBytes(m_configPath, configWith("<add key=\"Interface\" value=\"" + value + "\"/>\n")));
    QCOMPARE(m_file.interfaceKind(), kind);
}

// Other can be the answer to a read, but it has no text that could be stored. The 7 is cast to the
// enum to try a number that setInterfaceKind() must refuse as well. The file has to stay the same
// byte for byte after both.
void TestEdiabasLibConfigFile::setInterfaceKindRefusesUnknownKinds()
{
    const QByteArray before = configWith("<add key=\"Interface\" value=\"ENET\"/>\n");
    QVERIFY(writeBytes(m_configPath, before));
    for (const Kind kind : { Kind::Other, static_cast<Kind>(7) }) {
        QString error;
        QVERIFY(!m_file.setInterfaceKind(kind, &error));
        QCOMPARE(error, QStringLiteral("Unknown interface type"));
        QCOMPARE(readBytes(m_configPath), before);
    }
    // Choosing the kind alone stores the bare word RPLUS without a name or address, and that still
    // reads back as Rplus.
    QVERIFY(m_file.setInterfaceKind(Kind::Rplus));
    QCOMPARE(m_file.interfaceText(), QStringLiteral("RPLUS"));
    QCOMPARE(m_file.interfaceKind(), Kind::Rplus);
}

// Accepted are a host with a port, with HSFZ and a port, or with two ports, and blanks around the
// pieces are ignored. The port has to be a number but is not checked for range, so -1 passes. A
// host beginning with auto, in upper or lower case, yields no address even with a number behind
// it.
void TestEdiabasLibConfigFile::parsesEnetRemoteHost_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::newRow("host:port") << "192.168.0.5:6801" << true << "192.168.0.5";
    QTest::newRow("host:HSFZ:port") << " 192.168.0.5 : hsfz : 6801 " << true << "192.168.0.5";
    QTest::newRow("classic ICOM") << "192.168.0.5:50160:50161" << true << "192.168.0.5";
    QTest::newRow("signed port") << "h:-1" << true << "h";
    QTest::newRow("auto:all") << "auto:all" << false << QString();
    QTest::newRow("AUTO host") << "AutoDetect:6801" << false << QString();
    QTest::newRow("host alone") << "192.168.0.5" << false << QString();
    QTest::newRow("HSFZ without port") << "192.168.0.5:HSFZ" << false << QString();
    QTest::newRow("port not a number") << "host:x1" << false << QString();
    QTest::newRow("empty host") << " :6801" << false << QString();
}

void TestEdiabasLibConfigFile::parsesEnetRemoteHost()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    // The marker text shows that a failed parse leaves the output alone, so a caller can keep its
    // own default there.
    QString found = QStringLiteral("untouched");
    QCOMPARE(EdiabasLibConfigFile::parseEnetRemoteHost(text, &found), ok);
    QCOMPARE(found, ok ? host : QStringLiteral("untouched"));
}

// With ENET as the interface there are two ways to be an ICOM setup. An address with a port is
// one, and its host is reported. The other is auto or no host together with the classic port pair,
// and it reports an empty host. Where the answer is no, the host cell repeats the marker the test
// puts in beforehand.
void TestEdiabasLibConfigFile::recognisesIcomSetup_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<bool>("icom");
    QTest::addColumn<QString>("host");
    const QByteArray enet = "<add key=\"Interface\" value=\"ENET\"/>\n";
    // The blanks inside the two values make the rows that use them pass only if the ports are
    // trimmed before they are compared.
    const QByteArray pair = "<add key=\"EnetDiagnosticPort\" value=\" 50160\"/>\n"
                            "<add key=\"EnetControlPort\" value=\"50161 \"/>\n";
    QTest::newRow("fixed address")
        << enet + "<add key=\"EnetRemoteHost\" value=\"192.168.0.5:6801\"/>\n"
        << true << "192.168.0.5";
    QTest::newRow("host alone is plain ENET")
        << enet + "<add key=\"EnetRemoteHost\" value=\"192.168.0.5\"/>\n"
        << false << "keep";
    QTest::newRow("auto with the pair")
        << enet + "<add key=\"EnetRemoteHost\" value=\"auto:all\"/>\n" + pair << true << "";
    QTest::newRow("no host with the pair") << enet + pair << true << "";
    QTest::newRow("auto without the pair")
        << enet + "<add key=\"EnetRemoteHost\" value=\"auto:all\"/>\n"
        << false << "keep";
    // Both numbers are present but under each other's key, so finding them somewhere is not
    // enough.
    QTest::newRow("pair swapped") << enet
            + "<add key=\"EnetDiagnosticPort\" value=\"50161\"/>\n"
              "<add key=\"EnetControlPort\" value=\"50160\"/>\n"
                                  << false << "keep";
    QTest::newRow("not ENET") << QByteArray("<add key=\"Interface\" value=\"STD:OBD\"/>\n"
                                            "<add key=\"EnetRemoteHost\" "
                                            "value=\"192.168.0.5:6801\"/>\n")
                              << false << "keep";
}

void TestEdiabasLibConfigFile::recognisesIcomSetup()
{
    QFETCH(QByteArray, entries);
    QFETCH(bool, icom);
    QFETCH(QString, host);
    QVERIFY(writeBytes(m_configPath, configWith(entries)));
    QString found = QStringLiteral("keep");
    QCOMPARE(m_file.isIcomSetup(&found), icom);
    QCOMPARE(found, host);
}

// Runs both forms on the same file, so the second call has to undo parts of the first. A blank
// address gives auto:all and two port entries. A real address is trimmed, carries the ports in the
// host text and has the two entries removed.
void TestEdiabasLibConfigFile::setIcomWritesClassicSetups()
{
    QVERIFY(writeBytes(m_configPath, configWith("<add key=\"Interface\" value=\"STD:OBD\"/>\n")));
    QVERIFY(m_file.setIcom(QStringLiteral("  ")));
    QCOMPARE(m_file.interfaceText(), QStringLiteral("ENET"));
    QCOMPARE(m_file.enetRemoteHost(), QStringLiteral("auto:all"));
    QCOMPARE(m_file.readValue(QStringLiteral("EnetDiagnosticPort")), QStringLiteral("50160"));
    QCOMPARE(m_file.readValue(QStringLiteral("EnetControlPort")), QStringLiteral("50161"));
    // Starts with a text in it, so the check for an empty host proves that isIcomSetup() has
    // overwritten it.
    QString host = QStringLiteral("x");
    QVERIFY(m_file.isIcomSetup(&host));
    QVERIFY(host.isEmpty());

    QVERIFY(m_file.setIcom(QStringLiteral(" 192.168.68.40 ")));
    QCOMPARE(m_file.enetRemoteHost(), QStringLiteral("192.168.68.40:50160:50161"));
    QVERIFY(m_file.readValue(QStringLiteral("EnetDiagnosticPort")).isNull());
    QVERIFY(m_file.readValue(QStringLiteral("EnetControlPort")).isNull());
    // readValue() gives null for a commented entry too, so the raw bytes are searched to show that
    // the text itself is gone.
    QVERIFY(!readBytes(m_configPath).contains("EnetControlPort"));
    QVERIFY(m_file.isIcomSetup(&host));
    QCOMPARE(host, QStringLiteral("192.168.68.40"));
}

// The two ports are removed together or not at all. 6801 with 50161 is not the classic pair, so
// the call succeeds and both stay; 50160 with 50161 is, and both lines go.
void TestEdiabasLibConfigFile::clearIcomPortsRemovesOnlyTheClassicPair()
{
    const QByteArray other = configWith("<add key=\"EnetDiagnosticPort\" value=\"6801\"/>\n"
                                        "<add key=\"EnetControlPort\" value=\"50161\"/>\n");
    QVERIFY(writeBytes(m_configPath, other));
    QVERIFY(m_file.clearIcomPorts());
    // Compared without written(), because nothing was removed and the planted bytes have to be
    // there as they were.
    QCOMPARE(readBytes(m_configPath), other);

    QVERIFY(writeBytes(m_configPath,
                       configWith("<add key=\"EnetDiagnosticPort\" value=\"50160\"/>\n"
                                  "<add key=\"EnetControlPort\" value=\"50161\"/>\n")));
    QVERIFY(m_file.clearIcomPorts());
    QCOMPARE(readBytes(m_configPath), written(configWith({})));
}

// A flag is on when its trimmed text is exactly 1. Texts are compared, not numbers or truth words,
// so 01 and true are both off.
void TestEdiabasLibConfigFile::icomFlagsAreOnOnlyForOne_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("1 with a blank") << QByteArray("1 ") << true;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("01") << QByteArray("01") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestEdiabasLibConfigFile::icomFlagsAreOnOnlyForOne()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    // A row plants its value under three keys at once, which holds the allocate flag, the default
    // redirect and a named redirect to the same rule.
    QVERIFY(writeBytes(m_configPath,
                       configWith("<add key=\"EnetIcomAllocate\" value=\"" + value
                                  + "\"/>\n<add key=\"IcomEnetRedirect_ICOM_P\" value=\"" + value
                                  + "\"/>\n<add key=\"IcomEnetRedirect_Mine\" value=\"" + value
                                  + "\"/>\n")));
    QCOMPARE(m_file.icomAllocate(), on);
    // A blank name falls back to ICOM_P and " Mine " is trimmed, so the two calls read
    // IcomEnetRedirect_ICOM_P and IcomEnetRedirect_Mine. The name Other has no entry, which counts
    // as off.
    QCOMPARE(m_file.icomRedirect(QStringLiteral(" ")), on);
    QCOMPARE(m_file.icomRedirect(QStringLiteral(" Mine ")), on);
    QVERIFY(!m_file.icomRedirect(QStringLiteral("Other")));
}

// Off is stored as a missing entry, not as 0, so switching on and off again brings back the empty
// element. The redirect is set with a null name and cleared as ICOM_P, which works because both
// lead to the same key.
void TestEdiabasLibConfigFile::icomFlagsOffRemoveTheirEntries()
{
    QVERIFY(writeBytes(m_configPath, configWith({})));
    QVERIFY(m_file.setIcomAllocate(true));
    QVERIFY(m_file.setIcomRedirect(QString(), true));
    QCOMPARE(m_file.readValue(QStringLiteral("EnetIcomAllocate")), QStringLiteral("1"));
    QCOMPARE(m_file.readValue(QStringLiteral("IcomEnetRedirect_ICOM_P")), QStringLiteral("1"));
    QVERIFY(m_file.setIcomAllocate(false));
    QVERIFY(m_file.setIcomRedirect(QStringLiteral("ICOM_P"), false));
    QCOMPARE(readBytes(m_configPath), written(configWith({})));
}

// Parsing reports no failure. What is missing or unusable keeps its default: name ICOM_P, no host,
// port 6801.
void TestEdiabasLibConfigFile::parsesRplusInterface_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("full") << "RPLUS:ICOM_P:Remotehost=192.168.68.40;Port=6802"
                          << "ICOM_P"
                          << "192.168.68.40" << 6802;
    QTest::newRow("port 0 keeps the default") << "RPLUS:ICOM_P:Remotehost=10.0.0.1;Port=0"
                                              << "ICOM_P"
                                              << "10.0.0.1" << 6801;
    // 65536 is one more than the largest port number, so it is treated like port 0 and the default
    // stays.
    QTest::newRow("port too large") << "RPLUS:A:Port=65536"
                                    << "A" << QString() << 6801;
    QTest::newRow("bare RPLUS") << "RPLUS"
                                << "ICOM_P" << QString() << 6801;
    QTest::newRow("empty name") << "RPLUS::Remotehost=h"
                                << "ICOM_P"
                                << "h" << 6801;
    QTest::newRow("not RPLUS") << "ENET:X:Remotehost=h"
                               << "ICOM_P" << QString() << 6801;
    // Keys are matched without regard to case, and blanks around keys and values are dropped. In
    // the tail ";;=x;junk" an empty piece, a piece without a key and one without an equals sign
    // are skipped, and the values before them hold.
    QTest::newRow("loose case and blanks")
        << "  rplus: Mine :port = 7000; REMOTEHOST = h1 ;;=x;junk"
        << "Mine"
        << "h1" << 7000;
    // The name ends at the second colon of the text, and what follows is divided at semicolons.
    // The colons in fe80::1 come later and stay part of the host.
    QTest::newRow("colons kept in the pieces") << "RPLUS:N:Remotehost=fe80::1;Port=6801"
                                               << "N"
                                               << "fe80::1" << 6801;
    QTest::newRow("later piece wins") << "RPLUS:N:Remotehost=a;Remotehost=b"
                                      << "N"
                                      << "b" << 6801;
}

void TestEdiabasLibConfigFile::parsesRplusInterface()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(int, port);
    const Rplus rplus = EdiabasLibConfigFile::parseRplusInterface(text);
    QCOMPARE(rplus.name, name);
    QCOMPARE(rplus.remoteHost, host);
    QCOMPARE(rplus.port, port);
}

// Formatting fills gaps with the same defaults as parsing: a blank name becomes ICOM_P and port 0
// becomes 6801. The host is trimmed.
void TestEdiabasLibConfigFile::formatsRplusInterface_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "ICOM_P"
                           << "192.168.68.40" << 6801
                           << "RPLUS:ICOM_P:Remotehost=192.168.68.40;Port=6801";
    QTest::newRow("blank name, bad port") << " "
                                          << " h " << 0 << "RPLUS:ICOM_P:Remotehost=h;Port=6801";
    // Rules out filling a template by chained arg() calls. There the host text %3 would itself be
    // taken for the port's place marker, and the result would read Remotehost=7;Port=7.
    QTest::newRow("percent in host") << "N"
                                     << "%3" << 7 << "RPLUS:N:Remotehost=%3;Port=7";
}

void TestEdiabasLibConfigFile::formatsRplusInterface()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, text);
    Rplus rplus;
    rplus.name = name;
    rplus.remoteHost = host;
    rplus.port = port;
    QCOMPARE(EdiabasLibConfigFile::formatRplusInterface(rplus), text);
}

// The address is the one part without a default, so blanks are refused with a message and the file
// stays as it was. The name is never set here, and after the accepted write it reads back as
// ICOM_P.
void TestEdiabasLibConfigFile::setRplusInterfaceNeedsAnAddress()
{
    const QByteArray before = configWith("<add key=\"Interface\" value=\"ENET\"/>\n");
    QVERIFY(writeBytes(m_configPath, before));
    Rplus rplus;
    rplus.remoteHost = QStringLiteral("  ");
    QString error;
    QVERIFY(!m_file.setRplusInterface(rplus, &error));
    QCOMPARE(error, QStringLiteral("ICOM address (Remotehost) is empty"));
    QCOMPARE(readBytes(m_configPath), before);

    rplus.remoteHost = QStringLiteral("10.0.0.2");
    rplus.port = 7000;
    QVERIFY(m_file.setRplusInterface(rplus));
    QCOMPARE(m_file.interfaceKind(), Kind::Rplus);
    const Rplus back = m_file.rplusInterface();
    QCOMPARE(back.name, QStringLiteral("ICOM_P"));
    QCOMPARE(back.remoteHost, QStringLiteral("10.0.0.2"));
    QCOMPARE(back.port, 7000);
}

// Tries one file that is not valid UTF-8 and one that is. In the first, the byte E4 is followed by
// a plain t, which UTF-8 does not allow, so both the old text and the new value have to be handled
// as single-byte characters.
void TestEdiabasLibConfigFile::writeKeepsForeignBytesAndLineEnds()
{
    // A Windows-1252 byte used to come back as the three bytes of U+FFFD after any write.
    const QByteArray head = "<?xml version=\"1.0\"?>\r\n<!-- Ger\xe4t -->\n<appSettings>\r\n";
    const QByteArray tail = "  <add key=\"ObdComPort\" value=\"COM1\"/>\r\n</appSettings>\n";
    QVERIFY(writeBytes(m_configPath, head + tail));
    QCOMPARE(m_file.obdComPort(), QStringLiteral("COM1"));
    // New text went in as UTF-8 although the rest of the file is ANSI.
    QVERIFY(m_file.setObdComPort(QStringLiteral("COM\u00e47")));
    QCOMPARE(readBytes(m_configPath),
             written(head
                     + "  <add key=\"ObdComPort\" value=\"COM\xe4"
                       "7\"/>\r\n</appSettings>\n"));
    QCOMPARE(m_file.obdComPort(), QStringLiteral("COM\u00e47"));

    // A valid UTF-8 file with LF ends keeps them (CR LF only on Windows).
    const QByteArray utf8 = configWith("<!-- Gr\xc3\xbc\xc3\x9f"
                                       "e -->\n");
    QVERIFY(writeBytes(m_configPath, utf8));
    QVERIFY(m_file.setObdComPort(QStringLiteral("COM2")));
    // This file has no ObdComPort entry yet, so the new one is inserted at the top of the element,
    // and the two-byte characters in the comment below it must come through unchanged.
    QCOMPARE(readBytes(m_configPath),
             written(configWith("        <add key=\"ObdComPort\" value=\"COM2\"/>\n"
                                "<!-- Gr\xc3\xbc\xc3\x9f"
                                "e -->\n")));
}

// The planted file is more than 200 bytes long while writing is limited to 64, so the new contents
// cannot be completed. The setter has to report that and leave the old file whole.
void TestEdiabasLibConfigFile::failedWriteKeepsOldFile()
{
    // A short write used to truncate the file and still report success.
    const QByteArray before = configWith(QByteArray(200, ' ') + "\n");
    QVERIFY(writeBytes(m_configPath, before));
    QString error;
    {
        // The block ties the limit to the one write that is meant to fail. Where no limit can be
        // set the test is skipped, because the write would then succeed.
        testsupport::FileSizeLimit limit(64);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!m_file.setObdComPort(QStringLiteral("COM3"), &error));
    }
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write %1: ").arg(m_file.path())),
             qPrintable(error));
    QCOMPARE(readBytes(m_configPath), before);
    // The configuration is one of the two files. A temporary file left over from the failed write
    // would raise the count, and QDir::Hidden makes sure that a name starting with a dot is
    // counted too.
    QCOMPARE(QDir(m_library->dirPath()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The message names the key when its value is at fault. When the key itself holds the control
// character, it is not repeated in the message.
void TestEdiabasLibConfigFile::refusesControlCharacters_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Put in as it stands, this value would close its own entry and open a second one that sets
    // Interface to ENET.
    QTest::newRow("line feed in value")
        << "ObdComPort"
        << "COM1\"/>\n<add key=\"Interface\" value=\"ENET"
        << "Invalid ObdComPort value: control characters are not allowed";
    QTest::newRow("carriage return in key") << "A\rB"
                                            << "1"
                                            << "Invalid key: control characters are not allowed";
    // The NUL is added through arg(), because a plain C string would end at it and the row would
    // test no more than "x".
    QTest::newRow("NUL in value") << "A" << QStringLiteral("x%1y").arg(QChar(0))
                                  << "Invalid A value: control characters are not allowed";
}

void TestEdiabasLibConfigFile::refusesControlCharacters()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    const QByteArray before = configWith("<add key=\"ObdComPort\" value=\"COM1\"/>\n");
    QVERIFY(writeBytes(m_configPath, before));
    QString error;
    QVERIFY(!m_file.writeValue(key, value, &error));
    QCOMPARE(error, message);
    QCOMPARE(readBytes(m_configPath), before);
}

// Builds main() around a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestEdiabasLibConfigFile)
#include "tst_ediabaslibconfigfile.moc"
