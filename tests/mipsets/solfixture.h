// A MIP record with its cut pool and solution pool over a small model, for
// the tests of the solution pool, candidate checks and side effects. The
// cutoff update is kept out of the way (TORV_PAR_NOSOLCUTOFF) unless a test
// sets the pool's cutoff itself: the open-node set it prunes is not part
// of these tests.
#pragma once

#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"

struct SolTest : MipTest {
  tvk::MipWork *w = nullptr;

  void build(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
             std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *vtype,
             int poolsize = 10) {
    w = record(load(m, n, a, sense, rhs, obj, lb, ub, vtype));
    ASSERT_NE(w, nullptr);
    E(w)->PoolSolutions = poolsize;
    E(w)->TORV_PAR_NOSOLCUTOFF = 1;
    ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
    ASSERT_EQ(tvk::newsolpool(w), 0);
  }
  tvk::SolutionPool *pool() { return w->solpool; }
  std::vector<double> objs() {
    std::vector<double> v;
    for (int k = 0; k < pool()->count; k++) v.push_back(pool()->entries[k].obj);
    return v;
  }
  std::vector<double> sol(int k) {
    std::vector<double> x(static_cast<size_t>(w->model->pdata->numvars));
    int exists = 0;
    EXPECT_EQ(tvk::getpoolsol(pool(), k, x.data(), &exists), 0);
    EXPECT_EQ(exists, 1);
    return x;
  }
  // A heuristic candidate (source 5, force 0) through the acceptance checks.
  int offer(const std::vector<double> &x, int force = 0, int source = 5) {
    int out = 7;
    EXPECT_EQ(tvk::addmipsol(w, nullptr, x.data(), force, source, 0, &out, nullptr), 0);
    return out;
  }
};
