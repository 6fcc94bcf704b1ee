/*
 * Builds the HTML for the chat transcript: message entries, the welcome block and the boxes for
 * tool steps. A message's colour and label both come from lookOf, so the two cannot disagree about
 * a role. Text from outside passes through ChatMarkdown, which escapes it, before it is put
 * between the tags. Nothing is stored; each function returns a finished piece of HTML.
 */
#include "aichat/chatentries.h"

#include "aichat/chatmarkdown.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

namespace ChatEntries {

namespace {

// Holds pointers to string literals only, so the table can be constexpr and a row can be returned
// by value without lifetime concerns.
struct RoleLook
{
    const char* role;
    const char* colour;
    const char* label;
};

// Any other role is an error.
RoleLook lookOf(const QString& role)
{
    static constexpr RoleLook kLooks[] = {
        { "user", "#2196F3", "You" },
        { "assistant", "#4CAF50", "AI" },
        { "system", "#9E9E9E", "System" },
    };
    // The comparison is exact and case-sensitive: "User" matches no row and is shown as an error.
    for (const RoleLook& look : kLooks) {
        if (role == QLatin1String(look.role))
            return look;
    }
    return { "error", "#F44336", "Error" };
}

} // namespace

QString colourOf(const QString& role)
{
    return QString::fromLatin1(lookOf(role).colour);
}

QString labelOf(const QString& role)
{
    return QString::fromLatin1(lookOf(role).label);
}

// The role is compared here as well as in lookOf, since it also decides how the body is rendered.
QString entryHtml(const QString& role, const QString& text, const QTime& time)
{
    // Escaping has to come before the line breaks are replaced; the other way round the inserted
    // <br> tags would be escaped and shown as text.
    const QString body = role == QLatin1String("assistant")
        ? ChatMarkdown::markdownToHtml(text)
        : ChatMarkdown::escaped(text).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The four values go in with one arg call, which replaces the markers in a single pass, so a
    // "%1" inside a message stays as written.
    return QStringLiteral("<div style=\"margin: 4px 0;\"><span style=\"color:%1; "
                          "font-weight:bold;\">[%2] %3:</span> <span style=\"white-space: "
                          "pre-wrap;\">%4</span></div>")
        .arg(colourOf(role), time.toString(QStringLiteral("hh:mm:ss")), labelOf(role), body);
}

QString welcomeHtml(const QString& displayName, const QString& mcpUrl)
{
    // Escaped once here, as the name is used both in the greeting and in the tip.
    const QString name = ChatMarkdown::escaped(displayName);
    QString html = QStringLiteral("<div style='color:#888; font-style:italic; font-size:10pt; "
                                  "margin-bottom:6px;'>")
        + QStringLiteral("Welcome to %1 AI chat. Ask about ECU data, jobs, fault codes, etc.")
              .arg(name)
        + QStringLiteral("<br>");
    if (!mcpUrl.isEmpty()) {
        html += QStringLiteral(
                    "<b>MCP server</b> is also available at <code style='color:#4CAF50;'>%1</code>"
                    " — connect Claude Desktop, Cursor, or Claude Code to use your own AI "
                    "subscription instead of an API key. See <i>docs/MCP_CLIENT_SETUP.md</i> for "
                    "setup.")
                    .arg(ChatMarkdown::escaped(mcpUrl));
    } else {
        html += QStringLiteral("Tip: %1 can also expose an <b>MCP server</b> so external AI "
                               "clients (Claude Desktop, Cursor) can drive it using your own AI "
                               "subscription instead of an API key. Enable it in Tools → "
                               "Settings → Service.")
                    .arg(name);
    }
    return html + QStringLiteral("</div>");
}

QString toolStepHtml(const QString& name, const QJsonObject& args, const QJsonObject& result)
{
    const QString argsText = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    QString resultText = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    // The cut comes before escaping, so it cannot split an entity such as &lt; in the middle. A
    // result of 500 is shown whole; one of 600 becomes its first 500 plus "...". The arguments are
    // not cut.
    if (resultText.size() > kShownResultLength)
        resultText = resultText.left(kShownResultLength) + QStringLiteral("...");
    return QStringLiteral("<div style=\"margin: 2px 0; padding: 4px; background: #f5f5f5; "
                          "border-left: 3px solid #FF9800;\"><span style=\"color:#FF9800; "
                          "font-weight:bold;\">Tool: %1</span><span style=\"color:#666;\">(%2)"
                          "</span><br><span style=\"color:#333; font-size: 9pt; white-space: "
                          "pre-wrap;\">%3</span></div>")
        .arg(ChatMarkdown::escaped(name), ChatMarkdown::escaped(argsText),
             ChatMarkdown::escaped(resultText));
}

} // namespace ChatEntries
