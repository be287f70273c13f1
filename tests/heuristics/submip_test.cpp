// The environment of an inner solve and the restricted copy of a MIP for a
// box of bounds.
#include "heuristics/submip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../api/hostmodel.h"
#include "../quietenv.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

tvk::Env *internal(TVKenv *e) { return reinterpret_cast<tvk::Env *>(e); }
tvk::Model *internal(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }
TVKmodel *handle(tvk::Model *m) { return reinterpret_cast<TVKmodel *>(m); }

struct SubEnv : tvktest::QuietEnv {
  TVKenv *sub = nullptr;
  void SetUp() override {
    QuietEnv::SetUp();
    ASSERT_EQ(TVKemptyenv(&sub), 0);
    ASSERT_EQ(TVKsetintparam(sub, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(sub), 0);
  }
  void TearDown() override {
    TVKfreeenv(sub);
    QuietEnv::TearDown();
  }
};

TEST_F(SubEnv, InnerSolveSettingsFollowTheParentAndTheCaller) {
  tvk::Env *p = internal(env), *s = internal(sub);
  struct Case {
    double parentfeas, nodelimit;
    double wantfeas, wantmiplim;
    int wantundercover;
  } cases[] = {
      {1e-4, 2000, 1e-6, 510, 1},  // a looser parent tolerance does not loosen the copy's
      {1e-9, 1999, 1e-9, 1e100, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(TVKsetdblparam(env, "FeasibilityTol", c.parentfeas), 0);
    ASSERT_EQ(TVKsetintparam(env, "IntegralityFocus", 1), 0);
    // Settings the reset clears, and limits it must keep.
    ASSERT_EQ(TVKsetdblparam(sub, "MIPGap", 0.5), 0);
    ASSERT_EQ(TVKsetdblparam(sub, "TimeLimit", 7), 0);
    ASSERT_EQ(TVKsetdblparam(sub, "WorkLimit", 9), 0);
    ASSERT_EQ(TVKsetdblparam(sub, "Cutoff", 40), 0);
    ASSERT_EQ(TVKsetintparam(sub, "Seed", 5), 0);
    tvk::setsubmipparams(s, p, 0, nullptr, c.nodelimit, 1e100, 1e100);
    SCOPED_TRACE(c.nodelimit);
    EXPECT_EQ(s->FeasibilityTol, c.wantfeas);
    EXPECT_EQ(s->TORV_PAR_MIPLIM, c.wantmiplim);
    EXPECT_EQ(s->TORV_PAR_UNDERCOVERHEUR, c.wantundercover);
    EXPECT_EQ(s->NodeLimit, c.nodelimit);
    EXPECT_EQ(s->MIPGap, 1e-4);
    EXPECT_EQ(s->TimeLimit, 7);
    EXPECT_EQ(s->WorkLimit, 9);
    EXPECT_EQ(s->Cutoff, 40);  // a cutoff argument of 1e100 keeps the copy's own
    EXPECT_EQ(s->Seed, 5 + 19760722);
    EXPECT_EQ(s->Threads, 1);
    EXPECT_EQ(s->OutputFlag, -1);
    EXPECT_EQ(s->IntegralityFocus, 1);
    EXPECT_EQ(s->submiplevel, 1);
    EXPECT_EQ(s->TORV_PAR_VTIMELIMIT, 1e100);  // no budget: no cap
  }
  // A second call moves the seed on once more; a lower cutoff is taken.
  tvk::setsubmipparams(s, p, 0, nullptr, 500, 1e100, 12);
  EXPECT_EQ(s->Seed, 5 + 2 * 19760722);
  EXPECT_EQ(s->Cutoff, 12);
}

TEST_F(SubEnv, WorkBudgetAndRestrictedLevel) {
  tvk::Env *p = internal(env), *s = internal(sub);
  tvk::setsubmipparams(s, p, 0, nullptr, 500, 1e8, 1e100);
  EXPECT_EQ(s->TORV_PAR_VTIMELIMIT, 1e8);
  tvk::WorkCounter counter{};
  counter.work = 3e7;
  tvk::setsubmipparams(s, p, 0, &counter, 500, 1e6, 1e100);
  EXPECT_EQ(s->TORV_PAR_VTIMELIMIT, 3.1e7);
  tvk::setsubmipparams(s, p, 0, &counter, 500, 1e9, 1e100);
  EXPECT_EQ(s->TORV_PAR_VTIMELIMIT, 3.1e7);  // the smaller earlier cap stays

  struct Case {
    int parentlevel, restricted, want;
  } cases[] = {{1, 0, 1}, {1, 1, 2}, {2, 0, 2}, {0, 0, 1}};
  for (const Case &c : cases) {
    p->submiplevel = c.parentlevel;
    tvk::setsubmipparams(s, p, c.restricted, nullptr, 500, 1e100, 1e100);
    EXPECT_EQ(s->submiplevel, c.want) << c.parentlevel << " " << c.restricted;
    EXPECT_EQ(s->TORV_PAR_PREQLINEARSUBMIP, c.want == 2 ? 0 : p->TORV_PAR_PREQLINEARSUBMIP);
  }
  p->submiplevel = 0;
}

TEST_F(SubEnv, LimitResetPutsDefaultsBackAndLogsOnlyChanges) {
  tvk::Env *s = internal(sub);
  ASSERT_EQ(TVKsetintparam(sub, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(sub, "LogToConsole", 0), 0);
  const char *path = "submip_reset.log";
  std::remove(path);
  ASSERT_EQ(TVKsetstrparam(sub, "LogFile", path), 0);
  ASSERT_EQ(tvk::resetsublimits(s), 0);
  ASSERT_EQ(TVKsetdblparam(sub, "TimeLimit", 3), 0);
  ASSERT_EQ(TVKsetintparam(sub, "PoolSolutions", 3), 0);
  ASSERT_EQ(TVKsetdblparam(sub, "FeasibilityTol", 1e-7), 0);  // not a limit: stays
  ASSERT_EQ(tvk::resetsublimits(s), 0);
  EXPECT_EQ(s->TimeLimit, 1e100);
  EXPECT_EQ(s->PoolSolutions, 10);
  EXPECT_EQ(s->FeasibilityTol, 1e-7);
  ASSERT_EQ(TVKsetstrparam(sub, "LogFile", ""), 0);
  FILE *f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  std::remove(path);
  EXPECT_NE(text.find("Reset param TimeLimit to default value\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Reset param PoolSolutions to default value\n"), std::string::npos) << text;
  // The first reset found everything at its default and said nothing.
  EXPECT_EQ(text.find("Reset param MIPGap"), std::string::npos) << text;
  EXPECT_EQ(text.find("FeasibilityTol to default"), std::string::npos) << text;
}

// A small MIP: min x0 + 2 x1 + 3 x2 - x3 with
//   r0: x0 + x1 + x2 >= 2, r1: x1 + x3 <= 1, r2: x0 - x2 = 0,
// x0..x2 binary, x3 in [0, 4] continuous.
struct Builder : tvktest::QuietEnv {
  TVKmodel *model = nullptr;
  std::vector<double> lb, ub;
  std::vector<int32_t> colmap;
  tvk::Model *sub = nullptr;

  void SetUp() override {
    QuietEnv::SetUp();
    double obj[] = {1, 2, 3, -1}, l[] = {0, 0, 0, 0}, u[] = {1, 1, 1, 4};
    char vt[] = {'B', 'B', 'B', 'C'};
    ASSERT_EQ(TVKnewmodel(env, &model, "small", 4, obj, l, u, vt, nullptr), 0);
    int i0[] = {0, 1, 2}, i1[] = {1, 3}, i2[] = {0, 2};
    double v0[] = {1, 1, 1}, v1[] = {1, 1}, v2[] = {1, -1};
    ASSERT_EQ(TVKaddconstr(model, 3, i0, v0, '>', 2, "r0"), 0);
    ASSERT_EQ(TVKaddconstr(model, 2, i1, v1, '<', 1, "r1"), 0);
    ASSERT_EQ(TVKaddconstr(model, 2, i2, v2, '=', 0, "r2"), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
    lb.assign(l, l + 4), ub.assign(u, u + 4);
  }
  void TearDown() override {
    if (sub) tvk::freemodelinternal(&sub);
    TVKfreemodel(model);
    QuietEnv::TearDown();
  }
  int build(const double *slack = nullptr, const uint8_t *mask = nullptr) {
    if (sub) tvk::freemodelinternal(&sub);
    colmap.assign(lb.size(), -2);
    return tvk::buildsubmip(internal(env), internal(model), nullptr, slack, nullptr, mask, &sub, colmap.data(),
                            lb.data(), ub.data(), nullptr);
  }
  int intattr(const char *name) {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(handle(sub), name, &v), 0) << name;
    return v;
  }
  double solve() {
    EXPECT_EQ(TVKoptimize(handle(sub)), 0);
    EXPECT_EQ(intattr("Status"), TVK_OPTIMAL);
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(handle(sub), "ObjVal", &v), 0);
    return v;
  }
};

TEST_F(Builder, EveryColumnFixedLeavesTheObjectiveAsConstant) {
  lb = ub = {1, 0, 1, 1};
  ASSERT_EQ(build(), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumVars"), 0);
  EXPECT_EQ(intattr("NumConstrs"), 0);
  for (int j : colmap) EXPECT_EQ(j, -1);
  double con = NAN;
  ASSERT_EQ(TVKgetdblattr(handle(sub), "ObjCon", &con), 0);
  EXPECT_DOUBLE_EQ(con, 1 + 3 - 1);
  EXPECT_DOUBLE_EQ(solve(), 3);
}

TEST_F(Builder, FixingTheIntegersGivesTheLpOfTheRest) {
  // The optimum of the MIP: x0 = x2 = 1, x1 = 0, x3 = 1 (objective 3).
  ASSERT_EQ(TVKoptimize(model), 0);
  double opt = NAN;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &opt), 0);
  std::vector<double> x(4);
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, 4, x.data()), 0);
  for (int j = 0; j < 3; j++) lb[j] = ub[j] = std::round(x[j]);
  ASSERT_EQ(build(), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumVars"), 1);
  EXPECT_EQ(intattr("NumIntVars"), 0);
  EXPECT_EQ(colmap[3], 0);
  EXPECT_NEAR(solve(), opt, 1e-9);
}

TEST_F(Builder, NearlyEqualBoundsAreFixedAndCrossedOnesEmptyTheBox) {
  struct Case {
    double gap;
    bool infeasible;
    int kept;
  } cases[] = {{5e-11, false, 3}, {-5e-7, false, 3}, {-2e-6, true, 0}, {NAN, true, 0}, {0.5, false, 4}};
  for (const Case &c : cases) {
    lb = {0, 0, 0, 1}, ub = {1, 1, 1, 1 + c.gap};
    SCOPED_TRACE(c.gap);
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(sub == nullptr, c.infeasible);
    if (sub) {
      EXPECT_EQ(intattr("NumVars"), c.kept);
    }
  }
  // An upper bound at minus infinity empties the box as well.
  lb = {0, 0, 0, 0}, ub = {1, 1, 1, -INFINITY};
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(sub, nullptr);
}

TEST_F(Builder, EmptyRowsAreDroppedWithinTheToleranceAndRefuteTheBoxBeyondIt) {
  // r1 with x1 fixed at 0 and x3 at 1 + d: 1 + d <= 1 is violated by d.
  const double tol = 1e-6;
  struct Case {
    double d;
    bool infeasible;
  } cases[] = {{0.5 * tol, false}, {2 * tol, true}};
  for (const Case &c : cases) {
    lb = {0, 0, 0, 1 + c.d}, ub = {1, 0, 1, 1 + c.d};
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(sub == nullptr, c.infeasible) << c.d;
  }
  // The '>' row r0 with x0 = x2 = 0 fixed and x1 = 1: 1 >= 2 fails.
  lb = {0, 1, 0, 0}, ub = {0, 1, 0, 4};
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(sub, nullptr);
  // Masking r0 out lets the same box through.
  uint8_t mask[] = {0, 1, 1};
  ASSERT_EQ(build(nullptr, mask), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumConstrs"), 1);  // r1 keeps x3; r2 lost both columns and holds
}

TEST_F(Builder, TightSlackMakesAnInequalityAnEquality) {
  double slack[] = {1, 0, 1};
  ASSERT_EQ(build(slack), 0);
  ASSERT_NE(sub, nullptr);
  std::vector<char> sense(3, '?');
  ASSERT_EQ(TVKgetcharattrarray(handle(sub), "Sense", 0, 3, sense.data()), 0);
  EXPECT_EQ(sense[0], '<');  // the '>' row, stored negated
  EXPECT_EQ(sense[1], '=');
  EXPECT_EQ(sense[2], '=');
  // min x0 + 2x1 + 3x2 - x3 with x1 + x3 = 1: x3 = 1, x0 = x2 = 1.
  EXPECT_NEAR(solve(), 3, 1e-9);
}

TEST_F(Builder, SosIsCopiedWholeUnlessTheBoxSettlesIt) {
  int type = 1, beg = 0, ind[] = {0, 1, 2};
  double wt[] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(model, 1, 3, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  // x0 fixed at 0 but x1 and x2 free: the SOS stays, with x0 kept as a
  // column after the others.
  lb = {0, 0, 0, 0}, ub = {0, 1, 1, 4};
  ASSERT_EQ(build(), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumSOS"), 1);
  EXPECT_EQ(intattr("NumVars"), 4);
  EXPECT_EQ(colmap[1], 0);
  EXPECT_EQ(colmap[2], 1);
  EXPECT_EQ(colmap[3], 2);
  EXPECT_EQ(colmap[0], 3);
  // x1 fixed at 0 as well: only x2 can be nonzero, the box settles the
  // SOS and the fixed members go.
  lb = {0, 0, 0, 0}, ub = {0, 0, 1, 4};
  ASSERT_EQ(build(), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumSOS"), 0);
  EXPECT_EQ(colmap[0], -1);
  EXPECT_EQ(colmap[1], -1);
}

TEST_F(Builder, QuadraticPartsWithFixedColumnsTurnLinear) {
  // x3 x1 <= 4 with x1 (made continuous on [0, 2]) fixed at 2: 2 x3 <= 4;
  // and the objective's 0.5 x3^2 + x1 x3.
  ASSERT_EQ(TVKsetcharattrelement(model, "VType", 1, 'C'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "UB", 1, 2), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 3, -4), 0);
  int qr[] = {3}, qc[] = {1};
  double qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "q"), 0);
  int orow[] = {3, 1}, ocol[] = {3, 3};
  double oval[] = {0.5, 1};
  ASSERT_EQ(TVKaddqpterms(model, 2, orow, ocol, oval), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  lb = {1, 2, 1, 0}, ub = {1, 2, 1, 4};
  uint8_t mask[] = {1, 0, 1};  // r1 would cap x3 at -1
  ASSERT_EQ(build(nullptr, mask), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr("NumQConstrs"), 0);
  EXPECT_EQ(intattr("NumVars"), 1);
  // The quadratic row became 2 x3 <= 4.
  int nz = 0, beg[2], cind[2];
  double cval[2];
  ASSERT_EQ(TVKgetconstrs(handle(sub), &nz, beg, cind, cval, 0, 1), 0);
  ASSERT_EQ(nz, 1);
  EXPECT_DOUBLE_EQ(cval[0], 2);
  double rhs = NAN;
  ASSERT_EQ(TVKgetdblattrelement(handle(sub), "RHS", 0, &rhs), 0);
  EXPECT_DOUBLE_EQ(rhs, 4);
  // Objective: 1 + 4 + 3 + (-4 + 2) x3 + 0.5 x3^2 over x3 <= 2, least at
  // x3 = 2: 6.
  EXPECT_NEAR(solve(), 6, 1e-6);
  EXPECT_EQ(intattr("NumQNZs"), 1);
}

TEST_F(Builder, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
  TVKenv *fenv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fenv), 0);
  TVKmodel *fm = nullptr;
  double obj[] = {1, 2, 3, -1}, l[] = {0, 0, 0, 0}, u[] = {1, 1, 1, 4};
  char vt[] = {'B', 'B', 'B', 'C'};
  ASSERT_EQ(TVKnewmodel(fenv, &fm, "small", 4, obj, l, u, vt, nullptr), 0);
  int i0[] = {0, 1, 2}, i1[] = {1, 3};
  double v0[] = {1, 1, 1}, v1[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(fm, 3, i0, v0, '>', 2, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(fm, 2, i1, v1, '<', 1, nullptr), 0);
  int qr[] = {0}, qc[] = {3};
  double qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(fm, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 3, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(fm), 0);
  double blb[] = {1, 0, 0, 0}, bub[] = {1, 1, 1, 4};
  int32_t map[4];
  auto build = [&](tvk::Model **out) {
    return tvk::buildsubmip(internal(fenv), internal(fm), nullptr, nullptr, nullptr, nullptr, out, map, blb, bub,
                            nullptr);
  };
  // A first build leaves the source's row-wise copy in its cache.
  tvk::Model *out = nullptr;
  ASSERT_EQ(build(&out), 0);
  ASSERT_NE(out, nullptr);
  tvk::freemodelinternal(&out);
  bool done = false;
  for (long k = 0; k < 500 && !done; k++) {
    long before = failingalloc::live.load();
    failingalloc::countdown = k;
    int rc = build(&out);
    done = !failingalloc::disarm();
    if (rc == 0) {
      ASSERT_NE(out, nullptr) << k;
      tvk::freemodelinternal(&out);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << k;
      EXPECT_EQ(out, nullptr) << k;
    }
    EXPECT_EQ(failingalloc::live.load(), before) << k;
  }
  EXPECT_TRUE(done);
  TVKfreemodel(fm);
  TVKfreeenv(fenv);
}

}  // namespace

namespace {

// The models of the shared MIP folder that a default solve settles in well
// under a second, with their optima.
struct SharedMip {
  std::string file;
  double optimum;
};

std::vector<SharedMip> quickmips() {
  std::vector<SharedMip> out;
  std::string dir = shareddatafile("mip", "optima.tsv");
  if (dir.empty()) return out;
  std::ifstream in(dir);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string name, opt;
    double rows, cols, ints, seconds;
    if (!(f >> name >> opt >> rows >> cols >> ints >> seconds)) continue;
    // Infeasible models have no optimum to fix.
    char *end = nullptr;
    double v = std::strtod(opt.c_str(), &end);
    if (*end || seconds > 0.5 || cols > 2000) continue;
    std::string file = shareddatafile("mip", name + ".mps.gz");
    if (!file.empty()) out.push_back({file, v});
  }
  return out;
}

// Fixing the integer columns of a model at an optimal solution leaves an
// LP over the continuous columns whose optimum is the model's optimum.
TEST(SubMipOfShared, FixedIntegersGiveTheOptimumOfTheRest) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "MIP solves left to the release build";
  std::vector<SharedMip> mips = quickmips();
  if (mips.empty()) GTEST_SKIP() << "no shared MIP data";
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  int checked = 0;
  for (const SharedMip &m : mips) {
    SCOPED_TRACE(m.file);
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKreadmodel(env, m.file.c_str(), &model), 0);
    ASSERT_EQ(TVKoptimize(model), 0);
    int status = 0, n = 0, sense = 1;
    ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(model, "ModelSense", &sense), 0);
    if (status != TVK_OPTIMAL) {
      TVKfreemodel(model);
      continue;
    }
    std::vector<double> x(n), lb(n), ub(n);
    std::vector<char> vt(n);
    ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, n, x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(model, "LB", 0, n, lb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(model, "UB", 0, n, ub.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(model, "VType", 0, n, vt.data()), 0);
    int freecols = 0;
    for (int j = 0; j < n; j++) {
      if (vt[j] != 'C') lb[j] = ub[j] = std::round(x[j]);
      freecols += ub[j] - lb[j] > 1e-10;
    }
    std::vector<int32_t> colmap(n);
    tvk::Model *sub = nullptr;
    ASSERT_EQ(tvk::buildsubmip(internal(env), internal(model), nullptr, nullptr, nullptr, nullptr, &sub,
                               colmap.data(), lb.data(), ub.data(), nullptr),
              0);
    ASSERT_NE(sub, nullptr) << "the optimum's own box cannot be empty";
    int subints = -1, subvars = -1;
    EXPECT_EQ(TVKgetintattr(handle(sub), "NumIntVars", &subints), 0);
    EXPECT_EQ(TVKgetintattr(handle(sub), "NumVars", &subvars), 0);
    EXPECT_EQ(subints, 0);
    EXPECT_EQ(subvars, freecols);
    ASSERT_EQ(TVKoptimize(handle(sub)), 0);
    int substatus = 0;
    double subval = NAN;
    EXPECT_EQ(TVKgetintattr(handle(sub), "Status", &substatus), 0);
    EXPECT_EQ(substatus, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(handle(sub), "ObjVal", &subval), 0);
    // The sub-model minimises the objective as the source stores it: the
    // model's sense times its objective.
    EXPECT_NEAR(sense * subval, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    tvk::freemodelinternal(&sub);
    TVKfreemodel(model);
    checked++;
  }
  EXPECT_GT(checked, 5);
  std::printf("%d models checked\n", checked);
  TVKfreeenv(env);
}

}  // namespace
