// Derived column elimination on the compressed working model: which columns
// qualify (row length, neighbour counts, cost without an equation, boxes
// that leave no value), the cost moved through the equation, the record it
// writes, and the way back: postsolve's values, duals and basis of crafted
// and random LPs checked against the original LP's optimality conditions,
// the basis re-solving the original in no iteration. Netlib through the
// whole LP presolve keeps the published optima with the reduction on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../io/optima.h"
#include "lpcheck.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/lpcsderived.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;
using tvktest::DenseLp;

const RedDerived *firstderived(const ReductionRec *r) {
  for (; r; r = r->next)
    if (r->type == RED_DERIVED) return static_cast<const RedDerived *>(r->payload);
  return nullptr;
}

int countderived(const ReductionRec *r) {
  int k = 0;
  for (; r; r = r->next) k += r->type == RED_DERIVED;
  return k;
}

// A host basis status from postsolve's.
int basiscode(int s) {
  if (s >= 0) return 0;
  if (s == BS_FIXED) return -1;
  return s < -3 ? -3 : s;
}

struct LpCsDerived : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) {
      EXPECT_EQ(pm->compressed, 1);
      prepcomputeactivityarr(pm, E(h), 0, nullptr);
    }
    return pm;
  }

  // Column 0 in the equation x0 + x1 + ... + xn = side beside n columns in
  // [0, 1] (or [0, 4] for n = 2).
  TVKmodel *oneequation(int n, double side, double ub0, double c0) {
    std::vector<double> a(n + 1, 1.0), obj(n + 1, 1.0), lb(n + 1, 0.0), ub(n + 1, n == 2 ? 4.0 : 1.0);
    obj[0] = c0;
    ub[0] = ub0;
    return load(1, n + 1, a, "=", {side}, obj, lb, ub);
  }

  // The postsolved basis put on the original model re-solves it without
  // presolve in no iteration, to the same objective.
  void expectresolvesatonce(TVKmodel *h, const tvktest::Postsolved &p, double want) {
    int n = M(h)->pdata->numvars, m = M(h)->pdata->numconstrs;
    std::vector<int> vb(n), cb(m);
    for (int j = 0; j < n; j++) vb[j] = basiscode(p.basis[j]);
    for (int i = 0; i < m; i++) cb[i] = basiscode(p.basis[static_cast<size_t>(n) + i]);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Method", 0), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, m, cb.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    double iters = -1, obj = 0;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(TVKgetdblattr(h, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0.0);
    TVKgetdblattr(h, "ObjVal", &obj);
    EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
  }

  // The reduction alone on lp, the presolved model solved and postsolved:
  // the optimality conditions of lp hold, the optimum is the plain one and
  // the basis re-solves at once. The number of columns removed.
  int roundtrip(const DenseLp &lp) {
    TVKmodel *h = tvktest::loadlp(env, lp);
    if (!h) return 0;
    owned.push_back(h);
    tvktest::Counts c;
    EXPECT_EQ(tvktest::reducealone(h, [](PresolveModel *pm, Env *e) { return prepcsderived(pm, e); }, &c), 0);
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    TVKmodel *other = tvktest::loadlp(env, lp);
    if (!other) return c.colsdel;
    owned.push_back(other);
    tvktest::Plain plain = tvktest::solveplain(other);
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(p.status, 2);
    if (p.status != 2 || plain.status != 2) return c.colsdel;
    tvktest::expectoptimal(lp, p, 1e-7, 1e-7);
    EXPECT_NEAR(tvktest::objective(lp, p), plain.obj, 1e-8 * std::max(1.0, std::fabs(plain.obj)));
    expectresolvesatonce(h, p, plain.obj);
    return c.colsdel;
  }
};

// ---- Which columns go -------------------------------------------------------

TEST_F(LpCsDerived, AnEquationWhoseBoxAlwaysLeavesTheColumnAValue) {
  struct Case {
    const char *what;
    int n;
    double side, ub0, c0;
    bool removed;
  } cases[] = {
      {"x0 in [2, 10] at every vertex", 2, 10, 10, 0, true},
      {"x1 = x2 = 0 needs x0 = 10 above 1", 2, 10, 1, 0, false},
      {"eight two-sided neighbours", 8, 8, 8, 0, true},
      {"a ninth two-sided neighbour", 9, 9, 9, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = oneequation(c.n, c.side, c.ub0, c.c0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepcsderived(pm, E(h)), 0);
    EXPECT_EQ(pm->ncolsdel, c.removed ? 1 : 0);
    EXPECT_EQ(pm->nrowsdel, c.removed ? 1 : 0);
    EXPECT_EQ(countderived(pm->loghead), c.removed ? 1 : 0);
    if (!c.removed) continue;
    EXPECT_EQ(pm->colcnt[0], -2);
    EXPECT_EQ(pm->collen[0], -1);
    EXPECT_EQ(pm->rowcnt[0], -1);
    for (int k = 1; k <= c.n; k++) EXPECT_EQ(pm->colcnt[k], 0) << "column " << k;
  }
}

TEST_F(LpCsDerived, TheCostMovesThroughTheEquationAndTheRecordKeepsIt) {
  TVKmodel *h = oneequation(2, 10, 10, 3);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepcsderived(pm, E(h)), 0);
  ASSERT_EQ(pm->ncolsdel, 1);
  EXPECT_EQ(pm->obj[0], 0.0);
  EXPECT_DOUBLE_EQ(pm->obj[1], 1.0 - 3.0);
  EXPECT_DOUBLE_EQ(pm->obj[2], 1.0 - 3.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 30.0);
  const RedDerived *p = firstderived(pm->loghead);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->col, 0);
  EXPECT_EQ(p->objrow, 0);
  EXPECT_DOUBLE_EQ(p->mult, -3.0);
  EXPECT_EQ(p->type, 'C');
  EXPECT_EQ(p->lb, 0.0);
  EXPECT_EQ(p->ub, 10.0);
  ASSERT_EQ(p->nblocks, 1);
  EXPECT_EQ(p->rows[0], 0);
  EXPECT_EQ(p->senses[0], '=');
  EXPECT_EQ(p->sides[0], 10.0);
  ASSERT_EQ(p->beg[1], 3);
  std::vector<int> cols(p->cols, p->cols + 3);
  std::sort(cols.begin(), cols.end());
  EXPECT_EQ(cols, (std::vector<int>{0, 1, 2}));
}

TEST_F(LpCsDerived, RowLengthAndCostDecideTheCandidates) {
  // x0 in [0, 100] with x1..xk in [0, 1] in x0 + x1 + ... + xk <= 100: the
  // others only tighten the row when they rise and are held at 1.
  auto longrow = [&](int k, double c0, char sense) {
    std::vector<double> a(k + 1, 1.0), obj(k + 1, 0.0), lb(k + 1, 0.0), ub(k + 1, 1.0);
    obj[0] = c0;
    ub[0] = 100;
    char s[2] = {sense, 0};
    return load(1, k + 1, a, s, {100}, obj, lb, ub);
  };
  struct Case {
    const char *what;
    TVKmodel *h;
    bool removed;
  } cases[] = {
      {"a row of 21 entries", longrow(20, 0, '<'), true},
      {"a row of 22 entries", longrow(21, 0, '<'), false},
      {"a cost without an equation", longrow(3, 1, '<'), false},
      {"a cost carried by an equation", longrow(3, 1, '='), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = ready(c.h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepcsderived(pm, E(c.h)), 0);
    EXPECT_EQ(pm->ncolsdel, c.removed ? 1 : 0);
    if (c.removed) {
      EXPECT_EQ(pm->colcnt[0], -2);
    }
  }
}

TEST_F(LpCsDerived, NeighboursHeldAtAnInfiniteBoundOrWithAnInfiniteBoxKeepTheColumn) {
  // x0 + x1 - x2 <= 5 and x0 >= x2 - 3 (as -x0 + x2 <= 3), x0 in [0, 100]:
  // x1 is held at its upper bound, x2 is two-sided.
  struct Case {
    const char *what;
    double ub1, lb2, ub2;
    bool removed;
  } cases[] = {
      {"bounded", 2, 0, 1, true},
      {"x1 unbounded above", 1e30, 0, 1, false},
      {"x2 unbounded above", 2, 0, 1e30, false},
      {"x2 unbounded below", 2, -1e30, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = load(2, 3, {1, 1, -1, -1, 0, 1}, "<<", {5, 3}, {0, 1, 1}, {0, 0, c.lb2}, {100, c.ub1, c.ub2});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepcsderived(pm, E(h)), 0);
    EXPECT_EQ(pm->colcnt[0] == -2, c.removed);
  }
}

// ---- The way back -------------------------------------------------------------

// Crafted LPs where the reduction fires with the column ending at a bound,
// between its bounds (basic in a binding row) and with its cost moved
// through an equation, each minimised and maximised.
TEST_F(LpCsDerived, PostsolvedSolutionsAreOptimalAndTheirBasesResolveAtOnce) {
  struct Case {
    const char *what;
    int m, n;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs, obj, lb, ub;
  } cases[] = {
      // x0 = 10 - x1 - x2 with x0 also under x0 - x3 <= 9, x3 in [1, 5]; a
      // third row keeps x1, x3 in the presolved model.
      {"cost through the equation", 3, 4,
       {1, 1, 1, 0,
        1, 0, 0, -1,
        0, 1, 0, 1},
       "=<>", {10, 9, 2}, {3, 1, 2, -1}, {0, 0, 0, 1}, {10, 4, 4, 5}},
      // x0 free of cost between two inequalities: it lies strictly inside
      // its bounds whenever the others leave it room.
      {"between its bounds", 3, 4,
       {1, -1, 0, 0,
        -1, 0, 1, 0,
        0, 1, 1, 1},
       "<<<", {4, 2, 5}, {0, -1, -2, 1}, {-20, 0, 0, 0}, {20, 3, 3, 3}},
      // x0 = (8 - x1 - x3) / 2 in [2, 4] always meets x0 >= x2 in [0, 2];
      // its cost moves through the equation with the multiplier 1.
      {"an equation and an inequality", 3, 4,
       {2, 1, 0, 1,
        1, 0, -1, 0,
        0, 1, 1, 1},
       "=><", {8, 0, 6}, {-2, 1, 1, -1}, {0, 0, 0, 0}, {10, 2, 2, 2}},
  };
  for (const Case &c : cases) {
    for (int sense : {1, -1}) {
      SCOPED_TRACE(testing::Message() << c.what << (sense == 1 ? ", minimised" : ", maximised"));
      DenseLp lp;
      lp.m = c.m;
      lp.n = c.n;
      lp.a = c.a;
      lp.sense = c.sense;
      lp.rhs = c.rhs;
      lp.obj = c.obj;
      lp.lb = c.lb;
      lp.ub = c.ub;
      lp.modelsense = sense;
      EXPECT_GE(roundtrip(lp), 1);
    }
  }
}

// Random bounded LPs with an added column of a wide box in one to three of
// their rows, equations among them, with or without a cost.
TEST_F(LpCsDerived, RandomLpsWithAWideColumnComeBackOptimal) {
  std::mt19937 g(74106);
  tvktest::LpShape shape;
  shape.pfree = shape.pnolower = shape.pnoupper = shape.pfixed = 0;
  shape.psingleton = 0;
  shape.density = 0.35;
  int fired = 0, tried = 0;
  for (int k = 0; k < 400 && !HasFailure(); k++) {
    DenseLp lp = tvktest::randomlp(g, shape);
    // The new column at 0 keeps the point the rows were built around
    // feasible.
    int j = lp.n;
    std::vector<double> a(static_cast<size_t>(lp.m) * (lp.n + 1), 0.0);
    for (int i = 0; i < lp.m; i++)
      for (int c = 0; c < lp.n; c++) a[static_cast<size_t>(i) * (lp.n + 1) + c] = lp.at(i, c);
    int rows = tvktest::pick(g, 1, std::min(3, lp.m));
    for (int t = 0; t < rows; t++) {
      int i = tvktest::pick(g, 0, lp.m - 1);
      a[static_cast<size_t>(i) * (lp.n + 1) + j] = tvktest::pick(g, 1, 3) * (tvktest::chance(g, 0.5) ? 1 : -1);
      if (t == 0 && tvktest::chance(g, 0.5)) lp.sense[i] = '=';
    }
    lp.a = a;
    lp.n++;
    lp.obj.push_back(tvktest::chance(g, 0.5) ? 0.0 : tvktest::pick(g, -4, 4));
    double w = tvktest::pick(g, 40, 200);
    lp.lb.push_back(-w);
    lp.ub.push_back(w);
    lp.modelsense = tvktest::chance(g, 0.5) ? 1 : -1;
    TVKmodel *h = tvktest::loadlp(env, lp);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (tvktest::solveplain(h).status != 2) continue;
    SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
    tried++;
    fired += roundtrip(lp) > 0;
  }
  EXPECT_GE(tried, 200);
  EXPECT_GE(fired, tried / 3);
}

// ---- Netlib through the LP presolve --------------------------------------------

// The LP presolve with its defaults: postsolve's answer meets the optimality
// conditions of the original model, its objective is the published optimum
// within 1e-9 (relative) and its basis re-solves the original at once. The
// run prints per instance the columns the reduction removed.
struct LpCsDerivedNetlib : LpCsDerived {
  int instance(const std::string &name, double optimum) {
    SCOPED_TRACE(name);
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, netlibfile(name + ".mps.gz").c_str(), &h), 0);
    if (!h) return 0;
    owned.push_back(h);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    tvktest::SparseLp lp = tvktest::readlp(h);
    int status = -1;
    EXPECT_EQ(presolvelp(M(h), nullptr, &status, 0), 0);
    EXPECT_EQ(status, 0);
    int removed = M(h)->presolverec ? countderived(M(h)->presolverec->head) : 0;
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    EXPECT_EQ(p.status, 2);
    if (p.status != 2) return removed;
    tvktest::expectoptimal(lp, p, 1e-6, 1e-7);
    double obj = tvktest::objective(lp, p);
    EXPECT_LE(std::fabs(obj - optimum) / std::max(1.0, std::fabs(optimum)), 1e-9)
        << "postsolved objective " << obj << ", published " << optimum;
    if (removed > 0) expectresolvesatonce(h, p, optimum);
    return removed;
  }
  void run(const std::vector<std::string> &names) {
    std::string f = netlibfile("afiro.mps.gz");
    if (f.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
    std::map<std::string, double> optima = tvktest::publishedoptima(std::filesystem::path(f).parent_path().string());
    int total = 0;
    for (const std::string &name : names) {
      ASSERT_TRUE(optima.count(name)) << name;
      int removed = instance(name, optima[name]);
      std::printf("%-10s derived columns removed %d\n", name.c_str(), removed);
      std::fflush(stdout);
      total += removed;
      for (TVKmodel *m : owned) TVKfreemodel(m);
      owned.clear();
    }
    std::printf("total derived columns removed %d\n", total);
  }
};

TEST_F(LpCsDerivedNetlib, QuickSubsetComesBackOptimal) {
  run({"afiro", "sc50b", "adlittle", "blend", "share2b", "kb2", "scagr7", "stocfor1", "recipe", "boeing1", "israel",
       "bore3d", "brandy", "scorpion"});
}

// The LP presolve runs the reduction under its switch, and only while dual
// reductions are allowed and presolve need not crush rows.
TEST_F(LpCsDerivedNetlib, TheSwitchesThatKeepItOff) {
  std::string f = netlibfile("recipe.mps.gz");
  if (f.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  struct Case {
    const char *param;
    int value;
    bool fires;
  } cases[] = {{"TORV_PAR_PREDERIVED", 1, true},
               {"TORV_PAR_PREDERIVED", 0, false},
               {"DualReductions", 0, false},
               {"PreCrush", 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " " << c.value);
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, c.param, c.value), 0);
    int status = -1;
    ASSERT_EQ(presolvelp(M(h), nullptr, &status, 0), 0);
    ASSERT_NE(M(h)->presolverec, nullptr);
    EXPECT_EQ(countderived(M(h)->presolverec->head) > 0, c.fires);
  }
}

TEST_F(LpCsDerivedNetlib, EveryInstance) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string f = netlibfile("afiro.mps.gz");
  if (f.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  std::string list = only ? "," + std::string(only) + "," : "";
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(f).parent_path())) {
    std::string file = e.path().filename().string();
    if (!file.ends_with(".mps.gz")) continue;
    std::string name = file.substr(0, file.size() - 7);
    if (list.empty() || list.find("," + name + ",") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  run(names);
}

}  // namespace
