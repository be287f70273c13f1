// Lifted knapsack cover cuts: the lifter against lifting worked out by hand
// and against exact sequential lifting by enumeration, the size cap of its
// table, and the separator on hand-made rows and generated knapsack and
// bin-packing models, where every cut must hold at every feasible point
// (found by enumeration) and at the optimum, and cut off the point it was
// separated from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/cover.h"
#include "cuts/cuts.h"
#include "cuts/knapprep.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

constexpr double FEASTOL = 1e-6, INTTOL = 1e-5;

// A complemented knapsack over columns 0..k-1.
struct Knapsack {
  std::vector<double> a;   // weights
  std::vector<int32_t> c;  // complement flags
  std::vector<double> y;   // points of the complemented variables
  double b;
};

bool lift(Env *env, const Knapsack &K, Cut *cut, const std::vector<double> *tie = nullptr) {
  int k = static_cast<int>(K.a.size());
  std::vector<int32_t> items(k), s1(k), s2(k), ind(k);
  std::iota(items.begin(), items.end(), 0);
  std::vector<double> val(k);
  int cnt = -1;
  double rhs = 0;
  WorkCounter wc{};
  EXPECT_EQ(liftcover(env, k, k, items.data(), K.a.data(), K.c.data(), K.y.data(), tie ? tie->data() : nullptr, K.b,
                      FEASTOL, INTTOL, &cnt, &rhs, ind.data(), val.data(), s1.data(), s2.data(), &wc),
            0);
  EXPECT_GE(cnt, 0);
  cut->coef.clear();
  for (int q = 0; q < cnt; q++) {
    EXPECT_NE(val[q], 0.0);
    cut->coef[ind[q]] = val[q];
  }
  cut->rhs = rhs;
  return cnt > 0;
}

// The most sum alpha of a subset of the lifted items (column, alpha) whose
// weight is at most cap; -1 when even the empty set exceeds it.
long best(const Knapsack &K, const std::vector<std::pair<int, long>> &lifted, double cap) {
  if (cap < 0) return -1;
  long top = 0;
  size_t L = lifted.size();
  for (uint64_t s = 0; s < (1ull << L); s++) {
    double w = 0;
    long v = 0;
    for (size_t q = 0; q < L; q++)
      if (s >> q & 1) {
        w += K.a[lifted[q].first];
        v += lifted[q].second;
      }
    if (w <= cap) top = std::max(top, v);
  }
  return top;
}

// Exact sequential lifting of the minimal cover the lifter documents: items
// by decreasing point, items at one fixed, the greedy cover made minimal
// from its back, then up-lifting of the items above zero, down-lifting of
// the items at one and up-lifting of the items at zero, each coefficient
// by enumeration. Distinct points keep the order unambiguous.
bool exactlift(const Knapsack &K, Cut *cut) {
  int k = static_cast<int>(K.a.size());
  std::vector<int> ord(k);
  std::iota(ord.begin(), ord.end(), 0);
  std::sort(ord.begin(), ord.end(), [&](int p, int q) { return K.y[p] > K.y[q]; });
  int p = 0;
  double rho = K.b;
  std::vector<int> c2, cover, f, r;
  while (p < k && K.y[ord[p]] >= 1 - INTTOL) {
    c2.push_back(ord[p]);
    rho -= K.a[ord[p++]];
  }
  if (rho < 0) return false;
  double u = 0;
  while (p < k && u <= rho + FEASTOL) {
    cover.push_back(ord[p]);
    u += K.a[ord[p++]];
  }
  if (u <= rho + FEASTOL || K.y[cover.back()] <= INTTOL) return false;
  std::vector<int> kept, dropped;
  for (int q = static_cast<int>(cover.size()) - 1; q >= 0; q--)
    if (u - K.a[cover[q]] > rho + FEASTOL) {
      u -= K.a[cover[q]];
      dropped.insert(dropped.begin(), cover[q]);
    } else {
      kept.insert(kept.begin(), cover[q]);
    }
  std::vector<int> rest = dropped;
  for (; p < k; p++) rest.push_back(ord[p]);
  std::vector<std::pair<int, long>> lifted;
  for (int j : kept) lifted.push_back({j, 1});
  long L = static_cast<long>(kept.size()) - 1;
  double lhs = 0;
  for (int j : kept) lhs += K.y[j];
  size_t q = 0;
  for (; q < rest.size() && K.y[rest[q]] >= INTTOL; q++) {
    int j = rest[q];
    long v = best(K, lifted, rho - K.a[j] + FEASTOL);
    long alpha = v < 0 ? L + 1 : L - v;
    if (alpha > 0) {
      lifted.push_back({j, alpha});
      lhs += alpha * K.y[j];
    }
  }
  if (lhs < L + 0.01) return false;
  for (int j : c2) {
    rho += K.a[j];
    long alpha = std::max(best(K, lifted, rho + FEASTOL) - L, 0L);
    L += alpha;
    if (alpha > 0) lifted.push_back({j, alpha});
  }
  for (; q < rest.size(); q++) {
    int j = rest[q];
    long v = best(K, lifted, K.b - K.a[j] + FEASTOL);
    long alpha = v < 0 ? L + 1 : L - v;
    if (alpha > 0) lifted.push_back({j, alpha});
  }
  cut->coef.clear();
  cut->rhs = static_cast<double>(L);
  for (auto [j, alpha] : lifted) {
    cut->coef[j] = K.c[j] ? -alpha : alpha;
    if (K.c[j]) cut->rhs -= static_cast<double>(alpha);
  }
  return true;
}

void expectcut(const Cut &got, const std::map<int, double> &coef, double rhs, const std::string &what) {
  EXPECT_EQ(got.rhs, rhs) << what;
  EXPECT_EQ(got.coef, coef) << what;
}

}  // namespace

struct LiftTest : MipTest {
  Env *E0() { return reinterpret_cast<Env *>(env); }
};

// Lifting worked out by hand (comments give the table after each step).
TEST_F(LiftTest, LiftedCoefficientsMatchHandLifting) {
  struct Case {
    const char *what;
    Knapsack K;
    std::map<int, double> coef;
    double rhs;
  };
  std::vector<Case> cases = {
      // Cover {0..3} (weight 20 > 15), L = 3; item 4 at zero: 15 - 8 = 7
      // holds one cover item, alpha = 3 - 1 = 2.
      {"item at zero", {{5, 5, 5, 5, 8}, {0, 0, 0, 0, 0}, {0.9, 0.85, 0.8, 0.75, 0}, 15},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}}, 3},
      // Item 0 at one: rho = 6; cover {1, 2}, L = 1, T = [0, 5, 10]. Item 3
      // (point 0.5): 6 - 4 = 2 holds nothing, alpha 1, T = [0, 4, 9, 14].
      // Item 0 down: capacity 12, T[2] = 9 fits, alpha = 2 - 1 = 1, L = 2.
      // Item 4 at zero: 12 - 3 = 9 >= T[2], alpha 0.
      {"items at one and above zero", {{6, 5, 5, 4, 3}, {0, 0, 0, 0, 0}, {1, 0.9, 0.8, 0.5, 0}, 12},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2},
      // Item 4 complemented, weight 12: 15 - 12 = 3 holds no cover item,
      // alpha 3, so -3 x4 and the right-hand side 3 - 3.
      {"complemented", {{5, 5, 5, 5, 12}, {0, 0, 0, 0, 1}, {0.9, 0.85, 0.8, 0.75, 0}, 15},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, -3}}, 0},
      // An item at zero heavier than the capacity gets L + 1.
      {"heavier than the capacity", {{5, 5, 5, 5, 16}, {0, 0, 0, 0, 0}, {0.9, 0.85, 0.8, 0.75, 0}, 15},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 4}}, 3},
      // A cover that stays one without its first item (weight 2) loses it;
      // the item is lifted up: 10 - 2 = 8 holds one of the two 7s.
      {"minimal cover", {{2, 7, 7, 1}, {0, 0, 0, 0}, {0.9, 0.8, 0.7, 0}, 10}, {{1, 1}, {2, 1}}, 1},
  };
  for (const Case &c : cases) {
    Cut cut;
    ASSERT_TRUE(lift(E0(), c.K, &cut)) << c.what;
    expectcut(cut, c.coef, c.rhs, c.what);
    Cut ref;
    ASSERT_TRUE(exactlift(c.K, &ref)) << c.what;
    expectcut(ref, c.coef, c.rhs, std::string(c.what) + " (enumeration)");
  }
}

// Cases the lifter refuses: items at one over the capacity, a cover only
// completed by an item at zero, a violation below 0.01, no cover at all.
TEST_F(LiftTest, NoCutWhereNoViolatedCoverExists) {
  struct Case {
    const char *what;
    Knapsack K;
  };
  std::vector<Case> cases = {
      {"items at one exceed b", {{6, 7, 3}, {0, 0, 0}, {1, 1, 0.5}, 12}},
      {"cover needs an item at zero", {{6, 5, 5}, {0, 0, 0}, {0.9, 0.5, 0}, 12}},
      {"violation below 0.01", {{5, 5, 5, 5}, {0, 0, 0, 0}, {0.75, 0.75, 0.75, 0.754}, 15}},
      {"everything fits", {{5, 5, 5}, {0, 0, 0}, {0.9, 0.9, 0.9}, 15}},
  };
  for (const Case &c : cases) {
    Cut cut;
    EXPECT_FALSE(lift(E0(), c.K, &cut)) << c.what;
  }
}

// Random complemented knapsacks: the lifter's coefficients equal exact
// sequential lifting by enumeration, every cut holds at every 0/1 point
// of the knapsack and cuts off its point.
TEST_F(LiftTest, MatchesExactLiftingOnRandomKnapsacks) {
  tvktest::GenRand r(41);
  int cuts = 0;
  for (int trial = 0; trial < 300; trial++) {
    int k = r.in(4, 9);
    Knapsack K;
    double total = 0;
    for (int j = 0; j < k; j++) {
      K.a.push_back(r.in(1, 25));
      total += K.a.back();
      K.c.push_back(r.in(0, 3) == 0);
      int kind = r.in(0, 3);
      // Distinct points: at one, at zero or fractional.
      K.y.push_back(kind == 0 ? 1 - 1e-7 * j : kind == 1 ? 1e-7 * j : 0.05 + 0.9 * r.unit());
    }
    K.b = std::floor(total * (0.3 + 0.4 * r.unit()));
    Cut got, ref;
    bool g = lift(E0(), K, &got), e = exactlift(K, &ref);
    ASSERT_EQ(g, e) << "trial " << trial;
    if (!g) continue;
    cuts++;
    expectcut(got, ref.coef, ref.rhs, "trial " + std::to_string(trial));
    std::vector<double> x(k);
    for (int j = 0; j < k; j++) x[j] = K.c[j] ? 1 - K.y[j] : K.y[j];
    EXPECT_GT(got.act(x), got.rhs + 1e-3) << "trial " << trial;
    for (uint64_t s = 0; s < (1ull << k); s++) {
      double w = 0;
      for (int j = 0; j < k; j++) {
        x[j] = static_cast<double>(s >> j & 1);
        w += K.a[j] * (K.c[j] ? 1 - x[j] : x[j]);
      }
      if (w <= K.b) {
        ASSERT_LE(got.act(x), got.rhs + 1e-9) << "trial " << trial << " point " << s;
      }
    }
  }
  EXPECT_GT(cuts, 100);
}

// Without tie weights the items at zero are lifted by decreasing point;
// tie weights lift the one with the smaller weight first. Item 0 at one
// (rho = 6), cover {1, 2}, L = 1; item 0 down: L = 2, T = [0, 5, 10].
// Whichever of items 3 (weight 4) and 4 (weight 3) comes first gets 1
// (12 - 4 = 8 and 12 - 3 = 9 hold one 5 only), the other then 0.
TEST_F(LiftTest, TieWeightsOrderTheLifting) {
  Knapsack K{{6, 5, 5, 4, 3}, {0, 0, 0, 0, 0}, {1, 0.9, 0.2, 2e-7, 1e-7}, 12};
  Cut cut;
  ASSERT_TRUE(lift(E0(), K, &cut));
  expectcut(cut, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2, "by point");
  std::vector<double> tie = {0, 0, 0, 5, 1};
  ASSERT_TRUE(lift(E0(), K, &cut, &tie));
  expectcut(cut, {{0, 1}, {1, 1}, {2, 1}, {4, 1}}, 2, "item 4 first");
  tie = {0, 0, 0, 1, 5};
  ASSERT_TRUE(lift(E0(), K, &cut, &tie));
  expectcut(cut, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2, "item 3 first");
}

// The table is capped: a row whose lifting needs more cells than the cap
// gives no cut, the same row with fewer lifted items gives one; so does a
// table that cannot be allocated, and the call still succeeds.
TEST_F(LiftTest, OversizedOrUnallocatableTableGivesNoCut) {
  // A cover of c unit weights (b = c - 0.5, L = c - 1) and f items above
  // zero heavier than b, each lifted with L + 1 = c: the table top grows
  // to c + f c.
  auto make = [](int c, int f) {
    Knapsack K;
    for (int j = 0; j < c; j++) {
      K.a.push_back(1);
      K.y.push_back(0.9999);
    }
    for (int j = 0; j < f; j++) {
      K.a.push_back(1e6);
      K.y.push_back(0.5);
    }
    K.c.assign(K.a.size(), 0);
    K.b = c - 0.5;
    return K;
  };
  const int c = 10000;
  const int over = static_cast<int>(LIFT_TABLE_CAP / c);  // c + over c > cap
  ASSERT_LE(static_cast<double>(c) * (c + over), 1e9);    // not refused for its cost
  Cut cut;
  EXPECT_FALSE(lift(E0(), make(c, over), &cut));
  ASSERT_TRUE(lift(E0(), make(c, over / 2), &cut));
  EXPECT_EQ(cut.rhs, c - 1);
  EXPECT_EQ(cut.coef.size(), static_cast<size_t>(c + over / 2));
  EXPECT_EQ(cut.coef.at(c), c);
  // Memory refused for the table: no cut, status 0.
  Knapsack K = make(200, 0);
  ASSERT_TRUE(lift(E0(), K, &cut));
  Env *e = E0();
  ASSERT_TRUE(memcounting(e));
  double saved = e->MemLimit;
  e->MemLimit = static_cast<double>(e->master->memused.load() + 64) / 1e9;
  bool got = lift(E0(), K, &cut);
  e->MemLimit = saved;
  EXPECT_FALSE(got);
}

// ---- The separator ------------------------------------------------------------

struct CoverTest : CutNodeTest {
  std::vector<int32_t> vlb, vub;
  VbChoice vb{};

  struct Impl {
    int bin, value, col;
    char sense;
    double bound;
  };
  void make(const GenMip &model, const std::vector<Impl> &impls = {}) {
    newrecord(model);
    if (HasFatalFailure()) return;
    newpools();
    for (const Impl &i : impls) ASSERT_EQ(addimplbd(w, i.bin, i.value, i.col, i.sense, i.bound), 0);
    newnode(NODEONLY);
  }
  // The relaxation optimum: columns, then row slacks.
  std::vector<double> lpoint() {
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    owned.push_back(lp);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    std::vector<double> x(n + m);
    EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "Slack", 0, m, x.data() + n), 0);
    return x;
  }
  // The separator at x with the round's variable bounds and expressions;
  // the queued cuts.
  std::vector<Cut> separate(std::vector<double> x, bool useprep = true, std::vector<int32_t> *rowcut = nullptr,
                            int *ncuts = nullptr) {
    x.resize(n + m + (w->cutpool ? w->cutpool->relaxlist.count : 0), 0.0);
    vlb.assign(n + m, -1);
    vub.assign(n + m, -1);
    EXPECT_EQ(findbestimplbds(w, x.data(), vlb.data(), vub.data(), 1), 0);
    vb = {vlb.data(), vub.data()};
    KnapsackPrep *prep = nullptr;
    if (useprep) {
      EXPECT_EQ(prepknapsackrows(w, x.data(), 1, &vb, &prep), 0);
    }
    int count = 0;
    WorkCounter wc{};
    CutList &q = node->data->sideeffects->cuts;
    int before = q.count;
    EXPECT_EQ(sepcovercuts(node, w, nullptr, x.data(), nullptr, &vb, prep, 0, rowcut ? rowcut->data() : nullptr,
                           &count, &wc),
              0);
    freeknapsackprep(E(w), &prep);
    EXPECT_GT(wc.work, 0.0);
    if (ncuts) *ncuts = count;
    std::vector<Cut> cuts = queued(3, before, true);
    // Duplicates of a queued cut are counted but not queued again.
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
  // Every integer point of the model (integer columns enumerated over
  // their bounds) that has a feasible completion of its continuous
  // columns, found by an LP with the integer columns fixed.
  std::vector<std::vector<double>> feasiblepoints() {
    std::vector<int> ints;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] != 'C') ints.push_back(j);
    bool cont = static_cast<int>(ints.size()) < n;
    std::vector<std::vector<double>> out;
    std::vector<double> p(g.lb);
    for (;;) {
      bool ok;
      if (cont) {
        GenMip fixed = g;
        fixed.vtype.assign(n, 'C');
        for (int j : ints) fixed.lb[j] = fixed.ub[j] = p[j];
        TVKmodel *lp = tvktest::loadgen(env, fixed);
        EXPECT_NE(lp, nullptr);
        TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
        EXPECT_EQ(TVKoptimize(lp), 0);
        int status = 0;
        TVKgetintattr(lp, "Status", &status);
        ok = status == 2;
        if (ok) {
          EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, p.data()), 0);
        }
        TVKfreemodel(lp);
      } else {
        tvktest::Violation v = tvktest::violation(g, p);
        ok = v.row <= 1e-9 && v.bound <= 1e-9;
      }
      if (ok) out.push_back(p);
      size_t q = 0;
      for (; q < ints.size(); q++) {
        int j = ints[q];
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = g.lb[j];
      }
      if (q == ints.size()) break;
    }
    return out;
  }
  // Every cut holds at every feasible point and at the optimum (the best
  // feasible point, whose objective the enumeration oracle confirms).
  void checkvalid(const std::vector<Cut> &cuts) {
    std::vector<std::vector<double>> pts = feasiblepoints();
    ASSERT_FALSE(pts.empty());
    const std::vector<double> *opt = nullptr;
    double bestobj = 0;
    for (const auto &p : pts) {
      double obj = 0;
      for (int j = 0; j < n; j++) obj += g.obj[j] * p[j];
      if (!opt || g.sense * obj < g.sense * bestobj - 1e-9) {
        opt = &p;
        bestobj = obj;
      }
      for (const Cut &c : cuts) ASSERT_LE(c.act(p), c.rhs + 1e-9) << g.name << ": a feasible point is cut off";
    }
    tvktest::Oracle o = tvktest::bruteforce(env, g);
    if (o.status == 2) {
      EXPECT_NEAR(bestobj, o.obj, 1e-6) << g.name;
      for (const Cut &c : cuts) EXPECT_LE(c.act(*opt), c.rhs + 1e-9) << g.name << ": the optimum is cut off";
    }
  }
  void checkviolated(const std::vector<Cut> &cuts, const std::vector<double> &x) {
    for (const Cut &c : cuts) EXPECT_GT(c.act(x), c.rhs + 1e-6) << g.name << ": the cut does not cut off x";
  }
};

// Hand-made rows whose point violates a minimal cover of their knapsack:
// each gets a cut (rank 1) that cuts the point off and keeps every
// feasible point.
TEST_F(CoverTest, HandMadeRowsGetValidViolatedCuts) {
  struct Case {
    const char *what;
    GenMip g;
    std::vector<Impl> impls;
    std::vector<double> x;
  };
  std::vector<Case> cases;
  {
    GenMip g;
    g.name = "binary";
    for (int j = 0; j < 5; j++) g.addcol(-1, 0, 1, 'B');
    g.addrow({0, 1, 2, 3, 4}, {6, 5, 5, 4, 3}, '<', 12);
    cases.push_back({"binary", g, {}, {1, 0.9, 0.2, 0.01, 0}});
  }
  {
    GenMip g;
    g.name = "complemented";
    for (int j = 0; j < 4; j++) g.addcol(-1, 0, 1, 'B');
    g.addrow({0, 1, 2, 3}, {6, 5, 5, -4}, '<', 8);
    cases.push_back({"complemented", g, {}, {1, 0.9, 0.2, 1}});
  }
  {
    // y >= 2 z (z = 1 implies y >= 2) turns 3 x0 + 4 x1 + 5 x2 + y <= 10
    // into 3 x0 + 4 x1 + 5 x2 + 2 z <= 10.
    GenMip g;
    g.name = "variable bound";
    for (int j = 0; j < 3; j++) g.addcol(-1, 0, 1, 'B');
    int y = g.addcol(0, 0, 5, 'C'), z = g.addcol(-1, 0, 1, 'B');
    g.addrow({0, 1, 2, y}, {3, 4, 5, 1}, '<', 10);
    g.addrow({y, z}, {1, -2}, '>', 0);
    cases.push_back({"variable bound", g, {{z, 1, y, '>', 2.0}}, {0.95, 0.9, 0.3, 2.02, 1}});
  }
  {
    // g in [1, 3] integer and c in [0, 2] continuous relax to their
    // bounds: 4 x0 + 5 x1 + 6 x2 <= 9.
    GenMip g;
    g.name = "integer and continuous";
    for (int j = 0; j < 3; j++) g.addcol(-1, 0, 1, 'B');
    int gi = g.addcol(0, 1, 3, 'I'), c = g.addcol(0, 0, 2, 'C');
    g.addrow({0, 1, 2, gi, c}, {4, 5, 6, 2, -1}, '<', 9);
    cases.push_back({"integer and continuous", g, {}, {0.5, 0.9, 0.3, 1.2, 1.8}});
  }
  {
    // y <= 5 z (row 1) replaces y in 4 x0 + 5 x1 + 6 x2 - y <= 3.
    GenMip g;
    g.name = "row expression";
    for (int j = 0; j < 3; j++) g.addcol(-1, 0, 1, 'B');
    int y = g.addcol(0, 0, 10, 'C'), z = g.addcol(1, 0, 1, 'B');
    g.addrow({0, 1, 2, y}, {4, 5, 6, -1}, '<', 3);
    g.addrow({y, z}, {1, -5}, '<', 0);
    cases.push_back({"row expression", g, {}, {0.8, 0.5, 0.2, 4.2, 0.95}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.g, c.impls);
    std::vector<int32_t> rowcut(m, 0);
    std::vector<Cut> cuts = separate(c.x, true, &rowcut);
    ASSERT_GE(cuts.size(), 1u);
    EXPECT_EQ(rowcut[0], 1);
    for (const Cut &cut : cuts) EXPECT_EQ(cut.rank, 1);
    checkviolated(cuts, c.x);
    // Without the round's expressions the rows relax through variable
    // bounds and simple bounds only; those cuts must hold as well.
    std::vector<Cut> plain = separate(c.x, false);
    checkviolated(plain, c.x);
    cuts.insert(cuts.end(), plain.begin(), plain.end());
    checkvalid(cuts);
    dropnode();
  }
}

// An equality row is read from both sides: at a point where it holds
// (6 x0 + 5 x1 + 5 x2 + 4 x3 + 3 x4 = 12), the row gives the cover
// {x1, x2} with x0 at one, and its negation (weights on 1 - x, capacity
// 11) the cover {x3, x4, x2}: two cuts, one per side.
TEST_F(CoverTest, EqualityRowGivesACutPerSide) {
  GenMip g;
  g.name = "equality";
  for (int j = 0; j < 5; j++) g.addcol(-1, 0, 1, 'B');
  g.addrow({0, 1, 2, 3, 4}, {6, 5, 5, 4, 3}, '=', 12);
  make(g);
  std::vector<double> x = {1, 0.9, 0.2, 0.01, 0.46 / 3};
  std::vector<int32_t> rowcut(m, 0);
  std::vector<Cut> cuts = separate(x, true, &rowcut);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(rowcut[0], 1);
  checkviolated(cuts, x);
  checkvalid(cuts);
}

// Rows the screening drops: all weights equal (a cardinality row) and a
// knapsack already violated at the point.
TEST_F(CoverTest, ScreenedRowsGiveNoCut) {
  struct Case {
    const char *what;
    std::vector<double> a;
    double rhs;
    std::vector<double> x;
  };
  std::vector<Case> cases = {
      // {0, 1, 2} is a violated cover, but the row is a cardinality row.
      {"equal weights", {5, 5, 5, 5}, 12, {0.9, 0.9, 0.6, 0}},
      // The lifter would cut off x2 > 0 with x0 and x1 at one.
      {"violated knapsack", {6, 5, 5, 4}, 12, {1, 1, 0.5, 0}},
  };
  for (const Case &c : cases) {
    GenMip g;
    g.name = c.what;
    for (int j = 0; j < 4; j++) g.addcol(-1, 0, 1, 'B');
    g.addrow({0, 1, 2, 3}, c.a, '<', c.rhs);
    make(g);
    EXPECT_TRUE(separate(c.x).empty()) << c.what;
    dropnode();
  }
}

// Generated binary knapsack and bin-packing models at their relaxation
// optimum: every cut keeps every feasible point and the optimum and cuts
// off the relaxation optimum.
TEST_F(CoverTest, GeneratedModelsGetValidCuts) {
  std::vector<GenMip> models;
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::genknapsack(12, 2, s));
  for (uint64_t s = 1; s <= 3; s++) models.push_back(tvktest::genbinpacking(4, 3, s));
  int total = 0;
  for (const GenMip &model : models) {
    SCOPED_TRACE(model.name);
    make(model);
    std::vector<double> x = lpoint();
    std::vector<Cut> cuts = separate(x);
    total += static_cast<int>(cuts.size());
    checkviolated(cuts, x);
    checkvalid(cuts);
    dropnode();
  }
  EXPECT_GE(total, static_cast<int>(models.size()));
}

// At the root the nearly tight cuts of the relaxation are relaxed too
// (rank one above theirs), except cuts of the cover-like types; not at
// deeper nodes.
TEST_F(CoverTest, RelaxationCutsAtTheRootOnly) {
  GenMip g;
  g.name = "relaxation cut";
  for (int j = 0; j < 5; j++) g.addcol(-1, 0, 1, 'B');
  g.addrow({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, '<', 4);  // no cover cut of its own
  std::vector<double> x = {1, 0.9, 0.2, 0.01, 0};
  // The cut 6 x0 + 5 x1 + 5 x2 + 4 x3 + 3 x4 <= 11.54 + 1e-5 is just
  // tight at x (activity 11.54) and relaxes to a violated cover.
  std::vector<int32_t> ind = {0, 1, 2, 3, 4};
  std::vector<double> val = {6, 5, 5, 4, 3};
  double act = 11.54;
  for (int type : {2, 6}) {
    SCOPED_TRACE(type);
    make(g);
    CutPool *pool = w->cutpool;
    ASSERT_EQ(createlistcut(w, 5, ind.data(), val.data(), '<', type, 2, 0, act + 1e-5, 1.0, 0, &pool->poollist,
                            nullptr),
              0);
    ASSERT_EQ(appendcut(E(w), &pool->relaxlist, pool->poollist.cuts[pool->poollist.count - 1]), 0);
    std::vector<double> xp = x;
    xp.resize(n + m, 0.0);
    xp.push_back(0.0);  // the cut's slack
    std::vector<int32_t> rowcut(m + 1, 0);
    std::vector<Cut> cuts = separate(xp, true, &rowcut);
    if (type == 2) {
      ASSERT_EQ(cuts.size(), 1u);
      EXPECT_EQ(cuts[0].rank, 3);
      EXPECT_EQ(rowcut[m], 1);
      checkviolated(cuts, xp);
    } else {
      EXPECT_TRUE(cuts.empty());
    }
    // Below the root the relaxation cuts are not tried.
    if (type == 2) {
      node->data->depth = 1;
      EXPECT_TRUE(separate(xp).empty());
    }
    dropnode();
  }
}

// An aggregated row handed over as a dense array: the cut comes back (not
// queued), cuts off the point and holds at every feasible point.
TEST_F(CoverTest, AggregatedRowGivesItsCutBack) {
  GenMip g;
  g.name = "aggregated";
  for (int j = 0; j < 3; j++) g.addcol(-1, 0, 1, 'B');
  int gi = g.addcol(0, 1, 3, 'I'), c = g.addcol(0, 0, 2, 'C');
  g.addrow({0, 1, 2, gi, c}, {4, 5, 6, 2, -1}, '<', 9);
  make(g);
  std::vector<double> x = {0.5, 0.9, 0.3, 1.2, 1.8, 0};
  std::vector<double> dense = {4, 5, 6, 2, -1};
  std::vector<int32_t> ind = {0, 1, 2, gi, c};
  CoverScratch *S = nullptr;
  ASSERT_EQ(newcoverscratch(E(w), n, &S), 0);
  std::vector<int32_t> cind(n);
  std::vector<double> cval(n);
  int cnt = -1;
  double crhs = 0;
  WorkCounter wc{};
  ASSERT_EQ(gencovercut(w, n, w->vtype, getgloballb(w), getglobalub(w), x.data(), nullptr, nullptr, 9, INTTOL, 5,
                        ind.data(), dense.data(), S, &cnt, &crhs, cind.data(), cval.data(), &wc),
            0);
  freecoverscratch(E(w), &S);
  EXPECT_EQ(S, nullptr);
  ASSERT_GE(cnt, 2);
  EXPECT_EQ(node->data->sideeffects->cuts.count, 0);
  Cut cut;
  for (int q = 0; q < cnt; q++) cut.coef[cind[q]] = cval[q];
  cut.rhs = crhs;
  checkviolated({cut}, x);
  checkvalid({cut});
}
