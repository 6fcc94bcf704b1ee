#!/usr/bin/env bash
# Installs what is missing, builds and starts Kovr0 on its embedded default.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVR0_BUILD_TESTS=OFF
cmake --build build --parallel --target Kovr0
echo "The main window is not built yet: this runs the console demo of the job queue and ring."
exec ./build/src/app/Kovr0 "$@"
