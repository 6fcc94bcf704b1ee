#pragma once

#include "scripting/mcptool.h"

#include <QHash>
#include <QList>
#include <QString>

// The tools of one MCP server. Filled once before the server serves and only read afterwards,
// on the thread that answers requests; it has no lock.
class McpToolRegistry
{
public:
    // Refuses a tool without a name or handler; a second tool of one name replaces the first.
    void registerTool(McpTool tool);
    // Sorted by name (QString's less-than: case-sensitive, by UTF-16 code unit).
    QList<McpTool> list() const;
    // The stored tool of exactly that name, or null; valid until the registry changes.
    const McpTool* find(const QString& name) const;

private:
    QHash<QString, McpTool> m_tools;
};
