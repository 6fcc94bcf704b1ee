#include "extsources/innovateconfigreader.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "diagnostics/optionalconfigfile.h"
#include "extsources/configxml.h"
#include "extsources/unitconverter.h"

#include <QDomDocument>

namespace {

constexpr char kLoggerName[] = "innovate";
constexpr auto logger = &fileLogger<kLoggerName>;

// Descendants of the root only, in document order.
QList<QDomElement> elementsBelowRoot(const QDomDocument& document, const QString& tag)
{
    QList<QDomElement> elements;
    const QDomNodeList nodes = document.documentElement().elementsByTagName(tag);
    for (int i = 0; i < nodes.count(); ++i)
        elements.append(nodes.at(i).toElement());
    return elements;
}

// A missing or empty number is "no unit"; other text that is no number reads as 0.
int unitNumber(const QString& attribute)
{
    return attribute.trimmed().isEmpty() ? UnitConverter::kNoUnit : ConfigXml::toInt(attribute);
}

// Logs the template, with the path, when the file cannot be opened: an absent file is the
// normal state of a fresh install.
bool openDocument(const QString& path, QDomDocument& document, const char* notFound)
{
    if (ConfigXml::readDocument(path, document))
        return true;
    OptionalConfigFile::instance().noteUnopened(path, logger(), notFound);
    return false;
}

QString childText(const QList<QDomElement>& children, int index)
{
    return index < children.size() ? children.at(index).text().trimmed() : QString();
}

} // namespace

namespace InnovateConfigReader {

QHash<QString, DeviceDef> readDeviceDefs(const QString& path)
{
    QHash<QString, DeviceDef> defs;
    QDomDocument document;
    if (!openDocument(path, document, "device defs config:%S not found!"))
        return defs;
    KLOG_DEBUG(logger(), "root: %S", document.documentElement().tagName());
    for (const QDomElement& dev : elementsBelowRoot(document, QStringLiteral("dev"))) {
        DeviceDef def;
        def.name = dev.attribute(QStringLiteral("type"));
        def.description = dev.attribute(QStringLiteral("description"));
        int channel = 0;
        for (const QDomElement& element : ConfigXml::childElements(dev)) {
            ++channel;
            def.defaultFuncs.insert(channel, element.attribute(QStringLiteral("defaultFunc")));
            QStringList functions;
            const QDomNodeList nodes = element.elementsByTagName(QStringLiteral("function"));
            for (int i = 0; i < nodes.count(); ++i)
                functions.append(nodes.at(i).toElement().attribute(QStringLiteral("name")));
            def.functions.insert(channel, functions);
        }
        defs.insert(def.name, def);
    }
    KLOG_DEBUG(logger(), "deviceDefs count: %d", defs.size());
    return defs;
}

QHash<QString, SensorDef> readSensorDefs(const QString& path)
{
    QHash<QString, SensorDef> defs;
    QDomDocument document;
    if (!openDocument(path, document, "defs config:%S not found!"))
        return defs;
    for (const QDomElement& entry : elementsBelowRoot(document, QStringLiteral("Configuration"))) {
        const QList<QDomElement> parts = ConfigXml::childElements(entry);
        SensorDef def;
        def.name = childText(parts, 0);
        def.unit = childText(parts, 1);
        if (parts.size() > 1)
            def.unitNum = unitNumber(parts.at(1).attribute(QStringLiteral("num")));
        def.min = childText(parts, 2).toFloat();
        def.max = childText(parts, 3).toFloat();
        KLOG_DEBUG(logger(), "add sensor def:%S,%S,min:%f,max:%f", def.name, def.unit, def.min,
                   def.max);
        defs.insert(def.name, def);
    }
    return defs;
}

QHash<QString, DeviceInputConfig> readInputConfigs(const QString& path,
                                                   const QHash<QString, SensorDef>& sensorDefs,
                                                   const UnitConverter& units)
{
    QHash<QString, DeviceInputConfig> configs;
    QDomDocument document;
    if (!openDocument(path, document, "input config: %S"))
        return configs;
    for (const QDomElement& device : ConfigXml::childElements(document.documentElement())) {
        DeviceInputConfig config;
        config.sensorPrefix = device.attribute(QStringLiteral("SensorPrefix"));
        config.devType = device.attribute(QStringLiteral("devType"));
        KLOG_DEBUG(logger(), "SensorPrefix:%S,devType:'%S'", config.sensorPrefix, config.devType);
        for (const QDomElement& input : ConfigXml::childElements(device)) {
            const QList<QDomElement> parts = ConfigXml::childElements(input);
            const int number = ConfigXml::toInt(childText(parts, 0));
            const QString function = childText(parts, 1);
            const auto def = sensorDefs.constFind(function);
            if (def == sensorDefs.cend()) {
                KLOG_ERROR(logger(), "SensorConfig:%S not found!!(device:%S,type:'%S')", function,
                           config.sensorPrefix, config.devType);
                continue;
            }
            SensorFunction sensor;
            sensor.name = def->name;
            sensor.min = def->min;
            sensor.max = def->max;
            // An unnamed definition matches an input that has no second part.
            sensor.unitNum = unitNumber(
                parts.size() > 1 ? parts.at(1).attribute(QStringLiteral("unitNum")) : QString());
            sensor.unit = units.unitName(sensor.unitNum);
            config.inputs.insert(number, sensor);
            KLOG_DEBUG(logger(), "Added device:%S, input#%d,SensorFunc:%S", config.sensorPrefix,
                       number, sensor.name);
        }
        if (!config.inputs.isEmpty())
            configs.insert(config.sensorPrefix, config);
    }
    return configs;
}

} // namespace InnovateConfigReader
