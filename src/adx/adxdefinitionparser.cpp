/*
 * Reads the XML of an ADX file into an AdxDefinition. parseFile() loads the bytes and hands them
 * to parse(), which checks size and nesting before it builds the DOM, then reads the header, the
 * items and finally tests the monitor command. The header has to come before the items, because
 * its defaults fill gaps in the values. Malformed numbers do not stop parsing but become a
 * fallback or 0; references between items stay as ids and hashes and are resolved by later
 * queries, so items may stand in any order.
 */
#include "adx/adxdefinitionparser.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Carries the header's DEFAULTS to readValue(), which uses them for a value that leaves out its
// own size or flags. Without a DEFAULTS element these initial values hold.
struct ValueDefaults
{
    int sizeInBits = 8;
    bool isSigned = false;
    bool lsbFirst = false;
};

// Callers may pass null when they do not want the text. An empty text clears what an earlier call
// left in the string.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// A missing element yields a null QDomElement whose text is empty, so callers cannot tell a
// missing child from an empty one.
QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).text().trimmed();
}

// Accepts decimal or 0x-prefixed hex: "0x1F" gives 31. Text that is no integer, such as "12.5", or
// that does not fit an int, such as "0xFFFFFFFF", gives the fallback.
int integerText(const QString& text, int fallback)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toInt(&ok, 16)
        : text.toInt(&ok, 10);
    return ok ? value : fallback;
}

int integerChild(const QDomElement& parent, const QString& name, int fallback)
{
    return integerText(childText(parent, name), fallback);
}

// Unsigned counterpart of integerText() that covers all 32 bits, so "0xFFFFFFFF" is kept. Missing
// or malformed text gives 0, which the records take as "none". Also used for flags, operands and
// results, which are unsigned as well.
quint32 idHash(const QString& raw)
{
    const QString text = raw.trimmed();
    bool ok = false;
    const quint32 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toUInt(&ok, 16)
        : text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// "80 10 F0" gives three bytes. fromHex() skips characters that are not hex digits and reports no
// failure, so a malformed string still yields some bytes and a missing element yields none.
QByteArray hexBytesChild(const QDomElement& parent, const QString& name)
{
    QString text = parent.firstChildElement(name).text();
    text.removeIf([](QChar c) { return c.isSpace(); });
    return QByteArray::fromHex(text.toLatin1());
}

double realAttribute(const QDomElement& element, const QString& name)
{
    bool ok = false;
    const double value = element.attribute(name).toDouble(&ok);
    return ok ? value : 0;
}

// Qt's DOM reader takes time that grows with the square of the nesting depth, so the depth is
// checked with the stream reader first. A syntax error is left for the DOM reader to report.
bool nestingWithinLimit(const QByteArray& data, qint64* line)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The root element counts as level 1. Depth rises only on a start tag and falls on its end
        // tag, so siblings add nothing however many there are.
        if (token == QXmlStreamReader::StartElement && ++depth > AdxDefinitionParser::kMaxNesting) {
            *line = reader.lineNumber();
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

void readHeader(const QDomElement& root, AdxDefinition* definition, ValueDefaults* defaults)
{
    // Without a header the definition keeps its initial values. Its monitor command is then empty,
    // which checkMonitorCommand() refuses.
    const QDomElement header = root.firstChildElement(QStringLiteral("ADXHEADER"));
    if (header.isNull())
        return;
    definition->title = childText(header, QStringLiteral("desc"));
    definition->baud = integerChild(header, QStringLiteral("baud"), 9600);
    definition->parity = integerChild(header, QStringLiteral("parity"), 0);
    definition->connectCommand = childText(header, QStringLiteral("connectcmd"));
    definition->monitorCommand = childText(header, QStringLiteral("monitorcmd"));
    definition->disconnectCommand = childText(header, QStringLiteral("disconnectcmd"));

    const QDomElement values = header.firstChildElement(QStringLiteral("DEFAULTS"));
    if (values.isNull())
        return;
    // The "8" stands in only for a missing attribute. This plain toInt() takes decimal alone,
    // unlike integerChild(), so a hex size counts as malformed here.
    defaults->sizeInBits = values.attribute(QStringLiteral("datasizeinbits"), QStringLiteral("8"))
                               .toInt(); // a malformed number is 0, as files have it
    // Only the exact text "1" switches a flag on; "true" leaves it off.
    defaults->isSigned = values.attribute(QStringLiteral("signed")) == QLatin1String("1");
    defaults->lsbFirst = values.attribute(QStringLiteral("lsbfirst")) == QLatin1String("1");
}

void readCommand(const QDomElement& element, AdxCommand command, AdxDefinition* definition)
{
    command.bytes = hexBytesChild(element, QStringLiteral("bytestring"));
    command.baud = integerChild(element, QStringLiteral("baud"), 0);
    // Keyed by id, so a later command with the same id replaces the earlier one. Listen packets
    // behave alike.
    definition->commands.insert(command.id, command);
}

void readListenPacket(const QDomElement& element, AdxListenPacket packet, AdxDefinition* definition)
{
    packet.header = hexBytesChild(element, QStringLiteral("headerstring"));
    packet.bodyLength = integerChild(element, QStringLiteral("packetbodylength"), 0);
    packet.offsetInBody = integerChild(element, QStringLiteral("packetoffsetinbody"), 0);
    packet.timeoutMs = integerChild(element, QStringLiteral("listentimeout"), 500);
    packet.baud = integerChild(element, QStringLiteral("baud"), 0);
    definition->listenPackets.insert(packet.id, packet);
}

void readMacro(const QDomElement& element, const QString& id, AdxDefinition* definition)
{
    QList<AdxMacroNode> nodes;
    for (QDomElement node = element.firstChildElement(QStringLiteral("NODE")); !node.isNull();
         node = node.nextSiblingElement(QStringLiteral("NODE"))) {
        bool ok = false;
        // A count that is missing, malformed, zero or negative becomes 1, so a node always runs at
        // least once.
        const int repeat
            = node.attribute(QStringLiteral("repeatcount"), QStringLiteral("1")).toInt(&ok);
        nodes.append(AdxMacroNode{ node.attribute(QStringLiteral("commandID")),
                                   ok && repeat >= 1 ? repeat : 1 });
    }
    // The nodes keep their file order, which is the order the steps run in. Their names are not
    // checked here; one that matches nothing adds no step when the macro is expanded.
    definition->macros.insert(id, nodes);
    definition->macroTitles.insert(id, element.attribute(QStringLiteral("title")).trimmed());
    definition->macroOrder.append(id);
}

void readMath(const QDomElement& math, AdxValue* value)
{
    if (math.isNull())
        return;
    value->equation = math.attribute(QStringLiteral("equation")).trimmed();
    value->lookupIdHash = idHash(math.attribute(QStringLiteral("lookupidhash")));
    for (QDomElement var = math.firstChildElement(QStringLiteral("VAR")); !var.isNull();
         var = var.nextSiblingElement(QStringLiteral("VAR"))) {
        // Variables of other types are dropped. The link holds the target's hash, not a pointer,
        // so it may name a value that is read later.
        if (var.attribute(QStringLiteral("type")) == QLatin1String("link"))
            value->links.append(AdxVarLink{ var.attribute(QStringLiteral("varID")),
                                            idHash(var.attribute(QStringLiteral("linkIDHash"))) });
    }
}

void readValue(const QDomElement& element, AdxValue value, const ValueDefaults& defaults,
               AdxDefinition* definition)
{
    value.title = element.attribute(QStringLiteral("title"));
    value.units = childText(element, QStringLiteral("units"));
    value.parentCmdIdHash = idHash(childText(element, QStringLiteral("parentcmdidhash")));
    value.packetOffset = integerChild(element, QStringLiteral("packetoffset"), 0);
    value.sizeInBits = integerChild(element, QStringLiteral("sizeinbits"), defaults.sizeInBits);
    const QString flags = childText(element, QStringLiteral("flags"));
    // Flags text replaces both defaults together: "0" gives an unsigned value with the most
    // significant byte first, whatever the header says. "2" sets only lsbFirst and "3" sets both.
    if (flags.isEmpty()) {
        value.isSigned = defaults.isSigned;
        value.lsbFirst = defaults.lsbFirst;
    } else {
        const quint32 bits = idHash(flags);
        value.isSigned = bits & 0x1;
        value.lsbFirst = bits & 0x2;
    }
    value.digCount = integerChild(element, QStringLiteral("digcount"), 2);
    // Only output type 1 asks for integers; the fallback 3 serves as any other number would,
    // leaving the flag off.
    value.integerOutput = integerChild(element, QStringLiteral("outputtype"), 3) == 1;
    readMath(element.firstChildElement(QStringLiteral("MATH")), &value);
    definition->values.append(value);
}

void readBitmask(const QDomElement& element, AdxBitmask bitmask, AdxDefinition* definition)
{
    bitmask.title = element.attribute(QStringLiteral("title"));
    bitmask.parentCmdIdHash = idHash(childText(element, QStringLiteral("parentcmdidhash")));
    bitmask.packetOffset = integerChild(element, QStringLiteral("packetoffset"), 0);
    // With operand 0x04 and result 0x04, the byte 0x05 reads as on and 0x03 as off.
    bitmask.operand = idHash(childText(element, QStringLiteral("operand")));
    bitmask.result = idHash(childText(element, QStringLiteral("result")));
    definition->bitmasks.append(bitmask);
}

void readLookupTable(const QDomElement& element, AdxLookupTable table, AdxDefinition* definition)
{
    for (QDomElement entry = element.firstChildElement(QStringLiteral("tableentry"));
         !entry.isNull(); entry = entry.nextSiblingElement(QStringLiteral("tableentry"))) {
        table.entries.append(AdxLookupEntry{ realAttribute(entry, QStringLiteral("input")),
                                             realAttribute(entry, QStringLiteral("output")) });
    }
    // Keyed by hash, not id: a later table with the same hash replaces the earlier one. The
    // entries stay in file order, which decides between equal inputs in map().
    definition->lookupTables.insert(table.idHash, table);
}

// Works for any record with id and idHash members. The other fields keep their initial values
// until the matching reader fills them in.
template<typename Record> Record identified(const QString& id, quint32 hash)
{
    Record record;
    record.id = id;
    record.idHash = hash;
    return record;
}

void readItems(const QDomElement& root, const ValueDefaults& defaults, AdxDefinition* definition)
{
    // Visits the root's direct children only. Tags that match no branch are skipped, among them
    // the header, which has been read already.
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString id = element.attribute(QStringLiteral("id"));
        const quint32 hash = idHash(element.attribute(QStringLiteral("idhash")));
        const QString tag = element.tagName();
        if (tag == QLatin1String("ADXCSENDCOMMAND"))
            readCommand(element, identified<AdxCommand>(id, hash), definition);
        else if (tag == QLatin1String("ADXCLISTENPACKET"))
            readListenPacket(element, identified<AdxListenPacket>(id, hash), definition);
        else if (tag == QLatin1String("ADXMACRO"))
            readMacro(element, id, definition);
        else if (tag == QLatin1String("ADXVALUE"))
            readValue(element, identified<AdxValue>(id, hash), defaults, definition);
        else if (tag == QLatin1String("ADXBITMASK"))
            readBitmask(element, identified<AdxBitmask>(id, hash), definition);
        else if (tag == QLatin1String("ADXLOOKUPTABLE"))
            readLookupTable(element, identified<AdxLookupTable>(id, hash), definition);
    }
}

// The last step of parsing: a definition is usable when its monitor command reads a packet.
QString checkMonitorCommand(AdxDefinition* definition)
{
    const QString& monitor = definition->monitorCommand;
    bool cutOff = false;
    const bool hasSteps = !monitor.isEmpty() && !definition->steps(monitor, &cutOff).isEmpty();
    // Tested first, because a cut-off expansion also comes back empty and would otherwise be
    // reported as a missing monitor command.
    if (cutOff)
        return QStringLiteral("Command %1 expands to more than %2 steps")
            .arg(monitor)
            .arg(AdxDefinition::kMaxSteps);
    // Steps alone are not enough: a command that only sends has steps but no packet to read.
    if (!hasSteps || !definition->monitorPacket())
        return QStringLiteral("No usable monitor command (<monitorcmd>%1</monitorcmd>)")
            .arg(monitor);
    // The one place that marks a definition usable, reached only after both checks pass.
    definition->valid = true;
    return QString();
}

} // namespace

AdxDefinition AdxDefinitionParser::parse(const QByteArray& data, QString* error)
{
    // Checked before either XML reader runs, so their work is bounded by the size limit.
    // parseFile() relies on this check too.
    if (data.size() > kMaxFileBytes) {
        setError(error, QStringLiteral("File larger than %1 bytes").arg(kMaxFileBytes));
        return {};
    }
    if (qint64 line = 0; !nestingWithinLimit(data, &line)) {
        setError(error,
                 QStringLiteral("XML nesting deeper than %1 levels at line %2")
                     .arg(kMaxNesting)
                     .arg(line));
        return {};
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(data, &message, &line, &column)) {
        setError(error, QStringLiteral("XML error line %1: %2").arg(line).arg(message));
        return {};
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("ADXFORMAT")) {
        setError(error, QStringLiteral("Not an ADX file (root <%1>)").arg(root.tagName()));
        return {};
    }

    AdxDefinition definition;
    ValueDefaults defaults;
    readHeader(root, &definition, &defaults);
    readItems(root, defaults, &definition);
    // Overwrites the caller's text with an empty one on success. On failure the definition is
    // still returned with all it read but with valid false, so callers must test that flag.
    setError(error, checkMonitorCommand(&definition));
    return definition;
}

AdxDefinition AdxDefinitionParser::parseFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return {};
    }
    // One byte past the limit is enough to refuse the file; size() cannot be trusted for
    // devices and pipes.
    const QByteArray data = file.read(kMaxFileBytes + 1);
    // read() may return a short or empty array on failure, which looks like a short file; only the
    // error state tells them apart.
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return {};
    }
    return parse(data, error);
}
