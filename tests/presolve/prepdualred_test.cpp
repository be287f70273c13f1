// Dual-redundant rows on small integer models: which rows go and what their
// records hold, the columns never examined, and, on generated models, that
// the optimum stays and the postsolved point meets every original row.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepdualred.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::Dense;

namespace {

struct DualRedundant : tvktest::IntegerPoints {
  int run() { return prepdualredundant(pm, wenv()); }
  // The records of the run, newest first.
  std::vector<const RedRows *> records() const {
    std::vector<const RedRows *> out;
    for (const ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == RED_DEFVAR) out.push_back(static_cast<const RedRows *>(r->payload));
    return out;
  }
};

// Columns x, y, w, z in that order; one objective on x.
Dense xyzw(std::vector<double> a, std::string sense, std::vector<double> rhs, double xub, double zub,
           double cx = 1.0, std::string vtype = "IIII") {
  Dense d;
  d.n = 4;
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb = {0, 0, 0, 0};
  d.ub = {xub, 5, 5, zub};
  d.obj = {cx, 0, 0, 0};
  d.vtype = std::move(vtype);
  return d;
}

// d with costs on y, w and z beside x's.
Dense costed(Dense d, double cy, double cw, double cz) {
  d.obj[1] = cy;
  d.obj[2] = cw;
  d.obj[3] = cz;
  return d;
}

TEST_F(DualRedundant, RemovesRowsTheObjectiveKeepsAndRecordsTheOppositeRows) {
  struct Case {
    const char *what;
    Dense d;
    std::vector<bool> live;  // per row after the run
    std::vector<int> k;      // opposite rows of each record, oldest first
  };
  std::vector<Case> cases = {
      {"both rows hold at x = 0",
       xyzw({1, 1, 0, 0, /**/ 1, 0, 1, 0}, "<<", {10, 20}, 3, 20), {false, false}, {0, 0}},
      // Without row 0 the optimum would take x = z = 10 against y = 5.
      {"y + z <= 10 fails with z up to 20",
       costed(xyzw({1, 1, 0, 0, /**/ -1, 0, 0, 1}, "<<", {10, 0}, 10, 20), -1, 0, -2), {true, true}, {}},
      {"y + z <= 10 holds with z up to 4",
       xyzw({1, 1, 0, 0, /**/ -1, 0, 0, 1}, "<<", {10, 0}, 3, 4), {false, true}, {1}},
      {"the row is not redundant on its own",
       xyzw({1, 1, 0, 0, /**/ -1, 0, 0, 1}, "<<", {10, 0}, 10, 4), {false, true}, {1}},
      {"a negative cost mirrors onto the upper bound",
       xyzw({-1, 1, 0, 0, /**/ 1, 0, 0, 1}, "<<", {-5, 14}, 10, 4, -1.0), {false, true}, {1}},
      {"integer x, opposite row -2x + 2z <= 3: 3/2 is not integral",
       xyzw({1, 1, 0, 0, /**/ -2, 0, 0, 2}, "<<", {10, 3}, 10, 4, 1.0, "IIII"), {true, true}, {}},
      {"continuous x, opposite row -2x + 2z <= 3",
       xyzw({1, 1, 0, 0, /**/ -2, 0, 0, 2}, "<<", {10, 3}, 10, 4, 1.0, "CIII"), {false, true}, {1}},
      {"integer x, opposite row -2x + 2z <= 4",
       xyzw({1, 1, 0, 0, /**/ -2, 0, 0, 2}, "<<", {10, 4}, 10, 4, 1.0, "IIII"), {false, true}, {1}},
      {"integer x with a continuous column in the opposite row",
       xyzw({1, 1, 0, 0, /**/ -1, 0, 0, 1}, "<<", {10, 0}, 10, 4, 1.0, "IIIC"), {true, true}, {}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool integer = c.d.vtype.find('C') == std::string::npos;
    double want = integer ? tvktest::bruteoptimum(c.d) : NAN;
    make(c.d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    for (int r = 0; r < c.d.m(); r++) EXPECT_EQ(live(r), c.live[r]) << "row " << r;
    std::vector<const RedRows *> recs = records();
    EXPECT_EQ(pm->defobjterms, recs.empty() ? 0 : 1);
    // The presolved model takes the log over: the records are read first.
    std::vector<int> k;
    for (const RedRows *p : recs) k.insert(k.begin(), p->nblocks);
    EXPECT_EQ(k, c.k);
    for (const RedRows *p : recs) {
      EXPECT_EQ(p->col, 0);
      bool up = c.d.obj[0] < 0;
      EXPECT_EQ(p->kind, up ? 8 : 1);
      EXPECT_EQ(p->val, up ? c.d.ub[0] : c.d.lb[0]);
    }
    if (integer) {
      EXPECT_NEAR(reducedoptimum(c.d), want, 1e-9);
    }
  }
}

TEST_F(DualRedundant, TheOppositeRowRecordReadsXFromIt) {
  // -x + z <= 0 gives x = z: constant 0, coefficient 1 on z.
  Dense d = xyzw({1, 1, 0, 0, /**/ -1, 0, 0, 1}, "<<", {10, 0}, 10, 4);
  make(d);
  ASSERT_EQ(run(), 0);
  std::vector<const RedRows *> recs = records();
  ASSERT_EQ(recs.size(), 1u);
  const RedRows *p = recs[0];
  ASSERT_EQ(p->nblocks, 1);
  EXPECT_EQ(p->consts[0], 0.0);
  ASSERT_EQ(p->beg[1] - p->beg[0], 1);
  EXPECT_EQ(p->cols[0], 3);
  EXPECT_EQ(p->coefs[0], 1.0);
}

TEST_F(DualRedundant, ColumnsNeverExamined) {
  struct Case {
    const char *what;
    Dense d;
    int flag;
  };
  Dense big;
  big.n = 2;
  for (int r = 0; r < 1001; r++) {
    big.a.push_back(1);
    big.a.push_back(r % 7 + 1);
    big.sense += '<';
    big.rhs.push_back(100);
  }
  big.lb = {0, 0};
  big.ub = {3, 5};
  big.obj = {1, 0};
  big.vtype = "CC";
  std::vector<Case> cases = {
      {"an equality among x's rows", xyzw({1, 1, 0, 0, /**/ 1, 0, 1, 0}, "<=", {10, 5}, 3, 20), 0},
      {"a cost of 1e-6", xyzw({1, 1, 0, 0, /**/ 1, 0, 1, 0}, "<<", {10, 20}, 3, 20, 1e-6), 0},
      {"a flag other than the branch priority", xyzw({1, 1, 0, 0, /**/ 1, 0, 1, 0}, "<<", {10, 20}, 3, 20),
       PCF_SEMI},
      {"1001 rows", big, 0},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.d);
    ASSERT_NE(pm, nullptr);
    pm->colflags[0] |= c.flag;
    ASSERT_EQ(run(), 0);
    for (int r = 0; r < c.d.m(); r++) EXPECT_TRUE(live(r)) << "row " << r;
    EXPECT_TRUE(records().empty());
  }
  // The branch-priority mark alone does not keep a column out.
  Dense d = xyzw({1, 1, 0, 0, /**/ 1, 0, 1, 0}, "<<", {10, 20}, 3, 20);
  make(d);
  pm->colflags[0] |= PCF_PRIORITY;
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(live(0));
}

// Generated sparse integer models: the working model keeps the optimum,
// and its optimum mapped back through the records meets every original row.
TEST_F(DualRedundant, GeneratedModelsKeepTheOptimumAndPostsolveMeetsTheRows) {
  std::mt19937 rng(20261231);
  std::uniform_int_distribution<int> coef(-3, 3), side(0, 8), cost(-4, 4), upper(1, 4), pick(0, 2);
  int removed = 0;
  for (int t = 0; t < 150; t++) {
    Dense d;
    d.n = 4;
    int m = 3 + t % 3;
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < d.n; j++) d.a.push_back(j % 2 == (i + t) % 2 || pick(rng) == 0 ? coef(rng) : 0);
      d.sense += '<';
      d.rhs.push_back(side(rng) - 1);
    }
    for (int j = 0; j < d.n; j++) {
      d.lb.push_back(0);
      d.ub.push_back(upper(rng));
      d.obj.push_back(cost(rng));
    }
    SCOPED_TRACE("model " + std::to_string(t));
    double want = tvktest::bruteoptimum(d);
    make(d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    for (int r = 0; r < m; r++) removed += !live(r);
    double got = reducedoptimum(d);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_NEAR(got, want, 1e-9);
    }
  }
  EXPECT_GT(removed, 20);
}

}  // namespace
