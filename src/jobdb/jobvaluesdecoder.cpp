#include "jobdb/jobvaluesdecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <charconv>
#include <cstring>

namespace {

const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

bool startsWith(const char* p, const char* end, const char* word)
{
    const size_t n = std::strlen(word);
    return size_t(end - p) >= n && std::memcmp(p, word, n) == 0;
}

// "%E" with six digits, as the result tables print reals.
QString scientificText(double value)
{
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
    m_definitions.clear();
    m_definitions.reserve(size_t(definitions.size()));
    for (const auto& [name, unit] : definitions)
        m_definitions.push_back({ name.toStdString(), unit.toStdString() });
}

JobValuesDecoder::Element& JobValuesDecoder::nextElement()
{
    if (size_t(m_count) == m_elements.size())
        m_elements.emplace_back();
    Element& element = m_elements[size_t(m_count++)];
    element.isText = false;
    element.number = 0.0;
    return element;
}

bool JobValuesDecoder::parse(QByteArrayView vals)
{
    m_count = 0;
    if (parseFlat(vals))
        return true;
    m_count = 0;
    return parseDocument(vals);
}

bool JobValuesDecoder::parseFlat(QByteArrayView vals)
{
    const char* p = vals.data();
    const char* const end = p + vals.size();
    p = skipBlanks(p, end);
    if (p == end || *p != '[')
        return false;
    p = skipBlanks(p + 1, end);
    if (p < end && *p == ']')
        return skipBlanks(p + 1, end) == end;
    for (;;) {
        p = skipBlanks(p, end);
        if (p == end)
            return false;
        if (*p == '"') {
            // Unescaped texts become the value at once; escapes other than \uXXXX are resolved
            // here. The writer copies other control characters as they are, which a strict
            // parser would refuse, so they are taken as they stand.
            const char* start = ++p;
            bool escaped = false;
            while (p < end && *p != '"') {
                if (*p == '\\') {
                    escaped = true;
                    if (++p == end || *p == 'u')
                        return false;
                }
                ++p;
            }
            if (p == end)
                return false;
            Element& element = nextElement();
            element.isText = true;
            if (!escaped) {
                element.text = QString::fromUtf8(start, p - start);
            } else {
                QByteArray bytes;
                bytes.reserve(p - start);
                for (const char* c = start; c < p; ++c) {
                    if (*c != '\\') {
                        bytes.append(*c);
                        continue;
                    }
                    switch (*++c) {
                    case 'b':
                        bytes.append('\b');
                        break;
                    case 'f':
                        bytes.append('\f');
                        break;
                    case 'n':
                        bytes.append('\n');
                        break;
                    case 'r':
                        bytes.append('\r');
                        break;
                    case 't':
                        bytes.append('\t');
                        break;
                    case '"':
                    case '\\':
                    case '/':
                        bytes.append(*c);
                        break;
                    default:
                        return false;
                    }
                }
                element.text = QString::fromUtf8(bytes);
            }
            ++p;
        } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
            const char* start = p;
            if (*p == '-')
                ++p;
            if (p == end || *p < '0' || *p > '9')
                return false;
            while (p < end
                   && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '+'
                       || *p == '-'))
                ++p;
            double value = 0.0;
            const auto [last, ec] = std::from_chars(start, p, value);
            if (ec != std::errc() || last != p)
                return false;
            nextElement().number = value;
        } else if (startsWith(p, end, "null")) {
            nextElement();
            p += 4;
        } else if (startsWith(p, end, "true") || startsWith(p, end, "false")) {
            nextElement();
            p += *p == 't' ? 4 : 5;
        } else {
            return false; // nested arrays and objects: the document decides
        }
        p = skipBlanks(p, end);
        if (p == end)
            return false;
        if (*p == ']')
            return skipBlanks(p + 1, end) == end;
        if (*p != ',')
            return false;
        ++p;
    }
}

bool JobValuesDecoder::parseDocument(QByteArrayView vals)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(vals.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        Element& element = nextElement();
        if (value.isString()) {
            element.isText = true;
            element.text = value.toString();
        } else {
            element.number = value.toDouble(0.0);
        }
    }
    return true;
}

void JobValuesDecoder::appendResults(std::vector<CJobResult>& results) const
{
    const size_t count = std::min(size_t(m_count), m_definitions.size());
    for (size_t i = 0; i < count; ++i) {
        const Element& element = m_elements[i];
        CJobResult& result = results.emplace_back();
        result.name = m_definitions[i].name;
        result.unit = m_definitions[i].unit;
        if (element.isText) {
            result.format = CJobResult::FormatText;
            result.text = element.text;
            bool ok = false;
            const double number = element.text.toDouble(&ok);
            result.realValue = ok ? number : 0.0;
        } else {
            result.format = CJobResult::FormatReal;
            result.realValue = element.number;
            result.text = scientificText(element.number);
        }
    }
}
