// The working model counts the column substitutions that reach quadratic
// terms (of the objective or of quadratic constraints); substitutions that
// touch only linear rows or the linear part of a quadratic constraint do not
// count, since they cannot change the convexity of a quadratic part.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepsubst.h"
#include "torvek_c.h"

namespace {

struct QsubstCount : tvktest::IntegerPoints {};

// Columns x0, x1, x2 in [-5, 5] with the row x0 + x1 + x2 <= 100; x0 is
// replaced by 2 x1 + 1. Objective and quadratic constraint vary by case.
TEST_F(QsubstCount, OnlySubstitutionsIntoQuadraticTermsCount) {
  struct Case {
    const char *name;
    bool qobj;       // objective x0^2 (else x1^2)
    int qcterm;      // quadratic constraint with term x_k x2, k this (or -1: none)
    bool qclinear0;  // the constraint has x0 in its linear part
    int counted;
  } cases[] = {
      {"objective term", true, -1, false, 1},
      {"objective elsewhere", false, -1, false, 0},
      {"constraint term", false, 0, false, 1},
      {"constraint linear part only", false, 1, true, 0},
      {"objective and constraint", true, 0, false, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tvktest::Dense d;
    d.n = 3;
    d.a.assign(3, 1.0);
    d.sense = "<";
    d.rhs = {100};
    d.lb.assign(3, -5.0);
    d.ub.assign(3, 5.0);
    d.vtype.assign(3, 'C');
    h = loaddense(d);
    int qj = c.qobj ? 0 : 1;
    double one = 1;
    ASSERT_EQ(TVKaddqpterms(h, 1, &qj, &qj, &one), 0);
    if (c.qcterm >= 0) {
      int r = c.qcterm, s = 2, li = 0;
      double lv = 1;
      ASSERT_EQ(TVKaddqconstr(h, c.qclinear0 ? 1 : 0, &li, &lv, 1, &r, &s, &one, '<', 9, nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = build(h, 1, &counter);
    ASSERT_NE(pm, nullptr);
    tvk::prepcomputeactivity(pm, wenv(), 0, nullptr);
    wenv()->TORV_PAR_PREQSUBST = 2;
    ASSERT_EQ(pm->nqsubst, 0);
    std::vector<int32_t> t = {1, -1, -1};
    std::vector<double> s = {2, 1, 1}, g = {1, 0, 0};
    int count = 0;
    ASSERT_EQ(tvk::prepsubstcols(pm, wenv(), t.data(), s.data(), g.data(), 1, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pm->nqsubst, c.counted);
  }
}

}  // namespace
