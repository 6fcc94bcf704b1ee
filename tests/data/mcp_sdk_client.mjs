// Drives an MCP server with the reference SDK's client over Streamable HTTP:
//   node mcp_sdk_client.mjs <url> <token or ""> <tool> <arguments as JSON>
// Connects, lists the tools, calls one and prints one JSON line with what it saw. Exits 1 when
// a step fails; transport errors reported through onerror are listed in "errors".
// The SDK is imported from a node_modules folder beside this file.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, toolName, argumentsJson] = process.argv.slice(2);
const report = { serverInfo: null, instructions: null, tools: null, call: null, errors: [] };

// Every request the transport makes, so the script can wait for the stream GET it sends on its
// own after the handshake before reporting.
const pending = [];
const trackedFetch = (input, init) => {
  const request = fetch(input, init);
  pending.push(request.catch(() => {}));
  return request;
};

const transport = new StreamableHTTPClientTransport(new URL(url), {
  fetch: trackedFetch,
  requestInit: token ? { headers: { Authorization: `Bearer ${token}` } } : undefined,
});
const client = new Client({ name: "kovr0-test", version: "1.0.0" });
client.onerror = (error) => report.errors.push(String(error?.message ?? error));

let code = 0;
try {
  await client.connect(transport);
  report.serverInfo = client.getServerVersion();
  report.instructions = client.getInstructions();
  report.tools = (await client.listTools()).tools;
  report.call = await client.callTool({
    name: toolName,
    arguments: JSON.parse(argumentsJson || "{}"),
  });
  await Promise.all(pending);
  // Let the transport finish handling the answers it got (a refused stream GET reports here).
  for (let i = 0; i < 3; ++i) await new Promise((resolve) => setImmediate(resolve));
} catch (error) {
  report.failure = String(error?.message ?? error);
  if (typeof error?.code === "number") report.failureCode = error.code; // the HTTP status
  code = 1;
}
await client.close().catch(() => {});
process.stdout.write(JSON.stringify(report) + "\n");
process.exit(code);
