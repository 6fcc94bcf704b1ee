#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

// How a tool may affect the car. It only changes the annotations the client sees; the server
// refuses and confirms nothing on its account.
enum class McpToolSafety : std::int32_t { Read = 0, Write = 1, Vehicle = 2, Dangerous = 3 };

// "read", "write", "vehicle", "dangerous", or "unknown" for a value outside the enumeration.
QString mcpToolSafetyText(McpToolSafety safety);

// One MCP tool, a plain value copied freely.
struct McpTool
{
    using Handler = std::function<QJsonObject(const QJsonObject& arguments)>;

    QString name;
    QString description;
    QJsonObject inputSchema;
    McpToolSafety safety = McpToolSafety::Read;
    Handler handler;
    // The handler waits (for EDIABAS, a script, a day database): a dispatcher with a worker pool
    // runs it there, never on the thread that serves requests.
    bool runsOnWorker = false;

    // The descriptor a client receives from "tools/list".
    QJsonObject toJson() const;
};

QJsonObject stringProperty(const QString& description);
QJsonObject integerProperty(const QString& description);
QJsonObject booleanProperty(const QString& description);
// Wraps the properties into an object schema that forbids other members; "required" is left
// out when no name is required.
QJsonObject objectSchema(const QJsonObject& properties, const QJsonArray& required = {});
