#!/usr/bin/env bash
# The batch sort of a drawing that ezdxf wrote (LF line ends) beside ezdxf's own
# readfile + saveas of the same file, and how many times faster the sort is.
# Usage: bench/ezdxf.sh [BUILD_DIR] [ENTITIES] [RUNS]
set -euo pipefail
build="${1:-build}"
n="${2:-100000}"
runs="${3:-3}"
python=/usr/bin/python3 # Debian's, which has python3-ezdxf
gen="/tmp/strivane-bench-$n.dxf"
in="/tmp/strivane-bench-$n.ezdxf.dxf"
out="/tmp/strivane-ezdxf-$n.out.dxf"

# Seconds that ezdxf takes to read $1 and save it as $2, without starting Python.
roundtrip() {
    "$python" - "$1" "$2" <<'EOF'
import sys, time, ezdxf
start = time.perf_counter()
ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2])
print(time.perf_counter() - start)
EOF
}

[ -f "$gen" ] || "$build/bench/strivane-dxfgen" "$n" "$gen"
if [ ! -f "$in" ]; then
    roundtrip "$gen" "$in.part" > /dev/null
    mv "$in.part" "$in"
fi
size=$(stat -c %s "$in")
crs=$(tr -cd '\r' < "$in" | wc -c)

# Wall times in seconds of $1 batch sorts, each from the spawn of the program to
# its exit. Timed from Python: timed from the shell with date, each sort would
# also count the start of date itself, some 10 ms on this kind of machine.
sorts() {
    "$python" - "$1" "$build/strivane" "$in" "$out" <<'EOF'
import subprocess, sys, time
runs, program, given, taken = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([program, given, taken, "1", "0", "0", "0"], stdout=subprocess.DEVNULL, check=True)
    print(time.perf_counter() - start)
EOF
}

sorts 1 > /dev/null # warm-up
ezdxf=""
sorts=""
for _ in $(seq "$runs"); do
    ezdxf="$ezdxf $(roundtrip "$in" "$out")"
    # The sort is short: ten runs for each of ezdxf's.
    sorts="$sorts $(sorts 10 | tr '\n' ' ')"
done
rm -f "$out"

best() { tr ' ' '\n' | grep . | sort -n | head -1; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
awk -v n="$n" -v size="$size" -v crs="$crs" \
    -v eb="$(best <<< "$ezdxf")" -v em="$(median <<< "$ezdxf")" \
    -v sb="$(best <<< "$sorts")" -v sm="$(median <<< "$sorts")" 'BEGIN {
    printf "entities            %d\n", n
    printf "input (ezdxf)       %.1f MB, %s\n", size / 1e6, (crs > 0 ? "with CRs" : "LF line ends")
    printf "ezdxf round trip    best %.2f s, median %.2f s\n", eb, em
    printf "batch sort, crit. 1 best %.3f s, median %.3f s\n", sb, sm
    printf "round trip / sort   best to best %.0fx, median to median %.0fx\n", eb / sb, em / sm
}'
