#pragma once

#include <QByteArray>
#include <QString>

class AppSettings;
class CredentialStore;

// Where the streaming relay is and the token this program shows it, read from kovra.ini and the
// credential store. Any thread; reading may block while the keychain answers.
struct StreamingRelayConfig
{
    static constexpr int kTokenLength = 10;

    QString host;
    quint16 port = 0;
    QByteArray token;
    // Why streaming cannot start; empty when it can. Never holds the token.
    QString error;

    bool isValid() const { return error.isEmpty(); }

    static StreamingRelayConfig load(AppSettings& settings, CredentialStore& credentials);
};
