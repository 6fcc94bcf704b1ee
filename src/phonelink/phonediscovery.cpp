/*
 * Builds and reads the JSON datagrams of phone discovery and works out the network addresses they
 * need. A received datagram passes through objectFrom first; the resulting object then goes to
 * beaconFrom, replyFrom or buildHere. The address functions work on the plain Interface list that
 * systemInterfaces fills, so they can be run on made-up interfaces as well. No state is kept
 * between calls. Bad input shows up as an empty text, a zero port or an empty optional, and it is
 * for the caller to test for these.
 */
#include "phonelink/phonediscovery.h"

#include "platform/jsonnumbers.h"

#include <QJsonDocument>
#include <QNetworkInterface>

namespace PhoneDiscovery {

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isIpv4(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

// Serves both the labelled list and the bare first address, so the two always agree on which
// interfaces count. The running flag is not looked at here, unlike in queryTargets.
QStringList localIpv4s(const QList<Interface>& interfaces, bool withNames)
{
    QStringList texts;
    for (const Interface& interface : interfaces) {
        if (!interface.up || interface.loopback)
            continue;
        for (const AddressEntry& entry : interface.entries) {
            if (!isIpv4(entry.ip))
                continue;
            texts << (withNames
                          ? QStringLiteral("%1 (%2)").arg(entry.ip.toString(), interface.humanName)
                          : entry.ip.toString());
        }
    }
    return texts;
}

} // namespace

QString phoneKey(const QString& ip, quint16 port)
{
    return ip + QLatin1Char(':') + QString::number(port);
}

// For example "fe80::1:8080" splits into "fe80::1" and 8080. A key without a colon gives position
// -1: left(-1) then returns the whole key, and the port is read from the whole key too.
std::pair<QString, quint16> splitPhoneKey(const QString& key)
{
    const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
    return { key.left(colon), key.mid(colon + 1).toUShort() };
}

QList<Interface> systemInterfaces()
{
    QList<Interface> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& system : all) {
        Interface interface;
        interface.humanName = system.humanReadableName();
        const QNetworkInterface::InterfaceFlags flags = system.flags();
        interface.up = flags.testFlag(QNetworkInterface::IsUp);
        interface.running = flags.testFlag(QNetworkInterface::IsRunning);
        interface.canBroadcast = flags.testFlag(QNetworkInterface::CanBroadcast);
        interface.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> entries = system.addressEntries();
        // Qt reports a prefix length of -1 when it does not know it; such an entry never matches a
        // sender in localAddressFor.
        for (const QNetworkAddressEntry& entry : entries)
            interface.entries.append({ entry.ip(), entry.broadcast(), entry.prefixLength() });
        interfaces.append(interface);
    }
    return interfaces;
}

QString senderText(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

quint16 portFrom(const QJsonValue& value)
{
    // The step through quint64 gives negative numbers a defined bit pattern before the mask: 65616
    // becomes 80, and -1 becomes 65535. Callers can only rely on 0 meaning unusable, not on a
    // nonzero port having been in range.
    return quint16(quint64(JsonNumbers::toInt64(value).value_or(0)) & 0xFFFFu);
}

std::optional<QJsonObject> objectFrom(const QByteArray& datagram)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(datagram, &error);
    // A valid JSON array parses without an error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

Beacon beaconFrom(const QJsonObject& beacon)
{
    return { textOf(beacon, "ip"), portFrom(beacon.value(QLatin1String("port"))) };
}

Reply replyFrom(const QJsonObject& reply)
{
    Reply parsed;
    // A reply without a usable queryId reads as 0 and cannot be told from one that really carries
    // 0.
    parsed.queryId = JsonNumbers::toInt64(reply.value(QLatin1String("queryId"))).value_or(0);
    parsed.ip = textOf(reply, "ip");
    parsed.name = textOf(reply, "name");
    parsed.port = portFrom(reply.value(QLatin1String("port")));
    return parsed;
}

QByteArray buildHere(const QJsonObject& scan, const QString& localIp, quint16 wsPort,
                     const QString& hostName)
{
    QJsonObject here{ { QStringLiteral("type"), QLatin1String(kHereType) },
                      { QStringLiteral("ip"), localIp },
                      { QStringLiteral("port"), int(wsPort) },
                      { QStringLiteral("name"), hostName } };
    // The id is echoed as the JSON value it came as, without conversion, so the phone gets back
    // what it sent even if that is text.
    const auto queryId = scan.constFind(QLatin1String("queryId"));
    if (queryId != scan.constEnd())
        here.insert(QStringLiteral("queryId"), queryId.value());
    return compact(here);
}

QByteArray buildQuery(quint32 queryId, quint16 wsPort, const QString& hostName)
{
    // QJsonValue has no unsigned constructor; qint64 holds every quint32, so ids above 2147483647
    // stay positive.
    QJsonObject query{ { QStringLiteral("type"), QLatin1String(kQueryType) },
                       { QStringLiteral("queryId"), qint64(queryId) } };
    if (wsPort != 0) {
        query.insert(QStringLiteral("wsPort"), int(wsPort));
        query.insert(QStringLiteral("name"), hostName);
    }
    return compact(query);
}

QList<QHostAddress> queryTargets(const QString& target, const QList<Interface>& interfaces)
{
    const QString trimmed = target.trimmed();
    if (!trimmed.isEmpty())
        return { QHostAddress(trimmed) };
    QList<QHostAddress> targets{ QHostAddress(QHostAddress::Broadcast) };
    for (const Interface& interface : interfaces) {
        if (!interface.up || !interface.running || !interface.canBroadcast || interface.loopback)
            continue;
        for (const AddressEntry& entry : interface.entries) {
            if (isIpv4(entry.ip) && !entry.broadcast.isNull() && !targets.contains(entry.broadcast))
                targets.append(entry.broadcast);
        }
    }
    targets.append(QHostAddress(QLatin1String(kMulticastGroup)));
    return targets;
}

QString localAddressFor(const QHostAddress& sender, const QList<Interface>& interfaces)
{
    bool isIPv4 = false;
    // The conversion fills isIPv4, so the flag may only be tested after this line. It also turns a
    // mapped IPv6 sender into plain IPv4, without which isInSubnet would not match it against IPv4
    // entries.
    const QHostAddress senderV4(sender.toIPv4Address(&isIPv4));
    if (!isIPv4)
        return QString();
    for (const Interface& interface : interfaces) {
        for (const AddressEntry& entry : interface.entries) {
            if (isIpv4(entry.ip) && senderV4.isInSubnet(entry.ip, entry.prefixLength))
                return entry.ip.toString();
        }
    }
    return QString();
}

QStringList localIpv4Labels(const QList<Interface>& interfaces)
{
    return localIpv4s(interfaces, true);
}

QString firstLocalIpv4(const QList<Interface>& interfaces)
{
    const QStringList texts = localIpv4s(interfaces, false);
    return texts.isEmpty() ? QString() : texts.first();
}

} // namespace PhoneDiscovery
