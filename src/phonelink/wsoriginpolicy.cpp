/*
 * Judges the origin text alone, from the plainest case to the host check; text that does not parse
 * as a URL is refused.
 */
#include "phonelink/wsoriginpolicy.h"

#include <QHostAddress>
#include <QUrl>

namespace WsOriginPolicy {

bool isAllowed(const QString& origin)
{
    if (origin.isEmpty() || origin == QLatin1String("null"))
        return true;
    const QUrl url(origin);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Any other host name makes a null address and is refused, with no name lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace WsOriginPolicy
