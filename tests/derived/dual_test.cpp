// The explicit duals of LPs, QPs and cone problems, the dualize test, the
// dual model and its DUA file, the feasibility model and single-scenario
// models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "../io/netlibsolve.h"
#include "../undersanitizer.h"
#include "../io/samemodel.h"
#include "derived/derived.h"
#include "derivedfixture.h"
#include "env/env.h"
#include "lp/lp.h"
#include "model/pdata.h"

namespace {

using tvk::ProblemData;

struct Dual : DerivedTest {
  TVKmodel *load(int n, int m, int sense, double objcon, const double *obj, const char *senses, const double *rhs,
                 const int *vbeg, const int *vlen, const int *vind, const double *vval, const double *lb,
                 const double *ub, const char *vtype = nullptr) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "p", n, m, sense, objcon, obj, senses, rhs, vbeg, vlen, vind, vval, lb, ub,
                           vtype, nullptr, nullptr),
              0);
    return watch(keep(h));
  }
  TVKmodel *dual(TVKmodel *m, int expect = 0) {
    TVKmodel *d = reinterpret_cast<TVKmodel *>(1);
    EXPECT_EQ(TVKdualmodel(m, &d), expect) << TVKgetmerrormsg(m);
    return keep(d);
  }
};

TEST_F(Dual, OfASmallLPIsAMaximisationWithARowPerVariable) {
  // min x + y, x + y >= 1, x, y >= 0
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, obj[] = {1, 1}, rhs[] = {1};
  TVKmodel *m = load(2, 1, 1, 0, obj, ">", rhs, vbeg, vlen, vind, vval, nullptr, nullptr);
  TVKmodel *d = dual(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(intattr(d, "ModelSense"), -1);
  EXPECT_EQ(intattr(d, "NumVars"), 1);
  EXPECT_EQ(intattr(d, "NumConstrs"), 2);
  EXPECT_EQ(chars(d, "Sense", 2), "<<");
  EXPECT_EQ(dbls(d, "RHS", 2), (std::vector<double>{1, 1}));
  EXPECT_EQ(dbls(d, "Obj", 1)[0], 1);
  EXPECT_EQ(row(d, 0), (std::vector<std::pair<int, double>>{{0, 1}}));
  EXPECT_EQ(chars(d, "VType", 1), "C");
  // The primal optimum 1 is the dual's value at y = 1.
  EXPECT_EQ(feasiblevalue(d, {1}), 1);
  // The dual carries no names; it is an ordinary model that takes changes.
  char *name = nullptr;
  EXPECT_EQ(TVKgetstrattrelement(d, "VarName", 0, &name), TVK_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(TVKaddvar(d, 0, nullptr, nullptr, 1, 0, 1, 'C', "extra"), 0);
  ASSERT_EQ(TVKupdatemodel(d), 0) << TVKgetmerrormsg(d);
  EXPECT_EQ(intattr(d, "NumVars"), 2);
}

TEST_F(Dual, ShiftsBoundsAndMatchesAHandSolvedOptimum) {
  //   min 2x + 3y + z + w + 1
  //   c0: x + y >= 2;  c1: x - z + w = 1
  //   x in [1, 5], y >= 0, z <= 3 (free below), w fixed at 2
  // The optimum is 10 (for example x = 1, y = 1, z = 2, w = 2).
  const int vbeg[] = {0, 2, 3, 4}, vlen[] = {2, 1, 1, 1}, vind[] = {0, 1, 0, 1, 1};
  const double vval[] = {1, 1, 1, -1, 1}, obj[] = {2, 3, 1, 1}, rhs[] = {2, 1};
  const double lb[] = {1, 0, -1e30, 2}, ub[] = {5, 1e30, 3, 2};
  TVKmodel *m = load(4, 2, 1, 1, obj, ">=", rhs, vbeg, vlen, vind, vval, lb, ub);
  EXPECT_EQ(feasiblevalue(m, {1, 1, 2, 2}), 10);
  TVKmodel *d = dual(m);
  ASSERT_NE(d, nullptr);
  // Rows per primal column: z has no finite lower bound.
  EXPECT_EQ(chars(d, "Sense", 4), "<<=<");
  EXPECT_EQ(dbls(d, "RHS", 4), (std::vector<double>{2, 3, 1, 1}));
  // Columns: c0, c1, then the bound columns of x, z and w.
  ASSERT_EQ(intattr(d, "NumVars"), 5);
  EXPECT_EQ(dbls(d, "LB", 5), (std::vector<double>{0, -1e100, 0, 0, -1e100}));
  EXPECT_EQ(dbls(d, "UB", 5), (std::vector<double>(5, 1e100)));
  EXPECT_EQ(dbls(d, "Obj", 5), (std::vector<double>{1, 2, -4, -3, 0}));
  EXPECT_EQ(dblattr(d, "ObjCon"), 5);
  EXPECT_EQ(row(d, 0), (std::vector<std::pair<int, double>>{{0, 1}, {1, -1}, {2, -1}}));
  EXPECT_EQ(row(d, 2), (std::vector<std::pair<int, double>>{{1, 1}, {3, -1}}));
  EXPECT_EQ(row(d, 3), (std::vector<std::pair<int, double>>{{1, -1}, {4, -1}}));
  // A dual solution with the primal optimum's value.
  EXPECT_EQ(feasiblevalue(d, {3, 1, 0, 0, 0}), 10);
  EXPECT_EQ(intattr(d, "ModelSense"), -1);
}

TEST_F(Dual, OfAMaximisationIsAMinimisationWithTheSameValue) {
  //   max x + 2y, x + y <= 4, y <= 3 (bound), x >= 0: optimum 7 at (1, 3)
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, obj[] = {1, 2}, rhs[] = {4}, ub[] = {1e30, 3};
  TVKmodel *m = load(2, 1, -1, 0, obj, "<", rhs, vbeg, vlen, vind, vval, nullptr, ub);
  TVKmodel *d = dual(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(intattr(d, "ModelSense"), 1);
  // min 4u + 3v, u >= 1, u + v >= 2 in the dual's stored rows -u <= -1 ...
  EXPECT_EQ(feasiblevalue(d, {1, 1}), 7);
}

TEST_F(Dual, IsRefusedForDiscreteQuadraticAndPiecewiseModels) {
  const double ub[] = {1, 1};
  TVKmodel *mip = newmodel("i", 2, nullptr, nullptr, ub, "IC");
  EXPECT_EQ(dual(mip, TVK_ERROR_NOT_SUPPORTED), nullptr);
  TVKmodel *qp = newmodel("q", 2);
  const int r[] = {0}, c[] = {1};
  const double v[] = {1};
  ASSERT_EQ(TVKaddqpterms(qp, 1, r, c, v), 0);
  ASSERT_EQ(TVKupdatemodel(qp), 0);
  EXPECT_EQ(dual(qp, TVK_ERROR_NOT_SUPPORTED), nullptr);
  TVKmodel *pw = newmodel("w", 1, nullptr, nullptr, ub);
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(TVKsetpwlobj(pw, 0, 2, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(pw), 0);
  EXPECT_EQ(dual(pw, TVK_ERROR_NOT_SUPPORTED), nullptr);
  EXPECT_EQ(TVKdualmodel(pw, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Dual, TheBuilderUsesItsThresholdAndBoundValue) {
  // A column with lower bound -1e30 and threshold 1e30 is unbounded below.
  const int vbeg[] = {0}, vlen[] = {1}, vind[] = {0};
  const double vval[] = {1}, obj[] = {1}, rhs[] = {5}, lb[] = {-1e30};
  TVKmodel *m = load(1, 1, 1, 0, obj, ">", rhs, vbeg, vlen, vind, vval, lb, nullptr);
  tvk::Env *e = M(m)->env;
  ProblemData *d = tvk::builddualproblem(e, P(m), 1e20, 1e30);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sense[0], '=');
  EXPECT_EQ(d->ub[0], 1e20);
  EXPECT_EQ(d->lb[0], 0);
  EXPECT_EQ(d->obj[0], -5);
  EXPECT_EQ(d->vval[0], 1);
  EXPECT_EQ(d->modelsense, -1);
  tvk::freeproblemdata(e, &d);
  // A finite lower bound shifts the right-hand side and the constant.
  P(m)->lb[0] = -10;
  d = tvk::builddualproblem(e, P(m), 1e30, 1e20);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sense[0], '<');
  EXPECT_EQ(d->obj[0], -5 - 10);
  EXPECT_EQ(d->objcon, 10);
  tvk::freeproblemdata(e, &d);
}

TEST_F(Dual, QuadraticAndConeDualsHaveTheirLeadingBlocks) {
  //   min x^2 + x y + 2x + 3y (stored as (0,0,2), (0,1,2)), x in
  //   [1, 4], y in [2, 2], row x + y <= 5
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, obj[] = {2, 3}, rhs[] = {5}, lb[] = {1, 2}, ub[] = {4, 2};
  TVKmodel *m = load(2, 1, 1, 0, obj, "<", rhs, vbeg, vlen, vind, vval, lb, ub);
  const int qr[] = {0, 0}, qc[] = {0, 1};
  const double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqpterms(m, 2, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  const ProblemData *pd = P(m);
  ASSERT_EQ(pd->numqnz, 2);
  tvk::Env *e = M(m)->env;
  ProblemData *d = tvk::buildqpdual(e, pd, 1e30);
  ASSERT_NE(d, nullptr);
  // w0, w1, the row column, then bound columns of x (u' = 3) and y (u' = 0).
  ASSERT_EQ(d->numvars, 5);
  ASSERT_EQ(d->numconstrs, 2);
  EXPECT_EQ(d->lb[0], -1e30);
  EXPECT_EQ(d->obj[3], 3);
  EXPECT_EQ(d->obj[4], 0);
  EXPECT_EQ(d->lb[4], 0);  // no fixed-column rule here
  // w0 holds -2 in row 0 and -1 in row 1, w1 holds -1 in row 0.
  auto entry = [&](int col, int r) {
    for (int64_t k = d->vbeg[col]; k < d->vbeg[col] + d->vlen[col]; k++)
      if (d->vind[k] == r) return d->vval[k];
    return 0.0;
  };
  EXPECT_EQ(entry(0, 0), -2);
  EXPECT_EQ(entry(0, 1), -1);
  EXPECT_EQ(entry(1, 0), -1);
  EXPECT_EQ(entry(2, 0), -1);
  EXPECT_EQ(d->obj[2], 5 - 1 - 2);
  EXPECT_EQ(d->numqnz, 2);
  // The gradient at the lower bounds, c + Q l = (2 + 2*1 + 1*2, 3 + 1*1).
  EXPECT_EQ(d->rhs[0], 6);
  EXPECT_EQ(d->rhs[1], 4);
  // The objective there: 1 + 2 + 2 + 6.
  EXPECT_EQ(d->objcon, -11);
  tvk::freeproblemdata(e, &d);

  // A cone x0 >= ||(x1, x2)|| with the row x0 + x1 + x2 >= 1.
  const int cb[] = {0, 1, 2}, cl[] = {1, 1, 1}, ci[] = {0, 0, 0};
  const double cv[] = {1, 1, 1}, co[] = {1, 0, 0}, cr[] = {1}, clb[] = {0, -1e30, -1e30};
  TVKmodel *k = load(3, 1, 1, 0, co, ">", cr, cb, cl, ci, cv, clb, nullptr);
  const int members[] = {0, 1, 2};
  ASSERT_EQ(TVKaddcone(k, 3, members), 0);
  ASSERT_EQ(TVKupdatemodel(k), 0);
  d = tvk::buildconedual(e, P(k), 1e30);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->numvars, 4);
  ASSERT_EQ(d->numcones, 1);
  EXPECT_EQ(std::vector<int>(d->coneind, d->coneind + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(d->lb[0], 0);
  EXPECT_EQ(d->lb[1], -1e30);
  EXPECT_EQ(d->vval[d->vbeg[1]], 1);
  EXPECT_EQ(d->vind[d->vbeg[1]], 1);
  EXPECT_EQ(std::string(d->sense, 3), "<==");
  EXPECT_EQ(d->obj[3], -1);
  tvk::freeproblemdata(e, &d);
}

TEST(DualizeTest, CountsDistinctValues) {
  const double a[] = {0, 0, 5, 5, 3, 5};
  EXPECT_EQ(tvk::countdistinctvalues(6, a), 2);
  const double nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(tvk::countdistinctvalues(9, nine), 8);
  EXPECT_EQ(tvk::countdistinctvalues(7, nine), 7);
  EXPECT_EQ(tvk::countdistinctvalues(8, nine), 8);
  const double zeros[] = {0, 0};
  EXPECT_EQ(tvk::countdistinctvalues(2, zeros), 0);
}

TEST_F(Dual, TheDualizeTestWeighsRowsAgainstColumns) {
  TVKmodel *own = newmodel("o", 1);
  tvk::Env *e = M(own)->env;
  // Shapes only: the test reads counts, lengths, bounds, senses and costs.
  ProblemData primal{};
  primal.numconstrs = 300000;
  primal.numvars = 2000;
  double factor = 0;
  EXPECT_EQ(e->TORV_PAR_INTBASIS, -1);
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, nullptr, &factor), 1);
  EXPECT_EQ(factor, 1);
  primal.numconstrs = 3000;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, nullptr, &factor), 2);
  primal.numconstrs = 1500;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, nullptr, &factor), 0);
  // With a presolved dual: mP > 2.5 mD / f + 5000.
  double lb[] = {0, 0}, ub[] = {1e30, 1e30}, obj[] = {1, 2};
  ProblemData dual{};
  dual.numvars = 2;
  dual.lb = lb;
  dual.ub = ub;
  dual.obj = obj;
  dual.numconstrs = 1000;
  primal.numconstrs = 7600;
  factor = 0;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, &dual, &factor), 1);
  EXPECT_EQ(factor, 1);
  // Nine distinct costs make f 1.5.
  primal.numconstrs = 5000 + 2500 / 1.5 + 1;
  dual.numconstrs = 1000;
  double many[] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, lb9[9] = {}, ub9[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  dual.numvars = 9;
  dual.obj = many;
  dual.lb = lb9;
  dual.ub = ub9;
  factor = 0;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, &dual, &factor), 1);
  EXPECT_EQ(factor, 1.5);
  // A cost pushing along an infinite bound puts f back at 1.
  ub9[0] = 1e30;
  many[0] = -1;
  factor = 0;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, &dual, &factor), 0);
  EXPECT_EQ(factor, 1);
  // The basis-oriented offsets.
  e->TORV_PAR_INTBASIS = 1;
  primal.numconstrs = 20000;
  dual.obj = obj;
  dual.numvars = 2;
  dual.lb = lb;
  dual.ub = ub;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, &dual, &factor), 0);
  primal.numconstrs = 30000;
  EXPECT_EQ(tvk::shoulddualize(e, M(own), &primal, &dual, &factor), 1);
}

// The shared data beside the source tree, or beside the folder of work
// trees the source tree stands in.
std::string netlibfile(const char *name) {
  for (const char *rel : {"/netlib/", "/../../../shared/data/netlib/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + name).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}

TEST_F(Dual, OfANetlibInstanceHasTheShapeOfItsDualAndWritesAsDua) {
  std::string afiro = netlibfile("afiro.mps.gz");
  if (afiro.empty()) GTEST_SKIP() << "no Netlib data";
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, afiro.c_str(), &m), 0) << TVKgeterrormsg(env);
  keep(m);
  const ProblemData *pd = P(m);
  int ku = 0;
  for (int j = 0; j < pd->numvars; j++) ku += pd->ub[j] < 1e30;
  TVKmodel *d = dual(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(intattr(d, "NumConstrs"), pd->numvars);
  EXPECT_EQ(intattr(d, "NumVars"), pd->numconstrs + ku);
  EXPECT_EQ(intattr(d, "NumNZs"), pd->numnz + ku);
  char path[] = "/tmp/tvkdualXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The dual is written as an MPS file (DUA) and as an LP file (DLP).
  for (const char *suffix : {".dua", ".dlp"}) {
    std::string file = std::string(path) + suffix;
    ASSERT_EQ(TVKwrite(m, file.c_str()), 0) << TVKgetmerrormsg(m);
    TVKmodel *back = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &back), 0) << TVKgeterrormsg(env);
    keep(back);
    EXPECT_EQ(intattr(back, "NumConstrs"), intattr(d, "NumConstrs")) << suffix;
    EXPECT_EQ(intattr(back, "NumVars"), intattr(d, "NumVars")) << suffix;
    if (std::string(suffix) == ".dua") {
      std::vector<std::string> diff = tvktest::modeldifferences(d, back, false);
      for (const auto &l : diff) ADD_FAILURE() << l;
    }
    unlink(file.c_str());
  }
  std::string file = std::string(path) + ".dua";
  // A MIP has no dual to write.
  TVKmodel *mip = newmodel("i", 1, nullptr, nullptr, nullptr, "I");
  EXPECT_EQ(TVKwrite(mip, file.c_str()), TVK_ERROR_NOT_SUPPORTED);
  unlink(file.c_str());
  unlink(path);
}

// ---- Duals solved -------------------------------------------------------

TEST_F(Dual, SolvedDualsReachThePrimalOptimum) {
  // min x subject to x >= 5: the dual is max 5y with y <= 1, value 5; a
  // maximisation's dual is a minimisation of the same value.
  const int vbeg[] = {0}, vlen[] = {1}, vind[] = {0};
  const double one[] = {1}, five[] = {5};
  TVKmodel *d = dual(load(1, 1, 1, 0, one, ">", five, vbeg, vlen, vind, one, nullptr, nullptr));
  ASSERT_NE(d, nullptr);
  tvktest::Solved s = tvktest::solvemodel(d);
  EXPECT_EQ(s.rc, 0) << s.msg;
  EXPECT_EQ(s.status, 2);
  EXPECT_NEAR(s.obj, 5, 1e-12);
  // The model with every kind of bound of the test above: optimum 10.
  const int b4[] = {0, 2, 3, 4}, l4[] = {2, 1, 1, 1}, i4[] = {0, 1, 0, 1, 1};
  const double v4[] = {1, 1, 1, -1, 1}, c4[] = {2, 3, 1, 1}, r4[] = {2, 1};
  const double lb4[] = {1, 0, -1e30, 2}, ub4[] = {5, 1e30, 3, 2};
  d = dual(load(4, 2, 1, 1, c4, ">=", r4, b4, l4, i4, v4, lb4, ub4));
  ASSERT_NE(d, nullptr);
  s = tvktest::solvemodel(d);
  EXPECT_EQ(s.status, 2) << s.msg;
  EXPECT_NEAR(s.obj, 10, 1e-12);
  //   max x + 2y, x + y <= 4, y <= 3: 7
  const int b2[] = {0, 1}, l2[] = {1, 1}, i2[] = {0, 0};
  const double v2[] = {1, 1}, c2[] = {1, 2}, r2[] = {4}, ub2[] = {1e30, 3};
  d = dual(load(2, 1, -1, 0, c2, "<", r2, b2, l2, i2, v2, nullptr, ub2));
  ASSERT_NE(d, nullptr);
  s = tvktest::solvemodel(d);
  EXPECT_EQ(s.status, 2) << s.msg;
  EXPECT_NEAR(s.obj, 7, 1e-12);
}

// The dual model of the instance solved, against the published optimum of
// the instance.
void solvedual(TVKenv *env, const std::string &name, tvktest::Checked *c) {
  std::string file = tvktest::netlibfolder() + "/" + name + ".mps.gz";
  TVKmodel *m = nullptr, *d = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKdualmodel(m, &d), 0) << TVKgetmerrormsg(m);
  ASSERT_NE(d, nullptr);
  int primalsense = 0, dualsense = 0;
  TVKgetintattr(m, "ModelSense", &primalsense);
  TVKgetintattr(d, "ModelSense", &dualsense);
  EXPECT_EQ(dualsense, -primalsense);
  c->solved = tvktest::solvemodel(d);
  TVKfreemodel(d);
  TVKfreemodel(m);
}

TEST_F(Dual, DualsOfSmallNetlibInstancesSolveToThePrimalOptimum) {
  if (tvktest::netlibfolder().empty()) GTEST_SKIP() << "no Netlib data";
  // e226 has an objective constant, recipe and boeing1 bounds of every
  // kind, forplan free columns.
  std::vector<std::string> names{"afiro", "sc50b", "adlittle", "blend",  "kb2",     "share2b",
                                 "recipe", "stocfor1", "scagr7", "e226", "boeing1", "forplan"};
  int n = tvktest::runnetlib("dual model", names, 1e-9,
                             [&](const std::string &nm, tvktest::Checked *c) { solvedual(env, nm, c); });
  EXPECT_EQ(n, static_cast<int>(names.size()));
}

TEST_F(Dual, DualsOfEveryNetlibInstanceSolveToThePrimalOptimum) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string folder = tvktest::netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "no Netlib data";
  std::vector<std::string> names = tvktest::netlibnames(folder);
  if (!std::getenv("TVK_NETLIB_ONLY")) {
    EXPECT_EQ(names.size(), 91u);
  }
  tvktest::runnetlib("dual model", names, 1e-9,
                     [&](const std::string &nm, tvktest::Checked *c) { solvedual(env, nm, c); });
}

// ---- Feasibility and single-scenario models ----------------------------

TEST_F(Dual, TheFeasibilityModelHasNoObjective) {
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, obj[] = {1, 2}, rhs[] = {4};
  TVKmodel *m = load(2, 1, -1, 3, obj, ">", rhs, vbeg, vlen, vind, vval, nullptr, nullptr, "CI");
  const int type[] = {1}, beg[] = {0}, ind[] = {0, 1};
  const double w[] = {1, 2};
  ASSERT_EQ(TVKaddsos(m, 1, 2, type, beg, ind, w), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(m, "a", 1, 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  TVKmodel *f = reinterpret_cast<TVKmodel *>(1);
  ASSERT_EQ(TVKfeasibility(m, &f), 0);
  keep(f);
  EXPECT_EQ(intattr(f, "ModelSense"), 1);
  EXPECT_EQ(dbls(f, "Obj", 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(dblattr(f, "ObjCon"), 0);
  EXPECT_EQ(chars(f, "Sense", 1), ">");
  EXPECT_EQ(chars(f, "VType", 2), "CI");
  EXPECT_EQ(intattr(f, "NumSOS"), 1);
  EXPECT_EQ(intattr(f, "NumGenConstrs"), 1);
}

TEST_F(Dual, ASingleScenarioIsTheBaseModelWithItsChanges) {
  const double ub[] = {10, 10, 10, 10};
  const int vbeg[] = {0, 1, 1, 1}, vlen[] = {1, 0, 0, 0}, vind[] = {0};
  const double vval[] = {1}, rhs[] = {2};
  TVKmodel *m = load(4, 1, 1, 0, nullptr, "<", rhs, vbeg, vlen, vind, vval, nullptr, ub);
  TVKmodel *out = reinterpret_cast<TVKmodel *>(1);
  EXPECT_EQ(TVKsinglescenariomodel(m, &out), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Model is not a multi-scenario model");
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(TVKsetintattr(m, "NumScenarios", 2), 0);
  TVKenv *me = TVKgetenv(m);
  ASSERT_EQ(TVKsetintparam(me, "ScenarioNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNUB", 3, 5), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNRHS", 0, 7), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNObj", 2, -1), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
  ASSERT_EQ(TVKsinglescenariomodel(m, &out), 0) << TVKgetmerrormsg(m);
  keep(out);
  EXPECT_EQ(intattr(out, "NumScenarios"), 0);
  EXPECT_EQ(dbls(out, "UB", 4), (std::vector<double>{10, 10, 10, 5}));
  EXPECT_EQ(dbls(out, "RHS", 1)[0], 7);
  EXPECT_EQ(dbls(out, "Obj", 4), (std::vector<double>{0, 0, -1, 0}));
  EXPECT_EQ(strattr(out, "ModelName"), "p_copy");
  ASSERT_EQ(TVKsetintparam(me, "ScenarioNumber", 2), 0);
  EXPECT_EQ(TVKsinglescenariomodel(m, &out), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Specified scenario number does not exist");
}

}  // namespace
