// The solution pools of NoRel: the phase-1 violation of a point, the
// fingerprint and duplicate test, ordered insertion with replacement, the
// submission of points to the MIP and the effect of lazy constraints.
#include "heuristics/norelpool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using Point = std::vector<double>;

struct NoRelPools : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::NoRelShared *s = nullptr;
  tvk::WorkCounter counter{};
  int found = 0;

  void TearDown() override {
    if (s) tvk::freenorelshared(E(w), &s);
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  // The record over h (Lazy values per row when given), its root node and
  // an empty NoRel record.
  void setup(TVKmodel *h, const std::vector<int> &lazy = {}) {
    if (!lazy.empty()) {
      ASSERT_EQ(TVKsetintattrarray(h, "Lazy", 0, static_cast<int>(lazy.size()), lazy.data()), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    capture(w);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter, M(h)), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(tvk::newnorelshared(E(w), w->model->pdata->numvars, 2, &s), 0);
  }
  tvk::Model *model() { return w->model; }
  int insert(int phase, int p, const Point &x, int *inserted = nullptr, int round = 0) {
    return tvk::norelpoolinsert(model(), root, phase, round, p, x.data(), s->poolvalue, s->poolfp, s->poolsol,
                                s->poolcount, s->poollastins, &found, inserted, &counter);
  }
  double violation(const Point &x) {
    double v = -1;
    EXPECT_EQ(tvk::norelviolation(model(), nullptr, x.data(), &v), 0);
    return v;
  }
  std::vector<double> values(int p) { return {s->poolvalue[p], s->poolvalue[p] + s->poolcount[p]}; }
  Point held(int p, int k) {
    const int n = model()->pdata->numvars;
    return {s->poolsol[p][k], s->poolsol[p][k] + n};
  }

  // x0 + x1 <= 1, x0 - x1 = 0, x0 + 2 x1 >= 1 over two continuous
  // columns in [0, 3]; minimise x0 + 2 x1.
  TVKmodel *threerows() {
    return load(3, 2, {1, 1, 1, -1, 1, 2}, "<=>", {1, 0, 1}, {1, 2}, {0, 0}, {3, 3}, "CC");
  }
  // Three integers in [0, 9] and a continuous column in [0, 10] under the
  // row x0 + x1 + x2 + x3 <= 30; minimise the sum of all four.
  TVKmodel *loose() {
    return load(1, 4, {1, 1, 1, 1}, "<", {30}, {1, 1, 1, 1}, {}, {9, 9, 9, 10}, "IIIC");
  }
};

TEST_F(NoRelPools, ViolationSumsEveryRowAndOnlyTheCutoffExcess) {
  // Cutoff 1e100 leaves the objective out; with a cutoff only the part of
  // the objective above it counts, so a point below the cutoff that breaks
  // rows never ties a feasible one.
  struct Case {
    const char *what;
    Point x;
    double cutoff, value;
  } cases[] = {
      {"the '>' row short by 1", {0, 0}, 1e100, 1},
      {"the '<' row over by 1", {1, 1}, 1e100, 1},
      {"'<' over by 1 and '=' off by 2", {2, 0}, 1e100, 3},
      {"feasible", {0.5, 0.5}, 1e100, 0},
      {"largest violation below FeasibilityTol", {0.5 + 4e-7, 0.5}, 1e100, 0},
      {"two violations above it add up", {0.5 + 4e-6, 0.5}, 1e100, 8e-6},
      {"breaks a row, objective 1 below the cutoff", {0, 0}, 1, 1},
      {"feasible, objective 0.5 above the cutoff", {0.5, 0.5}, 1, 0.5},
      {"feasible at the cutoff", {1.0 / 3, 1.0 / 3}, 1, 0},
  };
  setup(threerows());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    model()->env->Cutoff = c.cutoff;
    EXPECT_NEAR(violation(c.x), c.value, 1e-12);
  }
}

TEST_F(NoRelPools, PointsAreHeldByValueWithTheWorstDroppedFromAFullPool) {
  setup(loose());
  struct Step {
    Point x;
    int inserted;
  } steps[] = {{{5, 0, 0, 0}, 1}, {{3, 0, 0, 0}, 1}, {{8, 0, 0, 0}, 1}, {{1, 0, 0, 0}, 1},
               {{7, 0, 0, 0}, 1}, {{4, 0, 0, 0}, 1}, {{9, 0, 0, 0}, 0}};
  int round = 0;
  for (const Step &st : steps) {
    int inserted = -1;
    ASSERT_EQ(insert(2, 1, st.x, &inserted, round++), 0);
    EXPECT_EQ(inserted, st.inserted) << st.x[0];
  }
  EXPECT_EQ(values(1), (std::vector<double>{1, 3, 4, 5, 7}));
  for (int k = 0; k < 5; k++) EXPECT_EQ(held(1, k)[0], s->poolvalue[1][k]);
  EXPECT_EQ(s->poollastins[1], 5);
  EXPECT_EQ(s->poolcount[0] + s->poolcount[2], 0);
  EXPECT_EQ(s->poollastins[0], -1);
  // Only 5, 3 and 1 improved the pool's best when they came, and the MIP
  // took each of them.
  EXPECT_EQ(found, 3);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_EQ(tvk::getincumbentobj(w), 1);
  // An equal value goes behind the held one and pushes the worst out.
  ASSERT_EQ(insert(2, 1, {0, 3, 0, 0}, nullptr, 9), 0);
  EXPECT_EQ(values(1), (std::vector<double>{1, 3, 3, 4, 5}));
  EXPECT_EQ(held(1, 1), (Point{3, 0, 0, 0}));
  EXPECT_EQ(held(1, 2), (Point{0, 3, 0, 0}));
  EXPECT_EQ(found, 3);
}

TEST_F(NoRelPools, DuplicatesLeaveThePoolAsItWas) {
  // Fingerprints count the integer columns only (no lazy constraint is
  // active): x0/2 + 2 x1/3 + 3 x2/4 of the rounded values.
  struct Case {
    const char *what;
    Point first, second;
    int count;
    int secondbest;  // the second point is held in front
  } cases[] = {
      {"the same point", {2, 1, 0, 3}, {2, 1, 0, 3}, 1, 0},
      {"continuous column differs, value too", {2, 0, 0, 0.2}, {2, 0, 0, 0.7}, 1, 0},
      {"integers round alike", {2.2, 0, 0, 0}, {1.9, 0, 0, 0}, 1, 0},
      {"equal fingerprint and value", {4, 0, 0, 0}, {0, 3, 0, 1}, 1, 0},
      {"equal fingerprint, other point and value", {4, 0, 0, 0}, {0, 3, 0, 0}, 2, 1},
      {"other fingerprint, equal value", {1, 0, 0, 0}, {0, 1, 0, 0}, 2, 0},
  };
  setup(loose());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freenorelshared(E(w), &s);
    ASSERT_EQ(tvk::newnorelshared(E(w), 4, 1, &s), 0);
    int inserted = -1;
    ASSERT_EQ(insert(2, 2, c.first, &inserted), 0);
    EXPECT_EQ(inserted, 1);
    ASSERT_EQ(insert(2, 2, c.second, &inserted), 0);
    EXPECT_EQ(inserted, c.count == 2 ? 1 : 0);
    EXPECT_EQ(s->poolcount[2], c.count);
    EXPECT_EQ(held(2, 0), c.secondbest ? c.second : c.first);
  }
}

TEST_F(NoRelPools, FeasiblePhaseOnePointGoesToTheMip) {
  setup(loose());
  // A concurrent instance logs nothing.
  E(w)->concurrentinst = 1;
  ASSERT_EQ(insert(1, 0, {9, 9, 9, 6}), 0);
  EXPECT_EQ(log, "");
  E(w)->concurrentinst = 0;
  // Infeasible: held and logged as the best relaxation of pool 0 so far,
  // not submitted; other pools are not reported.
  int inserted = 0;
  ASSERT_EQ(insert(1, 0, {9, 9, 8, 6}, &inserted), 0);
  EXPECT_EQ(inserted, 1);
  EXPECT_FALSE(tvk::hasincumbent(w));
  EXPECT_EQ(log, "Found phase-1 solution: relaxation 2\n");
  ASSERT_EQ(insert(1, 1, {9, 9, 9, 4}), 0);
  EXPECT_EQ(log, "Found phase-1 solution: relaxation 2\n");
  // Violation below the tolerance: value 0, submitted and taken.
  ASSERT_EQ(insert(1, 0, {9, 8, 9, 4 + 5e-7}, &inserted), 0);
  EXPECT_EQ(values(0), (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_NE(log.find("Found phase-1 solution: relaxation 0\n"), std::string::npos) << log;
}

TEST_F(NoRelPools, WithLazyConstraintsSetEveryPoolHoldsOnePoint) {
  setup(loose());
  E(w)->LazyConstraints = 1;
  int inserted = 0;
  ASSERT_EQ(insert(2, 0, {5, 0, 0, 0}, &inserted), 0);
  EXPECT_EQ(inserted, 1);
  ASSERT_EQ(insert(2, 0, {3, 0, 0, 0}, &inserted), 0);
  EXPECT_EQ(inserted, 1);
  ASSERT_EQ(insert(2, 0, {4, 0, 0, 0}, &inserted), 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(values(0), (std::vector<double>{3}));
  EXPECT_EQ(held(0, 0), (Point{3, 0, 0, 0}));
  EXPECT_EQ(found, 2);
}

// Four binaries: x0 <= 1, x1 + x2 <= 1, x2 + x3 <= 1 and, lazy at level 3,
// x0 + x3 <= 1; minimise -x0 - x1 - x2 - x3.
struct NoRelLazy : NoRelPools {
  void SetUp() override {
    NoRelPools::SetUp();
    TVKmodel *h = load(4, 4, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1}, "<<<<", {1, 1, 1, 1},
                       {-1, -1, -1, -1}, {}, {1, 1, 1, 1}, "BBBB");
    setup(h, {0, 0, 0, 3});
  }
};

TEST_F(NoRelLazy, APointThatActivatesLazyRowsEmptiesEveryPool) {
  ASSERT_EQ(tvk::norelpoolcapacity(w), 1);
  ASSERT_EQ(insert(1, 1, {0, 1, 1, 0}), 0);
  ASSERT_EQ(insert(1, 2, {0, 0, 1, 1}), 0);
  ASSERT_EQ(insert(1, 0, {0, 1, 1, 1}), 0);
  EXPECT_EQ(values(0), (std::vector<double>{2}));
  // Feasible for the rows held, so submitted; the lazy row rejects it and
  // enters, the point is valued again with it and held alone.
  int inserted = 0;
  ASSERT_EQ(insert(1, 0, {1, 0, 0, 1}, &inserted), 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(values(0), (std::vector<double>{1}));
  EXPECT_EQ(held(0, 0), (Point{1, 0, 0, 1}));
  EXPECT_EQ(s->poolcount[1] + s->poolcount[2], 0);
  EXPECT_EQ(s->poolvalue[1][0], 1e100);
  EXPECT_EQ(s->poolvalue[2][0], 1e100);
  EXPECT_NE(log.find("Found phase-1 solution: updated relaxation 1 (1 lazy constraints)\n"), std::string::npos)
      << log;
  // With the lazy row active a point meeting it is logged with the count.
  ASSERT_EQ(insert(1, 0, {1, 1, 0, 0}), 0);
  EXPECT_NE(log.find("Found phase-1 solution: relaxation 0 (1 lazy constraints)\n"), std::string::npos) << log;
  EXPECT_EQ(found, 1);
}

TEST_F(NoRelLazy, APointOfAnotherPoolIsValuedWithTheLazyRowsItBroughtIn) {
  ASSERT_EQ(insert(1, 0, {0, 1, 1, 1}), 0);
  ASSERT_EQ(insert(1, 1, {1, 0, 0, 1}), 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
  EXPECT_EQ(s->poolcount[0], 0);
  EXPECT_EQ(values(1), (std::vector<double>{1}));
  EXPECT_EQ(log.find("updated relaxation"), std::string::npos) << log;
}

TEST_F(NoRelLazy, ARejectedPhaseTwoPointStaysOutOfAHeldPool) {
  ASSERT_EQ(insert(2, 0, {0, 1, 0, 0}), 0);
  ASSERT_EQ(found, 1);
  int inserted = -1;
  ASSERT_EQ(insert(2, 0, {1, 1, 0, 1}, &inserted), 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
  EXPECT_EQ(values(0), (std::vector<double>{-1}));
  EXPECT_EQ(held(0, 0), (Point{0, 1, 0, 0}));
  EXPECT_NE(log.find("Phase-2 candidate solution violated (1 lazy constraints)\n"), std::string::npos) << log;
}

TEST_F(NoRelPools, AModelWithoutColumnsHoldsANullPoint) {
  setup(load(0, 0, {}, "", {}, {}, {}, {}, ""));
  int inserted = 0;
  ASSERT_EQ(insert(1, 0, {}, &inserted), 0);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(s->poolcount[0], 1);
  EXPECT_EQ(s->poolsol[0][0], nullptr);
  EXPECT_EQ(s->poolvalue[0][0], 0);
}

TEST_F(NoRelPools, RunningOutOfMemoryLeavesThePoolUnchanged) {
  setup(loose());
  ASSERT_EQ(insert(1, 0, {9, 9, 9, 6}), 0);
  ASSERT_EQ(insert(1, 0, {9, 9, 8, 5}), 0);
  tvk::Env *e = model()->env;
  const std::vector<double> before = values(0);
  int refusals = 0;
  for (double room = 0;; room += 8) {
    SCOPED_TRACE(room);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int inserted = 0;
    int rc = insert(1, 0, {9, 8, 9, 5}, &inserted);
    e->MemLimit = limit;
    if (rc == 0) {
      EXPECT_EQ(inserted, 1);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(values(0), before);
    EXPECT_EQ(held(0, 0), (Point{9, 9, 8, 5}));
    refusals++;
    ASSERT_LT(room, 1e6);
  }
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(values(0), (std::vector<double>{1, 1, 3}));
}

}  // namespace
