// Crush: the record rules of the solution crush and its caches on small
// hand-made logs worked out by hand, and optimal solutions of MIP
// instances (the peer's, completed to full precision) crushed into their
// presolved models, feasible there with the same objective, and uncrushed
// back to themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../io/optima.h"
#include "env/env.h"
#include "handmodel.h"
#include "mipdata.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "../quietenv.h"

namespace {

using tvktest::HandLp;
using tvktest::HandModel;
using namespace tvk;

constexpr double U = CRUSH_UNDEFINED;

struct Crush : tvktest::QuietInternalEnv {};

// Three columns, two rows: r0: x0 + x1 + x2 = 6; r1: x0 - x2 <= 2.
HandLp three() {
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 1, 1, 1, 0, -1};
  lp.rhs = {6, 2};
  lp.sense = "=<";
  lp.lb = {0, 0, 0};
  lp.ub = {10, 10, 10};
  lp.obj = {1, 1, 1};
  return lp;
}

// A record over the hand model's log whose caches crush builds and this
// frees again (the maps belong to the hand record).
struct Record {
  Env *env;
  HandModel::Rec r;
  ~Record() {
    PresolveRec &c = r.rec;
    void *caches[] = {c.crushcolstat, c.redtype, c.redpayload, c.chainhead, c.chainnext, c.invcolmap};
    for (void *p : caches) envfree(env, p);
  }
  std::vector<double> crush(std::vector<double> x, int *incomplete) {
    std::vector<double> y(static_cast<size_t>(std::max(r.rec.totalcols, 1)), -7.0);
    EXPECT_EQ(crushsol(env, &r.rec, nullptr, nullptr, x.data(), y.data(), incomplete, -4, nullptr), 0);
    y.resize(static_cast<size_t>(r.rec.totalcols));
    return y;
  }
};

TEST_F(Crush, AnEmptyLogMapsThroughTheColumnMapAndKeepsUndefinedEntries) {
  HandModel hm(env, three(), false, 1);
  hm.removecol(1, -1);
  Record rec{env, hm.walkrec()};
  int incomplete = -1;
  EXPECT_EQ(rec.crush({1, 2, 3}, &incomplete), (std::vector<double>{1, 3}));
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(rec.crush({U, 2, 3}, &incomplete), (std::vector<double>{U, 3}));
  EXPECT_EQ(incomplete, 1);
}

TEST_F(Crush, AParallelRoundOfTheSearchLeavesBuildingTheCachesForLater) {
  HandModel hm(env, three(), false, 1);
  hm.removecol(1, -1);
  Record rec{env, hm.walkrec()};
  std::unique_ptr<MipWork> search(new MipWork());
  search->top = search.get();
  search->parallel = 1;
  std::vector<double> x{1, 2, 3}, y{-7, -7};
  int incomplete = -1;
  EXPECT_EQ(crushsol(env, &rec.r.rec, search.get(), nullptr, x.data(), y.data(), &incomplete, -4, nullptr),
            CRUSH_LATER);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(y, (std::vector<double>{-7, -7}));
  EXPECT_EQ(rec.r.rec.crushcolstat, nullptr);
  // Between rounds the caches are built; once they exist a parallel round
  // may crush through them.
  search->parallel = 0;
  EXPECT_EQ(crushsol(env, &rec.r.rec, search.get(), nullptr, x.data(), y.data(), &incomplete, -4, nullptr), 0);
  EXPECT_EQ(y, (std::vector<double>{1, 3}));
  search->parallel = 1;
  y = {-7, -7};
  EXPECT_EQ(crushsol(env, &rec.r.rec, search.get(), nullptr, x.data(), y.data(), &incomplete, -4, nullptr), 0);
  EXPECT_EQ(y, (std::vector<double>{1, 3}));
}

TEST_F(Crush, AOneTermSubstitutionFillsTheUndefinedColumnFromTheRemovedOne) {
  // x1 = 2 + 3 x2, x1 removed. The record walk is the general path's (the
  // fast path only maps); a complemented block that never fires takes it.
  HandModel hm(env, three(), false, 1);
  ASSERT_EQ(redlogsubst1(env, &hm.pm, 1, 2, 3.0, 2.0), 0);
  hm.removecol(1, -3);
  Record rec{env, hm.walkrec()};
  rec.r.rec.complblock = 1;
  int incomplete = -1;
  EXPECT_EQ(rec.crush({1, 8, U}, &incomplete), (std::vector<double>{1, 2}));
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(rec.crush({1, 8, 5}, &incomplete), (std::vector<double>{1, 5}));
}

TEST_F(Crush, TransformsRunOnTheFastAndTheGeneralPath) {
  // x2 stands for (x2 - 3) / 2 in the presolved model; with a complemented
  // block the general path runs the same rule.
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "fast");
    HandModel hm(env, three(), false, 1);
    ASSERT_EQ(redlogcolxform(env, &hm.pm, 2, 3.0, 2.0), 0);
    Record rec{env, hm.walkrec()};
    rec.r.rec.arena = hm.pm.logarena;
    if (general) rec.r.rec.complblock = 1;
    int incomplete = -1;
    EXPECT_EQ(rec.crush({1, 2, 7}, &incomplete), (std::vector<double>{1, 2, 2}));
    EXPECT_EQ(rec.crush({1, 2, U}, &incomplete), (std::vector<double>{1, 2, U}));
    EXPECT_EQ(incomplete, 1);
  }
}

TEST_F(Crush, ASemiContinuousIndicatorReadsTheColumnOnOrOff) {
  // The indicator of column 0 is presolved column 3 (of the two-row kind
  // without a presolved model to tell otherwise).
  HandModel hm(env, three(), false, 1);
  ASSERT_EQ(redlogsemiind(env, &hm.pm, 0, 3), 0);
  Record rec{env, hm.walkrec()};
  rec.r.rec.totalcols = 4;
  rec.r.rec.nsemi = 1;
  int incomplete = -1;
  EXPECT_EQ(rec.crush({1e-10, 1, 1}, &incomplete)[3], 0.0);
  EXPECT_EQ(rec.crush({2e-10, 1, 1}, &incomplete)[3], 1.0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(rec.crush({U, 1, 1}, &incomplete)[3], U);
  EXPECT_EQ(incomplete, 1);
}

TEST_F(Crush, AComplementedBlockFlipsItsPositionsWhenTheLeadIsOne) {
  HandLp lp = three();
  lp.n = 5;
  lp.a = {1, 1, 1, 0, 0, 1, 0, -1, 0, 0};
  lp.lb.assign(5, 0);
  lp.ub.assign(5, 1);
  lp.obj.assign(5, 0);
  HandModel hm(env, lp, false, 1);
  Record rec{env, hm.walkrec()};
  rec.r.rec.arena = hm.pm.logarena;
  ASSERT_EQ(redlogcomplblock(env, &rec.r.rec, 1, 4), 0);
  int incomplete = -1;
  std::vector<double> y = rec.crush({0.25, 1 - 5e-7, 0, 1, 1}, &incomplete);
  EXPECT_EQ(y[0], 0.75);
  EXPECT_NEAR(y[1], 5e-7, 1e-15);
  EXPECT_EQ(y[2], 1.0);
  EXPECT_EQ(y[3], 0.0);
  EXPECT_EQ(y[4], 1.0);
  EXPECT_EQ(rec.crush({0.25, 1 - 1e-6, 0, 1, 1}, &incomplete)[0], 0.25);
}

TEST_F(Crush, AnEqualitySlackTakesTheRowsRestAndStaysUndefinedWithIt) {
  // Presolved slack column 3 of row 1: 2 - x0 + x2.
  HandModel hm(env, three(), false, 1);
  Record rec{env, hm.walkrec()};
  rec.r.rec.arena = hm.pm.logarena;
  ASSERT_EQ(redlogmakeeqslack(env, &rec.r.rec, &hm.pm, 3, 1), 0);
  rec.r.rec.totalcols = 4;
  rec.r.rec.neqslack = 1;
  int incomplete = -1;
  EXPECT_EQ(rec.crush({1, 2, 3}, &incomplete)[3], 4.0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(rec.crush({1, 2, U}, &incomplete)[3], U);
  EXPECT_EQ(incomplete, 1);
}

TEST_F(Crush, TheCachesTellKeptTransformedAndLostColumns) {
  // Oldest first: x1 = 2 + 3 x2 (x1 removed), then two transforms of x0;
  // x2 is kept as it is.
  HandModel hm(env, three(), false, 1);
  ASSERT_EQ(redlogsubst1(env, &hm.pm, 1, 2, 3.0, 2.0), 0);
  ASSERT_EQ(redlogcolxform(env, &hm.pm, 0, 1.0, 1.0), 0);
  ASSERT_EQ(redlogcolxform(env, &hm.pm, 0, 0.0, 2.0), 0);
  hm.removecol(1, -3);
  Record rec{env, hm.walkrec()};
  PresolveRec *r = &rec.r.rec;
  ASSERT_EQ(buildcrushcolstat(env, r), 0);
  EXPECT_EQ(std::vector<int32_t>(r->crushcolstat, r->crushcolstat + 3), (std::vector<int32_t>{0, -1, 1}));
  EXPECT_EQ(r->crushcounts[0], 0);  // no lost column
  EXPECT_EQ(r->crushcounts[1], 2);  // two transforms
  std::vector<int32_t> kept(3);
  ASSERT_EQ(buildkeptcolmap(env, r, kept.data()), 0);
  EXPECT_EQ(kept, (std::vector<int32_t>{-2, -1, 1}));
  ASSERT_EQ(buildcrushchains(env, r), 0);
  EXPECT_EQ(r->chainhead[0], 1);  // the older transform
  EXPECT_EQ(r->chainnext[1], 2);
  EXPECT_EQ(r->chainnext[2], -1);
  EXPECT_EQ(r->chainhead[1], 0);
  EXPECT_EQ(r->chainhead[2], -1);
  ASSERT_EQ(buildpresolveinvmap(env, r), 0);
  EXPECT_EQ(r->invcolmap[0], 0);
  EXPECT_EQ(r->invcolmap[1], 2);
  // A column substituted by a lost one is lost, and a merge loses both.
  HandModel hl(env, three(), false, 1);
  ASSERT_EQ(redlogsubst1(env, &hl.pm, 1, 0, 1.0, 0.0), 0);
  ASSERT_EQ(redlogmergecols(env, &hl.pm, 2, 0, 0, 0, 0, 10, 10, 1.0), 0);
  hl.removecol(0, -1);
  hl.removecol(1, -3);
  Record lost{env, hl.walkrec()};
  ASSERT_EQ(buildcrushcolstat(env, &lost.r.rec), 0);
  EXPECT_EQ(std::vector<int32_t>(lost.r.rec.crushcolstat, lost.r.rec.crushcolstat + 3),
            (std::vector<int32_t>{-2, -2, -2}));
  EXPECT_EQ(lost.r.rec.crushcounts[0], 3);
}

// ---- Optimal solutions of MIP instances through presolve ----------------------------

struct CrushMip : ::testing::Test {
  TVKenv *h = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
  }
  void TearDown() override { TVKfreeenv(h); }
};

TEST_F(CrushMip, PeerOptimaCrushFeasiblyIntoThePresolvedModelAndBack) {
  std::map<std::string, double> optima = tvktest::publishedoptima(tvktest::shareddatafolder("mip"));
  const char *names[] = {"fcnf_layered_continuous_loose", "fcnf_random_n20_d4_tight", "issue-2204", "issue-2290",
                         "issue-2446", "j3041_1", "mis_n40_sd137_planar_uniform", "bppc8-02", "2171",
                         "issue-2173", "scp_e40_s60_sd137_sparse", "sudoku", "A-1", "etDecsi",
                         "spp_e50_s80_sd137_scheduling", "afiro_int", "adlittle_int", "blend_int", "kb2_int",
                         "share2b_int", "sc50b_int"};
  int reduced = 0, ran = 0;
  for (const char *name : names) {
    SCOPED_TRACE(name);
    TVKmodel *m = tvktest::readmipinstance(h, name);
    tvktest::PeerSolution sol = tvktest::readpeersolution(name);
    if (!m || !sol.found) {
      TVKfreemodel(m);
      continue;
    }
    ran++;
    tvktest::ModelData d = tvktest::modeldata(m);
    std::vector<double> x = tvktest::completesolution(m, sol);
    ASSERT_EQ(static_cast<int>(x.size()), d.n);
    // The completed point is an optimum: the published one, or the peer's
    // for the Netlib variants.
    double want = optima.count(name) ? optima[name] : sol.obj;
    EXPECT_NEAR(tvktest::objectiveat(d, x), want, 1e-6 * std::max(1.0, std::fabs(want)));
    EXPECT_LE(tvktest::violation(d, x), 1e-6);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "DualReductions", 0), 0);
    Model *model = reinterpret_cast<Model *>(m);
    WorkCounter counter;
    workcounterinit(&counter, 0);
    int status = -1;
    ASSERT_EQ(presolvemip(model, 1, nullptr, &counter, &status), 0);
    ASSERT_EQ(status, 0);
    PresolveRec *rec = model->presolverec;
    ASSERT_NE(rec, nullptr);
    std::vector<double> back(static_cast<size_t>(d.n), 0.0);
    if (model->presolved) {
      TVKmodel *pre = reinterpret_cast<TVKmodel *>(model->presolved);
      tvktest::ModelData p = tvktest::modeldata(pre);
      reduced += p.n < d.n || p.m < d.m;
      std::vector<double> y(static_cast<size_t>(p.n) + 1, 0.0);
      int incomplete = -1;
      ASSERT_EQ(crushsol(model->env, rec, nullptr, model->presolved, x.data(), y.data(), &incomplete, -4, nullptr),
                0);
      EXPECT_EQ(incomplete, 0);
      y.resize(static_cast<size_t>(p.n));
      EXPECT_LE(tvktest::violation(p, y), 1e-6);
      EXPECT_NEAR(tvktest::objectiveat(p, y), tvktest::objectiveat(d, x), 1e-6 * std::max(1.0, std::fabs(want)));
      ASSERT_EQ(uncrushsol(model, y.data(), back.data(), d.n), 0);
    } else {
      reduced++;
      ASSERT_EQ(uncrushsol(model, nullptr, back.data(), d.n), 0);
    }
    for (int j = 0; j < d.n; j++) EXPECT_NEAR(back[j], x[j], 1e-6 * std::max(1.0, std::fabs(x[j]))) << j;
    TVKfreemodel(m);
    if (HasFailure()) return;
  }
  if (ran == 0) GTEST_SKIP() << "no MIP instances here";
  EXPECT_GE(reduced, ran / 2);
}

}  // namespace
