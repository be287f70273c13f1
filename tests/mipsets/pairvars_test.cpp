// Pair variables: relations read from single rows, the record built from
// big-M disjunctions (separation pairs, groups, orderings, literals that
// cannot hold) and the group propagation that proves a too-tight group
// infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/pairvars.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// Columns 0 .. k-1 of type t in [0, ub], pairwise ordered by big-M rows:
// z_ij = 1 puts j at least sep after i, z_ij = 0 puts i at least sep after j.
GenMip disjunctive(int k, double ub, double sep, char t) {
  GenMip g;
  g.name = "disj";
  for (int j = 0; j < k; j++) g.addcol(1, 0, ub, t);
  // M = ub + sep is just large enough: the row that z switches off reads x_i - x_j <= M - sep =
  // ub, which the bounds [0, ub] already imply. With ub = 4 and sep = 2, M is 6 and the idle row
  // says at most 4.
  double M = ub + sep;
  for (int i = 0; i < k; i++)
    for (int j = i + 1; j < k; j++) {
      // The binaries follow the k ordered columns, so z_01 is column k and columns 0 .. k-1 keep
      // their numbers in the checks.
      int z = g.addcol(0, 0, 1, 'B');
      g.addrow({i, j, z}, {1, -1, M}, '<', M - sep);
      g.addrow({j, i, z}, {1, -1, -M}, '<', -sep);
    }
  return g;
}

}  // namespace

struct PairVarsTest : MipTest {
  MipWork *w = nullptr;
  // Builds w anew for g. The bound set has to exist before the pair variables are built, since
  // that step may fix binaries in the global bounds. A failed ASSERT here leaves only this method,
  // not the calling test.
  void make(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(buildpairvars(w, nullptr), 0);
  }
};

TEST(PairRelationsFromRow, RowsGiveRelationsAndSeparations) {
  struct Case {
    const char *what;
    const char *types;
    std::vector<int> cols;
    std::vector<double> coefs;
    char sense;
    double rhs;
    // Fields run litcol, litval, r, s, sense, value: while column litcol equals litval, x_r - x_s
    // is at most ('<') or at least ('>') value. In the first case z = 1 leaves x0 - x1 <= 5 - 10 =
    // -5. The integer case leaves 2 x0 - 2 x1 <= -5, so the difference is at most -2.5, rounded
    // down to -3.
    std::vector<PairRel> rels;
    // A triple says that columns a < b differ by at least value, whichever is larger. The '>' case
    // arrives with coefficients and right-hand side already negated, so it means x0 - x1 <= -2 and
    // separates by 2. The equation x0 - x1 = 3 separates only through its reverse, x1 - x0 <= -3.
    std::vector<double> seps;  // (a, b, value) triples
  } cases[] = {
      {"big-M row for z = 1", "CCB", {0, 1, 2}, {1, -1, 10}, '<', 5, {{2, 1, 0, 1, '<', -5}}, {}},
      {"pair coefficients differ in magnitude", "CCB", {0, 1, 2}, {1, -2, 10}, '<', 5, {}, {}},
      {"negative condition coefficient: z = 0", "CCB", {0, 1, 2}, {1, -1, -10}, '<', -3, {{2, 0, 0, 1, '<', -3}}, {}},
      {"larger column first gives a '>' relation", "CCB", {1, 0, 2}, {1, -1, 10}, '<', 5, {{2, 1, 0, 1, '>', 5}}, {}},
      {"integer columns round the bound down", "IIB", {0, 1, 2}, {2, -2, 9}, '<', 4, {{2, 1, 0, 1, '<', -3}}, {}},
      {"two-entry row separates", "CC", {0, 1}, {1, -1}, '<', -4, {}, {0, 1, 4}},
      {"integer separation rounds up", "II", {0, 1}, {1, -1}, '<', -3.5, {}, {0, 1, 4}},
      {"'>' row held negated reads as '<'", "CC", {1, 0}, {-1, 1}, '>', -2, {}, {0, 1, 2}},
      {"equation read both ways", "CC", {0, 1}, {1, -1}, '=', 3, {}, {0, 1, 3}},
      {"sum of non-binaries gives nothing", "CCB", {0, 1, 2}, {1, 1, 10}, '<', 5, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PairStore st{};
    st.n = static_cast<int>(std::string(c.types).size());
    ASSERT_EQ(pairrelationsfromrow(nullptr, &st, c.types, static_cast<int>(c.cols.size()), c.cols.data(),
                                   c.coefs.data(), c.sense, c.rhs),
              0);
    ASSERT_EQ(st.count, static_cast<int64_t>(c.rels.size()));
    for (size_t k = 0; k < c.rels.size(); k++) {
      const PairRel &a = st.rel[k], &b = c.rels[k];
      EXPECT_EQ(a.litcol, b.litcol);
      EXPECT_EQ(a.litval, b.litval);
      EXPECT_EQ(a.r, b.r);
      EXPECT_EQ(a.s, b.s);
      EXPECT_EQ(a.sense, b.sense);
      EXPECT_DOUBLE_EQ(a.value, b.value);
    }
    // seps is flat, three numbers to a separation, hence the factor 3 here and the strides below.
    ASSERT_EQ(3 * st.nsep, static_cast<int64_t>(c.seps.size()));
    for (int64_t k = 0; k < st.nsep; k++) {
      EXPECT_EQ(st.seppair[2 * k], c.seps[3 * k]);
      EXPECT_EQ(st.seppair[2 * k + 1], c.seps[3 * k + 1]);
      EXPECT_DOUBLE_EQ(st.sepval[k], c.seps[3 * k + 2]);
    }
    freepairstore(nullptr, &st);
  }
}

TEST(PairRelationsFromRow, BinarySumBecomesComplementRelation) {
  // x0 + x1 + x2 <= 2: under x2 = 1, x0 - (1 - x1) <= 0.
  PairStore st{};
  st.n = 3;
  const int32_t cols[] = {0, 1, 2};
  const double coefs[] = {1, 1, 1};
  ASSERT_EQ(pairrelationsfromrow(nullptr, &st, "BBB", 3, cols, coefs, '<', 2), 0);
  ASSERT_EQ(st.count, 1);
  EXPECT_EQ(st.rel[0].litcol, 2);
  EXPECT_EQ(st.rel[0].litval, 1);
  EXPECT_EQ(st.rel[0].r, 0);
  // An index of n or more names a complement: n + j stands for 1 - x_j, so with n = 3 the value 4
  // is 1 - x1.
  EXPECT_EQ(st.rel[0].s, 3 + 1);
  EXPECT_EQ(st.rel[0].sense, '<');
  EXPECT_DOUBLE_EQ(st.rel[0].value, 0);
  freepairstore(nullptr, &st);
}

TEST_F(PairVarsTest, BigMPairGivesTheSmallerSeparation) {
  // z = 1: x1 >= x0 + 5; z = 0: x0 >= x1 + 3. Either way they differ by 3.
  GenMip g;
  g.addcol(1, 0, 20, 'C');
  g.addcol(1, 0, 20, 'C');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1, 2}, {1, -1, 10}, '<', 5);
  g.addrow({1, 0, 2}, {1, -1, -10}, '<', -3);
  make(g);
  const PairVars *p = w->pairvars;
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->ngroups, 1);
  ASSERT_EQ(p->groupbeg[1] - p->groupbeg[0], 2);
  // The two members may come in either order; a sum of 1 admits just columns 0 and 1.
  EXPECT_EQ(p->groupmem[0] + p->groupmem[1], 1);
  EXPECT_DOUBLE_EQ(p->groupsep[0], 3);
  // Orderings: under z = 1, x1 >= x0 + 5; under z = 0, x0 >= x1 + 3.
  ASSERT_EQ(p->nord, 2);
  for (int k = 0; k < 2; k++) {
    // The orderings may also come in either order, so each is recognised by its first column, the
    // one that lies above the other: first = 1 is x1 >= x0 + 5.
    int first = p->ordfirst[k];
    EXPECT_EQ(p->ordlitcol[k], 2);
    EXPECT_EQ(p->ordlitval[k], first == 1 ? 1 : 0);
    EXPECT_DOUBLE_EQ(p->ordval[k], first == 1 ? 5 : 3);
    EXPECT_EQ(p->ordbeg[first + 1] - p->ordbeg[first], 1);
  }
}

TEST_F(PairVarsTest, ImpossibleLiteralFixesItsBinary) {
  // Under z = 1: x0 - x1 <= -2 and x0 - x1 >= 0.
  GenMip g;
  g.addcol(1, 0, 20, 'C');
  g.addcol(1, 0, 20, 'C');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1, 2}, {1, -1, 10}, '<', 8);
  g.addrow({1, 0, 2}, {1, -1, 10}, '<', 10);
  make(g);
  // The two rows contradict each other only under z = 1, so z = 0 remains. The test runs no
  // propagation of its own: the fixing is already in the global bounds when make() returns.
  EXPECT_EQ(getglobalub(w)[2], 0.0);
  EXPECT_EQ(getgloballb(w)[2], 0.0);
}

TEST_F(PairVarsTest, OneRelationGivesNoRecord) {
  GenMip g;
  g.addcol(1, 0, 20, 'C');
  g.addcol(1, 0, 20, 'C');
  g.addcol(0, 0, 1, 'B');
  // With z = 0 this row allows x0 - x1 up to 5, so the two columns may coincide and no separation
  // holds for both values of z. The build still returns 0 and leaves the pointer null.
  g.addrow({0, 1, 2}, {1, -1, 10}, '<', 5);
  make(g);
  EXPECT_EQ(w->pairvars, nullptr);
}

TEST_F(PairVarsTest, GroupPropagationJudgesTheRange) {
  struct Case {
    double ub;
    int feasible;
  } cases[] = {{3, 0}, {4, 1}, {6, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ub);
    make(disjunctive(3, c.ub, 2, 'I'));
    const PairVars *p = w->pairvars;
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->ngroups, 1);
    EXPECT_EQ(p->groupbeg[1], 3);
    EXPECT_DOUBLE_EQ(p->groupsep[0], 2);
    // Starting from -1, a verdict that is never written matches neither 0 nor 1.
    int feasible = -1;
    ASSERT_EQ(proppairgroups(w, getgloballb(w), getglobalub(w), &feasible, nullptr), 0);
    EXPECT_EQ(feasible, c.feasible);
  }
}

TEST_F(PairVarsTest, GroupPropagationTightensMembers) {
  // Separation 2 over [0, 4] with x0 <= 3: the largest member is at least
  // 4, so x0 is never the largest and lies 2 below it, at most 2.
  GenMip g = disjunctive(3, 4, 2, 'I');
  // Lowered after the rows are built, so M stays 4 + 2 = 6, which is still large enough for the
  // smaller range.
  g.ub[0] = 3;
  make(g);
  ASSERT_NE(w->pairvars, nullptr);
  int feasible = -1;
  ASSERT_EQ(proppairgroups(w, getgloballb(w), getglobalub(w), &feasible, nullptr), 0);
  EXPECT_EQ(feasible, 1);
  // The propagation writes into the bound arrays it is given, here the global ones.
  EXPECT_DOUBLE_EQ(getglobalub(w)[0], 2.0);
  // x1 can itself be the largest member, so its bound must stay at 4.
  EXPECT_DOUBLE_EQ(getglobalub(w)[1], 4.0);
}
