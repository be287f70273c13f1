// Disaggregation of nonlinear expressions and the senses of their nodes:
// hand-built records whose operator nodes carry ids with bounds of the
// test's choosing, and random models taken through the real expression DAG
// (build, propagation, write-back), whose disaggregated rows, bilinear
// equations and function records must hold at the values of the nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../exprtree.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/disaggregatenlp.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlcopy.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double PI = std::numbers::pi;

// ---- Expression trees ---------------------------------------------------------

using namespace tvktest;  // expression trees

// ---- The disaggregated model, read back through the public calls --------------

struct Row {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

struct Func {
  int type;
  char sense;
  int y, x;
  double a;
};

struct Result {
  int ncols = 0;
  std::vector<double> lb, ub;
  std::vector<Row> rows, qrows;
  std::vector<Func> funcs;
  int nexpr = 0;  // expression records left
};

Result readback(TVKmodel *h) {
  Result r;
  int m = 0, q = 0;
  EXPECT_EQ(TVKgetintattr(h, "NumVars", &r.ncols), 0);
  EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
  EXPECT_EQ(TVKgetintattr(h, "NumQConstrs", &q), 0);
  r.lb.resize(r.ncols);
  r.ub.resize(r.ncols);
  if (r.ncols > 0) {
    EXPECT_EQ(TVKgetdblattrarray(h, "LB", 0, r.ncols, r.lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "UB", 0, r.ncols, r.ub.data()), 0);
  }
  if (m > 0) {
    int nnz = 0;
    EXPECT_EQ(TVKgetconstrs(h, &nnz, nullptr, nullptr, nullptr, 0, m), 0);
    std::vector<int> beg(m + 1), ind(std::max(nnz, 1));
    std::vector<double> val(std::max(nnz, 1)), rhs(m);
    std::vector<char> sense(m);
    EXPECT_EQ(TVKgetconstrs(h, &nnz, beg.data(), ind.data(), val.data(), 0, m), 0);
    beg[m] = nnz;
    EXPECT_EQ(TVKgetcharattrarray(h, "Sense", 0, m, sense.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "RHS", 0, m, rhs.data()), 0);
    for (int i = 0; i < m; i++) {
      Row row{{}, {}, sense[i], rhs[i]};
      for (int p = beg[i]; p < beg[i + 1]; p++) row.lin.emplace_back(ind[p], val[p]);
      r.rows.push_back(row);
    }
  }
  for (int i = 0; i < q; i++) {
    int nl = 0, nq = 0;
    EXPECT_EQ(TVKgetqconstr(h, i, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
    std::vector<int> li(std::max(nl, 1)), qr(std::max(nq, 1)), qc(std::max(nq, 1));
    std::vector<double> lv(std::max(nl, 1)), qv(std::max(nq, 1));
    EXPECT_EQ(TVKgetqconstr(h, i, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(), qv.data()), 0);
    char s = 0;
    double rhs = 0;
    EXPECT_EQ(TVKgetcharattrarray(h, "QCSense", i, 1, &s), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "QCRHS", i, 1, &rhs), 0);
    Row row{{}, {}, s, rhs};
    for (int k = 0; k < nl; k++) row.lin.emplace_back(li[k], lv[k]);
    for (int k = 0; k < nq; k++) row.quad.emplace_back(qr[k], qc[k], qv[k]);
    r.qrows.push_back(row);
  }
  const ProblemData *pd = reinterpret_cast<Model *>(h)->pdata;
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *c = pd->nlconstrs[i];
    if (nlconstrisexpr(c)) {
      r.nexpr++;
      continue;
    }
    r.funcs.push_back({c->type, c->sense, c->resvar, c->argvar, c->param});
  }
  return r;
}

// The functions of the function records, written out here.
double fvalue(const Func &f, double x) {
  switch (f.type) {
    case GC_EXP: return std::exp(x);
    case GC_EXPA: return std::pow(f.a, x);
    case GC_LOG: return std::log(x);
    case GC_LOGA: return std::log(x) / std::log(f.a);
    case GC_POW: return std::pow(x, f.a);
    case GC_SIN: return std::sin(x);
    case GC_COS: return std::cos(x);
    case GC_TAN: return std::tan(x);
    case GC_LOGISTIC: return 1 / (1 + std::exp(-x));
    case 19: return (x < 0 ? -1 : 1) * std::pow(std::fabs(x), f.a);
    default: ADD_FAILURE() << "function type " << f.type; return NAN;
  }
}

bool holds(double lhs, char sense, double rhs, double scale) {
  double tol = 1e-9 * std::max(1.0, scale);
  if (sense == '<') return lhs <= rhs + tol;
  if (sense == '>') return lhs >= rhs - tol;
  return std::fabs(lhs - rhs) <= tol;
}

// lhs and the magnitude of its terms at x.
std::pair<double, double> rowvalue(const Row &row, const std::vector<double> &x) {
  double v = 0, scale = std::fabs(row.rhs);
  for (auto [j, a] : row.lin) v += a * x[j], scale = std::max(scale, std::fabs(a * x[j]));
  for (auto [i, j, a] : row.quad) v += a * x[i] * x[j], scale = std::max(scale, std::fabs(a * x[i] * x[j]));
  return {v, scale};
}

// Fills the columns of x still NaN that an equation determines once the
// others are known: a row or bilinear equation with one unknown column
// (not squared), or a function record y = f(x) with y unknown.
void complete(const Result &r, std::vector<double> &x) {
  auto solve = [&](const Row &row) {
    if (row.sense != '=') return false;
    int u = -1;
    double coef = 0, known = 0;
    auto see = [&](int j) {
      if (!std::isnan(x[j])) return true;
      if (u >= 0 && u != j) return false;
      u = j;
      return true;
    };
    for (auto [j, a] : row.lin)
      if (!see(j)) return false;
    for (auto [i, j, a] : row.quad)
      if (!see(i) || !see(j)) return false;
    if (u < 0) return false;
    for (auto [j, a] : row.lin) (j == u ? coef : known) += j == u ? a : a * x[j];
    for (auto [i, j, a] : row.quad) {
      if (i == u && j == u) return false;
      if (i == u) coef += a * x[j];
      else if (j == u) coef += a * x[i];
      else known += a * x[i] * x[j];
    }
    if (coef == 0) return false;
    x[u] = (row.rhs - known) / coef;
    return true;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (const Row &row : r.rows) changed |= solve(row);
    for (const Row &row : r.qrows) changed |= solve(row);
    for (const Func &f : r.funcs)
      if (f.sense == '=' && std::isnan(x[f.y]) && !std::isnan(x[f.x])) x[f.y] = fvalue(f, x[f.x]), changed = true;
  }
}

// Every row, bilinear equation, function record and column bound holds at x.
void checkall(const Result &r, const std::vector<double> &x) {
  for (int j = 0; j < r.ncols; j++) {
    ASSERT_FALSE(std::isnan(x[j])) << "column " << j << " has no value";
    double slack = 1e-9 * (1 + std::fabs(x[j]));
    EXPECT_GE(x[j], r.lb[j] - slack) << "column " << j;
    EXPECT_LE(x[j], r.ub[j] + slack) << "column " << j;
  }
  for (size_t i = 0; i < r.rows.size(); i++) {
    auto [v, scale] = rowvalue(r.rows[i], x);
    EXPECT_TRUE(holds(v, r.rows[i].sense, r.rows[i].rhs, scale)) << "row " << i << ": " << v << " " << r.rows[i].sense
                                                                 << " " << r.rows[i].rhs;
  }
  for (size_t i = 0; i < r.qrows.size(); i++) {
    auto [v, scale] = rowvalue(r.qrows[i], x);
    EXPECT_TRUE(holds(v, r.qrows[i].sense, r.qrows[i].rhs, scale)) << "bilinear " << i << ": " << v;
  }
  for (const Func &f : r.funcs) {
    double v = fvalue(f, x[f.x]);
    EXPECT_TRUE(holds(x[f.y], f.sense, v, std::max(std::fabs(v), std::fabs(x[f.y]))))
        << "function " << f.type << " column " << f.y << " = " << x[f.y] << " " << f.sense << " f(" << x[f.x]
        << ") = " << v;
  }
}

// The number the disaggregation logged as its added columns, -1 when absent.
int loggedcount(const std::vector<std::string> &log) {
  for (const std::string &line : log) {
    int k = -1;
    if (std::sscanf(line.c_str(), "Added %d variables to disaggregate expressions", &k) == 1) return k;
  }
  return -1;
}

// ---- A model with hand-built records ----------------------------------------------

struct Disagg : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  std::vector<std::string> log;
  std::vector<double> idlb, idub;  // node bounds by id
  int32_t *map = nullptr;
  int maplen = 0, done = 0, ncols0 = 0;

  static int capture(char *msg, void *data) {
    static_cast<Disagg *>(data)->log.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    freemap();
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  Model *M() const { return reinterpret_cast<Model *>(h); }
  Env *E() const { return M()->env; }
  void freemap() {
    if (h && map) envfree(E(), map);
    map = nullptr;
  }
  // Columns with the given bounds.
  void make(const std::vector<double> &lb, const std::vector<double> &ub) {
    TVKfreemodel(h);
    h = nullptr;
    ncols0 = static_cast<int>(lb.size());
    ASSERT_EQ(TVKnewmodel(env, &h, "d", ncols0, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    E()->logcb = capture;
    E()->logcbdata = this;
    idlb.clear();
    idub.clear();
    recs.clear();
  }
  // x0 .. x3 over [lo, hi] and y0 .. y3 (columns 4 .. 7) over [-100, 100].
  void standard(double lo, double hi) {
    std::vector<double> lb(8, lo), ub(8, hi);
    for (int j = 4; j < 8; j++) lb[j] = -100, ub[j] = 100;
    make(lb, ub);
  }
  void setup(const std::vector<double> &lb, const std::vector<double> &ub) { make(lb, ub); }
  struct Rec {
    int y;
    char sense;
    T t;
  };
  std::vector<Rec> recs;
  void add(int y, char sense, const T &t) {
    recs.push_back({y, sense, t});
    Arrays a = arrays(t);
    NlConstrArgs args;
    args.n = static_cast<int>(a.op.size());
    args.opcode = a.op.data();
    args.data = a.data.data();
    args.parent = a.parent.data();
    ASSERT_EQ(queuenewnlconstr(M(), nullptr, NLTYPE_EXPR, sense, y, -1, args), 0);
  }
  void bound(int id, double lo, double hi) {
    if (static_cast<int>(idlb.size()) <= id) idlb.resize(id + 1, -1e30), idub.resize(id + 1, 1e30);
    idlb[id] = lo;
    idub[id] = hi;
  }
  int run(WorkCounter *work = nullptr) {
    EXPECT_EQ(TVKupdatemodel(h), 0);
    freemap();
    log.clear();
    int nids = static_cast<int>(idlb.size());
    return disaggregatenlexprs(M(), &done, nids, idlb.data(), idub.data(), &maplen, &map, work);
  }
  Result result() { return readback(h); }
};

// ---- Senses of the nodes --------------------------------------------------------

struct Senses : Disagg {
  std::string senses() {
    std::vector<char> s(idlb.size(), 'x');
    EXPECT_EQ(TVKupdatemodel(h), 0);
    EXPECT_EQ(nlexprnodesenses(M(), static_cast<int>(s.size()), s.data(), idlb.data(), idub.data(), nullptr), 0);
    std::string out;
    for (char c : s) out += c ? c : '0';
    return out;
  }
  void columns(double lo = -10, double hi = 10) { make(std::vector<double>(6, lo), std::vector<double>(6, hi)); }
  void ids(int n) {
    for (int i = 0; i < n; i++) bound(i, -10, 10);
  }
};

TEST(CosMonotone, SidesOfEachHalfPeriod) {
  struct Case {
    double lo, hi;
    int code;
  } cases[] = {{0, 3, -1},      {3.5, 4, 1},        {3, 4, 0},        {0, 4, 0},         {-3, -0.5, 1},
               {-1, 1, 0},      {2 * PI + 0.1, 2 * PI + 3, -1},     {-1e30, 1e30, 0}, {1, 1, -1},
               {PI + 0.5, 2 * PI - 0.5, 1}};
  for (const Case &c : cases) EXPECT_EQ(cosmonotone(c.lo, c.hi), c.code) << c.lo << " " << c.hi;
}

// y (sense) x0 + exp(x1): PLUS and EXP pass the sense down; MINUS and
// non-monotone parents give '='; UMINUS exchanges it.
TEST_F(Senses, TheRecordSenseTravelsThroughMonotoneParents) {
  struct Case {
    const char *what;
    char sense;
    T tree;
    const char *expect;  // by id
  } cases[] = {
      {"x0 + exp(x1) <", '<', N(OP_PLUS, 0, {V(0), N(OP_EXP, 1, {V(1)})}), "<<"},
      {"x0 + exp(x1) >", '>', N(OP_PLUS, 0, {V(0), N(OP_EXP, 1, {V(1)})}), ">>"},
      {"x0 + exp(x1) =", '=', N(OP_PLUS, 0, {V(0), N(OP_EXP, 1, {V(1)})}), "=="},
      {"-exp(x1) <", '<', N(OP_UMINUS, 0, {N(OP_EXP, 1, {V(1)})}), "<>"},
      {"x0 - exp(x1) <", '<', N(OP_MINUS, 0, {V(0), N(OP_EXP, 1, {V(1)})}), "<="},
      {"-exp(-exp(x)) <", '<', N(OP_UMINUS, 0, {N(OP_EXP, 1, {N(OP_UMINUS, 2, {N(OP_EXP, 3, {V(1)})})})}), "<>><"},
      {"x0 * exp(x1) <", '<', N(OP_MULTIPLY, 0, {V(0), N(OP_EXP, 1, {V(1)})}), "<="},
      {"x0 / exp(x1) <", '<', N(OP_DIVIDE, 0, {V(0), N(OP_EXP, 1, {V(1)})}), "<="},
      {"exp(x1) / 4 >", '>', N(OP_DIVIDE, 0, {N(OP_EXP, 1, {V(1)}), C(4)}), ">>"},
      {"exp(x1) / -4 >", '>', N(OP_DIVIDE, 0, {N(OP_EXP, 1, {V(1)}), C(-4)}), "><"},
      {"tanh(sqrt(logistic(x))) <", '<', N(OP_TANH, 0, {N(OP_SQRT, 1, {N(OP_LOGISTIC, 2, {V(0)})})}), "<<<"},
      {"log2(log10(signpow(x, 3))) >", '>',
       N(OP_LOG2, 0, {N(OP_LOG10, 1, {N(OP_SIGNPOW, 2, {N(OP_EXP, 3, {V(0)}), C(3)})})}), ">>>>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    columns();
    ids(static_cast<int>(std::string(c.expect).size()));
    add(5, c.sense, c.tree);
    EXPECT_EQ(senses(), c.expect);
  }
}

// The argument of the operations below: node 1 with the range of the case.
T arg() { return N(OP_PLUS, 1, {V(0), V(1)}); }

struct Codes : Senses {
  // The monotonicity code of the root of the tree, with node 1 over [lo, hi].
  int code(const T &t, double lo, double hi) {
    Arrays a = arrays(t);
    NlExpr *e = nullptr;
    EXPECT_EQ(createnlexpr(E(), &e, static_cast<int>(a.op.size()), a.op.data(), a.data.data(), a.parent.data()), 0);
    if (!e) return 99;
    double plb[2] = {-10, lo}, pub[2] = {10, hi};
    std::vector<int32_t> codes(a.op.size(), 99);
    EXPECT_EQ(nlexprmonotonicity(M(), e, 2, plb, pub, codes.data()), 0);
    freenlexpr(E(), e);
    return codes[0];
  }
  void SetUp() override {
    Senses::SetUp();
    columns();
  }
};

TEST_F(Codes, OneOperationOverTheArgumentRange) {
  struct Case {
    const char *what;
    T tree;
    double lo, hi;
    int expect;
  } cases[] = {
      {"cos [0, 3]", N(OP_COS, 0, {arg()}), 0, 3, -1},
      {"cos [3.5, 4]", N(OP_COS, 0, {arg()}), 3.5, 4, 1},
      {"cos [3, 4]", N(OP_COS, 0, {arg()}), 3, 4, 0},
      {"cos [0, 4]", N(OP_COS, 0, {arg()}), 0, 4, 0},
      {"sin [-1.5, 1.5]", N(OP_SIN, 0, {arg()}), -1.5, 1.5, 1},
      {"sin [2, 4]", N(OP_SIN, 0, {arg()}), 2, 4, -1},
      {"sin [1, 2]", N(OP_SIN, 0, {arg()}), 1, 2, 0},
      {"tan [-1.5, 1.5]", N(OP_TAN, 0, {arg()}), -1.5, 1.5, 1},
      {"tan [2, 4]", N(OP_TAN, 0, {arg()}), 2, 4, 1},
      {"tan [1, 2]", N(OP_TAN, 0, {arg()}), 1, 2, 0},
      {"exp", N(OP_EXP, 0, {arg()}), -1e30, 1e30, 1},
      {"uminus", N(OP_UMINUS, 0, {arg()}), -1e30, 1e30, -1},
      {"minus", N(OP_MINUS, 0, {arg(), V(2)}), -1e30, 1e30, 0},
      {"square [1, 2]", N(OP_SQUARE, 0, {arg()}), 1, 2, 1},
      {"square [-2, -1]", N(OP_SQUARE, 0, {arg()}), -2, -1, -1},
      {"square [-2, 1]", N(OP_SQUARE, 0, {arg()}), -2, 1, 0},
      {"x^3 [-5, 5]", N(OP_POW, 0, {arg(), C(3)}), -5, 5, 1},
      {"x^2 [-2, 1]", N(OP_POW, 0, {arg(), C(2)}), -2, 1, 0},
      {"x^2 [1, 2]", N(OP_POW, 0, {arg(), C(2)}), 1, 2, 1},
      {"x^2 [-2, -1]", N(OP_POW, 0, {arg(), C(2)}), -2, -1, -1},
      {"x^-1 [1, 2]", N(OP_POW, 0, {arg(), C(-1)}), 1, 2, -1},
      {"x^-1 [-2, -1]", N(OP_POW, 0, {arg(), C(-1)}), -2, -1, -1},
      {"x^-1 [-1, 1]", N(OP_POW, 0, {arg(), C(-1)}), -1, 1, 0},
      {"x^-2 [1, 2]", N(OP_POW, 0, {arg(), C(-2)}), 1, 2, -1},
      {"x^-2 [-2, -1]", N(OP_POW, 0, {arg(), C(-2)}), -2, -1, 1},
      {"x^0.5 [0, 4]", N(OP_POW, 0, {arg(), C(0.5)}), 0, 4, 1},
      {"x^-0.5 [1, 4]", N(OP_POW, 0, {arg(), C(-0.5)}), 1, 4, -1},
      {"x^0.5 [-1, 4]", N(OP_POW, 0, {arg(), C(0.5)}), -1, 4, 0},
      {"2^x", N(OP_POW, 0, {C(2), arg()}), -3, 3, 1},
      {"0.5^x", N(OP_POW, 0, {C(0.5), arg()}), -3, 3, -1},
      {"1^x", N(OP_POW, 0, {C(1), arg()}), -3, 3, 0},
      {"x^x", N(OP_POW, 0, {arg(), V(2)}), 1, 3, 0},
      {"2 / x [1, 2]", N(OP_DIVIDE, 0, {C(2), arg()}), 1, 2, -1},
      {"2 / x [-2, -1]", N(OP_DIVIDE, 0, {C(2), arg()}), -2, -1, -1},
      {"2 / x [0, 2]", N(OP_DIVIDE, 0, {C(2), arg()}), 0, 2, -1},
      {"-2 / x [1, 2]", N(OP_DIVIDE, 0, {C(-2), arg()}), 1, 2, 1},
      {"2 / x [-1, 1]", N(OP_DIVIDE, 0, {C(2), arg()}), -1, 1, 0},
      {"2 / x [0, 0]", N(OP_DIVIDE, 0, {C(2), arg()}), 0, 0, 0},
      {"x / 4", N(OP_DIVIDE, 0, {arg(), C(4)}), -3, 3, 1},
      {"x / -4", N(OP_DIVIDE, 0, {arg(), C(-4)}), -3, 3, -1},
      {"x / y", N(OP_DIVIDE, 0, {arg(), V(2)}), 1, 3, 0},
      {"3 x x [1, 2]", N(OP_MULTIPLY, 0, {C(3), arg(), arg()}), 1, 2, 1},
      {"-3 x x [1, 2]", N(OP_MULTIPLY, 0, {C(-3), arg(), arg()}), 1, 2, -1},
      {"3 x x [-2, -1]", N(OP_MULTIPLY, 0, {C(3), arg(), arg()}), -2, -1, -1},
      {"x x [-2, 1]", N(OP_MULTIPLY, 0, {arg(), arg()}), -2, 1, 0},
      {"x x x [-5, 5]", N(OP_MULTIPLY, 0, {arg(), arg(), arg()}), -5, 5, 1},
      {"-2 x [-5, 5]", N(OP_MULTIPLY, 0, {C(-2), arg()}), -5, 5, -1},
      {"x y", N(OP_MULTIPLY, 0, {arg(), V(2)}), 1, 2, 0},
      {"2 * 3", N(OP_MULTIPLY, 0, {C(2), C(3)}), 1, 2, 0},
      {"x0 x0", N(OP_MULTIPLY, 0, {V(0), C(2), V(0)}), 1, 2, 0},  // column 0 over [-10, 10]
      {"x0 x0 x0", N(OP_MULTIPLY, 0, {V(0), V(0), V(0)}), 1, 2, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(code(c.tree, c.lo, c.hi), c.expect) << c.what;
}

// Wherever a code claims a direction, the operation moves that way at every
// pair of points sampled in the argument's range.
TEST_F(Codes, ClaimedDirectionsHoldOnSamples) {
  std::mt19937_64 rng(7);
  auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  struct Op {
    const char *what;
    T tree;
    double (*f)(double);
  } ops[] = {
      {"cos", N(OP_COS, 0, {arg()}), [](double t) { return std::cos(t); }},
      {"sin", N(OP_SIN, 0, {arg()}), [](double t) { return std::sin(t); }},
      {"tan", N(OP_TAN, 0, {arg()}), [](double t) { return std::tan(t); }},
      {"square", N(OP_SQUARE, 0, {arg()}), [](double t) { return t * t; }},
      {"x^3", N(OP_POW, 0, {arg(), C(3)}), [](double t) { return t * t * t; }},
      {"x^-1", N(OP_POW, 0, {arg(), C(-1)}), [](double t) { return 1 / t; }},
      {"x^-2", N(OP_POW, 0, {arg(), C(-2)}), [](double t) { return 1 / (t * t); }},
      {"x^-3", N(OP_POW, 0, {arg(), C(-3)}), [](double t) { return 1 / (t * t * t); }},
      {"x^0.5", N(OP_POW, 0, {arg(), C(0.5)}), [](double t) { return std::sqrt(t); }},
      {"x^-1.5", N(OP_POW, 0, {arg(), C(-1.5)}), [](double t) { return std::pow(t, -1.5); }},
      {"0.5^x", N(OP_POW, 0, {C(0.5), arg()}), [](double t) { return std::pow(0.5, t); }},
      {"3^x", N(OP_POW, 0, {C(3), arg()}), [](double t) { return std::pow(3.0, t); }},
      {"2 / x", N(OP_DIVIDE, 0, {C(2), arg()}), [](double t) { return 2 / t; }},
      {"-2 / x", N(OP_DIVIDE, 0, {C(-2), arg()}), [](double t) { return -2 / t; }},
      {"-3 x x", N(OP_MULTIPLY, 0, {C(-3), arg(), arg()}), [](double t) { return -3 * t * t; }},
      {"2 x x x x", N(OP_MULTIPLY, 0, {arg(), C(2), arg(), arg(), arg()}), [](double t) { return 2 * t * t * t * t; }},
  };
  int claimed = 0;
  for (const Op &op : ops) {
    for (int trial = 0; trial < 300; trial++) {
      double lo = trial % 10 == 0 ? 0 : u(-7, 7);  // some ranges start at 0
      double hi = lo + (trial % 3 == 0 ? u(0, 0.5) : u(0, 5));
      int c = code(op.tree, lo, hi);
      ASSERT_TRUE(c >= -1 && c <= 1) << op.what;
      if (c == 0) continue;
      claimed++;
      // Sample points off the end points, where some operations have poles.
      double prev = NAN;
      for (int k = 1; k < 200; k++) {
        double v = op.f(lo + (hi - lo) * k / 200.0);
        if (!std::isfinite(v)) continue;
        if (!std::isnan(prev)) {
          ASSERT_GE(c * (v - prev), -1e-12 * std::max(1.0, std::fabs(v))) << op.what << " [" << lo << ", " << hi << "]";
        }
        prev = v;
      }
    }
  }
  EXPECT_GT(claimed, 1000);
}

// A node that two paths reach gets '=' even when both would give it the
// same sense: within one expression and across records.
TEST_F(Senses, ANodeOnTwoPathsGetsAnEquation) {
  columns();
  ids(4);
  T e = N(OP_EXP, 1, {V(0)});
  add(5, '<', N(OP_PLUS, 0, {e, N(OP_LOG, 2, {e})}));
  EXPECT_EQ(senses(), "<=<0");
  columns();
  ids(4);
  add(4, '<', N(OP_PLUS, 0, {V(1), e}));
  add(5, '<', N(OP_PLUS, 3, {V(2), e}));
  EXPECT_EQ(senses(), "<=0<");
  // An equation reaches every node below it with '='.
  columns();
  ids(4);
  add(4, '<', N(OP_PLUS, 0, {V(1), N(OP_LOG, 2, {e})}));
  add(5, '=', N(OP_PLUS, 3, {V(2), N(OP_LOG, 2, {e})}));
  EXPECT_EQ(senses(), "<===");
}

// A root shared by records of different senses, or also reached as the
// argument of another record, is bounded from both sides; the same sense
// twice keeps it at the root (the node below is reached twice).
TEST_F(Senses, ASharedRootMergesItsSenses) {
  T root = N(OP_EXP, 0, {N(OP_PLUS, 1, {V(0), V(1)})});
  struct Case {
    const char *what;
    char first, second;
    const char *expect;
  } cases[] = {{"< <", '<', '<', "<=0"}, {"< >", '<', '>', "==0"}, {"> <", '>', '<', "==0"}, {"= <", '=', '<', "==0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    columns();
    ids(3);
    add(4, c.first, root);
    add(5, c.second, root);
    EXPECT_EQ(senses(), c.expect);
  }
  // The root of y4 <= exp(x0 + x1) is the argument of y5 >= log(...), which
  // asks '>' of it: the record after may not overwrite what came before.
  for (int order = 0; order < 2; order++) {
    SCOPED_TRACE(order);
    columns();
    ids(3);
    if (order == 0) add(4, '<', root);
    add(5, '>', N(OP_LOG, 2, {root}));
    if (order == 1) add(4, '<', root);
    EXPECT_EQ(senses(), "==>");
  }
}

TEST_F(Senses, OutOfMemoryWritesNothing) {
  columns();
  ids(3);
  add(5, '<', N(OP_PLUS, 0, {V(0), N(OP_EXP, 1, {N(OP_SIN, 2, {V(1)})})}));
  ASSERT_EQ(TVKupdatemodel(h), 0);
  Env *e = E();
  int refusals = 0;
  for (double room = 0;; room += 16) {
    std::vector<char> s(3, 'x');
    flushmemdelta(e, getthreaddata(e));
    double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int rc = nlexprnodesenses(M(), 3, s.data(), idlb.data(), idub.data(), nullptr);
    e->MemLimit = limit;
    if (rc == 0) {
      EXPECT_EQ(std::string(s.begin(), s.end()), "<<<");
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(std::string(s.begin(), s.end()), "xxx");
    refusals++;
    ASSERT_LT(room, 1e5);
  }
  EXPECT_GT(refusals, 0);
}

// ---- Disaggregation of hand-built records --------------------------------------

constexpr int Y0 = 4, Y1 = 5, Y2 = 6;

// The value of a tree at x, with the value of every operator node by id.
double evaltree(const T &t, const std::vector<double> &x, std::map<int, double> *ids) {
  if (t.op == OP_CONSTANT) return t.d;
  if (t.op == OP_VARIABLE) return x[static_cast<int>(t.d)];
  std::vector<double> args;
  for (const T &k : t.kids) args.push_back(evaltree(k, x, ids));
  double v = applyopcode(t.op, static_cast<int>(args.size()), args.data());
  if (t.d >= 0) (*ids)[static_cast<int>(t.d)] = v;
  return v;
}

struct Disaggregate : Disagg {
  // The point of the disaggregated model at the original columns x: every
  // resultant at its expression's value, moved by slack away from the
  // bound an inequality sets ('<' below, '>' above), every column of the
  // node map at its node's value, the other new columns from the equations
  // that determine them. NaN where nothing does.
  std::vector<double> point(const Result &r, std::vector<double> x, double slack = 0) {
    std::map<int, double> ids;
    for (const Rec &rec : recs) {
      double g = evaltree(rec.t, x, &ids);
      x[rec.y] = rec.sense == '<' ? g - slack : rec.sense == '>' ? g + slack : g;
    }
    x.resize(r.ncols, NAN);
    for (auto [id, v] : ids)
      if (id < maplen && map[id] >= ncols0) x[map[id]] = v;
    complete(r, x);
    return x;
  }
  // The relations violated at x (rows, bilinear equations, function records).
  static int violated(const Result &r, const std::vector<double> &x) {
    int n = 0;
    for (const Row &row : r.rows) {
      auto [v, scale] = rowvalue(row, x);
      n += !holds(v, row.sense, row.rhs, scale);
    }
    for (const Row &row : r.qrows) {
      auto [v, scale] = rowvalue(row, x);
      n += !holds(v, row.sense, row.rhs, scale);
    }
    for (const Func &f : r.funcs) {
      double v = fvalue(f, x[f.x]);
      n += !holds(x[f.y], f.sense, v, std::max(std::fabs(v), std::fabs(x[f.y])));
    }
    return n;
  }
  // Every relation holds at sampled points of the box [lo, hi]^4.
  void checksamples(const Result &r, double lo, double hi, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    for (int s = 0; s < 20; s++) {
      std::vector<double> x(ncols0, 0.0);
      for (int j = 0; j < 4; j++) x[j] = u(rng);
      SCOPED_TRACE(s);
      std::vector<double> p = point(r, x);
      // Points where a resultant leaves its bounds are no solutions.
      bool inside = true;
      for (const Rec &rec : recs) inside = inside && std::fabs(p[rec.y]) <= 100;
      if (inside) checkall(r, p);
    }
  }
  // A row over exactly these terms (in any order, up to a common sign).
  static bool hasrow(const Result &r, std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    std::sort(terms.begin(), terms.end());
    for (const Row &row : r.rows) {
      auto t = row.lin;
      std::sort(t.begin(), t.end());
      if (t.size() != terms.size()) continue;
      for (double sign : {1.0, -1.0}) {
        bool same = row.rhs == sign * rhs;
        for (size_t i = 0; same && i < t.size(); i++)
          same = t[i].first == terms[i].first && t[i].second == sign * terms[i].second;
        char s = sign > 0 ? sense : sense == '<' ? '>' : sense == '>' ? '<' : '=';
        if (same && row.sense == s) return true;
      }
    }
    return false;
  }
  // The bilinear equation res = a * b.
  static bool hasproduct(const Result &r, int res, int a, int b) {
    for (const Row &q : r.qrows) {
      if (q.sense != '=' || q.rhs != 0 || q.lin.size() != 1 || q.quad.size() != 1) continue;
      auto [i, j, v] = q.quad[0];
      double l = q.lin[0].second;
      bool pair = (i == a && j == b) || (i == b && j == a);
      if (pair && q.lin[0].first == res && v == -l) return true;
    }
    return false;
  }
  static int countfuncs(const Result &r, int type) {
    return static_cast<int>(std::count_if(r.funcs.begin(), r.funcs.end(), [&](const Func &f) { return f.type == type; }));
  }
};

// y0 = x1 x2 + 3: the product gets a column v equal to x1 x2, the root sum
// the row v - y0 = -3.
TEST_F(Disaggregate, ProductUnderASum) {
  standard(-2, 2);
  add(Y0, '=', N(OP_PLUS, 0, {N(OP_MULTIPLY, 1, {V(1), V(2)}), C(3)}));
  bound(0, -1, 7);
  bound(1, -4, 4);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(loggedcount(log), 1);
  Result r = result();
  ASSERT_EQ(r.ncols, 9);
  const int v = 8;
  EXPECT_EQ(r.lb[v], -4);
  EXPECT_EQ(r.ub[v], 4);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_TRUE(hasrow(r, {{v, 1}, {Y0, -1}}, '=', -3));
  ASSERT_EQ(r.qrows.size(), 1u);
  EXPECT_TRUE(hasproduct(r, v, 1, 2));
  EXPECT_TRUE(r.funcs.empty());
  EXPECT_EQ(r.nexpr, 0);
  ASSERT_EQ(maplen, 2);
  EXPECT_EQ(map[0], Y0);
  EXPECT_EQ(map[1], v);
  checksamples(r, -2, 2);
}

// y0 = exp(x1 + x2): the sum gets u with its node's bounds and the row
// x1 + x2 - u = 0; the root makes the function record y0 = exp(u).
TEST_F(Disaggregate, SumUnderAFunction) {
  standard(-1, 1);
  add(Y0, '=', N(OP_EXP, 0, {N(OP_PLUS, 1, {V(1), V(2)})}));
  bound(0, 0.1, 8);
  bound(1, -2, 2);
  ASSERT_EQ(run(), 0);
  Result r = result();
  ASSERT_EQ(r.ncols, 9);
  const int u = 8;
  EXPECT_EQ(r.lb[u], -2);
  EXPECT_EQ(r.ub[u], 2);
  EXPECT_TRUE(hasrow(r, {{1, 1}, {2, 1}, {u, -1}}, '=', 0));
  ASSERT_EQ(r.funcs.size(), 1u);
  EXPECT_EQ(r.funcs[0].type, GC_EXP);
  EXPECT_EQ(r.funcs[0].sense, '=');
  EXPECT_EQ(r.funcs[0].y, Y0);
  EXPECT_EQ(r.funcs[0].x, u);
  EXPECT_TRUE(r.qrows.empty());
  // The bound tightening of the records: y0 within exp([-2, 2]).
  EXPECT_NEAR(r.lb[Y0], std::exp(-2.0), 1e-9);
  EXPECT_NEAR(r.ub[Y0], std::exp(2.0), 1e-9);
  checksamples(r, -1, 1);
}

// Operator nodes without an id (negative data) have no bounds and no place
// in the node map: each occurrence gets a free column of its own.
TEST_F(Disaggregate, NodesWithoutAnIdGetFreeColumns) {
  standard(-1, 1);
  T sum = N(OP_PLUS, -1, {V(1), V(2)});
  add(Y0, '=', N(OP_EXP, 0, {sum}));
  add(Y1, '=', N(OP_PLUS, 1, {N(OP_SIN, -1, {sum}), N(OP_SIN, 2, {V(0)})}));
  bound(0, 0.1, 8);
  bound(1, -3, 3);
  bound(2, -1, 1);
  ASSERT_EQ(run(), 0);
  Result r = result();
  // The sum twice, the sine of the sum, the sine with id 2.
  EXPECT_EQ(loggedcount(log), 4);
  ASSERT_EQ(maplen, 3);
  EXPECT_EQ(map[0], Y0);
  EXPECT_EQ(map[1], Y1);
  EXPECT_GE(map[2], 8);
  // Both copies of the sum stay unbounded below (the exponential bounds one
  // of them above); the sine without an id is bounded by the tightening.
  int unbounded = 0;
  for (int j = 8; j < r.ncols; j++) unbounded += r.lb[j] <= -1e30;
  EXPECT_EQ(unbounded, 2);
  checksamples(r, -1, 1);
}

// One unary operation at the root, y0 = f(x0): the function record it
// makes, or the product and rows that stand for a power.
TEST_F(Disaggregate, UnaryOperationsAtTheRoot) {
  struct Case {
    const char *what;
    T tree;
    int powtosqr;
    double lo, hi;   // of x0
    int type;        // of the one function record, -1 none
    double param;
    int products;    // bilinear equations
    int added;
  } cases[] = {
      {"2^x", N(OP_POW, 0, {C(2), V(0)}), 1, -1, 1, GC_EXPA, 2, 0, 0},
      {"log10(x)", N(OP_LOG10, 0, {V(0)}), 1, 1, 2, GC_LOGA, 10, 0, 0},
      {"log2(x)", N(OP_LOG2, 0, {V(0)}), 1, 1, 2, GC_LOGA, 2, 0, 0},
      {"log(x)", N(OP_LOG, 0, {V(0)}), 1, 1, 2, GC_LOG, 0, 0, 0},
      {"sin(x)", N(OP_SIN, 0, {V(0)}), 1, -1, 1, GC_SIN, 0, 0, 0},
      {"cos(x)", N(OP_COS, 0, {V(0)}), 1, -1, 1, GC_COS, 0, 0, 0},
      {"tan(x)", N(OP_TAN, 0, {V(0)}), 1, -1, 1, GC_TAN, 0, 0, 0},
      {"logistic(x)", N(OP_LOGISTIC, 0, {V(0)}), 1, -1, 1, GC_LOGISTIC, 0, 0, 0},
      {"signpow(x, 1.5)", N(OP_SIGNPOW, 0, {V(0), C(1.5)}), 1, -1, 1, 19, 1.5, 0, 0},
      {"x^3", N(OP_POW, 0, {V(0), C(3)}), 1, -1, 1, GC_POW, 3, 0, 0},
      {"x^2 as a product", N(OP_POW, 0, {V(0), C(2)}), 1, -1, 1, -1, 0, 1, 0},
      {"x^2 as a function", N(OP_POW, 0, {V(0), C(2)}), 0, -1, 1, GC_POW, 2, 0, 0},
      {"x^-1 over [1, 2]", N(OP_POW, 0, {V(0), C(-1)}), 1, 1, 2, GC_POW, -1, 1, 0},
      {"x^-1 over [-2, -1]", N(OP_POW, 0, {V(0), C(-1)}), 1, -2, -1, GC_POW, -1, 1, 0},
      {"x^-1 over [-1, 1]", N(OP_POW, 0, {V(0), C(-1)}), 1, -1, 1, GC_POW, -1, 0, 0},
      {"x^-1 without the product", N(OP_POW, 0, {V(0), C(-1)}), 0, 1, 2, GC_POW, -1, 0, 0},
      {"x^1", N(OP_POW, 0, {V(0), C(1)}), 1, -1, 1, GC_POW, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> lb(8, c.lo), ub(8, c.hi);
    for (int j = 4; j < 8; j++) lb[j] = -100, ub[j] = 100;
    make(lb, ub);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_POWTOSQR", c.powtosqr), 0);
    add(Y0, '=', c.tree);
    bound(0, -100, 100);
    ASSERT_EQ(run(), 0);
    Result r = result();
    EXPECT_EQ(loggedcount(log), c.added);
    EXPECT_EQ(r.ncols, 8 + c.added);
    ASSERT_EQ(r.funcs.size(), c.type < 0 ? 0u : 1u);
    if (c.type >= 0) {
      EXPECT_EQ(r.funcs[0].type, c.type);
      EXPECT_EQ(r.funcs[0].y, Y0);
      EXPECT_EQ(r.funcs[0].x, 0);
      if (c.param != 0) {
        EXPECT_EQ(r.funcs[0].a, c.param);
      }
    }
    EXPECT_EQ(static_cast<int>(r.qrows.size()), c.products);
    if (c.products && c.type < 0) {
      EXPECT_TRUE(hasproduct(r, Y0, 0, 0));
    }
    checksamples(r, c.lo, c.hi);
  }
}

// x^0 is the row d = 1: at the root y0 = 1, below the root a column fixed
// by its row.
TEST_F(Disaggregate, PowerZeroIsAConstant) {
  standard(-1, 1);
  add(Y0, '=', N(OP_POW, 0, {V(0), C(0)}));
  add(Y1, '=', N(OP_PLUS, 1, {V(1), N(OP_POW, 2, {V(0), C(0)})}));
  bound(2, 1, 1);
  ASSERT_EQ(run(), 0);
  Result r = result();
  EXPECT_TRUE(hasrow(r, {{Y0, 1}}, '=', 1));
  EXPECT_TRUE(hasrow(r, {{8, 1}}, '=', 1));
  EXPECT_TRUE(r.funcs.empty());
  checksamples(r, -1, 1);
}

// Quotients over a denominator that stays on one side of 0: n = z d with
// v = rho z, and no column at all for y0 = x0 / x3.
TEST_F(Disaggregate, QuotientOverAOneSignedDenominator) {
  struct Case {
    const char *what;
    T tree;
    double lo3, hi3;  // of x3
    std::vector<std::tuple<int, double, double>> ids;  // node bounds
    int added;
  } cases[] = {
      {"x0 / x3, x3 in [1, 5]", N(OP_DIVIDE, 0, {V(0), V(3)}), 1, 5, {{0, -2, 2}}, 0},
      {"x0 / x3, x3 in [-5, -1]", N(OP_DIVIDE, 0, {V(0), V(3)}), -5, -1, {{0, -2, 2}}, 0},
      {"2 x0 / x3", N(OP_DIVIDE, 0, {N(OP_MULTIPLY, 1, {C(2), V(0)}), V(3)}), 1, 5, {{0, -4, 4}, {1, -4, 4}}, 1},
      {"-2 x0 / x3", N(OP_DIVIDE, 0, {N(OP_MULTIPLY, 1, {C(-2), V(0)}), V(3)}), 1, 5, {{0, -4, 4}, {1, -4, 4}},
       1},
      {"x0 / (3 x3)", N(OP_DIVIDE, 0, {V(0), N(OP_MULTIPLY, 1, {C(3), V(3)})}), 1, 5, {{0, -1, 1}, {1, 3, 15}},
       1},
      {"1 + x0 / x3", N(OP_PLUS, 0, {C(1), N(OP_DIVIDE, 1, {V(0), V(3)})}), 1, 5, {{0, -1, 3}, {1, -2, 2}}, 1},
      {"1 + x0 / -x3", N(OP_PLUS, 0, {C(1), N(OP_DIVIDE, 1, {V(0), N(OP_MULTIPLY, 2, {C(-1), V(3)})})}), 1, 5,
       {{0, -1, 3}, {1, -2, 2}, {2, -5, -1}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> lb = {-2, -2, -2, c.lo3, -100, -100, -100, -100};
    std::vector<double> ub = {2, 2, 2, c.hi3, 100, 100, 100, 100};
    make(lb, ub);
    add(Y0, '=', c.tree);
    for (auto [id, lo, hi] : c.ids) bound(id, lo, hi);
    ASSERT_EQ(run(), 0);
    Result r = result();
    EXPECT_EQ(loggedcount(log), c.added);
    if (c.added == 0) {
      EXPECT_TRUE(hasproduct(r, 0, Y0, 3));
    }
    EXPECT_TRUE(r.funcs.empty());
    std::mt19937_64 rng(3);
    for (int s = 0; s < 20; s++) {
      std::vector<double> x(8, 0.0);
      for (int j = 0; j < 3; j++) x[j] = std::uniform_real_distribution<double>(-2, 2)(rng);
      x[3] = std::uniform_real_distribution<double>(c.lo3, c.hi3)(rng);
      checkall(r, point(r, x));
    }
  }
}

// Over a denominator whose range touches 0 the quotient goes through the
// reciprocal w = D^-1, a free column with its POW record.
TEST_F(Disaggregate, QuotientThroughTheReciprocal) {
  struct Case {
    const char *what;
    T tree;
    int added;
  } cases[] = {
      {"1 / x3", N(OP_DIVIDE, 0, {C(1), V(3)}), 1},
      {"2 / x3", N(OP_DIVIDE, 0, {C(2), V(3)}), 1},
      {"x0 / x3", N(OP_DIVIDE, 0, {V(0), V(3)}), 1},
      {"2 x0 / x3", N(OP_DIVIDE, 0, {N(OP_MULTIPLY, 1, {C(2), V(0)}), V(3)}), 2},
      {"x0 / (2 x3)", N(OP_DIVIDE, 0, {V(0), N(OP_MULTIPLY, 1, {C(2), V(3)})}), 2},
      {"1 + x0 / x3", N(OP_PLUS, 0, {C(1), N(OP_DIVIDE, 1, {V(0), V(3)})}), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> lb = {-2, -2, -2, -1, -100, -100, -100, -100};
    std::vector<double> ub = {2, 2, 2, 1, 100, 100, 100, 100};
    make(lb, ub);
    add(Y0, '=', c.tree);
    bound(0, -1e30, 1e30);
    bound(1, -1e30, 1e30);
    ASSERT_EQ(run(), 0);
    Result r = result();
    EXPECT_EQ(loggedcount(log), c.added);
    ASSERT_EQ(countfuncs(r, GC_POW), 1);
    const Func &w = r.funcs[0];
    EXPECT_EQ(w.a, -1);
    EXPECT_EQ(w.sense, '=');
    EXPECT_LE(r.lb[w.y], -1e30);
    EXPECT_GE(r.ub[w.y], 1e30);
    std::mt19937_64 rng(5);
    for (int s = 0; s < 20; s++) {
      std::vector<double> x(8, 0.0);
      for (int j = 0; j < 3; j++) x[j] = std::uniform_real_distribution<double>(-2, 2)(rng);
      x[3] = (s % 2 ? 1 : -1) * std::uniform_real_distribution<double>(0.1, 1)(rng);
      checkall(r, point(r, x));
    }
  }
  // y0 = 1 / x3 in full: w = x3^-1 and the row w - y0 = 0.
  std::vector<double> lb = {-2, -2, -2, -1, -100, -100, -100, -100}, ub = {2, 2, 2, 1, 100, 100, 100, 100};
  make(lb, ub);
  add(Y0, '=', N(OP_DIVIDE, 0, {C(1), V(3)}));
  bound(0, -1e30, 1e30);
  ASSERT_EQ(run(), 0);
  Result r = result();
  ASSERT_EQ(r.funcs.size(), 1u);
  EXPECT_EQ(r.funcs[0].y, 8);
  EXPECT_EQ(r.funcs[0].x, 3);
  EXPECT_TRUE(hasrow(r, {{8, 1}, {Y0, -1}}, '=', 0));
  EXPECT_TRUE(r.qrows.empty());
}

// y0 = x0 / x3 after y1 = y0 x3: the pair y0 x3 is known under y1, so the
// quotient's relation x0 = y0 x3 survives as the row y1 - x0 = 0.
TEST_F(Disaggregate, QuotientWhosePairIsKnownKeepsItsRelation) {
  std::vector<double> lb = {-2, -2, -2, 1, -100, -100, -100, -100}, ub = {2, 2, 2, 5, 100, 100, 100, 100};
  make(lb, ub);
  add(Y1, '=', N(OP_MULTIPLY, 1, {V(Y0), V(3)}));
  add(Y0, '=', N(OP_DIVIDE, 0, {V(0), V(3)}));
  bound(0, -2, 2);
  bound(1, -100, 100);
  ASSERT_EQ(run(), 0);
  Result r = result();
  EXPECT_TRUE(hasproduct(r, Y1, Y0, 3));
  EXPECT_TRUE(hasrow(r, {{Y1, 1}, {0, -1}}, '=', 0));
  // Only x0 = y0 x3 ties y0 to x0: a point with y0 off x0 / x3 violates it.
  std::vector<double> x = {1, 0, 0, 2, 0.5, 1, 0, 0};
  EXPECT_EQ(violated(r, x), 0);
  x[Y0] = 0.7;
  x[Y1] = 0.7 * 2;
  EXPECT_GT(violated(r, x), 0);
}

// Two records sharing sin(x0) (one id): one column, one SIN record.
TEST_F(Disaggregate, SharedSubexpressionOnce) {
  standard(-1, 1);
  T s = N(OP_SIN, 1, {V(0)});
  add(Y0, '=', N(OP_PLUS, 0, {s, V(1)}));
  add(Y1, '=', N(OP_MULTIPLY, 2, {s, V(2)}));
  add(Y2, '=', N(OP_EXP, 3, {N(OP_PLUS, 4, {s, s})}));
  for (int id = 0; id < 5; id++) bound(id, -5, 5);
  ASSERT_EQ(run(), 0);
  Result r = result();
  EXPECT_EQ(countfuncs(r, GC_SIN), 1);
  EXPECT_EQ(countfuncs(r, GC_EXP), 1);
  // The sine and the inner sum.
  EXPECT_EQ(loggedcount(log), 2);
  EXPECT_EQ(r.ncols, 10);
  ASSERT_GE(maplen, 5);
  EXPECT_TRUE(hasproduct(r, Y1, map[1], 2));
  EXPECT_TRUE(hasrow(r, {{map[1], 2}, {map[4], -1}}, '=', 0));
  checksamples(r, -1, 1);
  // A scaled argument 2 x0 of two functions: one column z = 2 x0 for both.
  standard(-1, 1);
  T twice = N(OP_MULTIPLY, 1, {C(2), V(0)});
  add(Y0, '=', N(OP_PLUS, 0, {N(OP_EXP, 2, {twice}), N(OP_SIN, 3, {twice})}));
  bound(0, -2, 9);
  bound(1, -2, 2);
  bound(2, std::exp(-2.0), std::exp(2.0));
  bound(3, -1, 1);
  ASSERT_EQ(run(), 0);
  r = result();
  EXPECT_EQ(loggedcount(log), 3);
  ASSERT_GE(maplen, 4);
  EXPECT_TRUE(hasrow(r, {{map[1], -1}, {0, 2}}, '=', 0));
  for (const Func &f : r.funcs) EXPECT_EQ(f.x, map[1]);
  checksamples(r, -1, 1);
}

// A record y (sense) g with sense '<' or '>' bounds y by g from one side
// only: its root gets a column v = g of its own and the row v - y (sense)
// 0, so that y may lie anywhere beyond g, even where g's subexpressions could not
// reach (y0 <= x0 + exp(x1) holds at y0 = -50 although exp(x1) >= 1).
TEST_F(Disaggregate, AnInequalityBoundsItsResultantFromOneSide) {
  struct Case {
    const char *what;
    T tree;
    std::vector<std::tuple<int, double, double>> ids;
  } cases[] = {
      {"x0 x1", N(OP_MULTIPLY, 0, {V(0), V(1)}), {{0, 0, 1}}},
      {"x0 + exp(x1)", N(OP_PLUS, 0, {V(0), N(OP_EXP, 1, {V(1)})}), {{0, 1, 1 + std::exp(1.0)}, {1, 1, std::exp(1.0)}}},
      {"exp(x0 + x1)", N(OP_EXP, 0, {N(OP_PLUS, 1, {V(0), V(1)})}), {{0, 1, std::exp(2.0)}, {1, 0, 2}}},
      {"x0 / x3", N(OP_DIVIDE, 0, {V(0), V(3)}), {{0, 0, 1}}},
      {"x0^2", N(OP_POW, 0, {V(0), C(2)}), {{0, 0, 1}}},
      {"2 x0", N(OP_MULTIPLY, 0, {C(2), V(0)}), {{0, 0, 2}}},
  };
  for (const Case &c : cases) {
    for (char sense : {'<', '>'}) {
      SCOPED_TRACE(std::string(c.what) + " " + sense);
      std::vector<double> lb = {0, 0, 0, 1, -100, -100, -100, -100}, ub = {1, 1, 1, 2, 100, 100, 100, 100};
      make(lb, ub);
      add(Y0, sense, c.tree);
      for (auto [id, lo, hi] : c.ids) bound(id, lo, hi);
      ASSERT_EQ(run(), 0);
      Result r = result();
      std::mt19937_64 rng(11);
      std::uniform_real_distribution<double> u(0, 1);
      for (int s = 0; s < 10; s++) {
        std::vector<double> x = {u(rng), u(rng), u(rng), 1 + u(rng), 0, 0, 0, 0};
        // Far on the side the record allows, and a little on the other.
        std::vector<double> p = point(r, x, 50);
        checkall(r, p);
        p = point(r, x, -0.1);
        EXPECT_GT(violated(r, p), 0) << "y0 = " << p[Y0];
      }
    }
  }
}

// One root shared by y0 <= g and y1 >= g, and also the argument of a third
// record: one column and one record for g, bounded from both sides.
TEST_F(Disaggregate, ARootSharedBySeveralRecords) {
  standard(0, 1);
  T g = N(OP_EXP, 0, {N(OP_PLUS, 1, {V(0), V(1)})});
  add(Y0, '<', g);
  add(Y1, '>', g);
  add(Y2, '=', N(OP_LOG, 2, {g}));
  bound(0, 1, std::exp(2.0));
  bound(1, 0, 2);
  bound(2, 0, 2);
  ASSERT_EQ(run(), 0);
  Result r = result();
  ASSERT_EQ(countfuncs(r, GC_EXP), 1);
  const Func *e = &r.funcs[0];
  if (e->type != GC_EXP) e = &r.funcs[1];
  EXPECT_EQ(e->sense, '=');
  EXPECT_EQ(e->y, map[0]);
  EXPECT_TRUE(hasrow(r, {{map[0], 1}, {Y0, -1}}, '>', 0));
  EXPECT_TRUE(hasrow(r, {{map[0], 1}, {Y1, -1}}, '<', 0));
  EXPECT_EQ(countfuncs(r, GC_LOG), 1);
  // The exponential and the sum below it.
  EXPECT_EQ(loggedcount(log), 2);
  std::vector<double> x = {0.3, 0.6, 0, 0, 0, 0, 0, 0};
  checkall(r, point(r, x, 1));
  // y1 >= log(g) asks g's column to be at least g; the later y0 <= g may
  // not turn that into at most g.
  standard(0, 1);
  add(Y1, '>', N(OP_LOG, 2, {g}));
  add(Y0, '<', g);
  bound(0, 1, std::exp(2.0));
  bound(1, 0, 2);
  bound(2, 0, 2);
  ASSERT_EQ(run(), 0);
  r = result();
  ASSERT_EQ(countfuncs(r, GC_EXP), 1);
  for (const Func &f : r.funcs) EXPECT_EQ(f.sense, f.type == GC_EXP ? '=' : '>');
}

// Below an inequality every function record bounds its node's column from
// the side the record needs: y0 <= x0 + exp(x1) - exp(x2) + sin(exp(x3))
// gives the first exponential '<', the second '>' (under a negation), the
// sine '<' and the exponential below the sine, which is not monotone over
// [1, e], '='.
TEST_F(Disaggregate, RecordsBelowAnInequalityAreOneSided) {
  standard(0, 1);
  add(Y0, '<',
      N(OP_PLUS, 0,
        {V(0), N(OP_EXP, 1, {V(1)}), N(OP_MULTIPLY, 2, {C(-1), N(OP_EXP, 3, {V(2)})}),
         N(OP_SIN, 4, {N(OP_EXP, 5, {V(3)})})}));
  bound(0, -2, 5);
  bound(1, 1, std::exp(1.0));
  bound(2, -std::exp(1.0), -1);
  bound(3, 1, std::exp(1.0));
  bound(4, -1, 1);
  bound(5, 1, std::exp(1.0));
  ASSERT_EQ(run(), 0);
  Result r = result();
  ASSERT_EQ(r.funcs.size(), 4u);
  std::map<std::pair<int, int>, char> sense;  // (type, argument) -> sense
  for (const Func &f : r.funcs) sense[{f.type, f.x}] = f.sense;
  EXPECT_EQ((sense[{GC_EXP, 1}]), '<');
  EXPECT_EQ((sense[{GC_EXP, 2}]), '>');
  EXPECT_EQ((sense[{GC_EXP, 3}]), '=');
  EXPECT_EQ((sense[{GC_SIN, map[5]}]), '<');
  std::mt19937_64 rng(4);
  for (int s = 0; s < 10; s++) {
    std::vector<double> x(8, 0.0);
    for (int j = 0; j < 4; j++) x[j] = std::uniform_real_distribution<double>(0, 1)(rng);
    checkall(r, point(r, x, 3));
  }
}

// Operations the disaggregation cannot express: their codes and messages,
// UpdateMode back at its value and no node map.
TEST_F(Disaggregate, UnsupportedOperations) {
  struct Case {
    T tree;
    int code;
    const char *message;
  } cases[] = {
      {N(OP_POW, 0, {V(0), V(1)}), TVK_ERROR_NOT_SUPPORTED, "Operation POW(VARIABLE, VARIABLE) is currently not supported"},
      {N(OP_SIGNPOW, 0, {C(2), V(1)}), TVK_ERROR_NOT_SUPPORTED,
       "Operation SIGNPOW(CONSTANT, VARIABLE) is currently not supported"},
      {N(OP_SIGNPOW, 0, {V(0), V(1)}), TVK_ERROR_NOT_SUPPORTED,
       "Operation SIGNPOW(VARIABLE, VARIABLE) is currently not supported"},
      {N(OP_SIGNPOW, 0, {V(0), C(0.5)}), TVK_ERROR_NOT_SUPPORTED,
       "In a nonlinear expression SIGNPOW exponent should be a constant >= 1"},
      {N(OP_PLUS, 0, {V(0), N(OP_POW, 1, {N(OP_EXP, 2, {V(0)}), V(1)})}), TVK_ERROR_NOT_SUPPORTED,
       "Operation POW(VARIABLE, VARIABLE) is currently not supported"},
      {N(OP_SQUARE, 0, {V(0)}), TVK_ERROR_INVALID_ARGUMENT, "Internal Error: Operation not allowed in disaggregation"},
      {N(OP_SQRT, 0, {V(0)}), TVK_ERROR_INVALID_ARGUMENT, "Internal Error: Operation not allowed in disaggregation"},
      {N(OP_TANH, 0, {V(0)}), TVK_ERROR_INVALID_ARGUMENT, "Internal Error: Operation not allowed in disaggregation"},
      {N(OP_MINUS, 0, {V(0), V(1)}), TVK_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation"},
      {N(OP_UMINUS, 0, {V(0)}), TVK_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    standard(1, 2);
    for (int id = 0; id < 3; id++) bound(id, -10, 10);
    add(Y0, '=', c.tree);
    E()->UpdateMode = 0;
    EXPECT_EQ(run(), c.code);
    EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(h)), c.message);
    EXPECT_EQ(E()->UpdateMode, 0);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(maplen, 0);
    EXPECT_EQ(done, 1);
  }
}

// Nothing happens without expression records, and for the local NLP path
// at the top level unless TORV_PAR_NLBARDISAGG asks for it.
TEST_F(Disaggregate, WhenNothingIsDone) {
  standard(1, 2);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(loggedcount(log), -1);
  // A function record alone.
  NlConstrArgs args;
  ASSERT_EQ(queuenewnlconstr(M(), nullptr, GC_EXP, '=', Y0, 0, args), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(result().ncols, 8);
  struct Case {
    int target, nlbardisagg, subsolve, done;
  } cases[] = {{1, -1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}, {1, -1, 1, 1}, {0, -1, 0, 1}, {-1, -1, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target * 100 + c.nlbardisagg * 10 + c.subsolve);
    standard(1, 2);
    add(Y0, '=', N(OP_EXP, 0, {N(OP_PLUS, 1, {V(0), V(1)})}));
    bound(0, 0, 1e30);
    bound(1, 2, 4);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", c.target), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_NLBARDISAGG", c.nlbardisagg), 0);
    E()->subsolve = c.subsolve;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(done, c.done);
    Result r = result();
    EXPECT_EQ(r.nexpr, c.done ? 0 : 1);
    EXPECT_EQ(r.ncols, c.done ? 9 : 8);
  }
}

// The factor columns a column stands for, through the bilinear equations
// res = a * b and the rows res - c = 0 of the result.
std::multiset<int> factorsof(const Result &r, int col, int ncols0) {
  if (col < ncols0) return {col};
  for (const Row &q : r.qrows) {
    if (q.lin.size() != 1 || q.lin[0].first != col || q.quad.size() != 1) continue;
    auto [a, b, v] = q.quad[0];
    std::multiset<int> f = factorsof(r, a, ncols0), g = factorsof(r, b, ncols0);
    f.insert(g.begin(), g.end());
    return f;
  }
  for (const Row &row : r.rows)
    if (row.lin.size() == 2 && row.rhs == 0 && (row.lin[0].first == col || row.lin[1].first == col)) {
      int other = row.lin[0].first == col ? row.lin[1].first : row.lin[0].first;
      if (other > col) return factorsof(r, other, ncols0);
    }
  return {};
}

// y0 = x0 x1 ... x44: three groups of 15 consecutive factors, each a column
// of its own, and their product; the split turns all of them into pairs.
TEST_F(Disaggregate, AProductOf45FactorsInThreeGroups) {
  const int n = 45;
  std::vector<double> lb(n + 1, 0.9), ub(n + 1, 1.1);
  lb[n] = -100, ub[n] = 100;
  make(lb, ub);
  std::vector<T> kids;
  // Not in column order: the store sorts the factors.
  for (int j = 0; j < n; j++) kids.push_back(V((j * 7) % n));
  add(n, '=', N(OP_MULTIPLY, 0, kids));
  bound(0, -100, 100);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(loggedcount(log), 4);
  Result r = result();
  std::multiset<int> all;
  for (int g = 0; g < 3; g++) {
    std::multiset<int> f = factorsof(r, n + 1 + g, n + 1);
    ASSERT_EQ(f.size(), 15u) << "group " << g;
    EXPECT_EQ(*f.begin(), 15 * g);
    EXPECT_EQ(*f.rbegin(), 15 * g + 14);
    all.insert(f.begin(), f.end());
  }
  EXPECT_EQ(all.size(), 45u);
  EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 45u);
  // The product of the groups, which the root row ties to y0.
  EXPECT_EQ(factorsof(r, n + 4, n + 1).size(), 45u);
  EXPECT_TRUE(hasrow(r, {{n + 4, 1}, {n, -1}}, '=', 0));
  // Every product is a pair now.
  for (const Row &q : r.qrows) EXPECT_EQ(q.quad.size(), 1u);
  std::mt19937_64 rng(2);
  std::vector<double> x(n + 1);
  for (int j = 0; j < n; j++) x[j] = std::uniform_real_distribution<double>(0.9, 1.1)(rng);
  recs.clear();
  double prod = 1;
  for (int j = 0; j < n; j++) prod *= x[j];
  x[n] = prod;
  x.resize(r.ncols, NAN);
  complete(r, x);
  checkall(r, x);
}

// The function records made tighten the bounds of their columns; a record
// that no point of its box satisfies proves the model infeasible (3).
TEST_F(Disaggregate, BoundTighteningByTheNewRecords) {
  standard(0, 1);
  add(Y0, '=', N(OP_PLUS, 0, {C(1), N(OP_EXP, 1, {V(0)})}));
  bound(0, -10, 10);
  bound(1, -10, 10);
  ASSERT_EQ(run(), 0);
  Result r = result();
  EXPECT_NEAR(r.lb[map[1]], 1, 1e-12);
  EXPECT_NEAR(r.ub[map[1]], std::exp(1.0), 1e-9);
  // log(x0) over x0 in [-3, -1].
  standard(-3, -1);
  add(Y0, '=', N(OP_PLUS, 0, {C(1), N(OP_LOG, 1, {V(0)})}));
  bound(0, -10, 10);
  bound(1, -10, 10);
  E()->UpdateMode = 0;
  EXPECT_EQ(run(), TVK_INFEASIBLE);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(E()->UpdateMode, 0);
  // The model is disaggregated all the same.
  r = result();
  EXPECT_EQ(r.nexpr, 0);
  EXPECT_EQ(countfuncs(r, GC_LOG), 1);
}

// A reached limit stops the call with its status before the first node.
TEST_F(Disaggregate, ALimitStopsTheCall) {
  standard(0, 1);
  add(Y0, '=', N(OP_EXP, 0, {V(0)}));
  bound(0, 1, 3);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 0), 0);
  E()->UpdateMode = 0;
  EXPECT_EQ(run(), TVK_TIME_LIMIT);
  EXPECT_EQ(E()->UpdateMode, 0);
  EXPECT_EQ(map, nullptr);
}

// Out of memory anywhere: 10001, UpdateMode restored, no node map and the
// scratch given back; with room enough the normal result.
TEST_F(Disaggregate, OutOfMemoryRestoresUpdateMode) {
  int refusals = 0;
  for (double room = 0;; room = room * 1.2 + 64) {
    SCOPED_TRACE(room);
    standard(1, 2);
    T s = N(OP_SIN, 1, {V(0)});
    add(Y0, '=', N(OP_PLUS, 0, {s, N(OP_MULTIPLY, 2, {V(1), V(2), V(3)}), N(OP_DIVIDE, 3, {V(0), V(1)})}));
    add(Y1, '<', N(OP_EXP, 4, {N(OP_POW, 5, {s, C(2)})}));
    add(Y2, '=', N(OP_MULTIPLY, 6, {V(0), V(1), V(2), V(3), s}));
    for (int id = 0; id < 7; id++) bound(id, -100, 100);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    Env *e = E();
    e->UpdateMode = 0;
    flushmemdelta(e, getthreaddata(e));
    double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int rc = run();
    e->MemLimit = limit;
    EXPECT_EQ(e->UpdateMode, 0);
    if (rc == 0) {
      ASSERT_NE(map, nullptr);
      Result r = result();
      EXPECT_EQ(r.nexpr, 0);
      checksamples(r, 1, 2);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(map, nullptr);
    refusals++;
    ASSERT_LT(room, 1e8);
  }
  EXPECT_GT(refusals, 10);
}

// ---- Random models through the expression DAG ---------------------------------

constexpr double BIG = 1e300;

// A generated tree with a range that holds all its values over the box.
struct G {
  T t;
  double lo, hi;
};

// Random expressions over x0 .. x3 in [0.5, 1.5] with shared subtrees,
// kept inside the domains of their functions over the whole box. The
// plain kind leaves out constant factors, negations, differences, TANH and
// quotients over ranges through 0 (and column s), so that every operator
// node of the written-back expressions gets exactly one column.
class ModelGen {
 public:
  static constexpr int S = 4;  // column s in [-1, 1], only ever a divisor
  ModelGen(uint64_t seed, bool plain) : rng_(seed), plain_(plain) {}

  G tree(int depth) { return bounded(gen(depth), 50); }
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

 private:
  std::mt19937_64 rng_;
  bool plain_;
  std::vector<G> pool_;

  template <size_t K> double choose(const double (&v)[K]) { return v[pick(0, K - 1)]; }
  static G range(T t, double a, double b) { return {std::move(t), std::min(a, b), std::max(a, b)}; }
  static T op(int code, std::vector<G> kids) {
    std::vector<T> k;
    for (G &g : kids) k.push_back(std::move(g.t));
    return N(code, -1, std::move(k));
  }
  G leaf() { return {V(pick(0, 3)), 0.5, 1.5}; }
  G bounded(G g, double b) {
    if (g.lo >= -b && g.hi <= b) return g;
    return {op(OP_SIN, {std::move(g)}), -1, 1};
  }
  G positive(G g) {
    if (g.lo >= 0.2) return g;
    if (g.lo <= -BIG / 2) return unary(OP_EXP, bounded(std::move(g), 1), std::exp(-1.0), std::exp(1.0));
    double c = 0.5 - g.lo, lo = g.lo + c, hi = g.hi + c;
    return {op(OP_PLUS, {std::move(g), {C(c), c, c}}), lo, hi};
  }
  static G unary(int code, G g, double lo, double hi) { return range(op(code, {std::move(g)}), lo, hi); }
  G power(G base, double e) {
    double lo = base.lo, hi = base.hi, a = std::pow(lo, e), b = std::pow(hi, e);
    double l = std::min(a, b), u = std::max(a, b);
    if (e == 2 && lo < 0 && hi > 0) l = 0;
    return {op(OP_POW, {std::move(base), {C(e), e, e}}), l, u};
  }
  G product(std::vector<G> kids) {
    double lo = 1, hi = 1;
    for (const G &g : kids) {
      double c[4] = {lo * g.lo, lo * g.hi, hi * g.lo, hi * g.hi};
      lo = *std::min_element(c, c + 4);
      hi = *std::max_element(c, c + 4);
    }
    return {op(OP_MULTIPLY, std::move(kids)), lo, hi};
  }
  G quotient(G a, G b) {
    double lo = -BIG, hi = BIG;
    if (b.lo > 0) {
      double c[4] = {a.lo / b.lo, a.lo / b.hi, a.hi / b.lo, a.hi / b.hi};
      lo = *std::min_element(c, c + 4);
      hi = *std::max_element(c, c + 4);
    }
    return {op(OP_DIVIDE, {std::move(a), std::move(b)}), lo, hi};
  }
  G gen(int depth) {
    if (depth == 0 || pick(0, 7) == 0) return leaf();
    if (!pool_.empty() && pick(0, 3) == 0) return pool_[pick(0, static_cast<int>(pool_.size()) - 1)];
    G g = build(depth - 1);
    pool_.push_back(g);
    return g;
  }
  G build(int d) {
    int last = plain_ ? 16 : 22;
    switch (pick(0, last)) {
      case 0: {
        std::vector<G> kids;
        double lo = 0, hi = 0;
        for (int i = pick(2, 3); i > 0; i--) kids.push_back(gen(d)), lo += kids.back().lo, hi += kids.back().hi;
        if (pick(0, 1)) {
          double c = choose({-2.0, 0.5, 3.0});
          kids.push_back({C(c), c, c});
          lo += c, hi += c;
        }
        return {op(OP_PLUS, std::move(kids)), lo, hi};
      }
      case 1:
      case 2: {
        std::vector<G> kids;
        for (int i = pick(2, 4); i > 0; i--) kids.push_back(bounded(gen(d), 2));
        return product(std::move(kids));
      }
      case 3: return quotient(gen(d), positive(gen(d)));
      case 4: return unary(OP_SIN, gen(d), -1, 1);
      case 5: return unary(OP_COS, gen(d), -1, 1);
      case 6: {
        G a = bounded(gen(d), 1.2);
        return unary(OP_TAN, a, std::tan(a.lo), std::tan(a.hi));
      }
      case 7: {
        G a = bounded(gen(d), 3);
        return unary(OP_EXP, a, std::exp(a.lo), std::exp(a.hi));
      }
      case 8: {
        int code = choose({double(OP_LOG), double(OP_LOG2), double(OP_LOG10)});
        G a = positive(gen(d));
        double f = code == OP_LOG ? 1 : code == OP_LOG2 ? std::log(2.0) : std::log(10.0);
        return unary(code, a, std::log(a.lo) / f, std::log(a.hi) / f);
      }
      case 9: {
        G a = gen(d);
        return unary(OP_LOGISTIC, a, 1 / (1 + std::exp(-a.lo)), 1 / (1 + std::exp(-a.hi)));
      }
      case 10: return power(bounded(gen(d), 3), choose({2.0, 3.0}));
      case 11: return power(positive(bounded(gen(d), 3)), choose({-1.0, 0.5, 1.5}));
      case 12: {
        double b = choose({0.5, 2.0, 3.0});
        G a = bounded(gen(d), 2);
        return range(op(OP_POW, {{C(b), b, b}, a}), std::pow(b, a.lo), std::pow(b, a.hi));
      }
      case 13: {
        double e = choose({1.5, 2.0, 3.0});
        G a = bounded(gen(d), 2);
        auto sp = [e](double v) { return (v < 0 ? -1 : 1) * std::pow(std::fabs(v), e); };
        return range(op(OP_SIGNPOW, {a, {C(e), e, e}}), sp(a.lo), sp(a.hi));
      }
      case 14: {
        G a = bounded(gen(d), 3);
        double l = a.lo * a.lo, u = a.hi * a.hi;
        return {op(OP_SQUARE, {a}), a.lo < 0 && a.hi > 0 ? 0 : std::min(l, u), std::max(l, u)};
      }
      case 15: {
        G a = positive(gen(d));
        return unary(OP_SQRT, a, std::sqrt(a.lo), std::sqrt(a.hi));
      }
      case 16: {
        // The same factor twice.
        G a = bounded(gen(d), 2);
        return product({a, a, leaf()});
      }
      // Only in the full kind.
      case 17: {
        double c = choose({-3.0, 0.5, 2.0});
        return product({{C(c), c, c}, bounded(gen(d), 2)});
      }
      case 18: {
        G a = gen(d);
        return unary(OP_UMINUS, a, -a.hi, -a.lo);
      }
      case 19: {
        G a = gen(d), b = gen(d);
        double lo = a.lo - b.hi, hi = a.hi - b.lo;
        return {op(OP_MINUS, {a, b}), lo, hi};
      }
      case 20: {
        G a = gen(d);
        return unary(OP_TANH, a, std::tanh(a.lo), std::tanh(a.hi));
      }
      case 21: {
        G den = pick(0, 1) ? G{V(S), -1, 1} : G{op(OP_MULTIPLY, {{V(S), -1, 1}, leaf()}), -1.5, 1.5};
        return quotient(bounded(gen(d), 3), den);
      }
      default: {
        double c = choose({-2.0, 1.0, 3.0});
        return quotient({C(c), c, c}, positive(gen(d)));
      }
    }
  }
};

struct RandomModels : Disaggregate {
  struct Original {
    int y;
    char sense;
    T t;
  };
  // Columns x0 .. x3, s and one resultant per record.
  void load(const std::vector<Original> &orig, TVKmodel **out) {
    int n = ModelGen::S + 1 + static_cast<int>(orig.size());
    std::vector<double> lb(n, 0.5), ub(n, 1.5);
    lb[ModelGen::S] = -1, ub[ModelGen::S] = 1;
    for (const Original &o : orig) lb[o.y] = -1e4, ub[o.y] = 1e4;
    ASSERT_EQ(TVKnewmodel(env, out, "r", n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    Model *m = reinterpret_cast<Model *>(*out);
    for (const Original &o : orig) {
      Arrays a = arrays(o.t);
      NlConstrArgs args;
      args.n = static_cast<int>(a.op.size());
      args.opcode = a.op.data();
      args.data = a.data.data();
      args.parent = a.parent.data();
      ASSERT_EQ(queuenewnlconstr(m, nullptr, NLTYPE_EXPR, o.sense, o.y, -1, args), 0);
    }
    ASSERT_EQ(TVKupdatemodel(*out), 0);
  }
  // The working model of m after the DAG's build, propagation and write-back.
  PresolveModel *written(TVKmodel *m) {
    Model *model = reinterpret_cast<Model *>(m);
    Env *e = model->env;
    PresolveModel *pm = nullptr;
    EXPECT_EQ(buildpresolvemodel(model, nullptr, 1, nullptr, &pm), 0);
    if (!pm) return nullptr;
    if (pm->compressed) {
      EXPECT_EQ(preplink(pm, e), 0);
      EXPECT_EQ(prepleavecompressedform(e, pm), 0);
    }
    prepcomputeactivity(pm, e, 0, nullptr);
    EXPECT_EQ(buildnldag(e, pm, nullptr), 0);
    EXPECT_EQ(propagatenldag(e, pm, nullptr), 0);
    EXPECT_EQ(nldagtonlconstrs(e, pm, nullptr), 0);
    return pm;
  }

  int operatornodes = 0, pointschecked = 0;
  std::map<int, int> functypes;
  int bilinear = 0;

  void trial(uint64_t seed, bool plain) {
    ModelGen gen(seed, plain);
    std::vector<Original> orig;
    int nrec = gen.pick(3, 6);
    for (int k = 0; k < nrec; k++) {
      char sense = "=<>="[gen.pick(0, 3)];
      int y = ModelGen::S + 1 + k;
      if (k > 0 && gen.pick(0, 4) == 0) orig.push_back({y, sense, orig[gen.pick(0, k - 1)].t});
      else orig.push_back({y, sense, gen.tree(gen.pick(2, 4)).t});
    }
    TVKmodel *m0 = nullptr;
    load(orig, &m0);
    ASSERT_NE(m0, nullptr);
    PresolveModel *pm = written(m0);
    ASSERT_NE(pm, nullptr);
    Env *e0 = reinterpret_cast<Model *>(m0)->env;
    ASSERT_EQ(pm->ncols, ModelGen::S + 1 + nrec);
    // The written-back records in a model of their own, over the columns
    // and bounds of the working model.
    TVKfreemodel(h);
    h = nullptr;
    ncols0 = pm->ncols;
    ASSERT_EQ(TVKnewmodel(env, &h, "w", ncols0, nullptr, pm->lb, pm->ub, nullptr, nullptr), 0);
    ASSERT_EQ(addnlconstrcopies(M(), pm->nnlconstrs, pm->nlconstrs, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    E()->logcb = capture;
    E()->logcbdata = this;
    freemap();
    log.clear();
    ASSERT_EQ(disaggregatenlexprs(M(), &done, pm->nldagnorder, pm->nldaglb, pm->nldagub, &maplen, &map, nullptr), 0);
    ASSERT_EQ(maplen, pm->nldagnorder);
    Result r = readback(h);
    EXPECT_EQ(r.nexpr, 0);
    for (const Func &f : r.funcs) functypes[f.type]++;
    bilinear += static_cast<int>(r.qrows.size());
    // The ids of the operator nodes below the roots and of the roots.
    std::set<int> below, eqroots, ineqroots;
    for (int k = 0; k < pm->nnlconstrs; k++) {
      const NlConstr *c = pm->nlconstrs[k];
      if (!nlconstrisexpr(c)) continue;
      const NlExpr *x = c->expr;
      for (int t = 0; t < x->nnodes; t++) {
        if (x->opcode[t] < OP_PLUS) continue;
        int id = static_cast<int>(x->data[t]);
        ASSERT_TRUE(id >= 0 && id < maplen);
        operatornodes++;
        (t > 0 ? below : c->sense == '=' ? eqroots : ineqroots).insert(id);
      }
    }
    for (int id : eqroots) EXPECT_LT(map[id], ncols0) << "an equation's root is its resultant";
    if (plain) {
      // Each id below a root or at the root of an inequality gets exactly
      // one column; the roots of equations get none.
      std::set<int> own = below;
      own.insert(ineqroots.begin(), ineqroots.end());
      for (int id : eqroots) own.erase(id);
      EXPECT_EQ(loggedcount(log), static_cast<int>(own.size()));
      std::set<int> cols;
      for (int id : own) {
        EXPECT_GE(map[id], ncols0);
        cols.insert(map[id]);
      }
      EXPECT_EQ(cols.size(), own.size());
    }
    // Points of the box: the resultants from the original expressions, the
    // node values from the written-back ones.
    for (int p = 0; p < 3; p++) {
      std::vector<double> x(ncols0, 0.0);
      for (int j = 0; j < 4; j++) x[j] = gen.uniform(0.5, 1.5);
      x[ModelGen::S] = (p % 2 ? 1 : -1) * gen.uniform(0.3, 1);
      std::map<int, double> unused;
      for (const Original &o : orig) {
        double g = evaltree(o.t, x, &unused);
        x[o.y] = o.sense == '<' ? g - 0.5 : o.sense == '>' ? g + 0.5 : g;
      }
      bool inside = true;
      for (int j = 0; j < ncols0; j++) inside = inside && x[j] >= pm->lb[j] - 1e-9 && x[j] <= pm->ub[j] + 1e-9;
      if (!inside) continue;
      std::vector<double> full = x;
      full.resize(r.ncols, NAN);
      for (int k = 0; k < pm->nnlconstrs; k++) {
        const NlExpr *ex = nlconstrexpr(pm->nlconstrs[k]);
        if (!ex) continue;
        std::vector<double> nodes(ex->nnodes);
        double value = 0;
        ASSERT_EQ(evalnlexpr(e0, ex->nnodes, ex->opcode, ex->data, ex->parent, x.data(), &value, nodes.data()), 0);
        if (pm->nlconstrs[k]->sense == '=') {
          double y = x[pm->nlconstrs[k]->resvar];
          ASSERT_NEAR(value, y, 1e-9 * std::max(1.0, std::fabs(y)));
        }
        for (int t = 0; t < ex->nnodes; t++) {
          if (ex->opcode[t] < OP_PLUS) continue;
          int col = map[static_cast<int>(ex->data[t])];
          if (col >= ncols0) full[col] = nodes[t];
        }
      }
      complete(r, full);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " point " << p);
      checkall(r, full);
      pointschecked++;
    }
    freepresolvemodel(e0, &pm);
    TVKfreemodel(m0);
  }
};

// Every new column set from its node's value (or from the one equation that
// defines it) satisfies every row, bilinear equation and function record.
TEST_F(RandomModels, DisaggregatedRelationsHoldAtNodeValues) {
  for (uint64_t seed = 1; seed <= 200; seed++) {
    SCOPED_TRACE(seed);
    trial(seed, false);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(pointschecked, 400);
  EXPECT_GT(operatornodes, 2000);
  for (int type : {int(GC_EXP), int(GC_EXPA), int(GC_LOG), int(GC_LOGA), int(GC_POW), int(GC_SIN), int(GC_COS),
                   int(GC_TAN), int(GC_LOGISTIC), 19})
    EXPECT_GT(functypes[type], 0) << "no record of type " << type;
  EXPECT_GT(bilinear, 50);
}

// In the plain kind every operator node below a root, and the root of an
// inequality, is one new column: "Added %i variables" counts exactly the
// distinct ids of those nodes that are not the root of an equation.
TEST_F(RandomModels, AddedColumnsAreTheNodesOwnColumns) {
  for (uint64_t seed = 1001; seed <= 1200; seed++) {
    SCOPED_TRACE(seed);
    trial(seed, true);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(pointschecked, 400);
}

}  // namespace
