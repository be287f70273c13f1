// RLT cuts on small assignment-product models: facilities i assigned to
// locations k by binaries x_ik, with product columns y >= x_ik + x_jl - 1
// in [0, 1] whose cost the LP avoids by spreading the assignment. At the
// LP point the separator must cut the point off, every cut must hold at
// every feasible point (each assignment with every product value its rows
// allow), and at a feasible point with exact products nothing is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/rltcuts.h"
#include "mip/mipwork.h"
#include "mip/productset.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

struct Product {
  int col, a, b;
};

// n facilities on n locations; products for every pair of facilities
// i < j on locations k != l.
GenMip assignment(int n, uint64_t seed, std::vector<Product> *products) {
  GenRand r(seed);
  GenMip g;
  for (int t = 0; t < n * n; t++) g.addcol(0, 0, 1, 'B');
  auto X = [n](int i, int k) { return i * n + k; };
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      for (int k = 0; k < n; k++)
        for (int l = 0; l < n; l++) {
          if (k == l) continue;
          int y = g.addcol(r.in(1, 9), 0, 1, 'C');
          g.addrow({y, X(i, k), X(j, l)}, {1, -1, -1}, '>', -1);
          products->push_back({y, X(i, k), X(j, l)});
        }
  for (int i = 0; i < n; i++) {
    std::vector<int> ind;
    for (int k = 0; k < n; k++) ind.push_back(X(i, k));
    g.addrow(ind, std::vector<double>(n, 1.0), '=', 1);
  }
  for (int k = 0; k < n; k++) {
    std::vector<int> ind;
    for (int i = 0; i < n; i++) ind.push_back(X(i, k));
    g.addrow(ind, std::vector<double>(n, 1.0), '=', 1);
  }
  return g;
}

}  // namespace

struct RltTest : CutNodeTest {
  void make(const GenMip &model) {
    newrecord(model);
    if (HasFatalFailure()) return;
    newpools();
    ASSERT_EQ(newcliquetable(&w->cliques, w, m, 10000), 0);
    ASSERT_EQ(extractcliques(w->cliques, w, nullptr), 0);
    newnode();
    ProductSet *set = nullptr;
    ASSERT_EQ(buildproductset(&set, w, nullptr), 0);
    ASSERT_NE(set, nullptr);
    w->products = set;
  }
  std::vector<Cut> separate(const std::vector<double> &x) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(seprltcuts(node, w, x.data(), &count, &counter), 0);
    std::vector<Cut> cuts = queued(23);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
};

TEST_F(RltTest, CutsOffLpPointAndHoldAtEveryAssignment) {
  for (int size : {3, 4}) {
    SCOPED_TRACE(size);
    std::vector<Product> prods;
    make(assignment(size, 7 + size, &prods));
    std::vector<double> x = lpoint();
    std::vector<Cut> cuts = separate(x);
    ASSERT_FALSE(cuts.empty());
    double best = 0;
    for (const Cut &c : cuts) {
      double act = 0;
      for (auto [j, a] : c.coef) act += a * x[j];
      best = std::max(best, act - c.rhs);
    }
    EXPECT_GT(best, 0.01);
    // Every assignment, with each product anywhere in [x_a + x_b - 1, 1]
    // intersected with [0, 1]: the cut's largest activity over that box.
    std::vector<int> perm(size);
    for (int i = 0; i < size; i++) perm[i] = i;
    int checked = 0;
    do {
      std::vector<double> pt(n, 0.0), lo(n, 0.0), hi(n, 0.0);
      for (int i = 0; i < size; i++) pt[i * size + perm[i]] = 1;
      for (int j = 0; j < size * size; j++) lo[j] = hi[j] = pt[j];
      for (const Product &p : prods) {
        lo[p.col] = std::max(0.0, pt[p.a] + pt[p.b] - 1);
        hi[p.col] = 1;
      }
      for (const Cut &c : cuts) {
        double act = 0;
        for (auto [j, a] : c.coef) act += a > 0 ? a * hi[j] : a * lo[j];
        ASSERT_LE(act, c.rhs + 1e-6);
      }
      checked++;
    } while (std::next_permutation(perm.begin(), perm.end()));
    EXPECT_GT(checked, 1);
  }
}

TEST_F(RltTest, ExactProductsGiveNoCuts) {
  std::vector<Product> prods;
  make(assignment(3, 5, &prods));
  std::vector<double> x(n + m, 0.0);
  const int perm[3] = {2, 0, 1};
  for (int i = 0; i < 3; i++) x[i * 3 + perm[i]] = 1;
  for (const Product &p : prods) x[p.col] = x[p.a] * x[p.b];
  EXPECT_TRUE(separate(x).empty());
}
