// The quadratic-constraint sweep of presolve and its first reductions: the
// substitution of fixed columns, the activity test with the compaction of
// the constraint list, the single-column reductions, the membership bits
// after a whole sweep, and a whole presolve of a small QCP. Expected values
// are worked out by hand in the comment of each case.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolvequad.h"
#include "presolve/prepquad.h"

namespace {

using tvk::PresolveModel;

struct Qc {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

Qc stored(const PresolveModel *pm, int k) {
  Qc q{{}, {}, pm->qcsense[k], pm->qcrhs[k]};
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) q.lin.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) q.quad.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return q;
}

bool dead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k] && pm->qcrhs[k] == 0.0;
}

constexpr int32_t QQ = tvk::PCF_QCQUAD, QL = tvk::PCF_QCLIN;

struct PresolveQuad : PrepTest {
  tvk::Env *penv = nullptr;

  // A working model over n columns with the given bounds (and types and
  // objective when given) and quadratic constraints. One linear row holds
  // only an extra last column, so that the n columns live in the quadratic
  // constraints and the objective alone.
  PresolveModel *model(int mode, const std::vector<double> &lb, const std::vector<double> &ub,
                       const std::vector<Qc> &qs, const char *types = nullptr, std::vector<double> obj = {}) {
    int n = static_cast<int>(lb.size());
    std::vector<double> row(n + 1, 0.0), l = lb, u = ub;
    row[n] = 1;
    l.push_back(0);
    u.push_back(10);
    obj.resize(n + 1, 0.0);
    std::string t = types ? std::string(types) + "C" : std::string();
    TVKmodel *h = load(1, n + 1, row, "<", {5}, obj, l, u, types ? t.c_str() : nullptr);
    for (const Qc &q : qs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, a] : q.lin) li.push_back(j), lv.push_back(a);
      for (auto [i, j, a] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(a);
      EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    PresolveModel *pm = build(h, mode);
    EXPECT_NE(pm, nullptr);
    if (pm) {
      EXPECT_EQ(pm->nqc, static_cast<int>(qs.size()));
    }
    return pm;
  }
};

// ---- Substitution of fixed columns -----------------------------------------------

TEST_F(PresolveQuad, FixedColumnsLeaveTheQuadraticConstraints) {
  const int X = 0, Y = 1, Z = 2;
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    Qc in;
    std::vector<std::pair<int, double>> lin;  // expected linear part
    size_t nquad;                             // expected number of quadratic terms
    double rhs;
  } cases[] = {
      // x y <= 3 with x = 2: 2 y <= 3.
      {"product, one factor fixed", {2, 0, 0}, {2, 10, 10}, {{}, {{X, Y, 1}}, '<', 3}, {{Y, 2}}, 0, 3},
      // x = 2, y = 1: 0 <= 3 - 2, emptied, side cleared.
      {"product, both fixed", {2, 1, 0}, {2, 1, 10}, {{}, {{X, Y, 1}}, '<', 3}, {}, 0, 0},
      // x^2 + 5 x + z <= 7 with x = -5: 25 - 25 moves nothing to the side.
      {"square and linear term cancel", {-5, 0, 0}, {-5, 10, 10}, {{{X, 5}, {Z, 1}}, {{X, X, 1}}, '<', 7},
       {{Z, 1}}, 0, 7},
      // x y - 2 y + z <= 1 with x = 2: 2 y - 2 y vanishes exactly.
      {"product cancels a linear entry", {2, 0, 0}, {2, 10, 10}, {{{Y, -2}, {Z, 1}}, {{X, Y, 1}}, '<', 1},
       {{Z, 1}}, 0, 1},
      // x y + y z - y <= 4 with x = 3: 3 y - y = 2 y, y z stays.
      {"linear image merges with an entry", {3, 0, 0}, {3, 10, 10}, {{{Y, -1}}, {{X, Y, 1}, {Y, Z, 1}}, '<', 4},
       {{Y, 2}}, 1, 4},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(1, c.lb, c.ub, {c.in});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcsubstfixed(penv, pm, 0), 0) << c.what;
    Qc out = stored(pm, 0);
    EXPECT_EQ(out.lin, c.lin) << c.what;
    EXPECT_EQ(out.quad.size(), c.nquad) << c.what;
    EXPECT_DOUBLE_EQ(out.rhs, c.rhs) << c.what;
    EXPECT_EQ(out.sense, '<') << c.what;
    for (int j = 0; j < 3; j++)
      if (c.lb[j] == c.ub[j]) {
        EXPECT_EQ(pm->colflags[j] & (QQ | QL), 0) << c.what << " column " << j;
      }
  }
}

TEST_F(PresolveQuad, AnEmptiedEqualityHoldsOnlyWithinTheFeasibilityTolerance) {
  const double tol = 1e-6;  // FeasibilityTol's default
  for (auto [excess, status] : {std::pair{2 * tol, 3}, {0.5 * tol, 0}, {-2 * tol, 3}}) {
    // x y = 2 + excess with x = 2, y = 1.
    PresolveModel *pm = model(1, {2, 1}, {2, 1}, {{{}, {{0, 1, 1}}, '=', 2 + excess}});
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(tvk::prepqcsubstfixed(penv, pm, 0), status) << excess;
    if (status == 0) {
      EXPECT_TRUE(dead(pm, 0));
      EXPECT_EQ(pm->nqcdel, 1);
    }
  }
}

// ---- Activity test -----------------------------------------------------------------

TEST_F(PresolveQuad, ActivityBoundsProveInfeasibilityOrRedundancy) {
  enum Want { KEPT, REMOVED, INFEASIBLE };
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    Qc q;
    Want want;
  } cases[] = {
      // Largest activity 2, side 10.
      {"x^2 + y^2 <= 10 in the unit box", {-1, -1}, {1, 1}, {{}, {{0, 0, 1}, {1, 1, 1}}, '<', 10}, REMOVED},
      // Largest activity 1 + 16 > 10.
      {"x^2 + y^2 <= 10, y up to 4", {-1, -1}, {1, 4}, {{}, {{0, 0, 1}, {1, 1, 1}}, '<', 10}, KEPT},
      // Smallest activity 0, largest unbounded.
      {"x y = 0, x unbounded above", {0, 1}, {1e30, 2}, {{}, {{0, 1, 1}}, '=', 0}, KEPT},
      // Smallest activity 0 + 1 > -1.
      {"x^2 + y <= -1, y >= 1", {-1, 1}, {1, 2}, {{{1, 1}}, {{0, 0, 1}}, '<', -1}, INFEASIBLE},
      // Largest activity 1 + 1 < 10.
      {"x^2 + y = 10 in the unit box", {-1, 0}, {1, 1}, {{{1, 1}}, {{0, 0, 1}}, '=', 10}, INFEASIBLE},
      // -x y <= 5 with x y in [-4, 4]: the negated product has maximum 4.
      {"-x y <= 5", {-2, -2}, {2, 2}, {{}, {{0, 1, -1}}, '<', 5}, REMOVED},
      // -x y <= 3: the product can reach -4.
      {"-x y <= 3", {-2, -2}, {2, 2}, {{}, {{0, 1, -1}}, '<', 3}, KEPT},
      // Activity in [1, 1 + 2e-8]: constant within 1e-6.
      {"x^2 = 1 with x nearly fixed", {1, 0}, {1 + 1e-8, 1}, {{}, {{0, 0, 1}}, '=', 1}, REMOVED},
      // Activity in [0, 4]: an equation that still decides x.
      {"x^2 = 1 with x in [0, 2]", {0, 0}, {2, 1}, {{}, {{0, 0, 1}}, '=', 1}, KEPT},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(1, c.lb, c.ub, {c.q, {{{0, 1}, {1, 1}}, {}, '<', 1e6}});
    ASSERT_NE(pm, nullptr);
    int rc = tvk::prepqcactivity(penv, pm, 1, nullptr);
    EXPECT_EQ(rc, c.want == INFEASIBLE ? 3 : 0) << c.what;
    if (c.want == INFEASIBLE) continue;
    // The second constraint is redundant only when both columns are bounded.
    bool second = c.ub[0] >= 1e30;
    EXPECT_EQ(pm->nqc, (c.want == KEPT) + second) << c.what;
    if (c.want == KEPT) {
      EXPECT_EQ(pm->qcorig[0], 0) << c.what;
    }
  }
}

// Constraints 0 and 2 hold over the bounds, 1 and 3 do not: the survivors
// keep their input indices, senses and sides, and the bits follow them.
TEST_F(PresolveQuad, CompactionKeepsTheSurvivorsAndTheirInputIndices) {
  PresolveModel *pm = model(1, {-1, -1, -1, 0}, {1, 1, 1, 3},
                            {{{{0, 1}}, {}, '<', 5},
                             {{}, {{1, 2, 1}}, '<', 0.5},
                             {{{2, 1}}, {{0, 0, 1}}, '<', 7},
                             {{{3, 1}}, {{1, 1, 2}}, '>', 1}});
  ASSERT_NE(pm, nullptr);
  int deleted = pm->nqcdel;
  ASSERT_EQ(tvk::prepqcactivity(penv, pm, 1, nullptr), 0);
  ASSERT_EQ(pm->nqc, 2);
  EXPECT_EQ(pm->nqcdel, deleted + 2);
  EXPECT_EQ(pm->qcorig[0], 1);
  EXPECT_EQ(pm->qcorig[1], 3);
  Qc a = stored(pm, 0), b = stored(pm, 1);
  EXPECT_EQ(a.quad, (std::vector<std::tuple<int, int, double>>{{1, 2, 1.0}}));
  EXPECT_EQ(a.rhs, 0.5);
  EXPECT_EQ(a.sense, '<');
  // The '>' constraint is held negated.
  EXPECT_EQ(b.lin, (std::vector<std::pair<int, double>>{{3, -1.0}}));
  EXPECT_EQ(b.quad, (std::vector<std::tuple<int, int, double>>{{1, 1, -2.0}}));
  EXPECT_EQ(b.rhs, -1.0);
  // Column 0 lived only in the removed constraints.
  const int32_t want[] = {0, QQ, QQ, QL};
  for (int j = 0; j < 4; j++) EXPECT_EQ(pm->colflags[j] & (QQ | QL), want[j]) << j;
  // A second compaction finds nothing to drop.
  EXPECT_EQ(tvk::prepqccompact(pm), 0);
  EXPECT_EQ(pm->nqc, 2);
}

// The final clean-up substitutes the columns fixed by then and drops what
// that empties: x y <= 3 with x = 2 becomes 2 y <= 3; x^2 + z <= 9 with
// x = 2 and z = 1 holds and goes; x z >= 5 with both fixed cannot hold.
TEST_F(PresolveQuad, FinalCleanUpSubstitutesFixedColumnsAndDropsTheEmptied) {
  PresolveModel *pm = model(1, {2, 0, 1}, {2, 10, 1}, {{{}, {{0, 1, 1}}, '<', 3}, {{{2, 1}}, {{0, 0, 1}}, '<', 9}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqcfinal(penv, pm, 1), 0);
  ASSERT_EQ(pm->nqc, 1);
  EXPECT_EQ(pm->qcorig[0], 0);
  Qc a = stored(pm, 0);
  EXPECT_EQ(a.lin, (std::vector<std::pair<int, double>>{{1, 2.0}}));
  EXPECT_TRUE(a.quad.empty());
  EXPECT_EQ(a.rhs, 3);
  PresolveModel *bad = model(1, {2, 0, 1}, {2, 10, 1}, {{{}, {{0, 2, 1}}, '>', 5}});
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(tvk::prepqcfinal(penv, bad, 1), 3);
}

// ---- Single-column reductions ------------------------------------------------------

TEST_F(PresolveQuad, DualFixingPutsALoneColumnAtItsBestPoint) {
  struct Case {
    const char *what;
    const char *type;
    double obj, lin;
    bool fixed;
    double at;
  } cases[] = {
      // x^2 + 2 x is smallest at -1; the objective does not care.
      {"vertex, no cost", "C", 0, 2, true, -1},
      // The cost pulls x to -4, the constraint to -1.
      {"vertex against the cost", "C", 1, 2, false, 0},
      // x^2 + 3 x: -2 and -1 tie at -2, the lower one stays.
      {"integer vertex tie", "I", 0, 3, true, -2},
      // x^2 + 10 x on [-4, 3]: smallest at the lower bound, which the cost favours.
      {"lower bound with the cost", "C", 1, 10, true, -4},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(1, {-4}, {3}, {{{{0, c.lin}}, {{0, 0, 1}}, '<', 5}}, c.type, {c.obj});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcdualfix(penv, pm), 0) << c.what;
    if (c.fixed) {
      EXPECT_EQ(pm->lb[0], c.at) << c.what;
      EXPECT_EQ(pm->ub[0], c.at) << c.what;
    } else {
      EXPECT_EQ(pm->lb[0], -4) << c.what;
      EXPECT_EQ(pm->ub[0], 3) << c.what;
    }
  }
  // y only in the linear part of an inequality with a positive coefficient
  // goes to its lower bound; z, in an equality, stays.
  PresolveModel *pm = model(1, {-1, 2, 2}, {1, 9, 9},
                            {{{{1, 1}}, {{0, 0, 1}}, '<', 20}, {{{2, 1}}, {{0, 0, 1}}, '=', 4}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqcdualfix(penv, pm), 0);
  EXPECT_EQ(pm->ub[1], 2);
  EXPECT_EQ(pm->ub[2], 9);
  EXPECT_EQ(pm->ub[0], 1);  // x is in the equality
}

// An LP build meets the sweep in either storage form: the linked form
// while the aggregator runs, the compressed form elsewhere.
TEST_F(PresolveQuad, SingleTermEqualitiesFixTheirColumnWithinTolerance) {
  for (bool linked : {false, true}) {
    // 2 x = 6 with x in [0, 3 - 0.25e-6]: the bound is within tolerance.
    const double ub = 3 - 0.25e-6;
    PresolveModel *pm = model(0, {0, 0}, {ub, 1}, {{{{0, 2}}, {}, '=', 6}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->compressed, 1);
    if (linked) {
      ASSERT_EQ(tvk::preplink(pm, penv), 0);
      ASSERT_EQ(tvk::prepleavecompressedform(penv, pm), 0);
      tvk::prepcomputeactivity(pm, penv, 0, nullptr);
    }
    ASSERT_EQ(tvk::prepqcsingleeq(penv, pm), 0) << linked;
    EXPECT_EQ(pm->lb[0], ub) << linked;
    EXPECT_EQ(pm->ub[0], ub) << linked;
    ASSERT_EQ(tvk::prepqcsubstfixed(penv, pm, 0), 0) << linked;
    EXPECT_TRUE(dead(pm, 0)) << linked;
    // -x = 5 with x >= 0 is out of reach.
    pm = model(0, {0, 0}, {10, 1}, {{{{0, -1}}, {}, '=', 5}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}});
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(tvk::prepqcsingleeq(penv, pm), 3) << linked;
    EXPECT_EQ(pm->verdict[0], 0) << linked;
  }
}

TEST_F(PresolveQuad, SingleSquaresFixOrBoundTheirColumn) {
  enum Want { FIXED, BOUNDED, UNCHANGED, INFEASIBLE };
  struct Case {
    const char *what;
    const char *type;
    double lb, ub, q;
    char sense;
    double r;
    Want want;
    double nl, nu;
  } cases[] = {
      {"x^2 = 4 on [0, 10]", "C", 0, 10, 1, '=', 4, FIXED, 2, 2},
      {"x^2 = 4 on [-10, 0]", "C", -10, 0, 1, '=', 4, FIXED, -2, -2},
      {"x^2 = 4 on [-10, 10]", "C", -10, 10, 1, '=', 4, UNCHANGED, -10, 10},
      {"x^2 = 2, x integer", "I", -10, 10, 1, '=', 2, INFEASIBLE, 0, 0},
      {"x^2 = 4 on [3, 10]", "C", 3, 10, 1, '=', 4, INFEASIBLE, 0, 0},
      {"x^2 = 0 on [-1, 1]", "C", -1, 1, 1, '=', 0, FIXED, 0, 0},
      {"x^2 <= 9 on [-10, 10]", "C", -10, 10, 1, '<', 9, BOUNDED, -3, 3},
      {"2 x^2 <= 11, x integer", "I", -10, 10, 2, '<', 11, BOUNDED, -2, 2},
      {"x^2 <= 0 on [-1, 1]", "C", -1, 1, 1, '<', 0, FIXED, 0, 0},
      {"x^2 <= 1 on [2, 3]", "C", 2, 3, 1, '<', 1, INFEASIBLE, 0, 0},
      {"-x^2 <= -9 on [0, 10]", "C", 0, 10, -1, '<', -9, BOUNDED, 3, 10},
      {"-x^2 <= -9 on [-10, 0]", "C", -10, 0, -1, '<', -9, BOUNDED, -10, -3},
      {"-x^2 <= -9 on [-10, 10]", "C", -10, 10, -1, '<', -9, UNCHANGED, -10, 10},
      {"-x^2 <= -9 on [0, 2]", "C", 0, 2, -1, '<', -9, INFEASIBLE, 0, 0},
      {"-x^2 <= -2, x integer on [0, 5]", "I", 0, 5, -1, '<', -2, BOUNDED, 2, 5},
      {"-x^2 <= 1 holds always", "C", -1, 1, -1, '<', 1, BOUNDED, -1, 1},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(1, {c.lb, 0}, {c.ub, 1},
                              {{{}, {{0, 0, c.q}}, c.sense, c.r}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}},
                              c.type[0] == 'I' ? "IC" : "CC");
    ASSERT_NE(pm, nullptr);
    int deleted = pm->nqcdel, rc = tvk::prepqcsinglesquare(penv, pm);
    EXPECT_EQ(rc, c.want == INFEASIBLE ? 3 : 0) << c.what;
    if (c.want == INFEASIBLE) continue;
    EXPECT_EQ(pm->lb[0], c.nl) << c.what;
    EXPECT_EQ(pm->ub[0], c.nu) << c.what;
    EXPECT_EQ(dead(pm, 0), c.want != UNCHANGED) << c.what;
    EXPECT_EQ(pm->nqcdel, deleted + (c.want != UNCHANGED)) << c.what;
    EXPECT_FALSE(dead(pm, 1)) << c.what;
  }
}

TEST_F(PresolveQuad, UnivariateConstraintsBoundTheirColumn) {
  enum Want { BOUNDED, UNCHANGED, INFEASIBLE };
  struct Case {
    const char *what;
    int mode;
    double lb, ub, a, b;
    char sense;
    double r;
    Want want;
    double nl, nu;
  } cases[] = {
      // (x + 1)(x - 3) <= 0.
      {"x^2 - 2x <= 3", 0, -10, 10, 1, -2, '<', 3, BOUNDED, -1, 3},
      // x <= -1 or x >= 3, and x >= 0.
      {"-x^2 + 2x <= -3, x >= 0", 0, 0, 10, -1, 2, '<', -3, BOUNDED, 3, 10},
      {"-x^2 + 2x <= -3, x <= 2", 0, -10, 2, -1, 2, '<', -3, BOUNDED, -10, -1},
      {"-x^2 + 2x <= -3 on [-5, 5]", 0, -5, 5, -1, 2, '<', -3, UNCHANGED, -5, 5},
      // x^2 + 1 <= 0 has no real point.
      {"x^2 <= -1", 0, -5, 5, 1, 0, '<', -1, INFEASIBLE, 0, 0},
      // -x^2 <= 1 always.
      {"-x^2 <= 1", 0, -5, 5, -1, 0, '<', 1, BOUNDED, -5, 5},
      // (x - 2)^2 = 0 in a MIP build: x = 2.
      {"x^2 - 4x = -4", 1, -10, 10, 1, -4, '=', -4, BOUNDED, 2, 2},
      // An equality in an LP build is left alone.
      {"x^2 - 4x = -4, LP", 0, -10, 10, 1, -4, '=', -4, UNCHANGED, -10, 10},
      // Both roots 1 and 2 lie above the upper bound 0.5.
      {"x^2 - 3x <= -2 on [0, 0.5]", 0, 0, 0.5, 1, -3, '<', -2, INFEASIBLE, 0, 0},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.mode, {c.lb, 0}, {c.ub, 1},
                              {{{{0, c.b}}, {{0, 0, c.a}}, c.sense, c.r}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}});
    ASSERT_NE(pm, nullptr);
    int rc = tvk::prepqcunivariate(penv, pm);
    EXPECT_EQ(rc, c.want == INFEASIBLE ? 3 : 0) << c.what;
    if (c.want == INFEASIBLE) continue;
    EXPECT_DOUBLE_EQ(pm->lb[0], c.nl) << c.what;
    EXPECT_DOUBLE_EQ(pm->ub[0], c.nu) << c.what;
    EXPECT_EQ(dead(pm, 0), c.want != UNCHANGED) << c.what;
  }
}

// 2 x^2 - 2 x = 0: x (x - 1) = 0 makes x binary.
TEST_F(PresolveQuad, AProductOfXAndXMinusOneMakesXBinary) {
  PresolveModel *pm = model(1, {-3, 0}, {5, 1}, {{{{0, -2}}, {{0, 0, 2}}, '=', 0}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}},
                            "CC");
  ASSERT_NE(pm, nullptr);
  int bins = pm->nbincols;
  ASSERT_EQ(tvk::prepqcunivariate(penv, pm), 0);
  EXPECT_EQ(pm->coltype[0], 'B');
  EXPECT_EQ(pm->lb[0], 0);
  EXPECT_EQ(pm->ub[0], 1);
  EXPECT_EQ(pm->nbincols, bins + 1);
  EXPECT_TRUE(dead(pm, 0));
}

// x^2 - 3x = -2: x is 1 or 2, so x = 1 + z with a new binary z.
TEST_F(PresolveQuad, AnEqualityWithTwoRootsChoosesThroughANewBinary) {
  PresolveModel *pm = model(1, {-10, 0}, {10, 1}, {{{{0, -3}}, {{0, 0, 1}}, '=', -2}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}},
                            "CC");
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->compressed, 0);
  int n = pm->ncols, m = pm->nrows;
  ASSERT_EQ(tvk::prepqcunivariate(penv, pm), 0);
  ASSERT_EQ(pm->ncols, n + 1);
  ASSERT_EQ(pm->nrows, m + 1);
  int z = n, r = m;
  EXPECT_EQ(pm->coltype[z], 'B');
  EXPECT_EQ(pm->lb[z], 0);
  EXPECT_EQ(pm->ub[z], 1);
  EXPECT_EQ(pm->obj[z], 0);
  EXPECT_EQ(pm->sense[r], '=');
  EXPECT_DOUBLE_EQ(pm->rhs[r], 1);
  Line row = linkedrow(pm, r);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].first, 0);
  EXPECT_DOUBLE_EQ(row[0].second, 1);
  EXPECT_EQ(row[1].first, z);
  EXPECT_DOUBLE_EQ(row[1].second, -1);
  // x - z - 1 over x in [-10, 10], z in [0, 1]: from -12 to 9.
  EXPECT_EQ(pm->maxinf[r], 0);
  EXPECT_EQ(pm->mininf[r], 0);
  EXPECT_DOUBLE_EQ(pm->maxrel[r], 9);
  EXPECT_DOUBLE_EQ(pm->minrel[r], -12);
  EXPECT_TRUE(dead(pm, 0));
  // Both points of the choice satisfy the equality.
  for (double zv : {0.0, 1.0}) {
    double x = 1 + zv;
    EXPECT_DOUBLE_EQ(x * x - 3 * x, -2) << zv;
  }
}

// ---- The whole sweep ---------------------------------------------------------------

// In a MIP build: constraint 0 settles by its square, 1 holds over the
// bounds, 2 loses its fixed column and moves to the linear rows, 3 stays
// as it is.
TEST_F(PresolveQuad, AfterTheSweepTheBitsFollowTheRemainingConstraints) {
  const int X = 0, Y = 1, Z = 2, W = 3, F = 4;
  PresolveModel *pm = model(1, {-10, -1, -5, -5, 2}, {10, 1, 5, 5, 2},
                            {{{}, {{X, X, 1}}, '<', 4},
                             {{{X, 1}}, {{Y, Y, 1}}, '<', 30},
                             {{{Z, 1}}, {{F, W, 1}}, '<', 3},
                             {{{Y, 1}}, {{Z, W, 1}}, '=', 1}},
                            "CCCCC");
  ASSERT_NE(pm, nullptr);
  for (int j = 0; j < 5; j++) pm->colflags[j] |= QQ | QL;  // stale bits go
  int deleted = pm->nqcdel, m = pm->nrows;
  ASSERT_EQ(tvk::presolvequad(penv, pm, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(pm->nqcdel, deleted + 3);  // each removed constraint counted once
  EXPECT_EQ(pm->lb[X], -2);
  EXPECT_EQ(pm->ub[X], 2);
  ASSERT_EQ(pm->nqc, 1);
  EXPECT_EQ(pm->qcorig[0], 3);
  // Constraint 2 became the row z + 2 w <= 3.
  ASSERT_EQ(pm->nrows, m + 1);
  EXPECT_EQ(linkedrow(pm, m), (Line{{Z, 1.0}, {W, 2.0}}));
  EXPECT_EQ(pm->sense[m], '<');
  EXPECT_EQ(pm->rhs[m], 3);
  for (int j = 0; j < 5; j++) {
    bool quad = false, lin = false;
    for (int k = 0; k < pm->nqc; k++) {
      for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) quad |= pm->qcqrow[p] == j || pm->qcqcol[p] == j;
      for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) lin |= pm->qclinind[p] == j;
    }
    EXPECT_EQ((pm->colflags[j] & QQ) != 0, quad) << j;
    EXPECT_EQ((pm->colflags[j] & QL) != 0, lin) << j;
  }
  for (int k = 0; k < pm->nqc; k++) EXPECT_FALSE(dead(pm, k)) << k;
}

// Without implied-bound arrays an LP build stops after the activity test:
// the univariate bounds of x^2 - 2x <= 3 come only in a MIP build. The
// cost of x keeps the dual fixing from settling x at 1; y + y^2 <= 9 holds
// over y in [0, 1].
TEST_F(PresolveQuad, AnLpBuildWithoutBoundArraysSkipsTheBoundSteps) {
  const std::vector<Qc> qs = {{{{0, -2}}, {{0, 0, 1}}, '<', 3}, {{{1, 1}}, {{1, 1, 1}}, '<', 9}};
  for (int mode : {0, 1}) {
    PresolveModel *pm = model(mode, {-10, 0}, {10, 1}, qs, nullptr, {1, -1});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::presolvequad(penv, pm, nullptr, nullptr, 0, 0), 0) << mode;
    EXPECT_EQ(pm->lb[0], mode ? -1 : -10) << mode;
    EXPECT_EQ(pm->ub[0], mode ? 3 : 10) << mode;
    EXPECT_EQ(pm->nqc, mode ? 0 : 1) << mode;
  }
  // With the arrays an LP build runs the second half too.
  PresolveModel *pm = model(0, {-10, 0}, {10, 1}, qs, nullptr, {1, -1});
  ASSERT_NE(pm, nullptr);
  std::vector<double> lo(pm->lb, pm->lb + pm->ncols), hi(pm->ub, pm->ub + pm->ncols);
  ASSERT_EQ(tvk::presolvequad(penv, pm, lo.data(), hi.data(), 0, 0), 0);
  EXPECT_EQ(pm->lb[0], -1);
  EXPECT_EQ(pm->ub[0], 3);
}

// x y <= 3 with x = 2, y = 1 empties when the fixed columns go; the sweep
// drops it and counts it once, whichever of its steps meets it again.
TEST_F(PresolveQuad, AConstraintEmptiedByFixedColumnsIsCountedOnce) {
  for (int mode : {0, 1}) {
    PresolveModel *pm =
        model(mode, {2, 1, -5, -5}, {2, 1, 5, 5}, {{{}, {{0, 1, 1}}, '<', 3}, {{{3, 1}}, {{2, 3, 1}}, '<', 1}});
    ASSERT_NE(pm, nullptr);
    int deleted = pm->nqcdel;
    std::vector<double> lo(pm->lb, pm->lb + pm->ncols), hi(pm->ub, pm->ub + pm->ncols);
    ASSERT_EQ(tvk::presolvequad(penv, pm, lo.data(), hi.data(), 0, 0), 0) << mode;
    EXPECT_EQ(pm->nqcdel, deleted + 1) << mode;
    ASSERT_EQ(pm->nqc, 1) << mode;
    EXPECT_EQ(pm->qcorig[0], 1) << mode;
    EXPECT_EQ(pm->colflags[0] & (QQ | QL), 0) << mode;
    EXPECT_EQ(pm->colflags[1] & (QQ | QL), 0) << mode;
  }
}

TEST_F(PresolveQuad, AnInfeasibleQuadraticConstraintEndsTheSweep) {
  // x^2 + y^2 <= -1.
  PresolveModel *pm = model(1, {-1, -1}, {1, 1}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', -1}});
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(tvk::presolvequad(penv, pm, nullptr, nullptr, 0, 0), 3);
}

// ---- A whole presolve --------------------------------------------------------------

// min -x - y subject to x^2 + y^2 <= 2, x + y <= 3, x, y in [0, 5]: the
// optimum is x = y = 1, objective -2, under every presolve level and with
// the aggregator on and off.
TEST_F(PresolveQuad, ASmallQcpSolvesUnderEveryPresolveLevel) {
  struct Setting {
    int presolve, aggregate;
  } settings[] = {{-1, 1}, {1, 1}, {2, 1}, {-1, 0}, {2, 0}};
  for (const Setting &c : settings) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {0, 0}, {5, 5});
    const int qr[] = {0, 1}, qc[] = {0, 1};
    const double qv[] = {1, 1};
    ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 2, "qc"), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", c.presolve), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Aggregate", c.aggregate), 0);
    int rc = TVKoptimize(h);
    std::string what = std::to_string(c.presolve) + "/" + std::to_string(c.aggregate) + ": " +
                       TVKgeterrormsg(TVKgetenv(h));
    ASSERT_EQ(rc, 0) << what;
    int st = 0;
    double obj = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL) << what;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, -2, 1e-5) << what;
  }
}

}  // namespace
