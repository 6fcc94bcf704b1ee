#pragma once

#include <QLatin1String>
#include <QString>

// Keys and defaults of the INI group "ai": the chat panel, its prompt and the service addresses.
namespace AIChatSettings {
inline constexpr char kGroup[] = "ai";

inline constexpr char kProviderKey[] = "provider";
inline constexpr char kDefaultProvider[] = "ollama";
// %1 = provider id; written when a message is sent.
inline constexpr char kLastModelKeyPattern[] = "last_%1_model";
inline constexpr char kSystemPromptFileKey[] = "systemPromptFile";
inline constexpr char kDefaultSystemPromptFile[] = "config/ai_system_prompt.txt";
inline constexpr char kMaxToolCallsKey[] = "maxToolCalls";
inline constexpr int kDefaultMaxToolCalls = 4;

// An API key's name is the provider id followed by this suffix ("claudeApiKey"); the INI entry
// of that name is read only where an older install left a key there.
inline constexpr char kApiKeySuffix[] = "ApiKey";

// Cloud models the local Ollama server can run, one name a line; not a setting of the INI.
inline constexpr char kCloudModelsFile[] = "config/ai_cloud_models.txt";

inline constexpr char kOllamaUrlKey[] = "ollamaUrl";
inline constexpr char kDefaultOllamaUrl[] = "http://localhost:11434";
inline constexpr char kAnthropicUrlKey[] = "anthropicUrl";
inline constexpr char kDefaultAnthropicUrl[] = "https://api.anthropic.com";

inline QString lastModelKey(const QString& providerId)
{
    return QLatin1String(kLastModelKeyPattern).arg(providerId);
}

inline QString apiKeyName(const QString& providerId)
{
    return providerId + QLatin1String(kApiKeySuffix);
}
} // namespace AIChatSettings
