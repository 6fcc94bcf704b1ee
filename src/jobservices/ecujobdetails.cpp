/*
 * Turns one job into the HTML fragment of the detail pane. buildHtml writes a header line and then
 * takes one of two paths: a job found in the description hash gets its comments, argument table
 * and result table, while any other is presented as a custom job from its own fields. Both paths
 * hand a non-empty argument string to argumentBlock, and itemTable cuts comments with shortened.
 * Job text is escaped before it is put between tags, so a "<" in a comment shows as a character.
 */
#include "jobservices/ecujobdetails.h"

#include "customjobs/tablejobhelpers.h"
#include "jobs/cjob.h"

namespace {

constexpr char kTable[] = "<table cellpadding=\"2\">";

QString esc(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

QString EcuJobDetails::shortened(const QString& text, int length)
{
    // Cut before escaping: cutting escaped text can split an entity such as "&amp;".
    if (text.size() <= length)
        return text.toHtmlEscaped();
    // With length 5, "abcdefg" becomes "abcde...", so the result may be three characters longer
    // than the limit.
    return text.left(length).toHtmlEscaped() + QLatin1String("...");
}

QString EcuJobDetails::itemTable(const QList<PrgJobInfo::Item>& items, int commentLength)
{
    QString html = QLatin1String(kTable);
    for (const PrgJobInfo::Item& item : items) {
        // One arg() call with all three texts fills the places in a single pass, so a "%2" inside
        // a name or comment stays as it is.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(item.name.toHtmlEscaped(),
                         QStringLiteral("(%1)").arg(item.type).toHtmlEscaped(),
                         shortened(item.comment, commentLength));
    }
    return html + QLatin1String("</table>");
}

QString EcuJobDetails::argumentBlock(const CJob& job, const QHash<QString, QString>& tableArgNames)
{
    const QString argument = QString::fromStdString(job.argument);
    int error = 0;
    const QStringList parts
        = TableJobHelpers().splitArguments(QString::fromStdString(job.jobName), argument, &error);
    // An argument that cannot be split, or gives no parts, is shown whole instead of as a numbered
    // table.
    if (error != 0 || parts.isEmpty())
        return QStringLiteral("<br>%1").arg(argument.toHtmlEscaped());
    QString html = QLatin1String(kTable);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString number = QStringLiteral("%1.").arg(i + 1);
        const QString part = parts.at(i);
        // The hash is keyed by lower-cased values, as EcuJobSet::parseTableArgNames builds it; a
        // part without an entry gets a row of two cells.
        const auto name = tableArgNames.constFind(part.toLower());
        if (name != tableArgNames.constEnd())
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                        .arg(number, part.toHtmlEscaped(), name->toHtmlEscaped());
        else
            html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                        .arg(number, part.toHtmlEscaped());
    }
    return html + QLatin1String("</table>");
}

QString EcuJobDetails::buildHtml(const CJob& job, const QHash<QString, PrgJobInfo>& jobInfos,
                                 const QHash<QString, QString>& tableArgNames)
{
    const QString name = QString::fromStdString(job.jobName).toUpper();
    QString html = name.toHtmlEscaped();
    if (!job.virtualName.empty())
        html += QStringLiteral(" &lt;- %1").arg(esc(job.virtualName));
    html += QLatin1String("<br>");

    // jobInfos must be keyed by upper-cased job names, since the lookup is case-sensitive.
    const auto info = jobInfos.constFind(name);
    if (info != jobInfos.constEnd()) {
        for (const QString& line : info->comments)
            html += line.toHtmlEscaped() + QLatin1String("<br>");
        if (info->arguments.isEmpty()) {
            html += QLatin1String("<br>Arguments: none<br>");
        } else {
            html += QStringLiteral("<br>Arguments: %1 required").arg(info->arguments.size());
            html += itemTable(info->arguments, kArgumentCommentLength);
        }
        html += QStringLiteral("<br>Results: %1").arg(info->results.size());
        if (!info->results.isEmpty())
            html += itemTable(info->results, kResultCommentLength);
        if (!job.argument.empty())
            html
                += QLatin1String("<br>Custom argument values:") + argumentBlock(job, tableArgNames);
        return html;
    }

    html += QLatin1String("Custom job<br>");
    if (!job.comment.empty())
        html += esc(job.comment) + QLatin1String("<br>");
    if (!job.virtualName.empty() && job.virtualName != job.jobName)
        html += QStringLiteral("Virtual name: %1<br>").arg(esc(job.virtualName));
    if (job.argument.empty())
        html += QLatin1String("<br>Arguments: none<br>");
    else
        html += QLatin1String("<br>Job argument:") + argumentBlock(job, tableArgNames);
    return html;
}
