// Bounds and bound records shared over the orbits of a hand-made symmetry
// record: at the root (orbit bound sharing) and for every later global
// bound change of a column.
#include <gtest/gtest.h>

#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "orbitrecord.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"

using namespace tvk;

namespace {

struct OrbitShare : MipTest {
  MipWork *w = nullptr;
  DomainStore *g = nullptr;
  WorkCounter counter{};

  // Columns of the given types and bounds, one loose row sum x <= 1000;
  // the record's orbits are given by ids.
  void build(const char *vtype, std::vector<double> lb, std::vector<double> ub, std::vector<int32_t> orbit) {
    workcounterinit(&counter, 0);
    int n = static_cast<int>(lb.size());
    w = record(load(1, n, std::vector<double>(static_cast<size_t>(n), 1.0), "<", {1000}, {}, lb, ub, vtype));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    g = w->bounds->global;
    w->symmetry = orbitrecord(E(w), orbit);
    ASSERT_NE(w->symmetry, nullptr);
  }
  std::vector<double> lbs() { return {g->lb, g->lb + w->bounds->n}; }
  std::vector<double> ubs() { return {g->ub, g->ub + w->bounds->n}; }
};

struct ShareCase {
  const char *what;
  const char *vtype;
  std::vector<double> lb, ub;
  std::vector<int32_t> orbit;
  std::vector<double> wantlb, wantub;
};

TEST_F(OrbitShare, OrbitsTakeTheTightestBoundsOfTheirMembers) {
  const std::vector<ShareCase> cases = {
      {"upper bounds 1, 0, 1 give 0 on all", "BBBB", {0, 0, 0, 0}, {1, 0, 1, 1}, {0, 0, 0, 3},
       {0, 0, 0, 0}, {0, 0, 0, 1}},
      {"integer orbit takes the largest lower and smallest upper bound", "IIII", {0, 1, 2, 0}, {3, 5, 4, 9},
       {0, 0, 0, 3}, {2, 2, 2, 0}, {3, 3, 3, 9}},
      {"lower bound above the smallest upper bound keeps the bounds", "IIII", {0, 3, 0, 0}, {2, 5, 5, 5},
       {0, 0, 0, 3}, {0, 3, 0, 0}, {2, 5, 5, 5}},
      {"two orbits share apart", "IIII", {0, 0, 1, 0}, {4, 2, 6, 6}, {0, 0, 2, 2}, {0, 0, 1, 1}, {2, 2, 6, 6}},
  };
  for (const ShareCase &c : cases) {
    SCOPED_TRACE(c.what);
    build(c.vtype, c.lb, c.ub, c.orbit);
    ASSERT_EQ(symmfixroot(w, w->symmetry, &counter), 0);
    EXPECT_FALSE(isdomaininfeas(g));
    EXPECT_EQ(lbs(), c.wantlb);
    EXPECT_EQ(ubs(), c.wantub);
    EXPECT_GT(counter.work, 0.0);
  }
}

TEST_F(OrbitShare, ReducedCostAndCutoffRecordsSpreadOverTheOrbit) {
  build("IIII", {0, 0, 0, 0}, {9, 9, 9, 9}, {0, 0, 0, 3});
  BoundSet *b = w->bounds;
  // x1 carries the stronger reduced-cost record, x0 a weaker one, x2 none;
  // x2 carries the only cutoff record.
  ASSERT_EQ(setrcbdinfo(w, 0, '<', nullptr, 0.0, 5.0, 1.0), 0);
  ASSERT_EQ(setrcbdinfo(w, 1, '<', nullptr, 1.0, 6.0, 2.0), 0);
  ASSERT_EQ(setcutoffbd(w, 2, '<', nullptr, 20.0, 3.0), 0);
  ASSERT_EQ(symmfixroot(w, w->symmetry, &counter), 0);
  for (int j = 0; j < 3; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(b->rclpobj[j], 6.0);
    EXPECT_EQ(b->rccost[j], 2.0);
    EXPECT_EQ(b->rcref[j], 1.0);
    EXPECT_EQ(b->rcsense[j], '<');
    EXPECT_EQ(b->cbthreshold[j], 20.0);
    EXPECT_EQ(b->cbvalue[j], 3.0);
  }
  EXPECT_EQ(b->rclpobj[3], -1e100);
  EXPECT_EQ(b->cbthreshold[3], -1e100);
  // Without a solution the cutoff is infinite: no record bounds anything.
  EXPECT_EQ(ubs(), (std::vector<double>{9, 9, 9, 9}));
}

TEST_F(OrbitShare, RecordWithoutOrbitsChangesNothing) {
  build("BBB", {0, 0, 1}, {1, 0, 1}, {0, 1, 2});
  ASSERT_EQ(symmfixroot(w, w->symmetry, &counter), 0);
  EXPECT_EQ(lbs(), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(ubs(), (std::vector<double>{1, 0, 1}));
}

TEST_F(OrbitShare, GlobalBoundChangesRepeatOverTheOrbit) {
  build("IIIII", {0, 0, 4, 0, 0}, {9, 9, 9, 9, 9}, {0, 0, 0, 3, 3});
  // x2's lower bound 4 lies above the new upper bound 3: x2 is left alone.
  ASSERT_EQ(addglobalbdchg(w, 0, '<', &counter, 3.0), 0);
  EXPECT_EQ(ubs(), (std::vector<double>{3, 3, 9, 9, 9}));
  ASSERT_EQ(addglobalbdchg(w, 4, '>', &counter, 2.0), 0);
  EXPECT_EQ(lbs(), (std::vector<double>{0, 0, 4, 2, 2}));
  // Without generators the change stays on its column.
  w->symmetry->ngens = 0;
  ASSERT_EQ(addglobalbdchg(w, 3, '<', &counter, 5.0), 0);
  EXPECT_EQ(ubs(), (std::vector<double>{3, 3, 9, 5, 9}));
  EXPECT_FALSE(isdomaininfeas(g));
}

}  // namespace
