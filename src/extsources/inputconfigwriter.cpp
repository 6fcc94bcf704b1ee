/*
 * Edits the input configuration as a stream: each token of the original is copied to a writer, and
 * the two functions step in only where something changes. Depth is their guide: the root is at 1,
 * devices at 2, inputs at 3, and an input's parts, the number and then the config, at 4. The
 * output argument is set only after the whole document was read without error, so on a refusal it
 * keeps its old value.
 */
#include "extsources/inputconfigwriter.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "extsources/configxml.h"
#include "extsources/inputconfigitem.h"
#include "extsources/xmltokencopy.h"

namespace {

constexpr char kLoggerName[] = "innovate";
constexpr auto logger = &fileLogger<kLoggerName>;

const QString kDeviceTag = QStringLiteral("InputConfig");
const QString kPrefixAttr = QStringLiteral("SensorPrefix");
const QString kTypeAttr = QStringLiteral("devType");
const QString kUnitNumAttr = QStringLiteral("unitNum");

// line(2) gives a line break and two spaces. It is written as ordinary text, so only the new parts
// are indented by it.
QString line(int level)
{
    return QLatin1Char('\n') + QString(level, QLatin1Char(' '));
}

// The device at depth 2, its closing tag left on the line it was started on.
void writeDevice(QXmlStreamWriter& writer, const QString& sensorPrefix, const QString& devType,
                 const QList<InputConfigWriter::NewInput>& inputs)
{
    writer.writeStartElement(kDeviceTag);
    writer.writeAttribute(kPrefixAttr, sensorPrefix);
    writer.writeAttribute(kTypeAttr, devType);
    int number = 0;
    for (const InputConfigWriter::NewInput& input : inputs) {
        writer.writeCharacters(line(2));
        writer.writeStartElement(QStringLiteral("input"));
        writer.writeCharacters(line(3));
        // Incremented before use, so the first input gets 1. The number has to precede the config,
        // because updateInput() tells the two apart by position.
        writer.writeTextElement(QStringLiteral("number"), QString::number(++number));
        writer.writeCharacters(line(3));
        writer.writeStartElement(QStringLiteral("config"));
        if (input.unitNum != UnitConverter::kNoUnit)
            writer.writeAttribute(kUnitNumAttr, QString::number(input.unitNum));
        if (!input.function.isEmpty())
            writer.writeCharacters(input.function);
        writer.writeEndElement();
        writer.writeCharacters(line(2));
        writer.writeEndElement();
    }
    // Without inputs no break is written, and the end tag follows the start tag directly.
    if (!inputs.isEmpty())
        writer.writeCharacters(line(1));
    writer.writeEndElement();
}

} // namespace

namespace InputConfigWriter {

AppendResult appendDevice(const QByteArray& original, const QString& sensorPrefix,
                          const QString& devType, const QList<NewInput>& inputs,
                          QByteArray& rewritten)
{
    XmlTokenCopy copy(original);
    QXmlStreamWriter& writer = copy.writer();
    // White space inside the root is held back until it is known whether the root's end tag
    // follows, before which the new device goes on a line of its own.
    QString space;
    while (copy.readNext()) {
        const QXmlStreamReader& reader = copy.reader();
        if (copy.depth() == 1 && reader.isWhitespace()) {
            space += reader.text();
            continue;
        }
        if (copy.depth() == 1 && reader.isEndElement()) {
            // Splits the held space at its last break, so the end tag keeps its indent. For a root
            // holding nothing there is no break: one is added, the device goes on the next line
            // after one space, and the end tag on the line below. For a break and two spaces, the
            // two spaces move to the line of the end tag.
            const qsizetype lastBreak = space.lastIndexOf(QLatin1Char('\n'));
            const QString before
                = lastBreak < 0 ? space + QLatin1Char('\n') : space.left(lastBreak + 1);
            const QString endIndent = lastBreak < 0 ? QString() : space.mid(lastBreak + 1);
            writer.writeCharacters(before + QLatin1Char(' '));
            writeDevice(writer, sensorPrefix, devType, inputs);
            writer.writeCharacters(QLatin1Char('\n') + endIndent);
            space.clear();
            copy.copyCurrent();
            continue;
        }
        // Another token follows, so the held space was ordinary spacing between children and goes
        // out unchanged.
        if (!space.isEmpty()) {
            writer.writeCharacters(space);
            space.clear();
        }
        // Only the prefix decides, whatever the element's name or devType. Reading stops here, so
        // an error further down is not noticed.
        if (copy.depth() == 2 && reader.isStartElement()
            && reader.attributes().value(kPrefixAttr) == sensorPrefix)
            return AppendResult::DeviceExists;
        copy.copyCurrent();
    }
    // The loop also ends at a parse error, and the text written up to there is incomplete.
    if (copy.hasError())
        return AppendResult::NotParsed;
    rewritten = copy.result();
    return AppendResult::Appended;
}

bool updateInput(const QByteArray& original, const InputConfigItem& changed, QByteArray& rewritten)
{
    XmlTokenCopy copy(original);
    QXmlStreamWriter& writer = copy.writer();
    // Set anew at each start tag at depth 2, so it holds until the next device begins.
    bool inDevice = false;
    int part = 0; // of the current input
    QString number;
    while (copy.readNext()) {
        const QXmlStreamReader& reader = copy.reader();
        const int depth = copy.depth();
        if (reader.isStartElement() && depth == 2) {
            const QString prefix = reader.attributes().value(kPrefixAttr).toString();
            KLOG_DEBUG(logger(), "SensorPrefix:%S", prefix);
            inDevice = prefix == changed.sensorPrefix;
        } else if (inDevice && reader.isStartElement() && depth == 3) {
            // Starts each input afresh; otherwise the digits of the previous number would be
            // joined to this one's.
            part = 0;
            number.clear();
        } else if (inDevice && reader.isStartElement() && depth == 4) {
            ++part;
            // By the second part the number's text is complete. To change input 2, an input whose
            // first part reads "2" matches here and its second part is replaced; element names are
            // not looked at.
            if (part == 2 && ConfigXml::toInt(number) == changed.inputNumber) {
                // Without a unit number the start tag is copied as it stands, so a unitNum already
                // there remains.
                if (changed.unitNum == UnitConverter::kNoUnit)
                    copy.copyCurrent();
                else
                    copy.copyStartElementWith(kUnitNumAttr, QString::number(changed.unitNum));
                if (!changed.inputType.isEmpty())
                    writer.writeCharacters(changed.inputType);
                // Passes over the old text, so the end tag is written by hand, and the continue
                // keeps the current token from being copied below.
                copy.skipElement();
                writer.writeEndElement();
                continue;
            }
        } else if (inDevice && part == 1 && depth >= 4 && reader.isCharacters()) {
            // Appended because the reader may deliver one text in several pieces. The depth test
            // keeps out the white space between parts, which lies at depth 3.
            number += reader.text();
        }
        copy.copyCurrent();
    }
    if (copy.hasError())
        return false;
    rewritten = copy.result();
    return true;
}

} // namespace InputConfigWriter
