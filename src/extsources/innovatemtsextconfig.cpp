/*
 * Holds the Innovate device, sensor and input records in memory, answers lookups in them, and
 * edits the input configuration file. An edit reads the file's bytes, has InputConfigWriter
 * produce the new text, saves it, and only then emits inputConfigChanged(). Edits leave the
 * in-memory tables alone, so lookups give the old records until load() runs again. addNewConfig()
 * draws on the loaded device and sensor tables, so load() has to come first for a new device to
 * get its default inputs.
 */
#include "extsources/innovatemtsextconfig.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/optionalconfigfile.h"
#include "diagnostics/tracescope.h"
#include "extsources/configxml.h"
#include "extsources/innovateconfigreader.h"
#include "extsources/inputconfigitem.h"
#include "extsources/inputconfigwriter.h"

#include <QFile>

namespace {

constexpr char kLoggerName[] = "innovate";
constexpr auto logger = &fileLogger<kLoggerName>;

// What a missing input configuration starts from.
constexpr char kEmptyInputConfigs[] = "<InputConfigs/>";

} // namespace

InnovateMTSExtConfig* InnovateMTSExtConfig::instance()
{
    // The static is a pointer that nothing here deletes, so no destructor runs at process exit,
    // when other statics may already be gone.
    static InnovateMTSExtConfig* const s_instance = new InnovateMTSExtConfig();
    return s_instance;
}

InnovateMTSExtConfig::InnovateMTSExtConfig(QObject* parent)
    : QObject(parent)
    , m_inputConfigsPath(QString::fromLatin1(kInputConfigsPath))
    , m_sensorDefsPath(QString::fromLatin1(kSensorDefsPath))
    , m_deviceDefsPath(QString::fromLatin1(kDeviceDefsPath))
{
}

void InnovateMTSExtConfig::load()
{
    KLOG_SCOPE(logger(), "ExtConfig::load()");
    m_deviceDefs = InnovateConfigReader::readDeviceDefs(m_deviceDefsPath);
    m_sensorDefs = InnovateConfigReader::readSensorDefs(m_sensorDefsPath);
    // Has to come last: it works from the sensor table read just above, and would otherwise use
    // that of the previous load, or an empty one.
    m_inputConfigs
        = InnovateConfigReader::readInputConfigs(m_inputConfigsPath, m_sensorDefs, m_units);
}

const SensorDef* InnovateMTSExtConfig::sensorDef(const QString& function) const
{
    const auto it = m_sensorDefs.constFind(function);
    return it == m_sensorDefs.cend() ? nullptr : &it.value();
}

const DeviceInputConfig* InnovateMTSExtConfig::inputConfig(const QString& sensorPrefix) const
{
    const auto it = m_inputConfigs.constFind(sensorPrefix);
    return it == m_inputConfigs.cend() ? nullptr : &it.value();
}

const DeviceDef* InnovateMTSExtConfig::deviceDef(const QString& devType) const
{
    const auto it = m_deviceDefs.constFind(devType);
    return it == m_deviceDefs.cend() ? nullptr : &it.value();
}

bool InnovateMTSExtConfig::hasInputConfig(const QString& sensorPrefix) const
{
    return m_inputConfigs.contains(sensorPrefix);
}

// Looks for an existing device in the file's text and not in m_inputConfigs, so a device added
// since the last load() is found too.
bool InnovateMTSExtConfig::addNewConfig(const QString& name, const QString& devType)
{
    KLOG_DEBUG(logger(), ">addNewConfig, name:%S", name);
    QByteArray original;
    if (!QFile::exists(m_inputConfigsPath)) {
        // The first device of a fresh install starts the file.
        OptionalConfigFile::instance().noteUnopened(m_inputConfigsPath, logger(),
                                                    "can't open file error: %S");
        original = kEmptyInputConfigs;
    } else if (!ConfigXml::readFile(m_inputConfigsPath, original)) {
        // Starting afresh here would drop every device the unreadable file holds.
        KLOG_ERROR(logger(), "can't open file error: %S; nothing written", m_inputConfigsPath);
        return false;
    } else if (original.trimmed().isEmpty()) {
        // A blank file has no root element and would not parse, so it is treated like a missing
        // one.
        original = kEmptyInputConfigs;
    }

    QList<InputConfigWriter::NewInput> inputs;
    // An unknown devType is no error: the list stays empty and the device is written without
    // inputs.
    if (const DeviceDef* def = deviceDef(devType)) {
        for (const QString& function : def->defaultFuncs) {
            // The unit stays kNoUnit when the function has no sensor record or its unit has no id.
            // List order decides the input numbers: three default functions become inputs 1, 2 and
            // 3.
            InputConfigWriter::NewInput input{ function, UnitConverter::kNoUnit };
            if (const SensorDef* sensor = sensorDef(function)) {
                if (const int unit = m_units.unitId(sensor->unit); unit >= 0)
                    input.unitNum = unit;
            }
            inputs.append(input);
        }
    }

    QByteArray rewritten;
    switch (InputConfigWriter::appendDevice(original, name, devType, inputs, rewritten)) {
    case InputConfigWriter::AppendResult::Appended:
        break;
    case InputConfigWriter::AppendResult::DeviceExists:
        // Appending again would only grow the file: the first entry is the one read.
        KLOG_WARN(logger(), "addNewConfig: %S has an input configuration already in %S", name,
                  m_inputConfigsPath);
        return false;
    case InputConfigWriter::AppendResult::NotParsed:
        KLOG_ERROR(logger(), "addNewConfig: %S does not parse; nothing written",
                   m_inputConfigsPath);
        return false;
    }
    if (!saveInputConfigs(rewritten))
        return false;
    KLOG_DEBUG(logger(), "xml:%S", rewritten);
    KLOG_DEBUG(logger(), "<addNewConfig");
    // Emitted after the save, so a slot that calls load() at once reads the new device.
    emit inputConfigChanged();
    return true;
}

bool InnovateMTSExtConfig::updateSensorConfg(const InputConfigItem& /*item*/,
                                             const InputConfigItem& changed)
{
    QByteArray original;
    // A missing file is a failure here, unlike in addNewConfig(): there is no input to change.
    if (!ConfigXml::readFile(m_inputConfigsPath, original)) {
        KLOG_ERROR(logger(), "input config: %S", m_inputConfigsPath);
        return false;
    }
    QByteArray rewritten;
    // Also true when no input matches; the file is then saved with the same content and the change
    // is announced all the same.
    if (!InputConfigWriter::updateInput(original, changed, rewritten)) {
        KLOG_ERROR(logger(), "updateSensorConfg: %S does not parse; nothing written",
                   m_inputConfigsPath);
        return false;
    }
    if (!saveInputConfigs(rewritten))
        return false;
    emit inputConfigChanged();
    return true;
}

void InnovateMTSExtConfig::announceInputConfigChange()
{
    emit inputConfigChanged();
}

bool InnovateMTSExtConfig::saveInputConfigs(const QByteArray& content)
{
    return ConfigXml::save(m_inputConfigsPath, content, logger());
}
