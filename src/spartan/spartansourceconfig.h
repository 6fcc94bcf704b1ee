#pragma once

#include "spartan/spartansettings.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class AppSettings;

// What a Spartan 3 source runs with: where its port comes from, the names of its jobs and its
// pacing. A plain value; the source's thread works on its own copy.
struct SpartanSourceConfig
{
    // Opens the port on the source's thread; on failure returns null and fills the error text.
    using PortFactory = std::function<std::unique_ptr<QIODevice>(QString* error)>;

    PortFactory portFactory;
    QString ecuName = QStringLiteral("SPARTAN3");
    QString jobName = QStringLiteral("LAMBDA");
    int pollMs = SpartanSettings::kDefaultPollMs;
    int tempEvery = SpartanSettings::kDefaultTempEvery;
    QByteArray lineEnd = "\n";
    int replyTimeoutMs = SpartanSettings::kDefaultReplyTimeoutMs;
    int retryMs = SpartanSettings::kDefaultRetryMs;
    double defaultAfrMultiplier = 14.7; // no setting changes it

    // Reads the INI group "spartan", raising values below what the loop can use.
    void loadSettings(const AppSettings& settings);

    // A serial port at the baud rate (9600 when below 1), 8N1 without flow control; the error
    // text is the port name and the port's own error.
    static PortFactory serialPort(const QString& portName, int baud);
    // "CR", "CRLF", anything else LF; blanks around it and its case do not matter.
    static QByteArray lineEndFor(const QString& setting);
};
