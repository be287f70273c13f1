// Edge cases of quadratic models solved through the public calls: a disk
// that becomes one cone, empty and integer-infeasible quadratic
// constraints, the non-convexity errors and their texts for each NonConvex
// setting, the soft memory limit met inside the convexity test, the user's
// model left as given by a refused solve, and the size test of the
// conversion for the mixed-integer search.
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../quietenv.h"
#include "qcpmodel.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/qcpconvert.h"

namespace {

using tvktest::Lin;
using tvktest::QcRow;
using tvktest::Terms;

struct Data {
  std::vector<double> obj, lb, ub;
  std::string vtype;  // empty: all continuous
  Terms qobj;         // as TVKaddqpterms takes them
  tvktest::LinRows rows;
  std::vector<QcRow> qcs;
};

TVKmodel *build(TVKenv *env, const Data &d) {
  return tvktest::buildqcp(env, "edge", d.obj, d.lb, d.ub, d.vtype, d.qobj, d.rows, d.qcs);
}

struct Log {
  std::string all;
  static int capture(TVKmodel *, void *cbdata, int where, void *usrdata) {
    if (where != TVK_CB_MESSAGE) return 0;
    char *msg = nullptr;
    if (TVKcbget(cbdata, where, TVK_CB_MSG_STRING, &msg) == 0 && msg) static_cast<Log *>(usrdata)->all += msg;
    return 0;
  }
};

const double R2 = std::sqrt(2.0);
const std::string NOTPSD =
    "Q matrix is not positive semi-definite (PSD). Set NonConvex parameter to -1 or 2 to solve model.";
const std::string QCEQ =
    "Quadratic equality constraints are non-convex. Set NonConvex parameter to -1 or 2 to solve model.";
const std::string OBJNOTPSD =
    "Objective Q not PSD (negative diagonal entry). Set NonConvex parameter to -1 or 2 to solve model.";
// Non-convex continuous models are solved as MIPs under NonConvex -1 and
// 2; the search over their products is what is not there yet.
const std::string NOSEARCH = "Unsupported operation: MIP models with quadratic or nonlinear parts";
const char *RETRY = "Continuous model is non-convex -- solving as a MIP";

// min -x - y over x^2 + y^2 <= 4, x, y >= 0: (sqrt 2, sqrt 2).
const Data DISK{{-1, -1}, {0, 0}, {1e100, 1e100}, "", {}, {}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}};
// x^2 + y^2 <= z^2 with z in [-1, 1] is not a cone (z may take either
// sign); z is kept by the objective and the row x + z >= 1/2, so the
// non-convex form reaches the conversion.
const Data TWOSIDED{{0, 0, -1},
                    {-10, -10, -1},
                    {10, 10, 1},
                    "",
                    {},
                    {{{{0, 1}, {2, 1}}, {'>', 0.5}}},
                    {{{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}}};
const Data CIRCLE{{1, 1}, {-10, -10}, {10, 10}, "", {}, {}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '=', 1}}};
// min -x^2 + y^2 over the box [-1, 1]^2 and x + y <= 3/2; the row keeps
// presolve from settling x and y alone, so the form reaches the test.
const Data SADDLE{{0, 0}, {-1, -1}, {1, 1}, "", {{0, 0, -1}, {1, 1, 1}}, {{{{0, 1}, {1, 1}}, {'<', 1.5}}}, {}};
// min x^2 + y^2 + z^2 + xy + yz - x over the box: convex, with
// off-diagonal terms, so the convexity test factorises.
const Data CONVEXQP{{-1, 0, 0}, {-1, -1, -1}, {1, 1, 1}, "", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {0, 1, 1}, {1, 2, 1}},
                    {}, {}};

struct Case {
  const char *name;
  Data model;
  std::vector<std::pair<const char *, const char *>> params;
  int error;            // what TVKoptimize returns
  std::string msg;      // the error text, when error is not 0
  int status;           // when error is 0
  double optimum;       // when status is optimal
  const char *logline;  // a line the log must hold, or null
};

std::vector<Case> cases() {
  return {
      {"disk", DISK, {}, 0, "", TVK_OPTIMAL, -2 * R2, "Presolved model has 1 second-order cone constraint"},
      {"disk without presolve", DISK, {{"Presolve", "0"}}, 0, "", TVK_OPTIMAL, -2 * R2, nullptr},
      {"empty disk",
       {{1, 1}, {-10, -10}, {10, 10}, "", {}, {}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', -1}}},
       {},
       0,
       "",
       TVK_INFEASIBLE,
       0,
       nullptr},
      {"integer square root of 2",
       {{1}, {-10}, {10}, "I", {}, {}, {{{}, {{0, 0, 1}}, '=', 2}}},
       {},
       0,
       "",
       TVK_INFEASIBLE,
       0,
       nullptr},
      {"integer square root of 4", {{1}, {-10}, {10}, "I", {}, {}, {{{}, {{0, 0, 1}}, '=', 4}}}, {}, 0, "",
       TVK_OPTIMAL, -2, nullptr},
      // x^2 >= 9 over [0, 10]: x >= 3; non-convex, so solved as a MIP,
      // whose presolve turns the square into the bound.
      {"square at least 9", {{1}, {0}, {10}, "", {}, {}, {{{}, {{0, 0, -1}}, '<', -9}}}, {}, 0, "", TVK_OPTIMAL,
       3, nullptr},
      // x^2 - 2x <= 3: x in [-1, 3].
      {"univariate interval", {{1}, {-5}, {5}, "", {}, {}, {{{{0, -2}}, {{0, 0, 1}}, '<', 3}}}, {}, 0, "",
       TVK_OPTIMAL, -1, nullptr},
      // x^2 <= 10.5 with x integer: x <= 3.
      {"integer square at most 10.5", {{-1}, {-10}, {10}, "I", {}, {}, {{{}, {{0, 0, 1}}, '<', 10.5}}}, {}, 0, "",
       TVK_OPTIMAL, -3, nullptr},
      // 2x^2 - 2x = 0 with x integer: x in {0, 1}.
      {"binary by its square", {{-1}, {-3}, {3}, "I", {}, {}, {{{{0, -2}}, {{0, 0, 2}}, '=', 0}}}, {}, 0, "",
       TVK_OPTIMAL, -1, nullptr},
      // x^2 - 3x = -2 with x integer: x in {1, 2}.
      {"two integer roots", {{-1}, {0}, {10}, "I", {}, {}, {{{{0, -3}}, {{0, 0, 1}}, '=', -2}}}, {}, 0, "",
       TVK_OPTIMAL, -2, nullptr},
      {"two-sided cone, NonConvex 0", TWOSIDED, {{"NonConvex", "0"}}, TVK_ERROR_Q_NOT_PSD, NOTPSD, 0, 0, nullptr},
      {"two-sided cone", TWOSIDED, {}, TVK_ERROR_NOT_SUPPORTED, NOSEARCH, 0, 0, RETRY},
      {"circle, NonConvex 0", CIRCLE, {{"NonConvex", "0"}}, TVK_ERROR_QCP_EQUALITY_CONSTRAINT, QCEQ, 0, 0, nullptr},
      {"circle, NonConvex 1", CIRCLE, {{"NonConvex", "1"}}, TVK_ERROR_QCP_EQUALITY_CONSTRAINT, QCEQ, 0, 0, nullptr},
      {"circle", CIRCLE, {}, TVK_ERROR_NOT_SUPPORTED, NOSEARCH, 0, 0, RETRY},
      {"saddle objective, NonConvex 0", SADDLE, {{"NonConvex", "0"}}, TVK_ERROR_Q_NOT_PSD, OBJNOTPSD, 0, 0,
       nullptr},
      {"saddle objective, NonConvex 1", SADDLE, {{"NonConvex", "1"}}, TVK_ERROR_Q_NOT_PSD, OBJNOTPSD, 0, 0,
       nullptr},
      {"saddle objective", SADDLE, {}, TVK_ERROR_NOT_SUPPORTED, NOSEARCH, 0, 0, RETRY},
      {"saddle objective, NonConvex 2", SADDLE, {{"NonConvex", "2"}}, TVK_ERROR_NOT_SUPPORTED, NOSEARCH, 0, 0,
       RETRY},
      // Without presolve the convexity test is the first to meet the limit.
      {"convex QP over the soft memory limit", CONVEXQP, {{"Presolve", "0"}, {"SoftMemLimit", "1e-9"}}, 0, "",
       TVK_MEM_LIMIT, 0, nullptr},
      // MemLimit refuses the allocations beyond it: out of memory.
      {"convex QP over the hard memory limit", CONVEXQP, {{"Presolve", "0"}, {"MemLimit", "1e-9"}},
       TVK_ERROR_OUT_OF_MEMORY, "Optimization exhausted available memory", 0, 0, nullptr},
  };
}

struct QcEdge : tvktest::QuietEnv {};

TEST_F(QcEdge, WholeSolvesEndAsWorkedOutByHand) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *m = build(env, c.model);
    ASSERT_NE(m, nullptr);
    TVKenv *menv = TVKgetenv(m);
    Log log;
    ASSERT_EQ(TVKsetintparam(menv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetcallbackfunc(m, Log::capture, &log), 0);
    for (auto [p, v] : c.params) ASSERT_EQ(TVKsetparam(menv, p, v), 0) << p;
    const int rc = TVKoptimize(m);
    EXPECT_EQ(rc, c.error);
    if (c.error) {
      EXPECT_EQ(std::string(TVKgeterrormsg(menv)), c.msg);
    }
    if (c.logline) {
      EXPECT_NE(log.all.find(c.logline), std::string::npos) << log.all;
    }
    if (rc == 0 && c.error == 0) {
      int status = -1;
      ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, c.status);
      if (status == TVK_OPTIMAL && c.status == TVK_OPTIMAL) {
        double z = 0;
        ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
        EXPECT_NEAR(z, c.optimum, 1e-6);
      }
    }
    TVKfreemodel(m);
  }
}

// The presolved disk: one cone (head, x, y) whose head is at most 2,
// through its upper bound or a row of its own; x and y, used directly as
// members, keep their lower bound 0. The presolved model a host gets
// holds the cone as x^2 + y^2 - head^2 <= 0 named cone0.
TEST_F(QcEdge, DiskBecomesOneConeWithItsHeadAtMostTwo) {
  TVKmodel *m = build(env, DISK);
  ASSERT_NE(m, nullptr);
  TVKmodel *p = nullptr;
  ASSERT_EQ(TVKpresolvemodel(m, &p), 0);
  ASSERT_NE(p, nullptr);
  int nq = 0;
  ASSERT_EQ(TVKgetintattr(p, "NumQConstrs", &nq), 0);
  ASSERT_EQ(nq, 1);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(p, "QCName", 0, &name), 0);
  EXPECT_STREQ(name, "cone0");
  int numlnz = 0, numqnz = 0;
  ASSERT_EQ(TVKgetqconstr(p, 0, &numlnz, nullptr, nullptr, &numqnz, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(numlnz, 0);
  ASSERT_EQ(numqnz, 3);
  int qr[3], qc[3];
  double qv[3];
  ASSERT_EQ(TVKgetqconstr(p, 0, &numlnz, nullptr, nullptr, &numqnz, qr, qc, qv), 0);
  int head = -1;
  std::vector<int> members;
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(qr[k], qc[k]);
    if (qv[k] == -1.0) head = qr[k];
    else if (qv[k] == 1.0) members.push_back(qr[k]);
  }
  ASSERT_GE(head, 0);
  ASSERT_EQ(members.size(), 2u);
  double headub = 0;
  ASSERT_EQ(TVKgetdblattrelement(p, "UB", head, &headub), 0);
  int rows = 0;
  ASSERT_EQ(TVKgetintattr(p, "NumConstrs", &rows), 0);
  for (int r = 0; r < rows; r++) {
    int nz = 0, beg[2], ind[1];
    double val[1];
    ASSERT_EQ(TVKgetconstrs(p, &nz, nullptr, nullptr, nullptr, r, 1), 0);
    if (nz != 1) continue;
    ASSERT_EQ(TVKgetconstrs(p, &nz, beg, ind, val, r, 1), 0);
    char sense = 0;
    double rhs = 0;
    ASSERT_EQ(TVKgetcharattrelement(p, "Sense", r, &sense), 0);
    ASSERT_EQ(TVKgetdblattrelement(p, "RHS", r, &rhs), 0);
    if (ind[0] == head && val[0] > 0 && sense != '>') headub = std::fmin(headub, rhs / val[0]);
  }
  EXPECT_NEAR(headub, 2.0, 1e-12);
  for (int j : members) {
    double lb = -1;
    ASSERT_EQ(TVKgetdblattrelement(p, "LB", j, &lb), 0);
    EXPECT_EQ(lb, 0.0);
  }
  TVKfreemodel(p);
  TVKfreemodel(m);
}

// Everything a host can read back of a model.
struct Snapshot {
  int vars = 0, constrs = 0, qconstrs = 0, qnz = 0;
  std::vector<double> lb, ub, obj, rhs, qcrhs;
  std::string vtype, sense, qcsense;
  std::vector<int> cbeg, cind, qrow, qcol;
  std::vector<double> cval, qval;
  std::vector<std::vector<int>> qclind, qcqrow, qcqcol;
  std::vector<std::vector<double>> qclval, qcqval;
  bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(TVKmodel *m) {
  Snapshot s;
  EXPECT_EQ(TVKgetintattr(m, "NumVars", &s.vars), 0);
  EXPECT_EQ(TVKgetintattr(m, "NumConstrs", &s.constrs), 0);
  EXPECT_EQ(TVKgetintattr(m, "NumQConstrs", &s.qconstrs), 0);
  EXPECT_EQ(TVKgetintattr(m, "NumQNZs", &s.qnz), 0);
  const size_t n = static_cast<size_t>(s.vars), r = static_cast<size_t>(s.constrs);
  s.lb.resize(n), s.ub.resize(n), s.obj.resize(n), s.vtype.resize(n);
  EXPECT_EQ(TVKgetdblattrarray(m, "LB", 0, s.vars, s.lb.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(m, "UB", 0, s.vars, s.ub.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(m, "Obj", 0, s.vars, s.obj.data()), 0);
  EXPECT_EQ(TVKgetcharattrarray(m, "VType", 0, s.vars, s.vtype.data()), 0);
  s.rhs.resize(r), s.sense.resize(r);
  if (r > 0) {
    EXPECT_EQ(TVKgetdblattrarray(m, "RHS", 0, s.constrs, s.rhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(m, "Sense", 0, s.constrs, s.sense.data()), 0);
    int nz = 0;
    EXPECT_EQ(TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, s.constrs), 0);
    s.cbeg.resize(r), s.cind.resize(static_cast<size_t>(nz)), s.cval.resize(static_cast<size_t>(nz));
    EXPECT_EQ(TVKgetconstrs(m, &nz, s.cbeg.data(), s.cind.data(), s.cval.data(), 0, s.constrs), 0);
  }
  s.qrow.resize(static_cast<size_t>(s.qnz)), s.qcol.resize(static_cast<size_t>(s.qnz));
  s.qval.resize(static_cast<size_t>(s.qnz));
  int qnz = 0;
  EXPECT_EQ(TVKgetq(m, &qnz, s.qrow.data(), s.qcol.data(), s.qval.data()), 0);
  const size_t q = static_cast<size_t>(s.qconstrs);
  s.qcrhs.resize(q), s.qcsense.resize(q);
  if (q > 0) {
    EXPECT_EQ(TVKgetdblattrarray(m, "QCRHS", 0, s.qconstrs, s.qcrhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(m, "QCSense", 0, s.qconstrs, s.qcsense.data()), 0);
  }
  for (int c = 0; c < s.qconstrs; c++) {
    int nl = 0, nq = 0;
    EXPECT_EQ(TVKgetqconstr(m, c, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
    std::vector<int> li(static_cast<size_t>(nl)), qr(static_cast<size_t>(nq)), qc(static_cast<size_t>(nq));
    std::vector<double> lv(static_cast<size_t>(nl)), qv(static_cast<size_t>(nq));
    EXPECT_EQ(TVKgetqconstr(m, c, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(), qv.data()), 0);
    s.qclind.push_back(li), s.qclval.push_back(lv), s.qcqrow.push_back(qr), s.qcqcol.push_back(qc);
    s.qcqval.push_back(qv);
  }
  return s;
}

// A refused solve presolves a copy: the user's model keeps its bounds
// (which presolve would tighten: x0 + x1 <= 1 bounds both by 1, 2 x2 = 3
// fixes x2), rows, coefficients and quadratic terms, NonConvex 0 making the
// non-convexity an error.
TEST_F(QcEdge, RefusedSolveLeavesTheModelAsGiven) {
  const std::vector<std::pair<Lin, std::pair<char, double>>> rows = {{{{0, 1}, {1, 1}}, {'<', 1}},
                                                                     {{{2, 2}}, {'=', 3}},
                                                                     {{{0, 1}, {3, -2}}, {'>', -4}}};
  const std::vector<std::tuple<const char *, Data, int>> models = {
      {"non-PSD objective",
       {{1, 0, 1, 0}, {0, 0, -5, -5}, {10, 10, 5, 5}, "", {{0, 0, 1}, {1, 1, -2}, {0, 3, 1}}, rows, {}},
       TVK_ERROR_Q_NOT_PSD},
      {"non-PSD constraint",
       {{-1, -1, 0, 1},
        {0, 0, -5, -5},
        {10, 10, 5, 5},
        "",
        {{0, 0, 1}},
        rows,
        {{{{2, 1}}, {{0, 0, 1}, {1, 1, 1}, {3, 3, -1}, {0, 1, 0.5}}, '<', 2}}},
       TVK_ERROR_Q_NOT_PSD},
      {"quadratic equality",
       {{-1, -1, 0, 1}, {0, 0, -5, -5}, {10, 10, 5, 5}, "", {}, rows, {{{{3, 1}}, {{0, 0, 1}, {1, 1, 1}}, '=', 2}}},
       TVK_ERROR_QCP_EQUALITY_CONSTRAINT},
  };
  for (const auto &[name, data, error] : models) {
    SCOPED_TRACE(name);
    TVKmodel *m = build(env, data);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "NonConvex", 0), 0);
    const Snapshot before = snapshot(m);
    EXPECT_EQ(TVKoptimize(m), error);
    EXPECT_TRUE(snapshot(m) == before);
    // A second solve meets the same model and the same refusal.
    EXPECT_EQ(TVKoptimize(m), error);
    EXPECT_TRUE(snapshot(m) == before);
    TVKfreemodel(m);
  }
}

// The conversion for the mixed-integer search refuses a result beyond
// two billion entries: exactly 2000000000 passes, one more stops it, with
// 10025 when PreQLinearize is 1 or more and without error (nothing more
// converted) below.
struct QcSize : tvktest::QuietInternalEnv {};

TEST_F(QcSize, TwoBillionEntriesPassOneMoreStops) {
  const int64_t B = 2000000000;
  struct Row {
    int64_t entries;
    int preqlin, stop, result;
  } rows[] = {
      {0, 1, 0, 0},
      {B, 1, 0, 0},
      {B, -1, 0, 0},
      {B + 1, 1, 1, TVK_ERROR_EXCEED_2B_NONZEROS},
      {B + 1, 2, 1, TVK_ERROR_EXCEED_2B_NONZEROS},
      {B + 1, 0, 1, 0},
      {B + 1, -1, 1, 0},
      {INT64_C(3) * B + INT64_C(2147483647), 1, 1, TVK_ERROR_EXCEED_2B_NONZEROS},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.entries) + " entries, PreQLinearize " + std::to_string(r.preqlin));
    ASSERT_EQ(TVKsetintparam(h, "PreQLinearize", r.preqlin), 0);
    int stop = -1;
    EXPECT_EQ(tvk::qcsizecheck(env, r.entries, &stop), r.result);
    EXPECT_EQ(stop, r.stop);
  }
}

}  // namespace
