#include "plots/plotvalue.h"

#include <charconv>
#include <cmath>

namespace {

constexpr qsizetype kMaxPlainLength = 40;
// Within these magnitudes the double read rounds to a float as QString::toFloat rounds it; the
// edges of both ranges go the long way.
constexpr double kSmallest = 1e-30;
constexpr double kLargest = 1e30;
constexpr int kExactDigits = 15; // an integer of 15 digits is an exact double
constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly
constexpr double kPowersOfTen[kExactPowers + 1]
    = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A text of the form "-12", "3.25" or "1.5E+03" (digits on both sides of a point and after an
// exponent mark), read into value. Short ones are the digits as an integer times an exact power
// of ten, which one multiplication or division rounds correctly; longer ones go through
// from_chars, correctly rounded as well. False for any other text.
bool readPlainDecimal(const char16_t* c, qsizetype size, double& value)
{
    const char16_t* p = c;
    const char16_t* const end = c + size;
    const bool negative = *p == u'-';
    if (negative)
        ++p;
    qint64 mantissa = 0;
    int digits = 0; // significant ones, counting stops past the exact ones
    int scale = 0;
    const auto digitRun = [&](bool fraction) {
        const char16_t* const from = p;
        for (; p < end && isDigit(*p); ++p) {
            if (digits == 0 && *p == u'0') {
                scale -= fraction;
                continue;
            }
            if (digits <= kExactDigits) {
                mantissa = mantissa * 10 + (*p - u'0');
                ++digits;
                scale -= fraction;
            } else if (!fraction) {
                ++scale; // only tells that the text takes the long way
            }
        }
        return p > from;
    };
    if (!digitRun(false))
        return false;
    if (p < end && *p == u'.') {
        ++p;
        if (!digitRun(true))
            return false;
    }
    int exponent = 0;
    if (p < end && (*p == u'e' || *p == u'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == u'-';
        if (p < end && (*p == u'-' || *p == u'+'))
            ++p;
        const char16_t* const from = p;
        for (; p < end && isDigit(*p); ++p)
            if (exponent < 10000)
                exponent = exponent * 10 + (*p - u'0');
        if (p == from)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return false;
    const int power = scale + exponent;
    if (digits <= kExactDigits && power >= -kExactPowers && power <= kExactPowers) {
        const double magnitude = power >= 0 ? double(mantissa) * kPowersOfTen[power]
                                            : double(mantissa) / kPowersOfTen[-power];
        value = negative ? -magnitude : magnitude;
        return true;
    }
    char bytes[kMaxPlainLength];
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(c[i]);
    const auto [last, error] = std::from_chars(bytes, bytes + size, value);
    return error == std::errc() && last == bytes + size;
}

} // namespace

float plotValueOf(const QString& text)
{
    const qsizetype size = text.size();
    double value = 0.0;
    if (size == 0 || size > kMaxPlainLength
        || !readPlainDecimal(reinterpret_cast<const char16_t*>(text.constData()), size, value))
        return text.toFloat();
    const double magnitude = std::fabs(value);
    if (magnitude != 0.0 && (magnitude < kSmallest || magnitude > kLargest))
        return text.toFloat();
    return float(value);
}
