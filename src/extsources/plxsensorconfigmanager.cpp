#include "extsources/plxsensorconfigmanager.h"

#include "diagnostics/logformat.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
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

// Missing or not a number: 0.
int intValue(const QString& value)
{
    return value.trimmed().toInt();
}

QList<QDomElement> childElements(const QDomNode& parent)
{
    QList<QDomElement> elements;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        elements.append(e);
    return elements;
}

bool readDocument(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A document that does not parse reads as one without entries.
    document.setContent(&file);
    return true;
}

// The start tag of the matching entry, with unitNum replaced (or added) and everything else kept.
void writeEntryWithUnit(QXmlStreamReader& reader, QXmlStreamWriter& writer, int unitNum)
{
    writer.writeStartElement(reader.qualifiedName().toString());
    for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
        writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
    bool written = false;
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        if (attribute.qualifiedName() == QLatin1String(kUnitNumAttr)) {
            writer.writeAttribute(attribute.qualifiedName().toString(), QString::number(unitNum));
            written = true;
        } else {
            writer.writeAttribute(attribute);
        }
    }
    if (!written)
        writer.writeAttribute(text(kUnitNumAttr), QString::number(unitNum));
}

// Copies the document token by token, so other entries, comments and a declaration stay as they
// are; false when it does not parse or holds no entry of that address and instance.
bool rewriteUnit(const QByteArray& original, int address, int instance, int unitNum,
                 QByteArray& rewritten)
{
    QXmlStreamReader reader(original);
    QXmlStreamWriter writer(&rewritten);
    int depth = 0;
    bool matched = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            return false;
        if (token == QXmlStreamReader::StartDocument) {
            if (!reader.documentVersion().isEmpty()) {
                writer.writeCurrentToken(reader);
                // The reader reports no white space outside the root element.
                writer.writeCharacters(QStringLiteral("\n"));
            }
            continue;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (depth == 2 && !matched
                && intValue(attributes.value(text(kAddressAttr)).toString()) == address
                && intValue(attributes.value(text(kInstanceAttr)).toString()) == instance) {
                matched = true;
                writeEntryWithUnit(reader, writer, unitNum);
                continue;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
        writer.writeCurrentToken(reader);
    }
    return matched;
}

} // namespace

PLXSensorConfigManager::PLXSensorConfigManager(QObject* parent)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_configPath(text(kConfigPath))
    , m_defsPath(text(kDefsPath))
{
}

PLXSensorConfigManager::~PLXSensorConfigManager()
{
    clear();
}

void PLXSensorConfigManager::clear()
{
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
    if (!readDocument(m_defsPath, document)) {
        KLOG_ERROR(logger, "defs config:%S not found!", m_defsPath);
        return;
    }
    const QDomElement root = document.documentElement();
    KLOG_DEBUG(logger, "root: %S", root.tagName());
    const QDomNodeList definitions = document.elementsByTagName(text(kDefinitionTag));
    KLOG_DEBUG(logger, "Configuration blocks found: %d", definitions.count());
    for (int i = 0; i < definitions.count(); ++i) {
        // By position, whatever the tags: name, address, units.
        const QList<QDomElement> parts = childElements(definitions.at(i));
        auto def = std::make_unique<PLXSensorDef>();
        if (parts.size() > 0) {
            def->name = parts.at(0).text();
            KLOG_DEBUG(logger, "name: %S", def->name);
        }
        if (parts.size() > 1) {
            def->address = intValue(parts.at(1).text());
            KLOG_DEBUG(logger, "addr: %d", def->address);
        }
        if (parts.size() > 2) {
            for (const QDomElement& unit : childElements(parts.at(2))) {
                const QString name = unit.attribute(text(kUnitNameAttr));
                const QString number = unit.attribute(text(kUnitNumberAttr));
                KLOG_DEBUG(logger, "unit name: %S", name);
                KLOG_DEBUG(logger, "unit num: %S", number);
                def->units.append({ name, number });
            }
        }
        // A later definition of an address replaces the earlier one.
        const int address = def->address;
        delete m_defs.value(address, nullptr);
        m_defs.insert(address, def.release());
    }
}

void PLXSensorConfigManager::readConfigs()
{
    QDomDocument document;
    if (!readDocument(m_configPath, document)) {
        KLOG_ERROR(logger, "sensor config: %S", m_configPath);
        return;
    }
    for (const QDomElement& entry : childElements(document.documentElement())) {
        const QString address = entry.attribute(text(kAddressAttr));
        const QString instance = entry.attribute(text(kInstanceAttr));
        const QString unit = entry.attribute(text(kUnitNumAttr));
        KLOG_DEBUG(logger, "conf addr: %S", address);
        KLOG_DEBUG(logger, "conf inst: %S", instance);
        KLOG_DEBUG(logger, "conf unit: %S", unit);
        auto conf = std::make_unique<PLXSensorConf>();
        conf->address = intValue(address);
        conf->instance = intValue(instance);
        conf->unitNum = intValue(unit);
        if (const PLXSensorDef* def = m_defs.value(conf->address, nullptr)) {
            for (const auto& [name, number] : def->units) {
                bool ok = false;
                if (number.trimmed().toInt(&ok) == conf->unitNum && ok)
                    conf->unitName = name; // the last match wins
            }
        } else {
            KLOG_WARN(logger, "address %d not found", conf->address);
        }
        m_configs.append(conf.release());
    }
}

const PLXSensorConf* PLXSensorConfigManager::findConf(int address, int instance) const
{
    for (const PLXSensorConf* conf : m_configs) {
        if (conf->address == address && conf->instance == instance)
            return conf;
    }
    return nullptr;
}

QString PLXSensorConfigManager::sensorName(int address) const
{
    if (const PLXSensorDef* def = m_defs.value(address, nullptr); def && !def->name.isEmpty())
        return def->name;
    return QStringLiteral("Sensor_%1").arg(address);
}

bool PLXSensorConfigManager::updateSensorConf(const PLXSensorConf* conf, int unitNum)
{
    if (!conf)
        return false;
    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_ERROR(logger, "update sensor config: %S", m_configPath);
        return false;
    }
    const QByteArray original = file.readAll();
    file.close();
    QByteArray rewritten;
    if (!rewriteUnit(original, conf->address, conf->instance, unitNum, rewritten)) {
        KLOG_WARN(logger, "update sensor config: no entry for address %d instance %d in %S",
                  conf->address, conf->instance, m_configPath);
        return false;
    }
    return saveConfigFile(rewritten);
}

bool PLXSensorConfigManager::writeConfig(QList<PLXSensorConf> configs)
{
    QByteArray content;
    QXmlStreamWriter writer(&content);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(kIndent);
    writer.writeStartElement(text(kConfigsRootTag));
    for (const PLXSensorConf& conf : configs) {
        writer.writeEmptyElement(text(kConfigTag));
        writer.writeAttribute(text(kAddressAttr), QString::number(conf.address));
        writer.writeAttribute(text(kInstanceAttr), QString::number(conf.instance));
        writer.writeAttribute(text(kUnitNumAttr), QString::number(conf.unitNum));
    }
    writer.writeEndElement();
    // Automatic formatting starts the document with a line break of its own.
    if (content.startsWith('\n'))
        content.remove(0, 1);
    content.append('\n');
    return saveConfigFile(content);
}

bool PLXSensorConfigManager::removeConfigFile()
{
    QFile file(m_configPath);
    if (!file.exists())
        return true;
    if (file.remove())
        return true;
    KLOG_ERROR(logger, "cannot delete %S: %S", m_configPath, file.errorString());
    return false;
}

bool PLXSensorConfigManager::saveConfigFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(m_configPath).path());
    QString reason;
    if (WholeFile::writeText(m_configPath, content, &reason))
        return true;
    KLOG_ERROR(logger, "can't open file error: %S: %S; the old file is kept", m_configPath, reason);
    return false;
}
