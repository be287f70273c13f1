// The one started, silent environment a fuzz target reads every input with.
#pragma once

#include <cstdlib>

#include "torvek_c.h"

inline TVKenv *fuzzenv() {
  static TVKenv *h = [] {
    TVKenv *e = nullptr;
    if (TVKemptyenv(&e) || TVKsetintparam(e, "OutputFlag", 0) || TVKstartenv(e)) std::abort();
    return e;
  }();
  return h;
}
