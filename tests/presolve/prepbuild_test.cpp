// The compressed build of the working model and the matrix classes of both
// builds, with the bounds the covering and packing classes release and the
// hand-over of network models past presolve.
#include "prepfixture.h"

namespace {

using tvk::PresolveModel;

struct PrepBuild : PrepTest {
  // A network over nodes 0..m-1: arc (i, j) has +1 in row i and -1 in row j.
  TVKmodel *network(int m, const std::vector<std::pair<int, int>> &arcs, const std::vector<double> &supply) {
    int n = static_cast<int>(arcs.size());
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int k = 0; k < n; k++) {
      a[static_cast<size_t>(arcs[k].first) * n + k] = 1;
      a[static_cast<size_t>(arcs[k].second) * n + k] = -1;
    }
    return load(m, n, a, std::string(m, '=').c_str(), supply, std::vector<double>(n, 1.0));
  }
  // Two rows, n parallel arcs from row 0 to row 1, loaded column-wise.
  TVKmodel *wide(int n, double s0, double s1) {
    std::vector<int> beg(n), len(n, 2), ind(2 * static_cast<size_t>(n));
    std::vector<double> val(2 * static_cast<size_t>(n)), obj(n, 1.0);
    for (int k = 0; k < n; k++) {
      beg[k] = 2 * k;
      ind[2 * k] = 0;
      ind[2 * k + 1] = 1;
      val[2 * k] = 1;
      val[2 * k + 1] = -1;
    }
    const double rhs[] = {s0, s1};
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "wide", n, 2, 1, 0, obj.data(), "==", rhs, beg.data(), len.data(), ind.data(),
                           val.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    owned.push_back(h);
    return h;
  }
};

TEST_F(PrepBuild, ACoefficientOfOneEMinusFourteenIsDroppedFromBothOrientations) {
  PresolveModel *pm = build(load(2, 2, {1, 2, 1e-14, 3}, "<<", {1, 1}), 0);
  ASSERT_EQ(pm->compressed, 1);
  EXPECT_EQ(pm->collen[0], 1);
  EXPECT_EQ(pm->collen[1], 2);
  EXPECT_EQ(arraycol(pm, 0), (Line{{0, 1.0}}));
  EXPECT_EQ(arrayrow(pm, 1), (Line{{1, 3.0}}));
  EXPECT_EQ(pm->rowlen[1], 1);
  EXPECT_EQ(pm->entrycap, 3);
  EXPECT_EQ(pm->rowcnt[1], 1);
  EXPECT_EQ(pm->colcnt[0], 1);
}

TEST_F(PrepBuild, MatrixClassesOfBothBuilds) {
  struct Case {
    const char *what;
    int m, n;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs, lb, ub, obj;
    int lpclass, mipclass;
  };
  std::vector<double> eqlong = {1, -1, 0, 1, 0, 1, 0, -1, 1, 0, 1, 1, -1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, -1};
  // The same with its very first entry 2: every value after it is +1 or -1.
  std::vector<double> eqlongtwo = eqlong;
  eqlongtwo[0] = 2;
  const std::vector<Case> cases = {
      // Transportation: 2 sources, 2 sinks, four arcs.
      {"network", 4, 4, {1, 1, 0, 0, 0, 0, 1, 1, -1, 0, -1, 0, 0, -1, 0, -1}, "====", {3, 2, -4, -1}, {}, {}, {}, 4, 4},
      {"network with an inequality", 2, 2, {1, 1, -1, -1}, "=<", {0, 0}, {}, {}, {}, 0, 0},
      {"plus-minus one, a long column, mostly equations", 5, 5, eqlong, "====<", {1, 1, 1, 1, 1}, {}, {}, {}, 1, 1},
      {"plus-minus one, mostly inequalities", 5, 5, eqlong, "=<<<<", {1, 1, 1, 1, 1}, {}, {}, {}, 0, 0},
      {"plus-minus one after a first coefficient 2", 5, 5, eqlongtwo, "====<", {1, 1, 1, 1, 1}, {}, {}, {}, 0, 0},
      {"packing shape after a first coefficient 2", 2, 3, {2, 1, 0, 0, 1, 1}, "<<", {1, 1}, {0, 0, 0}, {1, 1, 1}, {},
       0, 0},
      {"one coefficient 2", 4, 4, {1, 1, 0, 0, 0, 0, 1, 1, -1, 0, -2, 0, 0, -1, 0, -1}, "====", {0, 0, 0, 0}, {}, {}, {},
       0, 0},
  };
  for (const Case &c : cases) {
    TVKmodel *h = load(c.m, c.n, c.a, c.sense, c.rhs, c.obj, c.lb, c.ub);
    PresolveModel *lp = build(h, 0), *mip = build(h, 1);
    ASSERT_NE(lp, nullptr) << c.what;
    ASSERT_NE(mip, nullptr) << c.what;
    EXPECT_EQ(lp->matclass, c.lpclass) << c.what;
    EXPECT_EQ(mip->matclass, c.mipclass) << c.what;
  }
}

// Set partitioning: rows x0 + x1 = 1, x1 + x2 + x3 = 1 over [0, 1], x3
// fixed at 0.
TEST_F(PrepBuild, PackingModelsReleaseTheRedundantUpperBounds) {
  TVKmodel *h = load(2, 4, {1, 1, 0, 0, 0, 1, 1, 1}, "==", {1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0});
  PresolveModel *pm = build(h, 0);
  EXPECT_EQ(pm->matclass, tvk::PMC_PACKING);
  const double inf = E(h)->TORV_PAR_INFBOUND;
  EXPECT_EQ(pm->ub[0], inf);
  EXPECT_EQ(pm->ub[1], inf);
  EXPECT_EQ(pm->ub[2], inf);
  EXPECT_EQ(pm->ub[3], 0.0);
  // Not with the barrier, nor with an integral basis asked for.
  E(h)->Method = 2;
  pm = build(h, 0);
  EXPECT_EQ(pm->matclass, 0);
  EXPECT_EQ(pm->ub[0], 1.0);
  E(h)->Method = -1;
  E(h)->TORV_PAR_INTBASIS = 1;
  EXPECT_EQ(build(h, 0)->matclass, 0);
  E(h)->TORV_PAR_INTBASIS = -1;
  // A side other than 1 is no packing row.
  TVKmodel *g = load(1, 2, {1, 1}, "<", {2}, {}, {0, 0}, {1, 1});
  pm = build(g, 0);
  EXPECT_EQ(pm->matclass, 0);
  EXPECT_EQ(pm->ub[0], 1.0);
}

// Covering: x0 + x1 >= 1 held as -x0 - x1 <= -1; costs 2 and 0.
TEST_F(PrepBuild, CoveringModelsReleaseOnlyTheBoundsOfCostlyColumns) {
  TVKmodel *h = load(1, 2, {1, 1}, ">", {1}, {2, 0}, {0, 0}, {1, 1});
  PresolveModel *pm = build(h, 0);
  EXPECT_EQ(pm->matclass, tvk::PMC_COVERING);
  EXPECT_EQ(pm->ub[0], E(h)->TORV_PAR_INFBOUND);
  EXPECT_EQ(pm->ub[1], 1.0);
  // Without a costly column nothing is released and the class is none.
  TVKmodel *g = load(1, 2, {1, 1}, ">", {1}, {0, 0}, {0, 0}, {1, 1});
  pm = build(g, 0);
  EXPECT_EQ(pm->matclass, 0);
  EXPECT_EQ(pm->ub[0], 1.0);
}

TEST_F(PrepBuild, WideNetworksGoToSiftingUnderTheDualSimplex) {
  TVKmodel *h = wide(70000, 1, -1);
  PresolveModel *pm = build(h, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->matclass, tvk::PMC_NETWORK);
  EXPECT_EQ(M(h)->pdata->classword, 0);
  E(h)->Method = 1;
  EXPECT_EQ(build(h, 0, nullptr, tvk::PREP_BYPASS), nullptr);
  EXPECT_EQ(M(h)->pdata->classword, 4);
  M(h)->pdata->classword = 0;
  E(h)->Sifting = 0;
  EXPECT_NE(build(h, 0), nullptr);
  EXPECT_EQ(M(h)->pdata->classword, 0);
}

TEST_F(PrepBuild, LargeNetworksAreTestedForBalancedSupplies) {
  TVKmodel *h = wide(500001, 1, 0);
  tvk::Env *e = E(h);
  // Supplies out of balance: infeasible, whether asked for or chosen.
  e->NetworkAlg = 1;
  EXPECT_EQ(build(h, 0, nullptr, 3), nullptr);
  e->NetworkAlg = -1;
  e->Method = 0;
  EXPECT_EQ(build(h, 0, nullptr, 3), nullptr);
  ASSERT_EQ(TVKsetdblattrelement(h, "RHS", 1, -1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // Balanced: handed to the network simplex, chosen for the primal simplex
  // or asked for; NetworkAlg 0 keeps it in presolve.
  EXPECT_EQ(build(h, 0, nullptr, tvk::PREP_BYPASS), nullptr);
  EXPECT_EQ(M(h)->pdata->classword, 8);
  M(h)->pdata->classword = 0;
  e->NetworkAlg = 0;
  PresolveModel *pm = build(h, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->matclass, tvk::PMC_NETWORK);
  EXPECT_EQ(M(h)->pdata->classword, 0);
  e->NetworkAlg = 1;
  e->Method = 1;
  EXPECT_EQ(build(h, 0, nullptr, tvk::PREP_BYPASS), nullptr);
  EXPECT_EQ(M(h)->pdata->classword, 8);
}

}  // namespace
