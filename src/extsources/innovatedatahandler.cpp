#include "extsources/innovatedatahandler.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourceresults.h"
#include "extsources/innovatemtsextconfig.h"
#include "jobs/cjob.h"
#include "jobs/jobresultring.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "innovate";
constexpr char kDefaultPortName[] = "COM1";
constexpr int kBaudRate = 19200;
constexpr int kRecordBytes = 8;
constexpr char kLambdaFunction[] = "LAMBDA";
constexpr char kUnknownName[] = "STAT_UNKNOWN";
// Tell devices of one name apart: the second occurrence gets "a", the fifteenth "n".
constexpr char kSuffixLetters[] = "abcdefghijklmn";
constexpr int kSuffixCount = sizeof kSuffixLetters - 1;

QString replyText(const InnovateMTSPacket& packet)
{
    const int length = std::min<int>(packet.replyLength, InnovateMTSPacket::kReplyCapacity);
    return QString::fromUtf8(reinterpret_cast<const char*>(packet.reply.data()), length);
}

int recordCount(const InnovateMTSPacket& packet)
{
    return std::min<int>(packet.replyLength, InnovateMTSPacket::kReplyCapacity) / kRecordBytes;
}

} // namespace

InnovateDataHandler::InnovateDataHandler(const QString& name, QObject* parent)
    : QObject(parent)
    , sourceName(name)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , config(InnovateMTSExtConfig::instance())
{
    KLOG_INFO(logger, "Innovate started");
    config->load();
    connect(config, &InnovateMTSExtConfig::inputConfigChanged, this,
            &InnovateDataHandler::configChanged, Qt::DirectConnection);
    connect(&stream, &InnovateStreamHandler::MTSPacketRead, this,
            &InnovateDataHandler::onMTSPacketRead, Qt::DirectConnection);

    SerialPortSettings settings = ExtSerialSettings::eightNoneOne(kBaudRate);
    settings.name = QString::fromLatin1(kDefaultPortName);
    stream.setSerialSettings(settings);

    QTimer::singleShot(kFirstQueryMs, this, &InnovateDataHandler::queryTimer);
}

void InnovateDataHandler::setSerialSettings(const SerialPortSettings& settings)
{
    stream.setSerialSettings(settings);
}

void InnovateDataHandler::start()
{
    stream.start();
}

void InnovateDataHandler::stop()
{
    stream.stop();
}

void InnovateDataHandler::setUSB(bool USB)
{
    stream.setIsUSB(USB);
}

void InnovateDataHandler::configChanged()
{
    configChangedFlag = true;
}

void InnovateDataHandler::queryTimer()
{
    KLOG_DEBUG(logger, ">queryTimer");
    if (!ceSent) {
        stream.write(QByteArray(1, char(0xCE)));
        KLOG_DEBUG(logger, "CE Sent");
        QTimer::singleShot(kNextQueryMs, this, &InnovateDataHandler::queryTimer);
        ceSent = true;
    } else if (!f3Sent) {
        stream.write(QByteArray(1, char(0xF3)));
        KLOG_DEBUG(logger, "F3 Sent");
        QTimer::singleShot(kNextQueryMs, this, &InnovateDataHandler::queryTimer);
        f3Sent = true;
    }
}

void InnovateDataHandler::onMTSPacketRead(InnovateMTSPacket packet)
{
    if (configChangedFlag) {
        config->load();
        configChangedFlag = false;
    }
    CJob job(kEcuName, sourceName.toStdString());
    job.endTime = QDateTime::currentMSecsSinceEpoch();

    if (packet.replyType != 0) {
        const QString code = QString::number(packet.replyType, 16);
        KLOG_DEBUG(logger, "Query response:%S", code);
        if (packet.replyType == 0xCE)
            readDeviceNames(packet);
        else if (packet.replyType == 0xF3)
            readDeviceTypes(packet);
        return;
    }

    KLOG_DEBUG(logger, "devTypes count:%d, devNames count:%d", devTypes.size(), devNames.size());
    if (devTypes.size() != devNames.size() || devTypes.isEmpty())
        return;
    int packetInd = 0;
    for (qsizetype h = 0; h < devTypes.size(); ++h) {
        const QString type = devTypes.at(h);
        QString name = devNames.at(h);
        if (config->hasInputConfig(name)) {
            fillJobResultsForDevice(job, name, packet, packetInd);
        } else if (config->deviceDef(type)) {
            KLOG_INFO(logger, "add new config for:%S", name);
            config->addNewConfig(name, type);
            config->load();
        } else {
            job.addResult(ExtSourceResults::real(
                kUnknownName, (type + QStringLiteral(" NOT DEFINED")).toStdString(), 0.0));
        }
    }
    job.duration = packet.interval;
    KLOG_DEBUG(logger, "emit job");
    JobResultRing::instance()->publish(JobPtr::create(std::move(job)), 0);
}

void InnovateDataHandler::readDeviceNames(const InnovateMTSPacket& packet)
{
    devNames.clear();
    const QString text = replyText(packet);
    const int count = recordCount(packet);
    for (int i = 0; i < count; ++i) {
        const QString name = text.mid(kRecordBytes * i, kRecordBytes).mid(1);
        KLOG_DEBUG(logger, "devname added:'%S'", name);
        devNames.append(name);
    }
    QHash<QString, int> seen;
    for (QString& name : devNames) {
        const int earlier = seen[name]++;
        if (earlier == 0)
            continue;
        if (earlier <= kSuffixCount)
            name += QLatin1Char(kSuffixLetters[earlier - 1]);
        else
            name += QLatin1Char('_') + QString::number(earlier);
    }
}

void InnovateDataHandler::readDeviceTypes(const InnovateMTSPacket& packet)
{
    devTypes.clear();
    const QString text = replyText(packet);
    const int count = recordCount(packet);
    for (int i = 0; i < count; ++i) {
        const QString type = text.mid(kRecordBytes * i + 2, 4);
        KLOG_DEBUG(logger, "devtype added:'%S'", type);
        devTypes.append(type);
    }
}

void InnovateDataHandler::fillJobResultsForDevice(CJob& job, QString& devName,
                                                  InnovateMTSPacket& packet, int& packetInd)
{
    const DeviceInputConfig* device = config->inputConfig(devName);
    if (!device)
        return;
    const int inputCount = int(device->inputs.size());
    const int channelsInPacket
        = std::clamp(packet.channelCount, 0, InnovateMTSPacket::kChannelCapacity);
    for (int k = 1; k <= inputCount; ++k, ++packetInd) {
        const auto input = device->inputs.constFind(k);
        // A gap in the numbers still takes its channel, so the devices after it stay aligned.
        if (input == device->inputs.cend())
            continue;
        const SensorFunction& function = input.value();
        KLOG_DEBUG(logger, "SensorFunction name:%S,packetInd:%d", function.name, packetInd);
        if (packetInd >= channelsInPacket) {
            if (!outsideLogged.contains(devName)) {
                outsideLogged.insert(devName);
                KLOG_WARN(logger, "%S: input %d reads channel %d of a packet with %d channels",
                          devName, k, packetInd, channelsInPacket);
            }
            continue;
        }
        const InnovateMTSChannel& channel = packet.channels[size_t(packetInd)];
        float value = 0.0f;
        if (function.name == QLatin1String(kLambdaFunction)) {
            if (channel.function == 0)
                KLOG_DEBUG(logger, "func== LAMBDA");
            else
                KLOG_WARN(logger, "func NOT LAMBDA");
            value = (float(channel.value) / 1000.0f + 0.5f) * float(packet.afrMultiplier) / 10.0f;
            if (channel.function == 1)
                value *= 10.0f;
            logLambdaVals(packet, value, packetInd);
        } else {
            value = float(channel.value) * ((function.max - function.min) / 1023.0f) + function.min;
            KLOG_DEBUG(logger, "SensorFunction AUX,unit:%S,name:'%S', value:%f,raw:%f",
                       function.unit, function.name, double(value), double(channel.value));
        }
        if (value > function.max)
            value = function.max;
        if (value < function.min)
            value = function.min;

        QString unit = function.unit;
        value = convertedValue(function.name, value, function.unit, function.unitNum, unit);
        CJobResult result = ExtSourceResults::real(
            (devName + QLatin1Char('_') + QString::number(k)).toStdString(),
            (devName + QLatin1Char('_') + function.name + QLatin1Char('_') + QString::number(k))
                .toStdString(),
            double(value));
        result.unit = unit.toStdString();
        job.addResult(std::move(result));
    }
}

float InnovateDataHandler::convertedValue(const QString& function, float value,
                                          const QString& inputUnit, int inputUnitNum, QString& unit)
{
    const SensorDef* definition = config->sensorDef(function);
    if (!definition || definition->unit.isEmpty() || definition->unit == inputUnit)
        return value;
    if (UnitConverter::canConvert(definition->unitNum, inputUnitNum))
        return float(UnitConverter::convert(definition->unitNum, inputUnitNum, value));
    // No rule for the pair: the reading as measured, in the unit it was measured in, rather
    // than the converter's -999 plotted and stored as a reading.
    const QString pair = definition->unit + QStringLiteral(" -> ") + inputUnit;
    if (!noRuleLogged.contains(pair)) {
        noRuleLogged.insert(pair);
        KLOG_INFO(logger, "no conversion %S for %S: the reading stays in %S", pair, function,
                  definition->unit);
    }
    unit = definition->unit;
    return value;
}

void InnovateDataHandler::logLambdaVals(InnovateMTSPacket& packet, double afr, int index)
{
    const InnovateMTSChannel& channel = packet.channels[size_t(index)];
    KLOG_DEBUG(logger, "lambda func:%d,lambda raw:%d,lambda afrmult:%d, afr:%f",
               int(channel.function), int(channel.value), int(packet.afrMultiplier), afr);
}
