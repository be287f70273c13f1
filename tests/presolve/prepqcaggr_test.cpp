// Aggregation of columns of quadratic constraints through short equations:
// a column that a zero-side two-entry equation makes a scaled copy of
// another leaves the quadratic constraints, and a product K L whose
// columns two equations define from p and w is rewritten over p and w.
// Each case states the model and the result worked out by hand; the whole
// solves check the returned point against the model as the user gave it.
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "prepfixture.h"
#include "qcpmodel.h"
#include "presolve/presolvequad.h"

namespace {

using tvk::PresolveModel;
using tvktest::Lin;
using tvktest::LinRows;
using tvktest::QcRow;
using tvktest::Terms;

struct Data {
  std::vector<double> obj, lb, ub;
  std::string vtype;
  LinRows rows;
  std::vector<QcRow> qcs;
};

Terms quadof(const PresolveModel *pm, int k) {
  Terms t;
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) t.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return t;
}

Lin linof(const PresolveModel *pm, int k) {
  Lin l;
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) l.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  return l;
}

bool rowgone(const PresolveModel *pm, int r) { return pm->rowcnt[r] < 0; }
bool colgone(const PresolveModel *pm, int j) { return pm->colcnt[j] < 0; }

struct QcAggr : PrepTest {
  PresolveModel *work(Data d) {
    d.obj.resize(d.lb.size(), 0.0);
    TVKmodel *h = tvktest::buildqcp(env, "aggr", d.obj, d.lb, d.ub, d.vtype, {}, d.rows, d.qcs);
    if (!h) return nullptr;
    owned.push_back(h);
    return linkedwork(h, 1);
  }
  tvk::Env *penv() { return M(owned.back())->env; }
};

// ---- prepqcaggregate ---------------------------------------------------------------

// Columns x, y, z, w (bounds [0, 10] unless stated). Row 0 is the
// candidate equation; y + z <= 7 keeps y out of the candidates where y
// must be the kept column.
TEST_F(QcAggr, TwoEntryEquationsReplaceAQuadraticColumnByItsScaledCopy) {
  const std::vector<double> L4 = {0, 0, 0, 0}, U4 = {10, 10, 10, 10};
  struct Case {
    const char *what;
    Data d;
    int gone;              // the eliminated column, -1 for none
    int kept;              // the kept column and what it becomes
    double keptlb, keptub;
    char kepttype;
    Terms quad0, quad1;    // the quadratic constraints afterwards
  } cases[] = {
      // x = 2y: the product x z becomes 2 y z; y in [0, 10/2]; x's
      // cost 3 moves to y as 3 * 2.
      {"x = 2y",
       {{3, 0, 0, 0}, L4, {10, 100, 10, 10}, "CCCC", {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{1, 1}, {2, 1}}, {'<', 7}}},
        {{{}, {{0, 2, 1}}, '<', 4}, {{}, {{2, 3, 1}}, '<', 9}}},
       0, 1, 0, 5, 'C', {{1, 2, 2}}, {{2, 3, 1}}},
      // |t| = 500 is beyond the ratio limit of 100.
      {"x = 500y",
       {{}, L4, U4, "CCCC", {{{{0, 1}, {1, -500}}, {'=', 0}}, {{{1, 1}, {2, 1}}, {'<', 7}}},
        {{{}, {{0, 2, 1}}, '<', 4}, {{}, {{2, 3, 1}}, '<', 9}}},
       -1, 1, 0, 10, 'C', {{0, 2, 1}}, {{2, 3, 1}}},
      // Integer x = 1.5 y with y integer: 1.5 is not integral, and y, also
      // only in a quadratic constraint, would be x / 1.5.
      {"integer x = 1.5 y",
       {{}, L4, U4, "IICC", {{{{0, 1}, {1, -1.5}}, {'=', 0}}, {{{2, 1}, {3, 1}}, {'<', 7}}},
        {{{}, {{0, 2, 1}}, '<', 4}, {{}, {{1, 3, 1}}, '<', 9}}},
       -1, 1, 0, 10, 'I', {{0, 2, 1}}, {{1, 3, 1}}},
      // Integer x = -y with y continuous in [-100, 100]: y = -x takes
      // integer values in [-10, 0], so y becomes integer.
      {"integer x = -y",
       {{}, {0, -100, 0, 0}, {10, 100, 10, 10}, "ICCC", {{{{0, 1}, {1, 1}}, {'=', 0}}, {{{1, 1}, {2, 1}}, {'<', 7}}},
        {{{}, {{0, 2, 1}}, '<', 4}, {{}, {{2, 3, 1}}, '<', 9}}},
       0, 1, -10, 0, 'I', {{1, 2, -1}}, {{2, 3, 1}}},
      // Neither column of the equation is in a quadratic constraint.
      {"linear columns",
       {{}, L4, U4, "CCCC", {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{0, 1}, {1, 1}, {2, 1}}, {'<', 7}}},
        {{{}, {{2, 3, 1}}, '<', 4}}},
       -1, 1, 0, 10, 'C', {{2, 3, 1}}, {}},
      // Integer x = 2y with y continuous, both only in quadratic
      // constraints: whichever the row offers first, y = x / 2 goes and x
      // keeps its integrality, bounded by y's [0, 3] as x in [0, 6].
      {"integer x, continuous y",
       {{}, L4, {10, 3, 10, 10}, "ICCC", {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{2, 1}, {3, 1}}, {'<', 7}}},
        {{{}, {{0, 2, 1}}, '<', 4}, {{}, {{1, 3, 1}}, '<', 3}}},
       1, 0, 0, 6, 'I', {{0, 2, 1}}, {{0, 3, 0.5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(c.d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcaggregate(penv(), pm), 0);
    EXPECT_EQ(rowgone(pm, 0), c.gone >= 0);
    for (int j = 0; j < 4; j++) EXPECT_EQ(colgone(pm, j), j == c.gone) << j;
    EXPECT_DOUBLE_EQ(pm->lb[c.kept], c.keptlb);
    EXPECT_DOUBLE_EQ(pm->ub[c.kept], c.keptub);
    EXPECT_EQ(pm->coltype[c.kept], c.kepttype);
    EXPECT_EQ(quadof(pm, 0), c.quad0);
    if (pm->nqc > 1) {
      EXPECT_EQ(quadof(pm, 1), c.quad1);
    }
  }
}

TEST_F(QcAggr, TheCostAndOtherRowsOfTheEliminatedColumnMoveToItsCopy) {
  // x = 2y with x also in x - 2y + w <= 1 (x's entry cancels y's there)
  // and x + z <= 9 (y takes coefficient 2); x's cost 3 becomes 6 on y,
  // and the linear part x of x + z^2 <= 5 becomes 2y.
  Data d{{3, 1, 0, 0}, {0, 0, 0, 0}, {10, 100, 10, 10}, "CCCC",
         {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{1, 1}, {2, 1}}, {'<', 7}}, {{{0, 1}, {1, -2}, {3, 1}}, {'<', 1}},
          {{{0, 1}, {2, 1}}, {'<', 9}}},
         {{{}, {{0, 2, 1}}, '<', 4}, {{{0, 1}}, {{2, 2, 1}}, '<', 5}}};
  PresolveModel *pm = work(d);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqcaggregate(penv(), pm), 0);
  EXPECT_TRUE(rowgone(pm, 0));
  EXPECT_EQ(linof(pm, 1), (Lin{{1, 2}}));
  EXPECT_EQ(quadof(pm, 1), (Terms{{2, 2, 1}}));
  EXPECT_EQ(linkedrow(pm, 2), (Line{{3, 1.0}}));
  EXPECT_EQ(linkedrow(pm, 3), (Line{{1, 2.0}, {2, 1.0}}));
  EXPECT_DOUBLE_EQ(pm->obj[1], 1 + 6);
  EXPECT_DOUBLE_EQ(pm->obj[0], 0);
  EXPECT_EQ(pm->colflags[0] & (tvk::PCF_QCQUAD | tvk::PCF_QCLIN), 0);
  EXPECT_NE(pm->colflags[1] & tvk::PCF_QCQUAD, 0);
}

TEST_F(QcAggr, BoundsThatCannotMeetThroughTheCopyProveInfeasibility) {
  // x in [5, 10] and x = 2y need y in [2.5, 5], but y <= 1.
  Data d{{}, {5, 0, 0}, {10, 1, 10}, "CCC", {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{1, 1}, {2, 1}}, {'<', 7}}},
         {{{}, {{0, 2, 1}}, '<', 4}}};
  PresolveModel *pm = work(d);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(tvk::prepqcaggregate(penv(), pm), 3);
  EXPECT_EQ(pm->verdict[0], 1);
}

// ---- prepqcbilinagg -------------------------------------------------------------

// Columns p, K, L, w, z (z binary): p^2 - K L <= 0 with K = p + 1 from
// K - p = 1, L = p - w from L - p + w = 0 and w - 5z <= 0. With p in
// [5, 50] and w in [0, 5] the definitions keep K in [6, 51] and L in
// [0, 50], inside their bounds [0, 100]; then p^2 - (p + 1)(p - w) =
// p w + w - p.
Data bilin() {
  return {{0, 0, 0, 0, 0},
          {5, 0, 0, 0, 0},
          {50, 100, 100, 5, 1},
          "CCCCB",
          {{{{1, 1}, {0, -1}}, {'=', 1}}, {{{2, 1}, {0, -1}, {3, 1}}, {'=', 0}}, {{{3, 1}, {4, -5}}, {'<', 0}}},
          {{{}, {{0, 0, 1}, {1, 2, -1}}, '<', 0}}};
}

TEST_F(QcAggr, DefinedProductColumnsAreRewrittenOverTheirDefinition) {
  const Terms PW = {{0, 3, 1}};
  const Lin WP = {{3, 1}, {0, -1}};
  struct Case {
    const char *what;
    Data d;
    bool rewritten;
    double pub;                  // p's upper bound afterwards
    std::vector<double> objdiff; // objective change per column
    double constdiff;
  } cases[] = {
      {"first form", bilin(), true, 50, {0, 0, 0, 0, 0}, 0},
      // K's cost 2 at K = p + 1: p's cost grows by 2, the constant by 2.
      {"cost on K", [] { Data d = bilin(); d.obj[1] = 2; return d; }(), true, 50, {2, -2, 0, 0, 0}, 2},
      // L = p - w: L's cost 3 goes to p as 3 and to w as -3.
      {"cost on L", [] { Data d = bilin(); d.obj[2] = 3; return d; }(), true, 50, {3, 0, -3, -3, 0}, 0},
      {"K's row written p - K = -1",
       [] {
         Data d = bilin();
         d.rows[0] = {{{0, 1}, {1, -1}}, {'=', -1}};
         return d;
       }(),
       true, 50, {0, 0, 0, 0, 0}, 0},
      {"w's bound 1e6",
       [] {
         Data d = bilin();
         d.ub[3] = 1e6;
         return d;
       }(),
       false, 50, {0, 0, 0, 0, 0}, 0},
      {"first form on an equality",
       [] {
         Data d = bilin();
         d.qcs[0].sense = '=';
         return d;
       }(),
       true, 50, {0, 0, 0, 0, 0}, 0},
      // K = p + z: K's cost goes to p and z.
      {"second form",
       [] {
         Data d = bilin();
         d.rows[0] = {{{1, 1}, {0, -1}, {4, -1}}, {'=', 0}};
         d.obj[1] = 2;
         return d;
       }(),
       true, 50, {2, -2, 0, 0, 2}, 0},
      // With z = 0 (so w = 0) the equality holds for every p, but
      // p w + w - p = 0 would demand p = 0.
      {"second form on an equality",
       [] {
         Data d = bilin();
         d.rows[0] = {{{1, 1}, {0, -1}, {4, -1}}, {'=', 0}};
         d.qcs[0].sense = '=';
         return d;
       }(),
       false, 50, {0, 0, 0, 0, 0}, 0},
      // p in [0, 1000]: L = p - w may leave [0, 100] and K = p + 1 may
      // pass 100 once K and L are gone, so nothing is rewritten.
      {"definition leaves L's bounds",
       [] {
         Data d = bilin();
         d.lb[0] = 0;
         d.ub[0] = 1000;
         return d;
       }(),
       false, 1000, {0, 0, 0, 0, 0}, 0},
      // L in [0, 1000] and p in [5, 200]: K = p + 1 <= 100 becomes
      // p <= 99, and then L = p - w stays in [0, 99].
      {"K's bounds pass to p",
       [] {
         Data d = bilin();
         d.ub[0] = 200;
         d.ub[2] = 1000;
         return d;
       }(),
       true, 99, {0, 0, 0, 0, 0}, 0},
      // An integer L would lose its integrality.
      {"integer L",
       [] {
         Data d = bilin();
         d.vtype = "CCICB";
         return d;
       }(),
       false, 50, {0, 0, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(c.d);
    ASSERT_NE(pm, nullptr);
    std::vector<double> obj0(pm->obj, pm->obj + 5);
    double const0 = pm->objconst;
    char sense = pm->qcsense[0];
    ASSERT_EQ(tvk::prepqcbilinagg(penv(), pm), 0);
    EXPECT_EQ(rowgone(pm, 0), c.rewritten);
    EXPECT_EQ(rowgone(pm, 1), c.rewritten);
    EXPECT_FALSE(rowgone(pm, 2));
    EXPECT_EQ(colgone(pm, 1), c.rewritten);
    EXPECT_EQ(colgone(pm, 2), c.rewritten);
    EXPECT_EQ(pm->qcsense[0], sense);
    if (c.rewritten) {
      EXPECT_EQ(quadof(pm, 0), PW);
      EXPECT_EQ(linof(pm, 0), WP);
      EXPECT_EQ(pm->qcrhs[0], 0.0);
    } else {
      EXPECT_EQ(quadof(pm, 0).size(), 2u);
      EXPECT_TRUE(linof(pm, 0).empty());
    }
    EXPECT_DOUBLE_EQ(pm->ub[0], c.pub);
    for (int j = 0; j < 5; j++) EXPECT_NEAR(pm->obj[j] - obj0[j], c.objdiff[j], 1e-12) << j;
    EXPECT_NEAR(pm->objconst - const0, c.constdiff, 1e-12);
  }
}

TEST_F(QcAggr, ASquareColumnAliasedThroughAnEquationIsReplacedToo) {
  // q^2 - K L <= 0 with q - p = 0 (q only in the square and that row):
  // p stands in for q, and the constraint becomes p w + w - p <= 0; q's
  // bounds [6, 40] pass to p.
  Data d = bilin();
  d.obj.push_back(1);
  d.lb.push_back(6);
  d.ub.push_back(40);
  d.vtype += "C";
  d.rows.push_back({{{5, 1}, {0, -1}}, {'=', 0}});
  d.qcs[0].quad = {{5, 5, 1}, {1, 2, -1}};
  PresolveModel *pm = work(d);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqcbilinagg(penv(), pm), 0);
  for (int r : {0, 1, 3}) EXPECT_TRUE(rowgone(pm, r)) << r;
  for (int j : {1, 2, 5}) EXPECT_TRUE(colgone(pm, j)) << j;
  EXPECT_EQ(quadof(pm, 0), (Terms{{0, 3, 1}}));
  EXPECT_EQ(linof(pm, 0), (Lin{{3, 1}, {0, -1}}));
  EXPECT_DOUBLE_EQ(pm->lb[0], 6);
  EXPECT_DOUBLE_EQ(pm->ub[0], 40);
  EXPECT_DOUBLE_EQ(pm->obj[0], 1);
}

// ---- Whole solves ------------------------------------------------------------------

struct Solved {
  int status = 0;
  double obj = 0;
  std::vector<double> x;
};

Solved solve(TVKmodel *m, int n) {
  Solved s;
  EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(TVKgetenv(m));
  EXPECT_EQ(TVKgetintattr(m, "Status", &s.status), 0);
  if (s.status != TVK_OPTIMAL) return s;
  EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &s.obj), 0);
  s.x.resize(n);
  EXPECT_EQ(TVKgetdblattrarray(m, "X", 0, n, s.x.data()), 0);
  return s;
}

// The point satisfies the bounds, types, rows and quadratic constraints of
// the data within tol.
void satisfies(const Data &d, const std::vector<double> &x, double tol) {
  for (size_t j = 0; j < x.size(); j++) {
    EXPECT_GE(x[j], d.lb[j] - tol) << j;
    EXPECT_LE(x[j], d.ub[j] + tol) << j;
    if (d.vtype[j] != 'C') {
      EXPECT_NEAR(x[j], std::round(x[j]), tol) << j;
    }
  }
  auto holds = [&](double act, char sense, double rhs) {
    if (sense == '<') EXPECT_LE(act, rhs + tol);
    else if (sense == '>') EXPECT_GE(act, rhs - tol);
    else EXPECT_NEAR(act, rhs, tol);
  };
  for (const auto &[lin, side] : d.rows) {
    double a = 0;
    for (auto [j, v] : lin) a += v * x[j];
    holds(a, side.first, side.second);
  }
  for (const QcRow &q : d.qcs) {
    double a = 0;
    for (auto [j, v] : q.lin) a += v * x[j];
    for (auto [i, j, v] : q.quad) a += v * x[i] * x[j];
    holds(a, q.sense, q.rhs);
  }
}

// max x + y + z with x y <= 8 and x - 2y = 0, columns in [0, 10]. With y
// integer and y + z <= 10 the continuous x goes as x = 2y; with x integer
// and x + z <= 10 the continuous y goes as y = x / 2. Either way the
// product becomes a square of the integer column that bounds it, and the
// optimum is found by enumerating that column below.
TEST_F(QcAggr, AWholeSolveThroughTheScaledCopyRestoresTheEliminatedColumn) {
  struct Case {
    const char *vtype;
    int integer;  // the integer column, which also shares a row with z
  } cases[] = {{"CIC", 1}, {"ICC", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vtype);
    Data d{{-1, -1, -1}, {0, 0, 0}, {10, 10, 10}, c.vtype,
           {{{{0, 1}, {1, -2}}, {'=', 0}}, {{{c.integer, 1}, {2, 1}}, {'<', 10}}},
           {{{}, {{0, 1, 1}}, '<', 8}}};
    double best = 1e100;
    for (int v = 0; v <= 10; v++) {
      double x = c.integer == 1 ? 2.0 * v : v, y = c.integer == 1 ? v : v / 2.0, z = 10 - v;
      if (x <= 10 && x * y <= 8) best = std::min(best, -(x + y + z));
    }
    TVKmodel *m = tvktest::buildqcp(env, "copy", d.obj, d.lb, d.ub, d.vtype, {}, d.rows, d.qcs);
    ASSERT_NE(m, nullptr);
    owned.push_back(m);
    Solved s = solve(m, 3);
    ASSERT_EQ(s.status, TVK_OPTIMAL);
    EXPECT_NEAR(s.obj, best, 1e-6);
    satisfies(d, s.x, 1e-6);
  }
}

// min K + 2L - 3w over the columns of bilin() with K <= 6: K = p + 1
// gives p = 5, K = 6, and the constraint 25 - 6 (5 - w) (sense) 0 reads
// w <= 5/6 (or w = 5/6); w <= 5z makes z = 1. With L = 5 - w the cost
// is 6 + 10 - 5w, least at w = 5/6: 16 - 25/6 = 71/6, for either sense
// and with p continuous or integer.
TEST_F(QcAggr, AWholeSolveThroughTheRewrittenProductRestoresKAndL) {
  struct Case {
    const char *vtype;
    char sense;
  } cases[] = {{"CCCCB", '<'}, {"CCCCB", '='}, {"ICCCB", '='}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.vtype) + " " + c.sense);
    Data d = bilin();
    d.vtype = c.vtype;
    d.qcs[0].sense = c.sense;
    d.ub[1] = 6;
    d.obj = {0, 1, 2, -3, 0};
    TVKmodel *m = tvktest::buildqcp(env, "bilin", d.obj, d.lb, d.ub, d.vtype, {}, d.rows, d.qcs);
    ASSERT_NE(m, nullptr);
    owned.push_back(m);
    Solved s = solve(m, 5);
    ASSERT_EQ(s.status, TVK_OPTIMAL);
    EXPECT_NEAR(s.obj, 71.0 / 6, 1e-6);
    EXPECT_NEAR(s.x[0], 5, 1e-6);
    EXPECT_NEAR(s.x[3], 5.0 / 6, 1e-6);
    satisfies(d, s.x, 1e-6);
  }
}

}  // namespace
