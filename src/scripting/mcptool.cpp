/*
 * Turns a tool's description into the JSON that an MCP client reads. The property helpers make
 * single schema entries, objectSchema() wraps them into a tool's input schema, and toJson() puts
 * that schema into the descriptor next to the safety annotations.
 */
#include "scripting/mcptool.h"

QString mcpToolSafetyText(McpToolSafety safety)
{
    switch (safety) {
    case McpToolSafety::Read:
        return QStringLiteral("read");
    case McpToolSafety::Write:
        return QStringLiteral("write");
    case McpToolSafety::Vehicle:
        return QStringLiteral("vehicle");
    case McpToolSafety::Dangerous:
        return QStringLiteral("dangerous");
    }
    // Reached only by a value outside the enumeration, such as a cast 7. The switch has no
    // default, so compilers can warn about an enumerator without a case.
    return QStringLiteral("unknown");
}

QJsonObject McpTool::toJson() const
{
    // Write and Vehicle give false for both hints; only the "safety" text tells them apart.
    const QJsonObject annotations{
        { QStringLiteral("kovra"),
          QJsonObject{ { QStringLiteral("safety"), mcpToolSafetyText(safety) } } },
        { QStringLiteral("readOnlyHint"), safety == McpToolSafety::Read },
        { QStringLiteral("destructiveHint"), safety == McpToolSafety::Dangerous },
    };
    return QJsonObject{
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), description },
        { QStringLiteral("inputSchema"), inputSchema },
        { QStringLiteral("annotations"), annotations },
    };
}

namespace {

QJsonObject typedProperty(const char* type, const QString& description)
{
    return QJsonObject{ { QStringLiteral("type"), QLatin1String(type) },
                        { QStringLiteral("description"), description } };
}

} // namespace

QJsonObject stringProperty(const QString& description)
{
    return typedProperty("string", description);
}

QJsonObject integerProperty(const QString& description)
{
    return typedProperty("integer", description);
}

QJsonObject booleanProperty(const QString& description)
{
    return typedProperty("boolean", description);
}

QJsonObject objectSchema(const QJsonObject& properties, const QJsonArray& required)
{
    // One property "limit" gives
    // {"type":"object","properties":{"limit":{...}},"additionalProperties":false}. Names in
    // `required` are not compared with the properties.
    QJsonObject schema{ { QStringLiteral("type"), QStringLiteral("object") },
                        { QStringLiteral("properties"), properties },
                        { QStringLiteral("additionalProperties"), false } };
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), required);
    return schema;
}
