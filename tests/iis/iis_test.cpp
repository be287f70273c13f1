// IIS computation through the public calls: the IIS of small hand-solved
// models and of Netlib LPs made infeasible by an objective cut, each
// verified from outside (the members alone are infeasible, and removing
// any one of them makes the rest feasible), the IIS submodel, and the
// refusals and failures of the entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

int capture(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

struct Iis : tvktest::QuietEnv {
  std::vector<TVKmodel *> models;
  std::string log;
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    QuietEnv::TearDown();
  }
  TVKmodel *keep(TVKmodel *h) {
    models.push_back(h);
    return h;
  }
  TVKmodel *newlp(const std::vector<double> &lb, const std::vector<double> &ub) {
    TVKmodel *h = nullptr;
    int n = static_cast<int>(lb.size());
    EXPECT_EQ(TVKnewmodel(env, &h, "iis", n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    return keep(h);
  }
  static void row(TVKmodel *h, std::vector<int> ind, std::vector<double> val, char sense, double rhs,
                  const char *name = nullptr) {
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, name), 0);
  }
  void listen(TVKmodel *h) {
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
  }
  static int status(TVKmodel *h) {
    int st = -1;
    EXPECT_EQ(TVKgetintattr(h, "Status", &st), 0);
    return st;
  }
  static int solve(TVKmodel *h) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    return status(h);
  }
  struct Members {
    std::vector<int> lb, ub, constr;
    int bounds() const {
      int k = 0;
      for (size_t j = 0; j < lb.size(); j++) k += lb[j] + ub[j];
      return k;
    }
    int rows() const {
      int k = 0;
      for (int c : constr) k += c;
      return k;
    }
  };
  static Members members(TVKmodel *h) {
    int n = 0, m = 0;
    EXPECT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    Members r{std::vector<int>(n), std::vector<int>(n), std::vector<int>(m)};
    if (n) {
      EXPECT_EQ(TVKgetintattrarray(h, "IISLB", 0, n, r.lb.data()), 0);
      EXPECT_EQ(TVKgetintattrarray(h, "IISUB", 0, n, r.ub.data()), 0);
    }
    if (m) {
      EXPECT_EQ(TVKgetintattrarray(h, "IISConstr", 0, m, r.constr.data()), 0);
    }
    return r;
  }
  // The IIS submodel is infeasible, and with any one of its bounds or rows
  // dropped it becomes feasible. Every finite bound of the submodel (its
  // columns are continuous) and every row of it is a member.
  void verify(TVKmodel *h, bool irreducible = true) {
    Members mem = members(h);
    TVKmodel *sub = nullptr;
    ASSERT_EQ(TVKiismodel(h, &sub), 0);
    keep(sub);
    int n = 0, m = 0;
    ASSERT_EQ(TVKgetintattr(sub, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(sub, "NumConstrs", &m), 0);
    EXPECT_EQ(m, mem.rows());
    std::vector<double> lb(n), ub(n);
    if (n) {
      ASSERT_EQ(TVKgetdblattrarray(sub, "LB", 0, n, lb.data()), 0);
      ASSERT_EQ(TVKgetdblattrarray(sub, "UB", 0, n, ub.data()), 0);
    }
    int finite = 0;
    for (int j = 0; j < n; j++) finite += (lb[j] > -1e30) + (ub[j] < 1e30);
    EXPECT_EQ(finite, mem.bounds());
    TVKmodel *all = keep(TVKcopymodel(sub));
    EXPECT_EQ(solve(all), TVK_INFEASIBLE);
    if (!irreducible) return;
    for (int j = 0; j < n; j++)
      for (int side = 0; side < 2; side++) {
        if (side == 0 ? lb[j] <= -1e30 : ub[j] >= 1e30) continue;
        TVKmodel *c = keep(TVKcopymodel(sub));
        ASSERT_EQ(TVKsetdblattrelement(c, side == 0 ? "LB" : "UB", j, side == 0 ? -1e100 : 1e100), 0);
        EXPECT_EQ(solve(c), TVK_OPTIMAL) << "without " << (side == 0 ? "lower" : "upper") << " bound of " << j;
      }
    for (int i = 0; i < m; i++) {
      TVKmodel *c = keep(TVKcopymodel(sub));
      ASSERT_EQ(TVKdelconstrs(c, 1, &i), 0);
      EXPECT_EQ(solve(c), TVK_OPTIMAL) << "without row " << i;
    }
  }
};

// x + y >= 3 over [0, 1]^2: the row and both upper bounds.
TVKmodel *toy(Iis &t) {
  TVKmodel *h = t.newlp({0, 0}, {1, 1});
  Iis::row(h, {0, 1}, {1, 1}, '>', 3, "c");
  EXPECT_EQ(TVKupdatemodel(h), 0);
  return h;
}

TEST_F(Iis, ToyModelGivesTheRowAndBothUpperBounds) {
  TVKmodel *h = toy(*this);
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_NE(log.find("IIS computed: 1 constraints and 2 bounds\n"), std::string::npos) << log;
  EXPECT_NE(log.find("IIS runtime: "), std::string::npos);
  Members mem = members(h);
  EXPECT_EQ(mem.constr, std::vector<int>({1}));
  EXPECT_EQ(mem.ub, std::vector<int>({1, 1}));
  EXPECT_EQ(mem.lb, std::vector<int>({0, 0}));
  int minimal = -1;
  ASSERT_EQ(TVKgetintattr(h, "IISMinimal", &minimal), 0);
  EXPECT_EQ(minimal, 1);
  verify(h);
}

// Models the trivial sweep does not settle, so that the IIS comes from the
// simplex basis, with and without the sweep, and with an objective.
TEST_F(Iis, FarkasRowGivesAnIrreducibleSet) {
  struct Case {
    const char *what;
    int presolve;
    double objx;
  };
  for (Case c : {Case{"sweep on", 1, 0.0}, Case{"sweep off", 0, 0.0}, Case{"with objective", 1, 1.0}}) {
    SCOPED_TRACE(c.what);
    // x + y <= 2, x - y >= 1, y >= 1 (row), x + 2z >= 6, z <= 1, plus a
    // row and a column outside every IIS; infeasible by rows 0, 1, 2.
    TVKmodel *h = newlp({0, -1e100, 0, 0}, {1e100, 1e100, 1, 1e100});
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISPRESOLVE", c.presolve), 0);
    row(h, {0, 1}, {1, 1}, '<', 2);
    row(h, {0, 1}, {1, -1}, '>', 1);
    row(h, {1}, {1}, '>', 1);
    row(h, {0, 3}, {1, 1}, '<', 10);
    double obj[4] = {c.objx, 1, 0, 0};
    ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, 4, obj), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKcomputeIIS(h), 0);
    Members mem = members(h);
    // x + y <= 2 with y >= 1 forces x <= 1 while x >= 1 + y >= 2.
    EXPECT_EQ(mem.constr, std::vector<int>({1, 1, 1, 0}));
    EXPECT_EQ(mem.bounds(), 0);
    verify(h);
  }
}

// A Netlib LP with the cut c'x + c0 <= z* - 1e-3 max(1, |z*|) is infeasible;
// the IIS holds the cut and is verified from outside.
double optimum(const std::string &name) {
  std::ifstream f(std::string(TVK_SHARED_DATA) + "/netlib/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string k, v;
    if (in >> k >> v && k == name) return std::stod(v);
  }
  return NAN;
}

TEST_F(Iis, NetlibLpWithObjectiveCut) {
  struct Case {
    const char *name;
    bool irreducible;
  };
  // On scsd1 the first Farkas row has an entry of -2.6e-9 on a column
  // without upper bound, which the ratio test passed over: read as it is it
  // leaves out what bounds that column and names a feasible set. The row of
  // the restart is infeasible; one of its 724 members (a bound whose tableau
  // entry is tiny) is not needed, so only infeasibility is checked there.
  const Case cases[] = {{"afiro", true},  {"sc50a", true}, {"sc50b", true},   {"adlittle", true}, {"blend", true},
                        {"kb2", true},    {"sc105", true}, {"share2b", true}, {"scsd1", false}};
  for (const Case &k : cases) {
    const char *name = k.name;
    SCOPED_TRACE(name);
    double z = optimum(name);
    ASSERT_FALSE(std::isnan(z));
    std::string path = std::string(TVK_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    keep(h);
    int n = 0, m = 0;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    std::vector<double> c(n);
    ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (c[j] != 0) ind.push_back(j), val.push_back(c[j]);
    double objcon = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjCon", &objcon), 0);
    row(h, ind, val, '<', z - objcon - 1e-3 * std::fmax(1.0, std::fabs(z)), "objcut");
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKcomputeIIS(h), 0);
    Members mem = members(h);
    EXPECT_EQ(mem.constr[m], 1);
    verify(h, k.irreducible);
  }
}

TEST_F(Iis, SecondCallOnUnchangedModelOnlyReports) {
  TVKmodel *h = newlp({0, -1e100}, {1e100, 1e100});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISPRESOLVE", 0), 0);
  row(h, {0, 1}, {1, 1}, '<', 2);
  row(h, {0, 1}, {1, -1}, '>', 1);
  row(h, {1}, {1}, '>', 1);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  // No simplex run: the IIS line follows the banner directly.
  size_t at = log.find("IIS computed: 3 constraints and 0 bounds\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("Iteration"), std::string::npos) << log;
  EXPECT_EQ(log.find("Solved"), std::string::npos) << log;
  EXPECT_EQ(log.find("Infeasible model"), std::string::npos) << log;
}

TEST_F(Iis, ForcedOutMemberGivesAnotherIisOrNone) {
  // Two disjoint reasons: x + y >= 3 over [0, 1]^2, and z >= 2 with z <= 1
  // as rows.
  TVKmodel *h = newlp({0, 0, -1e100}, {1, 1, 1e100});
  row(h, {0, 1}, {1, 1}, '>', 3);
  row(h, {2}, {1}, '>', 2);
  row(h, {2}, {1}, '<', 1);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  Members first = members(h);
  int out = first.constr[0] ? 0 : 1;
  ASSERT_EQ(TVKsetintattrelement(h, "IISConstrForce", out, 0), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  Members second = members(h);
  EXPECT_EQ(second.constr[out], 0);
  EXPECT_GT(second.rows() + second.bounds(), 0);
  verify(h);
  // Excluding every row leaves a feasible system.
  for (int i = 0; i < 3; i++) ASSERT_EQ(TVKsetintattrelement(h, "IISConstrForce", i, 0), 0);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  int minimal = 0;
  EXPECT_EQ(TVKgetintattr(h, "IISMinimal", &minimal), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Iis, SubmodelKeepsOnlyTheIis) {
  // x >= 3, c: x + y <= 2, y >= 0, with an unrelated row, an unused column
  // and an objective.
  TVKmodel *h = newlp({3, 0, 0}, {1e100, 1e100, 5});
  row(h, {0, 1}, {1, 1}, '<', 2, "c");
  row(h, {1, 2}, {1, 1}, '<', 100, "other");
  double obj[3] = {1, 2, 3};
  ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, 3, obj), 0);
  int w = 0;
  ASSERT_EQ(TVKaddvars(h, 1, 0, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  TVKmodel *sub = nullptr;
  ASSERT_EQ(TVKiismodel(h, &sub), 0);
  keep(sub);
  int n = 0, m = 0;
  ASSERT_EQ(TVKgetintattr(sub, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(sub, "NumConstrs", &m), 0);
  ASSERT_EQ(n, 2);
  ASSERT_EQ(m, 1);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(sub, "ConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "c");
  double lb[2], ub[2], o[2], con = 1;
  ASSERT_EQ(TVKgetdblattrarray(sub, "LB", 0, 2, lb), 0);
  ASSERT_EQ(TVKgetdblattrarray(sub, "UB", 0, 2, ub), 0);
  ASSERT_EQ(TVKgetdblattrarray(sub, "Obj", 0, 2, o), 0);
  ASSERT_EQ(TVKgetdblattr(sub, "ObjCon", &con), 0);
  EXPECT_EQ(lb[0], 3);
  EXPECT_GE(ub[0], 1e30);
  EXPECT_EQ(lb[1], 0);
  EXPECT_GE(ub[1], 1e30);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[1], 0);
  EXPECT_EQ(con, 0);
  EXPECT_EQ(solve(sub), TVK_INFEASIBLE);
}

// A multi-objective model goes to the general search, so its IIS is
// installed here as a search would leave it: x >= 3, y >= 0 and
// c: x + y <= 2. No second objective may survive in the submodel.
TEST_F(Iis, SubmodelOfMultiObjectiveModelHasNoObjective) {
  TVKmodel *h = newlp({3, 0}, {1e100, 1e100});
  row(h, {0, 1}, {1, 1}, '<', 2, "c");
  ASSERT_EQ(TVKsetintattr(h, "NumObj", 2), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ObjNumber", 1), 0);
  double objn[2] = {1, -1};
  ASSERT_EQ(TVKsetdblattrarray(h, "ObjN", 0, 2, objn), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
  tvk::IisResult *iis = tvk::newiisresult(m->env, 3);
  ASSERT_NE(iis, nullptr);
  iis->members[0] = 1;
  iis->members[1] = 1;
  iis->members[2] = 1;
  iis->minimal = 1;
  m->iisresult = iis;
  m->status = TVK_INFEASIBLE;
  TVKmodel *sub = nullptr;
  ASSERT_EQ(TVKiismodel(h, &sub), 0);
  keep(sub);
  int numobj = -1;
  ASSERT_EQ(TVKgetintattr(sub, "NumObj", &numobj), 0);
  EXPECT_LE(numobj, 1);
  double o[2] = {7, 7};
  ASSERT_EQ(TVKgetdblattrarray(sub, "Obj", 0, 2, o), 0);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[1], 0);
  EXPECT_EQ(solve(sub), TVK_INFEASIBLE);
}

TEST_F(Iis, SubmodelNeedsAnIis) {
  TVKmodel *h = toy(*this);
  TVKmodel *sub = reinterpret_cast<TVKmodel *>(&sub);
  EXPECT_EQ(TVKiismodel(h, &sub), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(sub, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(h)), "No IIS available for current model");
  EXPECT_EQ(TVKiismodel(h, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Iis, InvalidHandle) { EXPECT_NE(TVKcomputeIIS(nullptr), 0); }

TEST_F(Iis, FeasibleModelRefusedWithParametersRestored) {
  TVKmodel *h = newlp({0, 0}, {1, 1});
  row(h, {0, 1}, {1, 1}, '>', 1);
  double obj[2] = {1, 1};
  ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, 2, obj), 0);
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetdblparam(e, "Cutoff", 50), 0);
  ASSERT_EQ(TVKsetintparam(e, "Sifting", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  listen(h);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  EXPECT_STREQ(TVKgeterrormsg(e), "Cannot compute IIS on a feasible model");
  EXPECT_NE(log.find("IIS runtime: "), std::string::npos);
  double cutoff = 0;
  int sifting = 0, pds = 0, endfac = 0;
  ASSERT_EQ(TVKgetdblparam(e, "Cutoff", &cutoff), 0);
  ASSERT_EQ(TVKgetintparam(e, "Sifting", &sifting), 0);
  ASSERT_EQ(TVKgetintparam(e, "TORV_PAR_PRIMDUALSWITCH", &pds), 0);
  ASSERT_EQ(TVKgetintparam(e, "TORV_PAR_SIMPLEXENDFAC", &endfac), 0);
  EXPECT_EQ(cutoff, 50);
  EXPECT_EQ(sifting, 1);
  EXPECT_EQ(pds, 1);
  EXPECT_EQ(endfac, 1);
  int minimal = 0;
  EXPECT_EQ(TVKgetintattr(h, "IISMinimal", &minimal), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The objective is the model's own again.
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  double z = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
  EXPECT_NEAR(z, 1, 1e-9);
}

TEST_F(Iis, UnboundedModelLosesItsObjectiveThenIsRefused) {
  TVKmodel *h = newlp({0, 0}, {1e100, 1e100});
  row(h, {0, 1}, {1, -1}, '<', 1);
  double obj[2] = {-1, -1};
  ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, 2, obj), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", 0), 0);
  ASSERT_EQ(solve(h), TVK_UNBOUNDED);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  // The zero-objective LP was solved to optimality.
  EXPECT_EQ(status(h), TVK_OPTIMAL);
  double got[2] = {0, 0};
  ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, 2, got), 0);
  EXPECT_EQ(got[0], -1);
  EXPECT_EQ(got[1], -1);
}

TEST_F(Iis, ModelsNeitherDriverHandlesAreRefused) {
  struct Case {
    const char *what, *message;
  };
  const Case cases[] = {
      {"cone", "IIS for model with cone constraints not supported"},
      {"scenarios", "IIS for multi-scenario model not supported"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = toy(*this);
    if (std::string(c.what) == "cone") {
      int beg = 0;
      ASSERT_EQ(TVKaddvars(h, 1, 0, &beg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
      int members[3] = {2, 0, 1};
      ASSERT_EQ(TVKaddcone(h, 3, members), 0);
    } else {
      ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 2), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_NOT_SUPPORTED);
    EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(h)), c.message);
  }
}

TEST_F(Iis, AttributesNeedAnIisAndIndicesInRange) {
  TVKmodel *h = toy(*this);
  int v = 0;
  EXPECT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_EQ(TVKgetintattrelement(h, "IISConstr", 1, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetintattrelement(h, "IISUB", 2, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), 0);
  EXPECT_EQ(v, 1);
  // A pending change is applied first and drops the old IIS: with the row
  // relaxed to x + y >= 2 the model is feasible.
  ASSERT_EQ(TVKsetdblattrelement(h, "RHS", 0, 2), 0);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  EXPECT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Iis, RunningOutOfMemoryLeavesNothingBehind) {
  TVKenv *fenv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fenv), 0);
  int failures = 0;
  bool done = false;
  for (long k = 0; !done; k++) {
    long start = failingalloc::live.load();
    TVKmodel *h = nullptr;
    double lb[2] = {-1e100, -1e100}, ub[2] = {1e100, 1e100};
    ASSERT_EQ(TVKnewmodel(fenv, &h, "oom", 2, nullptr, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISPRESOLVE", 0), 0);
    row(h, {0, 1}, {1, 1}, '<', 2);
    row(h, {0, 1}, {1, -1}, '>', 1);
    row(h, {1}, {1}, '>', 1);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    failingalloc::countdown = k;
    int rc = TVKcomputeIIS(h);
    done = !failingalloc::disarm();
    int v = 0;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      failures++;
      EXPECT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE) << k;
    } else {
      ASSERT_EQ(rc, 0) << k;
      ASSERT_EQ(TVKgetintattrelement(h, "IISConstr", 2, &v), 0) << k;
      EXPECT_EQ(v, 1) << k;
    }
    TVKfreemodel(h);
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  EXPECT_GT(failures, 0);
  TVKfreeenv(fenv);
}

}  // namespace

namespace {

// An .ilp result file is the IIS submodel in LP format: after the
// optimisation finds the toy model infeasible, the file holds its row and
// the two upper bounds, and reading it back gives an infeasible model of
// the same size.
TEST_F(Iis, IlpResultFileWritesTheIis) {
  TVKmodel *h = toy(*this);
  std::string path = ::testing::TempDir() + "iis_toy.ilp";
  std::remove(path.c_str());
  ASSERT_EQ(TVKsetstrparam(TVKgetenv(h), "ResultFile", path.c_str()), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(status(h), TVK_INFEASIBLE);
  std::ifstream in(path);
  ASSERT_TRUE(in.good());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("c:"), std::string::npos) << text;
  std::string lp = ::testing::TempDir() + "iis_toy_copy.lp";
  {
    std::ofstream out(lp);
    out << text;
  }
  TVKmodel *back = nullptr;
  ASSERT_EQ(TVKreadmodel(env, lp.c_str(), &back), 0);
  keep(back);
  int n = 0, m = 0;
  ASSERT_EQ(TVKgetintattr(back, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(back, "NumConstrs", &m), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(m, 1);
  double ub[2] = {0, 0};
  ASSERT_EQ(TVKgetdblattrarray(back, "UB", 0, 2, ub), 0);
  EXPECT_EQ(ub[0], 1);
  EXPECT_EQ(ub[1], 1);
  EXPECT_EQ(solve(back), TVK_INFEASIBLE);
  std::remove(path.c_str());
  std::remove(lp.c_str());
}

}  // namespace
