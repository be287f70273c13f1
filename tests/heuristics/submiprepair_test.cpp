// Repair of a nearly feasible point by a sub-MIP over the columns of the
// constraints it breaks.
#include "heuristics/submiprepair.h"

#include <cmath>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "env/evalobj.h"
#include "env/quality.h"

namespace {

using tvk::MipWork;

struct Repair : MipTest {
  // Four binaries a, b, c, d, minimising -a - 2b - 3c - 4d, with
  // r0: a + b <= 1, r1: c + d <= 1, r2: a + b + c >= 1.
  MipWork *binaries() {
    TVKmodel *h = load(3, 4, {1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0}, "<<>", {1, 1, 1}, {-1, -2, -3, -4}, {},
                       {1, 1, 1, 1}, "BBBB");
    return record(h);
  }
  // The point holds every bound, row and integrality of the record's
  // model, and its objective is the one reported.
  void expectfeasible(MipWork *w, const std::vector<double> &x, double objective) {
    double v = 1, iv = 1, z = NAN;
    ASSERT_EQ(tvk::maxsolvio(w->model, x.data(), 1, &v, &iv, 0), 0);
    EXPECT_LE(v, 1e-6);
    EXPECT_LE(iv, 1e-5);
    ASSERT_EQ(tvk::evalobj(w->model, x.data(), &z), 0);
    EXPECT_NEAR(z, objective, 1e-9);
  }
};

TEST_F(Repair, BrokenRowsOpenTheirColumnsTowardFeasibility) {
  MipWork *w = binaries();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *what;
    std::vector<double> x, want;
  } cases[] = {
      // r0 broken at a = b = 1: a and b may only go down, the best is b
      // alone; c and d stay at 0 although d = 1 would be better.
      {"a + b <= 1 at (1, 1)", {1, 1, 0, 0}, {0, 1, 0, 0}},
      // r1 broken: c and d go down; d stays, c drops, r2 still holds by b.
      {"c + d <= 1 at (1, 1)", {0, 1, 1, 1}, {0, 1, 0, 1}},
      // r2 broken at zero: a, b and c may only go up, d stays at 0; b and c
      // together are best within r0 and r1.
      {"a + b + c >= 1 at zero", {0, 0, 0, 0}, {0, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> x = c.x;
    double obj = 0;
    ASSERT_EQ(tvk::repairsolsubmip(w, x.data(), &obj, nullptr), 0);
    ASSERT_LT(obj, 1e101);
    expectfeasible(w, x, obj);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], c.want[j], 1e-9) << j;
  }
}

TEST_F(Repair, PointsThatBreakNothingOrCannotBeMendedStayAsTheyWere) {
  MipWork *w = binaries();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *what;
    std::vector<double> x;
  } cases[] = {
      {"feasible", {0, 1, 0, 1}},
      // Only integrality is off: no constraint is broken, nothing opens.
      {"fractional", {0, 0.5, 1, 0}},
      // r0 broken, but c is NaN: the box of the repair is empty.
      {"NaN elsewhere", {1, 1, NAN, 0}},
      // r0 broken, but d at minus infinity leaves no box either.
      {"infinite elsewhere", {1, 1, 0, -INFINITY}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> x = c.x;
    double obj = 0;
    ASSERT_EQ(tvk::repairsolsubmip(w, x.data(), &obj, nullptr), 0);
    EXPECT_EQ(obj, 1e101);
    for (int j = 0; j < 4; j++) {
      if (std::isnan(c.x[j]))
        EXPECT_TRUE(std::isnan(x[j])) << j;
      else
        EXPECT_EQ(x[j], c.x[j]) << j;
    }
  }
  // An equality broken where its columns cannot reach it: x0 + x1 = 3 over
  // two binaries has no point at all.
  TVKmodel *h = load(1, 2, {1, 1}, "=", {3}, {1, 1}, {}, {1, 1}, "BB");
  MipWork *e = record(h);
  ASSERT_NE(e, nullptr);
  std::vector<double> x = {1, 0};
  double obj = 0;
  ASSERT_EQ(tvk::repairsolsubmip(e, x.data(), &obj, nullptr), 0);
  EXPECT_EQ(obj, 1e101);
  EXPECT_EQ(x, (std::vector<double>{1, 0}));
}

TEST_F(Repair, BrokenSosFreesItsNonzeroMembers) {
  // min -x0 - x1 - x2 over [0, 1] each, with an SOS1 over all three; the
  // point (1, 1, 0) breaks only the SOS.
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {3}, {-1, -2, -1}, {}, {1, 1, 1}, "CCC");
  int type = 1, beg = 0, ind[] = {0, 1, 2};
  double wt[] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 1, 3, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  std::vector<double> x = {1, 1, 0};
  double obj = 0;
  ASSERT_EQ(tvk::repairsolsubmip(w, x.data(), &obj, nullptr), 0);
  ASSERT_LT(obj, 1e101);
  expectfeasible(w, x, obj);
  // x2 was zero and stays; of the other two the better one stays at 1.
  EXPECT_NEAR(x[0], 0, 1e-9);
  EXPECT_NEAR(x[1], 1, 1e-9);
  EXPECT_EQ(x[2], 0);
}

TEST_F(Repair, RunningOutOfMemoryAnywhereLeavesThePointAndNothingBehind) {
  TVKfreeenv(env);
  env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  MipWork *w = binaries();
  ASSERT_NE(w, nullptr);
  const std::vector<double> start = {1, 1, 0, 0};
  // A first repair leaves the model's row-wise copy in its cache.
  std::vector<double> x = start;
  double obj = 0;
  ASSERT_EQ(tvk::repairsolsubmip(w, x.data(), &obj, nullptr), 0);
  ASSERT_LT(obj, 1e101);
  // Every failed allocation of the repair itself ends it with 10001 and the
  // point as it was. The inner solve may also get past a failure of its
  // own (a parameter reset, a cut round) and still mend the point.
  bool done = false;
  int failures = 0;
  for (long k = 0; !done; k++) {
    x = start;
    long before = failingalloc::live.load();
    failingalloc::countdown = k;
    int rc = tvk::repairsolsubmip(w, x.data(), &obj, nullptr);
    done = !failingalloc::disarm();
    EXPECT_EQ(failingalloc::live.load(), before) << k;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      failures++;
      EXPECT_EQ(obj, 1e101) << k;
      EXPECT_EQ(x, start) << k;
      continue;
    }
    ASSERT_EQ(rc, 0) << k;
    if (obj < 1e101) {
      expectfeasible(w, x, obj);
    } else {
      EXPECT_EQ(x, start) << k;
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
