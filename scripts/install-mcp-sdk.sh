#!/usr/bin/env bash
# Installs the MCP reference SDK, which the MCP server's client test runs through node, into a
# cache folder outside the tree. A folder that already holds this version is left alone.
set -euo pipefail
version="1.32.2"
dir="${XDG_CACHE_HOME:-$HOME/.cache}/kovr0/mcp-sdk"
manifest="$dir/node_modules/@modelcontextprotocol/sdk/package.json"

if [ -f "$manifest" ] && [ "$(node -p "require(process.argv[1]).version" "$manifest")" = "$version" ]; then
  exit 0
fi
echo "Installing @modelcontextprotocol/sdk@$version into $dir"
mkdir -p "$dir"
npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error \
  "@modelcontextprotocol/sdk@$version"
