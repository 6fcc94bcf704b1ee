#include "ediabas/serialportscan.h"

#include <QTest>

using SerialPortScan::PortInfo;

namespace {

PortInfo port(const QString& name, const QString& manufacturer, const QString& description,
              quint16 vendor = 0)
{
    PortInfo p;
    p.portName = name;
    p.manufacturer = manufacturer;
    p.description = description;
    p.vendorId = vendor;
    p.hasVidPid = vendor != 0;
    return p;
}

const PortInfo kFtdi = port(QStringLiteral("COM3"), QStringLiteral("FTDI"),
                            QStringLiteral("USB Serial Port"), 0x0403);

} // namespace

Q_DECLARE_METATYPE(QList<PortInfo>)

class TestSerialPortScan : public QObject
{
    Q_OBJECT
private slots:
    void scores_data();
    void scores();
    void autoDetect_data();
    void autoDetect();
    void sortsByComNumber();
};

void TestSerialPortScan::scores_data()
{
    QTest::addColumn<PortInfo>("info");
    QTest::addColumn<int>("score");
    QTest::newRow("ftdi cable") << kFtdi << 180;
    QTest::newRow("bluetooth link") << port(QStringLiteral("COM4"), QStringLiteral("Microsoft"),
                                            QStringLiteral("Standard Serial over Bluetooth link"))
                                    << -340;
    QTest::newRow("com0com pair") << port(QStringLiteral("CNCA0"),
                                          QStringLiteral("Vyacheslav Frolov"),
                                          QStringLiteral("com0com - serial port emulator"))
                                  << 10 - 300 - 150;
    QTest::newRow("plain") << port(QStringLiteral("COM1"), QString(), QStringLiteral("Port")) << 0;
}

void TestSerialPortScan::scores()
{
    QFETCH(PortInfo, info);
    QFETCH(int, score);
    QCOMPARE(SerialPortScan::scorePort(info), score);
}

void TestSerialPortScan::autoDetect_data()
{
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<QString>("chosen");
    const PortInfo bluetooth = port(QStringLiteral("COM4"), QStringLiteral("Microsoft"),
                                    QStringLiteral("Standard Serial over Bluetooth link"));
    PortInfo secondFtdi = kFtdi;
    secondFtdi.portName = QStringLiteral("COM5");
    // 100 points: at least half the cable's 180, so a second plausible adapter.
    const PortInfo half = port(QStringLiteral("COM6"), QStringLiteral("Texas Instruments"),
                               QStringLiteral("USB UART"), 0x10C4);
    // 60 points.
    const PortInfo below = port(QStringLiteral("COM7"), QStringLiteral("Texas Instruments"),
                                QStringLiteral("serial"), 0x1A86);
    QTest::newRow("none") << QList<PortInfo>{} << QString();
    QTest::newRow("one cable") << QList<PortInfo>{ kFtdi } << QStringLiteral("COM3");
    QTest::newRow("cable and bluetooth")
        << QList<PortInfo>{ bluetooth, kFtdi } << QStringLiteral("COM3");
    QTest::newRow("two cables") << QList<PortInfo>{ kFtdi, secondFtdi } << QString();
    QTest::newRow("second at half") << QList<PortInfo>{ kFtdi, half } << QString();
    QTest::newRow("second below half") << QList<PortInfo>{ kFtdi, below } << QStringLiteral("COM3");
    QTest::newRow("single zero score")
        << QList<PortInfo>{ port(QStringLiteral("COM1"), QString(), QString()) } << QString();
}

void TestSerialPortScan::autoDetect()
{
    QFETCH(QList<PortInfo>, ports);
    QFETCH(QString, chosen);
    QCOMPARE(SerialPortScan::tryAutoDetect(ports), chosen);
}

void TestSerialPortScan::sortsByComNumber()
{
    QList<PortInfo> ports{ port(QStringLiteral("ttyUSB0"), {}, {}),
                           port(QStringLiteral("COM10"), {}, {}),
                           port(QStringLiteral("com2"), {}, {}) };
    SerialPortScan::sortPorts(ports);
    QCOMPARE(ports.at(0).portName, QStringLiteral("com2"));
    QCOMPARE(ports.at(1).portName, QStringLiteral("COM10"));
    QCOMPARE(ports.at(2).portName, QStringLiteral("ttyUSB0"));
}

QTEST_GUILESS_MAIN(TestSerialPortScan)
#include "tst_serialportscan.moc"
