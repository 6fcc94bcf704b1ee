/*
 * Expands printf-style templates without passing the template itself to the C library. formatArgs
 * walks the text, parses each specifier into a Spec and takes the next argument; render then picks
 * an output form from the argument's kind and the conversion letter. Numbers go through
 * printNumber, which rebuilds a small format with cFormat, while text is padded by padText.
 * Arguments are consumed strictly left to right, including those for "*", and surplus ones are
 * ignored.
 */
#include "diagnostics/logformat.h"

#include <cstdio>

namespace klog {

namespace {

struct Spec
{
    std::string flags;
    // A negative width or precision means not given; cFormat and padText then leave it out.
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

// Builds a C format from parsed numbers only, so no text from the template's arguments can
// ever become part of a format.
std::string cFormat(const Spec& spec, const char* length, char conversion)
{
    std::string f = "%";
    f += spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    f += length;
    f += conversion;
    return f;
}

// The caller must choose length and conversion to fit T, because snprintf cannot check them: "ll"
// goes with long long, an empty length with double or a pointer.
template<typename T>
std::string printNumber(const Spec& spec, const char* length, char conversion, T value)
{
    char buf[512];
    const std::string f = cFormat(spec, length, conversion);
    const int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    // snprintf returns the full length even when the buffer was too small. For "%600d" n is 600,
    // so the text is printed again into a string of 601 bytes, and the terminator is then cut off.
    if (n < 0)
        return {};
    if (n < static_cast<int>(sizeof buf))
        return std::string(buf, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Precision cuts first, then width pads: "%5.3s" with "abcdef" gives "abc" after two spaces. The
// '-' flag puts the spaces on the right.
std::string padText(const Spec& spec, std::string text)
{
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
        text.resize(static_cast<size_t>(spec.precision));
    if (spec.width > 0 && text.size() < static_cast<size_t>(spec.width)) {
        const std::string pad(static_cast<size_t>(spec.width) - text.size(), ' ');
        text = spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
    }
    return text;
}

std::string render(const Spec& spec, const Arg& arg)
{
    const char c = spec.conversion;
    const bool wantsReal = c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G'
        || c == 'a' || c == 'A';
    const bool wantsUnsigned = c == 'u' || c == 'x' || c == 'X' || c == 'o';
    const bool wantsInteger = c == 'd' || c == 'i' || wantsUnsigned || c == 'c';

    // The argument's kind comes first and the letter only refines it, so a mismatch such as "%d"
    // with text still prints the text.
    switch (arg.kind) {
    case Arg::Kind::Text:
        return padText(spec, arg.text);
    case Arg::Kind::Pointer:
        return printNumber(spec, "", 'p', arg.ptr);
    case Arg::Kind::Real:
        if (wantsReal)
            return printNumber(spec, "", c, arg.d);
        // The fraction is dropped: 3.7 under "%d" prints 3.
        if (wantsInteger)
            return printNumber(spec, "ll", 'd', static_cast<long long>(arg.d));
        // The value is printed with a bare "%g" first, so width and precision apply to the
        // finished text and not to the number.
        return padText(spec, printNumber(Spec{}, "", 'g', arg.d));
    case Arg::Kind::Signed:
        if (wantsReal)
            return printNumber(spec, "", c, static_cast<double>(arg.s));
        if (c == 'c')
            return padText(spec, std::string(1, static_cast<char>(arg.s)));
        // A negative value wraps to unsigned long long, so -1 under "%x" prints as a row of f
        // digits.
        if (wantsUnsigned)
            return printNumber(spec, "ll", c, static_cast<unsigned long long>(arg.s));
        if (wantsInteger)
            return printNumber(spec, "ll", 'd', arg.s);
        return padText(spec, std::to_string(arg.s));
    case Arg::Kind::Unsigned:
        if (wantsReal)
            return printNumber(spec, "", c, static_cast<double>(arg.u));
        if (c == 'c')
            return padText(spec, std::string(1, static_cast<char>(arg.u)));
        if (wantsUnsigned)
            return printNumber(spec, "ll", c, arg.u);
        // Printed with 'u' even for "%d", so values above the signed maximum do not turn negative.
        if (wantsInteger)
            return printNumber(spec, "ll", 'u', arg.u);
        return padText(spec, std::to_string(arg.u));
    }
    return {};
}

// Reads the argument of a "*" width or precision. A missing or non-integer argument gives -1,
// which counts as not given; the caller does the advancing.
int starValue(const Arg* it, const Arg* end)
{
    if (it == end)
        return -1;
    if (it->kind == Arg::Kind::Signed)
        return static_cast<int>(it->s);
    if (it->kind == Arg::Kind::Unsigned)
        return static_cast<int>(it->u);
    return -1;
}

} // namespace

std::string formatArgs(const char* fmt, std::initializer_list<Arg> args)
{
    std::string out;
    if (!fmt)
        return out;
    const Arg* next = args.begin();
    const Arg* const end = args.end();
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Kept so that an incomplete or unmatched specifier can be copied out as it was written.
        const char* start = p;
        ++p;
        if (*p == '%') {
            out += '%';
            continue;
        }
        Spec spec;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            spec.flags += *p++;
        if (*p == '*') {
            spec.width = starValue(next, end);
            if (next != end)
                ++next;
            ++p;
        } else {
            int w = 0;
            bool any = false;
            // The bound stops the number from overflowing int on a long run of digits.
            while (*p >= '0' && *p <= '9' && w < 100000) {
                w = w * 10 + (*p++ - '0');
                any = true;
            }
            if (any)
                spec.width = w;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                spec.precision = starValue(next, end);
                if (next != end)
                    ++next;
                ++p;
            } else {
                // A dot without digits means precision 0, as in C.
                int prec = 0;
                while (*p >= '0' && *p <= '9' && prec < 100000)
                    prec = prec * 10 + (*p++ - '0');
                spec.precision = prec;
            }
        }
        // Skips length modifiers, including the "I64" and "I32" forms, so "%lld" and "%I64d" both
        // end at 'd'.
        while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L'
               || *p == 'q' || *p == 'I' || *p == '6' || *p == '4' || *p == '3' || *p == '2')
            ++p;
        // The template ended inside a specifier. Its raw text is kept, and the loop must stop
        // here, since another step would pass the terminator.
        if (!*p) {
            out.append(start);
            break;
        }
        spec.conversion = *p;
        if (spec.conversion == 'S')
            spec.conversion = 's';
        // Limits how much padding one specifier can produce.
        if (spec.width > 4096)
            spec.width = 4096;
        if (spec.precision > 4096)
            spec.precision = 4096;
        // With no argument left the specifier appears literally, so a missing argument stays
        // visible in the output.
        if (next == end) {
            out.append(start, static_cast<size_t>(p - start + 1));
            continue;
        }
        out += render(spec, *next++);
    }
    return out;
}

} // namespace klog
