#include "app/firstrunportdetection.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/standinlibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kSerial = QStringLiteral("serial");

// An empty port gives value="", an entry that is present but blank. That is a different case from
// having no config file.
QByteArray ediabasLibConfig(const QString& obdComPort)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
                          "  <appSettings>\n    <add key=\"Interface\" value=\"STD:OBD\" />\n"
                          "    <add key=\"ObdComPort\" value=\"%1\" />\n  </appSettings>\n"
                          "</configuration>\n")
        .arg(obdComPort)
        .toUtf8();
}

// A file that can't be opened reads as empty, so the contains() checks on it fail.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One stand-in copy serves every case: its identity and the files beside it change per row.
class TestFirstRunPortDetection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settlesPort_data();
    void settlesPort();
    void secondStartAfterFailedScanDoesNotScan();
    void failedConfigWriteKeepsIniPort();
    void obdIniPortForm_data();
    void obdIniPortForm();

private:
    void writeBeside(const QString& name, const QByteArray& content);
    // Needs m_standin, so it can be used once initTestCase() has created it.
    QString besidePath(const QString& name) const
    {
        return QDir(m_standin->dirPath()).filePath(name);
    }

    std::unique_ptr<testsupport::StandinLibrary> m_standin;
    std::unique_ptr<QTemporaryDir> m_iniDir;
    std::unique_ptr<AppSettings> m_settings;
    int m_scans = 0;
};

// The unnamed QTemporaryDir is destroyed at the end of its statement, so the variable names a
// folder that no longer exists.
void TestFirstRunPortDetection::initTestCase()
{
    // Keeps the lookup of ediabas.ini beside the library, never in a real folder.
    qputenv("EDIABAS_CONFIG_DIR", QTemporaryDir().path().toLocal8Bit());
    m_standin = std::make_unique<testsupport::StandinLibrary>();
    // A skip in initTestCase() skips the whole class, including obdIniPortForm, which does not use
    // the library.
    if (!m_standin->isValid())
        QSKIP(qPrintable(m_standin->error()));
}

void TestFirstRunPortDetection::init()
{
    m_iniDir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<AppSettings>(m_iniDir->filePath(QStringLiteral("kovra.ini")));
    // Qt Test runs all rows on one object, so the counter would otherwise add up from row to row.
    m_scans = 0;
}

// Runs after every row, passed or failed. Without it a row would find the previous row's config
// files and identity. Removing a file that isn't there just returns false, which is ignored.
void TestFirstRunPortDetection::cleanup()
{
    for (const char* name : { "EdiabasLib.config", "ediabas.ini", "obd.ini" })
        QFile::remove(besidePath(QString::fromLatin1(name)));
    qunsetenv("KOVR0_STANDIN_IDENTITY");
}

// A failed QVERIFY here marks the test as failed but returns from this helper alone; the caller
// carries on. The file is closed on return, so its content is on disk before the detection reads
// it.
void TestFirstRunPortDetection::writeBeside(const QString& name, const QByteArray& content)
{
    QFile f(besidePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void TestFirstRunPortDetection::settlesPort_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QByteArray>("libConfig"); // EdiabasLib.config; empty for none
    QTest::addColumn<QByteArray>("obdIni"); // obd.ini beside an STD:OBD ediabas.ini; empty: none
    QTest::addColumn<QVariant>("iniPort"); // invalid: no entry
    // Empty means the scan found no port.
    QTest::addColumn<QString>("scanResult");
    QTest::addColumn<QString>("expectedPort");
    QTest::addColumn<int>("expectedScans");
    QTest::addColumn<QString>("expectedConfigPort"); // ObdComPort or obd.ini Port afterwards

    // The scan would return COM9, so a scan that ran by mistake would show in the port as well as
    // in the count.
    QTest::newRow("EdiabasLib port adopted")
        << QByteArray("ediabaslib") << ediabasLibConfig(QStringLiteral("COM4")) << QByteArray()
        << QVariant(QString()) << QStringLiteral("COM9") << QStringLiteral("COM4") << 0
        << QStringLiteral("COM4");
    // The config value is not a serial port, so it doesn't count as configured. The scan finds
    // nothing, the INI port stays empty and the Wi-Fi text must survive untouched.
    QTest::newRow("ELM327 Wi-Fi text ignored, scan runs")
        << QByteArray("ediabaslib")
        << ediabasLibConfig(QStringLiteral("ELM327WIFI:192.168.0.10:35000")) << QByteArray()
        << QVariant(QString()) << QString() << QString() << 1
        << QStringLiteral("ELM327WIFI:192.168.0.10:35000");
    // The port is adopted in the spelling of obd.ini: "Com2" is not turned into "COM2".
    QTest::newRow("BMW obd.ini port adopted")
        << QByteArray("bmw") << QByteArray() << QByteArray("[OBD]\r\nPort=Com2\r\nHardware=OBD\r\n")
        << QVariant(QString()) << QStringLiteral("COM9") << QStringLiteral("Com2") << 0
        << QStringLiteral("Com2");
    // obd.ini has no Port line at all. The scan result goes into the INI as it came, "com7", and
    // into obd.ini as "Com7".
    QTest::newRow("scan fills INI and empty obd.ini port")
        << QByteArray("bmw") << QByteArray() << QByteArray("[OBD]\r\nHardware=OBD\r\n")
        << QVariant(QString()) << QStringLiteral("com7") << QStringLiteral("com7") << 1
        << QStringLiteral("Com7");
    // The INI holds two spaces, which count as no port, so the scan still runs and fills both
    // places.
    QTest::newRow("scan fills empty ObdComPort")
        << QByteArray("ediabaslib") << ediabasLibConfig(QString()) << QByteArray()
        << QVariant(QStringLiteral("  ")) << QStringLiteral("COM5") << QStringLiteral("COM5") << 1
        << QStringLiteral("COM5");
    // The INI says COM1 and the config COM4. Neither is copied over the other, and no scan runs.
    QTest::newRow("configured INI port wins")
        << QByteArray("ediabaslib") << ediabasLibConfig(QStringLiteral("COM4")) << QByteArray()
        << QVariant(QStringLiteral("COM1")) << QStringLiteral("COM9") << QStringLiteral("COM1") << 0
        << QStringLiteral("COM4");
}

void TestFirstRunPortDetection::settlesPort()
{
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, libConfig);
    QFETCH(QByteArray, obdIni);
    QFETCH(QVariant, iniPort);
    QFETCH(QString, scanResult);
    QFETCH(QString, expectedPort);
    QFETCH(int, expectedScans);
    QFETCH(QString, expectedConfigPort);

    qputenv("KOVR0_STANDIN_IDENTITY", identity);
    if (!libConfig.isEmpty())
        writeBeside(QStringLiteral("EdiabasLib.config"), libConfig);
    if (!obdIni.isEmpty()) {
        writeBeside(QStringLiteral("ediabas.ini"), "[Configuration]\r\nInterface=STD:OBD\r\n");
        writeBeside(QStringLiteral("obd.ini"), obdIni);
    }
    if (iniPort.isValid())
        m_settings->setValue(kSerial, QStringLiteral("port"), iniPort);

    // The scan is passed in as a callback, so no real port is opened. It captures locals by
    // reference, which holds because run() is called within the same statement.
    FirstRunPortDetection(*m_settings, [&] {
        ++m_scans;
        return scanResult;
    }).run();

    // Trimmed so that a port of blanks alone compares equal to an empty one.
    QCOMPARE(m_settings->value(kSerial, QStringLiteral("port")).toString().trimmed(), expectedPort);
    QCOMPARE(m_scans, expectedScans);
    // Expected for every row, even those that settle the port without a scan.
    QCOMPARE(m_settings->value(kSerial, QStringLiteral("autodetect_done")).toBool(), true);
    // Looks in whichever config file the row wrote. The quotes around the value make the match
    // exact, so COM4 would not pass for COM40.
    if (!libConfig.isEmpty()) {
        QVERIFY(readFile(besidePath(QStringLiteral("EdiabasLib.config")))
                    .contains("value=\"" + expectedConfigPort.toUtf8() + "\""));
    } else {
        QVERIFY(readFile(besidePath(QStringLiteral("obd.ini")))
                    .contains("Port=" + expectedConfigPort.toUtf8()));
    }
}

// Two objects on the same settings play two program starts. What the first leaves behind for the
// second is in m_settings, since the objects share nothing else but the scan.
void TestFirstRunPortDetection::secondStartAfterFailedScanDoesNotScan()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    m_settings->setValue(kSerial, QStringLiteral("port"), QString());
    const auto scan = [this] {
        ++m_scans;
        return QString();
    };
    FirstRunPortDetection(*m_settings, scan).run();
    QCOMPARE(m_scans, 1);

    // Created between the two runs, so the message found can't come from the first.
    testsupport::LogCollector log(QStringLiteral("portpicker"));
    FirstRunPortDetection(*m_settings, scan).run();
    QCOMPARE(m_scans, 1);
    QVERIFY(log.contains(QStringLiteral("maybeAutoDetectPortOnFirstRun: no port configured "
                                        "anywhere, but auto-detect already attempted previously, "
                                        "skipping"),
                         log4cplus::DEBUG_LOG_LEVEL));
    QVERIFY(m_settings->value(kSerial, QStringLiteral("port")).toString().isEmpty());
}

void TestFirstRunPortDetection::failedConfigWriteKeepsIniPort()
{
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    // Without an <appSettings> element the editor has nowhere to put the entry.
    writeBeside(QStringLiteral("EdiabasLib.config"), "<configuration>\n</configuration>\n");
    // Empty port in the INI and none in the config, so the scan runs and its COM3 has to be stored
    // in both.
    m_settings->setValue(kSerial, QStringLiteral("port"), QString());
    testsupport::LogCollector log(QStringLiteral("portpicker"));
    FirstRunPortDetection(*m_settings, [] { return QStringLiteral("COM3"); }).run();
    // The failed write to the config must not undo the port already found; the user keeps COM3 in
    // the INI.
    QCOMPARE(m_settings->value(kSerial, QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    // The text searched for stops after the colon, so the reason that follows may vary.
    QVERIFY2(log.contains(QStringLiteral("first-run auto-detect: could not write EdiabasLib.config "
                                         "ObdComPort: "),
                          log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));
}

// A COM prefix in either case becomes "Com" and the number is kept, as in "com12" to "Com12".
// Names of another kind pass through unchanged.
void TestFirstRunPortDetection::obdIniPortForm_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("form");
    QTest::newRow("upper") << QStringLiteral("COM3") << QStringLiteral("Com3");
    QTest::newRow("lower") << QStringLiteral("com12") << QStringLiteral("Com12");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyUSB0")
                                 << QStringLiteral("/dev/ttyUSB0");
}

void TestFirstRunPortDetection::obdIniPortForm()
{
    QFETCH(QString, port);
    QFETCH(QString, form);
    QCOMPARE(FirstRunPortDetection::obdIniPortForm(port), form);
}

QTEST_GUILESS_MAIN(TestFirstRunPortDetection)
#include "tst_firstrunportdetection.moc"
