/*
 * Parses stored JSON arrays of values and pairs each element with the definition at the same
 * position to rebuild results. A quick parser handles flat arrays; whatever it refuses goes to
 * Qt's JSON parser, and both fill the same reusable element list. The results are appended in a
 * separate step, which uses the definitions set at that time and the array parsed last. Elements
 * outlive each array, so texts that repeat from run to run are shared instead of built again.
 */
#include "jobdb/jobvaluesdecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

const char16_t* skipBlanks(const char16_t* p, const char16_t* end)
{
    while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r'))
        ++p;
    return p;
}

// The length is compared first, so the view never reaches past the end.
bool startsWith(const char16_t* p, const char16_t* end, std::u16string_view word)
{
    return size_t(end - p) >= word.size() && std::u16string_view(p, word.size()) == word;
}

// The character a two-character escape stands for; 0 for none.
char16_t unescaped(char16_t c)
{
    switch (c) {
    case u'b':
        return u'\b';
    case u'f':
        return u'\f';
    case u'n':
        return u'\n';
    case u'r':
        return u'\r';
    case u't':
        return u'\t';
    case u'"':
    case u'\\':
    case u'/':
        return c;
    default:
        return 0;
    }
}

// Only gathers candidates; whether they form a number is decided by the conversion in parseFlat.
bool isNumberChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+'
        || c == u'-';
}

// "%E" with six digits, as the result tables print reals.
QString scientificText(double value)
{
    // to_chars ignores the locale but writes a small e, which the loop below raises: 1.5 becomes
    // "1.500000e+00", then "1.500000E+00".
    char buffer[40];
    const auto [last, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    if (ec != std::errc())
        return QString::number(value, 'E', 6);
    for (char* c = buffer; c != last; ++c)
        if (*c == 'e')
            *c = 'E';
    return QString::fromLatin1(buffer, last - buffer);
}

} // namespace

JobValuesDecoder::JobValuesDecoder(const ResultDefinitions& definitions)
{
    setDefinitions(definitions);
}

void JobValuesDecoder::setDefinitions(const ResultDefinitions& definitions)
{
    // Converted to std::string once here rather than for every run that uses the definitions.
    m_definitions.clear();
    m_definitions.reserve(size_t(definitions.size()));
    for (const auto& [name, unit] : definitions)
        m_definitions.push_back({ name.toStdString(), unit.toStdString() });
}

JobValuesDecoder::Element& JobValuesDecoder::nextElement()
{
    // Grows only when an array is longer than any before it. The old text and shown texts stay in
    // the element on purpose, so that they can be reused. The reference is good only until the
    // next call, which may move the elements.
    if (size_t(m_count) == m_elements.size())
        m_elements.emplace_back();
    Element& element = m_elements[size_t(m_count++)];
    element.isText = false;
    element.number = 0.0;
    return element;
}

bool JobValuesDecoder::parse(QStringView vals)
{
    m_count = 0;
    if (parseFlat(vals))
        return true;
    // The quick attempt may have counted some elements before it gave up.
    m_count = 0;
    return parseDocument(vals);
}

bool JobValuesDecoder::parseFlat(QStringView vals)
{
    const char16_t* p = vals.utf16();
    const char16_t* const end = p + vals.size();
    p = skipBlanks(p, end);
    if (p == end || *p != u'[')
        return false;
    p = skipBlanks(p + 1, end);
    // An empty array is valid and leaves no elements; anything but blanks after the bracket is
    // refused.
    if (p < end && *p == u']')
        return skipBlanks(p + 1, end) == end;
    for (;;) {
        p = skipBlanks(p, end);
        if (p == end)
            return false;
        if (*p == u'"') {
            // Escapes other than \uXXXX are resolved here. The writer copies other control
            // characters as they are, which a strict parser would refuse, so they are taken as
            // they stand.
            const char16_t* start = ++p;
            bool escaped = false;
            while (p < end && *p != u'"') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string.
                if (*p == u'\\') {
                    escaped = true;
                    if (++p == end || *p == u'u')
                        return false;
                }
                ++p;
            }
            if (p == end)
                return false;
            Element& element = nextElement();
            element.isText = true;
            if (!escaped) {
                // An unchanged text keeps its old QString, whose characters Qt then shares with
                // the results of earlier runs.
                const QStringView text(start, p - start);
                if (element.text != text)
                    element.text = text.toString();
            } else {
                QString text;
                text.reserve(p - start);
                for (const char16_t* c = start; c < p; ++c) {
                    if (*c != u'\\') {
                        text.append(QChar(*c));
                        continue;
                    }
                    // Stepping past the backslash stays in range, because the first pass made sure
                    // that a character follows each one.
                    const char16_t plain = unescaped(*++c);
                    if (!plain)
                        return false;
                    text.append(QChar(plain));
                }
                if (element.text != text)
                    element.text = text;
            }
            ++p;
        } else if (*p == u'-' || (*p >= u'0' && *p <= u'9')) {
            char digits[64];
            size_t n = 0;
            if (*p == u'-')
                digits[n++] = char(*p++);
            // Refuses "-.5", which from_chars would accept although JSON does not.
            if (p == end || *p < u'0' || *p > u'9')
                return false;
            while (p < end && isNumberChar(*p)) {
                // Longer numbers are left to the document parser.
                if (n == sizeof digits)
                    return false;
                digits[n++] = char(*p++);
            }
            double value = 0.0;
            const auto [last, ec] = std::from_chars(digits, digits + n, value);
            // The whole gathered text must convert: for "1-2" only the 1 is read, so last stops
            // early and the array is refused. A value out of range is refused too.
            if (ec != std::errc() || last != digits + n)
                return false;
            nextElement().number = value;
        } else if (startsWith(p, end, u"null")) {
            // Null, true and false take up a place with the value 0, so that later elements still
            // meet their own definitions.
            nextElement();
            p += 4;
        } else if (startsWith(p, end, u"true") || startsWith(p, end, u"false")) {
            nextElement();
            p += *p == u't' ? 4 : 5;
        } else {
            return false; // nested arrays and objects: the document decides
        }
        p = skipBlanks(p, end);
        if (p == end)
            return false;
        if (*p == u']')
            return skipBlanks(p + 1, end) == end;
        if (*p != u',')
            return false;
        ++p;
    }
}

bool JobValuesDecoder::parseDocument(QStringView vals)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(vals.toUtf8(), &error);
    // Nothing is added before the array is known to be valid. After a failed parse the count is
    // therefore 0 and appendResults adds nothing.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        Element& element = nextElement();
        if (value.isString()) {
            element.isText = true;
            element.text = value.toString();
        } else {
            // Nulls, booleans, nested arrays and objects give 0 here but still keep their place.
            element.number = value.toDouble(0.0);
        }
    }
    return true;
}

void JobValuesDecoder::appendResults(std::vector<CJobResult>& results)
{
    // Three elements and two definitions give two results, and so do two elements and three
    // definitions.
    const size_t count = std::min(size_t(m_count), m_definitions.size());
    for (size_t i = 0; i < count; ++i) {
        Element& element = m_elements[i];
        CJobResult& result = results.emplace_back();
        result.name = m_definitions[i].name;
        result.unit = m_definitions[i].unit;
        if (element.isText) {
            result.format = CJobResult::FormatText;
            result.text = element.text;
            bool ok = false;
            // A text that reads as a number as a whole also sets the real value: "12.5" gives
            // 12.5, while "12.5 mm" gives 0.
            const double number = element.text.toDouble(&ok);
            result.realValue = ok ? number : 0.0;
        } else {
            result.format = CJobResult::FormatReal;
            result.realValue = element.number;
            // By the bits: 0 and -0 print differently.
            quint64 bits = 0;
            std::memcpy(&bits, &element.number, sizeof bits);
            // The shifts bring higher bits down into the slot number. The lowest four bits of 1.0
            // and 1.25 are all 0, but bit 50 of 1.25 moves to bit 3, so 1.0 uses slot 0 and 1.25
            // uses slot 8.
            ShownReal& shown = element.shown[(bits ^ (bits >> 29) ^ (bits >> 47)) % kShownReals];
            // Different values can share a slot, so the full bits are compared and a mismatch
            // replaces the old text. The valid flag is needed because the bits of 0.0 equal those
            // of an unused slot.
            if (!shown.valid || shown.bits != bits) {
                shown.bits = bits;
                shown.text = scientificText(element.number);
                shown.valid = true;
            }
            result.text = shown.text;
        }
    }
}
