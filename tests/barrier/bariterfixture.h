// A small LP built through the API (unscaled, so that the working record
// holds the data as given) and its working record; the test keeps its own
// copy of the data to check the kernels against.
#pragma once

#include <vector>

#include "barrecfixture.h"
#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "model/model.h"

namespace bartest {

struct Lp {
  int n = 0;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<std::pair<int, double>>> rows;  // (column, value)
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<double> q;  // diagonal of the quadratic objective (stored values), empty for none
};

struct IterEnv : BarEnv {
  TVKmodel *m = nullptr;
  tvk::BarrierWork *w = nullptr;
  Lp lp;
  void TearDown() override {
    release();
    BarEnv::TearDown();
  }
  // Frees the working record and the model (a test may load several).
  void release() {
    if (m) tvk::freebarrierwork(M()->env, w);
    w = nullptr;
    TVKfreemodel(m);
    m = nullptr;
  }
  tvk::Model *M() { return reinterpret_cast<tvk::Model *>(m); }
  TVKenv *E() { return TVKgetenv(m); }
  // Loads lp into a model; the working record is made by makework().
  void load(const Lp &data) {
    release();
    lp = data;
    ASSERT_EQ(TVKnewmodel(h, &m, "t", lp.n, lp.obj.data(), lp.lb.data(), lp.ub.data(), nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(E(), "ScaleFlag", 0), 0);
    for (size_t i = 0; i < lp.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : lp.rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      ASSERT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), lp.sense[i], lp.rhs[i],
                             nullptr),
                0);
    }
    if (!lp.q.empty()) {
      std::vector<int> qi;
      std::vector<double> qv;
      for (int j = 0; j < lp.n; j++)
        if (lp.q[j] != 0) {
          qi.push_back(j);
          qv.push_back(lp.q[j] / 2);  // the API takes the coefficient of x*x
        }
      ASSERT_EQ(TVKaddqpterms(m, static_cast<int>(qi.size()), qi.data(), qi.data(), qv.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(m), 0);
    M()->status = 1;
  }
  void makework() { ASSERT_EQ(tvk::newbarrierwork(M(), &w), 0); }
  double a(int i, int j) const {
    for (auto [c, v] : lp.rows[i])
      if (c == j) return v;
    return 0;
  }
};

}  // namespace bartest
