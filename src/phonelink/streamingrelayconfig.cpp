/*
 * Reads the relay's host and port from the settings and its token from the credential store,
 * checking each before going on. The first problem ends the load with its text in the error field,
 * so the fields after it keep their defaults. The credential store comes last and is not asked at
 * all when host or port is unusable.
 */
#include "phonelink/streamingrelayconfig.h"

#include "phonelink/phonelinksettings.h"
#include "platform/credentialstore.h"
#include "shell/appsettings.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("StreamingRelayConfig", text);
}

// The relay reads exactly ten bytes before anything else, so every byte must be one character.
bool isRelayToken(const QByteArray& token)
{
    // The size is counted in UTF-8 bytes: eight letters and one "é" make ten bytes, but the
    // character test refuses them.
    return token.size() == StreamingRelayConfig::kTokenLength
        && std::all_of(token.begin(), token.end(), [](char c) { return c >= ' ' && c < 127; });
}

} // namespace

StreamingRelayConfig StreamingRelayConfig::load(AppSettings& settings, CredentialStore& credentials)
{
    using namespace PhoneLinkSettings;
    const QString group = QString::fromLatin1(kStreamingGroup);
    StreamingRelayConfig config;
    config.host = settings
                      .value(group, QString::fromLatin1(kRelayHostKey),
                             QString::fromLatin1(kDefaultRelayHost))
                      .toString()
                      .trimmed();
    bool portOk = false;
    const int port = settings.value(group, QString::fromLatin1(kRelayPortKey), kDefaultRelayPort)
                         .toInt(&portOk);
    if (config.host.isEmpty()) {
        config.error = tr("relay host not configured");
        return config;
    }
    // The range test comes before the cast to quint16, which would otherwise wrap 65537 to 1.
    if (!portOk || port <= 0 || port > 65535) {
        config.error = tr("relay port is not a port number");
        return config;
    }
    config.port = quint16(port);
    const CredentialStore::Lookup token = credentials.read(QString::fromLatin1(kRelayTokenName));
    if (token.failed()) {
        config.error = token.error;
        return config;
    }
    if (token.value.isEmpty()) {
        config.error = tr("relay token not configured");
        return config;
    }
    config.token = token.value.toUtf8();
    if (!isRelayToken(config.token)) {
        // A refused token is dropped, so a config with an error never carries one.
        config.token.clear();
        config.error = tr("relay token is not %1 ASCII characters").arg(kTokenLength);
    }
    return config;
}
