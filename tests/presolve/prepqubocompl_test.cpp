// Complement fixing of binary quadratic models: a model whose objective is
// unchanged when all columns are complemented gets one column fixed at 0
// with its optimum kept (checked by enumeration), and original points with
// that column at 1 are carried over complemented; a model that misses the
// test by a little is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.h"
#include "handmodel.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/crush.h"
#include "presolve/prepquad.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"
#include "../quietenv.h"

namespace {

using namespace tvk;
using tvktest::HandLp;
using tvktest::HandModel;

constexpr int N = 4;

struct Edge {
  int i, j;
  double w;
};
// Minus the weight of the cut that x defines: sum over edges of
// -w (x_i + x_j - 2 x_i x_j), the same for x and 1 - x.
const std::vector<Edge> EDGES = {{0, 1, 3}, {1, 2, 1}, {2, 3, 2}, {0, 3, 1}, {0, 2, 2}};

double cutvalue(const std::vector<double> &x) {
  double v = 0;
  for (const Edge &e : EDGES) v -= e.w * (x[e.i] + x[e.j] - 2 * x[e.i] * x[e.j]);
  return v;
}

// The objective the problem data hold at x.
double pdvalue(const ProblemData *pd, const std::vector<double> &x) {
  double v = 0;
  for (int j = 0; j < pd->numvars; j++) v += pd->obj[j] * x[j];
  for (int t = 0; t < pd->numqnz; t++) v += 0.5 * pd->qval[t] * x[pd->qrow[t]] * x[pd->qcol[t]];
  return v;
}

std::vector<double> point(int bits) {
  std::vector<double> x(N);
  for (int j = 0; j < N; j++) x[j] = (bits >> j) & 1;
  return x;
}

struct QuboComplement : tvktest::QuietInternalEnv {
  TVKmodel *m = nullptr;
  void TearDown() override {
    if (m) TVKfreemodel(m);
    QuietInternalEnv::TearDown();
  }
  Model *model() { return reinterpret_cast<Model *>(m); }
  // The cut model with its first linear coefficient moved by delta.
  void make(double delta) {
    std::vector<double> c(N, 0.0);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (const Edge &e : EDGES) {
      c[e.i] -= e.w;
      c[e.j] -= e.w;
      qr.push_back(e.i);
      qc.push_back(e.j);
      qv.push_back(2 * e.w);
    }
    c[0] += delta;
    std::string types(N, 'B');
    ASSERT_EQ(TVKnewmodel(h, &m, "cut", N, c.data(), nullptr, nullptr, types.c_str(), nullptr), 0);
    ASSERT_EQ(TVKaddqpterms(m, static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data()), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    ASSERT_TRUE(isqubo(model()));
  }
  static HandLp box() {
    HandLp lp;
    lp.m = 1;
    lp.n = N;
    lp.a.assign(N, 1.0);
    lp.rhs = {N};
    lp.sense = "<";
    lp.lb.assign(N, 0);
    lp.ub.assign(N, 1);
    lp.obj.assign(N, 0);
    return lp;
  }
};

TEST_F(QuboComplement, ASymmetricObjectiveFixesOneColumnAndKeepsTheOptimum) {
  make(0);
  HandModel hm(env, box(), false, 1);
  HandModel::Rec r = hm.walkrec();
  r.rec.arena = hm.pm.logarena;
  ProblemData *pd = model()->pdata;
  std::vector<int> rows0(pd->qrow, pd->qrow + pd->numqnz), cols0(pd->qcol, pd->qcol + pd->numqnz);
  ASSERT_EQ(prepqubocomplement(model(), &r.rec, nullptr), 0);
  pd = model()->pdata;
  std::vector<int> fixed;
  for (int j = 0; j < N; j++)
    if (pd->ub[j] == 0.0) fixed.push_back(j);
  ASSERT_EQ(fixed.size(), 1u);
  int k = fixed[0];
  EXPECT_EQ(pd->obj[k], 0.0);
  EXPECT_EQ(r.rec.complblock, 1);
  // The terms without k stay, in their order.
  std::vector<std::pair<int, int>> want, got;
  for (size_t t = 0; t < rows0.size(); t++)
    if (rows0[t] != k && cols0[t] != k) want.emplace_back(rows0[t], cols0[t]);
  for (int t = 0; t < pd->numqnz; t++) got.emplace_back(pd->qrow[t], pd->qcol[t]);
  EXPECT_EQ(got, want);
  // Where x_k = 0 the objective is the cut's; the best cut is still found.
  double best = INFINITY, bestfixed = INFINITY;
  for (int bits = 0; bits < (1 << N); bits++) {
    std::vector<double> x = point(bits);
    best = std::min(best, cutvalue(x));
    if (x[k] != 0) continue;
    EXPECT_NEAR(pdvalue(pd, x), cutvalue(x), 1e-12) << bits;
    bestfixed = std::min(bestfixed, pdvalue(pd, x));
  }
  EXPECT_EQ(best, -7.0);  // {0, 2} against {1, 3}: 3 + 1 + 2 + 1
  EXPECT_EQ(bestfixed, best);
  // An original point with x_k = 1 is carried over complemented.
  std::vector<double> x = point(0b0101), y(N, -7.0);
  x[k] = 1;
  int incomplete = -1;
  ASSERT_EQ(crushsol(env, &r.rec, nullptr, nullptr, x.data(), y.data(), &incomplete, -4, nullptr), 0);
  for (int j = 0; j < N; j++) EXPECT_EQ(y[j], 1 - x[j]) << j;
  EXPECT_NEAR(pdvalue(pd, y), cutvalue(x), 1e-12);
  PresolveRec &c = r.rec;
  void *caches[] = {c.crushcolstat, c.redtype, c.redpayload, c.chainhead, c.chainnext, c.invcolmap};
  for (void *p : caches) envfree(env, p);
}

TEST_F(QuboComplement, AnObjectiveJustOffSymmetryIsLeftAlone) {
  make(1e-5);
  HandModel hm(env, box(), false, 1);
  HandModel::Rec r = hm.walkrec();
  r.rec.arena = hm.pm.logarena;
  int before = model()->pdata->numqnz;
  ASSERT_EQ(prepqubocomplement(model(), &r.rec, nullptr), 0);
  const ProblemData *pd = model()->pdata;
  EXPECT_EQ(pd->numqnz, before);
  for (int j = 0; j < N; j++) EXPECT_EQ(pd->ub[j], 1.0) << j;
  EXPECT_NEAR(pd->obj[0], -6 + 1e-5, 1e-12);
  EXPECT_EQ(r.rec.complblock, 0);
  EXPECT_EQ(r.rec.head, nullptr);
}

}  // namespace
