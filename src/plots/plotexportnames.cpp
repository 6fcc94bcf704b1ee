/*
 * Builds export file names from a millisecond time stamp and the given texts, joined first and
 * then cleaned as a whole. The extension is added after clean, which would turn its point into an
 * underscore.
 */
#include "plots/plotexportnames.h"

#include <QRegularExpression>

namespace PlotExportNames {

QString clean(const QString& text)
{
    static const QRegularExpression kForbidden(QStringLiteral("[/\\\\,:.<>\"|?*\\x00-\\x1f\\x7f]"));
    QString out = text;
    // Each forbidden character gets its own underscore: "a/b: 1.5" becomes "a_b_ 1_5".
    return out.replace(kForbidden, QStringLiteral("_"));
}

namespace {
QString stamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('-')
        + now.toString(QStringLiteral("HHmmsszzz"));
}
} // namespace

QString csvFileName(const QDateTime& now, const QString& description, const QString& result)
{
    return clean(stamp(now) + QLatin1Char('_') + description + QLatin1Char('_') + result)
        + QStringLiteral(".csv");
}

QString pngFileName(const QDateTime& now, const QString& description)
{
    return clean(description + QLatin1Char('_') + stamp(now)) + QStringLiteral(".png");
}

} // namespace PlotExportNames
