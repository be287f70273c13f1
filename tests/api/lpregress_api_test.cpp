// LPs on which the simplex once failed, from the shared regression folder:
// random sparse rows whose coefficients spread from 1e-7 to 1e7, and wide
// LPs of many more columns than rows, each with an answer known by
// construction. They are solved through the public calls with the user's
// settings (every parameter at its default but the method and presolve)
// and checked against the model's own data, read back through the query
// calls: an optimum by its objective and optimality conditions, an
// unbounded LP by its ray, an infeasible one by its Farkas dual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// A file of the shared regression folder beside the source tree, or beside
// the folder of work trees the source tree stands in; "" when missing.
std::string regressionfile(const std::string &name) {
  for (const char *rel : {"/lp-regressions/", "/../../../shared/data/lp-regressions/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + name).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}

// The model as read, column-wise, in its own units and sense.
struct Data {
  int n = 0, m = 0, sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

// Largest violations, each relative to the size of what it measures.
struct Violations {
  double primal = 0, dualsign = 0, dualres = 0, compl_ = 0;
};

// What a model of the folder is by construction.
enum Answer { OPTIMAL, UNBOUNDED, INFEASIBLE };

struct Regression {
  const char *file;
  Answer answer;
  double optimum;  // of an optimal one
  bool everysetting;  // false: too large to be solved with each method in a test
};

std::ostream &operator<<(std::ostream &o, const Regression &r) { return o << r.file; }

// The settings a user runs: the automatic choice, the primal and the dual
// simplex, each with and without presolve; -1 is the default of both.
struct Setting {
  int method, presolve;
};
const Setting SETTINGS[] = {{-1, -1}, {-1, 0}, {0, -1}, {0, 0}, {1, -1}, {1, 0}};

struct LpRegressions : ModelHost {
  // Reads the file with the given method and presolve; false when the
  // shared data is not there.
  bool load(const char *name, int method, int presolve) {
    std::string f = regressionfile(name);
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    setup(method, presolve);
    return true;
  }
  void setup(int method, int presolve) {
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    // The dual once went round without end on these models, past every
    // limit: the test would wait for ever rather than fail.
    EXPECT_EQ(TVKsetdblparam(e, "TimeLimit", 60), 0);
  }
  void setint(const char *name, int value) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), name, value), 0); }

  Data data() {
    Data d;
    d.n = intattr("NumVars");
    d.m = intattr("NumConstrs");
    d.sense = intattr("ModelSense");
    d.objcon = dblattr("ObjCon");
    d.obj = dbls("Obj");
    d.lb = dbls("LB");
    d.ub = dbls("UB");
    d.rhs = dbls("RHS");
    d.rsense = chars("Sense");
    int nz = 0;
    EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, d.n), 0);
    d.beg.assign(d.n + 1, 0);
    d.ind.assign(nz + 1, 0);
    d.val.assign(nz + 1, 0);
    EXPECT_EQ(TVKgetvars(model, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n), 0);
    d.beg[d.n] = nz;
    return d;
  }

  // The optimality conditions of x and the row duals pi in the host's
  // terms; the reduced costs are formed from pi here, not read.
  static Violations check(const Data &d, const std::vector<double> &x, const std::vector<double> &pi) {
    Violations v;
    const double big = 1e30, tol = 1e-6;
    std::vector<double> act(d.m, 0.0), actsize(d.m, 1.0);
    for (int j = 0; j < d.n; j++) {
      double r = d.obj[j], rsize = std::max(1.0, std::fabs(d.obj[j]));
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        int i = d.ind[e];
        act[i] += d.val[e] * x[j];
        actsize[i] = std::max(actsize[i], std::fabs(d.val[e] * x[j]));
        r -= d.val[e] * pi[i];
        rsize = std::max(rsize, std::fabs(d.val[e] * pi[i]));
      }
      double l = d.lb[j], u = d.ub[j], scale = std::max(1.0, std::fabs(x[j]));
      v.primal = std::max({v.primal, (l - x[j]) / scale, (x[j] - u) / scale});
      // In minimisation form: r >= 0 away from an upper bound, <= 0 away
      // from a lower one; a nonzero r holds x at the bound it points to.
      double drc = d.sense * r;
      double up = u >= big ? big : u - x[j], low = l <= -big ? big : x[j] - l;
      if (up > tol * scale) v.dualsign = std::max(v.dualsign, -drc / rsize);
      if (low > tol * scale) v.dualsign = std::max(v.dualsign, drc / rsize);
      double dist = drc > 0 ? low : drc < 0 ? up : 0.0;
      if (dist < big) v.compl_ = std::max(v.compl_, std::fabs(drc) * dist / rsize / scale);
    }
    for (int i = 0; i < d.m; i++) {
      double s = d.rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(d.rhs[i]));
      char c = d.rsense[i];
      double viol = c == '=' ? std::fabs(s) : c == '<' ? -s : s;
      v.primal = std::max(v.primal, viol / scale);
      double dpi = d.sense * pi[i];
      if (c == '<') v.dualsign = std::max(v.dualsign, dpi);
      if (c == '>') v.dualsign = std::max(v.dualsign, -dpi);
      if (c != '=') v.compl_ = std::max(v.compl_, std::fabs(dpi * s) / scale);
    }
    return v;
  }

  // The optimum the solve reports, against the known objective and the
  // optimality conditions.
  void expectoptimum(double optimum) {
    ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
    EXPECT_LT(dblattr("Runtime"), 30.0);
    Data d = data();
    std::vector<double> x = dbls("X"), pi = dbls("Pi");
    double objval = d.objcon;
    for (int j = 0; j < d.n; j++) objval += d.obj[j] * x[j];
    EXPECT_NEAR(objval, optimum, 1e-9 * optimum);
    EXPECT_NEAR(dblattr("ObjVal"), optimum, 1e-9 * optimum);
    Violations v = check(d, x, pi);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.dualsign, 1e-6);
    // A product of two quantities that each meet their tolerance.
    EXPECT_LE(v.compl_, 1e-5);
  }

  // The ray the solve reports: A r within the row senses, r within the
  // bounds' directions and an objective that improves along it.
  void expectray() {
    ASSERT_EQ(intattr("Status"), TVK_UNBOUNDED);
    Data d = data();
    std::vector<double> ray = dbls("UnbdRay");
    double gain = 0, size = 0;
    std::vector<double> ar(d.m, 0.0), arsize(d.m, 0.0);
    for (int j = 0; j < d.n; j++) {
      gain += d.sense * -d.obj[j] * ray[j];
      size = std::max(size, std::fabs(ray[j]));
      if (ray[j] > 0) {
        EXPECT_GE(d.ub[j], 1e30) << "column " << j;
      } else if (ray[j] < 0) {
        EXPECT_LE(d.lb[j], -1e30) << "column " << j;
      }
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        ar[d.ind[e]] += d.val[e] * ray[j];
        arsize[d.ind[e]] = std::max(arsize[d.ind[e]], std::fabs(d.val[e] * ray[j]));
      }
    }
    ASSERT_GT(size, 0);
    EXPECT_GT(gain, 0);
    for (int i = 0; i < d.m; i++) {
      double tol = 1e-9 * std::max(1.0, arsize[i]);
      char c = d.rsense[i];
      if (c == '=' || c == '<') {
        EXPECT_LE(ar[i], tol) << "row " << i;
      }
      if (c == '=' || c == '>') {
        EXPECT_GE(ar[i], -tol) << "row " << i;
      }
    }
  }

  // "" when y, taken with the given sign, proves the LP infeasible: y_i >= 0
  // on '<' and <= 0 on '>' rows, (A^T y)_j of the sign that keeps its bound
  // term finite at an infinite bound (zero up to 1e-9 of its terms), and
  // the least y^T A x over the bounds above y^T b.
  static std::string farkasfails(const Data &d, const std::vector<double> &y, double sign) {
    std::string err;
    double yb = 0, low = 0, size = 0;
    for (int i = 0; i < d.m; i++) {
      double v = sign * y[i];
      if ((d.rsense[i] == '<' && v < 0) || (d.rsense[i] == '>' && v > 0)) err += "y" + std::to_string(i) + " sign; ";
      yb += v * d.rhs[i];
      size += std::fabs(v * d.rhs[i]);
    }
    for (int j = 0; j < d.n; j++) {
      double g = 0, terms = 0;
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        g += sign * y[d.ind[e]] * d.val[e];
        terms += std::fabs(y[d.ind[e]] * d.val[e]);
      }
      if (std::fabs(g) <= 1e-9 * terms) continue;
      double bound = g > 0 ? d.lb[j] : d.ub[j];
      if (std::fabs(bound) >= 1e30) {
        err += "column " + std::to_string(j) + " unbounded; ";
        continue;
      }
      low += g * bound;
      size += std::fabs(g * bound);
    }
    if (!(low - yb > 1e-9 * (1 + size))) err += "no gap; ";
    return err;
  }

  void expectfarkas() {
    ASSERT_EQ(intattr("Status"), TVK_INFEASIBLE);
    Data d = data();
    std::vector<double> y = dbls("FarkasDual");
    std::string plus = farkasfails(d, y, 1), minus = farkasfails(d, y, -1);
    EXPECT_TRUE(plus.empty() || minus.empty()) << plus << " / " << minus;
  }
};

struct LpRegressionTable : LpRegressions, ::testing::WithParamInterface<Regression> {};

// Every setting ends with the model's answer: the optimum, or a verdict
// that InfUnbdInfo 1 then confirms by its certificate.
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
TEST_P(LpRegressionTable, EverySettingEndsWithTheModelsAnswer) {
  const Regression &r = GetParam();
  for (const Setting &s : SETTINGS) {
    if (!r.everysetting && (s.method != -1 || s.presolve != -1)) continue;
    SCOPED_TRACE(testing::Message() << "Method " << s.method << ", Presolve " << s.presolve);
    if (!load(r.file, s.method, s.presolve)) GTEST_SKIP() << "no regression data";
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    if (r.answer == OPTIMAL) {
      expectoptimum(r.optimum);
      continue;
    }
    int status = intattr("Status");
    int definite = r.answer == UNBOUNDED ? TVK_UNBOUNDED : TVK_INFEASIBLE;
    // Presolve's dual reductions may decide the model first; their verdict
    // is "infeasible or unbounded" while DualReductions is on.
    if (s.presolve != 0)
      EXPECT_TRUE(status == definite || status == TVK_INF_OR_UNBD) << status;
    else
      EXPECT_EQ(status, definite);
    // With InfUnbdInfo 1 the verdict is definite and comes with its proof.
    ASSERT_TRUE(load(r.file, s.method, s.presolve));
    setint("InfUnbdInfo", 1);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    if (r.answer == UNBOUNDED)
      expectray();
    else
      expectfarkas();
  }
}

INSTANTIATE_TEST_SUITE_P(Readme, LpRegressionTable,
                         ::testing::Values(Regression{"wide-dual-hang.mps.gz", OPTIMAL, 9.428195964e9, true},
                                           Regression{"wide-unbounded.mps.gz", UNBOUNDED, 0, true},
                                           Regression{"wide-infeasible.mps.gz", INFEASIBLE, 0, true},
                                           Regression{"wide-bounds.mps.gz", OPTIMAL, 1.657438587e9, true},
                                           Regression{"wide_eq_10x2000.mps.gz", UNBOUNDED, 0, true},
                                           Regression{"wide_eq_200x100000.mps.gz", UNBOUNDED, 0, false}),
                         [](const ::testing::TestParamInfo<Regression> &info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// 20,000 columns over 10 rows of '<', enough for the dual's automatic
// choice of sifting. Column 0 has cost -1, entries -1 in every row and no
// upper bound, so x0 = t is an improving ray from the origin; the other
// columns lie in [0, 3] with up to three entries from 1 to 9.
void widemodel(ModelHost &h) {
  const int n = 20000, m = 10;
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 3.0), rhs(m), val;
  std::vector<int> beg(n), len(n), ind;
  ub[0] = 1e100;
  for (int j = 0; j < n; j++) {
    obj[j] = j == 0 ? -1.0 : (j % 3 == 0 ? -1.0 : 1.0) * (1 + (j * 7919 % 1000) / 1000.0);
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; i++) {
      if (j != 0 && (i * 31 + j * 17) % 4 != 0) continue;
      ind.push_back(i);
      val.push_back(j == 0 ? -1.0 : 1 + (i + j) % 9);
    }
    len[j] = static_cast<int>(ind.size()) - beg[j];
  }
  for (int i = 0; i < m; i++) rhs[i] = 10 + i;
  std::string sense(m, '<');
  TVKmodel *mm = nullptr;
  ASSERT_EQ(TVKloadmodel(h.env, &mm, "wide", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
            0);
  h.adopt(mm);
}

// The dual run that starts sifting hands an LP without a dual feasible
// start to the primal: the primal must take it on, not the user see the
// internal code of the hand-over (-1004) as the status. Both ways to
// sifting: the automatic choice on a model wide enough, and Sifting 2.
struct Sift {
  const char *file;  // nullptr: the generated wide model
  int presolve, sifting;
};
const Sift SIFTS[] = {{nullptr, 0, -1}, {"wide_eq_10x2000.mps.gz", 0, 2}, {"wide_eq_10x2000.mps.gz", -1, 2}};

TEST_F(LpRegressions, SiftingCarriesOnAfterTheDualHandsOver) {
  for (const Sift &c : SIFTS) {
    SCOPED_TRACE(testing::Message() << (c.file ? c.file : "wide") << ", Presolve " << c.presolve << ", Sifting "
                                    << c.sifting);
    for (int infunbd : {0, 1}) {
      if (c.file) {
        if (!load(c.file, 1, c.presolve)) GTEST_SKIP() << "no regression data";
      } else {
        TVKfreemodel(model);
        model = nullptr;
        widemodel(*this);
        setup(1, c.presolve);
      }
      setint("Sifting", c.sifting);
      setint("InfUnbdInfo", infunbd);
      ASSERT_EQ(TVKoptimize(model), 0) << msg();
      int status = intattr("Status");
      if (infunbd)
        expectray();
      else if (c.presolve != 0)
        EXPECT_TRUE(status == TVK_UNBOUNDED || status == TVK_INF_OR_UNBD) << status;
      else
        EXPECT_EQ(status, TVK_UNBOUNDED);
    }
  }
}

}  // namespace
