#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, if any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-websockets-dev
  qt6-httpserver-dev qt6-declarative-dev qt6-svg-dev qt6-datavisualization-dev libqt6opengl6-dev
  libgl-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  liblog4cplus-dev libmuparser-dev libqrcodegencpp-dev libfreetype-dev libpng-dev zlib1g-dev
  libsqlite3-dev libqcustomplot-dev libqcustomplot2.1-qt6 qtkeychain-qt6-dev
  libfontconfig-dev fonts-dejavu-core fonts-liberation fonts-roboto-unhinted
  xvfb xauth libgl1-mesa-dri sqlite3 socat
)
# node and npm run the standard MCP and WebSocket clients in the tests; a newer node with its own
# npm stays.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

# Headless Chromium opens the browser pages in the tests; a chromium already on the PATH stays.
if ! command -v chromium >/dev/null 2>&1; then
  packages+=(chromium)
fi

# The log-upload tests check their archives with unzip; one already on the PATH stays.
if ! command -v unzip >/dev/null 2>&1; then
  packages+=(unzip)
fi

# python3's csv module reads the CSV logs in the tests, as a spreadsheet would.
if ! command -v python3 >/dev/null 2>&1; then
  packages+=(python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The number conversions are tested under a comma-decimal locale; Debian ships none by default.
if ! locale -a 2>/dev/null | grep -qi '^de_DE'; then
  missing+=(locales-all)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
