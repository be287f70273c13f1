// VarPreStat and PreFixVal read back through the public header after the
// presolved model was handed to the host, on small LPs whose reductions
// are known: a fixed column, a singleton row turned into a bound, a free
// column eliminated through an equation. Kept columns are checked against
// the presolved model the host received (bounds and costs of the column
// they name), removed ones against the model data.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e100;

struct PreStat : ModelHost {
  TVKmodel *pre = nullptr;
  void TearDown() override {
    TVKfreemodel(pre);
    ModelHost::TearDown();
  }
  // min -x1 - x2 + 0.5 x3 over
  //   r0: x0 + x1 + 2 x2 <= 6    (x0 fixed at 2: x1 + 2 x2 <= 4)
  //   r1: 2 x1 + x2 <= 4
  //   r2: x1 <= 1.5              (a singleton row: an upper bound of x1)
  //   r3: x3 - x1 - x2 = 1       (x3 free: eliminated through r3, its
  //                               cost moving onto x1 and x2)
  // x0 in [2, 2], x1, x2 in [0, 10], x3 free.
  void load() {
    const double obj[] = {0, -1, -1, 0.5}, lb[] = {2, 0, 0, -INF}, ub[] = {2, 10, 10, INF};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &m, "prestat", 4, const_cast<double *>(obj), const_cast<double *>(lb),
                          const_cast<double *>(ub), nullptr, nullptr),
              0);
    adopt(m);
    auto row = [&](std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
      ASSERT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
    };
    row({0, 1, 2}, {1, 1, 2}, '<', 6);
    row({1, 2}, {2, 1}, '<', 4);
    row({1}, {1}, '<', 1.5);
    row({3, 1, 2}, {1, -1, -1}, '=', 1);
    ASSERT_EQ(update(), 0);
  }
  void presolve(int keep) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "TORV_PAR_MOREPREINFO", keep), 0);
    ASSERT_EQ(TVKpresolvemodel(model, &pre), 0) << msg();
    ASSERT_NE(pre, nullptr);
  }
  double preattr(const char *name, int j) {
    double v = -1;
    EXPECT_EQ(TVKgetdblattrelement(pre, name, j, &v), 0) << name;
    return v;
  }
};

TEST_F(PreStat, FixedKeptAndEliminatedColumns) {
  load();
  presolve(1);
  int npre = 0;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &npre), 0);
  std::vector<int> st = ints("VarPreStat");
  std::vector<double> fix = dbls("PreFixVal");
  ASSERT_EQ(st.size(), 4u);
  // The fixed column is removed and its value is the one it was fixed at.
  EXPECT_EQ(st[0], -1);
  EXPECT_EQ(fix[0], 2.0);
  // x1 and x2 stay: distinct presolved columns with their costs, and x1
  // carries the singleton row r2 as its upper bound.
  ASSERT_GE(st[1], 0);
  ASSERT_GE(st[2], 0);
  EXPECT_NE(st[1], st[2]);
  EXPECT_LT(st[1], npre);
  EXPECT_LT(st[2], npre);
  EXPECT_EQ(preattr("Obj", st[1]), -0.5);
  EXPECT_EQ(preattr("Obj", st[2]), -0.5);
  EXPECT_EQ(preattr("UB", st[1]), 1.5);
  EXPECT_EQ(fix[1], 1e101);
  EXPECT_EQ(fix[2], 1e101);
  // x3 was eliminated through row r3: a removed column whose map code
  // names the row cannot be traced, and has no fixed value.
  EXPECT_EQ(st[3], -2);
  EXPECT_EQ(fix[3], 1e101);
}

TEST_F(PreStat, RangesListsAndElements) {
  load();
  presolve(1);
  std::vector<int> all = ints("VarPreStat");
  std::vector<int> part(2, -9);
  ASSERT_EQ(TVKgetintattrarray(model, "VarPreStat", 2, 2, part.data()), 0) << msg();
  EXPECT_EQ(part, std::vector<int>({all[2], all[3]}));
  int list[] = {3, 0, 0};
  std::vector<double> vals(3, -9);
  ASSERT_EQ(TVKgetdblattrlist(model, "PreFixVal", 3, list, vals.data()), 0) << msg();
  EXPECT_EQ(vals, std::vector<double>({1e101, 2.0, 2.0}));
  int one = -9;
  ASSERT_EQ(TVKgetintattrelement(model, "VarPreStat", 0, &one), 0);
  EXPECT_EQ(one, -1);
}

TEST_F(PreStat, RefusedWithoutARecordOrOutOfRange) {
  load();
  std::vector<int> st(4);
  std::vector<double> fix(4);
  // Not presolved yet.
  EXPECT_EQ(TVKgetintattrarray(model, "VarPreStat", 0, 4, st.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Requested data not available");
  EXPECT_EQ(TVKgetdblattrarray(model, "PreFixVal", 0, 4, fix.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The presolved model handed out without keeping the record behind it.
  presolve(0);
  EXPECT_EQ(TVKgetintattrarray(model, "VarPreStat", 0, 4, st.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgetdblattrarray(model, "PreFixVal", 0, 4, fix.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  TVKfreemodel(pre);
  pre = nullptr;
  presolve(1);
  EXPECT_EQ(TVKgetintattrarray(model, "VarPreStat", 2, 3, st.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetdblattrarray(model, "PreFixVal", -1, 2, fix.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  int bad[] = {1, 4};
  EXPECT_EQ(TVKgetintattrlist(model, "VarPreStat", 2, bad, st.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  int one = 0;
  EXPECT_EQ(TVKgetintattrelement(model, "VarPreStat", 4, &one), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // Not a scalar attribute.
  EXPECT_NE(TVKgetintattr(model, "VarPreStat", &one), 0);
}

TEST_F(PreStat, AModelPresolveRemovesCompletely) {
  // min x0 + x1, x0 + x1 >= 2 with x0 fixed at 0.5 and x1 in [0, 10]: the
  // row becomes the bound x1 >= 1.5 and x1 goes to it by its cost.
  const double obj[] = {1, 1}, lb[] = {0.5, 0}, ub[] = {0.5, 10};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "gone", 2, const_cast<double *>(obj), const_cast<double *>(lb),
                        const_cast<double *>(ub), nullptr, nullptr),
            0);
  adopt(m);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(model, 2, ind, val, '>', 2, nullptr), 0);
  ASSERT_EQ(update(), 0);
  presolve(1);
  int npre = -1;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &npre), 0);
  ASSERT_EQ(npre, 0);
  std::vector<int> st = ints("VarPreStat");
  std::vector<double> fix = dbls("PreFixVal");
  EXPECT_EQ(st, std::vector<int>({-1, -1}));
  EXPECT_EQ(fix[0], 0.5);
  EXPECT_DOUBLE_EQ(fix[1], 1.5);
}

}  // namespace
