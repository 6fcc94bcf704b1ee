#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A phone heard of by a beacon or a reply, keyed by ip and port together.
struct KnownPhone
{
    QString ip; // the address the datagram came from
    quint16 port = 0; // the phone's WebSocket port
    qint64 lastSeenMs = 0; // wall clock, ms since the epoch
};

// The datagrams by which phones and the program find each other over UDP, and the network
// facts they need, as plain values: nothing here touches a socket. Any thread.
namespace PhoneDiscovery {

inline constexpr quint16 kDiscoveryPort = 9999;
inline constexpr char kMulticastGroup[] = "224.0.0.251";
inline constexpr qint64 kForgetAfterMs = 60000;
// A LAN host can announce any number of phones; the oldest seen are forgotten beyond this.
inline constexpr int kMaxKnownPhones = 256;
inline constexpr int kIgnoredDatagramBytes = 120;

inline constexpr char kFindType[] = "kovra-find";
inline constexpr char kHereType[] = "kovra-here";
inline constexpr char kBeaconType[] = "kovra-beacon";
inline constexpr char kQueryType[] = "kovra-query";
inline constexpr char kReplyType[] = "kovra-reply";

// One IPv4 or IPv6 entry of an interface.
struct AddressEntry
{
    QHostAddress ip;
    QHostAddress broadcast; // null where the entry has none
    int prefixLength = -1;
};

// The part of a network interface discovery looks at.
struct Interface
{
    QString humanName;
    bool up = false;
    bool running = false;
    bool canBroadcast = false;
    bool loopback = false;
    QList<AddressEntry> entries;
};

// A phone connection's key, "ip:port".
QString phoneKey(const QString& ip, quint16 port);
// The key split at its last colon, so that an IPv6 address keeps its own; the port read as an
// unsigned decimal (0 when it is none).
std::pair<QString, quint16> splitPhoneKey(const QString& key);

// The system's interfaces in the order it lists them.
QList<Interface> systemInterfaces();

// Dotted IPv4 text when the address converts to IPv4 (also from a mapped IPv6 one), else its full
// text.
QString senderText(const QHostAddress& address);

// A port from a datagram: the number's integer part, its low 16 bits. A number outside the
// signed 64-bit range, a missing or a non-numeric value gives 0, which makes the datagram
// unusable.
quint16 portFrom(const QJsonValue& value);

// The datagram as a JSON object, or nothing when it is none.
std::optional<QJsonObject> objectFrom(const QByteArray& datagram);
// Text where text is expected; a missing or non-text value reads as empty.
QString textOf(const QJsonObject& object, const char* key);

struct Beacon
{
    QString ip; // as the phone claims it
    quint16 port = 0;
};
Beacon beaconFrom(const QJsonObject& beacon);

struct Reply
{
    qint64 queryId = 0;
    QString ip; // as the phone reports it
    QString name;
    quint16 port = 0;
};
Reply replyFrom(const QJsonObject& reply);

// The answer to a scan; a scan without "queryId" gets an answer without one.
QByteArray buildHere(const QJsonObject& scan, const QString& localIp, quint16 wsPort,
                     const QString& hostName);
// wsPort 0: the WebSocket server does not listen, and the query names neither port nor host.
QByteArray buildQuery(quint32 queryId, quint16 wsPort, const QString& hostName);

// Where a query goes. An empty (trimmed) target: 255.255.255.255, the broadcast address of each
// IPv4 entry of every up, running, broadcast-capable, non-loopback interface once, then the
// multicast group. Otherwise the one address parsed from the trimmed target, null when it does
// not parse.
QList<QHostAddress> queryTargets(const QString& target, const QList<Interface>& interfaces);

// The first local IPv4 address, in interface and entry order, whose subnet holds the sender; ""
// for none. Interfaces are taken whatever their state.
QString localAddressFor(const QHostAddress& sender, const QList<Interface>& interfaces);

// "address (interface)" of each IPv4 entry of every up, non-loopback interface.
QStringList localIpv4Labels(const QList<Interface>& interfaces);
// The first of those addresses, or "" for none.
QString firstLocalIpv4(const QList<Interface>& interfaces);

} // namespace PhoneDiscovery
