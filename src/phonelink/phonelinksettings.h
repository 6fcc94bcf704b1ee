#pragma once

// Settings of the WebSocket server and of live streaming in kovra.ini, and the names of their
// secrets in the credential store.
namespace PhoneLinkSettings {

inline constexpr char kServicesGroup[] = "services";
inline constexpr char kEnabledKey[] = "websocket/enabled";
inline constexpr bool kDefaultEnabled = true;
inline constexpr char kPortKey[] = "websocket/port";
inline constexpr int kDefaultPort = 33333;
inline constexpr char kAnswerPhoneScansKey[] = "websocket/answerPhoneScans";
inline constexpr bool kDefaultAnswerPhoneScans = true;
// Empty: every local address (IPv4 and IPv6), so that phones on the LAN reach the server.
inline constexpr char kBindAddressKey[] = "websocket/bindAddress";
inline constexpr char kDefaultBindAddress[] = "";

// 128 random bits as 32 hex digits, made at the first start.
inline constexpr char kPairingSecretName[] = "services/websocket/pairingSecret";

// The streaming relay; its host also serves the viewer page.
inline constexpr char kStreamingGroup[] = "streaming";
inline constexpr char kRelayHostKey[] = "relayHost";
inline constexpr char kDefaultRelayHost[] = "relay.kovr0.app";
inline constexpr char kRelayPortKey[] = "relayPort";
inline constexpr int kDefaultRelayPort = 5002;
// The 10 ASCII characters the relay expects first; there is no built-in value.
inline constexpr char kRelayTokenName[] = "streaming/relayToken";

// The phone link window's fields, kept between openings.
inline constexpr char kPhoneLinkGroup[] = "phonelink";
inline constexpr char kQueryTargetKey[] = "queryTarget";
inline constexpr char kQueryPortKey[] = "queryPort";
inline constexpr int kDefaultQueryPort = 9999;
inline constexpr char kLastIpKey[] = "lastIp";
inline constexpr char kLastPortKey[] = "lastPort";
inline constexpr int kDefaultLastPort = 18080;

} // namespace PhoneLinkSettings
