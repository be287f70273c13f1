#!/bin/sh
# The Netlib table of the primal simplex: every instance of the shared
# Netlib folder solved with Method 0 and presolve off under the default
# pricing and under each SimplexPricing value, against the published
# optima; the default run also times the peer's primal simplex (coinor-clp,
# when installed) on the same files. Builds the release configuration.
#
# Usage: bench/netlib-primal.sh [netlib-dir] [extra bench_primal options]
# e.g. --switch 0 keeps the primal alone (no hand-over to the dual).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/../shared/data/netlib}
[ $# -gt 0 ] && shift
build=${TVK_BENCH_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_BENCH=ON >/dev/null
cmake --build "$build" -j "${TVK_JOBS:-4}" --target bench_primal >/dev/null
peer=""
command -v clp >/dev/null 2>&1 && peer=--clp
status=0
for pricing in -1 0 1 2 3; do
  echo "== SimplexPricing $pricing"
  extra=""
  [ "$pricing" = -1 ] && extra=$peer
  "$build/bench/bench_primal" --dir "$dir" --pricing "$pricing" $extra "$@" || status=1
done
exit $status
