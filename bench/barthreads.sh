#!/bin/sh
# The barrier at Threads 1, 4 and the default (the machine's processor
# count) on Maros-Meszaros QPs and Netlib LPs (Method 2, no crossover, so
# the figures are the interior-point run alone): iterations, the threads
# the factor ended up with (the "Threads" line of the barrier statistics)
# and the barrier's seconds, with the ratio of each run to the one-thread
# run. The load average is printed first and last: the threaded figures
# mean little on a machine that other processes keep busy. When coinor-clp
# is installed its barrier runs on the same files (one thread) and the
# ratio of our one-thread time to it is printed. Builds the release
# configuration.
#
# Usage: bench/barthreads.sh [model files...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
data=${TVK_DATA:-$root/../shared/data}
build=${TVK_BENCH_DIR:-$root/build-bench}
if [ -z "${TVK_CL:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${TVK_JOBS:-4}" --target torvek_cl >/dev/null
fi
cl=${TVK_CL:-$build/torvek_cl}
if [ $# -eq 0 ]; then
  set -- "$data/qp-regressions/CVXQP1_M_x1e3.mps.gz" \
    "$data/maros-meszaros/CVXQP2_M.qps.gz" "$data/maros-meszaros/CVXQP3_M.qps.gz" \
    "$data/maros-meszaros/CONT-100.qps.gz" "$data/maros-meszaros/LISWET1.qps.gz" \
    "$data/maros-meszaros/AUG2DC.qps.gz" \
    "$data/netlib/dfl001.mps.gz" "$data/netlib/pilot87.mps.gz" "$data/netlib/d2q06c.mps.gz" \
    "$data/netlib/greenbea.mps.gz" "$data/netlib/maros-r7.mps.gz" "$data/netlib/80bau3b.mps.gz"
fi
peer=""
command -v clp >/dev/null 2>&1 && peer=clp

# One run: prints "iterations factorthreads seconds".
run() {
  out=$("$cl" Method=2 Crossover=0 Threads="$2" "$1" 2>&1) || true
  it=$(printf "%s\n" "$out" | sed -n -E 's/^Barrier (solved model|performed) (in )?([0-9]+) iterations.* ([0-9.]+) seconds.*/\3 \4/p' | tail -1)
  th=$(printf "%s\n" "$out" | sed -n -E 's/^ Threads +: ([0-9]+).*/\1/p' | tail -1)
  set -- $it
  echo "${1:--} ${th:--} ${2:--}"
}

now() { date +%s.%N; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
printf "%-22s %6s %6s %8s | %6s %6s %8s %6s | %6s %6s %8s %6s" model it1 thr1 sec1 it4 thr4 sec4 x4 itD thrD secD xD
[ -n "$peer" ] && printf " | %8s %6s" clp ratio
echo
for f in "$@"; do
  [ -f "$f" ] || continue
  set -- $(run "$f" 1) $(run "$f" 4) $(run "$f" 0)
  r4=$(awk -v a="$3" -v b="$6" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')
  rd=$(awk -v a="$3" -v b="$9" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')
  printf "%-22s %6s %6s %8s | %6s %6s %8s %6s | %6s %6s %8s %6s" "$(basename "$f")" "$1" "$2" "$3" "$4" "$5" "$6" "$r4" \
    "$7" "$8" "$9" "$rd"
  if [ -n "$peer" ]; then
    t0=$(now)
    clp "$f" -barrier >/dev/null 2>&1 || true
    t1=$(now)
    awk -v a="$3" -v s="$t0" -v e="$t1" 'BEGIN { printf " | %8.2f %6.2f", e - s, a / (e - s) }'
  fi
  echo
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
