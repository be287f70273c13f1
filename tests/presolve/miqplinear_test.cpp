// MIQPs and MIQCPs in which every product has a binary factor: generated
// binary quadratic assignment and knapsack models, and a product of a
// binary and a bounded continuous column in a constraint. Presolve turns
// them into MILPs and the search reaches the brute-force optimum; with
// PreQLinearize 0 a convex constraint keeps its quadratic terms.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../quietenv.h"

namespace {

struct MiqpLinear : tvktest::QuietEnv {
  TVKmodel *m = nullptr;
  void TearDown() override {
    if (m) TVKfreemodel(m);
    QuietEnv::TearDown();
  }
  void binaries(int n, const std::vector<double> &obj) {
    std::vector<double> lb(n, 0), ub(n, 1);
    std::vector<char> types(n, 'B');
    ASSERT_EQ(TVKnewmodel(env, &m, "miqp", n, const_cast<double *>(obj.data()), lb.data(), ub.data(), types.data(),
                          nullptr),
              0);
  }
  void qterm(int i, int j, double v) { ASSERT_EQ(TVKaddqpterms(m, 1, &i, &j, &v), 0); }
  double solve() {
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    return v;
  }
  // An integer attribute of the presolved model, -1 without one.
  int presolved(const char *attr) {
    TVKmodel *pre = nullptr;
    EXPECT_EQ(TVKpresolvemodel(m, &pre), 0) << TVKgeterrormsg(env);
    if (!pre) return -1;
    int q = -1;
    EXPECT_EQ(TVKgetintattr(pre, attr, &q), 0);
    TVKfreemodel(pre);
    return q;
  }
};

// min sum f[a][b] d[p][q] x[a][p] x[b][q] over assignments of 3 facilities
// to 3 places (x[a][p] at column 3a + p), against every permutation.
TEST_F(MiqpLinear, GeneratedQuadraticAssignmentReachesTheBestPermutation) {
  for (unsigned seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(1, 9);
    const int N = 3;
    double f[N][N], d[N][N];
    for (int a = 0; a < N; a++)
      for (int b = 0; b < N; b++) f[a][b] = a == b ? 0 : u(rng), d[a][b] = a == b ? 0 : u(rng);
    binaries(N * N, std::vector<double>(N * N, 0.0));
    for (int a = 0; a < N; a++)
      for (int b = 0; b < N; b++)
        for (int p = 0; p < N; p++)
          for (int q = 0; q < N; q++)
            if (a != b && p != q) qterm(N * a + p, N * b + q, f[a][b] * d[p][q]);
    for (int k = 0; k < N; k++) {
      int facility[N], place[N];
      double one[N] = {1, 1, 1};
      for (int t = 0; t < N; t++) facility[t] = N * k + t, place[t] = N * t + k;
      ASSERT_EQ(TVKaddconstr(m, N, facility, one, '=', 1, nullptr), 0);
      ASSERT_EQ(TVKaddconstr(m, N, place, one, '=', 1, nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(m), 0);
    std::vector<int> perm{0, 1, 2};
    double best = 1e100;
    do {
      double c = 0;
      for (int a = 0; a < N; a++)
        for (int b = 0; b < N; b++) c += f[a][b] * d[perm[a]][perm[b]];
      best = std::min(best, c);
    } while (std::next_permutation(perm.begin(), perm.end()));
    EXPECT_NEAR(solve(), best, 1e-6);
    TVKfreemodel(m);
    m = nullptr;
  }
}

// max c'x + sum of random products x_i x_j (either sign) subject to a
// knapsack row, over 8 binaries, against all 256 points.
TEST_F(MiqpLinear, GeneratedKnapsackQpReachesTheBruteForceOptimum) {
  const int N = 8;
  for (unsigned seed : {5u, 17u, 41u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(1, 9), pick(0, N - 1), sign(0, 2);
    std::vector<double> c(N), w(N);
    for (int j = 0; j < N; j++) c[j] = u(rng), w[j] = u(rng);
    struct P {
      int i, j;
      double v;
    };
    std::vector<P> prods;
    for (int t = 0; t < 6; t++) {
      int i = pick(rng), j = pick(rng);
      if (i == j) continue;
      prods.push_back({i, j, (sign(rng) == 0 ? -1.0 : 1.0) * u(rng)});
    }
    const double cap = 20;
    binaries(N, c);
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
    for (const P &p : prods) qterm(p.i, p.j, p.v);
    std::vector<int> ind(N);
    for (int j = 0; j < N; j++) ind[j] = j;
    ASSERT_EQ(TVKaddconstr(m, N, ind.data(), w.data(), '<', cap, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    double best = -1e100;
    for (int s = 0; s < (1 << N); s++) {
      double load = 0, val = 0;
      auto x = [&](int j) { return static_cast<double>((s >> j) & 1); };
      for (int j = 0; j < N; j++) load += w[j] * x(j), val += c[j] * x(j);
      for (const P &p : prods) val += p.v * x(p.i) * x(p.j);
      if (load <= cap) best = std::max(best, val);
    }
    EXPECT_NEAR(solve(), best, 1e-6);
    TVKfreemodel(m);
    m = nullptr;
  }
}

// max 10x + y with 3 x y <= 5, x binary, 0 <= y <= 10: x = 1 allows
// y = 5/3 (11.667), x = 0 only 10.
TEST_F(MiqpLinear, ProductWithABinaryInAConstraintIsLinearised) {
  double obj[2] = {10, 1}, lb[2] = {0, 0}, ub[2] = {1, 10};
  char types[2] = {'B', 'C'};
  ASSERT_EQ(TVKnewmodel(env, &m, "bilinear", 2, obj, lb, ub, types, nullptr), 0);
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
  int r = 0, c = 1;
  double v = 3;
  ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, &r, &c, &v, '<', 5, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_NEAR(solve(), 10 + 5.0 / 3, 1e-6);
  double x[2];
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 2, x), 0);
  EXPECT_LE(3 * x[0] * x[1], 5 + 1e-6);
}

// max 3 x0 + 2 x1 + 2 x2 with the convex (x0 + x1 + x2)^2 <= 1 over
// binaries: at most one is chosen, optimum 3. By default the constraint is
// linearised (the presolved model has no quadratic part left); with
// PreQLinearize 0 it stays a quadratic constraint.
TEST_F(MiqpLinear, PreQLinearizeOffKeepsAConvexConstraintQuadratic) {
  auto load = [&] {
    binaries(3, {3, 2, 2});
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
    std::vector<int> r, c;
    std::vector<double> v;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r.push_back(i), c.push_back(j), v.push_back(1);
    ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 9, r.data(), c.data(), v.data(), '<', 1, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
  };
  load();
  EXPECT_EQ(presolved("NumQConstrs"), 0);
  EXPECT_EQ(presolved("NumQNZs"), 0);
  EXPECT_NEAR(solve(), 3, 1e-6);
  TVKfreemodel(m);
  m = nullptr;
  load();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "PreQLinearize", 0), 0);
  EXPECT_EQ(presolved("NumQConstrs"), 1);
}

}  // namespace
