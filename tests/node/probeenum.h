// Enumeration of the feasible points of small pure-integer models with
// SOS, for tests that check what probing learns at every feasible point.
#pragma once

#include <cmath>
#include <vector>

#include "../mip/mipgen.h"

namespace tvktest {

struct Sos {
  int type;
  std::vector<int> members;
};

inline bool sosholds(const std::vector<Sos> &sos, const std::vector<double> &x) {
  for (const Sos &s : sos) {
    std::vector<int> nz;
    for (size_t p = 0; p < s.members.size(); p++)
      if (x[s.members[p]] != 0) nz.push_back(static_cast<int>(p));
    if (static_cast<int>(nz.size()) > s.type) return false;
    if (nz.size() == 2 && nz[1] - nz[0] != 1) return false;
  }
  return true;
}

// Every integer point of a pure-integer model (all bounds finite) that
// meets its rows and SOS.
inline std::vector<std::vector<double>> feasiblepoints(const GenMip &g, const std::vector<Sos> &sos) {
  std::vector<std::vector<double>> out;
  int n = g.cols();
  std::vector<double> x(g.lb.begin(), g.lb.end());
  for (;;) {
    bool ok = sosholds(sos, x);
    for (size_t r = 0; r < g.rows.size() && ok; r++) {
      const tvktest::GenRow &row = g.rows[r];
      double a = 0;
      for (size_t k = 0; k < row.ind.size(); k++) a += row.val[k] * x[row.ind[k]];
      ok = row.sense == '<' ? a <= row.rhs + 1e-9 : row.sense == '>' ? a >= row.rhs - 1e-9 : std::fabs(a - row.rhs) <= 1e-9;
    }
    if (ok) out.push_back(x);
    int j = 0;
    for (; j < n; j++) {
      if (x[j] < g.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = g.lb[j];
    }
    if (j == n) break;
  }
  return out;
}

}  // namespace tvktest
