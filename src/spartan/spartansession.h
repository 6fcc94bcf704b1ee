#pragma once

#include <QByteArray>
#include <QString>

#include <log4cplus/logger.h>

#include <optional>

class QIODevice;

// The text protocol of a 14point7 Spartan 3 over an open port: a command word and its line
// end go out, one line of text comes back. Runs on the thread that owns the device and blocks
// there, each exchange for at most the reply time-out. Does not own the device.
class SpartanSession
{
public:
    // What identify() found out.
    struct Info
    {
        QString firmware;
        QString hardware;
        QString sensorType;
        double afrMultiplier = 14.7;
        bool afrMultiplierFromDevice = false;
        bool versionKnown = false;
        bool liveDataSupported = true;
    };

    // One live reading.
    struct Reading
    {
        double afr = 0;
        double lambda = 0;
        bool hasTemperature = false;
        double temperature = 0;
        qint64 timestampMs = 0; // host ms since the epoch when the AFR reply arrived
    };

    // Live data (H, I) came with this firmware.
    static constexpr int kLiveDataMajor = 1;
    static constexpr int kLiveDataMinor = 12;

    explicit SpartanSession(QIODevice* device);

    void setLineEnd(const QByteArray& lineEnd) { this->lineEnd = lineEnd; }
    void setReplyTimeoutMs(int ms) { replyTimeoutMs = ms; }
    void setDefaultAfrMultiplier(double multiplier);

    // Sends the command and waits up to the reply time-out for its reply line; the controller's
    // echo of the command is skipped, and text without a line end counts once the time is up.
    bool exchange(const QString& command, QString* reply);
    // GETFW, GETHW, GETTYPE and GETAFRM. False only when GETFW has no reply. A firmware too old
    // for live data still identifies; error then says so. Either pointer may be null.
    bool identify(Info* info, QString* error);
    // H, and I as well when asked; a missing temperature keeps the last one.
    bool poll(bool withTemperature, Reading* out, QString* error);

    // The first number in a reply, a decimal comma read as a point.
    static std::optional<double> numberIn(const QString& reply);

private:
    bool takeLine(QString* line);
    static bool isEcho(const QString& line, const QString& command);
    static QString sensorTypeName(const QString& reply);
    void logIdentity() const;

    QIODevice* device;
    QByteArray rxBuffer;
    QByteArray lineEnd = "\n";
    int replyTimeoutMs = 300;
    double defaultAfrMultiplier = 14.7;
    Info identity; // filled by identify()
    double lastTemperature = 0;
    bool hasTemperature = false;
    log4cplus::Logger logger;
};
