#pragma once

#include <QString>

// Host and port of an "ELM327WIFI" interface value; an empty host means the adapter's default.
struct ElmWifiEndpoint
{
    QString host;
    int port = 35000;
};

// The EdiabasLib interface value "ELM327WIFI:host:port" (its ObdComPort setting). Free
// functions without state; any thread may call them.
namespace ElmInterfaceString {

inline constexpr char kPrefix[] = "ELM327WIFI";
inline constexpr char kDefaultHost[] = "192.168.0.10";
inline constexpr int kDefaultPort = 35000;
inline constexpr char kLocalBridgeHost[] = "127.0.0.1";

bool isElmWifi(const QString& text);
ElmWifiEndpoint parse(const QString& text);
// Leaves out what equals the defaults.
QString format(const ElmWifiEndpoint& endpoint);
// True when the value points at this program's own bridge on 127.0.0.1.
bool isLocalBridge(const QString& text);

} // namespace ElmInterfaceString
