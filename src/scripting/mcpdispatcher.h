#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

struct McpTool;
class McpToolRegistry;
class McpWorkerPool;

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
// served at any time. Runs on the thread that answers HTTP requests. Given a worker pool, the
// calls of tools that wait run there and are answered when done; the pool must go before the
// dispatcher (its answers call back into it).
class McpDispatcher
{
public:
    static constexpr char kProtocolVersion[] = "2025-06-18";
    using Respond = std::function<void(const QJsonObject& response)>;

    explicit McpDispatcher(const McpToolRegistry& registry, McpWorkerPool* workers = nullptr);

    // The response, or an empty object for a notification (a message without "id"). Every tool
    // runs here, to its end.
    QJsonObject handleMessage(const QJsonObject& message) const;
    // The same response through `respond`, called exactly once on this thread: at once, or, for
    // a call of a tool that runs on a worker, when the worker is done. Never called once the
    // worker pool is gone.
    void handleMessage(const QJsonObject& message, const Respond& respond) const;
    QJsonObject initializeResult(const QJsonObject& params) const;
    // Failures of the call (unknown tool, "ok": false, a throwing handler) come back as a
    // result with "isError" true; nothing a handler throws leaves this function.
    QJsonObject callTool(const QJsonObject& params) const;
    // callTool's result for a tool already found; touches no dispatcher, so any thread may run it.
    static QJsonObject toolResult(const McpTool& tool, const QJsonObject& arguments);

private:
    const McpToolRegistry& m_registry;
    McpWorkerPool* m_workers;
};
