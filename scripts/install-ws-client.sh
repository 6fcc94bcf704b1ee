#!/usr/bin/env bash
# Installs the npm WebSocket client "ws", which the phone link's standard-client test runs through
# node, into a cache folder outside the tree. A folder that already holds this version is left
# alone.
set -euo pipefail
version="8.18.3"
dir="${XDG_CACHE_HOME:-$HOME/.cache}/kovr0/ws-client"
manifest="$dir/node_modules/ws/package.json"

if [ -f "$manifest" ] && [ "$(node -p "require(process.argv[1]).version" "$manifest")" = "$version" ]; then
  exit 0
fi
echo "Installing ws@$version into $dir"
mkdir -p "$dir"
npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "ws@$version"
