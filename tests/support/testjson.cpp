#include "support/testjson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace testsupport {

QJsonValue jsonValue(const QByteArray& text)
{
    // Wrapped in an array, so scalars parse too.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

} // namespace testsupport
