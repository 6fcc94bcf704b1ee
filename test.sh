#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/check-includes.sh
./scripts/install-deps.sh
./scripts/install-node-clients.sh

minutes() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

start=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVR0_BUILD_TESTS=ON \
    -DKOVR0_WERROR=ON
cmake --build build --parallel
build_time=$((SECONDS - start))

cd build
start=$SECONDS
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --parallel "$(nproc)" || status=$?
test_time=$((SECONDS - start))

echo "build (configure and compile): $(minutes $build_time), tests: $(minutes $test_time)"
exit $status
