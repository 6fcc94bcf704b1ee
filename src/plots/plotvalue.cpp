#include "plots/plotvalue.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr qsizetype kMaxPlainLength = 40;
// Within these magnitudes the double read rounds to a float as QString::toFloat rounds it; the
// edges of both ranges go the long way.
constexpr double kSmallest = 1e-30;
constexpr double kLargest = 1e30;
constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly
constexpr double kPowersOfTen[kExactPowers + 1]
    = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

constexpr double kInversePowersOfTen[kExactPowers + 1]
    = { 1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
        1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22 };

// The digits divided by 10^places, or a double within a few units in the last place of that
// quotient which rounds to the same float. Multiplying by the inverse is off by at most about two
// units, and that changes the float only where the quotient lies next to the midpoint between
// two floats: there the division is made. A division takes many times a multiplication's time,
// and most values read have a fraction.
double quotientForFloat(quint64 digits, int places)
{
    const double estimate = double(digits) * kInversePowersOfTen[places];
    // A normal float keeps 24 of a double's 53 significant bits; the other 29 decide its rounding,
    // with the midpoint at 2^28.
    constexpr quint64 kDroppedBits = (quint64(1) << 29) - 1;
    constexpr qint64 kMidpoint = qint64(1) << 28;
    constexpr qint64 kMargin = 8;
    const qint64 dropped = qint64(std::bit_cast<quint64>(estimate) & kDroppedBits);
    if (std::abs(dropped - kMidpoint) <= kMargin)
        return double(digits) / kPowersOfTen[places];
    return estimate;
}

// The digit's value, or 10 and more for any other character.
unsigned digitOf(char16_t c)
{
    return unsigned(c) - u'0';
}

// A text of the form "-12", "3.25" or "1.5E+03" (digits on both sides of a point and after an
// exponent mark), read into value: the correctly rounded double, or one that rounds to the same
// float. Up to 2^53 the digits as an integer are an exact double, and times or divided by an exact
// power of ten one operation rounds them correctly; other ones go through from_chars, correctly
// rounded as well. False for any other text.
bool readPlainDecimal(const char16_t* c, qsizetype size, double& value)
{
    const char16_t* p = c;
    const char16_t* const end = c + size;
    const bool negative = *p == u'-';
    p += negative;
    // More digits may wrap the 64 bits; such texts take the long way.
    constexpr int kMaxDigits = 19;
    quint64 mantissa = 0;
    const char16_t* const whole = p;
    for (unsigned d; p < end && (d = digitOf(*p)) < 10; ++p)
        mantissa = mantissa * 10 + d;
    qsizetype digits = p - whole;
    if (digits == 0)
        return false;
    int scale = 0;
    if (p < end && *p == u'.') {
        const char16_t* const fraction = ++p;
        for (unsigned d; p < end && (d = digitOf(*p)) < 10; ++p)
            mantissa = mantissa * 10 + d;
        if (p == fraction)
            return false;
        scale = -int(p - fraction);
        digits += p - fraction;
    }
    int exponent = 0;
    if (p < end && (*p == u'e' || *p == u'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == u'-';
        if (p < end && (*p == u'-' || *p == u'+'))
            ++p;
        const char16_t* const from = p;
        for (unsigned d; p < end && (d = digitOf(*p)) < 10; ++p)
            if (exponent < 10000)
                exponent = exponent * 10 + int(d);
        if (p == from)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return false;
    constexpr quint64 kExactInteger = quint64(1) << 53;
    const int power = scale + exponent;
    if (digits <= kMaxDigits && mantissa <= kExactInteger && power >= -kExactPowers
        && power <= kExactPowers) {
        const double magnitude = power >= 0 ? double(mantissa) * kPowersOfTen[power]
                                            : quotientForFloat(mantissa, -power);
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
