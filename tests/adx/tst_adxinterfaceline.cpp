/*
 * Checks the serial line that AdxInterfaceLine::openPort sets up and how
 * AdxSerialRunner::applyPortSettings changes it afterwards. Before each test init() makes a new
 * pseudo-terminal and stores its slave path in the application settings, from which openPort takes
 * the port to open. Rate, character size, stop bits and flow control are read back from the
 * kernel, while parity is asked of the QSerialPort object. The last test passes the setter a plain
 * buffer, which must come through untouched.
 */
#include "adx/adxinterfaceline.h"
#include "adx/adxserialrunner.h"
#include "shell/appsettings.h"
#include "support/ptypair.h"
#include "support/tempworkdir.h"

#include <QBuffer>
#include <QSerialPort>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace {

// The line as the kernel holds it, read through a second descriptor of the slave.
termios lineOf(const QString& slavePath)
{
    // Zeroed, so a failed open returns speed B0 and the rate comparisons fail instead of reading
    // random memory.
    termios tio{};
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &tio);
        ::close(fd);
    }
    return tio;
}

} // namespace

class TestAdxInterfaceLine : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void portOpensAt9600EvenParity();
    void lineSetterFollowsTheDefinition_data();
    void lineSetterFollowsTheDefinition();
    void lineSetterLeavesOtherDevicesAlone();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<testsupport::PtyPair> m_pty;
};

void TestAdxInterfaceLine::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    m_pty = std::make_unique<testsupport::PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    // Must be stored before openPort is called, because openPort takes no path and every pair may
    // have another one.
    QVERIFY(AppSettings::instance()->setValue("serial", "port", m_pty->slavePath()));
}

void TestAdxInterfaceLine::portOpensAt9600EvenParity()
{
    QString error;
    const std::unique_ptr<QIODevice> port = AdxInterfaceLine::openPort(&error);
    QVERIFY2(port, qPrintable(error));
    const termios tio = lineOf(m_pty->slavePath());
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
    // The character size is a field of several bits, so it is masked and compared rather than
    // tested as a flag.
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(tio.c_cflag & CSTOPB));
    // A pseudo-terminal forces its line to no parity, so parity is read from the port.
    auto* serial = qobject_cast<QSerialPort*>(port.get());
    QVERIFY(serial);
    QCOMPARE(serial->parity(), QSerialPort::EvenParity);
    QVERIFY(!(tio.c_cflag & CRTSCTS));
    QVERIFY(!(tio.c_iflag & (IXON | IXOFF)));
}

void TestAdxInterfaceLine::lineSetterFollowsTheDefinition_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QSerialPort::Parity>("expected");
    QTest::newRow("odd") << 19200 << 1 << QSerialPort::OddParity;
    QTest::newRow("even") << 4800 << 2 << QSerialPort::EvenParity;
    QTest::newRow("none from 0") << 9600 << 0 << QSerialPort::NoParity;
    // Codes other than 1 and 2 mean no parity, so 3 behaves like 0.
    QTest::newRow("none from 3") << 38400 << 3 << QSerialPort::NoParity;
}

void TestAdxInterfaceLine::lineSetterFollowsTheDefinition()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(QSerialPort::Parity, expected);
    QString error;
    const std::unique_ptr<QIODevice> port = AdxInterfaceLine::openPort(&error);
    QVERIFY2(port, qPrintable(error));
    // openPort has already set 9600 with even parity, so the "even" row proves only the new rate
    // and "none from 0" only the new parity.
    AdxSerialRunner::applyPortSettings(port.get(), baud, parity);
    const termios tio = lineOf(m_pty->slavePath());
    // Termios rates are coded constants, so the number is mapped by hand. A row with a further
    // rate needs a branch here, or it is compared with B9600.
    const speed_t speed = baud == 19200 ? B19200
        : baud == 4800                  ? B4800
        : baud == 38400                 ? B38400
                                        : B9600;
    QCOMPARE(cfgetospeed(&tio), speed);
    QCOMPARE(cfgetispeed(&tio), speed);
    QCOMPARE(qobject_cast<QSerialPort*>(port.get())->parity(), expected);
}

void TestAdxInterfaceLine::lineSetterLeavesOtherDevicesAlone()
{
    QByteArray bytes("unchanged");
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    AdxSerialRunner::applyPortSettings(&buffer, 19200, 1);
    QCOMPARE(bytes, QByteArray("unchanged"));
    QVERIFY(buffer.isOpen());
    QCOMPARE(buffer.pos(), 0);
}

QTEST_MAIN(TestAdxInterfaceLine)
#include "tst_adxinterfaceline.moc"
