#include "ediabas/bmwediabasinifiles.h"
#include "ediabas/ediabaslibconfigfile.h"

#include "support/filesizelimit.h"
#include "support/standinlibrary.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using testsupport::readBytes;
using testsupport::writeBytes;
// Passes expected bytes through the test support's line-end rule, so that one literal can be
// compared with a file the code has written. Files that must stay untouched are compared without
// it.
QByteArray written(const QByteArray& bytes)
{
    return testsupport::writtenLineEnds(bytes);
}

// Makes paths to the same file compare equal despite links or different spelling. For a missing
// file the result is empty, so the tests create the file before comparing.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// No api64 library is mapped until the last test loads one.
class TestBmwEdiabasIniFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void findsFilesThroughConfigDirWithoutLibrary();
    void emptyConfigDirNamesCurrentDirectory();
    void missingFilesReadEmptyAndRefuseWrites();

    void readsObdPort_data();
    void readsObdPort();
    void readsInterface_data();
    void readsInterface();
    void listsSections();
    void setObdPortEditsOneLine_data();
    void setObdPortEditsOneLine();
    void setInterfaceUpdatesEveryInterfaceLine_data();
    void setInterfaceUpdatesEveryInterfaceLine();
    void byteOrderMarkIsKept();
    void newTextFollowsTheFileEncoding_data();
    void newTextFollowsTheFileEncoding();
    void ansiFileRefusesCharactersItCannotHold();
    void failedWriteKeepsOldFile();
    void refusesUnsafeValues_data();
    void refusesUnsafeValues();

    void prefersFilesBesideLoadedBmwLibrary();

private:
    QString cfg(const char* name) const { return m_cfg.filePath(QLatin1String(name)); }

    QTemporaryDir m_root;
    QDir m_cfg;
    // One object serves all tests while files appear, change and vanish between calls, so these
    // tests also fail if it held on to an old path or old content.
    BmwEdiabasIniFiles m_files;
};

void TestBmwEdiabasIniFiles::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("cfg")));
    m_cfg = QDir(m_root.filePath(QStringLiteral("cfg")));
    // Set once for the whole run. Tests that change the variable have to put this value back.
    qputenv("EDIABAS_CONFIG_DIR", m_cfg.path().toLocal8Bit());
}

void TestBmwEdiabasIniFiles::init()
{
    // Some tests rely on a file being absent, so nothing may be left over from the test before.
    for (const QString& name : m_cfg.entryList(QDir::Files))
        QVERIFY(m_cfg.remove(name));
}

void TestBmwEdiabasIniFiles::cleanupTestCase()
{
    qunsetenv("EDIABAS_CONFIG_DIR");
    qunsetenv("KOVR0_STANDIN_IDENTITY");
}

void TestBmwEdiabasIniFiles::findsFilesThroughConfigDirWithoutLibrary()
{
    QVERIFY(writeBytes(cfg("ediabas.ini"), "[Configuration]\nInterface=STD:OBD\n"));
    QCOMPARE(canonical(m_files.ediabasIniPath()), canonical(cfg("ediabas.ini")));
    // Each file is looked up on its own: finding ediabas.ini does not make the other two count as
    // present.
    QVERIFY(m_files.obdIniPath().isEmpty());
    QVERIFY(m_files.rplusIniPath().isEmpty());
    QVERIFY(writeBytes(cfg("obd.ini"), "[OBD]\nPort=Com1\n"));
    QVERIFY(writeBytes(cfg("Rplus.ini"), "[ICOM_P]\n"));
    // These files were created after the first lookup had failed, and the same object finds them
    // now.
    QCOMPARE(canonical(m_files.obdIniPath()), canonical(cfg("obd.ini")));
    QCOMPARE(canonical(m_files.rplusIniPath()), canonical(cfg("Rplus.ini")));
    QCOMPARE(m_files.obdPort(m_files.obdSection()), QStringLiteral("Com1"));

    // Found, but not offered: no BMW EDIABAS is loaded.
    QVERIFY(!m_files.isAvailable());
    const EdiabasLibConfigFile config;
    QVERIFY(config.path().isEmpty());
    QVERIFY(!config.isAvailable());
    QString error;
    QVERIFY(!config.setObdComPort(QStringLiteral("COM1"), &error));
    QCOMPARE(error,
             QStringLiteral("EdiabasLib is not the currently-loaded implementation, or its config "
                            "file is missing"));
}

void TestBmwEdiabasIniFiles::emptyConfigDirNamesCurrentDirectory()
{
    QTemporaryDir work;
    QVERIFY(writeBytes(work.filePath(QStringLiteral("ediabas.ini")), "Interface=ENET\n"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    qputenv("EDIABAS_CONFIG_DIR", "");
    const QString found = m_files.ediabasIniPath();
    const QString text = m_files.interfaceText();
    // The variable and the current directory are restored before anything is compared. A failing
    // QCOMPARE returns at once, and later tests would then look in the wrong place. Leaving the
    // directory also lets QTemporaryDir remove it.
    qputenv("EDIABAS_CONFIG_DIR", m_cfg.path().toLocal8Bit());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(canonical(found), canonical(work.filePath(QStringLiteral("ediabas.ini"))));
    // The line has no section above it and is still read, as a fallback for [Configuration].
    QCOMPARE(text, QStringLiteral("ENET"));
}

void TestBmwEdiabasIniFiles::missingFilesReadEmptyAndRefuseWrites()
{
    QVERIFY(m_files.ediabasIniPath().isEmpty());
    QVERIFY(m_files.interfaceText().isEmpty());
    QVERIFY(m_files.ecuPath().isEmpty());
    QVERIFY(m_files.obdSections().isEmpty());
    QVERIFY(m_files.rplusSections().isEmpty());
    QVERIFY(m_files.obdPort(QStringLiteral("OBD")).isEmpty());
    QString error;
    QVERIFY(!m_files.setInterface(QStringLiteral("ENET"), &error));
    QCOMPARE(error, QStringLiteral("ediabas.ini not found"));
    QVERIFY(!m_files.setObdPort(QStringLiteral("OBD"), QStringLiteral("Com1"), &error));
    QCOMPARE(error, QStringLiteral("obd.ini not found"));
    // A refused write must not leave a new file behind.
    QVERIFY(m_cfg.entryList(QDir::Files).isEmpty());
}

void TestBmwEdiabasIniFiles::readsObdPort_data()
{
    QTest::addColumn<QByteArray>("obdIni");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("port");
    QTest::newRow("plain") << QByteArray("[OBD]\nPort=Com1\n") << "OBD"
                           << "Com1";
    QTest::newRow("section in any case") << QByteArray("[OBD]\nPort=Com1\n") << "obd"
                                         << "Com1";
    // The value is everything after "=" with the outer blanks trimmed, so a trailing comment
    // counts as part of the port.
    QTest::newRow("comment kept in the value") << QByteArray("[OBD]\nport = Com1 ; note\n") << "OBD"
                                               << "Com1 ; note";
    // Lines starting with ";" or "#" are comments, even when indented, so the first active Port
    // line is Com2.
    QTest::newRow("commented line skipped")
        << QByteArray("[OBD]\n;Port=Com9\n  # Port=Com8\nHardware=OBD\nPort=Com2\n") << "OBD"
        << "Com2";
    QTest::newRow("CR LF") << QByteArray("[OBD]\r\nPort=Com3\r\n") << "OBD"
                           << "Com3";
    QTest::newRow("other section") << QByteArray("[Other]\nPort=Com1\n[OBD]\nHardware=x\n") << "OBD"
                                   << "";
    QTest::newRow("after the next header") << QByteArray("[OBD]\n[Next]\nPort=Com1\n") << "OBD"
                                           << "";
    // Text after the closing bracket keeps the line from being a header, so there is no [OBD]
    // section and its port reads as empty.
    QTest::newRow("header with a comment is not found")
        << QByteArray("[OBD] ; usb\nPort=Com1\n") << "OBD"
        << "";
    // Sections of the same name are not merged. The first has no Port, and the search does not go
    // on to the second.
    QTest::newRow("first header counts")
        << QByteArray("[OBD]\nHardware=x\n[OBD]\nPort=Com4\n") << "OBD"
        << "";
    QTest::newRow("no key before '='") << QByteArray("[OBD]\n=Com1\n") << "OBD"
                                       << "";
}

void TestBmwEdiabasIniFiles::readsObdPort()
{
    QFETCH(QByteArray, obdIni);
    QFETCH(QString, section);
    QFETCH(QString, port);
    QVERIFY(writeBytes(cfg("obd.ini"), obdIni));
    QCOMPARE(m_files.obdPort(section), port);
}

void TestBmwEdiabasIniFiles::readsInterface_data()
{
    QTest::addColumn<QByteArray>("ediabasIni");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("obdSection");
    QTest::addColumn<QString>("ecuPath");
    // The part after "STD:" names the section of obd.ini that holds the port, here OBD.
    QTest::newRow("configuration")
        << QByteArray("[Configuration]\nInterface=STD:OBD\nEcuPath=..\\ECU\n") << "STD:OBD"
        << "OBD"
        << "..\\ECU";
    // An empty value counts as not set, so the lines above the first header are used. EcuPath
    // falls back in the same way. The "std:" prefix matches in any case, while the section keeps
    // its spelling: std:Obd2 gives Obd2.
    QTest::newRow("empty value falls back before the first section")
        << QByteArray("Interface=std:Obd2\nEcuPath=C:\\E\n[Configuration]\nInterface=\n")
        << "std:Obd2"
        << "Obd2"
        << "C:\\E";
    QTest::newRow("configuration wins")
        << QByteArray("Interface=STD:X\n[Configuration]\nInterface=ENET\n") << "ENET"
        << ""
        << "";
    // Only the STD prefix leads to a section in obd.ini; for RPLUS the section name is empty.
    QTest::newRow("rplus has no obd section")
        << QByteArray("[Configuration]\nInterface=rplus:ICOM_P\n") << "rplus:ICOM_P"
        << ""
        << "";
    // The fallback covers only lines before the first header, not other sections.
    QTest::newRow("other section only") << QByteArray("[Other]\nInterface=STD:OBD\n") << ""
                                        << ""
                                        << "";
}

void TestBmwEdiabasIniFiles::readsInterface()
{
    QFETCH(QByteArray, ediabasIni);
    QFETCH(QString, interface);
    QFETCH(QString, obdSection);
    QFETCH(QString, ecuPath);
    QVERIFY(writeBytes(cfg("ediabas.ini"), ediabasIni));
    QCOMPARE(m_files.interfaceText(), interface);
    QCOMPARE(m_files.obdSection(), obdSection);
    QCOMPARE(m_files.ecuPath(), ecuPath);
}

void TestBmwEdiabasIniFiles::listsSections()
{
    QVERIFY(
        writeBytes(cfg("obd.ini"), "[ OBD 2 ]\nPort=Com5\nHardware=USB\n[OBD]\n[Bad] ; c\n[]\n"));
    // Blanks inside the brackets belong to the name and are kept. A header with text behind it and
    // one with an empty name are left out.
    QCOMPARE(m_files.obdSections(), (QStringList{ " OBD 2 ", "OBD" }));
    QCOMPARE(m_files.obdPort(QStringLiteral(" OBD 2 ")), QStringLiteral("Com5"));
    QCOMPARE(m_files.obdHardwareValue(QStringLiteral(" obd 2 ")), QStringLiteral("USB"));

    QVERIFY(writeBytes(cfg("Rplus.ini"),
                       "[ ICOM_P ]\r\nREMOTEHOST=10.0.0.1\r\nPort=6801\r\n[Second]\r\n"
                       "remotehost = h\r\n"));
    // In contrast to obd.ini, these names are listed without their outer blanks.
    QCOMPARE(m_files.rplusSections(), (QStringList{ "ICOM_P", "Second" }));
    // The lookup compares the name exactly as it stands between the brackets, apart from letter
    // case. The header reads "[ ICOM_P ]", so the trimmed name finds nothing and the one with
    // blanks does.
    QCOMPARE(m_files.rplusValue(QStringLiteral("ICOM_P"), QStringLiteral("REMOTEHOST")), QString());
    QCOMPARE(m_files.rplusValue(QStringLiteral(" ICOM_P "), QStringLiteral("RemoteHost")),
             QStringLiteral("10.0.0.1"));
    QCOMPARE(m_files.rplusValue(QStringLiteral("second"), QStringLiteral("REMOTEHOST")),
             QStringLiteral("h"));
}

void TestBmwEdiabasIniFiles::setObdPortEditsOneLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QByteArray>("after");
    // A Windows-1252 byte in a comment used to come back as the three bytes of U+FFFD.
    QTest::newRow("replace keeps every other byte")
        << QByteArray("; Ger\xe4t\r\n[OBD]\r\nHardware=OBD\r\n  port = Com1 ; old\r\n\r\n"
                      "[X]\nPort=Com9")
        << "obd"
        << QByteArray("; Ger\xe4t\r\n[OBD]\r\nHardware=OBD\r\nPort=Com2\r\n\r\n[X]\nPort=Com9");
    // A section without a port gets the new line directly under its header, and the Port in [A] is
    // not touched.
    QTest::newRow("insert after the header")
        << QByteArray("[A]\nPort=Com9\n[OBD]\nHardware=OBD\n") << "OBD"
        << QByteArray("[A]\nPort=Com9\n[OBD]\nPort=Com2\nHardware=OBD\n");
    // The header is the last line and has no line end, so one has to be added first. It follows
    // the file's CR LF, and the new last line again ends without one.
    QTest::newRow("insert after a last header without line end")
        << QByteArray("x\r\n[OBD]") << "OBD" << QByteArray("x\r\n[OBD]\r\nPort=Com2");
    QTest::newRow("new section after a final line feed")
        << QByteArray("[A]\nk=v\n") << "OBD" << QByteArray("[A]\nk=v\n\n[OBD]\nPort=Com2");
    // The result is the same as in the row above: one blank line comes before the new section,
    // whether or not the file ended in a line feed.
    QTest::newRow("new section without a final line feed")
        << QByteArray("[A]\nk=v") << "OBD" << QByteArray("[A]\nk=v\n\n[OBD]\nPort=Com2");
    // The added lines use the line ends already found in the file.
    QTest::newRow("new section in a CR LF file")
        << QByteArray("[A]\r\nk=v\r\n") << "OBD"
        << QByteArray("[A]\r\nk=v\r\n\r\n[OBD]\r\nPort=Com2");
    QTest::newRow("section name kept as given")
        << QByteArray("[A]\n") << "Obd Usb" << QByteArray("[A]\n\n[Obd Usb]\nPort=Com2");
}

void TestBmwEdiabasIniFiles::setObdPortEditsOneLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QByteArray, after);
    QVERIFY(writeBytes(cfg("obd.ini"), before));
    QString error;
    QVERIFY2(m_files.setObdPort(section, QStringLiteral("Com2"), &error), qPrintable(error));
    QCOMPARE(readBytes(cfg("obd.ini")), written(after));
    // Reading the port back shows that the reader and the writer agree on which section and line
    // count.
    QCOMPARE(m_files.obdPort(section), QStringLiteral("Com2"));
}

void TestBmwEdiabasIniFiles::setInterfaceUpdatesEveryInterfaceLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Both places are updated because the reader may use either one. If the upper line kept
    // STD:OBD, the file would name two interfaces. The key is rewritten as "Interface=" whatever
    // its earlier spelling.
    QTest::newRow("before the first section and in Configuration")
        << QByteArray("interface = STD:OBD\n[Configuration]\nInterface=STD:OBD\nEcuPath=C:\\ECU\n")
        << QByteArray("Interface=ENET\n[Configuration]\nInterface=ENET\nEcuPath=C:\\ECU\n");
    QTest::newRow("no Configuration section")
        << QByteArray("[Other]\nx=1\n")
        << QByteArray("[Other]\nx=1\n\n[Configuration]\nInterface=ENET");
    // The line above the first header is changed, and a [Configuration] section is still added, so
    // the value also stands in the place that is read first.
    QTest::newRow("only before the first section")
        << QByteArray("Interface=STD:OBD\n[Other]\n")
        << QByteArray("Interface=ENET\n[Other]\n\n[Configuration]\nInterface=ENET");
    // As with a port, the missing line goes directly under the header and takes over the CR LF
    // line ends.
    QTest::newRow("Configuration without Interface")
        << QByteArray("[Configuration]\r\nEcuPath=x\r\n")
        << QByteArray("[Configuration]\r\nInterface=ENET\r\nEcuPath=x\r\n");
}

void TestBmwEdiabasIniFiles::setInterfaceUpdatesEveryInterfaceLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(writeBytes(cfg("ediabas.ini"), before));
    QString error;
    QVERIFY2(m_files.setInterface(QStringLiteral("ENET"), &error), qPrintable(error));
    QCOMPARE(readBytes(cfg("ediabas.ini")), written(after));
    QCOMPARE(m_files.interfaceText(), QStringLiteral("ENET"));
}

void TestBmwEdiabasIniFiles::byteOrderMarkIsKept()
{
    // The mark hid the first header: no sections, and a second [OBD] was appended.
    const QByteArray bom = "\xEF\xBB\xBF";
    QVERIFY(writeBytes(cfg("obd.ini"), bom + "[OBD]\nPort=Com1\n"));
    QCOMPARE(m_files.obdSections(), QStringList{ QStringLiteral("OBD") });
    QCOMPARE(m_files.obdPort(QStringLiteral("OBD")), QStringLiteral("Com1"));
    // The error argument may be left out when the caller does not need the message.
    QVERIFY(m_files.setObdPort(QStringLiteral("OBD"), QStringLiteral("Com7")));
    QCOMPARE(readBytes(cfg("obd.ini")), written(bom + "[OBD]\nPort=Com7\n"));
}

void TestBmwEdiabasIniFiles::newTextFollowsTheFileEncoding_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("written"); // "Müller" as it must stand in the file
    // New text went in as UTF-8, so EDIABAS, which reads ANSI, saw "MÃ¼ller".
    QTest::newRow("ANSI") << QByteArray("; Ger\xe4t\n") << QByteArray("M\xfcller");
    // The bytes C3 A4 form valid UTF-8, so the file is taken as UTF-8 and the new ü is written as
    // the two bytes C3 BC.
    QTest::newRow("UTF-8") << QByteArray("; Ger\xc3\xa4t\n") << QByteArray("M\xc3\xbcller");
    // The byte E4 alone is not valid UTF-8 and would point to ANSI, but the mark at the start
    // decides. The stray byte is written back unchanged.
    QTest::newRow("UTF-8 with a mark and a stray byte")
        << QByteArray("\xEF\xBB\xBF; Ger\xe4t\n") << QByteArray("M\xc3\xbcller");
}

void TestBmwEdiabasIniFiles::newTextFollowsTheFileEncoding()
{
    QFETCH(QByteArray, comment);
    QFETCH(QByteArray, written);
    QVERIFY(writeBytes(cfg("ediabas.ini"), comment + "[Configuration]\nInterface=STD:OBD\n"));
    const QString value = QStringLiteral("STD:M\u00fcller");
    QString error;
    QVERIFY2(m_files.setInterface(value, &error), qPrintable(error));
    // The fetched column is also called written and hides the helper, which is why the helper is
    // called with a leading "::".
    QCOMPARE(readBytes(cfg("ediabas.ini")),
             ::written(comment + "[Configuration]\nInterface=STD:" + written + "\n"));
    QCOMPARE(m_files.interfaceText(), value);
}

void TestBmwEdiabasIniFiles::ansiFileRefusesCharactersItCannotHold()
{
    // The single byte E4 is not valid UTF-8, so the file counts as Windows-1252 and new text has
    // to fit that code page.
    const QByteArray ini = "; Ger\xe4t\n[Configuration]\nInterface=STD:OBD\n";
    QVERIFY(writeBytes(cfg("ediabas.ini"), ini));
    QString error;
    QVERIFY(!m_files.setInterface(QStringLiteral("STD:\u0141odz"), &error));
    QCOMPARE(error,
             QStringLiteral("Invalid Interface value: the file is ANSI (Windows-1252) text, which "
                            "has no '\u0141'"));
    // The refusal comes before any write, so the file keeps its exact bytes.
    QCOMPARE(readBytes(cfg("ediabas.ini")), ini);
    // The euro sign has a code page form (0x80), unlike in Latin-1.
    QVERIFY(m_files.setInterface(QStringLiteral("STD:\u20ac")));
    QVERIFY(readBytes(cfg("ediabas.ini")).contains("Interface=STD:\x80"));
    // Reading decodes with the same code page, so the byte 0x80 comes back as the euro sign.
    QCOMPARE(m_files.interfaceText(), QStringLiteral("STD:\u20ac"));
}

void TestBmwEdiabasIniFiles::failedWriteKeepsOldFile()
{
    // A short write used to truncate obd.ini and still report success.
    const QByteArray before = "[OBD]\nPort=Com1\n" + QByteArray(200, ';') + "\n";
    QVERIFY(writeBytes(cfg("obd.ini"), before));
    QString error;
    {
        // The file is 217 bytes long, so a limit of 64 is sure to stop the write halfway. The
        // error text lives outside the block and can be checked once the limit is lifted.
        testsupport::FileSizeLimit limit(64);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!m_files.setObdPort(QStringLiteral("OBD"), QStringLiteral("Com2"), &error));
    }
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write %1: ").arg(m_files.obdIniPath())),
             qPrintable(error));
    QCOMPARE(readBytes(cfg("obd.ini")), before);
    // Hidden files are listed too, so a temporary file left by the failed write would be noticed.
    QCOMPARE(m_cfg.entryList(QDir::Files | QDir::Hidden), QStringList{ "obd.ini" });
}

void TestBmwEdiabasIniFiles::refusesUnsafeValues_data()
{
    QTest::addColumn<QString>("section"); // null: setInterface
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // The null section selects setInterface() in the test below. Written as it stands, the line
    // feed would end the Interface line and start a section of its own.
    QTest::newRow("interface with a new section")
        << QString() << "ENET\n[Evil]"
        << "Invalid Interface value: control characters are not allowed";
    // Here the line break would add a second key, Hardware, under the port.
    QTest::newRow("port with a new key")
        << "OBD"
        << "Com1\r\nHardware=X"
        << "Invalid Port value: control characters are not allowed";
    QTest::newRow("section with a line feed")
        << "O\nBD"
        << "Com1"
        << "Invalid section name: control characters are not allowed";
    // A name made only of blanks is treated as empty and refused, not written as a header.
    QTest::newRow("blank section") << "  "
                                   << "Com1"
                                   << "obd.ini section name is empty";
}

void TestBmwEdiabasIniFiles::refusesUnsafeValues()
{
    QFETCH(QString, section);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // Both files exist with valid content, so the refusal can only come from the value, and
    // neither file may change.
    const QByteArray ini = "[Configuration]\nInterface=STD:OBD\n";
    const QByteArray obd = "[OBD]\nPort=Com1\n";
    QVERIFY(writeBytes(cfg("ediabas.ini"), ini));
    QVERIFY(writeBytes(cfg("obd.ini"), obd));
    QString error;
    const bool ok = section.isNull() ? m_files.setInterface(value, &error)
                                     : m_files.setObdPort(section, value, &error);
    QVERIFY(!ok);
    QCOMPARE(error, message);
    QCOMPARE(readBytes(cfg("ediabas.ini")), ini);
    QCOMPARE(readBytes(cfg("obd.ini")), obd);
}

// Has to stay the last test: the library remains loaded in the process, and the earlier tests
// expect that none is.
void TestBmwEdiabasIniFiles::prefersFilesBesideLoadedBmwLibrary()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "bmw");
    testsupport::StandinLibrary library;
    QVERIFY2(library.isValid(), qPrintable(library.error()));
    const QDir bin(library.dirPath());
    // The section names BIN and CFG show which of the two files was read.
    QVERIFY(writeBytes(bin.filePath(QStringLiteral("ediabas.ini")),
                       "[Configuration]\nInterface=STD:BIN\n"));
    QVERIFY(writeBytes(cfg("ediabas.ini"), "[Configuration]\nInterface=STD:CFG\n"));
    QVERIFY(writeBytes(cfg("obd.ini"), "[CFG]\n"));

    QCOMPARE(canonical(m_files.ediabasIniPath()),
             canonical(bin.filePath(QStringLiteral("ediabas.ini"))));
    QCOMPARE(m_files.obdSection(), QStringLiteral("BIN"));
    // No obd.ini beside the library: looked up on its own.
    QCOMPARE(canonical(m_files.obdIniPath()), canonical(cfg("obd.ini")));
    // Once obd.ini also exists beside the library, it wins over the one in the configured
    // directory, whose only section is [CFG].
    QVERIFY(writeBytes(bin.filePath(QStringLiteral("obd.ini")), "[BIN]\nPort=Com7\n"));
    QCOMPARE(m_files.obdPort(m_files.obdSection()), QStringLiteral("Com7"));
    QVERIFY(m_files.isAvailable());

    // Availability depends on the identity the loaded library reports now, whereas finding the
    // files does not: ediabas.ini is still found after the switch.
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    QVERIFY(!m_files.isAvailable());
    QVERIFY(!m_files.ediabasIniPath().isEmpty());
}

QTEST_GUILESS_MAIN(TestBmwEdiabasIniFiles)
#include "tst_bmwediabasinifiles.moc"
