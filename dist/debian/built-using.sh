#!/bin/sh
# Prints the Built-Using value of the static strivane: the source packages, with their
# versions, of the static C and C++ libraries that the compiler links into it.
# Usage: built-using.sh CXX
set -eu
for lib in libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a; do
  path=$(realpath "$("$1" -print-file-name="$lib")")
  package=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
  dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
done | sort -u | paste -sd, - | sed 's/,/, /g'
