/*
 * Turns JSON-RPC messages into MCP answers. Both handleMessage overloads choose by "method": the
 * one with a callback hands calls of tools marked runsOnWorker to the pool and leaves everything
 * else to the synchronous one. A tool call passes the params check, then the registry lookup, then
 * toolResult, which runs the handler and wraps its outcome. Malformed messages come back as
 * JSON-RPC errors, while a tool that fails still gives a JSON-RPC result, marked with "isError".
 */
#include "scripting/mcpdispatcher.h"

#include "scripting/mcptoolregistry.h"
#include "scripting/mcpworkerpool.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace {

const QString kInstructions = QStringLiteral(
    "Kovr0 is a BMW EDIABAS diagnostics application. Tools let you list and execute ECU jobs, "
    "read fault codes, query historical samples, and inspect the loaded EDIABAS implementation. "
    "Tools with safety annotations 'vehicle' or 'dangerous' communicate with or modify the "
    "vehicle \u2014 confirm with the user before invoking.");

QJsonObject textContentResult(const QString& text, bool isError)
{
    const QJsonObject item{ { QStringLiteral("type"), QStringLiteral("text") },
                            { QStringLiteral("text"), text } };
    return QJsonObject{ { QStringLiteral("content"), QJsonArray{ item } },
                        { QStringLiteral("isError"), isError } };
}

// Built with "ok": false so that toolResult's check on "ok" marks a thrown exception as an error
// with no path of its own.
QJsonObject exceptionResult(const QString& message)
{
    const QJsonObject error{ { QStringLiteral("code"), QStringLiteral("exception") },
                             { QStringLiteral("message"), message } };
    return QJsonObject{ { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

// Why "tools/call" params cannot name a call, or empty when they can.
QString toolCallParamsFault(const QJsonValue& params)
{
    // Missing params arrive as an undefined value, which is no object either, so they are refused
    // here too.
    if (!params.isObject())
        return QStringLiteral("\"params\" must be an object");
    const QJsonObject object = params.toObject();
    if (!object.value(QStringLiteral("name")).isString())
        return QStringLiteral("\"name\" must be a string");
    // Leaving "arguments" out is fine and the handler then gets an empty object, but an explicit
    // null is a fault.
    const auto arguments = object.constFind(QStringLiteral("arguments"));
    if (arguments != object.constEnd() && !arguments->isObject())
        return QStringLiteral("\"arguments\" must be an object");
    return {};
}

} // namespace

QJsonObject jsonRpcResult(const QJsonValue& id, const QJsonObject& result)
{
    return QJsonObject{ { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
                        { QStringLiteral("id"), id },
                        { QStringLiteral("result"), result } };
}

QJsonObject jsonRpcError(const QJsonValue& id, int code, const QString& message)
{
    const QJsonObject error{ { QStringLiteral("code"), code },
                             { QStringLiteral("message"), message } };
    return QJsonObject{ { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
                        { QStringLiteral("id"), id },
                        { QStringLiteral("error"), error } };
}

QJsonObject jsonRpcInvalidRequest(const QJsonValue& id)
{
    return jsonRpcError(id, JsonRpcErrorCode::kInvalidRequest, QStringLiteral("Invalid Request"));
}

McpDispatcher::McpDispatcher(const McpToolRegistry& registry, McpWorkerPool* workers)
    : m_registry(registry)
    , m_workers(workers)
{
}

QJsonObject McpDispatcher::handleMessage(const QJsonObject& message) const
{
    // Presence decides, not the value: "id": null is found here and gets an answer with a null id.
    const auto idIt = message.constFind(QStringLiteral("id"));
    if (idIt == message.constEnd())
        return {}; // a notification: nothing to do and nothing to answer, whatever the method
    const QJsonValue id = *idIt;

    // Checked after the id, so a message with neither an id nor a usable method stays unanswered.
    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    if (!methodValue.isString())
        return jsonRpcInvalidRequest(id);
    const QString method = methodValue.toString();
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    // Anything but an object becomes an empty one here, so tools/call has to check paramsValue
    // instead.
    const QJsonObject params = paramsValue.toObject();

    if (method == QLatin1String("initialize"))
        return jsonRpcResult(id, initializeResult(params));
    if (method == QLatin1String("ping"))
        return jsonRpcResult(id, QJsonObject{});
    if (method == QLatin1String("tools/list")) {
        // The whole list goes out in one answer; params are not read, so a paging cursor has no
        // effect.
        QJsonArray tools;
        for (const McpTool& tool : m_registry.list())
            tools.append(tool.toJson());
        return jsonRpcResult(id, QJsonObject{ { QStringLiteral("tools"), tools } });
    }
    if (method == QLatin1String("tools/call")) {
        if (const QString fault = toolCallParamsFault(paramsValue); !fault.isEmpty())
            return jsonRpcError(id, JsonRpcErrorCode::kInvalidParams,
                                QStringLiteral("Invalid params: %1").arg(fault));
        return jsonRpcResult(id, callTool(params));
    }
    // Resources and prompts are not among the announced capabilities, but a client that asks
    // anyway gets an empty list instead of an error.
    if (method == QLatin1String("resources/list"))
        return jsonRpcResult(id, QJsonObject{ { QStringLiteral("resources"), QJsonArray{} } });
    if (method == QLatin1String("prompts/list"))
        return jsonRpcResult(id, QJsonObject{ { QStringLiteral("prompts"), QJsonArray{} } });
    return jsonRpcError(id, JsonRpcErrorCode::kMethodNotFound,
                        QStringLiteral("Method not found: %1").arg(method));
}

void McpDispatcher::handleMessage(const QJsonObject& message, const Respond& respond) const
{
    const McpTool* tool = nullptr;
    // These tests only pick the route. A message that fails one falls through to the synchronous
    // overload, which words the error or drops the notification.
    if (m_workers && message.contains(QLatin1String("id"))
        && message.value(QLatin1String("method")).toString() == QLatin1String("tools/call")
        && toolCallParamsFault(message.value(QLatin1String("params"))).isEmpty()) {
        const QJsonObject params = message.value(QLatin1String("params")).toObject();
        // An unknown name gives null and also falls through, to be answered by callTool.
        tool = m_registry.find(params.value(QLatin1String("name")).toString());
        if (tool && tool->runsOnWorker) {
            // Held by value, because the caller's message may be gone by the time the worker
            // finishes.
            const QJsonValue id = message.value(QLatin1String("id"));
            const QJsonObject arguments = params.value(QLatin1String("arguments")).toObject();
            // A copy: the worker must not reach into the registry.
            m_workers->run(
                [copy = *tool, arguments] { return toolResult(copy, arguments); },
                [respond, id](const QJsonObject& result) { respond(jsonRpcResult(id, result)); });
            // Going on from here would run the tool a second time and answer twice.
            return;
        }
    }
    // For a notification this passes on an empty object, so the callback must expect one.
    respond(handleMessage(message));
}

// The version the client asks for is not looked at: each client is offered kProtocolVersion.
QJsonObject McpDispatcher::initializeResult(const QJsonObject& /*params*/) const
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("dev");
    const QJsonObject capabilities{ { QStringLiteral("tools"),
                                      QJsonObject{ { QStringLiteral("listChanged"), false } } } };
    const QJsonObject serverInfo{ { QStringLiteral("name"), QStringLiteral("kovra") },
                                  { QStringLiteral("version"), version } };
    return QJsonObject{ { QStringLiteral("protocolVersion"), QLatin1String(kProtocolVersion) },
                        { QStringLiteral("capabilities"), capabilities },
                        { QStringLiteral("serverInfo"), serverInfo },
                        { QStringLiteral("instructions"), kInstructions } };
}

// Leaves checking to its caller: a name that is not a string would be looked up as an empty one.
QJsonObject McpDispatcher::callTool(const QJsonObject& params) const
{
    const QString name = params.value(QStringLiteral("name")).toString();
    const McpTool* tool = m_registry.find(name);
    if (!tool)
        return textContentResult(QStringLiteral("Unknown tool: %1").arg(name), true);
    return toolResult(*tool, params.value(QStringLiteral("arguments")).toObject());
}

QJsonObject McpDispatcher::toolResult(const McpTool& tool, const QJsonObject& arguments)
{
    QJsonObject outcome;
    try {
        // Runs on the calling thread. Without a worker that is the thread answering HTTP requests,
        // which is held up until the handler returns.
        outcome = tool.handler(arguments);
    } catch (const std::exception& e) {
        outcome = exceptionResult(QString::fromUtf8(e.what()));
    } catch (...) {
        outcome = exceptionResult(QStringLiteral("unknown exception"));
    }

    const QJsonValue ok = outcome.value(QStringLiteral("ok"));
    // Only a boolean false counts as failure: an outcome without "ok", or with "ok": 0, is
    // reported as a success.
    const bool isError = ok.isBool() && !ok.toBool();
    QJsonObject result = textContentResult(
        QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact)), isError);
    // The same outcome goes out twice, as compact JSON text and as an object, so a client that
    // reads only the text misses nothing.
    result.insert(QStringLiteral("structuredContent"), outcome);
    return result;
}
