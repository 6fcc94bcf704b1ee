/*
 * Plays or watches an Innovate MTS chain, depending on the simulation tick at Start. In simulation
 * the window's own serial port answers incoming 0xF3 and 0xCE bytes from edit fields while a timer
 * keeps writing the data field; otherwise a stream handler delivers raw bytes, errors and parsed
 * packets as signals. Replies of type 0xCE fill the device names and 0xF3 the device codes, and
 * both lists must be in place before a data packet can be printed.
 */
#include "extsources/ui/innovatetesterwindow.h"

#include "ui_innovatetesterwindow.h"

#include <algorithm>

namespace {

// A name or type reply holds one record of this size per device; a remainder is dropped, so 20
// reply bytes count as 2 devices.
constexpr int kRecordBytes = 8;
constexpr int kBaudRate = 19200;
constexpr float kAuxScale = 1.0f / 1024.0f;

// Hex digits of a field, blanks and other non-digits skipped.
QByteArray bytesOf(const QLineEdit* field)
{
    return QByteArray::fromHex(field->text().toUtf8());
}

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// As a stream prints a float: six significant digits.
QString streamed(float value)
{
    return QString::number(double(value), 'g', 6);
}

// Latin-1 maps each byte to exactly one character, so byte offsets into the reply work as string
// positions.
QString replyLatin1(const InnovateMTSPacket& packet)
{
    const int length = std::min<int>(packet.replyLength, InnovateMTSPacket::kReplyCapacity);
    return QString::fromLatin1(reinterpret_cast<const char*>(packet.reply.data()), length);
}

} // namespace

InnovateTesterWindow::InnovateTesterWindow(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::InnovateTesterWindow>())
    , port(this)
    , sendTimer(this)
{
    // setupUi also connects the slots whose names start with on_, matching them by widget name, so
    // renaming either side breaks the link without a compile error.
    ui->setupUi(this);
    connect(&stream, &InnovateStreamHandler::dataRead, this, &InnovateTesterWindow::onDataRead);
    connect(&stream, &InnovateStreamHandler::error, this, &InnovateTesterWindow::onError);
    connect(&stream, &InnovateStreamHandler::MTSPacketRead, this,
            &InnovateTesterWindow::onMTSPacketRead);
    config.load();
    connect(&sendTimer, &QTimer::timeout, this, &InnovateTesterWindow::sendTimerElapsed);
    connect(&port, &QSerialPort::readyRead, this, &InnovateTesterWindow::onReadyRead);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
InnovateTesterWindow::~InnovateTesterWindow() = default;

void InnovateTesterWindow::append(const QString& line)
{
    ui->txtOut->append(line);
}

bool InnovateTesterWindow::open()
{
    port.setPortName(ui->txtComPort->text());
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(kBaudRate, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.flush();
    return true;
}

void InnovateTesterWindow::on_btnStart_clicked()
{
    if (ui->chkMTSSimulate->isChecked()) {
        append(tr("simulation"));
        // A port that does not open is not reported: the timer's writes simply fail.
        open();
        if (ui->chkMTSSimulate->isChecked())
            sendTimer.start(kDataPeriodMs);
        return;
    }
    // Only ever switches the handler to USB: a later start without the tick stays on USB.
    if (ui->chkUSB->isChecked())
        stream.setIsUSB(true);
    else
        stream.setPortName(ui->txtComPort->text());
    stream.start();
    append(tr("started"));
}

void InnovateTesterWindow::on_btnStop_clicked()
{
    if (ui->chkMTSSimulate->isChecked()) {
        port.close();
        sendTimer.stop();
    } else {
        stream.stop();
    }
    append(tr("stopped"));
}

// Manual sends go to the stream handler, not to the simulation port.
void InnovateTesterWindow::writeToStream(const QByteArray& bytes)
{
    stream.write(bytes);
}

void InnovateTesterWindow::on_btnSendHex_clicked()
{
    const QByteArray bytes = bytesOf(ui->txtHex);
    append(QStringLiteral("-->") + hexOf(bytes));
    writeToStream(bytes);
}

void InnovateTesterWindow::on_pushButton_clicked()
{
    writeToStream(QByteArray(1, char(0xCE)));
    append(QStringLiteral("--> CE"));
}

void InnovateTesterWindow::on_pushF3_clicked()
{
    writeToStream(QByteArray(1, char(0xF3)));
    append(QStringLiteral("--> F3"));
}

void InnovateTesterWindow::on_txtASC_textChanged(const QString& text)
{
    // Each UTF-8 byte gives two digits, so AB becomes 4142.
    ui->txtHEX->setText(QString::fromLatin1(text.toUtf8().toHex().toUpper()));
}

void InnovateTesterWindow::on_txtHEX_textChanged(const QString& text)
{
    // Only while the user edits it; the rewrite that follows from txtASC settles at once.
    if (!ui->txtHEX->hasFocus())
        return;
    ui->txtASC->setText(QString::fromUtf8(QByteArray::fromHex(text.toUtf8())));
}

// Plays the device's side of a query: the chunk's first byte picks the field to answer from. A
// chunk with another first byte is logged and gets no answer.
void InnovateTesterWindow::onReadyRead()
{
    const QByteArray chunk = port.readAll();
    if (chunk.isEmpty())
        return;
    append(hexOf(chunk));
    const QLineEdit* answer = nullptr;
    if (uint8_t(chunk.at(0)) == 0xF3)
        answer = ui->txtFEResp;
    else if (uint8_t(chunk.at(0)) == 0xCE)
        answer = ui->txtCEResp;
    if (!answer)
        return;
    const QByteArray bytes = bytesOf(answer);
    port.write(bytes);
    append(QStringLiteral("--> ") + hexOf(bytes));
}

void InnovateTesterWindow::sendTimerElapsed()
{
    // The field is parsed afresh at every tick, so an edit takes effect with the next packet,
    // without a restart.
    port.write(bytesOf(ui->txtDataResp));
}

void InnovateTesterWindow::onDataRead(QByteArray arr)
{
    append(hexOf(arr));
}

void InnovateTesterWindow::onError(QString msg)
{
    append(msg);
}

// Each name or code reply replaces its former list whole. Entry i of both lists must describe the
// same device, since printDataPacket pairs them by index. Types other than 0, 0xCE and 0xF3 are
// only logged.
void InnovateTesterWindow::onMTSPacketRead(InnovateMTSPacket packet)
{
    append(QStringLiteral("Full MTS Packet read"));
    if (packet.replyType == 0) {
        append(QStringLiteral("data response"));
        printDataPacket(packet);
        return;
    }
    append(QStringLiteral("query response:") + QString::number(packet.replyType, 16));
    const int count
        = std::min<int>(packet.replyLength, InnovateMTSPacket::kReplyCapacity) / kRecordBytes;
    // Within a record the name is characters 1 to 7 and the code characters 2 to 5, so for the
    // second device the name starts at 9 and the code at 10.
    const QString text = replyLatin1(packet);
    if (packet.replyType == 0xCE) {
        lastCeAnswer = packet;
        deviceNames.clear();
        append(QStringLiteral("devCount:"));
        append(QString::number(count));
        for (int i = 0; i < count; ++i)
            deviceNames.append(text.mid(kRecordBytes * i, kRecordBytes).mid(1));
        append(QStringLiteral("devCount:"));
        append(QString::number(count));
    } else if (packet.replyType == 0xF3) {
        lastF3Answer = packet;
        deviceCodes.clear();
        append(QStringLiteral("devCount:"));
        append(QString::number(count));
        for (int i = 0; i < count; ++i)
            deviceCodes.append(text.mid(kRecordBytes * i + 2, 4));
    }
}

// Walks the devices in reply order with one running position into the channel table. A configured
// device takes as many channels as it has inputs: with two inputs on the first device, the second
// starts at position 2.
void InnovateTesterWindow::printDataPacket(const InnovateMTSPacket& packet)
{
    // While one query is unanswered, or when the counts differ, names and codes cannot be paired,
    // so nothing is printed.
    if (deviceCodes.size() != deviceNames.size() || deviceCodes.isEmpty())
        return;
    int position = 0;
    for (qsizetype d = 0; d < deviceCodes.size(); ++d) {
        // Nothing is read past the packet's channel table.
        if (position >= InnovateMTSPacket::kChannelCapacity)
            return;
        const QString& name = deviceNames.at(d);
        if (const DeviceInputConfig* device = config.inputConfig(deviceCodes.at(d))) {
            for (int n = 1; n <= int(device->inputs.size()); ++n) {
                if (position >= InnovateMTSPacket::kChannelCapacity)
                    return;
                // The position moves on before the lookup, so a number without an input still uses
                // up its channel. Inputs are numbered from 1.
                const InnovateMTSChannel& channel = packet.channels[size_t(position++)];
                const auto input = device->inputs.constFind(n);
                if (input == device->inputs.cend())
                    continue;
                const SensorFunction& function = input.value();
                // Linear from min to max: with a range of 10 to 20, a raw 512 gives 10 * 0.5 + 10
                // = 15.
                const float value = (function.max - function.min) * kAuxScale * float(channel.value)
                    + function.min;
                append(name + QLatin1Char('_') + function.name + QStringLiteral("_VALUE=")
                       + streamed(value));
            }
            continue;
        }
        // A device no sensor prefix names prints its channel without taking it.
        const InnovateMTSChannel& channel = packet.channels[size_t(position)];
        if (channel.function == 1) {
            append(QStringLiteral("O2 func:") + QString::number(channel.function));
        } else if (channel.function != 0) {
            append(QStringLiteral("Func:") + QString::number(channel.function)
                   + QStringLiteral("raw value:") + QString::number(channel.value));
        } else {
            // A raw 500 gives (0.5 + 0.5) * 14.7 = 14.7. The packet's own multiplier is printed
            // beside the result but does not enter it.
            const float afr = (float(channel.value) / 1000.0f + 0.5f) * 14.7f;
            append(QStringLiteral("lambda func:raw") + QString::number(channel.value)
                   + QStringLiteral("lambda func:afrmult") + QString::number(packet.afrMultiplier)
                   + QStringLiteral(",afr:") + streamed(afr));
        }
    }
}
