#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class McpToolRegistry;

// JSON-RPC 2.0 error codes the server answers with.
namespace JsonRpcErrorCode {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
} // namespace JsonRpcErrorCode

// The id is sent back as it came: a string stays a string, null stays null.
QJsonObject jsonRpcResult(const QJsonValue& id, const QJsonObject& result);
QJsonObject jsonRpcError(const QJsonValue& id, int code, const QString& message);
// The -32600 answer for a message that is no request at all.
QJsonObject jsonRpcInvalidRequest(const QJsonValue& id = QJsonValue::Null);

// Turns one MCP message into its response. Keeps no state between messages, so every method is
// served at any time. Runs on the thread that answers HTTP requests; a tool handler runs to its
// end (and may wait for the EDIABAS runner) before the response is built.
class McpDispatcher
{
public:
    static constexpr char kProtocolVersion[] = "2025-06-18";

    explicit McpDispatcher(const McpToolRegistry& registry);

    // The response, or an empty object for a notification (a message without "id").
    QJsonObject handleMessage(const QJsonObject& message) const;
    QJsonObject initializeResult(const QJsonObject& params) const;
    // Failures of the call (unknown tool, "ok": false, a throwing handler) come back as a
    // result with "isError" true; nothing a handler throws leaves this function.
    QJsonObject callTool(const QJsonObject& params) const;

private:
    const McpToolRegistry& m_registry;
};
