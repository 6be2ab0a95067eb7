#!/usr/bin/env bash
# Runs scripts/deps.sh against stand-ins for dpkg-query, id, sudo and apt-get, every
# package missing: root, a user with sudo (which clears the environment as sudo does),
# and a user without sudo.
# Usage: deps_test.sh DEPS_SH
set -euo pipefail
deps=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A folder of tools: only what the script needs, and the stand-ins.
make_bin()
{
    local bin=$work/$1 uid=$2 with_sudo=$3
    mkdir -p "$bin"
    for tool in bash env grep cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
    printf '#!%s\nexit 1\n' "$(command -v bash)" >"$bin/dpkg-query"
    printf '#!%s\necho %s\n' "$(command -v bash)" "$uid" >"$bin/id"
    printf '#!%s\necho "$* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>%s\n' \
        "$(command -v bash)" "$work/apt.log" >"$bin/apt-get"
    if [ "$with_sudo" = yes ]; then
        printf '#!%s\nexec env -i PATH="$PATH" "$@"\n' "$(command -v bash)" >"$bin/sudo"
    fi
    chmod +x "$bin"/*
}

# check NAME UID SUDO STATUS: runs the script and compares its status.
run_case()
{
    local name=$1 uid=$2 with_sudo=$3 want=$4 status=0
    make_bin "$name" "$uid" "$with_sudo"
    rm -f "$work/apt.log"
    PATH=$work/$name DEBIAN_FRONTEND= "$(command -v bash)" "$deps" run 2>"$work/err" || status=$?
    if [ "$status" != "$want" ]; then
        echo "$name: Status $status statt $want" >&2
        cat "$work/err" >&2
        failed=1
    fi
}

for who in root:0:no user:1000:yes; do
    IFS=: read -r name uid with_sudo <<<"$who"
    run_case "$name" "$uid" "$with_sudo" 0
    # Both apt-get calls see the variable, through sudo too.
    if [ "$(grep -c 'DEBIAN_FRONTEND=noninteractive$' "$work/apt.log")" != 2 ]; then
        echo "$name: apt-get ohne DEBIAN_FRONTEND=noninteractive:" >&2
        cat "$work/apt.log" >&2
        failed=1
    fi
done

run_case nosudo 1000 no 1
if [ -e "$work/apt.log" ]; then
    echo "nosudo: apt-get wurde aufgerufen" >&2
    failed=1
fi
if [ "$(wc -l <"$work/err")" != 1 ] || ! grep -q 'apt-get install cmake g++ make qt6-base-dev' "$work/err"; then
    echo "nosudo: erwartet eine Zeile mit den Paketen und apt-get install, bekommen:" >&2
    cat "$work/err" >&2
    failed=1
fi
exit $failed
