#pragma once

#include <QString>

class QJsonObject;
class QTime;

// The HTML of the chat transcript's entries. Pure functions; any thread.
namespace ChatEntries {

// "user", "assistant", "system"; any other role is shown as an error.
QString colourOf(const QString& role);
QString labelOf(const QString& role);

// One entry: "[hh:mm:ss] Label:" in the role's colour, then the body. Assistant texts are
// Markdown; every other text is shown literally, line breaks kept.
QString entryHtml(const QString& role, const QString& text, const QTime& time);

// The block at the top of the transcript. mcpUrl empty: the MCP server is off, and the block
// tells where to switch it on.
QString welcomeHtml(const QString& displayName, const QString& mcpUrl);

// The box of one tool step: its name, the arguments and the result, cut to kShownResultLength
// characters (the model still gets it whole).
inline constexpr int kShownResultLength = 500;
QString toolStepHtml(const QString& name, const QJsonObject& args, const QJsonObject& result);

} // namespace ChatEntries
