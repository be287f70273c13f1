// Every model of the shared regression folders, solved with the user's
// settings by each method (and, for MIPs, each node method), presolve on
// and off, and checked against the model's own data: an optimum by its
// feasibility, optimality conditions and the value its folder's README
// gives; an infeasible or unbounded verdict by the certificate the same
// solve gives with InfUnbdInfo on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

using tvktest::ModelData;

enum class Want { Optimal, Infeasible, Unbounded };
enum class Kind { Lp, Qp, Cone, Mip };

struct Model {
  const char *folder, *file;
  Kind kind;
  Want want;
  double optimum;
  // Cones as head then members, by column index.
  std::vector<std::vector<int>> cones;
  const char *start;  // a MIP start file of the same folder, read before the solve
};

// What each model once did wrong:
//  - wide-dual-hang: the final tightened phase of the dual held free
//    variables at artificial bounds of size 1e30 and went round without a
//    limit check; later, with presolve off, the dual proved the LP
//    infeasible on the record unscaled for the check in the model's units,
//    from a row whose one entering entry (3e-11 on a free slack) its ratio
//    test takes for zero.
//  - wide-unbounded: column C600 is the negative of C474 and their costs
//    add up to more than zero in a maximisation; the dual held C600 at an
//    artificial bound until a relaxed tolerance called it optimal.
//  - wide-infeasible: the dual's certificate had a wrong-signed entry at an
//    infinite bound.
//  - wide-bounds: the dual reported an optimum that broke bounds by 6.7 in
//    the model's units.
//  - wide_eq_*: the dual run that was to hand over to sifting handed the
//    LP to the primal instead, and that internal hand-over came back as
//    the status.
//  - km_inf: the barrier without crossover ended in numerical trouble.
//  - pwl_*: the log forwarding of the MIP path read a freed model; presolve
//    left a piece ending past a bound it had tightened.
//  - qp_inf_segv: the QP primal's proof re-solve read a basis never set.
//  - CVXQP1_M_x1e3: the barrier's objective scaling stopped at a floor.
//  - cone_*: the barrier gave cone members the width of their bounds as
//    their upper bound.
//  - nodemethod0_eq, atm_5_10_1, issue-2446: the primal start at the nodes
//    kept a fixed status on a column whose range had opened again.
//  - jssp_ft06 with a partial start: a completion that violated the
//    presolved model went to the repair that is not built.
const Model MODELS[] = {
    {"lp-regressions", "wide-dual-hang.mps.gz", Kind::Lp, Want::Optimal, 9.428195964e9, {}, nullptr},
    {"lp-regressions", "wide-unbounded.mps.gz", Kind::Lp, Want::Unbounded, 0, {}, nullptr},
    {"lp-regressions", "wide-infeasible.mps.gz", Kind::Lp, Want::Infeasible, 0, {}, nullptr},
    {"lp-regressions", "wide-bounds.mps.gz", Kind::Lp, Want::Optimal, 1.657438587e9, {}, nullptr},
    {"lp-regressions", "wide_eq_10x2000.mps.gz", Kind::Lp, Want::Unbounded, 0, {}, nullptr},
    {"lp-regressions", "wide_eq_200x100000.mps.gz", Kind::Lp, Want::Unbounded, 0, {}, nullptr},
    {"lp-regressions", "km_inf.mps", Kind::Lp, Want::Infeasible, 0, {}, nullptr},
    {"lp-regressions", "pwl_min.lp", Kind::Mip, Want::Optimal, 2.1483, {}, nullptr},
    {"lp-regressions", "pwl_nonconvex_presolve.lp", Kind::Mip, Want::Optimal, -37.2444852204, {}, nullptr},
    {"qp-regressions", "qp_inf_segv.lp", Kind::Qp, Want::Infeasible, 0, {}, nullptr},
    {"qp-regressions", "CVXQP1_M_x1e3.mps.gz", Kind::Qp, Want::Optimal, 1.0875115673e9, {}, nullptr},
    {"qp-regressions", "cone_head_ub.lp", Kind::Cone, Want::Optimal, -0.5, {{0, 1, 2}}, nullptr},
    {"qp-regressions", "cone_fixedmembers.lp", Kind::Cone, Want::Optimal, 5, {{0, 1, 2}}, nullptr},
    {"qp-regressions", "socp_fixedhead.lp", Kind::Cone, Want::Optimal, -0.1807143080, {{0, 1, 2}}, nullptr},
    {"mip-regressions", "nodemethod0_eq.mps", Kind::Mip, Want::Optimal, -3, {}, nullptr},
    {"mip-regressions", "jssp_ft06.mps.gz", Kind::Mip, Want::Optimal, 55, {}, "jssp_ft06_partial.mst"},
    {"mip", "atm_5_10_1.mps.gz", Kind::Mip, Want::Optimal, 59704.0200941, {}, nullptr},
    {"mip", "issue-2446.mps.gz", Kind::Mip, Want::Optimal, -785.35523631, {}, nullptr},
};

// One solve: a model, the method (the node method for MIPs), presolve,
// and the thread count (0: the default).
struct Case {
  const Model *model;
  int method, presolve, threads;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.model->file << " method " << c.method << " presolve " << c.presolve << " threads " << c.threads;
}

std::string casename(const ::testing::TestParamInfo<Case> &info) {
  std::string s = info.param.model->file;
  s = s.substr(0, s.find('.'));
  for (char &c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  auto num = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
  s += "_M" + num(info.param.method) + "_P" + num(info.param.presolve);
  if (info.param.threads) s += "_T" + std::to_string(info.param.threads);
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Model &m : MODELS) {
    std::vector<int> methods = {-1, 0, 1, 2};
    if (m.kind == Kind::Lp) methods.push_back(6);
    for (int method : methods)
      for (int presolve : {-1, 0}) {
        if (m.kind == Kind::Mip && m.start == nullptr && std::string(m.folder) != "lp-regressions") {
          for (int threads : {1, 4}) all.push_back({&m, method, presolve, threads});
        } else {
          all.push_back({&m, method, presolve, 0});
        }
      }
  }
  return all;
}

// Solves that take seconds in a release build (the wide LP of 100,000
// columns by the dual and PDHG, a million PDHG iterations on one of the
// widely scaled LPs).
bool slow(const Case &c) {
  const std::string f = c.model->file;
  if (f == "wide_eq_200x100000.mps.gz") return c.method == 1 || c.method == 6;
  return f == "wide-dual-hang.mps.gz" && c.method == 6 && c.presolve == 0;
}

// The value of the piecewise-linear objective terms at x, from the
// breakpoints the model holds, extended by the end slopes.
double pwlvalue(TVKmodel *model, const std::vector<double> &x) {
  double v = 0;
  for (int j = 0; j < static_cast<int>(x.size()); j++) {
    int np = 0;
    EXPECT_EQ(TVKgetpwlobj(model, j, &np, nullptr, nullptr), 0);
    if (np == 0) continue;
    std::vector<double> px(np), py(np);
    EXPECT_EQ(TVKgetpwlobj(model, j, &np, px.data(), py.data()), 0);
    if (np == 1) {
      v += py[0];
      continue;
    }
    int k = 0;
    while (k + 2 < np && x[j] > px[k + 1]) k++;
    double t = (x[j] - px[k]) / (px[k + 1] - px[k]);
    v += py[k] + t * (py[k + 1] - py[k]);
  }
  return v;
}

struct Regressions : ModelHost, ::testing::WithParamInterface<Case> {
  std::string file;

  // Reads the model and sets the case's parameters; false when the shared
  // data is not there.
  bool load(bool infunbdinfo) {
    const Case &c = GetParam();
    file = shareddatafile(c.model->folder, c.model->file);
    if (file.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
    adopt(m);
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, c.model->kind == Kind::Mip ? "NodeMethod" : "Method", c.method), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", c.presolve), 0);
    if (c.threads) {
      EXPECT_EQ(TVKsetintparam(e, "Threads", c.threads), 0);
    }
    if (infunbdinfo) {
      EXPECT_EQ(TVKsetintparam(e, "InfUnbdInfo", 1), 0);
    }
    // A run that goes round without end must fail the test, not hang it.
    EXPECT_EQ(TVKsetdblparam(e, "TimeLimit", 120), 0);
    if (c.model->start) {
      EXPECT_EQ(TVKread(model, shareddatafile(c.model->folder, c.model->start).c_str()), 0) << msg();
    }
    return true;
  }

  int intattr(const char *name) {
    int v = -999;
    EXPECT_EQ(TVKgetintattr(model, name, &v), 0) << name;
    return v;
  }
  std::vector<double> dbls(const char *name, int count) {
    std::vector<double> v(count, NAN);
    EXPECT_EQ(TVKgetdblattrarray(model, name, 0, count, v.data()), 0) << name << ": " << msg();
    return v;
  }

  void checkoptimum() {
    const Model &mod = *GetParam().model;
    ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
    if (mod.kind == Kind::Lp && GetParam().method != 6) {
      // A simplex that once went round without end must now end well
      // inside its limit.
      double runtime = 1e100;
      EXPECT_EQ(TVKgetdblattr(model, "Runtime", &runtime), 0);
      EXPECT_LT(runtime, 30.0);
    }
    ModelData d = tvktest::readmodeldata(model);
    std::vector<double> x = dbls("X", d.n);
    // A basis from crossover or the simplex gives the optimum to rounding;
    // an interior point (QPs and cones) to the barrier's tolerances.
    double tol = mod.kind == Kind::Lp ? 1e-9 : mod.kind == Kind::Mip ? 1e-6 : 1e-6;
    double value = tvktest::objectivevalue(d, x) + pwlvalue(model, x), scale = std::max(1.0, std::fabs(mod.optimum));
    EXPECT_NEAR(value, mod.optimum, tol * scale);
    double objval = NAN;
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, mod.optimum, tol * scale);
    tvktest::Violations v = tvktest::primalviolations(d, x);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.integrality, 1e-5);
    for (const auto &cone : mod.cones) {
      double sq = 0;
      for (size_t k = 1; k < cone.size(); k++) sq += x[cone[k]] * x[cone[k]];
      EXPECT_GE(x[cone[0]], std::sqrt(sq) - 1e-6 * std::max(1.0, std::fabs(x[cone[0]]))) << "cone at " << cone[0];
    }
    if (mod.kind == Kind::Mip) {
      double bound = NAN;
      EXPECT_EQ(TVKgetdblattr(model, "ObjBound", &bound), 0);
      EXPECT_LE(d.sense * (bound - mod.optimum), 1e-6 * scale) << "bound past the optimum";
    }
    if (mod.kind == Kind::Lp || mod.kind == Kind::Qp) {
      // An answer without a basis is the barrier's interior point.
      int vbasis = 0;
      bool interior = d.n > 0 && TVKgetintattrelement(model, "VBasis", 0, &vbasis) != 0;
      v = tvktest::kktviolations(d, x, dbls("Pi", d.m), interior);
      EXPECT_LE(v.dualsign, 1e-6);
      // A product of two quantities that each meet their tolerance.
      EXPECT_LE(v.compl_, 1e-5);
    }
  }

  // A verdict of infeasible or unbounded; "infeasible or unbounded" only
  // where presolve's dual reductions may have decided it.
  void checkverdict(int want) {
    int st = intattr("Status");
    if (GetParam().presolve != 0 && st == TVK_INF_OR_UNBD) return;
    EXPECT_EQ(st, want);
  }

  // With InfUnbdInfo on the same settings end with a definite verdict. An
  // LP's verdict comes with its certificate from the simplex methods; the
  // barrier and PDHG decide by their own certificate and need not hand one
  // out, but one they give must hold.
  void checkcertificate(int want) {
    ASSERT_TRUE(load(true));
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), want);
    const Case &c = GetParam();
    if (c.model->kind != Kind::Lp) return;
    ModelData d = tvktest::readmodeldata(model);
    const char *name = want == TVK_INFEASIBLE ? "FarkasDual" : "UnbdRay";
    int count = want == TVK_INFEASIBLE ? d.m : d.n;
    std::vector<double> cert(count, NAN);
    int rc = TVKgetdblattrarray(model, name, 0, count, cert.data());
    if ((c.method == 2 || c.method == 6) && rc == TVK_ERROR_DATA_NOT_AVAILABLE) return;
    ASSERT_EQ(rc, 0) << name << ": " << msg();
    EXPECT_EQ(want == TVK_INFEASIBLE ? tvktest::farkasfails(d, cert) : tvktest::rayfails(d, cert), "");
  }
};

TEST_P(Regressions, AnswersTheReadmeCheckedFromTheData) {
  const Case &c = GetParam();
  if (UNDER_SANITIZER && slow(c)) GTEST_SKIP() << "too slow under a sanitizer";
  if (!load(false)) GTEST_SKIP() << "no shared data";
  int rc = TVKoptimize(model);
  ASSERT_EQ(rc, 0) << msg();
  switch (c.model->want) {
    case Want::Optimal:
      checkoptimum();
      break;
    case Want::Infeasible:
      checkverdict(TVK_INFEASIBLE);
      checkcertificate(TVK_INFEASIBLE);
      break;
    case Want::Unbounded:
      checkverdict(TVK_UNBOUNDED);
      checkcertificate(TVK_UNBOUNDED);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFolders, Regressions, ::testing::ValuesIn(cases()), casename);

}  // namespace
