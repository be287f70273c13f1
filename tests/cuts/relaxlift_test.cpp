// Relax-and-lift cuts: a knapsack row tight at the point gains the literal
// that conflicts with its kept terms; rows the separator must leave alone
// (no cliques or implications, slack, clique rows, too many kept terms);
// and generated binary and small-integer models with knapsack rows,
// equations, cliques and implications whose feasible points are
// enumerated: every cut must hold at each of them. The last test solves
// such models with default settings against enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/relaxlift.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// A literal is column j or its complement ~j.
void addcliquerow(GenMip &g, const std::vector<int32_t> &lits) {
  std::vector<int> ind;
  std::vector<double> val;
  double rhs = 1;
  for (int32_t l : lits) {
    ind.push_back(l >= 0 ? l : ~l);
    val.push_back(l >= 0 ? 1 : -1);
    rhs -= l < 0;
  }
  g.addrow(ind, val, '<', rhs);
}

struct Impl {
  int bin, value, col;
  char sense;
  double bound;
};

// Binaries (and with general set two integers in [0, 3] at the end) with
// a few knapsack rows, an equation, pair and triple cliques, and
// implications of the binaries on the integers; every clique and
// implication is also a row of the model.
struct LiftModel {
  GenMip g;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<Impl> impls;
};

LiftModel liftmodel(uint64_t seed, bool general) {
  GenRand r(seed);
  LiftModel L;
  GenMip &g = L.g;
  g.name = (general ? "liftint" : "liftbin") + std::to_string(seed);
  g.sense = -1;
  int nb = general ? 7 : 9, n = nb + (general ? 2 : 0);
  for (int j = 0; j < nb; j++) g.addcol(r.in(2, 9), 0, 1, 'B');
  for (int j = nb; j < n; j++) g.addcol(r.in(1, 4), 0, 3, 'I');
  for (int i = 0; i < 3; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double sum = 0;
    for (int j = 0; j < n; j++)
      if (r.unit() < 0.6) {
        ind.push_back(j);
        val.push_back(r.in(1, 7) * (r.unit() < 0.15 ? -1 : 1));
        sum += std::fabs(val.back()) * g.ub[j];
      }
    if (ind.size() < 3) continue;
    bool eq = i == 2 && general;
    g.addrow(ind, val, eq ? '=' : '<', std::floor(sum * (eq ? 0.3 : 0.5)));
  }
  for (int k = 0; k < 4; k++) {
    int a = r.in(0, nb - 1), b = r.in(0, nb - 1), c = r.in(0, nb - 1);
    if (a == b || b == c || a == c) continue;
    std::vector<int32_t> lits = {a, r.unit() < 0.25 ? ~b : b};
    if (k % 2) lits.push_back(c);
    L.cliques.push_back(lits);
    addcliquerow(g, lits);
  }
  for (int k = 0; general && k < 3; k++) {
    Impl im{r.in(0, nb - 1), r.in(0, 1), r.in(nb, n - 1), '<', static_cast<double>(r.in(0, 1))};
    L.impls.push_back(im);
    // col <= bound + (ub - bound) (1 - y) for value 1, (ub - bound) y for 0.
    double span = g.ub[im.col] - im.bound;
    if (im.value) g.addrow({im.col, im.bin}, {1, span}, '<', im.bound + span);
    else g.addrow({im.col, im.bin}, {1, -span}, '<', im.bound);
  }
  return L;
}

}  // namespace

struct RelaxLiftTest : CutNodeTest {
  void make(const GenMip &model, const std::vector<std::vector<int32_t>> &cliques = {},
            const std::vector<Impl> &impls = {}) {
    CutNodeTest::make(model);
    if (HasFatalFailure()) return;
    if (!cliques.empty()) {
      ASSERT_EQ(newcliquetable(&w->cliques, w, 16, 1000), 0);
      for (const auto &c : cliques)
        ASSERT_EQ(addclique(E(w), w->cliques, w, static_cast<int>(c.size()), c.data(), 0), 0);
    }
    for (const Impl &im : impls) ASSERT_EQ(addimplbd(w, im.bin, im.value, im.col, im.sense, im.bound), 0);
  }
  std::vector<Cut> separate(const std::vector<double> &x) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(seprelaxliftcuts(node, w, x.data(), &count, &counter), 0);
    std::vector<Cut> cuts = queued(24);
    EXPECT_GE(count, static_cast<int>(cuts.size()));  // a cut equal to one queued before is dropped
    return cuts;
  }
};

// The cut of the given column among cuts, each of which must hold at every
// feasible point of g.
const Cut *checkcuts(const GenMip &g, const std::vector<Cut> &cuts, int col) {
  const Cut *found = nullptr;
  for (const Cut &c : cuts) {
    eachfeasible(g, [&](const std::vector<double> &p) { EXPECT_LE(c.act(p), c.rhs + 1e-9); });
    if (c.coef.count(col)) found = &c;
  }
  return found;
}

// x0 + x1 + x2 <= 2 is tight at (2/3, 2/3, 2/3, 1/3); x3 = 1 forces x0 and
// x1 to 0, so x3 lifts in with 2 - (3 - 2) = 1: x0 + x1 + x2 + x3 <= 2,
// violated by 1/3.
TEST_F(RelaxLiftTest, ConflictingLiteralLiftsIntoTightRow) {
  GenMip k;
  for (int j = 0; j < 4; j++) k.addcol(1, 0, 1, 'B');
  k.addrow({0, 1, 2}, {2, 2, 2}, '<', 4);
  std::vector<std::vector<int32_t>> cl = {{0, 3}, {1, 3}};
  for (const auto &c : cl) addcliquerow(k, c);
  make(k, cl);
  std::vector<double> x = withslacks({2.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3});
  std::vector<Cut> cuts = separate(x);
  ASSERT_EQ(cuts.size(), 1u);
  const Cut &c = cuts[0];
  EXPECT_EQ(c.rank, 1);
  ASSERT_EQ(c.coef.size(), 4u);
  for (int j = 0; j < 4; j++) EXPECT_NEAR(c.coef.at(j) / c.rhs, 0.5, 1e-9);
  EXPECT_NEAR(c.act(x) - c.rhs, c.rhs / 6, 1e-9);
  checkcuts(g, cuts, 3);

  // An implication serves as a clique does: x3 = 1 bounds the integer
  // x4 <= 0 in x0 + x4 <= 3, tight at (1, 0, 0, 1/3, 2), and x3 lifts in
  // with 3 - (4 - 3) = 2.
  GenMip v;
  for (int j = 0; j < 4; j++) v.addcol(1, 0, 1, 'B');
  v.addcol(1, 0, 3, 'I');
  v.addrow({0, 4}, {1, 1}, '<', 3);
  v.addrow({4, 3}, {1, 3}, '<', 3);
  make(v, {}, {{3, 1, 4, '<', 0}});
  x = withslacks({1, 0, 0, 1.0 / 3, 2});
  cuts = separate(x);
  const Cut *d = checkcuts(g, cuts, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->coef.count(3));
  EXPECT_NEAR(d->coef.at(3) / d->coef.at(0), 2, 1e-9);
  EXPECT_NEAR(d->rhs / d->coef.at(0), 3, 1e-9);
}

TEST_F(RelaxLiftTest, RowsLeftAlone) {
  struct Case {
    const char *what;
    int nrow;  // columns of the row, x_nrow conflicts with each of them
    bool cliques;
    double slack;  // taken off the last term's value
    bool cardinality;
    size_t cuts;
  } cases[] = {
      {"tight knapsack with a conflicting literal", 3, true, 0, false, 1},
      {"no cliques and no implications", 3, false, 0, false, 0},
      {"row with slack at the point", 3, true, 0.1, false, 0},
      {"cardinality row over binaries", 3, true, 0, true, 0},
      {"ten kept terms", 10, true, 0, false, 1},
      {"eleven kept terms beyond the limit of 10", 11, true, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // sum x_j <= nrow - 1 (1 for the cardinality row) with every term at
    // the value that makes it tight (less the slack on the last); the
    // extra column z at 1/2 conflicts with every column of the row.
    GenMip k;
    int z = c.nrow;
    for (int j = 0; j <= c.nrow; j++) k.addcol(1, 0, 1, 'B');
    double rhs = c.cardinality ? 1 : c.nrow - 1;
    std::vector<int> ind;
    std::vector<double> val(c.nrow, 1.0);
    std::vector<double> x(c.nrow, rhs / c.nrow);
    for (int j = 0; j < c.nrow; j++) ind.push_back(j);
    x.back() -= c.slack;
    x.push_back(0.5);
    k.addrow(ind, val, '<', rhs);
    std::vector<std::vector<int32_t>> cl;
    for (int j = 0; j < c.nrow; j++) cl.push_back({j, z});
    for (const auto &q : cl) addcliquerow(k, q);
    make(k, c.cliques ? cl : std::vector<std::vector<int32_t>>{});
    std::vector<Cut> cuts = separate(withslacks(x));
    EXPECT_EQ(cuts.size(), c.cuts);
    for (const Cut &cut : cuts) {
      EXPECT_TRUE(cut.coef.count(z));
      eachfeasible(g, [&](const std::vector<double> &p) { ASSERT_LE(cut.act(p), cut.rhs + 1e-9); });
    }
  }
}

TEST_F(RelaxLiftTest, CutsHoldAtEveryFeasiblePoint) {
  int total = 0;
  for (bool general : {false, true})
    for (uint64_t seed = 1; seed <= 25; seed++) {
      LiftModel L = liftmodel(seed, general);
      SCOPED_TRACE(L.g.name);
      make(L.g, L.cliques, L.impls);
      GenRand r(seed + 100);
      for (int round = 0; round < 3; round++) {
        std::vector<double> c(n);
        for (int j = 0; j < n; j++) c[j] = r.in(1, 9);
        std::vector<double> x = lpoint(c);
        std::vector<Cut> cuts = separate(x);
        total += static_cast<int>(cuts.size());
        for (const Cut &cut : cuts) {
          EXPECT_GT(cut.act(x), cut.rhs);
          eachfeasible(g, [&](const std::vector<double> &p) {
            ASSERT_LE(cut.act(p), cut.rhs + 1e-6 * (1 + std::fabs(cut.rhs)));
          });
        }
      }
    }
  EXPECT_GT(total, 0);
}

TEST_F(RelaxLiftTest, DefaultSolveKeepsTheOptimum) {
  for (bool general : {false, true})
    for (uint64_t seed = 30; seed <= 35; seed++) {
      LiftModel L = liftmodel(seed, general);
      SCOPED_TRACE(L.g.name);
      ASSERT_NO_FATAL_FAILURE(solvesasenumerated(L.g));
    }
}
