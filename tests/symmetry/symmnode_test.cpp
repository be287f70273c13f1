// Orbital fixing at a node over a hand-made symmetry record, the choice
// whether a node runs detection, and the root's symmetry state.
#include <gtest/gtest.h>

#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/node.h"
#include "orbitrecord.h"
#include "symmetry/symmnode.h"
#include "symmetry/symmrec.h"

using namespace tvk;

namespace {

// Holds one node on a small MIP record whose orbits are set by hand. A test may call build
// repeatedly, but has to release the node and null the pointer first, since build overwrites it.
struct NodeFix : MipTest {
  MipWork *w = nullptr;
  NodeHandle *node = nullptr;
  WorkCounter counter{};

  void TearDown() override {
    // The null check keeps a node that a test has already released from being released twice.
    if (node && node->refs == 0) releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    MipTest::TearDown();
  }
  // Binaries x0..x2 in one orbit, continuous x3, x4 in another, x5 alone;
  // the node's local bounds as given.
  void build(std::vector<double> lb, std::vector<double> ub, int lbmode = 0) {
    workcounterinit(&counter, 0);
    // The row cannot bind: the upper bounds sum to 20 against a right-hand side of 100. Bound
    // changes therefore come from the orbits alone.
    w = record(load(1, 6, std::vector<double>(6, 1.0), "<", {100}, {}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 8, 8, 1},
                    "BBBCCB"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    w->symmetry = orbitrecord(E(w), {0, 0, 0, 3, 3, 5}, lbmode);
    ASSERT_NE(w->symmetry, nullptr);
    ASSERT_EQ(createnode(nullptr, w, &node), 0);
    w->root = node;
    ASSERT_EQ(buildnodebounds(node, nullptr, nullptr), 0);
    // Written straight into the node's arrays after buildnodebounds has set them up, so these
    // branchings do not enter the node's change counters.
    for (int j = 0; j < 6; j++) {
      node->data->lb[j] = lb[j];
      node->data->ub[j] = ub[j];
    }
  }
  std::vector<double> lbs() const { return {node->data->lb, node->data->lb + 6}; }
  std::vector<double> ubs() const { return {node->data->ub, node->data->ub + 6}; }
};

struct FixCase {
  const char *what;
  int lbmode;
  std::vector<double> lb, ub;
  int changes;
  std::vector<double> wantlb, wantub;
};

// By default the smallest upper bound in an orbit is passed on to its members, in lower-bound mode
// the largest lower bound. In the second case x1, fixed at 1, no longer matches the others, so
// only x0 and x2 remain together and x0 drops from 1 to 0.
TEST_F(NodeFix, OrbitMembersTakeTheTightestBound) {
  const std::vector<FixCase> cases = {
      {"x1 branched to 0 fixes x0 and x2", 0, {0, 0, 0, 0, 0, 0}, {1, 0, 1, 8, 8, 1}, 2,
       {0, 0, 0, 0, 0, 0}, {0, 0, 0, 8, 8, 1}},
      {"x1 branched to 1 leaves its former orbit; x2 at 0 still fixes x0", 0, {0, 1, 0, 0, 0, 0},
       {1, 1, 0, 8, 8, 1}, 1, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 8, 8, 1}},
      {"continuous members are never changed", 0, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 8, 1}, 0,
       {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 8, 1}},
      {"lower-bound mode: x1 branched to 1 raises x0 and x2", 1, {0, 1, 0, 0, 0, 0}, {1, 1, 1, 8, 8, 1}, 2,
       {1, 1, 1, 0, 0, 0}, {1, 1, 1, 8, 8, 1}},
      {"lower-bound mode: x1 branched to 0 keeps the others", 1, {0, 0, 0, 0, 0, 0}, {1, 0, 1, 8, 8, 1}, 0,
       {0, 0, 0, 0, 0, 0}, {1, 0, 1, 8, 8, 1}},
  };
  for (const FixCase &c : cases) {
    SCOPED_TRACE(c.what);
    build(c.lb, c.ub, c.lbmode);
    std::vector<int32_t> labels(6, -1);
    // Neither -5 nor the -1 in labels is an expected result, so a value the call fails to write
    // shows up.
    int changes = -5;
    ASSERT_EQ(symmfixnode(&node, nullptr, labels.data(), &changes, &counter), 0);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(lbs(), c.wantlb);
    EXPECT_EQ(ubs(), c.wantub);
    EXPECT_EQ(node->nchg + node->nfix0 + node->nfix1, c.changes);
    // x1 is not compared, because it leaves the orbit in the second case.
    EXPECT_EQ(labels[0], labels[2]);
    EXPECT_NE(labels[5], labels[0]);
    releasenode(E(w), node, nullptr, 0);
    node = nullptr;
  }
}

// The result -1 means that no symmetry applies at the node, unlike 0, which means that orbits were
// looked at and nothing could be tightened. Here x1 starts at 0, which would fix x0 and x2 if the
// orbit were in use.
TEST_F(NodeFix, NoSymmetryAtTheNodeReportsMinusOne) {
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    build({0, 0, 0, 0, 0, 0}, {1, 0, 1, 8, 8, 1});
    if (k == 0) node->data->symmode = SYMMNODE_OFF;
    if (k == 1) w->symmetry->nsimple = 0;
    // Every generator swaps a column at 0 with one at 1 under these bounds.
    if (k == 2) {
      // Now x0 ranges from 0 to 1, x1 is fixed at 1 and x2 at 0, so no two of them have equal
      // bounds.
      node->data->ub[0] = 1;
      node->data->lb[1] = node->data->ub[1] = 1;
      node->data->ub[2] = 0;
      w->symmetry->ngens = w->symmetry->nsimple = 1;
    }
    double before = counter.work;
    int changes = 0;
    ASSERT_EQ(symmfixnode(&node, nullptr, nullptr, &changes, &counter), 0);
    EXPECT_EQ(changes, -1);
    // Only a node that is switched off must return before any work is charged; the other two cases
    // may have to look at the record first.
    if (k == 0) {
      EXPECT_EQ(counter.work, before);
    }
    EXPECT_EQ(node->nchg + node->nfix0 + node->nfix1, 0);
    releasenode(E(w), node, nullptr, 0);
    node = nullptr;
  }
}

struct RedetectCase {
  int setting, binsym, cyclegens, state;  // state -1: no node
  bool record;
  int want;
};

// In this table setting 2 detects even without a node or record, and settings 0 and 1 never do.
// Setting -1 needs state 2, or binsym 2 with a record present. Setting -2 needs state 2 or,
// without a node, a record with cycle generators.
TEST_F(NodeFix, WhetherANodeRunsDetection) {
  const std::vector<RedetectCase> cases = {
      {2, 0, 0, 1, true, 1},    {2, 0, 0, -1, false, 1},  {-1, 2, 0, 1, true, 1},  {-1, 1, 0, 1, true, 0},
      {-1, 1, 0, 2, true, 1},   {-1, 2, 0, 1, false, 0},  {-2, 0, 1, -1, true, 1}, {-2, 0, 0, -1, true, 0},
      {-2, 0, 1, 1, true, 0},   {-2, 0, 0, 2, true, 1},   {1, 2, 1, 2, true, 0},   {0, 2, 1, 2, true, 0},
  };
  build({0, 0, 0, 0, 0, 0}, {1, 1, 1, 8, 8, 1});
  SymmetryRec *rec = w->symmetry;
  for (const RedetectCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << " binsym " << c.binsym << " cycles "
                                    << c.cyclegens << " state " << c.state << " record " << c.record);
    w->levels[LVL_SYMMETRY] = c.setting;
    rec->binsym = c.binsym;
    rec->ncyclegens = c.cyclegens;
    // rec keeps hold of the record while it is detached, and it is put back after the loop
    // together with a zero cycle count.
    w->symmetry = c.record ? rec : nullptr;
    if (c.state >= 0) node->data->symmode = static_cast<uint8_t>(c.state);
    EXPECT_EQ(symmnoderedetect(w, c.state >= 0 ? node : nullptr), c.want);
  }
  rec->ncyclegens = 0;
  w->symmetry = rec;
}

TEST_F(NodeFix, RootStateFollowsTheOrbitColumnsAndTheWorkShare) {
  build({0, 0, 0, 0, 0, 0}, {1, 1, 1, 8, 8, 1});
  node->data->symmode = SYMMNODE_OFF;
  symmsetrootstate(w, node, 2, &counter);
  EXPECT_EQ(node->data->symmode, SYMMNODE_DETECT);
  // A fifth of six columns is 1.2, so 2 orbit columns are enough and 1 is not.
  symmsetrootstate(w, node, 1, &counter);  // below a fifth of six columns
  EXPECT_EQ(node->data->symmode, SYMMNODE_STORED);
  w->symmetry->nsimple = 0;
  symmsetrootstate(w, node, 6, &counter);
  EXPECT_EQ(node->data->symmode, SYMMNODE_STORED);
  w->symmetry->nsimple = 2;
  // Symmetry work beyond a tenth of all work plus 1e9.
  w->meters[19].work = 2e8;
  symmsetrootstate(w, node, 6, &counter);
  EXPECT_EQ(node->data->symmode, SYMMNODE_STORED);
  // Setting -2 ignores the work share: the meter is unchanged, yet the state goes back to
  // detection.
  w->levels[LVL_SYMMETRY] = -2;
  symmsetrootstate(w, node, 6, &counter);
  EXPECT_EQ(node->data->symmode, SYMMNODE_DETECT);
}

// The value matches the direction of fixing: at 0 a column pulls its orbit down by default, at 1
// it raises the orbit in lower-bound mode.
TEST_F(NodeFix, OrbitalProbingTriesTheValueTheRecordFixesToward) {
  for (int lbmode : {0, 1}) {
    build({0, 0, 0, 0, 0, 0}, {1, 1, 1, 8, 8, 1}, lbmode);
    int value = -1;
    ASSERT_EQ(symmorbitvalue(node, 1, &value), 0);
    EXPECT_EQ(value, lbmode);
    releasenode(E(w), node, nullptr, 0);
    node = nullptr;
  }
}

}  // namespace
