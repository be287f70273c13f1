// A market-split core for whole solves that must reach the search without
// a point: binaries with costs and equality rows of coefficients 1..99
// whose right-hand sides come from a hidden subset, so that the model is
// feasible while rounding rarely meets all rows. Also the heuristic runs
// that a solve left in the search records kept on the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "model/model.h"

namespace tvktest {

inline GenMip genmarketsplit(int n, int rows, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "split" + std::to_string(n) + "x" + std::to_string(rows) + "s" + std::to_string(seed);
  std::vector<int> hidden;
  for (int j = 0; j < n; j++) {
    g.addcol(r.in(1, 20), 0, 1, 'B');
    hidden.push_back(r.in(0, 1));
  }
  for (int i = 0; i < rows; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs = 0;
    for (int j = 0; j < n; j++) {
      const int a = r.in(1, 99);
      ind.push_back(j);
      val.push_back(a);
      rhs += a * hidden[j];
    }
    g.addrow(ind, val, '=', rhs);
  }
  return g;
}

// Entry stat of the search statistics (tvk::heurrunstat,
// tvk::heursolstat) summed over the search records that the last solve of
// h left on it; -1 when it left none.
inline double solvestat(TVKmodel *h, int stat) {
  auto *model = reinterpret_cast<tvk::Model *>(h);
  tvk::Model *carrier = model->presolved ? model->presolved : model;
  if (!carrier->mipwork) return -1;
  tvk::MipWork *top = carrier->mipwork->top ? carrier->mipwork->top : carrier->mipwork;
  double sum = 0;
  for (tvk::MipWork *w = top->current ? top->current : top; w; w = w->parent) sum += w->stats[stat];
  return sum;
}

}  // namespace tvktest
