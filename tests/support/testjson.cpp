/*
 * Parses JSON text for tests and logs a warning with the start of any text that fails.
 */
#include "support/testjson.h"

#include <QDebug>
#include <QJsonParseError>

namespace testsupport {

QJsonDocument parseJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << "not JSON:" << error.errorString() << "at" << error.offset << "in"
                             << text.left(200);
    return document;
}

QJsonValue jsonValue(const QByteArray& text)
{
    // Wrapped in an array, so scalars parse too.
    const QJsonDocument document = parseJson("[" + text + "]");
    // Exactly one value must be inside the brackets: "1, 2" makes two elements and empty text
    // none, so both give undefined.
    if (!document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

} // namespace testsupport
