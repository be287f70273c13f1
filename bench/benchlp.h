// What the solver benchmarks share: a wall clock, the published optima of
// the Netlib folder (read by the tests' own reader), one-thread dense
// kernels and whether CLP is there to compare with.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "../tests/io/optima.h"

namespace benchlp {

// Restarts the program with the dense kernels held to one thread, unless
// the environment already says how many they may use.
inline void onethreadblas(char **argv) {
  if (std::getenv("OPENBLAS_NUM_THREADS")) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("OMP_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
}

// CLP on the path, unless TVK_BENCH_NOCLP asks to leave it out.
inline bool haveclp() {
  if (std::getenv("TVK_BENCH_NOCLP")) return false;
  return std::system("command -v clp > /dev/null 2>&1") == 0;
}

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall seconds of a shell command, its output discarded; -1 when it fails.
inline double wall(const std::string &cmd) {
  double t0 = now();
  int rc = std::system((cmd + " > /dev/null 2>&1").c_str());
  return rc == 0 ? now() - t0 : -1;
}

// How many times each timed run repeats (TVK_BENCH_REPEAT, default 3).
inline int repeats() {
  const char *r = std::getenv("TVK_BENCH_REPEAT");
  return r ? std::max(1, std::atoi(r)) : 3;
}

// The solve time of a peer's command: the fastest of reps runs of solve
// less the fastest of reps runs of base, which only reads the file; -1
// when either fails.
inline double peersolvetime(const std::string &base, const std::string &solve, int reps) {
  double best = 1e100, read = 1e100;
  for (int k = 0; k < reps; k++) {
    double t = wall(solve), r = wall(base);
    if (t < 0 || r < 0) return -1;
    best = std::min(best, t);
    read = std::min(read, r);
  }
  return std::max(0.0, best - read);
}

using tvktest::publishedoptima;
using tvktest::readoptima;

}  // namespace benchlp
