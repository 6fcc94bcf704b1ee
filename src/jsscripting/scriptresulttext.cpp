/*
 * Formats result text, HTML and run times for display and export; each function works from its
 * arguments alone.
 */
#include "jsscripting/scriptresulttext.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ScriptResults {

QString prettyJson(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return text;
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

QString htmlPage(const QString& title, const QString& body)
{
    // The body is added after arg() has run, so a "%1" inside the script's HTML is not taken for a
    // placeholder.
    return QStringLiteral("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<title>%1</title>\n")
               .arg(title.toHtmlEscaped())
        + body + QLatin1Char('\n');
}

QString formatDuration(qint64 milliseconds)
{
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    // There is no unit above seconds: 90000 gives "90.0 s".
    return QStringLiteral("%1 s").arg(double(milliseconds) / 1000.0, 0, 'f', 1);
}

} // namespace ScriptResults
