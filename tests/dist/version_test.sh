#!/usr/bin/env bash
# One version everywhere: what project(VERSION) says is what --version, the man page
# and both changelogs say, and the Debian changelog's entry is the package's version.
# Usage: version_test.sh VERSION DEB_VERSION STRIVANE MANPAGE CHANGELOG_DEBIAN CHANGELOG
set -euo pipefail
version=$1 deb=$2
failed=0
expect()
{
    if [[ $2 != "$3" ]]; then
        echo "$1: erwartet \"$3\", bekommen \"$2\"" >&2
        failed=1
    fi
}
expect --version "$("$3" --version)" "Strivane $version"
expect "man page" "$(grep '^\.TH' "$4")" ".TH STRIVANE 1 \"\" \"Strivane $version\" \"Benutzerbefehle\""
expect changelog.Debian "$(head -n 1 "$5")" "strivane ($deb) bookworm; urgency=medium"
expect changelog "$(head -n 1 "$6")" "Strivane $version"
expect "Debian revision" "${deb%-*}" "$version"
exit $failed
