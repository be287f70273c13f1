// What the solver benchmarks share: a wall clock and the published optima
// of the Netlib folder, read by the tests' own reader.
#pragma once

#include <chrono>

#include "../tests/io/optima.h"

namespace benchlp {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using tvktest::publishedoptima;
using tvktest::readoptima;

}  // namespace benchlp
