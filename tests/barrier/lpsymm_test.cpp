// The LP symmetry reduction: k copies of a Netlib LP joined by one linking
// row reduce to one copy's size and keep the optimum; the reduced model's
// solution, mapped back, is optimal for the full model by the optimality
// conditions computed from the full model's data; the orbit maps of small
// hand-made LPs; the models that are never reduced; the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../crossover/xoverfixture.h"
#include "barrier/barrier.h"
#include "env/env.h"
#include "lp/lpres.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::Model;
using xover::Data;

Model *M(TVKmodel *h) { return reinterpret_cast<Model *>(h); }
TVKmodel *H(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

double publishedoptimum(const std::string &dir, const std::string &name) {
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string n, v;
    if (std::getline(s, n, '\t') && n == name && std::getline(s, v, '\t')) return std::stod(v);
  }
  return NAN;
}

struct LpSymm : ::testing::Test {
  TVKenv *h = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<LpSymm *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(h);
  }
  TVKmodel *load(const Data &d) {
    TVKmodel *m = nullptr;
    std::vector<int> len(d.n);
    for (int j = 0; j < d.n; j++) len[j] = d.beg[j + 1] - d.beg[j];
    EXPECT_EQ(TVKloadmodel(h, &m, "sym", d.n, d.m, d.sense, 0.0, d.obj.data(), d.rsense.data(), d.rhs.data(),
                           d.beg.data(), len.data(), d.ind.data(), d.val.data(), d.lb.data(), d.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
    if (m) owned.push_back(m);
    return m;
  }
  // Simplex optimum of a model with the symmetry path switched off.
  static double simplexoptimum(TVKmodel *m, int *status) {
    TVKenv *e = TVKgetenv(m);
    TVKsetintparam(e, "Method", 1);
    TVKsetintparam(e, "TORV_PAR_PRESYMMPASSES", 0);
    TVKsetintparam(e, "OutputFlag", 0);
    double v = NAN;
    *status = 0;
    if (TVKoptimize(m) == 0) {
      TVKgetintattr(m, "Status", status);
      TVKgetdblattr(m, "ObjVal", &v);
    }
    return v;
  }
  static int reduce(TVKmodel *m, int *outcome) {
    tvk::WorkCounter c{};
    tvk::workcounterinit(&c, 1);
    return tvk::reducelpsymmetry(M(m), outcome, &c);
  }
  // The reduced model solved by the simplex, its solution stored as its
  // interior solution (internal form), then mapped back; the full model's
  // answer read back in user terms.
  static int solvereducedandmap(TVKmodel *m, double *reducedobj, xover::Answer *a, const Data &d) {
    Model *sym = M(m)->symmodel;
    int status = 0;
    *reducedobj = simplexoptimum(H(sym), &status);
    if (status != 2) return -1;
    if (int rc = tvk::savelpsolution(sym)) return rc;
    tvk::WorkCounter c{};
    tvk::workcounterinit(&c, 1);
    if (int rc = tvk::mapsymmetrysol(M(m), 1, &c)) return rc;
    tvk::unscaleinteriorsol(M(m));
    *a = xover::readanswer(m, d, false);
    return 0;
  }
};

double objective(const Data &d, const std::vector<double> &x) {
  double v = 0.0;
  for (int j = 0; j < d.n; j++) v += d.obj[j] * x[j];
  return v;
}

bool near(double a, double b, double tol = 1e-7) { return std::fabs(a - b) <= tol * (1 + std::fabs(b)); }

// Largest relative gap between the model's Slack and rhs - A x from the data.
double slackerror(TVKmodel *m, const Data &d, const std::vector<double> &x) {
  std::vector<double> slack(d.m), act(d.m, 0.0);
  if (TVKgetdblattrarray(m, "Slack", 0, d.m, slack.data())) return 1e100;
  for (int j = 0; j < d.n; j++)
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) act[d.ind[e]] += d.val[e] * x[j];
  double worst = 0.0;
  for (int i = 0; i < d.m; i++)
    worst = std::max(worst, std::fabs(slack[i] - (d.rhs[i] - act[i])) / (1 + std::fabs(d.rhs[i])));
  return worst;
}

// ---- k copies of Netlib LPs -------------------------------------------------

struct Instance {
  const char *name;
  int k;
};

void PrintTo(const Instance &i, std::ostream *os) { *os << i.name << " x" << i.k; }

class NetlibCopies : public LpSymm, public ::testing::WithParamInterface<Instance> {};

TEST_P(NetlibCopies, ReduceToOneCopyAndMapBackToAnOptimalPoint) {
  std::string dir = xover::netlibdir();
  if (dir.empty()) GTEST_SKIP() << "no Netlib data";
  const Instance inst = GetParam();
  std::string file = dir + "/" + inst.name + ".mps.gz";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file;
  TVKmodel *one = nullptr;
  ASSERT_EQ(TVKreadmodel(h, file.c_str(), &one), 0);
  owned.push_back(one);
  Data d0 = xover::readdata(one);
  int status = 0;
  double single = simplexoptimum(one, &status);
  ASSERT_EQ(status, 2);
  ASSERT_TRUE(near(single, publishedoptimum(dir, inst.name), 1e-6));
  // The linking row holds the column with the largest optimal value at its
  // optimum in every copy: binding, and the optimum stays k times one's.
  std::vector<double> x1(d0.n);
  ASSERT_EQ(TVKgetdblattrarray(one, "X", 0, d0.n, x1.data()), 0);
  int link = static_cast<int>(std::max_element(x1.begin(), x1.end()) - x1.begin());
  Data d = kcopies(d0, inst.k, link, inst.k * x1[link]);

  double full = simplexoptimum(load(d), &status);
  ASSERT_EQ(status, 2);
  EXPECT_TRUE(near(full, inst.k * single, 1e-6)) << full;

  TVKmodel *m = load(d);
  int outcome = 0;
  ASSERT_EQ(reduce(m, &outcome), 0);
  ASSERT_GT(outcome, 0);
  Model *sym = M(m)->symmodel;
  ASSERT_NE(sym, nullptr);
  // Every copy folds onto the first: at most one copy's columns, one copy's
  // rows and the linking row are left.
  EXPECT_LE(sym->pdata->numvars, d0.n);
  EXPECT_LE(sym->pdata->numconstrs, d0.m + 1);
  const int *cmap = M(m)->symcolmap;
  for (int j = 0; j < d0.n; j++)
    for (int t = 1; t < inst.k; t++) ASSERT_EQ(cmap[j], cmap[j + t * d0.n]) << j;

  double reducedobj = NAN;
  xover::Answer a;
  ASSERT_EQ(solvereducedandmap(m, &reducedobj, &a, d), 0);
  EXPECT_TRUE(near(reducedobj, full, 1e-7)) << reducedobj << " vs " << full;
  xover::Kkt kkt = xover::checkkkt(d, a);
  EXPECT_LT(kkt.primal, 1e-7);
  EXPECT_LT(kkt.dual, 1e-7);
  EXPECT_TRUE(near(objective(d, a.x), full, 1e-7));
  EXPECT_LT(slackerror(m, d, a.x), 1e-7);
  double objval = NAN;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &objval), 0);
  EXPECT_TRUE(near(objval, full, 1e-7));
}

// Through the LP driver: a positive pass count sends the model down the
// symmetry path; crossover turns the mapped point into an optimal basis.
TEST_P(NetlibCopies, SimplexThroughTheReducedModelEndsWithAnOptimalBasis) {
  std::string dir = xover::netlibdir();
  if (dir.empty()) GTEST_SKIP() << "no Netlib data";
  const Instance inst = GetParam();
  std::string file = dir + "/" + inst.name + ".mps.gz";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file;
  TVKmodel *one = nullptr;
  ASSERT_EQ(TVKreadmodel(h, file.c_str(), &one), 0);
  owned.push_back(one);
  Data d0 = xover::readdata(one);
  Data d = kcopies(d0, inst.k, 0, 1e6);
  double optimum = inst.k * publishedoptimum(dir, inst.name);

  TVKmodel *m = load(d);
  TVKenv *e = TVKgetenv(m);
  ASSERT_EQ(TVKsetintparam(e, "Method", 1), 0);
  ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PRESYMMPASSES", 5000), 0);
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  M(m)->env->logcb = capture;
  M(m)->env->logcbdata = this;
  ASSERT_EQ(TVKoptimize(m), 0);
  std::string log;
  for (const auto &l : lines) log += l;
  EXPECT_NE(log.find("Symmetry reduction: created model with"), std::string::npos) << log;
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, 2);
  xover::Answer a = xover::readanswer(m, d, true);
  EXPECT_TRUE(near(a.obj, optimum, 1e-6)) << a.obj << " vs " << optimum;
  xover::Kkt kkt = xover::checkkkt(d, a);
  EXPECT_LT(kkt.primal, 1e-7);
  EXPECT_LT(kkt.dual, 1e-7);
  EXPECT_LT(kkt.compl_, 1e-7);
  EXPECT_EQ(kkt.basic, d.m);
}

// Through TVKoptimize with the barrier (Method 2), with and without
// crossover and presolve: the run solves the reduced model and the answer
// is optimal for the full model; crossover leaves an optimal basis.
TEST_P(NetlibCopies, BarrierThroughTheReducedModel) {
  std::string dir = xover::netlibdir();
  if (dir.empty()) GTEST_SKIP() << "no Netlib data";
  const Instance inst = GetParam();
  std::string file = dir + "/" + inst.name + ".mps.gz";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file;
  TVKmodel *one = nullptr;
  ASSERT_EQ(TVKreadmodel(h, file.c_str(), &one), 0);
  owned.push_back(one);
  Data d = kcopies(xover::readdata(one), inst.k, 0, 1e6);
  double optimum = inst.k * publishedoptimum(dir, inst.name);
  for (int crossover : {0, -1})
    for (int presolve : {0, -1}) {
      std::string what = "Crossover " + std::to_string(crossover) + " Presolve " + std::to_string(presolve);
      TVKmodel *m = load(d);
      TVKenv *e = TVKgetenv(m);
      ASSERT_EQ(TVKsetintparam(e, "Method", 2), 0);
      ASSERT_EQ(TVKsetintparam(e, "Crossover", crossover), 0);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PRESYMMPASSES", 5000), 0);
      ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
      lines.clear();
      M(m)->env->logcb = capture;
      M(m)->env->logcbdata = this;
      ASSERT_EQ(TVKoptimize(m), 0) << what;
      std::string log;
      for (const auto &l : lines) log += l;
      EXPECT_NE(log.find("Symmetry reduction: created model with"), std::string::npos) << what;
      int status = 0;
      ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
      ASSERT_EQ(status, 2) << what;
      xover::Answer a = xover::readanswer(m, d, crossover != 0);
      EXPECT_TRUE(near(a.obj, optimum, 1e-6)) << what << ": " << a.obj << " vs " << optimum;
      xover::Kkt kkt = xover::checkkkt(d, a);
      EXPECT_LT(kkt.primal, 1e-7) << what;
      EXPECT_LT(kkt.dual, 1e-7) << what;
      if (crossover != 0) {
        EXPECT_LT(kkt.compl_, 1e-7) << what;
        EXPECT_EQ(kkt.basic, d.m) << what;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, NetlibCopies,
                         ::testing::Values(Instance{"afiro", 2}, Instance{"afiro", 3}, Instance{"afiro", 4},
                                           Instance{"sc50a", 2}, Instance{"sc50a", 3}, Instance{"sc50a", 4},
                                           Instance{"adlittle", 2}, Instance{"adlittle", 3},
                                           Instance{"adlittle", 4}),
                         [](const auto &info) { return std::string(info.param.name) + "x" + std::to_string(info.param.k); });

// ---- Hand-made LPs ----------------------------------------------------------

Data fromrows(int sense, std::vector<double> obj, const std::vector<std::vector<double>> &rows,
              std::vector<double> rhs, std::string rsense, std::vector<double> lb, std::vector<double> ub) {
  Data d;
  d.n = static_cast<int>(obj.size());
  d.m = static_cast<int>(rows.size());
  d.sense = sense;
  d.obj = std::move(obj);
  d.rhs = std::move(rhs);
  d.rsense.assign(rsense.begin(), rsense.end());
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  for (int j = 0; j < d.n; j++) {
    d.beg.push_back(static_cast<int>(d.ind.size()));
    for (int i = 0; i < d.m; i++)
      if (rows[i][j] != 0.0) {
        d.ind.push_back(i);
        d.val.push_back(rows[i][j]);
      }
  }
  d.beg.push_back(static_cast<int>(d.ind.size()));
  return d;
}

// max x1 + x2 + x3, x_i + x_j <= 1 on the edges of a triangle, 0 <= x <= 1:
// optimum 1.5 at x = 0.5, each row's dual 0.5.
Data triangle() {
  return fromrows(-1, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {1, 1, 1}, "<<<", {0, 0, 0}, {1, 1, 1});
}

// Two copies of min x1 + 2 x2 s.t. x1 + x2 >= 1, linked by x1 + x3 <= 1.5,
// with a column per copy bounded only above (x5, x6 <= 0, in x2 + x5 <= 0.5
// and x4 + x6 <= 0.5) and two loose '>' rows x1 - x5 >= -3, x3 - x6 >= -3:
// optimum 2.5 at x1 = x3 = 0.75, x2 = x4 = 0.25.
Data twocopies() {
  return fromrows(1, {1, 2, 1, 2, -1, -1},
                  {{1, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {1, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 1, 0},
                   {0, 0, 0, 1, 0, 1}, {1, 0, 0, 0, -1, 0}, {0, 0, 1, 0, 0, -1}},
                  {1, 1, 1.5, 0.5, 0.5, -3, -3}, ">><<<>>", {0, 0, 0, 0, -1e30, -1e30}, {10, 10, 10, 10, 0, 0});
}

TEST_F(LpSymm, OrbitMapsOfHandMadeModels) {
  struct Case {
    const char *what;
    Data d;
    std::vector<int> colclass, rowclass;
  };
  const Case cases[] = {
      {"triangle", triangle(), {0, 0, 0}, {0, 0, 0}},
      {"two copies", twocopies(), {0, 1, 0, 1, 2, 2}, {0, 0, 1, 2, 2, 3, 3}},
  };
  for (const Case &c : cases) {
    TVKmodel *m = load(c.d);
    int outcome = 0;
    ASSERT_EQ(reduce(m, &outcome), 0) << c.what;
    ASSERT_GT(outcome, 0) << c.what;
    ASSERT_NE(M(m)->symmodel, nullptr) << c.what;
    std::vector<int> cc(M(m)->symcolmap, M(m)->symcolmap + c.d.n), rc(M(m)->symrowmap, M(m)->symrowmap + c.d.m);
    EXPECT_EQ(cc, c.colclass) << c.what;
    EXPECT_EQ(rc, c.rowclass) << c.what;
  }
}

// The reduced triangle is 2 y <= 1 with objective 3 y; each of its values
// maps back to all three members, each dual is shared out over three rows.
TEST_F(LpSymm, ReducedModelDataAndMappedAnswersOfHandMadeModels) {
  struct Case {
    const char *what;
    Data d;
    double optimum;
  };
  const Case cases[] = {{"triangle", triangle(), 1.5}, {"two copies", twocopies(), 2.5}};
  for (const Case &c : cases) {
    TVKmodel *m = load(c.d);
    int outcome = 0;
    ASSERT_EQ(reduce(m, &outcome), 0) << c.what;
    ASSERT_NE(M(m)->symmodel, nullptr) << c.what;
    double reducedobj = NAN;
    xover::Answer a;
    ASSERT_EQ(solvereducedandmap(m, &reducedobj, &a, c.d), 0) << c.what;
    EXPECT_TRUE(near(reducedobj, c.optimum)) << c.what << " " << reducedobj;
    EXPECT_TRUE(near(objective(c.d, a.x), c.optimum)) << c.what;
    xover::Kkt kkt = xover::checkkkt(c.d, a);
    EXPECT_LT(kkt.primal, 1e-9) << c.what;
    EXPECT_LT(kkt.dual, 1e-9) << c.what;
    EXPECT_LT(slackerror(m, c.d, a.x), 1e-9) << c.what;
  }
  // The triangle's reduced row and its mapped duals.
  TVKmodel *m = load(triangle());
  int outcome = 0;
  ASSERT_EQ(reduce(m, &outcome), 0);
  TVKmodel *sym = H(M(m)->symmodel);
  int n = 0, nr = 0, nz = 0;
  ASSERT_EQ(TVKgetintattr(sym, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(sym, "NumConstrs", &nr), 0);
  ASSERT_EQ(TVKgetintattr(sym, "NumNZs", &nz), 0);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(nr, 1);
  ASSERT_EQ(nz, 1);
  int beg = 0, ind = -1;
  double val = 0, obj = 0, rhs = 0;
  int cnt = 0;
  ASSERT_EQ(TVKgetvars(sym, &cnt, &beg, &ind, &val, 0, 1), 0);
  EXPECT_EQ(val, 2.0);
  ASSERT_EQ(TVKgetdblattrelement(sym, "Obj", 0, &obj), 0);
  EXPECT_EQ(obj, 3.0);
  ASSERT_EQ(TVKgetdblattrelement(sym, "RHS", 0, &rhs), 0);
  EXPECT_EQ(rhs, 1.0);
  double reducedobj = NAN;
  xover::Answer a;
  ASSERT_EQ(solvereducedandmap(m, &reducedobj, &a, triangle()), 0);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(a.x[j], 0.5, 1e-9);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(a.pi[i], 0.5, 1e-9);
}

// Right-hand sides 1e-8 apart join one class under the rounding of the
// default settings; the reduced row takes the largest of them.
TEST_F(LpSymm, NonUniformClassTakesTheLargestRightHandSide) {
  Data d = triangle();
  d.rhs = {1.0001, 1.0001 + 1e-8, 1.0001};
  TVKmodel *m = load(d);
  int outcome = 0;
  ASSERT_EQ(reduce(m, &outcome), 0);
  ASSERT_NE(M(m)->symmodel, nullptr);
  double rhs = 0;
  ASSERT_EQ(TVKgetdblattrelement(H(M(m)->symmodel), "RHS", 0, &rhs), 0);
  EXPECT_EQ(rhs, 1.0001 + 1e-8);
}

// A diagonal Q folds with its columns: each member's term lands on its
// class, so min sum x_j^2 - 2 x_j over the triangle keeps its optimum -2.25.
TEST_F(LpSymm, DiagonalQuadraticObjectiveFoldsWithTheColumns) {
  Data d = triangle();
  d.sense = 1;
  d.obj = {-2, -2, -2};
  TVKmodel *m = load(d);
  int qi[] = {0, 1, 2};
  double qv[] = {1, 1, 1};
  ASSERT_EQ(TVKaddqpterms(m, 3, qi, qi, qv), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  int outcome = 0;
  ASSERT_EQ(reduce(m, &outcome), 0);
  ASSERT_NE(M(m)->symmodel, nullptr);
  int status = 0;
  double v = simplexoptimum(H(M(m)->symmodel), &status);
  ASSERT_EQ(status, 2);
  EXPECT_NEAR(v, -2.25, 1e-7);
}

// max x1 + x2 + x3 + x4 with x1 + x2 <= 1, x3 + x4 <= 1, 0 <= x <= 1 folds
// to one column at 0.5. The sparsification spreads the class over its
// members, each pair summing to 1 with members at bounds, when it is asked
// for; otherwise every member keeps 0.5.
TEST_F(LpSymm, SparsificationSpreadsAClassOverItsBounds) {
  Data d = fromrows(-1, {1, 1, 1, 1}, {{1, 1, 0, 0}, {0, 0, 1, 1}}, {1, 1}, "<<", {0, 0, 0, 0}, {1, 1, 1, 1});
  struct Case {
    int sparse, crossover;
    bool spread;
  };
  const Case cases[] = {{2, -1, true}, {0, -1, false}, {1, -1, false}, {-1, -1, false}, {2, 0, false}};
  for (const Case &c : cases) {
    TVKmodel *m = load(d);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_SYMMSPARSE", c.sparse), 0);
    ASSERT_EQ(TVKsetintparam(e, "Crossover", c.crossover), 0);
    int outcome = 0;
    ASSERT_EQ(reduce(m, &outcome), 0);
    ASSERT_NE(M(m)->symmodel, nullptr);
    ASSERT_EQ(M(m)->symmodel->pdata->numvars, 1);
    double reducedobj = NAN;
    xover::Answer a;
    ASSERT_EQ(solvereducedandmap(m, &reducedobj, &a, d), 0);
    std::string what = "SYMMSPARSE " + std::to_string(c.sparse) + " Crossover " + std::to_string(c.crossover);
    for (int j = 0; j < 4; j++) {
      bool atbound = std::fabs(a.x[j]) < 1e-9 || std::fabs(a.x[j] - 1) < 1e-9;
      if (c.spread) EXPECT_TRUE(atbound) << what << " x" << j << " = " << a.x[j];
      else EXPECT_NEAR(a.x[j], 0.5, 1e-9) << what;
    }
    EXPECT_NEAR(a.x[0] + a.x[1], 1.0, 1e-9) << what;
    EXPECT_NEAR(a.x[2] + a.x[3], 1.0, 1e-9) << what;
    xover::Kkt kkt = xover::checkkkt(d, a);
    EXPECT_LT(kkt.primal, 1e-9) << what;
    EXPECT_LT(kkt.dual, 1e-9) << what;
    EXPECT_LT(slackerror(m, d, a.x), 1e-9) << what;
  }
}

// Two copies of a path x1 - x2 - ... - x6 (rows x_i + x_{i+1} <= 1, max the
// sum): the classes settle only after several sweeps. One sweep leaves a
// partition that is not equitable, which the verification turns down; with
// enough sweeps the copies fold and the optimum (3 per copy) is kept.
TEST_F(LpSymm, SweepLimitOfAPositivePassCount) {
  const int len = 6;
  std::vector<std::vector<double>> rows;
  for (int t = 0; t < 2; t++)
    for (int i = 0; i + 1 < len; i++) {
      std::vector<double> r(2 * len, 0.0);
      r[t * len + i] = r[t * len + i + 1] = 1;
      rows.push_back(r);
    }
  Data d = fromrows(-1, std::vector<double>(2 * len, 1.0), rows, std::vector<double>(rows.size(), 1.0),
                    std::string(rows.size(), '<'), std::vector<double>(2 * len, 0.0),
                    std::vector<double>(2 * len, 1.0));
  for (int passes : {1, 5000}) {
    TVKmodel *m = load(d);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_PRESYMMPASSES", passes), 0);
    int outcome = 0;
    ASSERT_EQ(reduce(m, &outcome), 0);
    if (passes == 1) {
      EXPECT_EQ(M(m)->symmodel, nullptr);
      continue;
    }
    ASSERT_NE(M(m)->symmodel, nullptr);
    EXPECT_EQ(M(m)->symmodel->pdata->numvars, len / 2);
    int status = 0;
    EXPECT_NEAR(simplexoptimum(H(M(m)->symmodel), &status), 6.0, 1e-9);
    EXPECT_EQ(status, 2);
  }
}

// k copies of max a + 2 b, a + 2 b <= 2, 0 <= a, b <= 1, whose optimal face
// is the segment from (0, 1) to (1, 0.5). The reduced model is handed the
// face's midpoint (0.5, 0.75) as its interior solution. With four copies
// the model is large enough against the reduced one for the vertex search
// on the optimal face, which moves every copy to an end of the segment;
// with two the midpoint is kept. Either way the point stays optimal.
TEST_F(LpSymm, OptimalFaceVertexOfAnInteriorReducedSolution) {
  for (int k : {2, 4}) {
    std::vector<std::vector<double>> rows;
    for (int t = 0; t < k; t++) {
      std::vector<double> r(2 * k, 0.0);
      r[2 * t] = 1;
      r[2 * t + 1] = 2;
      rows.push_back(r);
    }
    std::vector<double> obj;
    for (int t = 0; t < k; t++) obj.insert(obj.end(), {1, 2});
    Data d = fromrows(-1, obj, rows, std::vector<double>(k, 2.0), std::string(k, '<'),
                      std::vector<double>(2 * k, 0.0), std::vector<double>(2 * k, 1.0));
    TVKmodel *m = load(d);
    int outcome = 0;
    ASSERT_EQ(reduce(m, &outcome), 0);
    Model *sym = M(m)->symmodel;
    ASSERT_NE(sym, nullptr);
    ASSERT_EQ(sym->pdata->numvars, 2);
    ASSERT_EQ(sym->pdata->numconstrs, 1);
    // Internal form of the unscaled reduced model: duals opposite in sign
    // to the user's Pi, which is k for the reduced row; reduced costs 0.
    tvk::Env *se = sym->env;
    ASSERT_EQ(tvk::newinteriorsol(se, &sym->interiorsol), 0);
    tvk::InteriorSol *is = sym->interiorsol;
    is->x = static_cast<double *>(tvk::envcalloc(se, 2, sizeof(double)));
    is->rc = static_cast<double *>(tvk::envcalloc(se, 2, sizeof(double)));
    is->slack = static_cast<double *>(tvk::envcalloc(se, 1, sizeof(double)));
    is->pi = static_cast<double *>(tvk::envcalloc(se, 1, sizeof(double)));
    is->x[0] = 0.5;
    is->x[1] = 0.75;
    is->pi[0] = -1.0 * k;
    is->status = 2;
    is->objval = is->dualobj = is->objbound = 2.0 * k;
    sym->status = 2;
    tvk::WorkCounter c{};
    tvk::workcounterinit(&c, 1);
    ASSERT_EQ(tvk::mapsymmetrysol(M(m), 1, &c), 0);
    tvk::unscaleinteriorsol(M(m));
    xover::Answer a = xover::readanswer(m, d, false);
    for (int t = 0; t < k; t++) {
      double x = a.x[2 * t], y = a.x[2 * t + 1];
      if (k == 4) {
        bool end = (std::fabs(x) < 1e-9 && std::fabs(y - 1) < 1e-9) ||
                   (std::fabs(x - 1) < 1e-9 && std::fabs(y - 0.5) < 1e-9);
        EXPECT_TRUE(end) << "copy " << t << ": " << x << ", " << y;
      } else {
        EXPECT_NEAR(x, 0.5, 1e-12);
        EXPECT_NEAR(y, 0.75, 1e-12);
      }
    }
    EXPECT_TRUE(near(objective(d, a.x), 2.0 * k, 1e-9)) << k;

    xover::Kkt kkt = xover::checkkkt(d, a);
    EXPECT_LT(kkt.primal, 1e-9) << k;
    EXPECT_LT(kkt.dual, 1e-9) << k;
  }
}

TEST_F(LpSymm, ModelsThatAreNeverReduced) {
  struct Case {
    const char *what;
    void (*change)(TVKmodel *, TVKenv *);
  };
  const Case cases[] = {
      {"asymmetric costs",
       [](TVKmodel *m, TVKenv *) {
         TVKsetdblattrelement(m, "Obj", 1, 2.0);
         TVKsetdblattrelement(m, "Obj", 2, 3.0);
       }},
      {"SOS constraint",
       [](TVKmodel *m, TVKenv *) {
         int type = 1, beg = 0, ind[] = {0, 1, 2};
         double w[] = {1, 2, 3};
         TVKaddsos(m, 1, 3, &type, &beg, ind, w);
       }},
      {"general constraint",
       [](TVKmodel *m, TVKenv *) {
         TVKaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 10.0, 'C', nullptr);
         TVKupdatemodel(m);
         int vars[] = {0, 1, 2};
         TVKaddgenconstrMax(m, nullptr, 3, 3, vars, 0.0);
       }},
      {"off-diagonal Q",
       [](TVKmodel *m, TVKenv *) {
         int r = 0, c = 1;
         double v = 1.0;
         TVKaddqpterms(m, 1, &r, &c, &v);
       }},
      {"reduction switched off", [](TVKmodel *, TVKenv *e) { TVKsetintparam(e, "TORV_PAR_PRESYMMPASSES", 0); }},
  };
  for (const Case &c : cases) {
    TVKmodel *m = load(triangle());
    c.change(m, TVKgetenv(m));
    ASSERT_EQ(TVKupdatemodel(m), 0) << c.what;
    int outcome = 7;
    ASSERT_EQ(reduce(m, &outcome), 0) << c.what;
    EXPECT_EQ(outcome, 0) << c.what;
    EXPECT_EQ(M(m)->symmodel, nullptr) << c.what;
    EXPECT_EQ(M(m)->symcolmap, nullptr) << c.what;
    EXPECT_EQ(M(m)->pdata->rowmatrix, nullptr) << c.what;
  }
}

TEST_F(LpSymm, TimeLimitZeroStopsWithStatusNineAndNoReducedModel) {
  TVKmodel *m = load(twocopies());
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "TimeLimit", 0.0), 0);
  int outcome = 0;
  EXPECT_EQ(reduce(m, &outcome), 9);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(M(m)->symmodel, nullptr);
}

TEST_F(LpSymm, MappingWithoutAReducedModelIsRefused) {
  TVKmodel *m = load(triangle());
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 1);
  EXPECT_EQ(tvk::mapsymmetrysol(M(m), 1, &c), TVK_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace
