#pragma once

#include "extsources/innovatemtsextconfig.h"
#include "extsources/innovatemtspacket.h"
#include "extsources/innovatestreamhandler.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class InnovateTesterWindow;
}

// Bench tool for the Innovate MTS source. Simulation mode plays a device chain on a serial port
// of its own: it answers the name and type queries with the edited byte strings and sends a data
// packet every 82 ms. Stream mode reads a real chain through a stream handler of its own and
// prints every packet. GUI thread.
class InnovateTesterWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDataPeriodMs = 82;

    explicit InnovateTesterWindow(QWidget* parent = nullptr);
    ~InnovateTesterWindow() override;

    // Opens the simulation port as Start does, without the message and the timer.
    bool open();

private slots:
    void on_btnStart_clicked();
    void on_btnStop_clicked();
    void on_btnSendHex_clicked();
    void on_pushButton_clicked();
    void on_pushF3_clicked();
    void on_txtASC_textChanged(const QString& text);
    void on_txtHEX_textChanged(const QString& text);
    void onReadyRead();
    void sendTimerElapsed();
    void onDataRead(QByteArray arr);
    void onError(QString msg);
    void onMTSPacketRead(InnovateMTSPacket packet);

private:
    void append(const QString& line);
    void writeToStream(const QByteArray& bytes);
    void printDataPacket(const InnovateMTSPacket& packet);

    std::unique_ptr<Ui::InnovateTesterWindow> ui;
    InnovateStreamHandler stream;
    InnovateMTSExtConfig config;
    QSerialPort port;
    QTimer sendTimer;
    InnovateMTSPacket lastCeAnswer{};
    InnovateMTSPacket lastF3Answer{};
    QStringList deviceNames;
    QStringList deviceCodes;
};
