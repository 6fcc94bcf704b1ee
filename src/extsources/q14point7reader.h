#pragma once

#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <log4cplus/logger.h>

#include <cstdint>

// Talks to a 14point7 SLC controller: opens the port, sends the two start-up bytes and one data
// request after each frame, and hands every answer on through dataRead without looking into it.
// Event-driven on the thread that owns it (the GUI thread). The controller needs a pause after
// each request byte; it is a timer, so that thread keeps running meanwhile, and the bytes that
// arrive during it stay in the port until it ends.
class Q14Point7Reader : public QObject
{
    Q_OBJECT
public:
    // The numbers are the ones logged and the ones the source's owners know.
    enum class ReadState : int32_t {
        NotStarted = 0,
        AwaitingFirstAnswer = 1,
        AwaitingSecondAnswer = 2,
        ReadingFrames = 3,
    };

    static constexpr int kFrameBytes = 21;
    // After each start-up byte; fixed by the controller, not a setting.
    static constexpr int kStartupPauseMs = 100;
    static constexpr char kFirstStartupByte = 0x01;
    static constexpr char kSecondStartupByte = 0x04;
    static constexpr char kDataRequestByte = 0x07;

    explicit Q14Point7Reader(QObject* parent = nullptr);
    ~Q14Point7Reader() override;

    void setPortName(const QString& name);
    // In ms after each data request, from the next request on; a negative pause counts as none.
    void setDataPause(int ms);
    int dataPauseMs() const { return dataPause; }
    SerialPortSettings serialSettings() const { return portSettings; }
    void setSerialSettings(const SerialPortSettings& settings) { portSettings = settings; }
    ReadState state() const { return readState; }
    // From a request byte until its pause has run out.
    bool isPausing() const { return pauseTimer.isActive(); }

signals:
    void dataRead(QByteArray arr);
    void error(QString msg);

public slots:
    // Opens the port and sends the first start-up byte; a started reader starts over. A stale
    // half frame of an earlier run is dropped.
    void start();
    // Closes the port; a later start() runs the handshake again.
    void stop();

protected slots:
    void onReadyRead();
    bool open();
    void setupDefaultComSettings();
    void onError(QSerialPort::SerialPortError error);
    void write(const QString& data);

private:
    void onPauseEnded();
    void feed(const QByteArray& chunk);
    void onFirstAnswer(const QByteArray& chunk);
    void onSecondAnswer(const QByteArray& chunk);
    void onFrameBytes(const QByteArray& chunk);
    void requestAndPause(char byte, int pauseMs);
    void applyLineSettings();

    SerialPortSettings portSettings;
    QSerialPort port;
    QByteArray readBuffer;
    log4cplus::Logger logger;
    ReadState readState = ReadState::NotStarted;
    QString defaultPortName;
    int dataPause = 0;
    QTimer pauseTimer;
};
