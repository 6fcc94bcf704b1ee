#!/usr/bin/env bash
# Prepares the folder Kovr0 runs in on its demo vehicle and prints its path.
#
#   scripts/prepare-demo.sh [build folder] [run folder]
#
# Build folder: default ./build (it must hold the targets Kovr0, ediabas_standin, demo_data).
# Run folder: default $KOVR0_DEMO_RUN_DIR, else <build folder>/demo-run.
#
# Build output (the program, the stand-in library, its scenario, the demo .prg files, the demo
# INPA installation in inpa/, the job simulation's quantities file and recorded run in
# config/sim/) is refreshed on every call. What the user may change (kovra.ini,
# ediabaslib/EdiabasLib.config, jobs/eculist.txt, config/customjobs.xml, the chat's prompt files
# in config/, own .prg files in ecu/, own recordings in config/sim/recorded/) is created once and
# kept; kovra.ini only gains the keys it lacks (the EDIABAS implementation, the INPA folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [[ ! -d $build ]]; then
    echo "prepare-demo: build folder '$build' does not exist" >&2
    exit 1
fi
build=$(cd "$build" && pwd)
run=${2:-${KOVR0_DEMO_RUN_DIR:-$build/demo-run}}

program=$build/src/Kovr0
[[ -f $build/src/app/Kovr0 ]] && program=$build/src/app/Kovr0
library=$build/standin/libapi64.so
demo=$build/demo
for needed in "$program" "$library" "$demo/standin.json" "$demo/eculist.txt" \
    "$demo/ecu/.demogen-files" "$demo/sim/recorded/.demogen-files"; do
    if [[ ! -f $needed ]]; then
        echo "prepare-demo: '$needed' is missing; build the targets Kovr0, ediabas_standin" \
            "and demo_data first" >&2
        exit 1
    fi
done

mkdir -p "$run/ediabaslib" "$run/ecu" "$run/jobs" "$run/config/sim/recorded"
run=$(cd "$run" && pwd)

# Through a temporary name, so a copy that is running keeps its old file.
refresh() {
    cp -f "$1" "$2.part.$$"
    mv -f "$2.part.$$" "$2"
}

# The program lives in the run folder, because it looks for its EDIABAS library and the
# EdiabasLib configuration beside its own executable.
refresh "$program" "$run/Kovr0"
chmod +x "$run/Kovr0"
refresh "$library" "$run/ediabaslib/libapi64.so"
# The stand-in reads standin.json beside itself unless KOVR0_STANDIN_CONFIG names a file.
refresh "$demo/standin.json" "$run/ediabaslib/standin.json"

# A folder of generated files named in its manifest: the generated ones follow the build,
# stale generated ones go, others stay. Names are plain file names.
manifest=.demogen-files
sync_generated() {
    local from=$1 to=$2 name
    if [[ -f $to/$manifest ]]; then
        while IFS= read -r name; do
            [[ -z $name || $name == */* ]] && continue
            if ! grep -qxF -- "$name" "$from/$manifest"; then
                rm -f -- "$to/$name"
            fi
        done <"$to/$manifest"
    fi
    while IFS= read -r name; do
        [[ -z $name || $name == */* ]] && continue
        refresh "$from/$name" "$to/$name"
    done <"$from/$manifest"
    refresh "$from/$manifest" "$to/$manifest"
}

# The demo .prg files, and the job simulation's recorded run of the demo vehicle and the rules
# that tie its values to the engine model, where the simulation looks for them.
sync_generated "$demo/ecu" "$run/ecu"
sync_generated "$demo/sim/recorded" "$run/config/sim/recorded"
if [[ -f $demo/sim/quantities.json ]]; then
    refresh "$demo/sim/quantities.json" "$run/config/sim/quantities.json"
fi

# The demo INPA installation, beside the program, where Tools > INPA Engine looks: generated
# files follow the build, stale generated ones go, the user's own stay. Its manifest names files
# one folder deep (CFGDAT/INPA.INI); anything else in it is ignored.
inpa_name_ok() {
    [[ -n $1 && $1 != /* && $1 != */*/* && $1 != *..* && $1 != *\\* ]]
}
if [[ -f $demo/inpa/$manifest ]]; then
    mkdir -p "$run/inpa"
    if [[ -f $run/inpa/$manifest ]]; then
        while IFS= read -r name; do
            inpa_name_ok "$name" || continue
            if ! grep -qxF -- "$name" "$demo/inpa/$manifest"; then
                rm -f -- "$run/inpa/$name"
            fi
        done <"$run/inpa/$manifest"
    fi
    while IFS= read -r name; do
        inpa_name_ok "$name" || continue
        mkdir -p "$run/inpa/$(dirname "$name")"
        refresh "$demo/inpa/$name" "$run/inpa/$name"
    done <"$demo/inpa/$manifest"
    refresh "$demo/inpa/$manifest" "$run/inpa/$manifest"
fi

# The browser pages follow the build, as the program does.
if [[ -d $(dirname "$program")/www ]]; then
    rm -rf "$run/www.part.$$"
    cp -R "$(dirname "$program")/www" "$run/www.part.$$"
    rm -rf "$run/www"
    mv -f "$run/www.part.$$" "$run/www"
fi

if [[ ! -e $run/ediabaslib/EdiabasLib.config ]]; then
    cat >"$run/ediabaslib/EdiabasLib.config" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<configuration>
    <appSettings>
        <!-- Relative folders count from the folder of the Kovr0 executable. -->
        <add key="EcuPath" value="ecu"/>
        <add key="Interface" value="STD:OBD"/>
        <add key="TraceLevel" value="0"/>
    </appSettings>
</configuration>
XML
fi

if [[ ! -e $run/jobs/eculist.txt ]]; then
    cp "$demo/eculist.txt" "$run/jobs/eculist.txt"
fi

# The custom job store only writes into a file that exists, so the demo starts with an empty one.
if [[ ! -e $run/config/customjobs.xml ]]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<customjobs/>\n' >"$run/config/customjobs.xml"
fi

# The chat's system prompts: the user may edit them from the chat's settings, so a copy stays.
for prompt in "$root"/config/ai_system_prompt*.txt; do
    [[ -f $prompt ]] || continue
    if [[ ! -e $run/config/$(basename "$prompt") ]]; then
        cp "$prompt" "$run/config/$(basename "$prompt")"
    fi
done

if [[ ! -e $run/themes && -d $root/themes ]]; then
    ln -s "$root/themes" "$run/themes"
fi

# kovra.ini only gains what it lacks: ensure_ini_key <section> <key> <value line> adds the line
# to the section (made at the end when missing) unless the key is there, whatever its value.
ini=$run/kovra.ini
touch "$ini"
ensure_ini_key() {
    # Through the environment: awk would read escapes in -v values.
    INI_SECTION=$1 INI_KEY=$2 INI_LINE=$3 awk '
        BEGIN { section = ENVIRON["INI_SECTION"]; key = ENVIRON["INI_KEY"]; line = ENVIRON["INI_LINE"] }
        # Blank lines are held back, so an added key joins its section, not the gap after it.
        function flush() { for (; blanks > 0; blanks--) print "" }
        function close_section() {
            if (in_section && !found) { print line; found = 1 }
        }
        function trimmed(text) { gsub(/^[ \t]+|[ \t\r]+$/, "", text); return text }
        /^[ \t\r]*$/ { blanks++; next }
        /^[ \t]*\[.*\][ \t\r]*$/ {
            close_section()
            flush()
            in_section = (trimmed($0) == "[" section "]")
            print
            next
        }
        in_section && index($0, "=") > 0 && trimmed(substr($0, 1, index($0, "=") - 1)) == key {
            found = 1
        }
        { flush(); print }
        END {
            close_section()
            if (!found) {
                if (NR > 0) print ""
                print "[" section "]"
                print line
            }
            flush()
        }
    ' "$ini" >"$ini.part.$$"
    if cmp -s "$ini" "$ini.part.$$"; then
        rm -f "$ini.part.$$"
    else
        mv -f "$ini.part.$$" "$ini"
    fi
}
ensure_ini_key ediabas implementation "implementation=ediabaslib"
# Tools > INPA Engine starts on the demo installation. Quoted, so a comma in the path stays text.
if [[ -d $run/inpa ]]; then
    quoted=${run//\\/\\\\}
    quoted=${quoted//\"/\\\"}
    ensure_ini_key inpa folder "folder=\"$quoted/inpa\""
fi

echo "$run"
