#!/usr/bin/env bash
# Runs the whole test suite in the variants that one ./test.sh run cannot show, so that a test
# that depends on its surroundings is found before a user finds it, and prints one line per
# variant with its pass count:
#
#   1280x800   under xvfb-run with a 1280x800 screen
#   1920x1080  under xvfb-run with a 1920x1080 screen, as ./test.sh runs it
#   offscreen  QT_QPA_PLATFORM=offscreen with a 1920x1080 screen and no X display: no OpenGL,
#              tests that need it skip
#   load       ctest at twice the cores
#   alone      every test function in a process of its own, so none leans on the ones before it;
#              the functions of a program one after another, programs side by side
#   sanitize   an AddressSanitizer + UBSan build in build-asan; any report fails its test
#
#   scripts/test-sweep.sh [variant...]      (default: all six, in this order)
#
# KOVR0_SWEEP_JOBS sets the parallel builds and tests (default: the number of cores; load runs
# twice as many). Logs go to build/sweep/<variant>.log. Exits non-zero when any variant failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cores=$(nproc)
jobs=${KOVR0_SWEEP_JOBS:-$cores}
all=(1280x800 1920x1080 offscreen load alone sanitize)
variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=("${all[@]}")
for v in "${variants[@]}"; do
    if [[ ! " ${all[*]} " == *" $v "* ]]; then
        echo "unknown variant '$v' (choose from: ${all[*]})" >&2
        exit 2
    fi
done

logs=$root/build/sweep
mkdir -p "$logs"
summary=()
status=0

configure() { # <build dir> [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVR0_BUILD_TESTS=ON "$@" \
        >"$logs/configure-$(basename "$dir").log" 2>&1 \
        && cmake --build "$dir" --parallel "$jobs" >"$logs/build-$(basename "$dir").log" 2>&1
}

# "<passed>/<total> passed" from a ctest log, and the names of the tests that failed.
ctestCount() {
    local log=$1
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$line" ]; then
        echo "no result (see $log)"
        return 1
    fi
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    echo "$((total - failed))/$total passed"
    [ "$failed" -eq 0 ]
}

failedNames() {
    grep -E '^\s+[0-9]+ - ' "$1" | sed -E 's/^\s+[0-9]+ - /    /'
}

# A variant's line, also shown at once while the sweep goes on.
line() { # <variant> <result>
    summary+=("$(printf '%-10s %s' "$1" "$2")")
    printf '%-10s %s\n' "$1" "$2" >&2
}

record() { # <variant> <log> <result line> <ok>
    local variant=$1 log=$2 result=$3 ok=$4
    line "$variant" "$result"
    if [ "$ok" -ne 0 ]; then
        status=1
        while IFS= read -r name; do
            summary+=("$name")
        done < <(failedNames "$log")
    fi
}

runCtest() { # <variant> <ctest jobs> <command prefix...>
    local variant=$1 parallel=$2
    shift 2
    local log=$logs/$variant.log
    (cd build && "$@" ctest --output-on-failure --parallel "$parallel") >"$log" 2>&1
    local result ok=0
    result=$(ctestCount "$log") || ok=1
    record "$variant" "$log" "$result" "$ok"
}

screen() { echo "-screen 0 ${1}x24"; }

# Each test function in a process of its own, with the test's own environment, folder and time
# limit. The functions of one program run one after another, since they share its folder; tests
# that share the X input run one at a time, as ctest runs them.
runAlone() {
    local log=$logs/alone.log
    if ! (cd build && ctest --show-only=json-v1 >"$logs/tests.json"); then
        line alone "no test list (see $logs/tests.json)"
        status=1
        return
    fi
    xvfb-run -a -s "$(screen 1920x1080)" python3 - "$logs/tests.json" "$jobs" >"$log" 2>&1 <<'EOF'
import json, os, subprocess, sys, threading
from concurrent.futures import ThreadPoolExecutor

tests = json.load(open(sys.argv[1]))["tests"]
jobs = int(sys.argv[2])
locks = {}
programs = []
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(os.environ)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    cwd = props.get("WORKING_DIRECTORY")
    timeout = float(props.get("TIMEOUT", 300))
    lock = None
    for name in props.get("RESOURCE_LOCK", []):
        lock = locks.setdefault(name, threading.Lock())
    listed = subprocess.run(test["command"] + ["-functions"], env=env, cwd=cwd,
                            capture_output=True, text=True, timeout=120)
    functions = [line.strip()[:-2] for line in listed.stdout.splitlines()
                 if line.strip().endswith("()")]
    programs.append((test["name"], test["command"], functions, env, cwd, timeout, lock))

def once(command, env, cwd, timeout):
    try:
        done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                              errors="replace", timeout=timeout)
        return done.returncode == 0, done.stdout + done.stderr
    except subprocess.TimeoutExpired:
        return False, "timed out after %d s\n" % timeout

def run(program):
    name, command, functions, env, cwd, timeout, lock = program
    results = []
    for function in functions:
        if lock:
            with lock:
                results.append((function, once(command + [function], env, cwd, timeout)))
        else:
            results.append((function, once(command + [function], env, cwd, timeout)))
    return name, results

failed = []
total = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, results in pool.map(run, programs):
        for function, (ok, output) in results:
            total += 1
            if not ok:
                failed.append("%s %s" % (name, function))
                print("=== FAILED %s %s\n%s" % (name, function, output), flush=True)
for line in failed:
    print("    " + line)
print("alone: %d/%d test functions passed" % (total - len(failed), total))
sys.exit(1 if failed or not total else 0)
EOF
    local ok=$?
    local result
    result=$(grep -E '^alone: ' "$log" | sed 's/^alone: //')
    [ -z "$result" ] && result="no result (see $log)"
    line alone "$result"
    if [ "$ok" -ne 0 ]; then
        status=1
        while IFS= read -r name; do
            summary+=("$name")
        done < <(grep -E '^    ' "$log")
    fi
}

runSanitized() {
    local log=$logs/sanitize.log
    if ! configure build-asan -DKOVR0_SANITIZE=ON; then
        line sanitize "build failed (see $logs/build-build-asan.log)"
        status=1
        return
    fi
    # A report ends its process, so it fails its test; leaks are left to the process exit. The
    # reports go to files, so those of the subprocesses that tests start are counted too.
    local reportDir=$logs/sanitizer
    rm -rf "$reportDir"
    mkdir -p "$reportDir"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$reportDir/asan \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reportDir/ubsan \
        xvfb-run -a -s "$(screen 1920x1080)" ctest --output-on-failure --parallel "$jobs") \
        >"$log" 2>&1
    local result ok=0
    result=$(ctestCount "$log") || ok=1
    local reports
    reports=$(find "$reportDir" -type f | wc -l)
    [ "$reports" -ne 0 ] && ok=1
    record sanitize "$log" "$result, $reports sanitizer reports (in $reportDir)" "$ok"
}

needsBuild=0
for v in "${variants[@]}"; do
    [ "$v" != sanitize ] && needsBuild=1
done
if [ "$needsBuild" -eq 1 ] && ! configure build -DKOVR0_WERROR=ON; then
    echo "build failed (see $logs/build-build.log)" >&2
    exit 1
fi

for v in "${variants[@]}"; do
    case $v in
    1280x800 | 1920x1080) runCtest "$v" "$jobs" xvfb-run -a -s "$(screen "$v")" ;;
    offscreen)
        # The platform is what this variant changes; its screen is the one of ./test.sh.
        printf '%s\n' '{ "screens": [ { "name": "sweep", "x": 0, "y": 0, "width": 1920,' \
            '"height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }' \
            >"$logs/offscreen.json"
        runCtest offscreen "$jobs" env -u DISPLAY -u WAYLAND_DISPLAY \
            QT_QPA_PLATFORM="offscreen:configfile=$logs/offscreen.json"
        ;;
    load) runCtest load "$((2 * cores))" xvfb-run -a -s "$(screen 1920x1080)" ;;
    alone) runAlone ;;
    sanitize) runSanitized ;;
    esac
done

echo
printf '%s\n' "${summary[@]}"
exit $status
