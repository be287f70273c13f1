// The set-up analyses of the MIP working record on hand-made models: the
// cut levels from Cuts and the family parameters, the quadratic objective
// bound, the objective granularity, row classes, locks, lock chains and
// long equality chains.
#include <cmath>
#include <string>

#include "mip/decomp.h"
#include "mipfixture.h"

namespace {

using tvk::MipWork;

// Binary knapsack-like model: one row, three binaries.
struct Setup : MipTest {
  TVKmodel *tiny() { return load(1, 3, {1, 1, 1}, "<", {2}, {1, 2, 3}, {}, {1, 1, 1}, "BBB"); }
};

TEST_F(Setup, CutLevelsFollowCutsUnlessTheFamilyParameterIsSet) {
  MipWork *w = record(tiny());
  ASSERT_NE(w, nullptr);
  tvk::Env *e = E(w);
  // Expected levels per Cuts value -1, 0, 1, 2, 3.
  struct Row {
    int level;
    int v[5];
  } rows[] = {
      {tvk::LVL_COVER, {2, 0, 1, 2, 2}},       {tvk::LVL_CLIQUE, {1, 0, 1, 2, 2}},
      {tvk::LVL_PROJIMPLIED, {0, 0, 0, 1, 1}}, {tvk::LVL_MIPSEP, {0, 0, 1, 2, 2}},
      {tvk::LVL_CUT1, {0, 0, 0, 2, 2}},        {tvk::LVL_INFPROOF, {2, 0, 1, 2, 2}},
      {tvk::LVL_LIFTPROJECT, {-1, 0, 1, 2, 2}}, {tvk::LVL_SUBMIP, {0, 0, 0, 1, 1}},
      {tvk::LVL_GOMORYPASSES, {-1, 0, -1, 5, -3}}, {tvk::LVL_ZEROHALF, {1, 0, 1, 2, 2}},
  };
  for (int cuts = -1; cuts <= 3; cuts++) {
    e->Cuts = cuts;
    tvk::derivemiplevels(w);
    for (const Row &r : rows) EXPECT_EQ(w->levels[r.level], r.v[cuts + 1]) << "level " << r.level << " Cuts " << cuts;
  }
  // A family parameter of 0 or more wins over Cuts.
  e->Cuts = 0;
  e->CoverCuts = 2;
  e->GomoryPasses = 7;
  tvk::derivemiplevels(w);
  EXPECT_EQ(w->levels[tvk::LVL_COVER], 2);
  EXPECT_EQ(w->levels[tvk::LVL_GOMORYPASSES], 7);
  EXPECT_EQ(w->levels[tvk::LVL_CLIQUE], 0);
  // Symmetry is off without dual reductions; solution reduction follows
  // the output flag.
  e->DualReductions = 0;
  e->Symmetry = 2;
  e->TORV_PAR_SOLREDUCTION = 1;
  e->OutputFlag = 1;
  tvk::derivemiplevels(w);
  EXPECT_EQ(w->levels[tvk::LVL_SYMMETRY], 0);
  EXPECT_EQ(w->levels[tvk::LVL_SOLREDUCTION], 2);
}

TEST_F(Setup, AChildTakesItsParentsLevelsWhateverTheParametersSay) {
  TVKmodel *h = tiny();
  MipWork *top = record(h);
  ASSERT_NE(top, nullptr);
  E(top)->Cuts = 3;
  tvk::derivemiplevels(top);
  MipWork *c = child(h, top);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->top, top);
  EXPECT_EQ(c->levels[tvk::LVL_GOMORYPASSES], -3);
  EXPECT_EQ(c->levels[tvk::LVL_PROJIMPLIED], 1);
  EXPECT_EQ(tvk::cutlevelfrom(tvk::LVL_GOMORYPASSES, -1, tvk::mipenv(c)->Cuts), -1);
}

TEST_F(Setup, ObjectiveGranularity) {
  struct Case {
    const char *types;
    std::vector<double> obj;
    int objgcd;
    double gran;
    int intcount;
  } cases[] = {
      {"III", {2, 4, 6}, 1, 2.0, 3},
      {"IBI", {1.5, 0, 4.5}, 1, 1.5, 2},
      {"ICI", {2, 1, 4}, 1, 0.0, -1},   // a continuous column with a cost
      {"ICI", {2, 0, 4}, 1, 2.0, 2},    // a continuous column without one
      {"III", {0, 0, 0}, 1, -1e100, 0},  // nothing to measure
      {"III", {2, 4, 6}, 0, 0.0, 0},     // analysis switched off
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.types);
    MipWork *w = record(load(1, 3, {1, 1, 1}, "<", {5}, c.obj, {}, {9, 9, 9}, c.types));
    ASSERT_NE(w, nullptr);
    E(w)->TORV_PAR_OBJGCD = c.objgcd;
    ASSERT_EQ(tvk::computeobjgranularity(w), 0);
    EXPECT_DOUBLE_EQ(w->objgran, c.gran);
    if (c.objgcd) {
      EXPECT_EQ(w->objintcount, c.intcount);
    }
  }
}

// A granularity presolve found holds where the costs of continuous columns
// hide it, when its offset lies on the lattice of the objective constant.
TEST_F(Setup, ObjectiveGranularityHintOfPresolve) {
  struct Case {
    const char *types;
    std::vector<double> obj;
    double hint, offset, gran;
  } cases[] = {
      {"ICI", {2, 1, 4}, 1.0, 0.0, 1.0},
      {"ICI", {2, 1, 4}, 1.0, 0.5, 0.0},  // offset off the lattice of the constant 0
      {"ICI", {2, 1, 4}, 1.0, 3.0, 1.0},
      {"III", {4, 8, 4}, 2.0, 0.0, 4.0},  // a coarser step of the coefficients stays
      {"III", {2, 4, 6}, 4.0, 0.0, 4.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.types) + " hint " + std::to_string(c.hint) + " offset " + std::to_string(c.offset));
    MipWork *w = record(load(1, 3, {1, 1, 1}, "<", {5}, c.obj, {}, {9, 9, 9}, c.types));
    ASSERT_NE(w, nullptr);
    w->model->pdata->objgran = c.hint;
    w->model->pdata->objgranoff = c.offset;
    ASSERT_EQ(tvk::computeobjgranularity(w), 0);
    EXPECT_DOUBLE_EQ(w->objgran, c.gran);
  }
}

TEST_F(Setup, BoundsRoundUpToTheGranularityAndNeverFallBelowTheRootBounds) {
  MipWork *w = record(load(1, 2, {1, 1}, "<", {5}, {1, 1}, {}, {9, 9}, "II"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::computeobjgranularity(w), 0);
  ASSERT_EQ(w->objgran, 1.0);
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 2, 3.2), 4.0);
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 1, 3.2), 3.2);
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 0, 3.2), 3.2);
  // A bound within the tolerance of a lattice point stays there.
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 2, 4.0 + 1e-9), 4.0 + 1e-9);
  // Open-node bounds that fall are held up by the root bound at levels 1
  // and 2; the rounded bound is never below the one it came from.
  w->rootbound = 6.5;
  double last = -1e100;
  for (double b : {8.3, 7.0, 5.1, 2.0, -3.0}) {
    double b1 = tvk::getboundat(w, 1, b), b2 = tvk::getboundat(w, 2, b);
    EXPECT_GE(b1, 6.5);
    EXPECT_GE(b2, b1);
    EXPECT_GE(b2, std::ceil(b1 - 1e-6));
    if (b <= 6.5) {
      EXPECT_GE(b2, last);
    }
    last = b2;
  }
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 2, 2.0), 7.0);
  // Components searches keep the bound unrounded.
  tvk::DecompProgress progress{};
  w->top->decompprogress = &progress;
  EXPECT_DOUBLE_EQ(tvk::getboundat(w, 2, 7.2), 7.2);
  w->top->decompprogress = nullptr;
}

TEST_F(Setup, QuadraticObjectiveBoundFromTheBoundsAlone) {
  // 1/2 x^2 - 3.5 x on an integer column in [0, 10]: f(3) = f(4) = -6.
  TVKmodel *h = load(1, 1, {1}, "<", {20}, {-3.5}, {0}, {10}, "I");
  int q = 0;
  double half = 0.5;
  ASSERT_EQ(TVKaddqpterms(h, 1, &q, &q, &half), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  EXPECT_DOUBLE_EQ(w->rootbound, -6.0);
  EXPECT_DOUBLE_EQ(w->qdiag[0], 1.0);
  // The same column continuous: f(3.5) = -6.125.
  TVKmodel *c = load(1, 1, {1}, "<", {20}, {-3.5}, {0}, {10}, "C");
  ASSERT_EQ(TVKaddqpterms(c, 1, &q, &q, &half), 0);
  ASSERT_EQ(TVKupdatemodel(c), 0);
  MipWork *wc = record(c);
  ASSERT_NE(wc, nullptr);
  EXPECT_DOUBLE_EQ(wc->rootbound, -6.125);
  // A concave term needs both bounds; an upper bound from INFBOUND on is
  // infinite.
  TVKmodel *n = load(1, 1, {1}, "<", {20}, {0}, {0}, {1e30}, "C");
  double neg = -1.0;
  ASSERT_EQ(TVKaddqpterms(n, 1, &q, &q, &neg), 0);
  ASSERT_EQ(TVKupdatemodel(n), 0);
  MipWork *wn = record(n);
  ASSERT_NE(wn, nullptr);
  EXPECT_EQ(wn->rootbound, -1e100);
}

// Rows: set packing, set partitioning, knapsack, a variable upper bound
// and a mixed row.
struct Rows : MipTest {
  MipWork *w = nullptr;
  void build() {
    // Columns: b0 b1 b2 (binary), x (continuous [0, 10]), y (integer [0, 10]).
    std::vector<double> a = {
        1, 1, 1, 0,   0,  // b0 + b1 + b2 <= 1
        1, 1, 1, 0,   0,  // b0 + b1 + b2 = 1
        3, 5, 2, 0,   0,  // 3 b0 + 5 b1 + 2 b2 <= 6
        0, 0, -10, 1, 0,  // x - 10 b2 <= 0
        0, 0, 0, 1,   1,  // x + y >= 5
    };
    TVKmodel *h = load(5, 5, a, "<=<<>", {1, 1, 6, 0, 5}, {}, {0, 0, 0, 0, 0}, {1, 1, 1, 10, 10}, "BBBCI");
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::classifymiprows(w, nullptr), 0);
    ASSERT_EQ(tvk::computelocks(w), 0);
  }
};

TEST_F(Rows, ClassesOfHandMadeRows) {
  build();
  const int32_t *c = w->rowclass;
  auto bit = [&](int i, int b) { return (c[i] >> b) & 1; };
  // Set packing: equal coefficients, all binary, one entry can leave zero.
  EXPECT_TRUE(bit(0, 0) && bit(0, 2) && bit(0, 3) && bit(0, 15) && bit(0, 12));
  EXPECT_FALSE(bit(0, 16) || bit(0, 17));
  // Set partitioning: the equality takes bits 15 to 17 and their copies.
  for (int b : {12, 13, 14, 15, 16, 17}) EXPECT_TRUE(bit(1, b)) << b;
  // Knapsack: binary, unequal, an entry as large as the slack.
  EXPECT_TRUE(bit(2, 3) && bit(2, 18));
  EXPECT_FALSE(bit(2, 2));
  // x <= 10 b2: one binary whose negative coefficient bounds the rest.
  EXPECT_TRUE(bit(3, 19));
  EXPECT_FALSE(bit(3, 20));
  EXPECT_TRUE(bit(3, 6) && bit(3, 7) && bit(3, 8) == 0);
  // x + y >= 5 is stored as -x - y <= -5.
  EXPECT_TRUE(bit(4, 1) && bit(4, 5) && bit(4, 6) && bit(4, 7));
  EXPECT_EQ(w->rowclasscounts[2], 1);   // packing
  EXPECT_EQ(w->rowclasscounts[0], 1);   // partitioning
  EXPECT_EQ(w->rowclasscounts[5], 1);   // binary knapsack
  EXPECT_EQ(w->rowclasscounts[18], 1);  // variable upper bound
  EXPECT_EQ(w->rowclasscounts[19], 1);  // mixed
  EXPECT_EQ(w->rowclassplain, 0);
  EXPECT_EQ(w->eqrows, 1);
  EXPECT_EQ(w->rowminabs[2], 2.0);
  EXPECT_EQ(w->rowmaxabs[3], 10.0);
  EXPECT_EQ(tvk::hasstructuredrows(w), 1);
}

TEST_F(Rows, LocksCountInequalitiesBySignAndEqualitiesApart) {
  build();
  // Up-locks: positive coefficients in inequalities (stored <= form).
  int up[5] = {2, 2, 2, 1, 0}, down[5] = {0, 0, 1, 1, 1}, eq[5] = {1, 1, 1, 0, 0};
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(w->uplocks[j], up[j]) << j;
    EXPECT_EQ(w->downlocks[j], down[j]) << j;
    EXPECT_EQ(w->eqcount[j], eq[j]) << j;
    EXPECT_EQ(w->eqstart[j + 1] - w->eqstart[j], eq[j]);
  }
  EXPECT_EQ(w->eqlist[w->eqstart[0]], 1);
  // Row 2 has class bit 18: its entries carry the flagged locks.
  EXPECT_EQ(w->flaguplocks[0], 1);
  EXPECT_EQ(w->flagdownlocks[0], 0);
  // So has x <= 10 b2, whose binary is as large as the slack.
  EXPECT_EQ(w->flaguplocks[2], 1);
  EXPECT_EQ(w->flagdownlocks[2], 1);
  EXPECT_EQ(w->flaguplocks[3], 1);
  EXPECT_EQ(w->flagdownlocks[4], 0);
}

TEST_F(MipTest, LockChainsFreeColumnsLevelByLevel) {
  // c0 + c1 <= 4; -c1 + c2 <= 0; -c2 <= -1 (c2 >= 1).
  TVKmodel *h = load(3, 3, {1, 1, 0, 0, -1, 1, 0, 0, -1}, "<<<", {4, 0, -1}, {}, {}, {10, 10, 10}, "CCC");
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::computelocks(w), 0);
  tvk::WorkCounter wc{};
  ASSERT_EQ(tvk::computelockchains(E(w), w, &wc), 0);
  // c0 has no down-lock: level 1, downward. Row 0 then frees c1 upward at
  // level 2, row 1 frees c2 upward at level 3.
  EXPECT_EQ(w->chaindir[0], -1);
  EXPECT_EQ(w->chaindir[1], 2);
  EXPECT_EQ(w->chaindir[2], 3);
  EXPECT_EQ(w->chainlevel[0], 1);
  EXPECT_EQ(w->chainlevel[1], 2);
  EXPECT_EQ(w->chainlevel[2], 3);
  EXPECT_GT(wc.work, 0.0);
}

TEST_F(MipTest, LongEqualityChainsRaiseTheAggregationPasses) {
  // 200 flow rows f_k - f_{k+1} = 0, cut into chains of the given length
  // by a column that leaves each chain.
  struct Case {
    int length;
    int passes;
  } cases[] = {{10, -1}, {12, 6}, {40, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const int m = 200;
    int L = c.length, chains = (m + L - 1) / L, n = chains * (L + 1);
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < m; i++) {
      int base = (i / L) * (L + 1), k = i % L;
      a[static_cast<size_t>(i) * n + base + k] = 1.0;
      a[static_cast<size_t>(i) * n + base + k + 1] = -1.0;
    }
    std::string sense(m, '='), types(n, 'C');
    TVKmodel *h = load(m, n, a, sense.c_str(), std::vector<double>(m, 0.0), {}, {}, {}, types.c_str());
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->levels[tvk::LVL_CUTAGGPASSES], -1);
    ASSERT_EQ(tvk::findeqchains(w), 0);
    EXPECT_EQ(w->levels[tvk::LVL_CUTAGGPASSES], c.passes);
    ASSERT_EQ(tvk::finddefcols(w), 0);
    EXPECT_EQ(w->defcount, m);
  }
}

TEST_F(MipTest, KnapsackLevelOffWhenEveryRowHasEqualCoefficients) {
  struct Case {
    std::vector<double> a;
    int knapsack;
  } cases[] = {{{2, 2, 0, 3, 3, 3}, 0}, {{2, 2, 0, 3, 1, 3}, 1}};
  for (const Case &c : cases) {
    MipWork *w = record(load(2, 3, c.a, "<<", {3, 6}, {}, {}, {1, 1, 1}, "BBB"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->levels[tvk::LVL_KNAPSACK], 1);  // MasterKnapsackCuts -1 under Cuts -1
    ASSERT_EQ(tvk::classifymiprows(w, nullptr), 0);
    EXPECT_EQ(w->levels[tvk::LVL_KNAPSACK], c.knapsack);
  }
}

TEST_F(MipTest, OneBinaryRowsWithAPositiveCoefficient) {
  // 4 b - x <= 2 with x in [0, 3]: the rest reaches at most 0 <= 2 (bit 20);
  // 4 b + x <= 2 reaches 3 > 2 and is no such row.
  for (double sx : {-1.0, 1.0}) {
    MipWork *w = record(load(1, 2, {4, sx}, "<", {2}, {}, {}, {1, 3}, "BC"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::classifymiprows(w, nullptr), 0);
    EXPECT_EQ((w->rowclass[0] >> 20) & 1, sx < 0 ? 1 : 0);
    EXPECT_EQ((w->rowclass[0] >> 19) & 1, 0);
  }
}

TEST_F(MipTest, OrderedBranchingSetsFollowTheirLinkingRows) {
  // Ten binaries in one row sum to 1; the chain order is perm, linked by
  // y_k - b_perm[k] - b_perm[k+1] <= 0 and closed at both ends.
  const int nb = 10;
  int perm[nb] = {3, 7, 0, 9, 5, 1, 8, 2, 6, 4};
  int n = nb + (nb - 1) + 2, m = 1 + (nb - 1) + 2;
  std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
  auto at = [&](int i, int j) -> double & { return a[static_cast<size_t>(i) * n + j]; };
  for (int j = 0; j < nb; j++) at(0, j) = 1;
  for (int k = 0; k + 1 < nb; k++) {
    at(1 + k, perm[k]) = -1;
    at(1 + k, perm[k + 1]) = -1;
    at(1 + k, nb + k) = 1;
  }
  at(nb, perm[0]) = -1;
  at(nb, 2 * nb - 1) = 1;
  at(nb + 1, perm[nb - 1]) = -1;
  at(nb + 1, 2 * nb) = 1;
  std::string sense = "=" + std::string(m - 1, '<'), types = std::string(nb, 'B') + std::string(n - nb, 'C');
  std::vector<double> rhs(m, 0.0);
  rhs[0] = 1;
  std::vector<double> ub(n, 1.0);
  MipWork *w = record(load(m, n, a, sense.c_str(), rhs, {}, {}, ub, types.c_str()));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::findbranchsets(w), 0);
  ASSERT_EQ(w->branchsetcount, 1);
  ASSERT_EQ(w->branchsetstart[1], nb);
  bool forward = w->branchsetmembers[0] == perm[0];
  for (int k = 0; k < nb; k++) EXPECT_EQ(w->branchsetmembers[k], perm[forward ? k : nb - 1 - k]) << k;
  // Without the closing row at one end no set is formed.
  at(nb + 1, perm[nb - 1]) = 0;
  MipWork *v = record(load(m, n, a, sense.c_str(), rhs, {}, {}, ub, types.c_str()));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(tvk::findbranchsets(v), 0);
  EXPECT_EQ(v->branchsetcount, 0);
}

}  // namespace
