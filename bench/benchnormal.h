// The barrier work record of a model read from a file, set up as the
// barrier does before it builds the graph of A*A': columns longer than
// 10*sqrt(rows) are dense and kept out of the graph.
#pragma once

#include <cmath>
#include <vector>

#include "barrier/barwork.h"
#include "model/pdata.h"

namespace benchnormal {

struct NormalSetup {
  tvk::BarrierWork w{};
  std::vector<int> densecol, denselist;
};

inline void setupnormal(const tvk::ProblemData *pd, NormalSetup *s) {
  tvk::BarrierWork &w = s->w;
  w.rows = w.baserows = pd->numconstrs;
  w.cols = pd->numvars;
  w.densesep = -1;
  s->densecol.assign(static_cast<size_t>(pd->numvars), -1);
  s->denselist.clear();
  double limit = 10.0 * std::sqrt(static_cast<double>(pd->numconstrs));
  for (int j = 0; j < pd->numvars; j++)
    if (pd->vlen[j] > limit) {
      s->densecol[static_cast<size_t>(j)] = static_cast<int>(s->denselist.size());
      s->denselist.push_back(j);
    }
  w.densecol = s->densecol.data();
  w.denselist = s->denselist.data();
  w.ndense = static_cast<int>(s->denselist.size());
}

}  // namespace benchnormal
