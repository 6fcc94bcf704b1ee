/*
 * Translates between the interface text and an endpoint, and tells whether a text is such a value.
 * parse starts from the defaults and overwrites what the text supplies, which is why format can
 * leave defaults out.
 */
#include "elm/elminterfacestring.h"

#include <QStringList>

namespace ElmInterfaceString {

namespace {
QLatin1String prefix()
{
    return QLatin1String(kPrefix);
}
} // namespace

bool isElmWifi(const QString& text)
{
    return text.trimmed().startsWith(prefix(), Qt::CaseInsensitive);
}

ElmWifiEndpoint parse(const QString& text)
{
    ElmWifiEndpoint endpoint;
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(prefix(), Qt::CaseInsensitive))
        return endpoint;
    const QString rest = trimmed.mid(prefix().size());
    // The bare prefix, or one followed by something other than a colon, yields the defaults.
    if (!rest.startsWith(QLatin1Char(':')))
        return endpoint;
    const QStringList parts = rest.mid(1).split(QLatin1Char(':'));
    endpoint.host = parts.value(0).trimmed();
    if (parts.size() > 1) {
        bool ok = false;
        const int port = parts.at(1).trimmed().toInt(&ok, 10);
        // An unusable port is ignored and the host kept: "ELM327WIFI:host:99999" gives "host" with
        // 35000.
        if (ok && port >= 1 && port <= 65535)
            endpoint.port = port;
    }
    return endpoint;
}

QString format(const ElmWifiEndpoint& endpoint)
{
    const QString host = endpoint.host.trimmed();
    const bool defaultPort = endpoint.port <= 0 || endpoint.port == kDefaultPort;
    const bool defaultHost = host.isEmpty() || (host == QLatin1String(kDefaultHost) && defaultPort);
    if (defaultHost && defaultPort)
        return prefix();
    // One arg() call each: a chained one would fill a "%1" inside the host with the port.
    const QString port = QString::number(endpoint.port);
    // The port is the third field, so a port such as 1234 needs the default host written out
    // before it.
    if (defaultHost)
        return QStringLiteral("%1:%2:%3").arg(prefix(), QLatin1String(kDefaultHost), port);
    if (defaultPort)
        return QStringLiteral("%1:%2").arg(prefix(), host);
    return QStringLiteral("%1:%2:%3").arg(prefix(), host, port);
}

bool isLocalBridge(const QString& text)
{
    // Only the host decides; the port may be any.
    return isElmWifi(text) && parse(text).host == QLatin1String(kLocalBridgeHost);
}

} // namespace ElmInterfaceString
