// The barrier from end to end through the public entry: Netlib LPs without
// and with crossover against their published optima, the basis crossover
// leaves, infeasible LPs under both homogeneous settings, a model solved
// twice, and the crossover start on the optimal face.
#include <algorithm>
#include <filesystem>
#include <numeric>

#include "../io/optima.h"
#include "barentryfixture.h"
#include "barrier/barrier.h"
#include "lp/solrec.h"
#include "runtime/malloc.h"

namespace barentry {
namespace {

const std::string NETLIB = std::string(TVK_SHARED_DATA) + "/netlib";

struct NetlibBarrier : BarEntry {
  std::map<std::string, double> optima;
  void SetUp() override {
    BarEntry::SetUp();
    if (!std::filesystem::exists(NETLIB + "/optima.tsv")) GTEST_SKIP() << "no Netlib folder";
    optima = tvktest::publishedoptima(NETLIB);
  }
  TVKmodel *read(const std::string &name) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, (NETLIB + "/" + name + ".mps.gz").c_str(), &m), 0) << name;
    if (!m) return nullptr;
    owned.push_back(m);
    menv(m)->logcb = capture;
    menv(m)->logcbdata = this;
    return m;
  }
  static double relerr(double v, double ref) { return std::fabs(v - ref) / std::max(1.0, std::fabs(ref)); }
};

// A quick subset of small instances of different shapes (free rows, ranges,
// degenerate optima, dense columns).
const char *const QUICK[] = {"afiro", "adlittle", "blend", "sc50a", "sc50b", "sc105", "share2b",
                             "kb2",   "stocfor1", "israel", "recipe", "boeing2", "lotfi"};

TEST_F(NetlibBarrier, InteriorOptimumWithoutCrossoverMatchesPublishedOptimum) {
  for (const char *name : QUICK) {
    ASSERT_TRUE(optima.count(name)) << name;
    TVKmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    setint(m, "Method", 2);
    setint(m, "Crossover", 0);
    setint(m, "Presolve", 0);
    setint(m, "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0) << name << " " << TVKgeterrormsg(TVKgetenv(m));
    EXPECT_EQ(status(m), 2) << name;
    EXPECT_LE(relerr(objval(m), optima[name]), 1e-8) << name << " " << objval(m);
    int bar = 0;
    EXPECT_EQ(TVKgetintattr(m, "BarIterCount", &bar), 0);
    EXPECT_GT(bar, 0) << name;
  }
}

// With crossover the basis is optimal: a fresh copy of the model started
// from it needs no simplex iteration, and the objective is exact.
TEST_F(NetlibBarrier, CrossoverLeavesAnOptimalBasis) {
  for (const char *name : {"afiro", "adlittle", "sc105", "share2b", "israel"}) {
    TVKmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    setint(m, "Method", 2);
    setint(m, "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0) << name << " " << TVKgeterrormsg(TVKgetenv(m));
    ASSERT_EQ(status(m), 2) << name;
    EXPECT_LE(relerr(objval(m), optima[name]), 1e-9) << name << " " << objval(m);
    int bar = 0;
    EXPECT_EQ(TVKgetintattr(m, "BarIterCount", &bar), 0);
    EXPECT_GT(bar, 0) << name << ": the barrier's count survives crossover";
    int n = 0, rows = 0;
    ASSERT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(m, "NumConstrs", &rows), 0);
    std::vector<int> vb(n), cb(rows);
    ASSERT_EQ(TVKgetintattrarray(m, "VBasis", 0, n, vb.data()), 0) << name;
    ASSERT_EQ(TVKgetintattrarray(m, "CBasis", 0, rows, cb.data()), 0) << name;
    int basic = static_cast<int>(std::count(vb.begin(), vb.end(), 0) + std::count(cb.begin(), cb.end(), 0));
    EXPECT_EQ(basic, rows) << name;
    TVKmodel *again = TVKcopymodel(m);
    ASSERT_NE(again, nullptr);
    owned.push_back(again);
    ASSERT_EQ(TVKsetintattrarray(again, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(again, "CBasis", 0, rows, cb.data()), 0);
    TVKenv *e = TVKgetenv(again);
    ASSERT_EQ(TVKsetintparam(e, "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(again), 0);
    EXPECT_EQ(status(again), 2) << name;
    double iters = -1;
    ASSERT_EQ(TVKgetdblattr(again, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0) << name;
    EXPECT_LE(relerr(objval(again), optima[name]), 1e-9) << name;
  }
}

// Infeasible LPs: a contradicting pair of rows, a transportation problem
// whose supply falls short of its demand, and a Netlib LP with a row that
// asks for an objective below its optimum.
TEST_F(NetlibBarrier, InfeasibleLpsUnderBothHomogeneousSettings) {
  std::vector<std::pair<std::string, Lp>> lps;
  Lp pair;
  pair.obj = {1, 1};
  pair.lb = {0, 0};
  pair.ub = {1e100, 1e100};
  pair.rsense = {'<', '>'};
  pair.rhs = {1, 2};
  pair.a = {{1, 1}, {1, 1}};
  lps.emplace_back("contradicting rows", pair);
  // 3 sources with supply 10 each, 4 sinks with demand 8 each.
  Lp transport;
  const int S = 3, D = 4;
  for (int s = 0; s < S; s++)
    for (int d = 0; d < D; d++) {
      transport.obj.push_back(1 + (s * 7 + d * 3) % 5);
      transport.lb.push_back(0);
      transport.ub.push_back(1e100);
    }
  for (int s = 0; s < S; s++) {
    std::vector<double> row(S * D, 0.0);
    for (int d = 0; d < D; d++) row[s * D + d] = 1;
    transport.a.push_back(row);
    transport.rsense.push_back('<');
    transport.rhs.push_back(10);
  }
  for (int d = 0; d < D; d++) {
    std::vector<double> row(S * D, 0.0);
    for (int s = 0; s < S; s++) row[s * D + d] = 1;
    transport.a.push_back(row);
    transport.rsense.push_back('>');
    transport.rhs.push_back(8);
  }
  lps.emplace_back("short supply", transport);
  for (int homogeneous : {1, -1}) {
    for (const auto &[name, lp] : lps) {
      TVKmodel *m = load(lp);
      setint(m, "Method", 2);
      setint(m, "Crossover", 0);
      setint(m, "Presolve", 0);
      setint(m, "BarHomogeneous", homogeneous);
      ASSERT_EQ(TVKoptimize(m), 0) << name;
      EXPECT_EQ(status(m), 3) << name << " " << homogeneous << "\n" << log();
      lines.clear();
    }
    // afiro with c'x <= optimum - 1 added.
    TVKmodel *m = read("afiro");
    ASSERT_NE(m, nullptr);
    int n = 0;
    ASSERT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
    std::vector<double> c(n);
    std::vector<int> idx(n);
    ASSERT_EQ(TVKgetdblattrarray(m, "Obj", 0, n, c.data()), 0);
    std::iota(idx.begin(), idx.end(), 0);
    ASSERT_EQ(TVKaddconstr(m, n, idx.data(), c.data(), '<', optima["afiro"] - 1, nullptr), 0);
    setint(m, "Method", 2);
    setint(m, "Crossover", 0);
    setint(m, "Presolve", 0);
    setint(m, "OutputFlag", 0);
    setint(m, "BarHomogeneous", homogeneous);
    ASSERT_EQ(TVKoptimize(m), 0);
    EXPECT_EQ(status(m), 3) << "afiro below its optimum " << homogeneous;
  }
}

// PreDual 1 solves the explicit dual LP after presolve and maps the answer
// back: the primal optimum, with x feasible for the model's rows.
TEST_F(NetlibBarrier, ExplicitDualOfAnLpGivesThePrimalOptimum) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    TVKmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    setint(m, "Method", 2);
    setint(m, "Crossover", 0);
    setint(m, "PreDual", 1);
    setint(m, "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0) << name << " " << TVKgeterrormsg(TVKgetenv(m));
    ASSERT_EQ(status(m), 2) << name;
    EXPECT_LE(relerr(objval(m), optima[name]), 1e-8) << name << " " << objval(m);
    double vio = 1;
    ASSERT_EQ(TVKgetdblattr(m, "ConstrVio", &vio), 0);
    EXPECT_LE(vio, 1e-6) << name;
  }
}

// The second call on the unchanged optimal model reports the stored answer.
TEST_F(NetlibBarrier, SecondSolveOfAnOptimalModelDoesNoIteration) {
  TVKmodel *m = read("afiro");
  ASSERT_NE(m, nullptr);
  setint(m, "Method", 2);
  setint(m, "Crossover", 0);
  setint(m, "Presolve", 0);
  tvk::Model *mod = internal(m);
  ASSERT_EQ(tvk::solvebarrier(mod, nullptr), 0);
  ASSERT_EQ(mod->status, 2);
  ASSERT_GT(mod->interiorsol->bariter, 0);
  const double obj = mod->interiorsol->objval;
  lines.clear();
  ASSERT_EQ(tvk::solvebarrier(mod, nullptr), 0);
  EXPECT_EQ(mod->status, 2);
  EXPECT_EQ(mod->interiorsol->bariter, 0);
  EXPECT_TRUE(startswith("Barrier solved model in 0 iterations and ")) << log();
  char line[64];
  std::snprintf(line, sizeof line, "Optimal objective %.8e\n", obj);
  EXPECT_TRUE(logged(line)) << log();
  EXPECT_LE(relerr(obj, optima["afiro"]), 1e-8);
}

// ---- The crossover start on the optimal face --------------------------------

// min sum x  s.t.  sum x >= 1,  x in [0, 1]^n, with the interior optimal
// point x = 1/n handed to crossover. A start on the face is a vertex: one
// column at 1.
struct FaceStart : BarEntry {
  TVKmodel *facemodel(int n) {
    Lp lp;
    lp.obj.assign(n, 1.0);
    lp.lb.assign(n, 0.0);
    lp.ub.assign(n, 1.0);
    lp.rsense = {'>'};
    lp.rhs = {1};
    lp.a = {std::vector<double>(n, 1.0)};
    TVKmodel *m = load(lp);
    tvk::Model *mod = internal(m);
    EXPECT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
    tvk::InteriorSol *s = mod->interiorsol;
    s->x = tvk::envalloc<double>(mod->env, n);
    s->rc = tvk::envzalloc<double>(mod->env, n);
    s->slack = tvk::envzalloc<double>(mod->env, 1);
    s->pi = tvk::envalloc<double>(mod->env, 1);
    std::fill(s->x, s->x + n, 1.0 / n);
    s->pi[0] = -1;
    s->status = 2;
    s->objval = s->dualobj = 1;
    mod->status = 2;
    setint(m, "Method", 2);
    return m;
  }
  std::vector<double> start(TVKmodel *m, int n) {
    std::vector<double> x(n);
    EXPECT_EQ(TVKgetdblattrarray(m, "BarX", 0, n, x.data()), 0);
    return x;
  }
};

TEST_F(FaceStart, CrossoverBasisOneStartsFromAVertexOfTheFace) {
  TVKmodel *m = facemodel(2);
  setint(m, "CrossoverBasis", 1);
  ASSERT_EQ(tvk::barriercrossover(internal(m), nullptr, 0.0), 0) << TVKgeterrormsg(TVKgetenv(m));
  EXPECT_EQ(status(m), 2);
  EXPECT_NEAR(objval(m), 1, 1e-12);
  std::vector<double> x = start(m, 2);
  EXPECT_NEAR(std::max(x[0], x[1]), 1, 1e-6);
  EXPECT_NEAR(std::min(x[0], x[1]), 0, 1e-6);
  // The nested solve is quiet and gives the environment back as it was.
  tvk::Env *e = menv(m);
  EXPECT_EQ(e->OutputFlag, 1);
  EXPECT_EQ(e->Crossover, -1);
  EXPECT_EQ(e->Cutoff, 1e100);
  EXPECT_FALSE(startswith("Presolve")) << log();
}

// Under the automatic choice the start is built only for models with at
// least 10000 columns (and three times as many columns as rows) whose
// snapped point has many more interior items than a basis holds.
TEST_F(FaceStart, AutomaticChoiceBuildsTheStartFromTenThousandColumns) {
  for (int n : {9999, 10000}) {
    TVKmodel *m = facemodel(n);
    setint(m, "CrossoverBasis", -1);
    setint(m, "OutputFlag", 0);
    ASSERT_EQ(tvk::barriercrossover(internal(m), nullptr, 0.0), 0) << n;
    EXPECT_EQ(status(m), 2) << n;
    EXPECT_NEAR(objval(m), 1, 1e-9) << n;
    std::vector<double> x = start(m, n);
    double largest = *std::max_element(x.begin(), x.end());
    EXPECT_NEAR(std::accumulate(x.begin(), x.end(), 0.0), 1, 1e-6) << n;
    if (n < 10000) {
      EXPECT_EQ(largest, 1.0 / n) << "the interior point itself";
    } else {
      EXPECT_GT(largest, 0.5) << "a point near a vertex of the face";
    }
  }
}

}  // namespace
}  // namespace barentry

namespace barentry {
namespace {

// The regression LPs with coefficients from 1e-7 to 1e7: the interior
// point of the unbounded one drives complementarity to zero while its
// objectives stay far apart, which must not be reported optimal; with
// crossover the simplex then proves it unbounded. The bounded ones solve.
struct WideBarrier : BarEntry {
  const std::string dir = std::string(TVK_SHARED_DATA) + "/lp-regressions";
  TVKmodel *read(const char *name) {
    std::string f = dir + "/" + name + ".mps.gz";
    if (!std::filesystem::exists(f)) return nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0) << name;
    if (m) owned.push_back(m);
    return m;
  }
};

TEST_F(WideBarrier, AnUnboundedLpIsNeverReportedOptimal) {
  struct Case {
    const char *name;
    int crossover;
    int want;        // exact status wanted, or -1
    double optimum;  // for status 2
  };
  const Case cases[] = {
      {"wide-unbounded", 0, -1, 0.0},
      {"wide-unbounded", -1, 5, 0.0},
      {"wide-bounds", 0, 2, 1.657438587e9},
      {"wide-dual-hang", 0, 2, 9.428195964e9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " Crossover " << c.crossover);
    TVKmodel *m = read(c.name);
    if (!m) GTEST_SKIP() << "no regression LPs";
    setint(m, "Method", 2);
    setint(m, "Crossover", c.crossover);
    setint(m, "Presolve", 0);
    setint(m, "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    if (c.want < 0) {
      EXPECT_NE(status(m), 2);
      continue;
    }
    EXPECT_EQ(status(m), c.want);
    // Without crossover the answer is the barrier's last point, whose
    // objective is good to a few BarConvTol (1e-8) as the run ends on
    // complementarity: wide-bounds ends 2e-8 above its optimum.
    if (c.want == 2) {
      EXPECT_NEAR(objval(m), c.optimum, 1e-7 * std::fabs(c.optimum));
    }
  }
}

}  // namespace
}  // namespace barentry
