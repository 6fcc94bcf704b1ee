/*
 * Turns blocks of serial bytes into jobs of named, scaled sensor results. Each block goes through
 * the frame assembler; a completed frame is cut into five-byte records, and each record is
 * labelled from the configuration and converted. The file watcher merely sets flags, which the
 * next block acts on, so the configuration and the label cache are not changed under the worker
 * thread. Without a configuration file, a complete frame supplies the sensors for a first one.
 */
#include "extsources/plxdatahandler.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourceresults.h"
#include "extsources/plxconversion.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>

namespace {

constexpr char kLoggerName[] = "plx";
// Two bytes of address, one of instance, two of reading.
constexpr int kRecordBytes = 5;

QString configPath()
{
    return QString::fromLatin1(PLXSensorConfigManager::kConfigPath);
}

// The high byte counts in steps of 64: 0x05 and 0x20 give 5 * 64 + 32 = 352, and the largest
// well-formed pair, 63 and 63, gives 4095.
int sixBitPair(char high, char low)
{
    // Combined as signed bytes; within a well-formed frame all are below 0x40.
    return static_cast<signed char>(high) * 64 + static_cast<signed char>(low);
}

} // namespace

PLXDataHandler::PLXDataHandler(QObject* parent)
    : QObject(parent)
    , portSettings(ExtSerialSettings::eightNoneOne(19200))
{
    logger = log4cplus::Logger::getInstance(kLoggerName);
    // Before any runner exists; afterwards only the worker thread touches the manager.
    configManager.reload();
    connect(&configWatcher, &QFileSystemWatcher::fileChanged, this, &PLXDataHandler::fileChanged);
    watchConfigFile();
    // A file that exists but cannot be opened counts as missing here too.
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        createConfig.store(true);
}

void PLXDataHandler::setSerialSettings(const SerialPortSettings& settings)
{
    portSettings = settings;
}

void PLXDataHandler::watchConfigFile()
{
    // The watcher can only take a path that exists, so a missing file is added later, once it has
    // been written.
    const QString path = configPath();
    if (QFile::exists(path) && !configWatcher.files().contains(path))
        configWatcher.addPath(path);
}

void PLXDataHandler::fileChanged(const QString&)
{
    reloadPending.store(true);
    if (!QFile::exists(configPath()))
        createConfig.store(true);
    else
        watchConfigFile(); // a file replaced by a safe write is a new file to the watcher
}

void PLXDataHandler::onDataReceived(QByteArray& data, CJob& job, bool& ready)
{
    KLOG_DEBUG(logger, "onDataReceived, length:%d", data.size());
    KLOG_DEBUG(logger, "'%S'", data.toHex());
    // Reads and clears the flag in one step, before the reload, so a change reported during the
    // reload sets it again and the next block reloads once more.
    if (reloadPending.exchange(false))
        reloadConfig();
    job.jobName = kJobName;
    job.ecu = kEcuName;
    job.endTime = QDateTime::currentMSecsSinceEpoch();

    const bool complete = frameAssembler.feed(data);
    KLOG_DEBUG(logger, "curBuf data:'%S'", frameAssembler.pendingFrame().toHex());
    // The assembler's count never goes back, so the flag is what limits this to a single warning.
    if (frameAssembler.droppedFrames() > 0 && !droppedFramesLogged) {
        droppedFramesLogged = true;
        KLOG_WARN(logger,
                  "a frame grew past %d bytes without an end byte (wrong baud rate?); dropped, "
                  "further drops are not logged",
                  PLXFrameAssembler::kMaxFrameBytes);
    }
    // The caller's block is replaced: it gets back the whole frame, or the part gathered so far.
    data = complete ? frameAssembler.completedFrame() : frameAssembler.pendingFrame();
    if (!complete) {
        KLOG_DEBUG(logger, "data NOT valid:'%S'", data.toHex());
        return;
    }
    KLOG_DEBUG(logger, "data valid:'%S'", data.toHex());
    decodeFrame(data, job);
    ready = true;
}

// Offset 0 is the start byte. A 12-byte frame yields records at 1 and 6; with 11 bytes the second
// is skipped, because 6 + 5 is not below 11.
void PLXDataHandler::decodeFrame(const QByteArray& frame, CJob& job)
{
    // Read once, so that a flag set by the GUI thread midway cannot make the file from half a
    // frame.
    const bool collect = createConfig.load();
    job.results.reserve(size_t(frame.size() / kRecordBytes));
    if (collect)
        pendingConfigs.clear(); // the file is written from this frame alone
    const char* bytes = frame.constData();
    // A record counts only when the whole of it and the end byte follow.
    for (qsizetype offset = 1; offset + kRecordBytes < frame.size(); offset += kRecordBytes) {
        const char* record = bytes + offset;
        KLOG_DEBUG(logger, "raw sensor data:'%S'", frame.mid(offset, kRecordBytes).toHex());
        job.results.push_back(fillJobResult(record));
        if (collect)
            pendingConfigs.append({ sixBitPair(record[0], record[1]), record[2], 0, QString() });
    }
    if (collect)
        writeFirstConfig();
}

// Runs after the frame has been decoded, so the new configuration takes effect from the next
// frame. The flag is cleared only once the write has succeeded.
void PLXDataHandler::writeFirstConfig()
{
    if (!configManager.writeConfig(pendingConfigs))
        return; // logged; the next complete frame tries again
    createConfig.store(false);
    reloadConfig();
    // Queued because this is the worker thread, while the watcher belongs to the GUI thread.
    QMetaObject::invokeMethod(
        this, [this] { watchConfigFile(); }, Qt::QueuedConnection);
}

void PLXDataHandler::reloadConfig()
{
    // The labels hold copies of the configuration's texts and units, so without the clear below
    // the old choices would go on being used.
    configManager.reload();
    labels.clear();
}

// The reference points into the cache, and a later insertion or a reload may invalidate it; use it
// before asking for another sensor.
const PLXDataHandler::SensorLabels& PLXDataHandler::labelsFor(int address, int instance)
{
    // The address fills the upper 32 bits. The instance goes through quint32 so that a negative
    // one cannot spread its sign into them.
    const qint64 key = (qint64(address) << 32) | quint32(instance);
    auto it = labels.find(key);
    if (it != labels.end())
        return *it;
    SensorLabels made;
    if (const PLXSensorConf* conf = configManager.findConf(address, instance)) {
        made.unitNum = conf->unitNum;
        made.unit = conf->unitName.toStdString();
    } else {
        // Unit 0 and an empty unit text remain, and are cached as well, so this is looked up again
        // only after a reload.
        KLOG_DEBUG(logger, "could not find conf for address:%d", address);
    }
    made.name = PLXConversion::resultName(address, instance).toStdString();
    made.displayName
        = (configManager.sensorName(address) + QStringLiteral(" #") + QString::number(instance))
              .toStdString();
    return *labels.insert(key, std::move(made));
}

CJobResult PLXDataHandler::fillJobResult(const char* record)
{
    // For example, the bytes 00 04 00 05 20 (hex) are address 4, instance 0, raw 352; in unit 0
    // that is 352 / 22.73, about 15.49.
    const int address = sixBitPair(record[0], record[1]);
    const int instance = static_cast<signed char>(record[2]);
    const int raw = sixBitPair(record[3], record[4]);
    const SensorLabels& sensor = labelsFor(address, instance);
    const double value = convert(address, sensor.unitNum, raw);
    CJobResult result = ExtSourceResults::real(sensor.name, sensor.displayName, value);
    result.comment = sensor.displayName;
    result.unit = sensor.unit;
    KLOG_DEBUG(logger, "addr:%d,instance:%d,data:%d, dataval:%f,unitName:%S", address, instance,
               raw, value, sensor.unit);
    return result;
}

double PLXDataHandler::convert(int address, int unitNum, int raw)
{
    if (const std::optional<double> value = PLXConversion::convert(address, unitNum, raw))
        return *value;
    // Same packing as the label key, with the unit in the lower half; each pair is warned about
    // once.
    const qint64 pair = (qint64(address) << 32) | quint32(unitNum);
    if (!unlistedConversionsLogged.contains(pair)) {
        unlistedConversionsLogged.insert(pair);
        KLOG_WARN(logger, "no conversion for address %d unit %d; showing the raw value", address,
                  unitNum);
    }
    return raw;
}
