#pragma once

#include <QString>

// Reads and edits the <add key=... value=.../> entries of "EdiabasLib.config" beside the loaded
// api64 library as text, one entry at a time; every other byte of the file stays as it was.
// Holds no state: every read opens the file again, every write is a whole read-modify-write.
// Writes come from the GUI thread only and must not run concurrently with each other.
class EdiabasLibConfigFile
{
public:
    enum class InterfaceKind : int { Other = 0, StdObd = 1, Enet = 2, Rplus = 3 };

    struct RplusInterface
    {
        QString name = QStringLiteral("ICOM_P");
        QString remoteHost;
        int port = 6801; // 1..65535
    };

    // Empty when no api64 library is loaded, whichever implementation it is.
    QString path() const;
    bool isAvailable() const;

    // Null for a missing entry, file or path.
    QString readValue(const QString& key) const;
    // A null value removes the entry.
    bool writeValue(const QString& key, const QString& value, QString* error = nullptr) const;

    QString interfaceText() const;
    InterfaceKind interfaceKind() const;
    // Null for Other and unknown kinds.
    static QString interfaceKindName(InterfaceKind kind);
    bool setInterfaceKind(InterfaceKind kind, QString* error = nullptr) const;

    QString obdComPort() const;
    bool setObdComPort(const QString& port, QString* error = nullptr) const;
    QString enetRemoteHost() const;
    bool setEnetRemoteHost(const QString& host, QString* error = nullptr) const;

    // A classic ICOM over ENET; host becomes empty when the ICOM is found automatically.
    bool isIcomSetup(QString* host = nullptr) const;
    // An empty host means "found automatically" (auto:all and the fixed port pair).
    bool setIcom(const QString& host, QString* error = nullptr) const;
    // Drops the ENET port entries only while they hold the classic ICOM pair.
    bool clearIcomPorts(QString* error = nullptr) const;

    bool icomAllocate() const;
    bool setIcomAllocate(bool on, QString* error = nullptr) const;
    // An empty or blank name means "ICOM_P".
    bool icomRedirect(const QString& name) const;
    bool setIcomRedirect(const QString& name, bool on, QString* error = nullptr) const;

    RplusInterface rplusInterface() const;
    bool setRplusInterface(const RplusInterface& rplus, QString* error = nullptr) const;

    static RplusInterface parseRplusInterface(const QString& text);
    static QString formatRplusInterface(const RplusInterface& rplus);
    static bool parseEnetRemoteHost(const QString& text, QString* host = nullptr);
    static bool isIcomPortPair(const QString& diagnosticPort, const QString& controlPort);

    // The first entry for key outside XML comments: its unescaped value (null when missing), its
    // start and length in characters (left untouched when missing).
    static QString findEntry(const QString& text, const QString& key, qsizetype* start = nullptr,
                             qsizetype* length = nullptr);
    // Replaces, inserts (right after "<appSettings>") or, for a null value, removes the entry.
    static bool applyEntry(QString& text, const QString& key, const QString& value,
                           QString* error = nullptr);
};
