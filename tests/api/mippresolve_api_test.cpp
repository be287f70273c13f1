// The presolved model of a MIP through the public calls: TVKpresolvemodel
// on generated knapsack and set-cover models gives a MIP of its own whose
// optimum, found by enumeration, is the original's; a model presolve
// settles completely gives the empty model with the optimum as its
// objective constant, and an infeasible one no model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../presolve/mipdata.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct MipPresolveApi : ModelHost {
  // A model from dense rows, all columns of one type.
  TVKmodel *dense(int sense, const std::vector<std::vector<double>> &rows, const std::string &rsense,
                  const std::vector<double> &rhs, const std::vector<double> &obj, const std::vector<double> &lb,
                  const std::vector<double> &ub, char type) {
    int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    TVKmodel *h = nullptr;
    std::string types(static_cast<size_t>(n), type);
    EXPECT_EQ(TVKnewmodel(env, &h, "gen", n, const_cast<double *>(obj.data()), const_cast<double *>(lb.data()),
                          const_cast<double *>(ub.data()), types.data(), nullptr),
              0);
    for (int i = 0; i < m; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (rows[i][j] != 0) ind.push_back(j), val.push_back(rows[i][j]);
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), rsense[i], rhs[i], nullptr), 0);
    }
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", sense), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    TVKsetintparam(TVKgetenv(h), "OutputFlag", 0);
    return h;
  }
  // The presolved model of h (freed by the caller), its optimum beside the
  // original's.
  void expectsameoptimum(TVKmodel *h, int *reduced) {
    tvktest::ModelData d = tvktest::modeldata(h);
    tvktest::Enumerated orig = tvktest::enumerate(d);
    ASSERT_TRUE(orig.enumerable);
    ASSERT_TRUE(orig.feasible);
    TVKmodel *pre = nullptr;
    ASSERT_EQ(TVKpresolvemodel(h, &pre), 0) << TVKgetmerrormsg(h);
    ASSERT_NE(pre, nullptr);
    tvktest::ModelData p = tvktest::modeldata(pre);
    *reduced += p.n < d.n || p.m < d.m;
    tvktest::Enumerated opt = tvktest::enumerate(p);
    ASSERT_TRUE(opt.enumerable);
    ASSERT_TRUE(opt.feasible);
    // A model that presolve removes completely becomes a minimisation
    // model with the constant in minimisation form: compare both optima in
    // that form.
    EXPECT_NEAR(p.sense * opt.obj, d.sense * orig.obj, 1e-9 * std::max(1.0, std::fabs(orig.obj)));
    int ints = 0;
    for (char t : p.vtype) ints += t != 'C';
    EXPECT_EQ(ints, p.n);
    TVKfreemodel(pre);
  }
};

TEST_F(MipPresolveApi, KnapsacksKeepTheirOptimum) {
  int reduced = 0;
  for (unsigned seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> w(1, 20), p(-3, 30);
    int n = 14;
    std::vector<double> weight(n), profit(n);
    double total = 0;
    for (int j = 0; j < n; j++) total += weight[j] = w(g);
    for (int j = 0; j < n; j++) profit[j] = p(g);
    // An item heavier than the sack and one that only costs.
    weight[0] = total;
    profit[1] = -5;
    TVKmodel *h = dense(-1, {weight}, "<", {std::floor(total / 3)}, profit, std::vector<double>(n, 0.0),
                        std::vector<double>(n, 1.0), 'B');
    expectsameoptimum(h, &reduced);
    TVKfreemodel(h);
    if (HasFailure()) return;
  }
  EXPECT_EQ(reduced, 30);
}

TEST_F(MipPresolveApi, SetCoversKeepTheirOptimum) {
  int reduced = 0;
  for (unsigned seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> c(0, 9), pick(0, 9);
    int n = 12, m = 8;
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n; j++) rows[i][j] = pick(g) < 3 ? 1 : 0;
      rows[i][(i * 5 + seed) % n] = 1;
    }
    // Row 0 has one column only, and column n-1 is free of cost.
    rows[0].assign(n, 0.0);
    rows[0][seed % (n - 1)] = 1;
    std::vector<double> cost(n);
    for (int j = 0; j < n; j++) cost[j] = 1 + c(g);
    cost[n - 1] = 0;
    TVKmodel *h = dense(1, rows, std::string(static_cast<size_t>(m), '>'), std::vector<double>(m, 1.0), cost,
                        std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), 'B');
    expectsameoptimum(h, &reduced);
    TVKfreemodel(h);
    if (HasFailure()) return;
  }
  EXPECT_EQ(reduced, 30);
}

TEST_F(MipPresolveApi, ThePresolvedMipIsNamedAfterTheModelAndKeepsItsIntegers) {
  // max 5x + 4y + 3z + 6u + 7v over integers in [0, 5] under four dense
  // rows: nothing for presolve to take.
  TVKmodel *h = dense(-1, {{2, 3, 1, 4, 2}, {4, 1, 2, 3, 5}, {3, 5, 4, 1, 2}, {1, 2, 5, 3, 4}}, "<<<<",
                      {17, 19, 23, 21}, {5, 4, 3, 6, 7}, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, 'I');
  ASSERT_EQ(TVKsetstrattr(h, "ModelName", "prod"), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
  ASSERT_NE(pre, nullptr);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(pre, "ModelName", &name), 0);
  EXPECT_STREQ(name, "prod_pre");
  int ismip = 0;
  ASSERT_EQ(TVKgetintattr(pre, "IsMIP", &ismip), 0);
  EXPECT_EQ(ismip, 1);
  tvktest::ModelData p = tvktest::modeldata(pre);
  for (char t : p.vtype) EXPECT_NE(t, 'C');
  TVKfreemodel(pre);
  TVKfreemodel(h);
}

TEST_F(MipPresolveApi, AModelPresolveSettlesGivesTheEmptyModelWithTheOptimum) {
  // min -3x - 2y + 1 with x <= 1.5 and y <= 0.5 over integers in [0, 2]:
  // the rows make bounds (x <= 1, y <= 0) and the costs push both up to
  // them, so presolve leaves nothing but the optimum -2.
  TVKmodel *h = dense(1, {{1, 0}, {0, 1}}, "<<", {1.5, 0.5}, {-3, -2}, {0, 0}, {2, 2}, 'I');
  ASSERT_EQ(TVKsetdblattr(h, "ObjCon", 1.0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
  ASSERT_NE(pre, nullptr);
  int n = -1;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
  EXPECT_EQ(n, 0);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(pre, "ModelName", &name), 0);
  EXPECT_STREQ(name, "Presolved");
  double c = 0;
  ASSERT_EQ(TVKgetdblattr(pre, "ObjCon", &c), 0);
  EXPECT_EQ(c, -2.0);
  TVKfreemodel(pre);
  TVKfreemodel(h);
}

TEST_F(MipPresolveApi, AnInfeasibleMipGivesNoModel) {
  // x integer in [0.2, 0.8].
  TVKmodel *h = dense(1, {{1, 1}}, "<", {5}, {1, 1}, {0.2, 0}, {0.8, 3}, 'I');
  TVKsetintparam(TVKgetenv(h), "OutputFlag", 1);
  ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
  EXPECT_EQ(pre, nullptr);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Model is infeasible\n"), lines.end());
  TVKfreemodel(h);
}

}  // namespace
