#!/usr/bin/env bash
# Installs the standard npm clients that tests run through node (the MCP reference SDK for the MCP
# server, "ws" for the phone link's WebSocket server, playwright-core to drive Debian's headless
# Chromium over the browser pages) into cache folders outside the tree. A folder
# that already holds the pinned version is left alone.
set -euo pipefail
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kovr0"

install_client() {  # <folder> <package> <version>
  local dir="$cache/$1" package="$2" version="$3"
  local manifest="$dir/node_modules/$package/package.json"
  if [ -f "$manifest" ] && [ "$(node -p "require(process.argv[1]).version" "$manifest")" = "$version" ]; then
    return 0
  fi
  echo "Installing $package@$version into $dir"
  mkdir -p "$dir"
  npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "$package@$version"
}

install_client mcp-sdk @modelcontextprotocol/sdk 1.32.2
install_client ws-client ws 8.18.3
# Only the driver: it downloads no browser, the tests use the system's chromium.
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 install_client playwright playwright-core 1.66.1
