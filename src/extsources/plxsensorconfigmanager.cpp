/*
 * Loads sensor definitions and unit choices from two XML files and writes the choices back.
 * Definitions are kept by address, and configurations in file order; both are plain pointers owned
 * here. Definitions must be read first, because each configuration takes its unit name from them
 * as it is read. Changes are composed in memory and saved as a whole file, and they reach the
 * loaded lists only through the next reload.
 */
#include "extsources/plxsensorconfigmanager.h"

#include "diagnostics/logformat.h"
#include "diagnostics/optionalconfigfile.h"
#include "extsources/configxml.h"
#include "extsources/xmltokencopy.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamWriter>

#include <memory>

namespace {

constexpr char kLoggerName[] = "plx";
constexpr char kDefinitionTag[] = "SensorDefinition";
constexpr char kConfigsRootTag[] = "SensorConfigs";
constexpr char kConfigTag[] = "SensorConfig";
constexpr char kAddressAttr[] = "address";
constexpr char kInstanceAttr[] = "instance";
constexpr char kUnitNumAttr[] = "unitNum";
constexpr char kUnitNameAttr[] = "name";
constexpr char kUnitNumberAttr[] = "num";
constexpr int kIndent = 1;

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// Copies the document token by token, so other entries, comments and a declaration stay as they
// are; false when it does not parse or holds no entry of that address and instance.
bool rewriteUnit(const QByteArray& original, int address, int instance, int unitNum,
                 QByteArray& rewritten)
{
    // The entry's tag is not compared, just as readConfigs() accepts each child of the root. Only
    // the first match is altered, which is the one findConf() returns when a pair occurs twice.
    XmlTokenCopy copy(original);
    bool matched = false;
    while (copy.readNext()) {
        const QXmlStreamReader& reader = copy.reader();
        if (!matched && reader.isStartElement() && copy.depth() == 2
            && ConfigXml::toInt(reader.attributes().value(text(kAddressAttr)).toString()) == address
            && ConfigXml::toInt(reader.attributes().value(text(kInstanceAttr)).toString())
                == instance) {
            matched = true;
            copy.copyStartElementWith(text(kUnitNumAttr), QString::number(unitNum));
            continue;
        }
        copy.copyCurrent();
    }
    // An error after the match still rejects the copy, so a document broken further down is not
    // saved cut short. The output argument is then left untouched.
    if (copy.hasError() || !matched)
        return false;
    rewritten = copy.result();
    return true;
}

} // namespace

// Reads nothing: both lists stay empty until reload() is called.
PLXSensorConfigManager::PLXSensorConfigManager(QObject* parent)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_configPath(text(kConfigPath))
    , m_defsPath(text(kDefsPath))
{
}

PLXSensorConfigManager::~PLXSensorConfigManager()
{
    // The containers hold plain pointers and would not free the objects themselves.
    clear();
}

void PLXSensorConfigManager::clear()
{
    // qDeleteAll() frees the objects but leaves their pointers in the container, so each call
    // needs the clear() after it.
    qDeleteAll(m_defs);
    m_defs.clear();
    qDeleteAll(m_configs);
    m_configs.clear();
}

void PLXSensorConfigManager::reload()
{
    clear();
    readDefs();
    readConfigs();
}

void PLXSensorConfigManager::readDefs()
{
    QDomDocument document;
    // Without definitions the configurations are still loaded, but their unit names stay empty and
    // sensorName() returns its fallback.
    if (!ConfigXml::readDocument(m_defsPath, document)) {
        OptionalConfigFile::instance().noteUnopened(m_defsPath, logger,
                                                    "defs config:%S not found!");
        return;
    }
    const QDomElement root = document.documentElement();
    KLOG_DEBUG(logger, "root: %S", root.tagName());
    const QDomNodeList definitions = document.elementsByTagName(text(kDefinitionTag));
    KLOG_DEBUG(logger, "Configuration blocks found: %d", definitions.count());
    for (int i = 0; i < definitions.count(); ++i) {
        // By position, whatever the tags: name, address, units.
        const QList<QDomElement> parts = ConfigXml::childElements(definitions.at(i));
        // Held by the unique_ptr until it goes into the hash. Parts the definition lacks leave the
        // members at their initial values.
        auto def = std::make_unique<PLXSensorDef>();
        if (parts.size() > 0) {
            def->name = parts.at(0).text();
            KLOG_DEBUG(logger, "name: %S", def->name);
        }
        if (parts.size() > 1) {
            def->address = ConfigXml::toInt(parts.at(1).text());
            KLOG_DEBUG(logger, "addr: %d", def->address);
        }
        if (parts.size() > 2) {
            for (const QDomElement& unit : ConfigXml::childElements(parts.at(2))) {
                const QString name = unit.attribute(text(kUnitNameAttr));
                const QString number = unit.attribute(text(kUnitNumberAttr));
                KLOG_DEBUG(logger, "unit name: %S", name);
                KLOG_DEBUG(logger, "unit num: %S", number);
                def->units.append({ name, number });
            }
        }
        // A later definition of an address replaces the earlier one.
        const int address = def->address;
        // insert() overwrites the stored pointer without freeing what it points to, so the earlier
        // definition is deleted first. For a new address this deletes null, which does nothing.
        delete m_defs.value(address, nullptr);
        m_defs.insert(address, def.release());
    }
}

void PLXSensorConfigManager::readConfigs()
{
    QDomDocument document;
    if (!ConfigXml::readDocument(m_configPath, document)) {
        OptionalConfigFile::instance().noteUnopened(m_configPath, logger, "sensor config: %S");
        return;
    }
    // Children are taken whatever their tag, and duplicates of an address and instance are all
    // kept.
    for (const QDomElement& entry : ConfigXml::childElements(document.documentElement())) {
        const QString address = entry.attribute(text(kAddressAttr));
        const QString instance = entry.attribute(text(kInstanceAttr));
        const QString unit = entry.attribute(text(kUnitNumAttr));
        KLOG_DEBUG(logger, "conf addr: %S", address);
        KLOG_DEBUG(logger, "conf inst: %S", instance);
        KLOG_DEBUG(logger, "conf unit: %S", unit);
        auto conf = std::make_unique<PLXSensorConf>();
        conf->address = ConfigXml::toInt(address);
        conf->instance = ConfigXml::toInt(instance);
        conf->unitNum = ConfigXml::toInt(unit);
        if (const PLXSensorDef* def = m_defs.value(conf->address, nullptr)) {
            for (const auto& [name, number] : def->units) {
                // A number that does not parse converts to 0, which would match a configured unit
                // 0; ok rules that out. It is tested after the conversion because toInt() sets it.
                bool ok = false;
                if (number.trimmed().toInt(&ok) == conf->unitNum && ok)
                    conf->unitName = name; // the last match wins
            }
        } else {
            // The configuration is kept all the same: its unit number still selects a formula, and
            // only the unit name stays empty.
            KLOG_WARN(logger, "address %d not found", conf->address);
        }
        m_configs.append(conf.release());
    }
}

const PLXSensorConf* PLXSensorConfigManager::findConf(int address, int instance) const
{
    // A linear search in file order, so the earliest of several duplicates wins. The pointer is
    // valid until the next reload().
    for (const PLXSensorConf* conf : m_configs) {
        if (conf->address == address && conf->instance == instance)
            return conf;
    }
    return nullptr;
}

QString PLXSensorConfigManager::sensorName(int address) const
{
    // An address without a definition and one whose name is empty are treated alike: address 30
    // becomes Sensor_30.
    if (const PLXSensorDef* def = m_defs.value(address, nullptr); def && !def->name.isEmpty())
        return def->name;
    return QStringLiteral("Sensor_%1").arg(address);
}

// Only the address and instance of conf are used, to find the entry in the file as it is now,
// which may have changed since the last reload. conf must come from the current lists, as a reload
// frees it.
bool PLXSensorConfigManager::updateSensorConf(const PLXSensorConf* conf, int unitNum)
{
    if (!conf)
        return false;
    QByteArray original;
    if (!ConfigXml::readFile(m_configPath, original)) {
        KLOG_ERROR(logger, "update sensor config: %S", m_configPath);
        return false;
    }
    QByteArray rewritten;
    if (!rewriteUnit(original, conf->address, conf->instance, unitNum, rewritten)) {
        KLOG_WARN(logger, "update sensor config: no entry for address %d instance %d in %S",
                  conf->address, conf->instance, m_configPath);
        return false;
    }
    return saveConfigFile(rewritten);
}

// Writes the entries in the order given, without removing duplicates. The unit name is left out,
// since readConfigs() takes it from the definitions. An empty list gives a file with just the root
// element.
bool PLXSensorConfigManager::writeConfig(QList<PLXSensorConf> configs)
{
    QByteArray content;
    QXmlStreamWriter writer(&content);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(kIndent);
    writer.writeStartElement(text(kConfigsRootTag));
    for (const PLXSensorConf& conf : configs) {
        // The attributes must follow directly: the writer adds them to the element it opened last.
        writer.writeEmptyElement(text(kConfigTag));
        writer.writeAttribute(text(kAddressAttr), QString::number(conf.address));
        writer.writeAttribute(text(kInstanceAttr), QString::number(conf.instance));
        writer.writeAttribute(text(kUnitNumAttr), QString::number(conf.unitNum));
    }
    writer.writeEndElement();
    // Automatic formatting starts the document with a line break of its own.
    if (content.startsWith('\n'))
        content.remove(0, 1);
    // Gives the file a final line break, which the writer does not add after the root's end tag.
    content.append('\n');
    return saveConfigFile(content);
}

bool PLXSensorConfigManager::removeConfigFile()
{
    QFile file(m_configPath);
    // Tested first because remove() fails on a missing file, which would be reported as an error.
    if (!file.exists())
        return true;
    if (file.remove())
        return true;
    KLOG_ERROR(logger, "cannot delete %S: %S", m_configPath, file.errorString());
    return false;
}

// Both ways of changing the file, a single unit or the whole list, end here with the complete new
// content.
bool PLXSensorConfigManager::saveConfigFile(const QByteArray& content)
{
    return ConfigXml::save(m_configPath, content, logger);
}
