// The int2bin heuristic on generated general-integer models: with the
// relaxation values of most columns in [0, 1] it finds the optimum of the
// model restricted to {0, 1} on those columns (the enumeration of that
// restriction says which), a point feasible for the model itself; it
// leaves binary models and models whose relaxation values lie mostly
// above 1 alone. Whole solves with defaults keep the enumerated optimum.
#include "heuristics/inttobin.h"

#include <gtest/gtest.h>

#include "memsweep.h"

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "roundfixture.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace {

using tvktest::GenMip;

struct IntToBin : RoundTest {
  TVKmodel *gen(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    return h;
  }
};

// g with the columns the heuristic restricts (type 'I', range above one,
// relaxation value in [0, 1]) bounded to [0, 1].
GenMip restricted(GenMip g, const std::vector<double> &xr) {
  for (int j = 0; j < g.cols(); j++)
    if (g.vtype[j] == 'I' && g.ub[j] - g.lb[j] > 1.5 && xr[j] >= -1e-6 && xr[j] <= 1.000001) {
      g.lb[j] = std::max(g.lb[j], 0.0);
      g.ub[j] = std::min(g.ub[j], 1.0);
    }
  return g;
}

struct Case {
  GenMip g;
  double value;  // the relaxation value given to every column
  bool runs;     // whether the heuristic should solve its copy
};

TEST_F(IntToBin, FindsTheRestrictedOptimumOrLeavesTheModelAlone) {
  const std::vector<Case> cases = {
      {tvktest::gengeneral(4, 3, 4, 11), 0.0, true},
      {tvktest::gengeneral(5, 4, 3, 12), 0.5, true},
      {tvktest::genequality(5, 2, 4, 13), 1.0, true},
      {tvktest::genequality(6, 2, 3, 14), 0.25, true},
      // Relaxation values above 1: fewer than half of the columns qualify.
      {tvktest::gengeneral(4, 3, 4, 15), 2.0, false},
      // Binary columns only: never a general integer to restrict.
      {tvktest::genknapsack(8, 2, 16), 0.0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name + " at " + std::to_string(c.value));
    fresh();
    setup(gen(c.g));
    std::vector<double> xr(static_cast<size_t>(n), c.value);
    relax(xr, {});
    ASSERT_EQ(tvk::int2binheur(root, nullptr, &counter, 1e9), 0);
    if (!c.runs) {
      EXPECT_FALSE(tvk::hasincumbent(w));
      continue;
    }
    tvktest::Oracle o = tvktest::bruteforce(env, restricted(c.g, xr));
    ASSERT_NE(o.status, 0);
    if (o.status == 3) {
      EXPECT_FALSE(tvk::hasincumbent(w));
      continue;
    }
    ASSERT_TRUE(tvk::hasincumbent(w));
    std::vector<double> x = submitted(tvk::getincumbentobj(w));
    tvktest::Violation v = tvktest::violation(c.g, x);
    EXPECT_LE(std::max({v.row, v.bound, v.integrality}), 1e-6);
    EXPECT_NEAR(tvk::getincumbentobj(w), c.g.sense * o.obj, 1e-6 * (1 + std::fabs(o.obj)));
  }
}

// A copy the model's rows make infeasible on {0, 1}: x0 + x1 = 5 with both
// columns in [0, 4] needs a value above 1.
TEST_F(IntToBin, AnInfeasibleCopySubmitsNothing) {
  GenMip g;
  g.name = "sum5";
  g.addcol(1, 0, 4, 'I');
  g.addcol(2, 0, 4, 'I');
  g.addrow({0, 1}, {1, 1}, '=', 5);
  setup(gen(g));
  relax({0.5, 0.5}, {0, 1});
  ASSERT_EQ(tvk::int2binheur(root, nullptr, &counter, 1e9), 0);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

// On every failure of memory the heuristic answers 10001 and leaves
// nothing allocated; with room enough it submits its point.
TEST_F(IntToBin, LackOfMemoryFreesEverything) {
  setup(gen(tvktest::gengeneral(4, 3, 4, 11)));
  relax(std::vector<double>(static_cast<size_t>(n), 0.0), {});
  const int refusals = tvktest::memorysweep(
      E(w),
      [&] {
        const int rc = tvk::int2binheur(root, nullptr, &counter, 1e9);
        return rc == 0 && !tvk::hasincumbent(w) ? -1 : rc;
      },
      [] {}, [] {});
  EXPECT_GT(refusals, 3);
}

// Whole solves with default settings, where int2bin runs among the
// scheduler's heuristics, and with the elastic-rows and improvement
// heuristics switched on: the optimum is the enumerated one.
TEST_F(IntToBin, WholeSolvesKeepTheOptimum) {
  const std::vector<GenMip> models = {tvktest::gengeneral(4, 3, 4, 21), tvktest::genequality(6, 3, 4, 22),
                                      tvktest::genknapsack(10, 2, 23), tvktest::gensetcover(8, 10, false, 24)};
  for (const GenMip &g : models) {
    tvktest::Oracle o = tvktest::bruteforce(env, g);
    ASSERT_EQ(o.status, 2) << g.name;
    for (int on : {0, 1}) {
      SCOPED_TRACE(g.name + (on ? " with the heuristics on" : " with defaults"));
      TVKmodel *h = gen(g);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
      if (on) {
        M(h)->env->TORV_PAR_RELAXHEUR = 1;
        M(h)->env->TORV_PAR_INFIMPROVEHEUR = 2;
      }
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      double obj = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      ASSERT_EQ(status, TVK_OPTIMAL);
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, o.obj, 1e-6 * (1 + std::fabs(o.obj)));
    }
  }
}

}  // namespace
