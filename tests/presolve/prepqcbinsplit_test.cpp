// The split of quadratic constraints with a binary factor of every term:
// the rows and bounds that replace the constraint hold exactly the points
// the constraint holds (checked on a grid of the bounds, independently of
// the rows' shape), the hand-worked rows of the case b x + b y - x <= 2,
// the modes, the constraints left alone, and a whole solve through the
// public API checked by enumeration.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/preplinbinsplit.h"
#include "presolve/presolvequad.h"
#include "qcpmodel.h"

namespace {

using tvk::PresolveModel;

constexpr int X = 0, Y = 1, B = 2;

struct Qc {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

double qcvalue(const Qc &q, const double *v) {
  double s = 0;
  for (auto [j, a] : q.lin) s += a * v[j];
  for (auto [i, j, a] : q.quad) s += a * v[i] * v[j];
  return s;
}

bool qcholds(const Qc &q, const double *v) {
  double s = qcvalue(q, v);
  return q.sense == '=' ? std::fabs(s - q.rhs) <= 1e-9 : q.sense == '<' ? s <= q.rhs + 1e-9 : s >= q.rhs - 1e-9;
}

bool rowholds(const PresolveModel *pm, int r, const double *v) {
  double s = 0;
  for (auto [j, a] : linkedrow(pm, r)) s += a * v[j];
  return pm->sense[r] == '=' ? std::fabs(s - pm->rhs[r]) <= 1e-9 : s <= pm->rhs[r] + 1e-9;
}

struct BinSplit : PrepTest {
  // Columns x, y, b (binary) and a last column e that alone fills one
  // linear row; one quadratic constraint q. Built in MIP mode, linked.
  PresolveModel *model(double xl, double xu, double yl, double yu, const Qc &q, int mode = -1) {
    std::vector<double> row = {0, 0, 0, 1};
    TVKmodel *h = load(1, 4, row, "<", {5}, {}, {xl, yl, 0, 0}, {xu, yu, 1, 10}, "CCBC");
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    for (auto [j, a] : q.lin) li.push_back(j), lv.push_back(a);
    for (auto [i, j, a] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(a);
    EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                            qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
              0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    E(h)->TORV_PAR_PROBEQUAD = mode;
    return linkedwork(h, 1);
  }
};

bool dead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k] && pm->qcrhs[k] == 0.0;
}

// Every point of a grid over the bounds (step 0.5, b in {0, 1}) meets the
// constraint exactly when it meets b's new bounds and the added rows.
void expectsameset(const PresolveModel *pm, const Qc &q, const double *lb, const double *ub, int rows0,
                   const std::string &name) {
  for (double x = lb[X]; x <= ub[X] + 1e-12; x += 0.5)
    for (double y = lb[Y]; y <= ub[Y] + 1e-12; y += 0.5)
      for (int b = 0; b <= 1; b++) {
        double v[4] = {x, y, static_cast<double>(b), 0};
        bool split = b >= pm->lb[B] && b <= pm->ub[B];
        for (int r = rows0; r < pm->nrows && split; r++) split = rowholds(pm, r, v);
        ASSERT_EQ(qcholds(q, v), split) << name << " at x " << x << " y " << y << " b " << b;
      }
}

// The constraints that the default mode splits: the constraint goes and
// the rows and bounds keep its feasible set.
TEST_F(BinSplit, ReplacementKeepsTheFeasibleSet) {
  struct Case {
    const char *name;
    double xl, xu, yl, yu;
    Qc q;
    int added;  // rows the split adds
    double blb, bub;
  } cases[] = {
      // b = 0: -x <= 2, b = 1: y <= 2, each with a big-M row.
      {"both cases open", -5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 2, 0, 1},
      // -x <= 2 always holds for x >= 0: only the b = 1 row.
      {"b = 0 always holds", 0, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 1, 0, 1},
      {"both always hold", 0, 5, 0, 2, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 0, 0, 1},
      // -x <= -1 cannot hold for x <= 0.5: b = 1 and y <= -1.
      {"b = 0 impossible", 0, 0.5, -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', -1}, 1, 1, 1},
      // x + y >= ... b = 1: x + y - x = y <= -1 impossible for y >= 0: b = 0, -x <= -1.
      {"b = 1 impossible", -5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', -1}, 1, 0, 0},
      // Equality: two rows for each case.
      {"equality", -5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '=', 2}, 4, 0, 1},
      // b^2 = b moves to the side of the b = 1 case: y - x <= 1.
      {"binary square", 0, 5, 0, 5, {{{X, -1}}, {{B, B, 1}, {B, Y, 1}}, '<', 2}, 1, 0, 1},
      // A single term with b in the linear part: b = 1 reads x <= 3.
      {"single product", 0, 5, 0, 5, {{{B, -2}}, {{X, B, 1}}, '<', 1}, 1, 0, 1},
      // A '>' constraint, held negated: b = 0 reads x <= 2, b = 1 reads -y <= 2.
      {"greater-than", -5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '>', -2}, 1, 0, 1},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.xl, c.xu, c.yl, c.yu, c.q);
    ASSERT_NE(pm, nullptr);
    double lb[4] = {c.xl, c.yl, 0, 0}, ub[4] = {c.xu, c.yu, 1, 10};
    int rows0 = pm->nrows, del0 = pm->nqcdel;
    ASSERT_EQ(tvk::prepqcbinsplit(E(owned.back()), pm), 0) << c.name;
    EXPECT_TRUE(dead(pm, 0)) << c.name;
    EXPECT_EQ(pm->nqcdel, del0 + 1) << c.name;
    EXPECT_EQ(pm->nrows - rows0, c.added) << c.name;
    EXPECT_EQ(pm->lb[B], c.blb) << c.name;
    EXPECT_EQ(pm->ub[B], c.bub) << c.name;
    expectsameset(pm, c.q, lb, ub, rows0, c.name);
  }
}

// b x + b y - x <= 2 over x in [-5, 5], y in [0, 5]: for b = 0 the form
// -x <= 2 (largest value 5, M = 3) and for b = 1 the merged form 0 x + y
// <= 2 (largest value 5, M = 3): -x - 3 b <= 2 and y + 3 b <= 5.
TEST_F(BinSplit, HandWorkedRows) {
  PresolveModel *pm = model(-5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2});
  ASSERT_NE(pm, nullptr);
  int rows0 = pm->nrows;
  ASSERT_EQ(tvk::prepqcbinsplit(E(owned.back()), pm), 0);
  ASSERT_EQ(pm->nrows, rows0 + 2);
  EXPECT_EQ(linkedrow(pm, rows0), (Line{{X, -1}, {B, -3}}));
  EXPECT_EQ(pm->rhs[rows0], 2);
  EXPECT_EQ(linkedrow(pm, rows0 + 1), (Line{{Y, 1}, {B, 3}}));
  EXPECT_EQ(pm->rhs[rows0 + 1], 5);
  EXPECT_EQ(pm->sense[rows0], '<');
  EXPECT_EQ(pm->sense[rows0 + 1], '<');
  // The activities of the new rows are current: -x - 3b - 2 lies in [-10, 3].
  EXPECT_EQ(pm->maxinf[rows0], 0);
  EXPECT_NEAR(pm->maxrel[rows0], 3, 1e-12);
  EXPECT_NEAR(pm->minrel[rows0], -10, 1e-12);
}

// Constraints that stay as they are.
TEST_F(BinSplit, LeavesConstraintsItCannotSplit) {
  struct Case {
    const char *name;
    double xl, xu;
    Qc q;
    int mode;
  } cases[] = {
      {"binary not in every term", -5, 5, {{{X, -1}}, {{B, X, 1}, {X, Y, 1}}, '<', 2}, -1},
      {"single term, neither column linear", -5, 5, {{{Y, 1}}, {{B, X, 1}}, '<', 2}, -1},
      {"no binary factor", -5, 5, {{{X, -1}}, {{X, Y, 1}}, '<', 2}, -1},
      {"infinite activity for the big-M", -1e30, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, -1},
      {"switched off", -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 0},
      {"bounds only", -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 1},
      {"plain rows only", -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 2},
      {"no big-M for equalities", -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '=', 2}, 3},
      {"big-M above the limit", -5e6, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 4},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.xl, c.xu, 0, 5, c.q, c.mode);
    ASSERT_NE(pm, nullptr);
    int rows0 = pm->nrows, del0 = pm->nqcdel;
    ASSERT_EQ(tvk::prepqcbinsplit(E(owned.back()), pm), 0) << c.name;
    EXPECT_FALSE(dead(pm, 0)) << c.name;
    EXPECT_EQ(pm->nqcdel, del0) << c.name;
    EXPECT_EQ(pm->nrows, rows0) << c.name;
    EXPECT_EQ(pm->lb[B], 0) << c.name;
    EXPECT_EQ(pm->ub[B], 1) << c.name;
  }
}

// The lower modes take the forms they allow: bounds alone at mode 1, the
// plain row at mode 2, big-M rows of an inequality at mode 3, any M at 5.
TEST_F(BinSplit, ModesTakeTheirForms) {
  struct Case {
    const char *name;
    double xl, xu, yl, yu;
    Qc q;
    int mode, added;
  } cases[] = {
      {"bounds at mode 1", 0, 5, 0, 2, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 1, 0},
      {"fixing at mode 1", 0, 0.5, -5, -2, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', -1}, 1, 0},
      {"plain row at mode 2", 0, 0.5, -5, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', -1}, 2, 1},
      {"big-M at mode 3", -5, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 3, 2},
      {"large M at mode 5", -5e6, 5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', 2}, 5, 2},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.xl, c.xu, c.yl, c.yu, c.q, c.mode);
    ASSERT_NE(pm, nullptr);
    int rows0 = pm->nrows;
    ASSERT_EQ(tvk::prepqcbinsplit(E(owned.back()), pm), 0) << c.name;
    EXPECT_TRUE(dead(pm, 0)) << c.name;
    EXPECT_EQ(pm->nrows - rows0, c.added) << c.name;
    if (c.xl > -1e6) {
      double lb[4] = {c.xl, c.yl, 0, 0}, ub[4] = {c.xu, c.yu, 1, 10};
      expectsameset(pm, c.q, lb, ub, rows0, c.name);
    }
  }
}

// Neither case can hold: b x + b y - x <= -1 with x in [0, 0.5] and y >= 0.
TEST_F(BinSplit, BothCasesImpossibleIsInfeasible) {
  PresolveModel *pm = model(0, 0.5, 0, 5, {{{X, -1}}, {{B, X, 1}, {B, Y, 1}}, '<', -1});
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(tvk::prepqcbinsplit(E(owned.back()), pm), 3);
  EXPECT_EQ(pm->verdict[0], B);
}

// ---- Whole solve -------------------------------------------------------------------

// min x - 3y - 7b  s.t.  b x + b y - x <= 2,  x in [-5, 5], y in [0, 5], b
// binary. b = 0: x >= -2, y free in its bounds: best -2 - 15 = -17;
// b = 1: y <= 2: best -5 - 6 - 7 = -18. Optimum -18 at (-5, 2, 1); the
// enumeration below confirms it on a grid that holds every vertex.
TEST_F(BinSplit, WholeSolveMatchesEnumeration) {
  TVKmodel *h = tvktest::buildqcp(env, "binsplit", {1, -3, -7}, {-5, 0, 0}, {5, 5, 1}, "CCB", {}, {},
                                  {{{{X, -1.0}}, {{B, X, 1.0}, {B, Y, 1.0}}, '<', 2.0}});
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  double best = 1e100;
  for (int b = 0; b <= 1; b++)
    for (double x = -5; x <= 5; x += 0.25)
      for (double y = 0; y <= 5; y += 0.25)
        if (b * x + b * y - x <= 2 + 1e-12) best = std::min(best, x - 3 * y - 7 * b);
  ASSERT_EQ(best, -18);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  double obj = 0, x[3];
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 3, x), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  EXPECT_NEAR(x[0], -5, 1e-6);
  EXPECT_NEAR(x[1], 2, 1e-6);
  EXPECT_NEAR(x[2], 1, 1e-6);
}

}  // namespace
