// The general IIS driver through the public calls: integer models, the
// public infeasible MIPs, the IIS methods, threads and seeds, limits, force
// flags and the callback. Every IIS is verified from outside with the
// ordinary model calls: the members alone are infeasible, and without any
// one of them the rest is feasible.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "torvek_c.h"

namespace {

int capture(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

int count(TVKmodel *h, const char *attr) {
  int v = 0;
  EXPECT_EQ(TVKgetintattr(h, attr, &v), 0);
  return v;
}

// Members by kind, as the IIS attributes give them.
struct Set {
  std::vector<int> lb, ub, con, sos, qc, gen;
  int size() const {
    int k = 0;
    for (const auto *v : {&lb, &ub, &con, &sos, &qc, &gen})
      for (int x : *v) k += x;
    return k;
  }
};

std::vector<int> intarray(TVKmodel *h, const char *attr, int n) {
  std::vector<int> v(n);
  if (n) {
    EXPECT_EQ(TVKgetintattrarray(h, attr, 0, n, v.data()), 0) << attr;
  }
  return v;
}

Set members(TVKmodel *h) {
  int n = count(h, "NumVars");
  return {intarray(h, "IISLB", n), intarray(h, "IISUB", n), intarray(h, "IISConstr", count(h, "NumConstrs")),
          intarray(h, "IISSOS", count(h, "NumSOS")), intarray(h, "IISQConstr", count(h, "NumQConstrs")),
          intarray(h, "IISGenConstr", count(h, "NumGenConstrs"))};
}

enum Kind { NONE, LB, UB, CON, SOS, QC, GEN };

// The status of a copy of h that keeps only the set, less one member, and
// has no objective; bounds outside the set relax to the type's.
int solveset(TVKmodel *h, const Set &s, Kind kind, int index) {
  TVKmodel *c = TVKcopymodel(h);
  EXPECT_NE(c, nullptr);
  TVKenv *e = TVKgetenv(c);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
  int n = count(c, "NumVars");
  std::vector<double> zero(n, 0.0), lb(n), ub(n);
  std::vector<char> type(n, 'C');
  if (n) {
    EXPECT_EQ(TVKgetdblattrarray(c, "LB", 0, n, lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(c, "UB", 0, n, ub.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(c, "VType", 0, n, type.data()), 0);
  }
  for (int j = 0; j < n; j++) {
    bool bin = type[j] == 'B';
    if (!s.lb[j] || (kind == LB && index == j)) lb[j] = bin ? 0 : -1e100;
    if (!s.ub[j] || (kind == UB && index == j)) ub[j] = bin ? 1 : 1e100;
  }
  if (n) {
    EXPECT_EQ(TVKsetdblattrarray(c, "Obj", 0, n, zero.data()), 0);
    EXPECT_EQ(TVKsetdblattrarray(c, "LB", 0, n, lb.data()), 0);
    EXPECT_EQ(TVKsetdblattrarray(c, "UB", 0, n, ub.data()), 0);
  }
  EXPECT_EQ(TVKdelq(c), 0);
  auto dropped = [&](const std::vector<int> &in, Kind k) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(in.size()); i++)
      if (!in[i] || (kind == k && index == i)) out.push_back(i);
    return out;
  };
  std::vector<int> d = dropped(s.con, CON);
  if (!d.empty()) {
    EXPECT_EQ(TVKdelconstrs(c, static_cast<int>(d.size()), d.data()), 0);
  }
  d = dropped(s.sos, SOS);
  if (!d.empty()) {
    EXPECT_EQ(TVKdelsos(c, static_cast<int>(d.size()), d.data()), 0);
  }
  d = dropped(s.qc, QC);
  if (!d.empty()) {
    EXPECT_EQ(TVKdelqconstrs(c, static_cast<int>(d.size()), d.data()), 0);
  }
  d = dropped(s.gen, GEN);
  if (!d.empty()) {
    EXPECT_EQ(TVKdelgenconstrs(c, static_cast<int>(d.size()), d.data()), 0);
  }
  EXPECT_EQ(TVKoptimize(c), 0);
  int st = count(c, "Status");
  TVKfreemodel(c);
  return st == TVK_INF_OR_UNBD ? TVK_INFEASIBLE : st;
}

// The set is infeasible; with irreducible, dropping any member of the
// kinds asked makes it feasible.
void verify(TVKmodel *h, bool bounds = true, bool constraints = true) {
  Set s = members(h);
  ASSERT_GT(s.size(), 0);
  EXPECT_EQ(solveset(h, s, NONE, 0), TVK_INFEASIBLE);
  struct Part {
    const std::vector<int> *v;
    Kind k;
    bool check;
  };
  for (Part p : {Part{&s.lb, LB, bounds}, Part{&s.ub, UB, bounds}, Part{&s.con, CON, constraints},
                 Part{&s.sos, SOS, constraints}, Part{&s.qc, QC, constraints}, Part{&s.gen, GEN, constraints}}) {
    if (!p.check) continue;
    for (int i = 0; i < static_cast<int>(p.v->size()); i++)
      if ((*p.v)[i]) {
        EXPECT_EQ(solveset(h, s, p.k, i), TVK_OPTIMAL) << "without member " << i << " of kind " << p.k;
      }
  }
}

struct IisGeneral : tvktest::QuietEnv {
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
  TVKmodel *newmodel(std::vector<double> lb, std::vector<double> ub, const char *types) {
    TVKmodel *h = nullptr;
    int n = static_cast<int>(lb.size());
    EXPECT_EQ(TVKnewmodel(env, &h, "g", n, nullptr, lb.data(), ub.data(), types, nullptr), 0);
    return keep(h);
  }
  TVKmodel *read(const std::string &name) {
    TVKmodel *h = nullptr;
    std::string path = std::string(TVK_SHARED_DATA) + "/mip/" + name + ".mps.gz";
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &h), 0) << path;
    return keep(h);
  }
  static void row(TVKmodel *h, std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  void listen(TVKmodel *h) {
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
  }
  // x - y >= 3 and x + y <= 2 over integers in [0, 10]: the relaxation is
  // infeasible too, by both rows and the lower bound of y.
  TVKmodel *pair() {
    TVKmodel *h = newmodel({0, 0}, {10, 10}, "II");
    row(h, {0, 1}, {1, -1}, '>', 3);
    row(h, {0, 1}, {1, 1}, '<', 2);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  }
};

bool has(const std::string &log, const char *text) { return log.find(text) != std::string::npos; }

// x + y >= 3 over integers in [0, 1]: the row and both upper bounds, found
// by the sweep, in the general driver's line.
TEST_F(IisGeneral, ToyModelWithAnIntegerColumn) {
  TVKmodel *h = newmodel({0, 0}, {1, 1}, "IC");
  row(h, {0, 1}, {1, 1}, '>', 3);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_TRUE(has(log, "IIS computed: 1 constraints, 2 bounds\n")) << log;
  Set s = members(h);
  EXPECT_EQ(s.con, std::vector<int>({1}));
  EXPECT_EQ(s.ub, std::vector<int>({1, 1}));
  EXPECT_EQ(s.lb, std::vector<int>({0, 0}));
  EXPECT_EQ(count(h, "IISMinimal"), 1);
  verify(h);
}

// The four public MIPs whose relaxations are feasible: the filters do all
// the work. Each IIS is minimal and verified.
TEST_F(IisGeneral, PublicInfeasibleMips) {
  for (const char *name : {"infeasible-mip0", "infeasible-mip1", "issue-2402", "issue-2874-3"}) {
    SCOPED_TRACE(name);
    TVKmodel *h = read(name);
    log.clear();
    listen(h);
    ASSERT_EQ(TVKcomputeIIS(h), 0);
    EXPECT_EQ(count(h, "IISMinimal"), 1) << log;
    EXPECT_TRUE(has(log, "IIS computed: ")) << log;
    EXPECT_TRUE(has(log, "IIS runtime: ")) << log;
    verify(h);
  }
}

// Threads, seeds and the methods that run the filter: each IIS verifies.
// Method 2 skips the bound phase, so only its constraints are irreducible.
TEST_F(IisGeneral, SettingsThatChangeTheSearchAllVerify) {
  struct Case {
    int threads, seed, method;
  } cases[] = {{1, 0, -1}, {4, 0, -1}, {1, 11, -1}, {4, 5, 1}, {1, 0, 1}, {1, 0, 2}, {4, 0, 2}};
  for (const char *name : {"infeasible-mip0", "issue-2402"})
    for (Case k : cases) {
      SCOPED_TRACE(std::string(name) + " Threads " + std::to_string(k.threads) + " Seed " + std::to_string(k.seed) +
                   " IISMethod " + std::to_string(k.method));
      TVKmodel *h = read(name);
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetintparam(e, "Threads", k.threads), 0);
      ASSERT_EQ(TVKsetintparam(e, "Seed", k.seed), 0);
      ASSERT_EQ(TVKsetintparam(e, "IISMethod", k.method), 0);
      ASSERT_EQ(TVKcomputeIIS(h), 0);
      if (k.method == 2) verify(h, false, true);
      else {
        EXPECT_EQ(count(h, "IISMinimal"), 1);
        verify(h);
      }
    }
}

// IISMethod 3 reports the relaxation's IIS as it is; the default goes on to
// show it irreducible.
TEST_F(IisGeneral, RelaxationIisUnderMethodThree) {
  TVKmodel *h = pair();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "IISMethod", 3), 0);
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_TRUE(has(log, "Non-minimal IIS computed: 2 constraints, 1 bounds\n")) << log;
  EXPECT_EQ(count(h, "IISMinimal"), 0);
  Set s = members(h);
  EXPECT_EQ(s.con, std::vector<int>({1, 1}));
  EXPECT_EQ(s.lb, std::vector<int>({0, 1}));
  verify(h);

  TVKmodel *d = pair();
  ASSERT_EQ(TVKcomputeIIS(d), 0);
  EXPECT_EQ(count(d, "IISMinimal"), 1);
  EXPECT_EQ(members(d).lb, std::vector<int>({0, 1}));
  verify(d);
}

TEST_F(IisGeneral, SecondCallOnUnchangedModelOnlyReports) {
  TVKmodel *h = read("issue-2874-3");
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  Set first = members(h);
  log.clear();
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_FALSE(has(log, "Computing Irreducible Inconsistent Subsystem")) << log;
  EXPECT_TRUE(has(log, "IIS computed: ")) << log;
  Set again = members(h);
  EXPECT_EQ(first.con, again.con);
  EXPECT_EQ(first.lb, again.lb);
  EXPECT_EQ(first.ub, again.ub);
}

// Two disjoint conflicts: forcing a row of the first out gives the second;
// forcing out one of each leaves a feasible model.
TEST_F(IisGeneral, ForcedOutMemberGivesAnotherIisOrNone) {
  TVKmodel *h = newmodel({0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
  row(h, {0, 1}, {1, 1}, '<', 1);
  row(h, {0, 1}, {1, 1}, '>', 2);
  row(h, {2, 3}, {1, 1}, '<', 1);
  row(h, {2, 3}, {1, 1}, '>', 2);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  Set s = members(h);
  ASSERT_EQ(s.size(), 2);
  int out = s.con[0] ? 0 : 2;
  ASSERT_EQ(TVKsetintattrelement(h, "IISConstrForce", out, 0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  s = members(h);
  EXPECT_EQ(s.con[out], 0);
  EXPECT_EQ(s.con[out + 1], 0);
  EXPECT_EQ(s.size(), 2);
  verify(h);
  ASSERT_EQ(TVKsetintattrelement(h, "IISConstrForce", 2 - out, 0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  int minimal = 0;
  EXPECT_EQ(TVKgetintattr(h, "IISMinimal", &minimal), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// A forced member is reported in the IIS, beside what the search keeps.
TEST_F(IisGeneral, ForcedInMemberStays) {
  TVKmodel *h = newmodel({0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
  row(h, {0, 1}, {1, 1}, '<', 1);
  row(h, {0, 1}, {1, 1}, '>', 2);
  row(h, {2, 3}, {1, 1}, '<', 1);
  row(h, {2, 3}, {1, 1}, '>', 2);
  ASSERT_EQ(TVKsetintattrelement(h, "IISConstrForce", 3, 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  Set s = members(h);
  EXPECT_EQ(s.con[3], 1);
  EXPECT_EQ(solveset(h, s, NONE, 0), TVK_INFEASIBLE);
  // Every member but the forced one is needed.
  for (int i = 0; i < 3; i++)
    if (s.con[i]) {
      EXPECT_EQ(solveset(h, s, CON, i), TVK_OPTIMAL) << i;
    }
}

// The other kinds of constraint are elements like rows: a disc against a
// half-plane; an indicator, a bound and an SOS against a row.
TEST_F(IisGeneral, QuadraticGeneralAndSosConstraintsTakePart) {
  TVKmodel *q = newmodel({-1e100, -1e100, 0}, {1e100, 1e100, 1}, "CCC");
  int qi[2] = {0, 1};
  double qv[2] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(q, 0, nullptr, nullptr, 2, qi, qi, qv, '<', 1, "disc"), 0);
  row(q, {0, 1}, {1, 1}, '>', 2);
  row(q, {2}, {1}, '<', 5);
  ASSERT_EQ(TVKupdatemodel(q), 0);
  ASSERT_EQ(TVKcomputeIIS(q), 0);
  Set s = members(q);
  EXPECT_EQ(s.qc, std::vector<int>({1}));
  EXPECT_EQ(s.con, std::vector<int>({1, 0}));
  EXPECT_EQ(s.lb, std::vector<int>({0, 0, 0}));
  verify(q);

  // z = 1 forces x >= 5 while x <= 3; y and w may not both be nonzero, yet
  // y + w >= 2 with y, w <= 1.
  TVKmodel *h = newmodel({0, 1, 0, 0}, {3, 1, 1, 1}, "CBCC");
  int xi = 0;
  double one = 1;
  ASSERT_EQ(TVKaddgenconstrIndicator(h, "ind", 1, 1, 1, &xi, &one, '>', 5), 0);
  int type = 1, beg = 0, ind[2] = {2, 3};
  double wt[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  row(h, {2, 3}, {1, 1}, '>', 2);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  s = members(h);
  EXPECT_EQ(count(h, "IISMinimal"), 1);
  bool indicator = s.gen[0] == 1 && s.ub[0] == 1 && s.lb[1] == 1;
  bool sos = s.sos[0] == 1 && s.con[0] == 1 && s.ub[2] == 1 && s.ub[3] == 1;
  EXPECT_TRUE(indicator != sos) << "one of the two conflicts, whole";
  verify(h);
}

TEST_F(IisGeneral, FeasibleMipIsRefused) {
  TVKmodel *h = newmodel({0, 0}, {3, 3}, "II");
  row(h, {0, 1}, {2, 2}, '=', 4);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_IIS_NOT_INFEASIBLE);
  EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(h)), "Cannot compute IIS on a feasible model");
  // Unbounded: the tests carry no objective, so it is feasible.
  TVKmodel *u = newmodel({0}, {1e100}, "I");
  double minus = -1;
  ASSERT_EQ(TVKsetdblattrarray(u, "Obj", 0, 1, &minus), 0);
  ASSERT_EQ(TVKupdatemodel(u), 0);
  EXPECT_EQ(TVKcomputeIIS(u), TVK_ERROR_IIS_NOT_INFEASIBLE);
  // 2x + 2y = 3 has no integer point, though its relaxation has.
  TVKmodel *g = newmodel({0, 0}, {3, 3}, "II");
  row(g, {0, 1}, {2, 2}, '=', 3);
  ASSERT_EQ(TVKupdatemodel(g), 0);
  ASSERT_EQ(TVKcomputeIIS(g), 0);
  verify(g);
}

// The log: the table's header, its rows, the summary and the runtime.
TEST_F(IisGeneral, LogShowsTheProgressTable) {
  TVKmodel *h = read("infeasible-mip1");
  listen(h);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_TRUE(has(log, "Computing Irreducible Inconsistent Subsystem (IIS)...\n")) << log;
  EXPECT_TRUE(has(log, "           Constraints          |            Bounds           |  Runtime\n"));
  EXPECT_TRUE(has(log, "--------------------------------------------------------------------------\n"));
  EXPECT_TRUE(has(log, "IIS runtime: "));
}

TEST_F(IisGeneral, TimeLimitEndsTheFilterEarly) {
  TVKmodel *h = read("infeasible-mip1");
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "IISMethod", 1), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TimeLimit", 1), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 1.5);
  // Whatever was reached is an infeasible set.
  if (count(h, "Status") == TVK_INFEASIBLE) {
    ASSERT_EQ(TVKsetdblparam(e, "TimeLimit", 1e100), 0);
    Set s = members(h);
    if (s.size() > 0) {
      EXPECT_EQ(solveset(h, s, NONE, 0), TVK_INFEASIBLE);
    }
  }
}

int failatprogress(TVKmodel *, void *, int where, void *) { return where == TVK_CB_IIS ? TVK_ERROR_CALLBACK : 0; }

TEST_F(IisGeneral, CallbackErrorEndsTheRunWithoutResult) {
  TVKmodel *h = read("infeasible-mip0");
  ASSERT_EQ(TVKsetcallbackfunc(h, failatprogress, nullptr), 0);
  EXPECT_EQ(TVKcomputeIIS(h), TVK_ERROR_CALLBACK);
  int minimal = 0;
  EXPECT_EQ(TVKgetintattr(h, "IISMinimal", &minimal), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Without the callback the next call computes it.
  ASSERT_EQ(TVKsetcallbackfunc(h, nullptr, nullptr), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  verify(h);
}

// The general driver on LPs (IISMethod 1) agrees in kind with the LP
// driver: an irreducible set holding the objective cut. Most of sc105's
// rows are needed, so with four threads the parallel batches take over
// from the random groups.
struct NetlibCut {
  const char *name;
  double z;
  int threads;
};

void netlibcut(IisGeneral &t, const NetlibCut &k) {
  SCOPED_TRACE(k.name);
  TVKmodel *h = nullptr;
  std::string path = std::string(TVK_SHARED_DATA) + "/netlib/" + k.name + ".mps.gz";
  ASSERT_EQ(TVKreadmodel(t.env, path.c_str(), &h), 0);
  t.keep(h);
  int n = count(h, "NumVars"), m = count(h, "NumConstrs");
  std::vector<double> c(n);
  ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++)
    if (c[j] != 0) ind.push_back(j), val.push_back(c[j]);
  IisGeneral::row(h, ind, val, '<', k.z - 1e-3 * std::fmax(1.0, std::fabs(k.z)));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "IISMethod", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", k.threads), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKcomputeIIS(h), 0);
  EXPECT_EQ(members(h).con[m], 1);
  EXPECT_EQ(count(h, "IISMinimal"), 1);
  verify(h);
}

TEST_F(IisGeneral, NetlibLpWithObjectiveCutUnderMethodOne) {
  for (NetlibCut k : {NetlibCut{"afiro", -464.7531428571, 1}, NetlibCut{"sc50a", -64.575077059, 1}}) netlibcut(*this, k);
}

TEST_F(IisGeneral, ConcurrentBatchesOnANetlibLp) { netlibcut(*this, {"sc105", -52.202061212, 4}); }

}  // namespace

#include "../derived/failingalloc.h"

namespace {

// 2x + 2y = 3 over integers has no point, though its relaxation has: the
// filter runs. Allocation failures at points spread over a whole run give
// 10001 with no IIS and nothing held, or a complete answer.
TEST_F(IisGeneral, RunningOutOfMemoryLeavesNothingBehind) {
  TVKenv *fenv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fenv), 0);
  auto build = [&]() {
    TVKmodel *h = nullptr;
    double lb[3] = {0, 0, 0}, ub[3] = {3, 3, 5};
    EXPECT_EQ(TVKnewmodel(fenv, &h, "oom", 3, nullptr, lb, ub, "IIC", nullptr), 0);
    row(h, {0, 1}, {2, 2}, '=', 3);
    row(h, {0, 2}, {1, 1}, '<', 6);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  };
  const long big = 1L << 40;
  failingalloc::countdown = big;
  TVKmodel *probe = build();
  long before = failingalloc::countdown.load();
  ASSERT_EQ(TVKcomputeIIS(probe), 0);
  long allocations = before - failingalloc::countdown.load();
  failingalloc::disarm();
  TVKfreemodel(probe);
  ASSERT_GT(allocations, 0);
  const long points = 150;
  int failures = 0;
  for (long p = 0; p < points; p++) {
    long k = p * allocations / points;
    long start = failingalloc::live.load();
    TVKmodel *h = build();
    failingalloc::countdown = k;
    int rc = TVKcomputeIIS(h);
    failingalloc::disarm();
    int v = 0;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      failures++;
      EXPECT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE) << k;
    } else {
      ASSERT_EQ(rc, 0) << k;
      ASSERT_EQ(TVKgetintattrelement(h, "IISConstr", 0, &v), 0) << k;
      EXPECT_EQ(v, 1) << k;
    }
    TVKfreemodel(h);
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  EXPECT_GT(failures, 0);
  TVKfreeenv(fenv);
}

}  // namespace
