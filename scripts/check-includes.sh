#!/usr/bin/env bash
# Checks that the project includes under src/ point the way the layers allow, and prints every
# offending line:
#   - only files in a ui/ folder or in src/app include a ui/ header (or a generated ui_*.h form);
#   - only src/app includes src/app;
#   - an include reaching up from a lower level to a higher one is listed in the allow-list,
#     one line each: <including file> <included header> <reason>;
#   - inside src/inpaengine/src the same holds for its own layers, and no file sits directly in
#     that folder.
#
#   scripts/check-includes.sh [source root [allow-list]]
#
# The source root holds src/ (default: this checkout); the allow-list defaults to the one beside
# this script. Every subsystem folder needs a level below, so a new folder is checked from its
# first file on.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/..}
allow=${2:-$here/include-allowlist.txt}

# Levels from the style guide, lowest first; within level 2, ediabas and elm sit below jobs.
# Every ui/ folder is level 5 and src/app level 6.
declare -A level=(
    [platform]=1 [shell]=1 [diagnostics]=1
    [ediabas]=2a [elm]=2a
    [jobs]=2b
    [jobservices]=3 [plots]=3 [liveviews]=3 [datalog]=3 [jobdb]=3 [extsources]=3 [adx]=3
    [spartan]=3 [customjobs]=3 [jobsim]=3 [modulescan]=3 [inpaengine]=3 [inpa]=3
    [translation]=3
    [scripting]=4 [jsscripting]=4 [aichat]=4 [phonelink]=4
    [app]=6
)
declare -A rank=([1]=10 [2a]=20 [2b]=25 [3]=30 [4]=40 [5]=50 [6]=60)

# The INPA engine's own layers, lowest first, each with the layers it may include. The tools sit
# on ipo beside runtime: only ui/ includes them, so the interpreter never depends on the editor.
engine=inpaengine/src
engineLayers="base ipo runtime simulator tools"
declare -A engineRank=([base]=1 [ipo]=2 [runtime]=3 [tools]=3 [simulator]=4)
declare -A engineBelow=(
    [base]=""
    [ipo]="base"
    [runtime]="base ipo"
    [tools]="base ipo"
    [simulator]="base ipo runtime"
)

if [[ ! -d $root/src ]]; then
    echo "check-includes: no src/ folder in '$root'" >&2
    exit 2
fi
cd "$root"

problems=0
report() {
    echo "$1"
    problems=$((problems + 1))
}

declare -A allowed=()
declare -A used=()
if [[ -f $allow ]]; then
    number=0
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
        read -r file header reason <<<"$line"
        if [[ -z ${reason:-} ]]; then
            report "$allow:$number: an allowed include needs a reason: $line"
            continue
        fi
        allowed["$file $header"]=$number
    done <"$allow"
fi

# Sets the named variable to the level of a path below src/, or to empty for a folder without
# one. No subshell: it runs twice per include.
levelOf() {
    local path=$2 top=${2%%/*}
    if [[ $top == app ]]; then
        printf -v "$1" 6
    elif [[ /${path#*/} == */ui/* ]]; then
        printf -v "$1" 5
    else
        printf -v "$1" '%s' "${level[$top]:-}"
    fi
}

declare -A unknown=()
if [[ -d src/$engine ]]; then
    while IFS= read -r entry; do
        name=${entry##*/}
        if [[ -f $entry ]]; then
            report "$entry: a file directly in src/$engine; place it in its layer (${engineLayers// /, } or ui)"
        elif [[ $name != ui && -z ${engineRank[$name]:-} ]]; then
            report "$entry: a folder that is no layer of src/$engine; give it one in $(basename "$0")"
        fi
    done < <(find "src/$engine" -mindepth 1 -maxdepth 1 | sort)
fi

files=0
includes=0
while IFS= read -r entry; do
    file=${entry%%:*}
    rest=${entry#*:}
    number=${rest%%:*}
    text=${rest#*:}
    [[ $text =~ \"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    rel=${file#src/}
    [[ $rel == */* ]] || continue
    from=${rel%%/*}
    levelOf fromLevel "$rel"
    where="$file:$number: #include \"$header\""

    if [[ $header != */* ]]; then
        # Only a generated form header is a project header without a folder.
        if [[ $header == ui_*.h && $fromLevel != 5 && $fromLevel != 6 ]]; then
            report "$where: a form header is included outside a ui/ folder"
        fi
        continue
    fi
    to=${header%%/*}
    if [[ -z ${level[$to]:-} && ! -d src/$to ]]; then
        continue # not a project header
    fi
    includes=$((includes + 1))
    levelOf toLevel "$header"

    if [[ -z $fromLevel || -z $toLevel ]]; then
        folder=$from
        [[ -n $fromLevel ]] && folder=$to
        if [[ -z ${unknown[$folder]:-} ]]; then
            unknown[$folder]=1
            report "src/$folder: a subsystem folder without a level; give it one in $(basename "$0")"
        fi
        continue
    fi
    if [[ $toLevel == 5 && $fromLevel != 5 && $fromLevel != 6 ]]; then
        report "$where: a ui/ header is included outside a ui/ folder and src/app"
    elif [[ $to == app && $from != app ]]; then
        report "$where: only src/app includes src/app"
    elif ((${rank[$toLevel]} > ${rank[$fromLevel]})); then
        if [[ -n ${allowed["$file $header"]:-} ]]; then
            used["$file $header"]=1
        else
            report "$where: $from (level $fromLevel) reaches up to $to (level $toLevel): call up through a signal or an interface, or allow it with its reason in ${allow#"$here"/}"
        fi
    elif [[ $rel == $engine/*/* && $header == $engine/*/* && $fromLevel != 5 && $toLevel != 5 ]]; then
        fromLayer=${rel#"$engine"/}
        fromLayer=${fromLayer%%/*}
        toLayer=${header#"$engine"/}
        toLayer=${toLayer%%/*}
        # A folder that is no layer is reported once above.
        [[ -n ${engineRank[$fromLayer]:-} && -n ${engineRank[$toLayer]:-} ]] || continue
        [[ $fromLayer == "$toLayer" || " ${engineBelow[$fromLayer]} " == *" $toLayer "* ]] && continue
        if [[ -n ${allowed["$file $header"]:-} ]]; then
            used["$file $header"]=1
        else
            way="up"
            ((${engineRank[$toLayer]} > ${engineRank[$fromLayer]})) || way="across"
            report "$where: $fromLayer reaches $way to $toLayer in src/$engine (base < ipo < runtime < simulator; tools sit on ipo beside runtime and only ui/ includes them): move the file, let the lower layer own an interface, or allow it with its reason in ${allow#"$here"/}"
        fi
    fi
done < <(grep -rnE --include='*.h' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' src | sort -t: -k1,1 -k2,2n)

for key in "${!allowed[@]}"; do
    if [[ -z ${used[$key]:-} ]]; then
        report "$allow:${allowed[$key]}: no such upward include any more: $key"
    fi
done

files=$(find src -name '*.h' -o -name '*.cpp' | wc -l)
if ((problems > 0)); then
    echo "include check: $problems problem(s)"
    exit 1
fi
echo "include check: $includes project includes in $files files point the way the layers allow"
