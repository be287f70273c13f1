// Fix-and-propagate over small MIP records: conflicts, restarts, bounded
// instead of fixed columns, ignored targets, and the narrowing of one
// integer column.
#include "heuristics/fixprop.h"

#include <gtest/gtest.h>

#include <vector>

#include "../node/nodefixture.h"
#include "mip/mipwork.h"
#include "node/domain.h"

namespace {

struct FixProp : NodeTest {
  tvk::WorkCounter counter{};
  tvk::NodeHandle *root = nullptr;

  void SetUp() override {
    NodeTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void build(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
             std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *vtype) {
    TVKmodel *h = load(m, n, a, sense, rhs, obj, lb, ub, vtype);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    // The search's sets: global bounds of columns and row slacks, the cut
    // pool and the solution pool.
    ASSERT_EQ(tvk::mipworksets(mip, 0, &counter), 0);
    root = makeroot();
    ASSERT_NE(root, nullptr);
  }
  // Binaries x0, x1, x2 on an odd cycle of equalities x_i + x_k = 1, which
  // no single row's propagation sees as infeasible, and a free binary x3.
  void oddcycle() {
    build(3, 4, {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0}, "===", {1, 1, 1}, {1, 1, 1, 1}, {}, {1, 1, 1, 1}, "BBBB");
  }
  // x in [0, 3] integer, binaries a, b: x - a - b = 1 and a + b <= 1, so
  // x = 3 fails only once propagation follows the fixing; min -x.
  void onestep() { build(2, 3, {1, -1, -1, 0, 1, 1}, "=<", {1, 1}, {-1, 0, 0}, {0, 0, 0}, {3, 1, 1}, "IBB"); }

  struct Out {
    int rc, status;
    double obj, nodes;
  };
  Out run(std::vector<int32_t> &cols, std::vector<double> &targets, int nforce, int minfixed) {
    Out o{-1, -1, 0, 0};
    o.rc = tvk::fixandpropagate(8, root, nullptr, static_cast<int>(cols.size()), cols.data(), nullptr,
                                targets.data(), nforce, 1.0, 1e100, minfixed, 0, &o.obj, &o.status, &o.nodes, 1,
                                &counter);
    return o;
  }
};

TEST_F(FixProp, AConflictAtTheFrontEndsInfeasibleAndOneFurtherDownRestartsOnce) {
  oddcycle();
  // x0 at 1 forces x1 = 0, x2 = 1 and breaks x0 + x2 = 1; x0 at 0 fails the
  // same way: a conflict at the first entry, no restart.
  std::vector<int32_t> cols = {0};
  std::vector<double> targets = {1};
  Out o = run(cols, targets, 0, 0);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.obj, 1e100);
  EXPECT_EQ(o.nodes, -1.0);  // no sub-MIP
  // Behind a harmless entry the conflict moves to the front and the sweeps
  // start again; there it conflicts once more, which ends the call.
  cols = {3, 0};
  targets = {1, 1};
  o = run(cols, targets, 0, 0);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(cols, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(targets, (std::vector<double>{1, 1}));
}

TEST_F(FixProp, NothingToApplySolvesNothingUnlessAsked) {
  onestep();
  std::vector<int32_t> none;
  std::vector<double> notargets;
  Out o = run(none, notargets, 0, 0);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.nodes, -1.0);
  // Targets too large to mean anything change nothing either.
  std::vector<int32_t> cols = {0};
  std::vector<double> huge = {1e9};
  o = run(cols, huge, 0, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.nodes, -1.0);
  // minfixed -1 hands the node's box to the sub-MIP solve as it is (which
  // builds nothing for a box that fixes nothing).
  o = run(none, notargets, 0, -1);
  EXPECT_EQ(o.rc, 0);
  EXPECT_GE(o.nodes, 0.0);
}

TEST_F(FixProp, ARefusedRaiseBoundsTheColumnBelowTheTarget) {
  onestep();
  // x at 3 is refused by propagation; x <= 2 is taken instead, a is fixed
  // at 0, and the sub-MIP finds x = 2 (with b = 1) in what is left.
  std::vector<int32_t> cols = {0, 1};
  std::vector<double> targets = {3, 0};
  Out o = run(cols, targets, 0, 0);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, TVK_OPTIMAL);
  EXPECT_DOUBLE_EQ(o.obj, -2);
}

TEST_F(FixProp, NarrowingFixesAtTheTargetOrItsNeighbour) {
  onestep();
  struct Case {
    double target, want;
  } cases[] = {{3, 2}, {2, 2}, {1, 1}, {1e11, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    tvk::DomainStore *d = tvk::createdomain(E(mip), mip, mip->model, tvk::getnodelb(root), tvk::getnodeub(root), 1, 2,
                                            1, 1e100, 0, 0, &counter);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(tvk::isdomaininfeas(d));
    EXPECT_EQ(d->lb[0], 1);  // x - a - b = 1 lifts x to 1
    EXPECT_EQ(tvk::narrowintdomain(d, 0, &counter, c.target), 0);
    if (c.want >= 0) {
      EXPECT_EQ(d->lb[0], c.want);
      EXPECT_EQ(d->ub[0], c.want);
    } else {
      EXPECT_EQ(d->ub[0], 3);  // an enormous target is ignored
    }
    EXPECT_FALSE(tvk::isdomaininfeas(d));
    tvk::freedomainstore(E(mip), &d);
  }
}

}  // namespace
