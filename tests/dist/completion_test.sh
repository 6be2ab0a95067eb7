#!/usr/bin/env bash
# Runs the completion function as bash would and compares what it offers.
# Usage: completion_test.sh COMPLETION STRIVANE
set -euo pipefail
completion=$(realpath "$1") strivane=$(realpath "$2")
source "$completion"
complete -p strivane >/dev/null

cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch plate.dxf PART.DXF picture.png notes.txt
mkdir folder

# Completion functions run outside set -e, as bash runs them: compgen fails on no match.
set +e
failed=0
# expect "WORDS..." "OFFERED (sorted, space separated)"; the last word is the one completed.
expect()
{
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _strivane "$strivane" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ *$//')
    if [[ $got != "$2" ]]; then
        echo "\"$1\": erwartet \"$2\", bekommen \"$got\"" >&2
        failed=1
    fi
}

expect "strivane " "PART.DXF folder plate.dxf"
expect "strivane --pre" "--preview"
expect "strivane --inner" "--inner-first"
expect "strivane --numbers " "new none old"
expect "strivane --numbers o" "old"
expect "strivane --preview " "folder picture.png"
expect "strivane --zoom " ""
expect "strivane --layers " ""
expect "strivane --layers a,b " "PART.DXF folder plate.dxf"
expect "strivane --n" "--never-worse --numbers"
expect "strivane --preview p.png --zoom 50 plate.dxf " "PART.DXF folder plate.dxf"
expect "strivane --stats plate.dxf out.dxf " "1 2 3"
expect "strivane plate.dxf out.dxf 1 " ""
expect "strivane plate.dxf --" "" # options end at the first argument
expect "strivane -- --" ""
exit $failed
