// LP presolve through the public header: Netlib LPs solved through the
// presolved model and postsolve, the dual form, the presolved model handed
// to the host, warm starts crushed onto the presolved LP, a time limit met
// inside presolve, a model presolve removes completely, and the presolved
// model repeating byte for byte.
// Answers are checked against published optima, hand-solved models and the
// solve without presolve.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct Row {
  std::vector<std::pair<int, double>> entries;
  char sense;
  double rhs;
};

// The Netlib instances of the shared folder, sorted.
std::vector<std::string> allnetlib() {
  std::vector<std::string> names;
  std::string any = netlibfile("afiro.mps.gz");
  if (any.empty()) return names;
  std::string dir = std::filesystem::path(any).parent_path().string();
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::string f = e.path().filename().string();
    if (f.ends_with(".mps.gz")) names.push_back(f.substr(0, f.size() - 7));
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct PresolveApi : ModelHost {
  TVKenv *menv() { return TVKgetenv(model); }
  void setint(const char *name, int v) { ASSERT_EQ(TVKsetintparam(menv(), name, v), 0) << name; }
  void build(int sense, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
             const std::vector<Row> &rows, double objcon = 0.0) {
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    int n = static_cast<int>(obj.size());
    ASSERT_EQ(TVKnewmodel(env, &m, "lp", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    adopt(m);
    for (const Row &r : rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto &e : r.entries) ind.push_back(e.first), val.push_back(e.second);
      ASSERT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, r.rhs, nullptr),
                0);
    }
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
    ASSERT_EQ(TVKsetdblattr(model, "ObjCon", objcon), 0);
    ASSERT_EQ(update(), 0);
  }
  bool readnetlib(const std::string &name) {
    std::string f = netlibfile(name + ".mps.gz");
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    return model != nullptr;
  }
  int optimize() { return TVKoptimize(model); }
  int containing(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  // Primal and dual feasibility and complementarity of the reported
  // solution, from the model's data (minimisation form of the objective).
  void expectoptimal(double tol) {
    int n = intattr("NumVars"), m = intattr("NumConstrs");
    std::vector<double> x = dbls("X"), pi = dbls("Pi"), rc = dbls("RC"), lb = dbls("LB"), ub = dbls("UB");
    std::vector<double> rhs = dbls("RHS"), obj = dbls("Obj");
    std::string sense = chars("Sense");
    double s = intattr("ModelSense");
    std::vector<double> act(static_cast<size_t>(m), 0.0), dj(obj);
    double scale = 1.0;
    for (int j = 0; j < n; j++) {
      for (auto &[i, a] : column(j)) {
        act[static_cast<size_t>(i)] += a * x[static_cast<size_t>(j)];
        dj[static_cast<size_t>(j)] -= a * pi[static_cast<size_t>(i)];
      }
      scale = std::max(scale, std::fabs(x[static_cast<size_t>(j)]));
    }
    for (int j = 0; j < n; j++) {
      size_t k = static_cast<size_t>(j);
      double t = tol * std::max(1.0, std::fabs(x[k]));
      EXPECT_GE(x[k], lb[k] - t) << "column " << j;
      EXPECT_LE(x[k], ub[k] + t) << "column " << j;
      EXPECT_NEAR(rc[k], dj[k], tol * std::max(1.0, std::fabs(obj[k]))) << "reduced cost of column " << j;
      double d = s * rc[k];
      if (d > tol && x[k] > lb[k] + t) ADD_FAILURE() << "column " << j << " above its lower bound with d " << d;
      if (d < -tol && x[k] < ub[k] - t) ADD_FAILURE() << "column " << j << " below its upper bound with d " << d;
    }
    for (int i = 0; i < m; i++) {
      size_t k = static_cast<size_t>(i);
      double t = tol * std::max(1.0, std::fabs(rhs[k]));
      double y = s * pi[k];
      if (sense[k] != '>' && act[k] > rhs[k] + t) ADD_FAILURE() << "row " << i << " above its side";
      if (sense[k] != '<' && act[k] < rhs[k] - t) ADD_FAILURE() << "row " << i << " below its side";
      if ((sense[k] == '<' && y > tol) || (sense[k] == '>' && y < -tol)) ADD_FAILURE() << "dual sign of row " << i;
      if (sense[k] != '=' && std::fabs(act[k] - rhs[k]) > t && std::fabs(y) > tol)
        ADD_FAILURE() << "row " << i << " slack with dual " << y;
    }
  }
};

// ---- Through the presolved model and back ---------------------------------

// Solved through the presolved model, an instance comes back with the
// optimum of its solve without presolve, a point that meets the optimality
// conditions of the model, and a basis that re-solves the model without
// presolve in no iteration; with samevalues also with the very values and
// duals. (A degenerate instance may end at another optimal vertex, or with
// other optimal duals.)
void identity(PresolveApi &t, const std::string &name, bool samevalues, int *resolves = nullptr) {
  SCOPED_TRACE(name);
  if (!t.readnetlib(name)) GTEST_SKIP() << "no " << name;
  // One thread: with more, the default method races the barrier by the
  // clock, and the basis the winner leaves differs from run to run.
  t.setint("Threads", 1);
  t.setint("Presolve", 0);
  ASSERT_EQ(t.optimize(), 0) << t.msg();
  ASSERT_EQ(t.intattr("Status"), 2);
  double plain = t.dblattr("ObjVal");
  std::vector<double> x0 = t.dbls("X"), pi0 = t.dbls("Pi");
  ASSERT_EQ(TVKreset(t.model, 0), 0);
  t.setint("Presolve", 2);
  t.setint("PreDual", 0);
  t.lines.clear();
  ASSERT_EQ(t.optimize(), 0) << t.msg();
  ASSERT_EQ(t.intattr("Status"), 2);
  EXPECT_EQ(t.containing("Presolved: "), 1);
  // Without a count to add to, the postsolved basis must be optimal as it
  // is; with one, the instances whose basis needed a re-solve are counted.
  int extra = t.containing("Extra simplex iterations after uncrush");
  if (resolves) *resolves += extra > 0;
  else EXPECT_EQ(extra, 0);
  double tol = 1e-6 * std::max(1.0, std::fabs(plain));
  EXPECT_NEAR(t.dblattr("ObjVal"), plain, tol);
  std::vector<double> x = t.dbls("X"), pi = t.dbls("Pi");
  for (size_t j = 0; samevalues && j < x.size(); j++)
    EXPECT_NEAR(x[j], x0[j], 1e-6 * std::max(1.0, std::fabs(x0[j]))) << j;
  for (size_t i = 0; samevalues && i < pi.size(); i++)
    EXPECT_NEAR(pi[i], pi0[i], 1e-6 * std::max(1.0, std::fabs(pi0[i]))) << i;
  t.expectoptimal(1e-5);
  std::vector<int> vb = t.ints("VBasis"), cb = t.ints("CBasis");
  ASSERT_EQ(TVKreset(t.model, 0), 0);
  ASSERT_EQ(TVKsetintattrarray(t.model, "VBasis", 0, static_cast<int>(vb.size()), vb.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(t.model, "CBasis", 0, static_cast<int>(cb.size()), cb.data()), 0);
  t.setint("Presolve", 0);
  ASSERT_EQ(t.optimize(), 0) << t.msg();
  EXPECT_EQ(t.intattr("Status"), 2);
  EXPECT_EQ(t.dblattr("IterCount"), 0);
  EXPECT_NEAR(t.dblattr("ObjVal"), plain, tol);
}

TEST_F(PresolveApi, NetlibLpsSolveThroughThePresolvedModel) {
  for (const char *name : {"afiro", "sc50b", "adlittle", "blend", "share2b", "boeing1", "kb2", "stocfor1"}) {
    // The reductions reach these instances; a degenerate one may come back
    // at another optimal vertex or with other optimal duals.
    identity(*this, name, false);
    if (HasFatalFailure()) return;
  }
}

TEST_F(PresolveApi, EveryNetlibLpSolvesThroughThePresolvedModel) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::vector<std::string> names = allnetlib();
  if (names.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  EXPECT_EQ(names.size(), 91u);
  int resolves = 0;
  std::string which;
  for (const std::string &name : names) {
    int before = resolves;
    identity(*this, name, false, &resolves);
    if (resolves > before) which += " " + name;
  }
  std::printf("re-solved after uncrush: %d of %zu instances%s\n", resolves, names.size(), which.c_str());
  EXPECT_LE(resolves, 3) << which;
}

// ---- The dual form ----------------------------------------------------------

TEST_F(PresolveApi, TheDualFormAndTheTryBothPathFindTheOptimum) {
  struct Case {
    const char *name;
    double optimum;
  } cases[] = {{"afiro", -464.753142857}, {"sc50b", -70.0}, {"adlittle", 225494.963162}, {"share2b", -415.732240741}};
  for (const Case &c : cases) {
    for (int predual : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " PreDual " << predual);
      if (!readnetlib(c.name)) GTEST_SKIP() << "no " << c.name;
      setint("PreDual", predual);
      setint("Threads", 2);
      ASSERT_EQ(optimize(), 0) << msg();
      EXPECT_EQ(intattr("Status"), 2);
      EXPECT_NEAR(dblattr("ObjVal"), c.optimum, 1e-7 * std::max(1.0, std::fabs(c.optimum)));
      expectoptimal(1e-5);
    }
  }
}

// A dual that presolve leaves whole: the simplex solves the dual itself
// and comes back through it, the other methods through its presolved
// model; each ends at the optimum with a full solution.
TEST_F(PresolveApi, ADualThatPresolveLeavesWholeSolvesByEveryMethod) {
  // min 3x + 2y + 4z, x + 2y + 3z >= 5, 2x + y + z >= 4, x, y, z >= 0:
  // optimum 7 at (1, 2, 0).
  for (int method : {0, 1, 2, 6}) {
    SCOPED_TRACE(method);
    build(1, {3, 2, 4}, {0, 0, 0}, {1e100, 1e100, 1e100},
          {{{{0, 1}, {1, 2}, {2, 3}}, '>', 5}, {{{0, 2}, {1, 1}, {2, 1}}, '>', 4}});
    setint("PreDual", 1);
    setint("Method", method);
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), 7.0, method == 6 ? 1e-4 : 1e-9);
    expectoptimal(method == 6 ? 1e-4 : 1e-7);
  }
}

// An infeasible LP whose dual presolve would read it as unbounded still
// reports its status for the primal.
TEST_F(PresolveApi, TheDualFormReportsThePrimalsStatus) {
  //   x + y >= 4, x + y <= 2: infeasible. min x + y, x, y >= 0.
  build(1, {1, 1}, {0, 0}, {1e100, 1e100}, {{{{0, 1}, {1, 1}}, '>', 4}, {{{0, 1}, {1, 1}}, '<', 2}});
  setint("PreDual", 1);
  setint("DualReductions", 0);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 3);
}

// ---- The presolved model handed to the host ---------------------------------

TEST_F(PresolveApi, ThePresolvedModelSolvesToTheOriginalOptimum) {
  for (const char *name : {"afiro", "blend", "sc50b"}) {
    SCOPED_TRACE(name);
    if (!readnetlib(name)) GTEST_SKIP() << "no " << name;
    setint("Presolve", 2);
    char *source = nullptr;
    ASSERT_EQ(TVKgetstrattr(model, "ModelName", &source), 0);
    std::string expected = std::string(source) + "_pre";
    TVKmodel *pre = nullptr;
    ASSERT_EQ(TVKpresolvemodel(model, &pre), 0) << msg();
    ASSERT_NE(pre, nullptr);
    char *mname = nullptr;
    ASSERT_EQ(TVKgetstrattr(pre, "ModelName", &mname), 0);
    EXPECT_EQ(std::string(mname), expected);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(pre), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(pre), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(pre, "Status", &status), 0);
    EXPECT_EQ(status, 2);
    double preobj = 0;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &preobj), 0);
    TVKfreemodel(pre);
    setint("Presolve", 0);
    ASSERT_EQ(optimize(), 0) << msg();
    double obj = dblattr("ObjVal");
    EXPECT_NEAR(preobj, obj, 1e-7 * std::max(1.0, std::fabs(obj)));
  }
}

// (A model presolve keeps: a small one is solved by presolve outright and
// gets the name of an empty presolved model.)
TEST_F(PresolveApi, ANameLessModelGivesModelPre) {
  if (!readnetlib("afiro")) GTEST_SKIP() << "no afiro";
  ASSERT_EQ(TVKsetstrattr(model, "ModelName", ""), 0);
  ASSERT_EQ(update(), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(model, &pre), 0) << msg();
  ASSERT_NE(pre, nullptr);
  char *mname = nullptr;
  ASSERT_EQ(TVKgetstrattr(pre, "ModelName", &mname), 0);
  EXPECT_STREQ(mname, "model_pre");
  TVKfreemodel(pre);
  EXPECT_EQ(TVKpresolvemodel(model, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

// ---- Presolve removes everything ------------------------------------------

// A model that presolve leaves with no row and no column is answered from
// the presolve record alone: its constant in the user's sense.
TEST_F(PresolveApi, AModelPresolveRemovesReportsSenseTimesConstant) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    build(sense, {}, {}, {}, {}, 7.0);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(logged("Presolve: All rows and columns removed\n"), 1);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_EQ(dblattr("ObjVal"), 7.0);
    EXPECT_EQ(dblattr("IterCount"), 0);
    TVKmodel *pre = nullptr;
    ASSERT_EQ(TVKpresolvemodel(model, &pre), 0) << msg();
    ASSERT_NE(pre, nullptr);
    int n = -1;
    double objcon = 0;
    char *mname = nullptr;
    ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetdblattr(pre, "ObjCon", &objcon), 0);
    ASSERT_EQ(TVKgetstrattr(pre, "ModelName", &mname), 0);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(mname, "Presolved");
    EXPECT_EQ(objcon, sense * 7.0);  // the record's constant, in minimisation form
    TVKfreemodel(pre);
  }
}

// When every column sits at the bound its cost prefers and that point
// satisfies every row, presolve fixes them all and the emptied row goes;
// postsolve brings the point back.
TEST_F(PresolveApi, ColumnsAtTheirPreferredBoundsAreFixedAndMappedBack) {
  struct Case {
    int sense;
    double optimum;  // by hand: the preferred bounds and the constant
  } cases[] = {{1, 2 * 1 + 3 * 2 + 7.0}, {-1, -2 * 1 - 3 * 2 + 7.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense);
    double k = c.sense;
    // min 2x + 3y + 7 over x in [1, 4], y in [2, 5] with x + y <= 8 (a row
    // the bounds alone do not make redundant); its maximisation twin
    // max -2x - 3y + 7 has the same point.
    build(c.sense, {2 * k, 3 * k}, {1, 2}, {4, 5}, {{{{0, 1}, {1, 1}}, '<', 8}}, 7.0);
    setint("Presolve", 1);
    setint("PreDual", 0);  // the automatic dual choice presolves the primal quietly
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(logged("Presolve removed 1 rows and 2 columns\n"), 1);
    EXPECT_EQ(logged("Presolve: All rows and columns removed\n"), 1);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), c.optimum, 1e-12);
    EXPECT_EQ(dbls("X"), (std::vector<double>{1, 2}));
    EXPECT_EQ(dbls("RC"), (std::vector<double>{2 * k, 3 * k}));
    EXPECT_EQ(dblattr("IterCount"), 0);
    // The presolved model handed to the host carries the removed columns'
    // cost in its constant; presolve left nothing, so it is the empty model
    // of the record's constant in minimisation form.
    TVKmodel *pre = nullptr;
    ASSERT_EQ(TVKpresolvemodel(model, &pre), 0) << msg();
    ASSERT_NE(pre, nullptr);
    int n = -1;
    ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(pre), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(pre), 0);
    double preobj = 0;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &preobj), 0);
    EXPECT_NEAR(preobj, c.sense * c.optimum, 1e-12);
    TVKfreemodel(pre);
  }
}

// ---- Warm starts --------------------------------------------------------------

TEST_F(PresolveApi, StartVectorsAreCrushedAndReSolveInFewIterations) {
  if (!readnetlib("afiro")) GTEST_SKIP() << "no afiro";
  setint("Presolve", 0);
  setint("Method", 0);
  ASSERT_EQ(optimize(), 0) << msg();
  double obj = dblattr("ObjVal");
  double iters = dblattr("IterCount");
  std::vector<double> x = dbls("X"), pi = dbls("Pi");
  setint("LPWarmStart", 2);
  // The start as the model itself takes it, then crushed onto the
  // presolved model.
  double warm[2] = {0, 0};
  for (int presolve : {0, 2}) {
    SCOPED_TRACE(presolve);
    ASSERT_EQ(TVKreset(model, 0), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, static_cast<int>(x.size()), x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, static_cast<int>(pi.size()), pi.data()), 0);
    ASSERT_EQ(update(), 0);
    setint("Presolve", presolve);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), obj, 1e-6);
    EXPECT_EQ(logged("LP warm-start: crush start vectors\n"), presolve ? 1 : 0);
    EXPECT_EQ(containing("Extra simplex iterations after uncrush"), 0);
    warm[presolve ? 1 : 0] = dblattr("IterCount");
  }
  EXPECT_LT(warm[0], iters);
  EXPECT_LE(warm[1], warm[0]);
}

// The optimal basis of an instance, from its solve without presolve.
struct Optimum {
  std::vector<int> vb, cb;
  std::vector<double> x, pi;
  double obj = 0;
};
Optimum optimum(PresolveApi &t) {
  Optimum o;
  t.setint("Presolve", 0);
  EXPECT_EQ(t.optimize(), 0) << t.msg();
  EXPECT_EQ(t.intattr("Status"), 2);
  o.vb = t.ints("VBasis");
  o.cb = t.ints("CBasis");
  o.x = t.dbls("X");
  o.pi = t.dbls("Pi");
  o.obj = t.dblattr("ObjVal");
  return o;
}
void givebasis(PresolveApi &t, const Optimum &o) {
  ASSERT_EQ(TVKreset(t.model, 0), 0);
  ASSERT_EQ(TVKsetintattrarray(t.model, "VBasis", 0, static_cast<int>(o.vb.size()), o.vb.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(t.model, "CBasis", 0, static_cast<int>(o.cb.size()), o.cb.data()), 0);
}

// A host that hands back the optimal basis under IterationLimit 0 learns
// that it is optimal: the stored basis is evaluated on the model itself
// before anything is crushed, and that evaluation needs no pivot.
TEST_F(PresolveApi, AnOptimalBasisIsOptimalUnderIterationLimitZero) {
  for (const char *name : {"afiro", "sc50b", "adlittle", "boeing1"}) {
    if (!readnetlib(name)) GTEST_SKIP() << "no " << name;
    Optimum o = optimum(*this);
    ASSERT_EQ(TVKsetdblparam(menv(), "IterationLimit", 0), 0);
    struct Case {
      int presolve, method;
    } cases[] = {{-1, -1}, {2, -1}, {2, 0}, {2, 1}, {0, 0}, {0, 1}};
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << name << " Presolve " << c.presolve << " Method " << c.method);
      givebasis(*this, o);
      setint("Presolve", c.presolve);
      setint("Method", c.method);
      ASSERT_EQ(optimize(), 0) << msg();
      ASSERT_EQ(intattr("Status"), 2);
      EXPECT_EQ(dblattr("IterCount"), 0);
      EXPECT_NEAR(dblattr("ObjVal"), o.obj, 1e-9 * std::max(1.0, std::fabs(o.obj)));
    }
    ASSERT_EQ(TVKsetdblparam(menv(), "IterationLimit", 1e100), 0);
    setint("Method", -1);
  }
}

// Warm-started from its optimal basis with presolve on, an instance is
// finished at once instead of being re-solved from crushed start vectors
// (boeing1 took some 500 iterations that way).
TEST_F(PresolveApi, AWarmStartFromTheOptimalBasisTakesAHandfulOfIterations) {
  if (!readnetlib("boeing1")) GTEST_SKIP() << "no boeing1";
  Optimum o = optimum(*this);
  for (int presolve : {-1, 2}) {
    SCOPED_TRACE(presolve);
    givebasis(*this, o);
    setint("Presolve", presolve);
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    EXPECT_LE(dblattr("IterCount"), 5);
    EXPECT_NEAR(dblattr("ObjVal"), o.obj, 1e-9 * std::fabs(o.obj));
  }
}

// The start vectors a host gave stay readable after they were crushed onto
// the presolved model, as they do after a primal solve without presolve:
// neither the re-solve from the postsolved basis nor the evaluation of a
// stored basis frees them.
TEST_F(PresolveApi, PStartReadsBackAfterItsCrushOntoThePresolvedModel) {
  if (!readnetlib("afiro")) GTEST_SKIP() << "no afiro";
  Optimum o = optimum(*this);
  std::vector<double> x = o.x;
  for (double &v : x) v *= 0.5;
  setint("LPWarmStart", 2);
  for (int method : {0, 1}) {
    for (bool basis : {false, true}) {
      SCOPED_TRACE(testing::Message() << "Method " << method << (basis ? " with a basis" : ""));
      if (basis) {
        givebasis(*this, o);
      } else {
        ASSERT_EQ(TVKreset(model, 0), 0);
      }
      ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, static_cast<int>(x.size()), x.data()), 0);
      ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, static_cast<int>(o.pi.size()), o.pi.data()), 0);
      ASSERT_EQ(update(), 0);
      setint("Presolve", 2);
      setint("Method", method);
      lines.clear();
      ASSERT_EQ(optimize(), 0) << msg();
      EXPECT_EQ(intattr("Status"), 2);
      EXPECT_EQ(logged("LP warm-start: crush start vectors\n"), 1);
      EXPECT_EQ(dbls("PStart"), x);
    }
  }
}

// ---- Limits -------------------------------------------------------------------

// A presolve callback that outlasts the time limit: the stop test inside
// presolve ends the solve with status 9 before any simplex iteration.
TEST_F(PresolveApi, ATimeLimitInsidePresolveGivesStatusNine) {
  if (!readnetlib("afiro")) GTEST_SKIP() << "no afiro";
  struct Slow {
    static int cb(TVKmodel *, void *, int where, void *) {
      if (where == TVK_CB_PRESOLVE) usleep(200000);
      return 0;
    }
  };
  ASSERT_EQ(TVKsetcallbackfunc(model, Slow::cb, nullptr), 0);
  ASSERT_EQ(TVKsetdblparam(menv(), "TimeLimit", 0.1), 0);
  setint("Presolve", 2);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 9);
  EXPECT_EQ(dblattr("IterCount"), 0);
}

// The presolve counts a callback asks for at where 1 come from the running
// presolve; after the solve the record no longer links to it.
TEST_F(PresolveApi, PresolveCallbacksReportTheirCounts) {
  build(1, {2, 3}, {1, 2}, {4, 5}, {{{{0, 1}, {1, 1}}, '<', 8}});
  struct Seen {
    int calls = 0, coldel = -1, rowdel = -1;
    static int cb(TVKmodel *m, void *cbdata, int where, void *usr) {
      auto *s = static_cast<Seen *>(usr);
      if (where != TVK_CB_PRESOLVE) return 0;
      s->calls++;
      TVKcbget(cbdata, where, TVK_CB_PRE_COLDEL, &s->coldel);
      TVKcbget(cbdata, where, TVK_CB_PRE_ROWDEL, &s->rowdel);
      (void)m;
      return 0;
    }
  } seen;
  ASSERT_EQ(TVKsetcallbackfunc(model, Seen::cb, &seen), 0);
  setint("Presolve", 1);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_GE(seen.calls, 1);
  EXPECT_EQ(seen.coldel, 2);
  EXPECT_EQ(seen.rowdel, 1);
}

// ---- Determinism ----------------------------------------------------------------

std::string presolvedmps(PresolveApi &t, const std::string &name, int threads, const std::string &file) {
  if (!t.readnetlib(name)) return "";
  t.setint("Threads", threads);
  t.setint("Presolve", 2);
  TVKmodel *pre = nullptr;
  EXPECT_EQ(TVKpresolvemodel(t.model, &pre), 0) << t.msg();
  if (!pre) return "";
  EXPECT_EQ(TVKwrite(pre, file.c_str()), 0);
  TVKfreemodel(pre);
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(file.c_str());
  return s.str();
}

TEST_F(PresolveApi, ThePresolvedModelRepeatsByteForByte) {
  std::string file = testing::TempDir() + std::to_string(getpid()) + "presolved_repeat.mps";
  for (const char *name : {"adlittle", "share2b"}) {
    SCOPED_TRACE(name);
    if (netlibfile(std::string(name) + ".mps.gz").empty()) GTEST_SKIP() << "no " << name;
    std::string a = presolvedmps(*this, name, 1, file), b = presolvedmps(*this, name, 1, file),
                c = presolvedmps(*this, name, 4, file);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
  }
}

}  // namespace

