#!/bin/sh
# LP simplex speed on the Netlib set against the peer's dual simplex
# (coinor-clp, when installed), single-threaded, in one run:
# 1. bench_presolve: every instance with ours presolve off and on (Method 1)
#    and with defaults, CLP's dual with presolve off and on; it prints the
#    two summary figures, ours presolve on / off and ours default / CLP
#    default (shifted geometric means of time ratios, shift 10 ms);
# 2. the ten instances where ours default compares worst with CLP default
#    (the table of iterations and seconds at the end of step 1), solved by
#    bench_dual: our dual simplex (Method 1, presolve off) beside CLP's dual
#    with presolve off, iterations and seconds of both.
# Builds the release configuration. Every solve runs on the core given by
# TVK_BENCH_CORE (taskset) when it is set: the machine may be shared, and
# iteration counts are the figures that repeat exactly.
#
# Usage: bench/netlib-dualspeed.sh [netlib-dir]
# e.g. TVK_BENCH_CORE=3 TVK_BENCH_REPEAT=5 bench/netlib-dualspeed.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/../shared/data/netlib}
build=${TVK_BENCH_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_BENCH=ON >/dev/null
cmake --build "$build" -j "${TVK_JOBS:-4}" --target bench_presolve bench_dual >/dev/null
pin=""
[ -n "${TVK_BENCH_CORE:-}" ] && pin="taskset -c $TVK_BENCH_CORE"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
$pin "$build/bench/bench_presolve" "$dir" | tee "$out"
# The names of the worst-ten table that ends the summary of step 1.
worst=$(awk '/^worst ten of ours default/ {on = 1; skip = 1; next}
  on && skip {skip = 0; next}
  on && NF == 6 {print $1; next}
  on {on = 0}' "$out")
if [ -z "$worst" ]; then
  echo "no CLP figures: no worst-ten table"
  exit 0
fi
echo
echo "== The ten instances where ours default compares worst with CLP default, presolve off"
# shellcheck disable=SC2086
$pin "$build/bench/bench_dual" "$dir" $worst
