// Cut transfer between models: the flat export of a pool (order, rows as
// given, the empty pool), the model's store of cuts, its import into the
// next search, and cuts moved from one solved model to a second model of
// the same rows and columns, checked at every integer point of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "solfixture.h"

using namespace tvk;

namespace {

struct Flat {
  Env *env = nullptr;
  int n = -1;
  int32_t *begins = nullptr, *indices = nullptr, *types = nullptr, *origins = nullptr;
  double *values = nullptr, *rhs = nullptr;
  char *senses = nullptr;
  ~Flat() { release(); }
  // The arrays belong to the model's environment: they go before it does.
  void release() {
    for (void *p : {static_cast<void *>(begins), static_cast<void *>(indices), static_cast<void *>(types),
                    static_cast<void *>(origins), static_cast<void *>(values), static_cast<void *>(rhs),
                    static_cast<void *>(senses)})
      envfree(env, p);
    begins = indices = types = origins = nullptr;
    values = rhs = nullptr;
    senses = nullptr;
  }
  int get(Env *e, Model *model, MipWork *mip, int selection) {
    env = e;
    return getpoolcuts(e, model, mip, selection, &n, &begins, &indices, &values, &senses, &rhs, &types, &origins);
  }
};

struct PoolCutsTest : SolTest {
  // x0, x1 integer in [0, 4] and the row x0 + x1 <= 6.
  void make() {
    build(1, 2, {1, 1}, "<", {6}, {1, 1}, {0, 0}, {4, 4}, "II");
    ASSERT_EQ(newboundset(w, nullptr), 0);
  }
  CutRec *put(std::vector<int32_t> ind, std::vector<double> val, double rhs, double scale, int type, int origin) {
    CutRec *c = nullptr;
    EXPECT_EQ(newcut(w, &c, static_cast<int>(ind.size()), ind.data(), val.data(), '<', type, origin, rhs, 1.0, 0, 0,
                     nullptr),
              0);
    c->scale = scale;
    EXPECT_EQ(appendcut(E(w), &w->cutpool->poollist, c), 0);
    return c;
  }
};

TEST_F(PoolCutsTest, AnEmptyPoolExportsNoCutsAndOneBegin) {
  make();
  Flat f;
  ASSERT_EQ(f.get(E(w), nullptr, w, 0), 0);
  EXPECT_EQ(f.n, 0);
  ASSERT_NE(f.begins, nullptr);
  EXPECT_EQ(f.begins[0], 0);
  EXPECT_EQ(f.indices, nullptr);
  EXPECT_EQ(f.values, nullptr);
  EXPECT_EQ(f.senses, nullptr);
  EXPECT_EQ(f.rhs, nullptr);
  EXPECT_EQ(f.origins, nullptr);
  // No search to read: 10005 and empty outputs.
  Flat g;
  EXPECT_EQ(g.get(E(w), nullptr, nullptr, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(g.n, 0);
  EXPECT_EQ(g.begins, nullptr);
}

TEST_F(PoolCutsTest, ExportsRowsAsGivenInTheOrderOfTheSelection) {
  make();
  // Stored 0.5 x0 <= 0.25 with scale 4 is the row 2 x0 <= 1.
  put({0}, {0.5}, 0.25, 4.0, 7, 0);
  CutRec *second = put({0, 1}, {1, 1}, 5, 1.0, 3, 1);
  ASSERT_EQ(appendcut(E(w), &w->cutpool->relaxlist, second), 0);
  second->relpos = 0;
  Flat all;
  ASSERT_EQ(all.get(E(w), nullptr, w, 0), 0);
  ASSERT_EQ(all.n, 2);
  EXPECT_EQ(all.begins[1], 1);
  EXPECT_EQ(all.begins[2], 3);
  EXPECT_DOUBLE_EQ(all.values[0], 2.0);
  EXPECT_DOUBLE_EQ(all.rhs[0], 1.0);
  EXPECT_EQ(all.types[0], 7);
  EXPECT_EQ(all.origins[1], 1);
  // Selection 2: the relaxation rows first; another selection: the
  // relaxation list alone.
  Flat relaxfirst, relax;
  ASSERT_EQ(relaxfirst.get(E(w), nullptr, w, 2), 0);
  ASSERT_EQ(relaxfirst.n, 2);
  EXPECT_EQ(relaxfirst.types[0], 3);
  EXPECT_EQ(relaxfirst.types[1], 7);
  ASSERT_EQ(relax.get(E(w), nullptr, w, 1), 0);
  ASSERT_EQ(relax.n, 1);
  EXPECT_EQ(relax.types[0], 3);
  EXPECT_DOUBLE_EQ(relax.rhs[0], 5.0);
}

TEST_F(PoolCutsTest, StoredCutsEnterThePoolKeptAsImportedCuts) {
  make();
  Model *m = w->model;
  std::vector<int32_t> beg = {0, 2, 3, 4}, ind = {0, 1, 1, 7};
  std::vector<double> val = {1, 2, 1, 1}, rhs = {7, 3, 1};
  std::vector<int32_t> types = {2, 3, 4}, origins = {1, 0, 0};
  ASSERT_EQ(setpoolcuts(m, 3, beg.data(), ind.data(), val.data(), "<=<", rhs.data(), types.data(), origins.data(), 1),
            0);
  // n = 0 leaves the store in place; bad arrays are refused.
  ASSERT_EQ(setpoolcuts(m, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(setpoolcuts(m, 1, beg.data(), ind.data(), val.data(), nullptr, rhs.data(), nullptr, nullptr, 0),
            TVK_ERROR_NULL_ARGUMENT);
  std::vector<int32_t> down = {0, 2, 1};
  EXPECT_EQ(setpoolcuts(m, 2, down.data(), ind.data(), val.data(), "<<", rhs.data(), nullptr, nullptr, 0),
            TVK_ERROR_INVALID_ARGUMENT);
  ASSERT_NE(m->cutstore, nullptr);
  ASSERT_EQ(m->cutstore->count, 3);
  ASSERT_EQ(importmodelcuts(w, m, nullptr), 0);
  // The third cut names column 7, which this record does not have.
  const CutList &pl = w->cutpool->poollist;
  ASSERT_EQ(pl.count, 2);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(pl.cuts[k]->type, CUT_IMPORTED);
    EXPECT_EQ(pl.cuts[k]->keep, 1);
    EXPECT_EQ(pl.cuts[k]->relpos, k);
  }
  EXPECT_EQ(pl.cuts[0]->origin, 1);
  EXPECT_EQ(pl.cuts[1]->sense, '=');
  EXPECT_EQ(w->cutpool->relaxlist.count, 2);
  clearmodelcuts(m);
  EXPECT_EQ(m->cutstore, nullptr);
}

// Sixteen binaries, three knapsack rows and a set-packing row over the
// first four: maximise the value. Its integer points are few enough to
// enumerate, and its root needs cuts.
struct TransferTest : ::testing::Test {
  TVKenv *env = nullptr;
  static constexpr int N = 16;
  const std::vector<double> value = {9, 23, 30, 29, 7, 13, 8, 20, 29, 19, 20, 25, 17, 30, 11, 8};
  const std::vector<std::vector<double>> weight = {{18, 3, 15, 16, 3, 17, 11, 10, 6, 13, 3, 3, 3, 20, 3, 15},
                                                   {9, 16, 3, 19, 10, 17, 18, 20, 10, 14, 10, 10, 17, 12, 3, 16},
                                                   {20, 6, 8, 12, 6, 13, 19, 16, 19, 9, 12, 12, 18, 19, 15, 4}};
  const std::vector<double> cap = {53, 68, 69};
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }
  bool feasible(unsigned mask) const {
    for (size_t i = 0; i < weight.size(); i++) {
      double a = 0;
      for (int j = 0; j < N; j++)
        if (mask >> j & 1) a += weight[i][static_cast<size_t>(j)];
      if (a > cap[i]) return false;
    }
    return (mask & 15u) == 0 || ((mask & 15u) & ((mask & 15u) - 1)) == 0;
  }
  TVKmodel *load() {
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (int j = 0; j < N; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < 3; i++) ind.push_back(i), val.push_back(weight[static_cast<size_t>(i)][static_cast<size_t>(j)]);
      if (j < 4) ind.push_back(3), val.push_back(1);
    }
    beg.push_back(static_cast<int>(ind.size()));
    std::vector<int> len;
    for (int j = 0; j < N; j++) len.push_back(beg[static_cast<size_t>(j) + 1] - beg[static_cast<size_t>(j)]);
    std::vector<double> rhs = {cap[0], cap[1], cap[2], 1}, lb(N, 0), ub(N, 1);
    std::string vtype(N, 'B');
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &m, "knap", N, 4, -1, 0.0, value.data(), "<<<<", rhs.data(), beg.data(), len.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), vtype.c_str(), nullptr, nullptr),
              0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    return m;
  }
};

TEST_F(TransferTest, PoolCutsOfOneModelAreValidForAnotherAndKeepItsOptimum) {
  double best = -1;
  for (unsigned mask = 0; mask < (1u << N); mask++) {
    if (!feasible(mask)) continue;
    double v = 0;
    for (int j = 0; j < N; j++)
      if (mask >> j & 1) v += value[static_cast<size_t>(j)];
    best = std::max(best, v);
  }
  TVKmodel *a = load();
  ASSERT_EQ(TVKoptimize(a), 0);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(a, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  Model *A = reinterpret_cast<Model *>(a);
  Flat f;
  ASSERT_EQ(f.get(A->env, A, nullptr, 0), 0);
  ASSERT_GT(f.n, 0);
  // Presolve is off: the cuts are rows over the model's own columns, and
  // each holds at every optimal point of the model (reduced-cost
  // strengthening with the cutoff may cut off worse points). A cut that
  // became an equation below the cutoff excludes points no better than the
  // incumbent, the optimum itself once it is found and the objective step
  // lowers the cutoff: it is checked as its inequality.
  for (int k = 0; k < f.n; k++) {
    for (unsigned mask = 0; mask < (1u << N); mask++) {
      if (!feasible(mask)) continue;
      double v = 0;
      for (int j = 0; j < N; j++)
        if (mask >> j & 1) v += value[static_cast<size_t>(j)];
      if (v < best - 1e-9) continue;
      double act = 0;
      for (int t = f.begins[k]; t < f.begins[k + 1]; t++) {
        ASSERT_GE(f.indices[t], 0);
        ASSERT_LT(f.indices[t], N);
        act += f.values[t] * (mask >> f.indices[t] & 1);
      }
      ASSERT_LE(act, f.rhs[k] + 1e-6) << "cut " << k;
    }
  }
  TVKmodel *b = load();
  Model *B = reinterpret_cast<Model *>(b);
  ASSERT_EQ(setpoolcuts(B, f.n, f.begins, f.indices, f.values, f.senses, f.rhs, f.types, f.origins, 0), 0);
  ASSERT_EQ(TVKoptimize(b), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(b, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  ASSERT_EQ(TVKgetdblattr(b, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  // The search of B holds every transferred cut as an imported one.
  ASSERT_NE(B->presolved, nullptr);
  ASSERT_NE(B->presolved->mipwork, nullptr);
  const CutList &pl = B->presolved->mipwork->cutpool->poollist;
  int imported = 0;
  for (int k = 0; k < pl.count; k++) imported += pl.cuts[k]->type == CUT_IMPORTED;
  EXPECT_EQ(imported, f.n);
  f.release();
  TVKfreemodel(b);
  TVKfreemodel(a);
}

}  // namespace
