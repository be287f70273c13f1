// LP results after dual simplex solves of small models with known answers:
// values, duals and bases in the host's terms, condition measures, the
// basis solves checked against the model's own matrix, certificates of
// infeasible and unbounded models, sensitivity ranges checked by
// re-solving, and the singular vectors of a small basis against LAPACK.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../simplex/dualfixture.h"
#include "lp/lpres.h"

extern "C" void dgesvd_(const char *jobu, const char *jobvt, const int *m, const int *n, double *a, const int *lda,
                        double *s, double *u, const int *ldu, double *vt, const int *ldvt, double *work,
                        const int *lwork, int *info);

namespace {

using tvktest::Lp;

// Every case runs with Quad 0 and with Quad 1: the binary128 record answers
// through the same calls and must satisfy the same checks.
struct Results : tvktest::DualTest, ::testing::WithParamInterface<int> {
  tvk::Model *model = nullptr;
  TVKmodel *h() { return reinterpret_cast<TVKmodel *>(model); }
  void SetUp() override {
    tvktest::DualTest::SetUp();
    ASSERT_EQ(TVKsetintparam(henv, "Quad", GetParam()), 0);
  }
  void TearDown() override {
    if (model) TVKfreemodel(h());
    tvktest::DualTest::TearDown();
  }
  void solve(const Lp &d) {
    if (model) TVKfreemodel(h());
    model = load(d);
    ASSERT_NE(model, nullptr);
    tvktest::solvedual(model);
    ASSERT_NE(model->lpwork, nullptr);
    ASSERT_EQ(model->lpwork->precision, GetParam());
  }
  std::vector<double> dbls(const char *name, int n) {
    std::vector<double> v(n, -777);
    EXPECT_EQ(TVKgetdblattrarray(h(), name, 0, n, v.data()), 0) << name;
    return v;
  }
  std::vector<int> ints(const char *name, int n) {
    std::vector<int> v(n, -777);
    EXPECT_EQ(TVKgetintattrarray(h(), name, 0, n, v.data()), 0) << name;
    return v;
  }
};

// max 3x + 2y + z: x + y <= 4, x + 3y <= 7, x <= 3, z <= 2 (z free below,
// stored flipped). Optimum x = 3, y = 1, z = 2; y basic with the dual 2 of
// the first row, x at its upper bound with reduced cost 3 - 2 = 1.
Lp maxlp() {
  Lp d;
  d.sense = -1;
  d.col(3, 0, 3, {{0, 1}, {1, 1}});
  d.col(2, 0, 1e30, {{0, 1}, {1, 3}});
  d.col(1, -1e30, 2);
  d.row('<', 4);
  d.row('<', 7);
  return d;
}

TEST_P(Results, MaximisationValuesDualsAndBasisInUserTerms) {
  solve(maxlp());
  ASSERT_EQ(model->status, 2);
  std::vector<double> x = dbls("X", 3), rc = dbls("RC", 3), pi = dbls("Pi", 2), slack = dbls("Slack", 2);
  EXPECT_NEAR(x[0], 3, 1e-9);
  EXPECT_NEAR(x[1], 1, 1e-9);
  EXPECT_NEAR(x[2], 2, 1e-9);  // the flipped column at its user upper bound
  EXPECT_NEAR(rc[0], 1, 1e-9);
  EXPECT_NEAR(rc[1], 0, 1e-9);
  EXPECT_NEAR(rc[2], 1, 1e-9);
  EXPECT_NEAR(pi[0], 2, 1e-9);
  EXPECT_NEAR(pi[1], 0, 1e-9);
  EXPECT_NEAR(slack[0], 0, 1e-9);
  EXPECT_NEAR(slack[1], 1, 1e-9);
  EXPECT_EQ(ints("VBasis", 3), (std::vector<int>{-2, 0, -2}));
  EXPECT_EQ(ints("CBasis", 2), (std::vector<int>{-1, 0}));
  // Element reads agree with the whole arrays.
  double one = 0;
  ASSERT_EQ(TVKgetdblattrelement(h(), "X", 2, &one), 0);
  EXPECT_NEAR(one, 2, 1e-9);
  // The internal minimisation form has the opposite signs.
  std::vector<double> irc(3), ipi(2);
  ASSERT_EQ(tvk::getlprcpi(model, irc.data(), ipi.data()), 0);
  EXPECT_NEAR(irc[0], -1, 1e-9);
  EXPECT_NEAR(ipi[0], 2, 1e-9);  // minus the row dual y = -2 of min -3x - 2y - z
}

TEST_P(Results, GreaterRowsReadInTheirOwnSigns) {
  // min x + y: x + y >= 2, x - y = 0. x = y = 1; Pi of the '>' row 1.
  Lp d;
  d.col(1, 0, 1e30, {{0, 1}, {1, 1}});
  d.col(1, 0, 1e30, {{0, 1}, {1, -1}});
  d.row('>', 2);
  d.row('=', 0);
  solve(d);
  ASSERT_EQ(model->status, 2);
  std::vector<double> pi = dbls("Pi", 2), slack = dbls("Slack", 2);
  EXPECT_NEAR(pi[0], 1, 1e-9);
  EXPECT_NEAR(pi[1], 0, 1e-9);
  EXPECT_NEAR(slack[0], 0, 1e-9);
}

TEST_P(Results, ConditionOfAnAllSlackBasisIsOne) {
  Lp d;
  d.col(1, 0, 1e30, {{0, 1}});
  d.col(1, 0, 1e30, {{0, 2}, {1, 1}});
  d.row('<', 4);
  d.row('<', 3);
  ASSERT_EQ(TVKsetintparam(henv, "SimplexPricing", 1), 0);  // exact dual steepest edge
  solve(d);
  ASSERT_EQ(model->status, 2);
  double k = 0;
  ASSERT_EQ(TVKgetdblattr(h(), "Kappa", &k), 0);
  EXPECT_EQ(k, 1);
  ASSERT_EQ(TVKgetdblattr(h(), "KappaExact", &k), 0);
  EXPECT_EQ(k, 1);
  // N2Kappa needs the weights of exact dual steepest edge.
  ASSERT_EQ(TVKgetdblattr(h(), "N2Kappa", &k), 0);
  EXPECT_EQ(k, 1);
  // No rows: 0.
  Lp e;
  e.col(1, 0, 1);
  solve(e);
  ASSERT_EQ(TVKgetdblattr(h(), "KappaExact", &k), 0);
  EXPECT_EQ(k, 0);
}

// The user basis matrix of the solved model: column k of the variable at
// basis position k (a slack: the unit column of its row).
std::vector<double> basismatrix(const Lp &d, const std::vector<int> &head) {
  int m = d.m;
  std::vector<double> B(m * m, 0.0);  // column-major
  for (int k = 0; k < m; k++) {
    int v = head[k];
    if (v >= d.n) {
      B[k * m + (v - d.n)] = 1;
      continue;
    }
    for (int e = d.beg[v]; e < d.beg[v] + d.len[v]; e++) B[k * m + d.ind[e]] = d.val[e];
  }
  return B;
}

std::vector<double> dense(const TVKsvec &v, int dim) {
  std::vector<double> x(dim, 0.0);
  for (int t = 0; t < v.len; t++) x[v.ind[t]] = v.val[t];
  return x;
}

struct Svec {
  std::vector<int> ind;
  std::vector<double> val;
  TVKsvec v;
  explicit Svec(int room) : ind(room), val(room) { v = {0, ind.data(), val.data()}; }
};

Lp advancedlp() {
  // Scaled-looking coefficients, a '>' row and a flipped column.
  Lp d;
  d.col(-2, 0, 10, {{0, 3}, {1, 1}, {2, -2}});
  d.col(-3, 0, 1e30, {{0, 1}, {1, 4}, {2, 1}});
  d.col(1, -1e30, 5, {{0, 1}, {2, 1}});
  d.row('<', 12);
  d.row('<', 16);
  d.row('>', -20);
  return d;
}

TEST_P(Results, BasisSolvesAgreeWithTheModelsMatrix) {
  Lp d = advancedlp();
  solve(d);
  ASSERT_EQ(model->status, 2);
  int m = d.m, n = d.n;
  std::vector<int> head(m);
  ASSERT_EQ(TVKgetBasisHead(h(), head.data()), 0);
  std::vector<double> B = basismatrix(d, head);
  // FSolve of b, then B x gives b back.
  Svec b(m), x(m);
  b.v.len = -1;
  double rhs[3] = {1, -2, 0.5};
  b.v.val = rhs;
  ASSERT_EQ(TVKFSolve(h(), &b.v, &x.v), 0);
  std::vector<double> xd = dense(x.v, m);
  for (int r = 0; r < m; r++) {
    double s = 0;
    for (int k = 0; k < m; k++) s += B[k * m + r] * xd[k];
    EXPECT_NEAR(s, rhs[r], 1e-9) << r;
  }
  // BSolve: x^T B = b^T.
  ASSERT_EQ(TVKBSolve(h(), &b.v, &x.v), 0);
  xd = dense(x.v, m);
  for (int k = 0; k < m; k++) {
    double s = 0;
    for (int r = 0; r < m; r++) s += B[k * m + r] * xd[r];
    EXPECT_NEAR(s, rhs[k], 1e-9) << k;
  }
  // A basic variable's column of B^-1 A is its unit vector.
  for (int k = 0; k < m; k++) {
    ASSERT_EQ(TVKBinvColj(h(), head[k], &x.v), 0);
    std::vector<double> e = dense(x.v, m);
    for (int p = 0; p < m; p++) EXPECT_NEAR(e[p], p == k ? 1 : 0, 1e-12) << k << " " << p;
  }
  // Row i of B^-1 times [A I] is row i of the tableau.
  Svec row(n + m);
  for (int i = 0; i < m; i++) {
    ASSERT_EQ(TVKBinvi(h(), i, &x.v), 0);
    std::vector<double> y = dense(x.v, m);
    ASSERT_EQ(TVKBinvRowi(h(), i, &row.v), 0);
    std::vector<double> t = dense(row.v, n + m);
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int e = d.beg[j]; e < d.beg[j] + d.len[j]; e++) s += y[d.ind[e]] * d.val[e];
      EXPECT_NEAR(t[j], s, 1e-9) << i << " " << j;
    }
    for (int r = 0; r < m; r++) EXPECT_NEAR(t[n + r], y[r], 1e-9);
    EXPECT_NEAR(t[head[i]], 1, 1e-9);
    // Binvj: column j of B^-1 (B times it is e_j).
    ASSERT_EQ(TVKBinvj(h(), i, &x.v), 0);
    std::vector<double> c = dense(x.v, m);
    for (int r = 0; r < m; r++) {
      double s = 0;
      for (int k = 0; k < m; k++) s += B[k * m + r] * c[k];
      EXPECT_NEAR(s, r == i ? 1 : 0, 1e-9);
    }
  }
}

TEST_P(Results, ADenseSolveDropsTinyEntries) {
  // The slack basis is the identity: B^-1 b is b itself, less what a dense
  // result holds at 1e-13 or below.
  Lp d;
  d.col(1, 0, 1e30, {{0, 1}, {1, 1}, {2, 1}});
  d.row('<', 4);
  d.row('<', 3);
  d.row('<', 5);
  solve(d);
  ASSERT_EQ(model->status, 2);
  double in[3] = {2, 1e-13, -1.5e-13};
  TVKsvec b{-1, nullptr, in};
  Svec x(3);
  ASSERT_EQ(TVKFSolve(h(), &b, &x.v), 0);
  ASSERT_EQ(x.v.len, 2);
  EXPECT_EQ(x.v.ind[0], 0);
  EXPECT_EQ(x.v.val[0], 2);
  EXPECT_EQ(x.v.ind[1], 2);
  EXPECT_EQ(x.v.val[1], -1.5e-13);
}

TEST_P(Results, DualNormsAreTheRowNormsOfTheInverse) {
  // Unscaled, so the working basis is the user's up to row signs.
  ASSERT_EQ(TVKsetintparam(henv, "ScaleFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(henv, "SimplexPricing", 1), 0);
  Lp d = advancedlp();
  solve(d);
  ASSERT_EQ(model->status, 2);
  ASSERT_EQ(model->lpwork->colscale, nullptr);
  int kind = 0;
  ASSERT_EQ(TVKgetintattr(h(), "HasDualNorm", &kind), 0);
  ASSERT_EQ(kind, 2);
  int m = d.m, n = d.n;
  std::vector<int> head(m);
  ASSERT_EQ(TVKgetBasisHead(h(), head.data()), 0);
  std::vector<double> vn = dbls("VDualNorm", n), cn = dbls("CDualNorm", m);
  Svec x(m);
  for (int k = 0; k < m; k++) {
    ASSERT_EQ(TVKBinvi(h(), k, &x.v), 0);
    double s = 0;
    for (int t = 0; t < x.v.len; t++) s += x.v.val[t] * x.v.val[t];
    int v = head[k];
    EXPECT_NEAR(v < n ? vn[v] : cn[v - n], s, 1e-9 * (1 + s)) << k;
  }
  std::vector<int> vb = ints("VBasis", n), cb = ints("CBasis", m);
  for (int j = 0; j < n; j++) EXPECT_TRUE(vb[j] == 0 || vn[j] == 0) << j;
  for (int i = 0; i < m; i++) EXPECT_TRUE(cb[i] == 0 || cn[i] == 0) << i;
}

TEST_P(Results, BasisSolvesRefuseWhatTheyCannotAnswer) {
  Svec x(8);
  Svec b(8);
  b.v.len = 0;
  // No model.
  EXPECT_EQ(TVKFSolve(nullptr, &b.v, &x.v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKFSolve(nullptr, nullptr, &x.v), TVK_ERROR_NULL_ARGUMENT);
  // Loaded only.
  model = load(advancedlp());
  EXPECT_EQ(TVKFSolve(h(), &b.v, &x.v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKBinvi(h(), 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  int head[3];
  EXPECT_EQ(TVKgetBasisHead(h(), head), TVK_ERROR_DATA_NOT_AVAILABLE);
  tvktest::solvedual(model);
  ASSERT_EQ(model->status, 2);
  EXPECT_EQ(TVKBSolve(h(), &b.v, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetBasisHead(h(), nullptr), TVK_ERROR_NULL_ARGUMENT);
  // Indices outside their ranges.
  EXPECT_EQ(TVKBinvColj(h(), 6, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKBinvColj(h(), -1, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKBinvRowi(h(), 3, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKBinvj(h(), 3, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKBinvi(h(), -2, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(std::string(TVKgeterrormsg(henv) ? TVKgetmerrormsg(h()) : ""), "Index is out of range");
  int bad[1] = {5};
  double one[1] = {1};
  TVKsvec in{1, bad, one};
  EXPECT_EQ(TVKFSolve(h(), &in, &x.v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKBinvColj(h(), 5, &x.v), 0);  // the slack of the last row
  // A model without rows has no basis to solve with.
  Lp e;
  e.col(1, 0, 1);
  solve(e);
  EXPECT_EQ(TVKBinvColj(h(), 0, &x.v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Singular vectors refuse null and invalid handles.
  double l[3];
  EXPECT_EQ(TVKsingularvectors(nullptr, l, nullptr), TVK_ERROR_NULL_ARGUMENT);
  unsigned junk[16] = {};
  EXPECT_EQ(TVKsingularvectors(reinterpret_cast<TVKmodel *>(junk), l, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

// Row activity bounds of the aggregated constraint y^T (A x + s) = y^T b
// over the column bounds and the slack signs of the row senses.
void aggregate(const Lp &d, const std::vector<double> &y, double *lo, double *hi, double *yb) {
  *lo = *hi = *yb = 0;
  for (int j = 0; j < d.n; j++) {
    double a = 0;
    for (int e = d.beg[j]; e < d.beg[j] + d.len[j]; e++) a += y[d.ind[e]] * d.val[e];
    if (std::fabs(a) < 1e-12) continue;
    double l = d.lb[j], u = d.ub[j];
    *lo += a > 0 ? (l <= -1e30 ? -INFINITY : a * l) : (u >= 1e30 ? -INFINITY : a * u);
    *hi += a > 0 ? (u >= 1e30 ? INFINITY : a * u) : (l <= -1e30 ? INFINITY : a * l);
  }
  for (int i = 0; i < d.m; i++) {
    *yb += y[i] * d.rhs[i];
    // slack s_i = b_i - a_i x: >= 0 for '<', <= 0 for '>', 0 for '='.
    if (d.rsense[i] == '=' || y[i] == 0) continue;
    bool pos = d.rsense[i] == '<';
    if ((y[i] > 0) == pos) *hi = INFINITY;
    else *lo = -INFINITY;
  }
}

TEST_P(Results, FarkasCertificatesOfInfeasibleModels) {
  // The proof is the bound violation of the variable the dual could not
  // bring back, at the point where it stopped: at least the gap the
  // certificate leaves over the whole box, and equal to it when no bound
  // flip of a nonbasic column could have narrowed it.
  struct Case {
    Lp d;
    bool exact;
  };
  std::vector<Case> cases;
  Lp a;  // x + y >= 5 with x, y <= 1: y stays at 0 although 1 narrows the gap
  a.col(1, 0, 1, {{0, 1}});
  a.col(1, 0, 1, {{0, 1}});
  a.row('>', 5);
  cases.push_back({a, false});
  Lp b;  // x - y = 3, 2x + y <= 1 with x <= 1, y >= 0
  b.col(0, 0, 1, {{0, 1}, {1, 2}});
  b.col(0, 0, 1e30, {{0, -1}, {1, 1}});
  b.row('=', 3);
  b.row('<', 1);
  cases.push_back({b, true});
  Lp c3;  // 2x + 3y <= -6 over x, y >= 0 and x - y >= 1: no upper bounds
  c3.col(1, 0, 1e30, {{0, 2}, {1, 1}});
  c3.col(1, 0, 1e30, {{0, 3}, {1, -1}});
  c3.row('<', -6);
  c3.row('>', 1);
  cases.push_back({c3, true});
  for (size_t c = 0; c < cases.size(); c++) {
    const Lp &d = cases[c].d;
    if (model) TVKfreemodel(h());
    model = load(d);
    model->env->InfUnbdInfo = 1;
    tvktest::solvedual(model);
    ASSERT_EQ(model->lpwork->precision, GetParam());
    ASSERT_EQ(model->status, 3) << c;
    std::vector<double> y = dbls("FarkasDual", d.m);
    double proof = 0;
    ASSERT_EQ(TVKgetdblattr(h(), "FarkasProof", &proof), 0);
    double lo, hi, yb;
    aggregate(d, y, &lo, &hi, &yb);
    // y^T b lies outside every value the aggregated row can take.
    bool outside = yb > hi + 1e-9 || yb < lo - 1e-9;
    EXPECT_TRUE(outside) << c << ": " << lo << " " << hi << " " << yb;
    double gap = yb > hi ? yb - hi : lo - yb;
    EXPECT_GE(proof, gap - 1e-9 * (1 + gap)) << c;
    if (cases[c].exact) {
      EXPECT_NEAR(gap, proof, 1e-9 * (1 + gap)) << c;
    }
  }
  // Crossed bounds: a proof of the column itself with the gap.
  Lp x;
  x.col(1, 5, 4, {{0, 1}});
  x.row('<', 10);
  if (model) TVKfreemodel(h());
  model = load(x);
  tvktest::solvedual(model);
  ASSERT_EQ(model->lpwork->precision, GetParam());
  ASSERT_EQ(model->status, 3);
  double proof = 0;
  ASSERT_EQ(TVKgetdblattr(h(), "FarkasProof", &proof), 0);
  EXPECT_NEAR(proof, 1, 1e-12);
  EXPECT_EQ(dbls("FarkasDual", 1), std::vector<double>{0});
}

TEST_P(Results, UnboundedRaysImproveAndStayFeasible) {
  // min -x - y: x - y <= 1, -x + 2y <= 4 ... unbounded along (2, 1).
  Lp d;
  d.col(-1, 0, 1e30, {{0, 1}, {1, -1}});
  d.col(-1, 0, 1e30, {{0, -1}, {1, 0.5}});
  d.row('<', 1);
  d.row('<', 4);
  model = load(d);
  model->env->InfUnbdInfo = 1;
  tvktest::solvedual(model);
  ASSERT_EQ(model->lpwork->precision, GetParam());
  ASSERT_EQ(model->status, 5);
  std::vector<double> r = dbls("UnbdRay", 2);
  double cr = -r[0] - r[1];
  EXPECT_LT(cr, -1e-9);
  for (int i = 0; i < d.m; i++) {
    double ar = 0;
    for (int j = 0; j < d.n; j++)
      for (int e = d.beg[j]; e < d.beg[j] + d.len[j]; e++)
        if (d.ind[e] == i) ar += d.val[e] * r[j];
    EXPECT_LE(ar, 1e-9) << i;
  }
  for (int j = 0; j < 2; j++) EXPECT_GE(r[j], -1e-12);
}

double objective(const Lp &d, const std::vector<double> &x) {
  double s = 0;
  for (int j = 0; j < d.n; j++) s += d.obj[j] * x[j];
  return s;
}

TEST_P(Results, SensitivityRangesHoldUpToTheirEnds) {
  // min -3x - 2y: x + y <= 4, x + 3y <= 6, x >= 1 (a '>' row), x, y >= 0.
  // Optimum x = 4, y = 0.
  Lp d;
  d.col(-3, 0, 1e30, {{0, 1}, {1, 1}, {2, 1}});
  d.col(-2, 0, 1e30, {{0, 1}, {1, 3}});
  d.row('<', 4);
  d.row('<', 6);
  d.row('>', 1);
  solve(d);
  ASSERT_EQ(model->status, 2);
  std::vector<double> rc = dbls("RC", 2), lo = dbls("SAObjLow", 2), up = dbls("SAObjUp", 2);
  std::vector<int> vb = ints("VBasis", 2);
  ASSERT_EQ(vb[1], -1);  // y at its lower bound
  EXPECT_EQ(up[1], 1e100);
  EXPECT_NEAR(lo[1], d.obj[1] - rc[1], 1e-9);
  // Each objective range end keeps the solution optimal; just past it the
  // optimum moves.
  std::vector<double> x0 = dbls("X", 2);
  for (int j = 0; j < 2; j++) {
    for (double end : {lo[j], up[j]}) {
      if (std::fabs(end) >= 1e100) continue;
      for (double step : {0.0, 1e-3}) {
        Lp e = d;
        e.obj[j] = end + (end == lo[j] ? -step : step);
        solve(e);
        ASSERT_EQ(model->status, 2);
        std::vector<double> x = dbls("X", 2);
        double kept = objective(e, x0), best = objective(e, x);
        if (step == 0)
          EXPECT_NEAR(kept, best, 1e-9) << j << " " << end;
        else
          EXPECT_GT(kept - best, 1e-7) << j << " " << end;
      }
    }
  }
  // Right-hand sides and bounds: over a range the optimum moves linearly
  // with the dual (Pi for a right-hand side, RC for the bound a column sits
  // at); just past an end it falls behind that line or the LP turns
  // infeasible. The '>' row reports its range in its own sign.
  solve(d);
  double obj0 = objective(d, x0);
  std::vector<double> rlo = dbls("SARHSLow", 3), rup = dbls("SARHSUp", 3), pi = dbls("Pi", 3);
  EXPECT_NEAR(rlo[0], 1, 1e-9);
  EXPECT_NEAR(rup[0], 6, 1e-9);
  EXPECT_NEAR(rup[2], 4, 1e-9);  // x >= 1 holds slack until it reaches x = 4
  EXPECT_EQ(rlo[2], -1e100);
  std::vector<double> lblo = dbls("SALBLow", 2), lbup = dbls("SALBUp", 2);
  EXPECT_EQ(lblo[1], -1e100);
  EXPECT_NEAR(lbup[1], 1, 1e-9);  // y = 1 brings x + 3y <= 6 to its limit
  auto moved = [&](const Lp &e, double delta, double dual, bool past, const char *what) {
    solve(e);
    double line = obj0 + dual * delta;
    if (!past) {
      ASSERT_EQ(model->status, 2) << what;
      EXPECT_NEAR(objective(e, dbls("X", 2)), line, 1e-9) << what;
    } else if (model->status == 2) {
      EXPECT_GT(objective(e, dbls("X", 2)) - line, 1e-7) << what;
    } else {
      EXPECT_EQ(model->status, 3) << what;
    }
  };
  for (int i = 0; i < 3; i++) {
    for (double end : {rlo[i], rup[i]}) {
      if (std::fabs(end) >= 1e100) continue;
      for (double step : {0.0, 1e-3}) {
        Lp e = d;
        e.rhs[i] = end + (end == rlo[i] ? -step : step);
        moved(e, e.rhs[i] - d.rhs[i], pi[i], step > 0, "rhs");
      }
    }
  }
  for (double step : {0.0, 1e-3}) {
    Lp e = d;
    e.lb[1] = lbup[1] + step;
    moved(e, e.lb[1], rc[1], step > 0, "lower bound");
  }
}

// An empty free column without a cost, solved through presolve: the
// re-solve of the original model installs the uncrushed basis, which parks
// the column as unpriced. Any cost of its own makes the LP unbounded, so
// its objective range is the cost 0 alone.
TEST_P(Results, AnEmptyFreeColumnKeepsOnlyItsOwnCost) {
  Lp d;
  d.col(0, -1e30, 1e30);
  d.col(3, -1e30, 8, {{1, -2}});
  d.col(-5, -4, 1e30, {{2, 4}});
  d.col(2, 3, 6, {{0, 2}, {1, -4}});
  d.col(-1, -1e30, 6, {{0, 4}, {1, 1}, {2, -4}});
  d.row('<', 4);
  d.row('<', -33);
  d.row('=', 4);
  for (int presolve : {-1, 0}) {
    if (model) TVKfreemodel(h());
    model = load(d);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h()), "Presolve", presolve), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h()), "Method", 1), 0);
    ASSERT_EQ(TVKoptimize(h()), 0);
    ASSERT_EQ(model->status, 2) << presolve;
    EXPECT_NEAR(dbls("X", 5)[0], 0, 1e-12);
    EXPECT_EQ(dbls("SAObjLow", 5)[0], 0) << presolve;
    EXPECT_EQ(dbls("SAObjUp", 5)[0], 0) << presolve;
  }
  for (double cost : {-1e-3, 1e-3}) {
    Lp e = d;
    e.obj[0] = cost;
    TVKfreemodel(h());
    model = load(e);
    ASSERT_EQ(TVKoptimize(h()), 0);
    EXPECT_TRUE(model->status == 4 || model->status == 5) << cost;
  }
}

TEST_P(Results, ARefreshThatPivotsWarnsOnce) {
  const std::string warning = "Warning: basis changed during sensitity analysis.\n";
  // min -3x - 2y: x + y <= 4, x + 3y <= 6: optimal at x = 4 with y nonbasic.
  Lp d;
  d.col(-3, 0, 1e30, {{0, 1}, {1, 1}});
  d.col(-2, 0, 1e30, {{0, 1}, {1, 3}});
  d.row('<', 4);
  d.row('<', 6);
  solve(d);
  ASSERT_EQ(model->status, 2);
  // The basis of the solve is re-factorised without a pivot: no warning.
  lines.clear();
  std::vector<double> lo = dbls("SAObjLow", 2);
  EXPECT_EQ(count(warning), 0);
  EXPECT_NEAR(lo[1], -3, 1e-9);  // y enters once -2 falls below -3: c - d = -2 - 1
  // Back to the slack basis: the refresh has to pivot again, and says so
  // once; the ranges are those of the optimal basis.
  tvk::LpWork *lp = model->lpwork;
  for (int j = 0; j < d.n; j++) lp->vstat[j] = -1;
  for (int i = 0; i < d.m; i++) lp->vstat[d.n + i] = i;
  lp->recheck = 1;
  if (lp->precision)
    tvk::lpfactor<tvk::quad>(lp)->updatecount = 1;
  else
    tvk::lpfactor<double>(lp)->updatecount = 1;
  lines.clear();
  std::vector<double> again = dbls("SAObjLow", 2);
  EXPECT_EQ(count(warning), 1);
  EXPECT_EQ(model->status, 2);
  EXPECT_NEAR(again[1], lo[1], 1e-9);
  EXPECT_EQ(ints("VBasis", 2), (std::vector<int>{0, -1}));
}

// min -x - y: x + 2y <= 3.5, 2x + y <= 3.5: x = y = 7/6, objective -7/3.
// Forcing x down to 1 costs 1/12 (y = 1.25), up to 1.5 costs 1/3 (y = 0.5);
// one dual pivot reaches each, so the estimates are exact.
Lp twobytwo(double xlb) {
  Lp d;
  d.col(-1, xlb, xlb < -1e29 ? 10 : 1e30, {{0, 1}, {1, 2}});
  d.col(-1, 0, 1e30, {{0, 2}, {1, 1}});
  d.row('<', 3.5);
  d.row('<', 3.5);
  return d;
}

TEST_P(Results, PivotEstimatesOfForcingABasicColumn) {
  for (double xlb : {0.0, -1e30}) {  // the second time x is stored flipped
    SCOPED_TRACE(xlb);
    solve(twobytwo(xlb));
    ASSERT_EQ(model->status, 2);
    EXPECT_EQ(model->pdata->colflipped == 1 && model->pdata->boundstate[0] == 1, xlb < 0);
    double down = -1, up = -1, x = 7.0 / 6.0;
    tvk::pivotobjdelta(model, 0, &down, &up, nullptr, x, 1, 1.5);
    EXPECT_NEAR(down, 1.0 / 12, 1e-12);
    EXPECT_NEAR(up, 1.0 / 3, 1e-12);
    tvk::pivotobjbounds(model, 0, &down, &up, nullptr, x, 1, 1.5);
    EXPECT_NEAR(down, -7.0 / 3 + 1.0 / 12, 1e-12);
    EXPECT_NEAR(up, -7.0 / 3 + 1.0 / 3, 1e-12);
    // A value that is not the column's, or a target not beyond it: none.
    tvk::pivotobjdelta(model, 0, &down, &up, nullptr, x + 1e-6, 1, 1.5);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(up, 0);
    tvk::pivotobjdelta(model, 0, &down, &up, nullptr, x, x, 1.5);
    EXPECT_EQ(up, 0);
  }
  // min -x + sum (q_k - 1) y_k: x + sum y_k <= 10, y in [0, 1]: x = 10.
  // Forcing x down by 7.5 fills the cheapest y_k in order of q_k.
  {
    Lp d;
    d.col(-1, 0, 1e30, {{0, 1}});
    std::vector<double> q;
    for (int k = 0; k < 50; k++) q.push_back(((k * 37) % 50 + 1) / 64.0);
    for (double qk : q) d.col(qk - 1, 0, 1, {{0, 1}});
    d.row('<', 10);
    solve(d);
    ASSERT_EQ(model->status, 2);
    std::sort(q.begin(), q.end());
    double cost = 0;
    for (int k = 0; k < 7; k++) cost += q[k];
    cost += 0.5 * q[7];
    double down = -1, up = -1;
    tvk::pivotobjdelta(model, 0, &down, &up, nullptr, 10, 2.5, 11);
    EXPECT_NEAR(down, cost, 1e-12);
    EXPECT_EQ(up, 1e100);
  }
  // min -x: x + y <= 2 leaves x = 2 - s - y: nothing can push it up.
  Lp d;
  d.col(-1, 0, 1e30, {{0, 1}});
  d.col(0, 0, 1e30, {{0, 1}});
  d.row('<', 2);
  solve(d);
  ASSERT_EQ(model->status, 2);
  double down = -1, up = -1;
  tvk::pivotobjdelta(model, 0, &down, &up, nullptr, 2, 1, 3);
  EXPECT_EQ(up, 1e100);
  EXPECT_NEAR(down, 1, 1e-12);  // the slack takes the unit at its cost 1
}

TEST_P(Results, SingularVectorsOfASmallBasisMatchLapack) {
  Lp d = advancedlp();
  solve(d);
  ASSERT_EQ(model->status, 2);
  int m = d.m;
  std::vector<int> head(m);
  ASSERT_EQ(TVKgetBasisHead(h(), head.data()), 0);
  std::vector<double> B = basismatrix(d, head), A = B;
  std::vector<double> s(m), u(m * m), vt(m * m), work(64);
  int lwork = 64, info = 0;
  dgesvd_("A", "A", &m, &m, A.data(), &m, s.data(), u.data(), &m, vt.data(), &m, work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  std::vector<double> left(m), right(m), left2(m), right2(m);
  ASSERT_EQ(TVKsingularvectors(h(), left.data(), right.data()), 0);
  ASSERT_EQ(TVKsingularvectors(h(), left2.data(), right2.data()), 0);
  EXPECT_EQ(left, left2);  // the model's random state is copied, not advanced
  EXPECT_EQ(right, right2);
  // |B r| and |B^T l| give the smallest singular value; both vectors match
  // LAPACK's up to the sign.
  double smin = s[m - 1];
  double br = 0, btl = 0;
  for (int r = 0; r < m; r++) {
    double a = 0, b = 0;
    for (int k = 0; k < m; k++) {
      a += B[k * m + r] * right[k];
      b += B[r * m + k] * left[k];
    }
    br += a * a;
    btl += b * b;
  }
  EXPECT_NEAR(std::sqrt(br), smin, 1e-6 * s[0]);
  EXPECT_NEAR(std::sqrt(btl), smin, 1e-6 * s[0]);
  double du = 0, dv = 0;
  for (int k = 0; k < m; k++) {
    du += left[k] * u[(m - 1) * m + k];
    dv += right[k] * vt[k * m + (m - 1)];
  }
  EXPECT_NEAR(std::fabs(du), 1, 1e-6);
  EXPECT_NEAR(std::fabs(dv), 1, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Precisions, Results, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param ? "Quad" : "Double"; });

}  // namespace
