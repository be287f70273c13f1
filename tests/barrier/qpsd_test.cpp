// The positive semi-definiteness test of a model's quadratic objective:
// definite, semi-definite and indefinite forms against dense LAPACK
// eigenvalues, the diagonal adjustment it measures and applies, the
// exemption of binaries, a public QP, and QPs solved with default
// parameters through the optimize entry.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "barrier/barrier.h"
#include "barrier/barwork.h"
#include "barrier/qpsd.h"
#include "cholfixture.h"

namespace tvktest {
namespace {

struct QpsdFixture : ::testing::Test {
  TVKenv *h = nullptr;
  TVKmodel *md = nullptr;
  std::vector<std::string> lines;
  tvk::WorkCounter counter{};

  static int capture(char *msg, void *data) {
    static_cast<QpsdFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    if (md) TVKfreemodel(md);
    TVKfreeenv(h);
  }
  tvk::Model *M() { return reinterpret_cast<tvk::Model *>(md); }
  TVKenv *menv() { return TVKgetenv(md); }
  void hooklog() {
    tvk::Env *e = reinterpret_cast<tvk::Env *>(menv());
    e->logcb = capture;
    e->logcbdata = this;
  }
  // A model over n variables in [-10, 10] (binaries where vtype says so)
  // with objective c'x + the user terms of the dense symmetric Q/2.
  void build(const Dense &Q, const std::vector<double> &c, const char *vtype = nullptr) {
    int n = Q.n;
    std::vector<double> lb(n, -10.0), ub(n, 10.0);
    for (int j = 0; j < n && vtype; j++) {
      if (vtype[j] == 'B') {
        lb[j] = 0.0;
        ub[j] = 1.0;
      }
    }
    ASSERT_EQ(TVKnewmodel(h, &md, "q", n, c.data(), lb.data(), ub.data(), vtype, nullptr), 0);
    std::vector<int> r, cc;
    std::vector<double> v;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) {
        double q = i == j ? 0.5 * Q(i, i) : Q(i, j);
        if (q == 0.0) continue;
        r.push_back(i);
        cc.push_back(j);
        v.push_back(q);
      }
    if (!v.empty()) {
      ASSERT_EQ(TVKaddqpterms(md, static_cast<int>(v.size()), r.data(), cc.data(), v.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(md), 0);
  }
  int query(int binflag, double *maxadj, double *binsum = nullptr, int *bincount = nullptr) {
    return tvk::checkobjqpsd(M(), binflag, maxadj, binsum, bincount, nullptr, nullptr, nullptr, &counter);
  }
  // The objective as the host sees it, at x.
  double objective(const std::vector<double> &x) {
    int n = static_cast<int>(x.size()), qnz = 0;
    std::vector<double> c(n);
    EXPECT_EQ(TVKgetdblattrarray(md, "Obj", 0, n, c.data()), 0);
    EXPECT_EQ(TVKgetq(md, &qnz, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(qnz + 1), cc(qnz + 1);
    std::vector<double> v(qnz + 1);
    EXPECT_EQ(TVKgetq(md, &qnz, r.data(), cc.data(), v.data()), 0);
    double f = 0.0;
    for (int j = 0; j < n; j++) f += c[j] * x[j];
    for (int t = 0; t < qnz; t++) f += v[t] * x[r[t]] * x[cc[t]];
    return f;
  }
  // The model's Hessian as a dense matrix.
  Dense hessian(int n) {
    int qnz = 0;
    EXPECT_EQ(TVKgetq(md, &qnz, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(qnz + 1), cc(qnz + 1);
    std::vector<double> v(qnz + 1);
    EXPECT_EQ(TVKgetq(md, &qnz, r.data(), cc.data(), v.data()), 0);
    Dense H(n);
    for (int t = 0; t < qnz; t++) {
      if (r[t] == cc[t]) {
        H(r[t], r[t]) += 2.0 * v[t];
      } else {
        H(r[t], cc[t]) += v[t];
        H(cc[t], r[t]) += v[t];
      }
    }
    return H;
  }
  bool logged(const std::string &s) const {
    for (const auto &l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

Dense randomgram(int n, int rank, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> B(static_cast<size_t>(n) * rank);
  for (double &b : B) b = u(gen);
  Dense Q(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      for (int k = 0; k < rank; k++) s += B[i * rank + k] * B[j * rank + k];
      Q(i, j) = s;
    }
  return Q;
}

double mineig(const Dense &Q) {
  std::vector<double> w = eigenvalues(Q);
  return *std::min_element(w.begin(), w.end());
}

struct PsdCase {
  const char *what;
  int n, rank;  // rank 0: a positive diagonal
  unsigned seed;
};

class QpsdPass : public QpsdFixture, public ::testing::WithParamInterface<PsdCase> {};

// Definite and singular semi-definite forms pass in both modes, and the
// adjust mode leaves the model as it was.
TEST_P(QpsdPass, SemidefiniteFormsPass) {
  PsdCase p = GetParam();
  Dense Q = p.rank ? randomgram(p.n, p.rank, p.seed) : Dense(p.n);
  if (!p.rank)
    for (int i = 0; i < p.n; i++) Q(i, i) = 0.5 + i;
  ASSERT_GE(mineig(Q), -1e-12 * Q.maxabs());
  std::vector<double> c(p.n, 1.0);
  build(Q, c);
  double adj = -1.0;
  EXPECT_EQ(query(0, &adj), 0);
  EXPECT_GE(adj, 0.0);
  EXPECT_LE(adj, 1e-9);
  int adjusted = -1;
  EXPECT_EQ(tvk::checkobjqpsd(M(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 0);
  EXPECT_EQ(adjusted, 0);
  Dense H = hessian(p.n);
  double diff = 0.0;
  for (size_t k = 0; k < Q.a.size(); k++) diff = std::max(diff, std::fabs(H.a[k] - Q.a[k]));
  EXPECT_LE(diff, 1e-12 * Q.maxabs());
}

INSTANTIATE_TEST_SUITE_P(Forms, QpsdPass,
                         ::testing::Values(PsdCase{"diagonal", 12, 0, 0}, PsdCase{"full rank", 40, 40, 1},
                                           PsdCase{"rank 8 of 40", 40, 8, 2}, PsdCase{"rank 1 of 2", 2, 1, 3},
                                           PsdCase{"rank 3 of 60", 60, 3, 4}));

// Indefinite forms: the measure is a per-variable shift that makes the form
// semi-definite, so its largest entry is at least -(smallest eigenvalue);
// adjust mode refuses them with the required shift in the message.
TEST_F(QpsdFixture, IndefiniteFormsMeasuredAndRefused) {
  struct Case {
    Dense Q;
  };
  std::vector<Case> cases;
  Dense two(2);
  two(0, 0) = two(1, 1) = 1.0;
  two.setsym(0, 1, 2.0);
  cases.push_back({two});
  Dense shifted = randomgram(30, 30, 7);
  double low = mineig(shifted);
  for (int i = 0; i < 30; i++) shifted(i, i) -= low + 0.25;  // smallest eigenvalue -0.25
  cases.push_back({shifted});
  for (size_t ci = 0; ci < cases.size(); ci++) {
    SCOPED_TRACE(ci);
    const Dense &Q = cases[ci].Q;
    int n = Q.n;
    build(Q, std::vector<double>(n, 0.0));
    double lmin = mineig(Q);
    ASSERT_LT(lmin, -1e-4);
    void *work = nullptr, *factor = nullptr;
    double adj = 0.0;
    EXPECT_EQ(tvk::checkobjqpsd(M(), 0, &adj, nullptr, nullptr, &work, &factor, nullptr, &counter), 10020);
    ASSERT_NE(factor, nullptr);
    auto *w = static_cast<tvk::BarrierWork *>(work);
    auto *f = static_cast<tvk::BarrierFactor *>(factor);
    const int *var = tvk::qfactorvars(w);
    Dense S = Q;
    double largest = 0.0;
    for (int p = 0; p < f->n; p++) {
      S(var[p], var[p]) += f->diagadjust[p];
      largest = std::max(largest, f->diagadjust[p]);
    }
    EXPECT_DOUBLE_EQ(adj, largest);
    EXPECT_GE(adj, -lmin * (1 - 1e-12));
    EXPECT_GE(mineig(S), -1e-9 * S.maxabs());
    tvk::freepsdcheckrecs(M()->env, w, f);
    // Adjust mode: refused with the shift in the message, model unchanged.
    int adjusted = -1;
    EXPECT_EQ(tvk::checkobjqpsd(M(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 10020);
    EXPECT_EQ(adjusted, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "diagonal adjustment of %.1e would be required", adj);
    EXPECT_NE(std::string(TVKgeterrormsg(menv())).find(buf), std::string::npos) << TVKgeterrormsg(menv());
    Dense H = hessian(n);
    for (size_t k = 0; k < Q.a.size(); k++) EXPECT_NEAR(H.a[k], Q.a[k], 1e-12);
    TVKfreemodel(md);
    md = nullptr;
  }
}

// A rank-7 Gram form over 8 variables as a model file stores it: the
// rounding of its entries leaves the smallest eigenvalue near -1e-15, and
// the elimination order ends on the variable with the large diagonal, which
// is nearly orthogonal to the null vector, so that the last pivot comes out
// near -0.7 from errors of one unit of roundoff in the earlier pivots.
Dense roundedsingular() {
  struct Term {
    int i, j;
    double a;  // coefficient in the objective times 2
  };
  const Term terms[] = {{0, 0, 59.641254986987015},
                        {0, 1, 11.6},
                        {0, 2, 248.07633085946554},
                        {0, 3, 0.141703182011645},
                        {0, 4, 10},
                        {0, 5, 0.141703182011645},
                        {0, 6, -0.0708515910058225},
                        {0, 7, -7.1229379008019391e-05},
                        {1, 1, 10},
                        {1, 2, 12},
                        {1, 3, 6},
                        {1, 4, 29.4},
                        {2, 2, 17958.750634822696},
                        {2, 3, -10.431926380399986},
                        {2, 4, 15.599999999999998},
                        {2, 5, 36},
                        {2, 6, -18},
                        {2, 7, -0.0060319926197986862},
                        {3, 3, 48.66542076118029},
                        {3, 4, 9.799999999999999},
                        {3, 5, -71.29577914119996},
                        {3, 6, 35.64788957059998},
                        {3, 7, -0.0040213284131991245},
                        {4, 4, 25.009999999999994},
                        {5, 5, 49},
                        {5, 6, -28},
                        {5, 7, 17.9959786715868},
                        {6, 6, 14},
                        {6, 7, 12.0020106642066},
                        {7, 7, 9.000001010692637}};
  Dense Q(8);
  for (const Term &t : terms) Q.setsym(t.i, t.j, t.i == t.j ? t.a : 0.5 * t.a);
  return Q;
}

// The rounded singular form passes with an adjustment at rounding level and
// is solved as the convex QP it is by every method, with and without
// presolve; the same form with a real defect along its null vector is still
// refused with a shift that covers the smallest eigenvalue.
TEST_F(QpsdFixture, RoundedSingularFormPassesRealDefectRefused) {
  Dense Q = roundedsingular();
  ASSERT_GE(mineig(Q), -1e-12);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  build(Q, std::vector<double>(8, 0.0));
  double adj = -1.0;
  EXPECT_EQ(query(0, &adj), 0);
  EXPECT_GE(adj, 0.0);
  EXPECT_LE(adj, 1e-12);
  TVKfreemodel(md);
  md = nullptr;
  for (int method : {0, 1, 2})
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("method " + std::to_string(method) + " presolve " + std::to_string(presolve));
      // c = -Q e0: the minimum -Q00/2 is taken at e0 and along the null
      // vector from there.
      std::vector<double> c(8);
      for (int j = 0; j < 8; j++) c[j] = -Q(j, 0);
      build(Q, c);
      ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
      ASSERT_EQ(TVKsetintparam(menv(), "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(md), 0) << TVKgeterrormsg(menv());
      int status = 0;
      ASSERT_EQ(TVKgetintattr(md, "Status", &status), 0);
      EXPECT_EQ(status, 2);
      double obj = 0.0;
      ASSERT_EQ(TVKgetdblattr(md, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, -0.5 * Q(0, 0), 1e-6 * Q(0, 0));
      TVKfreemodel(md);
      md = nullptr;
    }
  for (int v : {5, 7}) {
    SCOPED_TRACE(v);
    Dense D = Q;
    D(v, v) -= 1e-3;
    double lmin = mineig(D);
    ASSERT_LT(lmin, -1e-5);
    build(D, std::vector<double>(8, 0.0));
    EXPECT_EQ(query(0, &adj), 10020);
    EXPECT_GE(adj, -lmin * (1 - 1e-9));
    TVKfreemodel(md);
    md = nullptr;
  }
}

// A negative diagonal beyond PSDTol fails at once; one within it is
// factorised and shifted into the linear objective.
TEST_F(QpsdFixture, NegativeDiagonalAgainstTolerance) {
  Dense Q(2);
  Q(0, 0) = -2e-6;
  Q(1, 1) = 4.0;
  build(Q, {1.0, 1.0});
  EXPECT_EQ(tvk::checkobjqpsd(M(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &counter), 10020);
  EXPECT_NE(std::string(TVKgeterrormsg(menv())).find("Objective Q not PSD (negative diagonal entry)"),
            std::string::npos);
  TVKfreemodel(md);
  md = nullptr;
  Q(0, 0) = -5e-7;
  build(Q, {1.0, 1.0});
  // The whole deficit sits on one variable: the measure is exactly minus the
  // smallest eigenvalue.
  double adj = 0.0;
  EXPECT_EQ(query(0, &adj), 0);
  EXPECT_NEAR(adj, -mineig(Q), 1e-15);
  hooklog();
  int adjusted = 0;
  EXPECT_EQ(tvk::checkobjqpsd(M(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 0);
  EXPECT_EQ(adjusted, 1);
  EXPECT_TRUE(logged("Warning: diagonal adjustment of 5.0e-07 performed to make Q PSD\n"));
  int qnz = 0;
  ASSERT_EQ(TVKgetq(md, &qnz, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(qnz, 1);  // the x0*x0 term became 0 and was dropped
  double c0 = 0.0;
  ASSERT_EQ(TVKgetdblattrelement(md, "Obj", 0, &c0), 0);
  EXPECT_NEAR(c0, 1.0 - 2.5e-7, 1e-15);
  EXPECT_GE(mineig(hessian(2)), 0.0);
}

// Binaries: x*x = x lets the form move their diagonal shift into the linear
// objective, so with the exemption a product of two binaries is accepted
// and rewritten into a PSD form with the same values on {0,1}^n; two
// continuous variables with the same product are refused.
TEST_F(QpsdFixture, BinaryExemption) {
  Dense Q(3);
  Q.setsym(0, 1, 3.0);
  Q.setsym(1, 2, -1.0);
  std::vector<double> c = {1.0, -2.0, 0.5};
  build(Q, c, "BBB");
  double adj = -1.0, binsum = 0.0;
  int bincount = 0;
  EXPECT_EQ(query(1, &adj, &binsum, &bincount), 0);
  EXPECT_EQ(adj, 0.0);
  EXPECT_GT(bincount, 0);
  EXPECT_GT(binsum, 0.0);
  EXPECT_EQ(query(0, &adj), 10020);  // without the exemption the shift counts
  EXPECT_GT(adj, 1e-3);
  std::vector<double> before;
  for (int b = 0; b < 8; b++) before.push_back(objective({double(b & 1), double((b >> 1) & 1), double(b >> 2)}));
  int adjusted = 0;
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    ASSERT_EQ(TVKsetintparam(menv(), "Presolve", presolve), 0);
    EXPECT_EQ(tvk::checkobjqpsd(M(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 0);
    EXPECT_GE(mineig(hessian(3)), -1e-9);
    for (int b = 0; b < 8; b++)
      EXPECT_NEAR(objective({double(b & 1), double((b >> 1) & 1), double(b >> 2)}), before[b], 1e-9) << b;
  }
  TVKfreemodel(md);
  md = nullptr;
  build(Q, c, "CCC");
  EXPECT_EQ(tvk::checkobjqpsd(M(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 10020);
}

// A purely diagonal form with a negative entry on a binary passes without
// factorisation: the entry moves into the linear objective at half value.
TEST_F(QpsdFixture, DiagonalBinaryFoldedIntoLinear) {
  Dense Q(2);
  Q(0, 0) = -6.0;  // user term -3 x0^2
  Q(1, 1) = 2.0;
  build(Q, {1.0, 1.0}, "BC");
  EXPECT_EQ(tvk::checkobjqpsd(M(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &counter), 0);
  for (double x0 : {0.0, 1.0})
    for (double x1 : {-1.5, 0.0, 2.0}) EXPECT_NEAR(objective({x0, x1}), x0 - 3 * x0 + x1 + x1 * x1, 1e-12);
  EXPECT_GE(mineig(hessian(2)), 0.0);
}

// A quadratic constraint's form (coefficients of x_i*x_j): its dimension
// and nullity, the columns of its factor rebuilding the form, and the
// refusal of an indefinite one in the wording asked for.
TEST_F(QpsdFixture, ConstraintFormsFactorAndRebuild) {
  build(Dense(4), std::vector<double>(4, 0.0));
  struct Case {
    std::vector<int> r, c;
    std::vector<double> v;
    int dim, nullity, rc;
  } cases[] = {
      // x0^2 + x1^2 + x0 x1: definite.
      {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, 2, 0, 0},
      // (x0 - x1)^2 + (x2 + 2 x3)^2: rank 2 of 4.
      {{0, 1, 0, 2, 3, 2}, {0, 1, 1, 2, 3, 3}, {1, 1, -2, 1, 4, 4}, 4, 2, 0},
      // x1 x3: indefinite.
      {{1}, {3}, {1}, 2, 0, 10020},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dim * 10 + c.nullity);
    Dense F(4);
    for (size_t t = 0; t < c.v.size(); t++) {
      if (c.r[t] == c.c[t])
        F(c.r[t], c.r[t]) += c.v[t];
      else
        F.setsym(c.r[t], c.c[t], F(c.r[t], c.c[t]) + 0.5 * c.v[t]);
    }
    tvk::BarrierWork *w = nullptr;
    tvk::BarrierFactor *f = nullptr;
    int dim = -1, nullity = -1;
    EXPECT_EQ(tvk::checkqconstrpsd(M(), 0, 0, static_cast<int>(c.v.size()), c.r.data(), c.c.data(), c.v.data(), &dim,
                                   &nullity, &w, &f, &counter),
              c.rc);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dim, c.dim);
    if (c.rc) {
      EXPECT_NE(std::string(TVKgeterrormsg(menv())).find("Constraint Q not PSD (diagonal adjustment of"),
                std::string::npos);
      tvk::freepsdcheckrecs(M()->env, w, f);
      continue;
    }
    EXPECT_EQ(nullity, c.nullity);
    // Sum over positions of pivot * l l' gives the form back.
    Dense R(4);
    std::vector<int> vars(4);
    std::vector<double> coefs(4);
    for (int p = 0; p < dim; p++) {
      int cnt = 0;
      double d = 0.0;
      ASSERT_EQ(tvk::getqfactorcolumn(p, w, f, &cnt, &d, vars.data(), coefs.data()), 0);
      for (int a = 0; a < cnt; a++)
        for (int b = 0; b < cnt; b++) R(vars[a], vars[b]) += d * coefs[a] * coefs[b];
    }
    for (size_t k = 0; k < F.a.size(); k++) EXPECT_NEAR(R.a[k], F.a[k], 1e-12) << k;
    tvk::freepsdcheckrecs(M()->env, w, f);
  }
  // A message already recorded stays; a fresh model shows the objective's.
  TVKfreemodel(md);
  md = nullptr;
  build(Dense(4), std::vector<double>(4, 0.0));
  std::vector<int> r = {1}, cc = {3};
  std::vector<double> v = {1};
  int dim = 0, nullity = 0;
  EXPECT_EQ(tvk::checkqconstrpsd(M(), 1, 0, 1, r.data(), cc.data(), v.data(), &dim, &nullity, nullptr, nullptr,
                                 &counter),
            10020);
  EXPECT_EQ(std::string(TVKgeterrormsg(menv())).rfind("Objective Q not PSD (diagonal adjustment of", 0), 0u)
      << TVKgeterrormsg(menv());
}

// A caller's form of two binaries with one product: within tolerance once
// binaries are exempt, rewritten in the caller's arrays (a linear entry
// appended for the variable that had none) to a PSD form with the same
// values on {0,1}^2; continuous, it is left alone.
TEST_F(QpsdFixture, CallersFormAdjustedInPlace) {
  for (const char *types : {"BB", "CC"}) {
    SCOPED_TRACE(types);
    build(Dense(2), {0.0, 0.0}, types);
    std::vector<int> r = {0, 1, 0}, c = {0, 1, 1}, marks(2, 0), lv = {1, -1};
    std::vector<double> v = {0.0, 0.0, 2.0}, lc = {0.5, 0.0};
    int lincount = 1, adjusted = -1;
    auto value = [&](double x0, double x1) {
      double x[2] = {x0, x1}, f = 0.0;
      for (int i = 0; i < lincount; i++) f += lc[i] * x[lv[i]];
      for (int t = 0; t < 3; t++) f += v[t] * x[r[t]] * x[c[t]];
      return f;
    };
    std::vector<double> before = {value(0, 0), value(1, 0), value(0, 1), value(1, 1)};
    ASSERT_EQ(tvk::checkqpsd(M(), &lincount, lv.data(), lc.data(), 3, r.data(), c.data(), v.data(), marks.data(), 1,
                             &adjusted, &counter),
              0);
    EXPECT_EQ(marks, std::vector<int>(2, 0));
    if (types[0] == 'C') {
      EXPECT_EQ(adjusted, 0);
      EXPECT_EQ(lincount, 1);
      EXPECT_EQ(v, (std::vector<double>{0.0, 0.0, 2.0}));
    } else {
      EXPECT_EQ(adjusted, 1);
      EXPECT_EQ(lincount, 2);
      EXPECT_EQ(lv[1], 0);  // x0 had no linear entry
      Dense F(2);
      F(0, 0) = v[0];
      F(1, 1) = v[1];
      F.setsym(0, 1, 0.5 * v[2]);
      EXPECT_GE(mineig(F), -1e-9);
      std::vector<double> after = {value(0, 0), value(1, 0), value(0, 1), value(1, 1)};
      for (int k = 0; k < 4; k++) EXPECT_NEAR(after[k], before[k], 1e-12) << k;
    }
    TVKfreemodel(md);
    md = nullptr;
  }
}

// How far each diagonal may come down: Q - diag(out) stays semi-definite
// and most of the room left by the smallest eigenvalue is used.
TEST_F(QpsdFixture, DiagonalReductionsKeepTheFormSemidefinite) {
  for (unsigned seed : {21u, 22u}) {
    Dense Q = randomgram(25, 25, seed);
    for (int i = 0; i < 25; i++) Q(i, i) += 0.5;
    build(Q, std::vector<double>(25, 0.0));
    std::vector<double> out(25, -1.0);
    ASSERT_EQ(tvk::getqdiagreductions(M(), out.data(), &counter), 0);
    Dense L = Q;
    for (int i = 0; i < 25; i++) L(i, i) -= out[i];
    double before = mineig(Q), after = mineig(L);
    EXPECT_GE(after, -1e-9 * Q.maxabs());
    EXPECT_LE(after, 0.1 * before);
    TVKfreemodel(md);
    md = nullptr;
  }
}

// For binaries only, the dominant variable of the eigenvector of the
// smallest eigenvalue of Q + 2 diag(c), against dense LAPACK.
TEST_F(QpsdFixture, DominantVariableOfTheLowestEigenvector) {
  Dense Q = randomgram(8, 3, 31);
  std::vector<double> c = {0.3, -0.2, 0.1, -2.5, 0.4, 0.0, 0.2, 0.1};
  build(Q, c, "BBBBBBBB");
  Dense A = Q;
  for (int i = 0; i < 8; i++) A(i, i) += 2.0 * c[i];
  std::vector<double> a = A.a, w(8), work(64);
  int n = 8, info = 0, lwork = 64;
  dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  int want = 0;  // column 0 of the row-major result read as column-major
  for (int i = 1; i < 8; i++)
    if (std::fabs(a[i]) > std::fabs(a[want])) want = i;
  ASSERT_GT(w[1] - w[0], 1e-3);
  int var = -2;
  ASSERT_EQ(tvk::findqdominantvar(M(), &var, &counter), 0);
  EXPECT_EQ(var, want);
}

std::string mmfile(const std::string &name) {
  return std::string(TVK_SHARED_DATA) + "/maros-meszaros/" + name + ".qps.gz";
}

double mmoptimum(const std::string &name) {
  std::ifstream f(std::string(TVK_SHARED_DATA) + "/maros-meszaros/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string n;
    double v;
    if (s >> n >> v && n == name) return v;
  }
  ADD_FAILURE() << name;
  return 0.0;
}

// A public QP with an off-diagonal Hessian: passes, and dense LAPACK agrees
// that it is semi-definite.
TEST_F(QpsdFixture, PublicQpPasses) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/maros-meszaros")) GTEST_SKIP() << "public instances not found";
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKreadmodel(h, mmfile("CVXQP1_S").c_str(), &md), 0);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(md, "NumVars", &n), 0);
  Dense H = hessian(n);
  ASSERT_GE(mineig(H), -1e-9 * H.maxabs());
  double adj = -1.0;
  EXPECT_EQ(query(0, &adj), 0);
  EXPECT_LE(adj, 1e-6);
  int adjusted = -1;
  EXPECT_EQ(tvk::checkobjqpsd(M(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &adjusted, &counter), 0);
}

// With default parameters a convex QP now reaches the QP simplex and ends
// at its optimum; with NonConvex 0 a non-convex one is refused with 10020.
TEST_F(QpsdFixture, DefaultParametersSolveQps) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/maros-meszaros")) GTEST_SKIP() << "public instances not found";
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  for (const char *name : {"HS21", "HS35", "GENHS28", "QAFIRO"})
    for (int method : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
      ASSERT_EQ(TVKreadmodel(h, mmfile(name).c_str(), &md), 0);
      ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
      ASSERT_EQ(TVKoptimize(md), 0) << TVKgeterrormsg(menv());
      int status = 0;
      ASSERT_EQ(TVKgetintattr(md, "Status", &status), 0);
      EXPECT_EQ(status, 2);
      double obj = 0.0, opt = mmoptimum(name);
      ASSERT_EQ(TVKgetdblattr(md, "ObjVal", &obj), 0);
      EXPECT_LE(std::fabs(obj - opt) / std::max(1.0, std::fabs(opt)), 1e-6) << obj << " vs " << opt;
      TVKfreemodel(md);
      md = nullptr;
    }
  Dense Q(2);
  Q.setsym(0, 1, 1.0);
  build(Q, {0.0, 0.0});
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "NonConvex", 0), 0);
  EXPECT_EQ(TVKoptimize(md), 10020);
  EXPECT_NE(std::string(TVKgeterrormsg(menv())).find("would be required"), std::string::npos)
      << TVKgeterrormsg(menv());
}

}  // namespace
}  // namespace tvktest
