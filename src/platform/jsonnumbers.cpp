#include "platform/jsonnumbers.h"

#include <QVariant>

#include <cmath>

namespace JsonNumbers {

std::optional<qint64> toInt64(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers the parser kept whole keep every digit; a double would round them.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double real = value.toDouble();
    // 2^63 is exact as a double; the negated test also refuses NaN.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(real >= -kLimit && real < kLimit))
        return std::nullopt;
    return static_cast<qint64>(real);
}

} // namespace JsonNumbers
