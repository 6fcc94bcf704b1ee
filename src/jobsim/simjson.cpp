/*
 * Reads JSON numbers as ints without ever reporting an error; readCountMap() passes its members
 * through readJsonInt(), so a malformed count becomes 0 and its key stays.
 */
#include "jobsim/simjson.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

int readJsonInt(const QJsonValue& value, int defaultValue)
{
    if (!value.isDouble())
        return defaultValue;
    // 3.0 reads as 3, while 3.5 and 2147483648 give the default.
    const double number = value.toDouble();
    // NaN fails the first test; infinities fail the range test.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(number);
}

QMap<QString, int> readCountMap(const QJsonObject& object)
{
    QMap<QString, int> counts;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        counts.insert(it.key(), readJsonInt(it.value(), 0));
    return counts;
}
