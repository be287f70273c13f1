// What the solver benchmarks share: a wall clock, the published optima of
// the Netlib folder (read by the tests' own reader), one-thread dense
// kernels and whether CLP is there to compare with.
#pragma once

#include <chrono>
#include <cstdlib>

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

using tvktest::publishedoptima;
using tvktest::readoptima;

}  // namespace benchlp
