// The MinRel heuristic on small models whose answers are known by hand and
// on shared models: points it submits are feasible on the model's data, a
// positive least total slack proves infeasibility, and a zero-slack point
// that misses the tolerances becomes a guide, not an incumbent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heuristics/minrel.h"
#include "listedoptimum.h"
#include "mip/relax.h"
#include "roundfixture.h"

namespace {

struct MinRel : RoundTest {
  int infeasible = -1;
  double obj = 0;

  // Runs MinRel at the root with nodes as MinRelNodes.
  int run(int nodes = 1000) {
    tvk::mipenv(w)->MinRelNodes = nodes;
    return tvk::minrelheur(root, nullptr, &infeasible, &obj, &counter, 1e100);
  }
};

// max 5x + 4y + 3z, 2x + 3y + z <= 5, 4x + y + 2z <= 11, 3x + 4y + 2z <= 8,
// all integer in [0, 10]: any point MinRel returns must satisfy all three.
TEST_F(MinRel, SubmitsAFeasiblePointOfAFeasibleModel) {
  TVKmodel *h = load(3, 3, {2, 3, 1, 4, 1, 2, 3, 4, 2}, "<<<", {5, 11, 8}, {-5, -4, -3}, {0, 0, 0}, {10, 10, 10},
                     "III");
  setup(h);
  relax({2, 0, 1}, {});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(submitted(obj).size(), 3u);
}

// 2x + 2y = 3 has no integer solution (the left side is even), and
// x + y >= 2 with x + y <= 1 none at all: the least total slack is 1 in
// both, so MinRel proves the model infeasible and submits nothing.
TEST_F(MinRel, APositiveLeastSlackProvesTheModelInfeasible) {
  struct Case {
    const char *what;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    const char *vtype;
  };
  const Case cases[] = {{"parity", {2, 2}, "=", {3}, "II"},
                        {"contradiction", {1, 1, 1, 1}, "><", {2, 1}, "CC"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const int m = static_cast<int>(c.rhs.size());
    TVKmodel *h = load(m, 2, c.a, c.sense, c.rhs, {1, 1}, {0, 0}, {5, 5}, c.vtype);
    setup(h);
    relax({0.75, 0.75}, {});
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(infeasible, 1);
    EXPECT_GE(obj, 1e100);
    EXPECT_FALSE(tvk::hasincumbent(w));
  }
}

// x + y = 1 + 5e-7 over binaries needs a slack of 5e-7 once integrality
// is held to 1e-9: below MinRel's zero-slack threshold, but beyond a
// FeasibilityTol of 1e-9. The point is kept as the search's guide and
// never reaches the incumbent.
TEST_F(MinRel, AZeroSlackPointOutsideTheTolerancesBecomesTheGuide) {
  ASSERT_EQ(TVKsetdblparam(env, "FeasibilityTol", 1e-9), 0);
  ASSERT_EQ(TVKsetdblparam(env, "IntFeasTol", 1e-9), 0);
  TVKmodel *h = load(1, 2, {1, 1}, "=", {1 + 5e-7}, {1, 2}, {0, 0}, {1, 1}, "BB");
  setup(h);
  relax({0.5, 0.5}, {0, 1});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_GE(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  double *g = nullptr, gobj = 0;
  int rank = -1;
  tvk::getguideslot(w, nullptr, &g, &gobj, &rank);
  ASSERT_EQ(rank, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(g[0] + g[1], 1.0, 1e-6);
}

// Shared models at their solved root: the point is feasible and no better
// than the listed optimum.
TEST_F(MinRel, FindsFeasiblePointsOfSharedModels) {
  for (const char *name : {"p01", "sprt_e30_s60_sd42_uniform"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(infeasible, 0);
    ASSERT_LT(obj, 1e100);
    std::vector<double> x = submitted(obj);
    EXPECT_EQ(static_cast<int>(x.size()), n);
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    EXPECT_GE(sense * obj, sense * listedoptimum(name) - 1e-6 * (1 + std::fabs(obj)));
  }
}

int ignorecalls(TVKmodel *, void *, int, void *) { return 0; }

// x + y >= 3 over two binaries needs a slack of 1, which the copy's first
// relaxation already shows; three market-split rows over twenty more
// binaries make the least total slack slow to prove. Once the bound
// passes 1e-4 the copy stops (its progress callback runs when the host
// has a callback), with the same proof and far less work than a copy
// that searches on to its node limit.
TEST_F(MinRel, StopsOnceTheSlackBoundProvesInfeasibility) {
  const int k = 20, n = k + 2, m = 4;
  std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs(m, 0.0);
  uint64_t state = 12345;
  for (int i = 0; i < 3; i++) {
    double sum = 0;
    for (int j = 0; j < k; j++) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      a[static_cast<size_t>(i) * n + j] = static_cast<double>((state >> 33) % 100);
      sum += a[static_cast<size_t>(i) * n + j];
    }
    rhs[i] = std::floor(sum / 2);
  }
  a[3 * n + k] = a[3 * n + k + 1] = 1;
  rhs[3] = 3;
  double work[2] = {0, 0};
  for (int stop = 0; stop < 2; stop++) {
    SCOPED_TRACE(stop ? "with the host's callback" : "without a callback");
    fresh();
    setup(load(m, n, a, "===>", rhs, std::vector<double>(n, 1), {}, std::vector<double>(n, 1),
               std::string(n, 'B').c_str()));
    relax(std::vector<double>(n, 0.5), {});
    if (stop) {
      ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), ignorecalls, nullptr), 0);
    }
    const double before = counter.work;
    ASSERT_EQ(run(2000), 0);
    work[stop] = counter.work - before;
    EXPECT_EQ(infeasible, 1);
    EXPECT_GE(obj, 1e100);
  }
  EXPECT_LT(work[1], 0.5 * work[0]);
}

}  // namespace
