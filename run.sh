#!/usr/bin/env bash
# Installs what is missing, builds and starts Kovr0 on its embedded default.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel --target Kovr0 ediabas_standin demo_data
# The demo vehicle's run folder: program, stand-in EDIABAS library, ECU files and kovra.ini.
run_dir=$(./scripts/prepare-demo.sh build)
cd "$run_dir"
exec ./Kovr0 "$@"
