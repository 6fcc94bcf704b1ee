/*
 * Offers the prompt choices, maps them to files, and loads and saves those files. load() puts the
 * file's text or the built-in sentence through withToolCallLimit(). Nothing is cached, so each
 * load reads the file again.
 */
#include "aichat/systemprompt.h"

#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SystemPrompt {

QString fileOfEntry(const QString& data)
{
    return data == QLatin1String(kCustomEntry) ? QString::fromLatin1(kCustomFile) : data;
}

QList<Choice> choices()
{
    // QT_TRANSLATE_NOOP only marks the text for extraction. Its context must stay the one the
    // dialog translates in, or the lookup finds nothing.
    return {
        { QT_TRANSLATE_NOOP("AIChatSettingsDialog", "Default"), "config/ai_system_prompt.txt" },
        { QT_TRANSLATE_NOOP("AIChatSettingsDialog", "Compact (~2K)"),
          "config/ai_system_prompt_compact.txt" },
        { QT_TRANSLATE_NOOP("AIChatSettingsDialog", "Alternative"),
          "config/ai_system_prompt_2.txt" },
        { QT_TRANSLATE_NOOP("AIChatSettingsDialog", "Custom text"), kCustomEntry },
    };
}

bool readFile(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// The phrases must match exactly, including case; with a limit of 8, "Max 4 tool calls" becomes
// "Max 8 tool calls".
QString withToolCallLimit(QString prompt, int maxToolCalls)
{
    const QString n = QString::number(maxToolCalls);
    prompt.replace(QLatin1String("Maximum 4 tool calls"),
                   QStringLiteral("Maximum %1 tool calls").arg(n));
    prompt.replace(QLatin1String("Max 4 tool calls"), QStringLiteral("Max %1 tool calls").arg(n));
    return prompt;
}

QString load(const QString& path, int maxToolCalls)
{
    // A file that opens but is empty gives an empty prompt; the built-in one stands in only when
    // opening fails.
    QString prompt;
    if (!readFile(path, &prompt))
        prompt = QString::fromUtf8(kBuiltIn);
    return withToolCallLimit(prompt, maxToolCalls);
}

bool save(const QString& path, const QString& text, QString* error)
{
    // A fresh run folder may lack "config/".
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WholeFile::writeText(path, text.toUtf8(), error);
}

} // namespace SystemPrompt
