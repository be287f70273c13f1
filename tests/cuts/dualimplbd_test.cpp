// Dual implied-bound cuts. A costly binary in a covering row is bounded by
// the row's other columns (and a profitable one, in a packing row, from
// below); the cases the separator must pass over (dual reductions off, SOS
// or quadratic parts, a hopeless or tight point, equality rows, rows with
// continuous columns, opposite signs, a small violation, a row already
// used ten times). On generated models whose feasible points are
// enumerated: a dual cut need not hold at every feasible point, only at
// the optimal ones, so every feasible point that a cut removes must be
// improved by flipping the cut's binary, and the optimum over the points
// the cuts keep must be the optimum. The last test solves such models with
// default settings against enumeration, and a public model shows the
// family at work in the search only while dual reductions are on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/dualimplbd.h"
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

bool rowsok(const GenMip &g, const std::vector<double> &x) {
  for (const auto &r : g.rows) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * x[r.ind[k]];
    if ((r.sense == '<' && a > r.rhs + 1e-9) || (r.sense == '>' && a < r.rhs - 1e-9) ||
        (r.sense == '=' && std::fabs(a - r.rhs) > 1e-9))
      return false;
  }
  return true;
}

double objective(const GenMip &g, const std::vector<double> &x) {
  double v = 0;
  for (int j = 0; j < g.cols(); j++) v += g.obj[j] * x[j];
  return v;
}

// Binaries with costs of both signs, two general integers in [0, 2] when
// asked, and a few rows of both senses with coefficients of both signs
// around a hidden point that keeps the model feasible; the last row is an
// equation over three columns.
GenMip dualmodel(uint64_t seed, bool general) {
  GenRand r(seed);
  GenMip g;
  g.name = (general ? "dualint" : "dualbin") + std::to_string(seed);
  int nb = general ? 7 : 9, n = nb + (general ? 2 : 0);
  std::vector<double> hidden;
  for (int j = 0; j < n; j++) {
    int c = r.in(1, 9) * (r.unit() < 0.3 ? -1 : 1);
    g.addcol(c, 0, j < nb ? 1 : 2, j < nb ? 'B' : 'I');
    hidden.push_back(r.in(0, j < nb ? 1 : 2));
  }
  for (int i = 0; i < 4; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < n; j++)
      if (r.unit() < 0.55) {
        ind.push_back(j);
        val.push_back(r.in(1, 5) * (r.unit() < 0.25 ? -1 : 1));
        act += val.back() * hidden[j];
      }
    if (ind.size() < 2) continue;
    bool cover = r.unit() < 0.5;
    g.addrow(ind, val, cover ? '>' : '<', cover ? act - r.in(0, 2) : act + r.in(0, 2));
  }
  int a = r.in(0, n - 1), b = r.in(0, n - 1), c = r.in(0, n - 1);
  if (a != b && b != c && a != c) g.addrow({a, b, c}, {1, 1, -1}, '=', hidden[a] + hidden[b] - hidden[c]);
  return g;
}

}  // namespace

struct DualImplTest : CutNodeTest {
  // The record over g; extra may change the loaded model (SOS, quadratic
  // terms) before the record copies it.
  void make(const GenMip &model, const std::function<void(TVKmodel *)> &extra = nullptr) {
    newrecord(model, extra);
    if (HasFatalFailure()) return;
    newpools();
    if (HasFatalFailure()) return;
    newnode();
  }
  void setparam(const char *name, int value) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), name, value), 0);
  }
  std::vector<Cut> separate(const std::vector<double> &x) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(sepdualimplbd(node, w, x.data(), &count, &counter), 0);
    std::vector<Cut> cuts = queued(31);
    EXPECT_EQ(count, static_cast<int>(cuts.size()));
    if (count > 0) {
      EXPECT_GT(counter.work, 0);
    }
    for (const Cut &cut : cuts) {
      EXPECT_EQ(cut.rank, 1);
      EXPECT_GE(cut.act(x) - cut.rhs, 0.05 - 1e-12);
    }
    return cuts;
  }
};

// min y with y + x1 + x2 >= 1 at (1/2, 3/4, 3/4): y = 1 is needed only when
// x1 = x2 = 0, so y <= 1 - (x1 + x2)/2, violated by 1/4. And min -y with
// y + x1 + x2 <= 2 at (0.3, 1/2, 1/2): y = 0 is needed only when
// x1 = x2 = 1, so 1 - y <= (x1 + x2)/2, violated by 0.2.
TEST_F(DualImplTest, BinaryBoundedByItsHelpingRow) {
  struct Case {
    double cost;
    char sense;
    double rhs;
    std::vector<double> x;
    double ycoef, xcoef, cutrhs, viol;
  } cases[] = {
      {1, '>', 1, {0.5, 0.75, 0.75}, 1, 0.5, 1, 0.25},
      {-1, '<', 2, {0.3, 0.5, 0.5}, -1, -0.5, -1, 0.2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cost);
    GenMip k;
    k.addcol(c.cost, 0, 1, 'B');
    k.addcol(0, 0, 1, 'B');
    k.addcol(0, 0, 1, 'B');
    k.addrow({0, 1, 2}, {1, 1, 1}, c.sense, c.rhs);
    make(k);
    std::vector<double> x = withslacks(c.x);
    std::vector<Cut> cuts = separate(x);
    ASSERT_EQ(cuts.size(), 1u);
    const Cut &cut = cuts[0];
    ASSERT_EQ(cut.coef.size(), 3u);
    EXPECT_NEAR(cut.coef.at(0), c.ycoef, 1e-12);
    EXPECT_NEAR(cut.coef.at(1), c.xcoef, 1e-12);
    EXPECT_NEAR(cut.coef.at(2), c.xcoef, 1e-12);
    EXPECT_NEAR(cut.rhs, c.cutrhs, 1e-12);
    EXPECT_NEAR(cut.act(x) - cut.rhs, c.viol, 1e-12);
  }
}

TEST_F(DualImplTest, ColumnsAndModelsPassedOver) {
  enum Extra { NONE, DUALOFF, SOS, QUAD };
  // From min y s.t. y + x1 + x2 >= 1, y, x1, x2 binary, at (1/2, 3/4, 3/4)
  // (one cut, y + (x1 + x2)/2 <= 1), unless a case changes it.
  struct Case {
    const char *what;
    std::function<void(GenMip &, std::vector<double> &)> change;
    Extra extra;
    size_t cuts;
  } cases[] = {
      {"the base model", nullptr, NONE, 1},
      {"dual reductions off", nullptr, DUALOFF, 0},
      {"an SOS constraint", nullptr, SOS, 0},
      {"a quadratic objective term", nullptr, QUAD, 0},
      {"y hopeless at 0.01", [](GenMip &, std::vector<double> &x) { x[0] = 0.01; }, NONE, 0},
      {"y in an equality row",
       [](GenMip &k, std::vector<double> &) { k.addrow({0, 1, 2}, {1, 1, -1}, '=', 0.5); }, NONE, 0},
      {"the helping row tight at the point",
       [](GenMip &, std::vector<double> &x) { x[1] = x[2] = 0.25; }, NONE, 0},
      {"a continuous column in the row", [](GenMip &k, std::vector<double> &) { k.vtype[2] = 'C'; }, NONE, 0},
      {"x1 with opposite signs in two helping rows (y >= x1 - x2)",
       [](GenMip &k, std::vector<double> &) { k.addrow({0, 1, 2}, {1, -1, 1}, '>', 0); }, NONE, 0},
      {"violation 0.04", [](GenMip &, std::vector<double> &x) { x[1] = x[2] = 0.54; }, NONE, 0},
      {"violation 0.06", [](GenMip &, std::vector<double> &x) { x[1] = x[2] = 0.56; }, NONE, 1},
      {"y general integer in [0, 2]", [](GenMip &k, std::vector<double> &) { k.ub[0] = 2, k.vtype[0] = 'I'; },
       NONE, 0},
      {"a cost of 1e-7", [](GenMip &k, std::vector<double> &) { k.obj[0] = 1e-7; }, NONE, 0},
      {"twelve costly binaries at 0.9 in one row that serves ten times",
       [](GenMip &k, std::vector<double> &x) {
         for (int j = 3; j < 12; j++) k.addcol(1, 0, 1, 'B');
         k.obj.assign(12, 1.0);
         k.rows[0].ind.clear();
         for (int j = 0; j < 12; j++) k.rows[0].ind.push_back(j);
         k.rows[0].val.assign(12, 1.0);
         x.assign(12, 0.9);
       },
       NONE, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip k;
    k.addcol(1, 0, 1, 'B');
    k.addcol(0, 0, 1, 'B');
    k.addcol(0, 0, 1, 'B');
    k.addrow({0, 1, 2}, {1, 1, 1}, '>', 1);
    std::vector<double> x = {0.5, 0.75, 0.75};
    if (c.change) c.change(k, x);
    make(k, [&](TVKmodel *h) {
      if (c.extra == SOS) {
        int type = 1, beg = 0, ind[2] = {1, 2};
        double wt[2] = {1, 2};
        ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
      } else if (c.extra == QUAD) {
        int r = 1, q = 2;
        double v = 1;
        ASSERT_EQ(TVKaddqpterms(h, 1, &r, &q, &v), 0);
      }
    });
    if (c.extra == DUALOFF) setparam("DualReductions", 0);
    std::vector<Cut> cuts = separate(withslacks(x));
    EXPECT_EQ(cuts.size(), c.cuts);
    // The cut of each column leaves the others out: the ten cuts of the
    // last case belong to the first ten columns.
    for (size_t t = 0; t < cuts.size(); t++) {
      EXPECT_EQ(cuts[t].coef.size(), static_cast<size_t>(k.cols()));
      EXPECT_NEAR(cuts[t].coef.at(static_cast<int>(t)), 1.0, 1e-12);
    }
  }
}

// Each removed feasible point p has a column y of the cut (coefficient +1
// for a positive cost, -1 for a negative one; the search may have bounded
// a general integer to [0, 1]) whose move to its cheaper value in {0, 1}
// keeps every row and lowers the objective; so the optimum over the kept points is the
// optimum, and every optimal point is kept.
TEST_F(DualImplTest, CutsKeepTheOptimumOfEnumeratedModels) {
  int total = 0;
  for (bool general : {false, true})
    for (uint64_t seed = 1; seed <= 30; seed++) {
      GenMip model = dualmodel(seed, general);
      SCOPED_TRACE(model.name);
      make(model);
      std::vector<std::vector<double>> feasible;
      double best = 1e100;
      tvktest::eachfeasible(g, [&](const std::vector<double> &p) {
        feasible.push_back(p);
        best = std::min(best, objective(g, p));
      });
      if (feasible.empty()) continue;
      GenRand r(seed + 100);
      std::vector<Cut> all;
      for (int round = 0; round < 4; round++) {
        std::vector<double> c = g.obj;
        if (round > 0)
          for (int j = 0; j < n; j++) c[j] = r.in(-9, 9);
        std::vector<Cut> cuts = separate(lpoint(c));
        all.insert(all.end(), cuts.begin(), cuts.end());
      }
      total += static_cast<int>(all.size());
      double keptbest = 1e100;
      for (const auto &p : feasible) {
        bool kept = true;
        for (const Cut &cut : all) {
          if (cut.act(p) <= cut.rhs + 1e-9) continue;
          kept = false;
          bool improved = false;
          for (auto [j, a] : cut.coef) {
            if (g.vtype[j] == 'C' || std::fabs(std::fabs(a) - 1) > 1e-12 || a * g.obj[j] <= 0) continue;
            std::vector<double> q = p;
            q[j] = g.obj[j] > 0 ? 0 : 1;
            if (rowsok(g, q) && objective(g, q) < objective(g, p)) improved = true;
          }
          EXPECT_TRUE(improved) << "a removed point that no flip improves";
        }
        if (kept) keptbest = std::min(keptbest, objective(g, p));
        if (objective(g, p) <= best + 1e-9) {
          EXPECT_TRUE(kept) << "an optimal point removed";
        }
      }
      EXPECT_NEAR(keptbest, best, 1e-9);
    }
  EXPECT_GT(total, 0);
}

TEST_F(DualImplTest, DefaultSolveKeepsTheOptimum) {
  for (bool general : {false, true})
    for (uint64_t seed = 40; seed <= 47; seed++) {
      GenMip model = dualmodel(seed, general);
      SCOPED_TRACE(model.name);
      ASSERT_NO_FATAL_FAILURE(solvesasenumerated(model));
    }
}

// The search of this assignment model makes cuts of the family with the
// default settings and none with dual reductions off; both searches find
// the known optimum.
TEST_F(DualImplTest, SearchMakesCutsOnlyWithDualReductions) {
  std::string file = std::string(TVK_SHARED_DATA) + "/mip/qap_n6_s42_uniform_grid.mps.gz";
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &h), 0);
    owned.push_back(h);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "DualReductions", dual), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    log.clear();
    ASSERT_EQ(TVKsetlogcallbackfunc(h, logcb, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 457, 1e-6);
    size_t at = log.find("  Dual implied bound: ");
    if (dual) {
      ASSERT_NE(at, std::string::npos);
      EXPECT_GT(std::atoi(log.c_str() + at + 22), 0);
    } else {
      EXPECT_EQ(at, std::string::npos);
    }
  }
}
