// The exact solve of small equality systems in binaries: market-split
// models whose verdict an independent solver settled, systems with one
// unit-cost slack per row built so that parity decides which slack values
// can work, and the models it must leave alone.
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/prepmarkbred.h"
#include "presolve/prepstruct.h"

using namespace tvk;

namespace {

struct MarkbredTest : PrepTest {
  std::vector<MipWork *> records;
  std::vector<Model *> linked;
  WorkCounter counter{};

  void TearDown() override {
    for (MipWork *w : records) freemipwork(mipenv(w), &w);
    // The presolved copies are freed with the fixture's other models.
    for (Model *m : linked) m->presolved = nullptr;
    PrepTest::TearDown();
  }
  // A running search record over the model, with its open-node set.
  MipWork *record(TVKmodel *h, int solreduction = 1) {
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    MipWork *w = nullptr;
    EXPECT_EQ(mipworkinit(M(h), nullptr, 0, &w, nullptr), 0);
    if (!w) return nullptr;
    records.push_back(w);
    EXPECT_EQ(mipworksets(w, 0, &counter), 0);
    setmipstatus(w, 1);
    w->levels[LVL_SOLREDUCTION] = solreduction;
    return w;
  }
  static double bound(MipWork *w) {
    NodeSetView v{};
    EXPECT_EQ(viewnodeset(mipenv(w), w->top->nodeset, &v), 0);
    return v.openbound;
  }
};

// A system A x (+ s) = b in dense rows; slack columns follow the binaries.
struct System {
  int m = 0, nbin = 0;
  std::vector<std::vector<double>> A;
  std::vector<double> b;
  bool slacks = false;
  double slackcoef = 1, slacklb = 0, slackub = 3, slackcost = 1;
  int ncols() const { return nbin + (slacks ? m : 0); }
};

// Deterministic coefficients in [lo, hi].
struct Lcg {
  uint64_t s;
  int next(int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((s >> 33) % static_cast<uint64_t>(hi - lo + 1));
  }
};

// Four rows over nbin binaries with a planted point; rows listed in even
// get even coefficients and an odd side (b = A x + 1), so that only slack
// values of 1 there can meet them.
System planted(int nbin, std::vector<int> even, bool slacks, uint64_t seed = 7) {
  System S;
  S.m = 4;
  S.nbin = nbin;
  S.slacks = slacks;
  Lcg g{seed};
  std::vector<int> x(nbin);
  for (int &v : x) v = g.next(0, 1);
  for (int i = 0; i < S.m; i++) {
    bool par = std::find(even.begin(), even.end(), i) != even.end();
    std::vector<double> row(nbin);
    double side = par ? 1 : 0;
    for (int j = 0; j < nbin; j++) {
      row[j] = par ? 2 * g.next(1, 10) : g.next(1, 20);
      side += row[j] * x[j];
    }
    S.A.push_back(row);
    S.b.push_back(side);
  }
  return S;
}

TVKmodel *loadsystem(MarkbredTest *t, const System &S) {
  int n = S.ncols();
  std::vector<double> a(S.m * n, 0.0), obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
  for (int i = 0; i < S.m; i++) {
    for (int j = 0; j < S.nbin; j++) a[i * n + j] = S.A[i][j];
    if (S.slacks) a[i * n + S.nbin + i] = S.slackcoef;
  }
  std::string vt(n, 'B');
  if (S.slacks)
    for (int i = 0; i < S.m; i++) {
      int j = S.nbin + i;
      obj[j] = S.slackcost, lb[j] = S.slacklb, ub[j] = S.slackub, vt[j] = 'I';
    }
  std::string sense(S.m, '=');
  return t->load(S.m, n, a, sense.c_str(), S.b, obj, lb, ub, vt.c_str());
}

// Every binary fixed, with A x = b - slack for the given slack vector.
void expectsolves(const PresolveModel *pm, const System &S, std::vector<double> slack) {
  for (int j = 0; j < S.nbin; j++) ASSERT_EQ(pm->lb[j], pm->ub[j]) << j;
  for (int i = 0; i < S.m; i++) {
    double act = 0;
    for (int j = 0; j < S.nbin; j++) act += S.A[i][j] * pm->lb[j];
    EXPECT_EQ(act, S.b[i] - slack[i]) << "row " << i;
  }
}

TEST_F(MarkbredTest, MarketSplitFilesMatchTheirVerdicts) {
  std::ifstream f(std::string(TVK_TEST_DATA) + "/knapmarket/optima.tsv");
  std::string name, verdict;
  int seen[2] = {0, 0};
  while (f >> name >> verdict) {
    if (name.rfind("market", 0) != 0) continue;
    SCOPED_TRACE(name);
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, (std::string(TVK_TEST_DATA) + "/knapmarket/" + name + ".mps").c_str(), &h), 0);
    owned.push_back(h);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->nrows, 4);
    ASSERT_EQ(pm->ncols, 31);
    std::vector<std::vector<double>> A(4, std::vector<double>(31, 0.0));
    std::vector<double> b(pm->rhs, pm->rhs + 4);
    for (int i = 0; i < 4; i++)
      for (auto [j, v] : rowof(pm, i)) A[i][j] = v;
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    int rc = prepmarkbred(w, pm, &counter);
    if (verdict == "infeasible") {
      seen[1]++;
      EXPECT_EQ(rc, 3);
      EXPECT_GE(pm->verdict[0], 0);
      EXPECT_LT(pm->verdict[0], pm->nrows);
      for (int j = 0; j < 31; j++) EXPECT_LT(pm->lb[j], pm->ub[j]);
    } else {
      seen[0]++;
      ASSERT_EQ(rc, 0);
      for (int i = 0; i < 4; i++) {
        double act = 0;
        for (int j = 0; j < 31; j++) {
          ASSERT_EQ(pm->lb[j], pm->ub[j]);
          act += A[i][j] * pm->lb[j];
        }
        EXPECT_EQ(act, b[i]) << "row " << i;
      }
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST_F(MarkbredTest, SlacksRaiseTheBoundByWhatIsProven) {
  struct Case {
    const char *name;
    std::vector<int> even;  // rows that only a slack of 1 can meet
    double rise;            // proven total slack
    bool fixed;
    std::vector<double> slack;
  } cases[] = {
      {"an exact solution needs no slack", {}, 0, true, {0, 0, 0, 0}},
      {"one row needs one unit", {0}, 1, true, {1, 0, 0, 0}},
      {"a later row needs one unit", {2}, 1, true, {0, 0, 1, 0}},
      {"two rows need a unit each", {1, 3}, 2, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    System S = planted(31, c.even, true);
    TVKmodel *h = loadsystem(this, S);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    double before = bound(w);
    ASSERT_EQ(prepmarkbred(w, pm, &counter), 0);
    // The objective is the constant plus the total slack: the bound may
    // rise to exactly what was proven and no further.
    if (c.rise > 0) EXPECT_EQ(bound(w), pm->objconst + c.rise);
    else EXPECT_EQ(bound(w), before);
    EXPECT_EQ(w->levels[LVL_SOLREDUCTION], c.fixed ? 1 : 0);
    if (c.fixed) {
      expectsolves(pm, S, c.slack);
    } else {
      for (int j = 0; j < S.nbin; j++) EXPECT_LT(pm->lb[j], pm->ub[j]);
    }
  }
}

TEST_F(MarkbredTest, LeavesOtherModelsAlone) {
  struct Case {
    const char *name;
    void (*edit)(System &);
  } cases[] = {
      {"a row with 24 entries", [](System &S) { std::fill(S.A[1].begin() + 24, S.A[1].end(), 0.0); }},
      {"a side of 4", [](System &S) { S.b[2] = 4; }},
      {"a side of 5001", [](System &S) { S.b[2] = 5001; }},
      {"a coefficient 2.5", [](System &S) { S.A[0][3] = 2.5; }},
      {"a coefficient -1", [](System &S) { S.A[0][3] = -1; }},
      {"a slack with coefficient 2", [](System &S) { S.slacks = true, S.slackcoef = 2; }},
      {"a slack that may go negative", [](System &S) { S.slacks = true, S.slacklb = -1; }},
      {"a slack that costs 2", [](System &S) { S.slacks = true, S.slackcost = 2; }},
      {"two singleton columns in a row",
       [](System &S) {
         S.slacks = true;
         for (int i = 1; i < S.m; i++) S.A[i][0] = 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    System S = planted(31, {}, false);
    c.edit(S);
    TVKmodel *h = loadsystem(this, S);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    double before = bound(w);
    EXPECT_EQ(prepmarkbred(w, pm, &counter), 0);
    for (int j = 0; j < S.nbin; j++) EXPECT_LT(pm->lb[j], pm->ub[j]) << j;
    EXPECT_EQ(bound(w), before);
  }
}

// Beyond 40 binaries the solve waits until the search has explored
// 1.4^(n - 10) nodes.
TEST_F(MarkbredTest, ManyBinariesWaitForTheSearch) {
  for (double nodes : {0.0, std::ceil(std::pow(1.4, 35))}) {
    SCOPED_TRACE(nodes);
    System S = planted(45, {}, false);
    TVKmodel *h = loadsystem(this, S);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    w->nodes.store(nodes);
    ASSERT_EQ(prepmarkbred(w, pm, &counter), 0);
    if (nodes > 0) {
      expectsolves(pm, S, {0, 0, 0, 0});
    } else {
      for (int j = 0; j < S.nbin; j++) EXPECT_LT(pm->lb[j], pm->ub[j]) << j;
    }
  }
}

// With output asked for, the solve logs under OutputFlag 1 and gives the
// caller's setting back on every way out.
TEST_F(MarkbredTest, OutputFlagComesBack) {
  for (int kind = 0; kind < 3; kind++) {
    SCOPED_TRACE(kind);
    System S = planted(31, kind == 1 ? std::vector<int>{0} : std::vector<int>{}, false);
    if (kind == 2) S.b[0] = 4;  // not applicable
    TVKmodel *h = loadsystem(this, S);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    MipWork *w = record(h, 2);
    ASSERT_NE(w, nullptr);
    Env *e = pm->model->env;
    ASSERT_EQ(e->OutputFlag, 0);
    EXPECT_EQ(prepmarkbred(w, pm, &counter), kind == 1 ? 3 : 0);
    EXPECT_EQ(e->OutputFlag, 0);
  }
}

// Without memory for the tables the solve answers 10001 with every array
// it took given back, the output setting restored and nothing fixed.
TEST_F(MarkbredTest, NoMemoryFreesEverything) {
  System S = planted(31, {}, false);
  TVKmodel *h = loadsystem(this, S);
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  MipWork *w = record(h, 2);
  ASSERT_NE(w, nullptr);
  Env *e = pm->model->env;
  double saved = e->MemLimit;
  int64_t used = e->master->memused.load();
  e->MemLimit = (static_cast<double>(used) + 4096) / 1e9;
  int rc = prepmarkbred(w, pm, &counter);
  e->MemLimit = saved;
  EXPECT_EQ(rc, 10001);
  EXPECT_EQ(e->master->memused.load(), used);
  EXPECT_EQ(e->OutputFlag, 0);
  for (int j = 0; j < S.nbin; j++) EXPECT_LT(pm->lb[j], pm->ub[j]) << j;
}

}  // namespace
