#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace testsupport {

// Any JSON value from its text, so expected wire forms read as they travel; undefined when the
// text is no JSON.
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
