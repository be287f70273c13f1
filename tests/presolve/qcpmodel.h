// Small quadratically constrained models for whole-solve tests, built
// through the public calls: linear rows, quadratic objective terms (as
// TVKaddqpterms takes them) and quadratic constraints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "torvek_c.h"

namespace tvktest {

using Terms = std::vector<std::tuple<int, int, double>>;
using Lin = std::vector<std::pair<int, double>>;

struct QcRow {
  Lin lin;
  Terms quad;
  char sense;
  double rhs;
};

using LinRows = std::vector<std::pair<Lin, std::pair<char, double>>>;

// vtype empty: all columns continuous. The model is updated; null when it
// could not be made.
inline TVKmodel *buildqcp(TVKenv *env, const char *name, const std::vector<double> &obj,
                          const std::vector<double> &lb, const std::vector<double> &ub, const std::string &vtype,
                          const Terms &qobj, const LinRows &rows, const std::vector<QcRow> &qcs) {
  TVKmodel *m = nullptr;
  const int n = static_cast<int>(obj.size());
  const char *vt = vtype.empty() ? nullptr : vtype.c_str();
  EXPECT_EQ(TVKnewmodel(env, &m, name, n, obj.data(), lb.data(), ub.data(), vt, nullptr), 0);
  if (!m) return nullptr;
  for (auto [i, j, q] : qobj) EXPECT_EQ(TVKaddqpterms(m, 1, &i, &j, &q), 0);
  for (const auto &[lin, side] : rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, a] : lin) ind.push_back(j), val.push_back(a);
    EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), side.first, side.second, nullptr),
              0);
  }
  for (const QcRow &q : qcs) {
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    for (auto [j, a] : q.lin) li.push_back(j), lv.push_back(a);
    for (auto [i, j, v] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(v);
    EXPECT_EQ(TVKaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                            qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
              0);
  }
  EXPECT_EQ(TVKupdatemodel(m), 0);
  return m;
}

}  // namespace tvktest
