#include "inpaengine/src/runtime/host_wvsprintf.h"

#include "inpaengine/src/runtime/calle_args.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Inpa::hostfunctions {

namespace {

// The longest text one conversion gives; the rest is cut.
constexpr std::size_t kMaxConversionText = 255;
constexpr std::int64_t kIntMax = INT32_MAX;

// The flags, width and precision of one printf conversion.
struct PrintfSpec
{
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    bool alternate = false;
    // Digits as written, saturated: anything beyond int makes the conversion fail.
    std::int64_t width = 0;
    // -1 when the conversion has none.
    std::int64_t precision = -1;
};

// Builds a conversion text, keeping only what fits into kMaxConversionText characters, so that
// a width in the millions is a count, not a loop.
class BoundedText
{
public:
    void append(std::int64_t repeat, char c)
    {
        const std::size_t room = kMaxConversionText - m_text.size();
        m_text.append(static_cast<std::size_t>(std::min<std::int64_t>(repeat, std::int64_t(room))),
                      c);
    }
    void append(std::string_view text)
    {
        m_text.append(text.substr(0, kMaxConversionText - m_text.size()));
    }
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

std::string digitsOf(std::uint32_t value, char conversion)
{
    const unsigned base = conversion == 'o'        ? 8
        : (conversion == 'x' || conversion == 'X') ? 16
                                                   : 10;
    const char* const digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    do {
        text.push_back(digits[value % base]);
        value /= base;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

bool beyondInt(const PrintfSpec& spec)
{
    return spec.width > kIntMax || spec.precision > kIntMax;
}

std::int64_t appendDigit(std::int64_t number, char digit)
{
    // Saturates just beyond int, which is all the formatter needs to know.
    return std::min(number * 10 + (digit - '0'), kIntMax + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The printf text of one conversion under the classic "C" rules, cut to kMaxConversionText
// characters, or nothing where the C library fails (a width, precision or length beyond int).
// Computed here rather than by the C library, so that a huge width costs no time.
// conversion is one of d u o x X; d reads value as signed.
std::optional<std::string> formatIntegerConversion(const PrintfSpec& spec, char conversion,
                                                   std::uint32_t value);
// %s of text up to its first zero byte.
std::optional<std::string> formatTextConversion(const PrintfSpec& spec, std::string_view text);

// The values a format reads: the bytes of a structure in order, or one value used once.
class ValueSource
{
public:
    explicit ValueSource(const CalleArgs& args)
        : m_hasValueList(args.count > (args.hasReturn ? 3u : 2u))
    {
        if (!m_hasValueList)
            return;
        if (args.paramType(2) == 't' && args.readStructure)
            m_bytes = args.readStructure(args.argInt(2));
        m_fromStructure = !m_bytes.empty();
        m_singleInt = args.argInt(2);
        m_singleText = args.argString(2);
    }

    // Little-endian from the structure (a 2-byte value sign-extended), else the single value
    // whatever the width.
    std::uint32_t next(std::size_t width)
    {
        if (m_fromStructure) {
            std::uint32_t value = 0;
            if (m_offset + width <= m_bytes.size()) {
                for (std::size_t k = 0; k < width; ++k)
                    value |= std::uint32_t(m_bytes[m_offset + k]) << (8 * k);
                if (width == 2)
                    value = static_cast<std::uint32_t>(
                        static_cast<std::int32_t>(static_cast<std::int16_t>(value)));
            }
            m_offset += width;
            return value;
        }
        return takeSingle() ? static_cast<std::uint32_t>(m_singleInt) : 0;
    }

    // A structure holds no texts: a %s passes over one pointer's width of it.
    std::optional<std::string> nextText(const PrintfSpec& spec)
    {
        if (m_fromStructure) {
            m_offset += 4;
            return std::string();
        }
        if (!takeSingle())
            return std::string();
        return formatTextConversion(spec, m_singleText);
    }

private:
    bool takeSingle()
    {
        if (!m_hasValueList || m_singleUsed)
            return false;
        m_singleUsed = true;
        return true;
    }

    const bool m_hasValueList;
    std::vector<std::uint8_t> m_bytes;
    bool m_fromStructure = false;
    std::uint64_t m_offset = 0;
    std::int32_t m_singleInt = 0;
    std::string m_singleText;
    bool m_singleUsed = false;
};

std::optional<std::string> formatIntegerConversion(const PrintfSpec& spec, char conversion,
                                                   std::uint32_t value)
{
    if (beyondInt(spec))
        return std::nullopt;
    std::string prefix;
    std::uint32_t magnitude = value;
    if (conversion == 'd' || conversion == 'i') {
        if (static_cast<std::int32_t>(value) < 0) {
            prefix = "-";
            magnitude = 0u - value;
        } else if (spec.plusSign) {
            prefix = "+";
        } else if (spec.spaceSign) {
            prefix = " ";
        }
    } else if (spec.alternate && magnitude != 0 && (conversion == 'x' || conversion == 'X')) {
        prefix = conversion == 'x' ? "0x" : "0X";
    }

    const std::int64_t precision = spec.precision < 0 ? 1 : spec.precision;
    const std::string digits
        = magnitude == 0 && precision == 0 ? std::string() : digitsOf(magnitude, conversion);
    std::int64_t zeros = std::max<std::int64_t>(0, precision - std::int64_t(digits.size()));
    // The alternate octal form begins with a zero, even for no digits at all.
    if (conversion == 'o' && spec.alternate && zeros == 0 && (digits.empty() || digits[0] != '0'))
        zeros = 1;

    std::int64_t body = std::int64_t(prefix.size()) + zeros + std::int64_t(digits.size());
    if (spec.zeroPad && !spec.leftAlign && spec.precision < 0 && spec.width > body) {
        zeros += spec.width - body;
        body = spec.width;
    }
    const std::int64_t padding = std::max<std::int64_t>(0, spec.width - body);
    // The C library cannot report a text longer than int.
    if (body + padding > kIntMax)
        return std::nullopt;

    BoundedText text;
    if (!spec.leftAlign)
        text.append(padding, ' ');
    text.append(prefix);
    text.append(zeros, '0');
    text.append(digits);
    if (spec.leftAlign)
        text.append(padding, ' ');
    return text.take();
}

std::optional<std::string> formatTextConversion(const PrintfSpec& spec, std::string_view text)
{
    if (beyondInt(spec))
        return std::nullopt;
    text = text.substr(0, text.find('\0'));
    if (spec.precision >= 0 && std::uint64_t(spec.precision) < text.size())
        text = text.substr(0, static_cast<std::size_t>(spec.precision));
    const std::int64_t padding = std::max<std::int64_t>(0, spec.width - std::int64_t(text.size()));
    BoundedText out;
    if (!spec.leftAlign)
        out.append(padding, ' ');
    out.append(text);
    if (spec.leftAlign)
        out.append(padding, ' ');
    return out.take();
}

} // namespace

void wvsprintf(CalleArgs& args, INpaHostImports&)
{
    const std::string format = args.argString(1);
    ValueSource values(args);
    std::string output;

    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            output.push_back(format[i++]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            output.push_back('%');
            i += 2;
            continue;
        }

        PrintfSpec spec;
        std::size_t j = i + 1;
        for (; j < format.size(); ++j) {
            const char flag = format[j];
            if (flag == '-')
                spec.leftAlign = true;
            else if (flag == '+')
                spec.plusSign = true;
            else if (flag == '0')
                spec.zeroPad = true;
            else if (flag == ' ')
                spec.spaceSign = true;
            else if (flag == '#')
                spec.alternate = true;
            else
                break;
        }
        for (; j < format.size() && isDigit(format[j]); ++j)
            spec.width = appendDigit(spec.width, format[j]);
        if (j < format.size() && format[j] == '.') {
            spec.precision = 0;
            for (++j; j < format.size() && isDigit(format[j]); ++j)
                spec.precision = appendDigit(spec.precision, format[j]);
        }
        bool longValue = false;
        for (; j < format.size()
             && std::string_view("hlLIzjt").find(format[j]) != std::string_view::npos;
             ++j)
            longValue = longValue || format[j] == 'l' || format[j] == 'L';
        if (j >= format.size()) {
            output.append(format, i);
            break;
        }

        const char conversion = format[j];
        const std::size_t width = args.callTypeUpper && !longValue ? 2 : 4;
        std::optional<std::string> text;
        switch (conversion) {
        case 'd':
        case 'i':
            text = formatIntegerConversion(spec, 'd', values.next(width));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            std::uint32_t value = values.next(width);
            if (width == 2)
                value &= 0xFFFFu;
            text = formatIntegerConversion(spec, conversion, value);
            break;
        }
        case 'c':
            text = std::string(1, static_cast<char>(values.next(width) & 0xFFu));
            break;
        case 's':
            text = values.nextText(spec);
            break;
        default:
            break;
        }
        // An unknown conversion, or one the C library could not write, stays as written.
        const std::string piece = text ? std::move(*text) : format.substr(i, j - i + 1);
        output.append(piece, 0, piece.find('\0'));
        i = j + 1;
    }

    args.setString(0, output);
    args.setReturnInt(static_cast<std::int32_t>(std::min<std::size_t>(output.size(), INT32_MAX)));
}

} // namespace Inpa::hostfunctions
