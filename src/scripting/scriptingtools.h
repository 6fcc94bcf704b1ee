#pragma once

class McpToolRegistry;

// Registers the eighteen tools through which MCP clients reach the scripting service and the
// EDIABAS installation reports. Each handler reads its arguments leniently (a missing or
// mistyped argument gives its default) and returns the operation's answer unchanged; the server
// checks no schema and confirms nothing. Handlers run on the thread that answers requests and
// block it while EDIABAS or a script runs.
void registerScriptingTools(McpToolRegistry& registry);
