#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace testsupport {

// JSON text from a fixture or an answer. Text that does not parse gives an empty document and a
// warning naming the parser's complaint, so a broken fixture shows in the test log.
QJsonDocument parseJson(const QByteArray& text);
inline QJsonObject parseJsonObject(const QByteArray& text)
{
    return parseJson(text).object();
}

// Any JSON value from its text (scalars too), so expected wire forms read as they travel;
// undefined, with the same warning, when the text is no JSON.
QJsonValue jsonValue(const QByteArray& text);
inline QJsonObject jsonObject(const QByteArray& text)
{
    return jsonValue(text).toObject();
}
inline QJsonArray jsonArray(const QByteArray& text)
{
    return jsonValue(text).toArray();
}

} // namespace testsupport
