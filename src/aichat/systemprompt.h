#pragma once

#include <QList>
#include <QString>

// The system prompt of the chat: a text file of the configuration folder chosen by the user, or
// a built-in sentence when that file cannot be read. Any thread.
namespace SystemPrompt {

inline constexpr char kBuiltIn[]
    = "You are an automotive diagnostic AI assistant for Kovr0. Use the tools to answer user "
      "questions about ECU data. Be concise and technical.";
// The entry data of the custom text; its file is kCustomFile.
inline constexpr char kCustomEntry[] = "__custom__";
inline constexpr char kCustomFile[] = "config/ai_system_prompt_custom.txt";

// One entry of the settings dialog's prompt list; data is the file, or kCustomEntry.
struct Choice
{
    const char* label; // untranslated; the dialog translates it in its own context
    const char* data;
};
QList<Choice> choices();
// The file an entry's data stands for.
QString fileOfEntry(const QString& data);

// The whole file decoded as UTF-8; false when it cannot be opened.
bool readFile(const QString& path, QString* text);

// The tool-call limit the prompt's text names ("Maximum 4 tool calls", "Max 4 tool calls").
QString withToolCallLimit(QString prompt, int maxToolCalls);

// The prompt of the file, or the built-in one, with the limit written in.
QString load(const QString& path, int maxToolCalls);

// Replaces the file's content by the text in UTF-8; on failure the old file stays whole and
// error says why.
bool save(const QString& path, const QString& text, QString* error);

} // namespace SystemPrompt
