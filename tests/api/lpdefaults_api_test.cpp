// What a host gets with default parameters on models that once failed: a
// wide covering LP (more than 50 columns per row, which makes the dual's
// automatic choice think of sifting) solves, and a failing optimize of a MIP
// keeps its error text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

struct Host : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
};

// min sum c_j x_j  s.t. every row covered at least once, 0 <= x <= 1: each
// row r is covered by the columns j with j % rows == r and by a few columns
// of a pseudo-random pattern; the optimum covers each row by its cheapest
// column, which the test computes itself.
TEST_F(Host, AWideCoveringLpSolvesWithDefaultParameters) {
  const int rows = 100, cols = 20000;
  std::vector<int> beg, ind;
  std::vector<double> val, obj(cols), lb(cols, 0.0), ub(cols, 1.0);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int j = 0; j < cols; j++) {
    beg.push_back(static_cast<int>(ind.size()));
    ind.push_back(j % rows);
    obj[j] = 1.0 + (next() >> 8) % 1000;
  }
  beg.push_back(static_cast<int>(ind.size()));
  val.assign(ind.size(), 1.0);
  std::vector<int> len(cols);
  for (int j = 0; j < cols; j++) len[j] = beg[j + 1] - beg[j];
  std::vector<char> sense(rows, '>');
  std::vector<double> rhs(rows, 1.0);
  ASSERT_EQ(TVKloadmodel(env, &model, "wide", cols, rows, 1, 0.0, obj.data(), sense.data(), rhs.data(),
                         beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                         nullptr),
            0);
  std::vector<double> cheapest(rows, 1e30);
  for (int j = 0; j < cols; j++) cheapest[j % rows] = std::min(cheapest[j % rows], obj[j]);
  double expect = 0;
  for (double c : cheapest) expect += c;
  for (int threads : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Threads " << threads);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Threads", threads), 0);
    ASSERT_EQ(TVKreset(model, 0), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env);
    int status = 0;
    double objval = 0;
    ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, expect, 1e-9 * expect);
  }
}

// An optimize that fails leaves its message, whatever the model kind, and
// reading the model's environment does not wipe it.
TEST_F(Host, AFailedOptimizeOfAMipKeepsItsErrorText) {
  const double obj[] = {1, 1};
  const char vtype[] = {'I', 'C'};
  ASSERT_EQ(TVKnewmodel(env, &model, "mip", 2, obj, nullptr, nullptr, vtype, nullptr), 0);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(model, 2, ind, val, '>', 1.5, nullptr), 0);
  // A callback that fails makes the optimize fail.
  auto failing = [](TVKmodel *, void *, int, void *) -> int { return 1; };
  ASSERT_EQ(TVKsetcallbackfunc(model, failing, nullptr), 0);
  int rc = TVKoptimize(model);
  ASSERT_NE(rc, 0);
  // The host's usual way to the text goes through TVKgetenv, which must
  // not clear it.
  EXPECT_NE(std::string(TVKgeterrormsg(TVKgetenv(model))), "");
  EXPECT_NE(std::string(TVKgeterrormsg(env)), "");
  EXPECT_NE(std::string(TVKgetmerrormsg(model)), "");
}

}  // namespace
