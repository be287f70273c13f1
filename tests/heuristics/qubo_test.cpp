// The QUBO local search and the rank-2 heuristic on random unconstrained
// binary quadratic models whose optimum is found by enumeration.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "env/evalobj.h"
#include "heuristics/heurstats.h"
#include "heuristics/improve.h"
#include "heuristics/qubo.h"
#include "roundfixture.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"

namespace {

// f(x) = con + c'x + sum_t v_t x_(i_t) x_(j_t) in the caller's form; a
// column with lb = ub is fixed there.
struct Qubo {
  int n = 0;
  double con = 0;
  std::vector<double> c, lb, ub;
  std::vector<int> qi, qj;
  std::vector<double> qv;

  double value(const std::vector<double> &x) const {
    double f = con;
    for (int j = 0; j < n; j++) f += c[j] * x[j];
    for (size_t t = 0; t < qv.size(); t++) f += qv[t] * x[qi[t]] * x[qj[t]];
    return f;
  }
  bool fixed(int j) const { return lb[j] == ub[j]; }
  // The point with every free column at 0.
  std::vector<double> base() const {
    std::vector<double> x(n);
    for (int j = 0; j < n; j++) x[j] = lb[j];
    return x;
  }
};

// Integer coefficients in [-10, 10]; pairs with probability density, a
// third of them split into both halves when halves is set; diagonal terms
// on some columns unless diagonal is off; fixed columns get a linear
// coefficient that pulls them off their value.
Qubo randomqubo(uint64_t seed, int n, double density, bool halves, int nfixed, bool diagonal = true) {
  tvk::RandState r{seed};
  auto coef = [&] { return static_cast<double>(tvk::randint(&r) % 21 - 10); };
  Qubo q;
  q.n = n;
  q.con = coef();
  for (int j = 0; j < n; j++) {
    q.c.push_back(coef());
    q.lb.push_back(0), q.ub.push_back(1);
    if (tvk::randint(&r) % 4 == 0 && diagonal) q.qi.push_back(j), q.qj.push_back(j), q.qv.push_back(coef());
  }
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      if (tvk::randdbl(&r) >= density) continue;
      double v = coef();
      if (halves && tvk::randint(&r) % 3 == 0) {
        q.qi.push_back(j), q.qj.push_back(i), q.qv.push_back(v / 2);
        v /= 2;
      }
      q.qi.push_back(i), q.qj.push_back(j), q.qv.push_back(v);
    }
  for (int k = 0; k < nfixed; k++) {
    const int j = (3 * k + 1) % n;
    const double v = k % 2;
    q.lb[j] = q.ub[j] = v;
    q.c[j] = v > 0 ? 20 : -20;
  }
  return q;
}

// The least value over the 0/1 points that keep the fixed columns, by a
// Gray-code walk over the free columns with running gains.
double bruteforce(const Qubo &q) {
  const int n = q.n;
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0), d(q.c), r(n, 0.0), x = q.base();
  for (size_t t = 0; t < q.qv.size(); t++) {
    if (q.qi[t] == q.qj[t]) {
      d[q.qi[t]] += q.qv[t];
    } else {
      a[static_cast<size_t>(q.qi[t]) * n + q.qj[t]] += q.qv[t];
      a[static_cast<size_t>(q.qj[t]) * n + q.qi[t]] += q.qv[t];
    }
  }
  std::vector<int> freecols;
  for (int j = 0; j < n; j++) {
    if (!q.fixed(j)) freecols.push_back(j);
    for (int k = 0; k < n; k++) r[k] += a[static_cast<size_t>(k) * n + j] * x[j];
  }
  double f = q.value(x), best = f;
  const uint64_t count = uint64_t{1} << freecols.size();
  for (uint64_t step = 1; step < count; step++) {
    const int j = freecols[__builtin_ctzll(step)];
    const double delta = x[j] > 0.5 ? -1.0 : 1.0;
    f += delta * (d[j] + r[j]);
    x[j] += delta;
    for (int k = 0; k < n; k++) r[k] += a[static_cast<size_t>(k) * n + j] * delta;
    best = std::min(best, f);
  }
  return best;
}

}  // namespace

struct QuboTest : RoundTest {
  tvk::Model *model = nullptr;

  TVKmodel *make(const Qubo &q) {
    std::string vt(q.n, 'B');
    std::vector<int> beg(q.n, 0), len(q.n, 0), ind(1, 0);
    std::vector<double> val(1, 0.0), rhs(1, 0.0);
    std::vector<double> c = q.c, lb = q.lb, ub = q.ub;
    char sense[] = "=";
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "qubo", q.n, 0, 1, 0.0, c.data(), sense, rhs.data(), beg.data(), len.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), vt.c_str(), nullptr, nullptr),
              0);
    owned.push_back(h);
    EXPECT_EQ(TVKaddqpterms(h, static_cast<int>(q.qv.size()), q.qi.data(), q.qj.data(), q.qv.data()), 0);
    EXPECT_EQ(TVKsetdblattr(h, "ObjCon", q.con), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    model = M(h);
    EXPECT_EQ(tvk::isqubo(model), 1);
    return h;
  }
  // The incumbent, whose objective must be out.
  std::vector<double> incumbent(const Qubo &q, double out) {
    EXPECT_TRUE(tvk::hasincumbent(w));
    if (!tvk::hasincumbent(w)) return {};
    EXPECT_NEAR(tvk::getincumbentobj(w), out, 1e-9 * (1 + std::fabs(out)));
    return std::vector<double>(tvk::getincumbentx(w), tvk::getincumbentx(w) + q.n);
  }
  // A returned point: 0/1, on the fixed columns' values, with the reported
  // objective its value, never below the optimum.
  void checkpoint(const Qubo &q, const std::vector<double> &x, double obj, double opt) {
    for (int j = 0; j < q.n; j++) {
      EXPECT_TRUE(x[j] == 0.0 || x[j] == 1.0) << "column " << j << " at " << x[j];
      if (q.fixed(j)) {
        EXPECT_EQ(x[j], q.lb[j]) << "fixed column " << j << " moved";
      }
    }
    EXPECT_NEAR(obj, q.value(x), 1e-9 * (1 + std::fabs(obj)));
    EXPECT_GE(obj, opt - 1e-9);
  }
};

// The adjacency, the gains and the cut graph restate the model's objective
// exactly: on every point the adjacency form and the cut value give f and
// -f, and each gain is the change of f by one flip.
TEST_F(QuboTest, FormsRestateTheObjective) {
  Qubo cycle;  // no linear part and balanced rows: no extra cut node
  cycle.n = 4;
  cycle.c.assign(4, 0.0), cycle.lb.assign(4, 0.0), cycle.ub.assign(4, 1.0);
  cycle.qi = {0, 1, 2, 3}, cycle.qj = {1, 2, 3, 0}, cycle.qv = {3, -3, 3, -3};
  struct Case {
    Qubo q;
    int nodes;  // expected cut-graph nodes, -1 n + 1
  } cases[] = {{randomqubo(11, 9, 0.5, false, 0), -1},
               {randomqubo(12, 10, 0.7, true, 0), -1},
               {randomqubo(13, 8, 0.6, true, 3), -1},
               {cycle, 4}};
  for (const Case &cs : cases) {
    const Qubo &q = cs.q;
    make(q);
    tvk::QuboAdjacency adj(model->env);
    ASSERT_EQ(tvk::quboadjacency(model, &adj, &counter), 0);
    tvk::CutGraph cg(model->env);
    ASSERT_EQ(tvk::qubocutgraph(model->env, adj, &cg, &counter), 0);
    EXPECT_EQ(cg.nodes, cs.nodes < 0 ? q.n + 1 : cs.nodes);
    tvk::RandState r{77};
    std::vector<double> g(q.n);
    for (int trial = 0; trial < 30; trial++) {
      std::vector<double> x = q.base();
      for (int j = 0; j < q.n; j++)
        if (!q.fixed(j) && tvk::randint(&r) % 2) x[j] = 1;
      const double f = q.value(x);
      double e = 0, a = adj.objcon;
      ASSERT_EQ(tvk::evalobj(model, x.data(), &e), 0);
      for (int j = 0; j < q.n; j++) {
        a += adj.lin[j] * x[j];
        for (int32_t p = adj.beg[j]; p < adj.beg[j + 1]; p++) a += adj.wt[p] * x[j] * x[adj.nbr[p]];
      }
      EXPECT_NEAR(e, f, 1e-9);
      EXPECT_NEAR(a, f, 1e-9);
      std::vector<int> s(cg.nodes, 1);
      for (int j = 0; j < q.n; j++) s[j] = x[j] > 0.5 ? -1 : 1;
      EXPECT_NEAR(tvk::qubocutvalue(cg.nodes, cg.beg.p, cg.nbr.p, cg.wt.p, s.data(), -adj.objcon, &counter), -f,
                  1e-9);
      tvk::qubogains(&adj, x.data(), g.data(), &counter);
      for (int j = 0; j < q.n; j++) {
        if (q.fixed(j)) continue;
        std::vector<double> y = x;
        y[j] = 1 - y[j];
        EXPECT_NEAR(g[j], q.value(y) - f, 1e-9) << "gain of column " << j;
      }
      // A flip keeps the objective and the remaining gains exact.
      double obj = f;
      const int j = trial % q.n;
      if (q.fixed(j)) continue;
      tvk::quboflip(&adj, j, x.data(), &obj, g.data(), &counter);
      EXPECT_NEAR(obj, q.value(x), 1e-9);
      for (int k = 0; k < q.n; k++) {
        if (q.fixed(k)) continue;
        std::vector<double> y = x;
        y[k] = 1 - y[k];
        EXPECT_NEAR(g[k], q.value(y) - obj, 1e-9) << "gain of column " << k << " after a flip";
      }
    }
  }
}

// Random models up to 24 columns: both heuristics return sound points and
// find the optimum on most of them; the local search never returns a point
// worse than its start, and the optimum comes back unchanged.
TEST_F(QuboTest, HeuristicsReachTheEnumeratedOptimum) {
  int cases = 0, lshits = 0, r2hits = 0;
  for (int k = 0; k < 44; k++) {
    const int n = 3 + k % 22;
    const double density = k % 3 == 0 ? 0.9 : k % 3 == 1 ? 0.4 : 0.15;
    const Qubo q = randomqubo(1000 + k, n, density, k % 2 == 1, k % 5 == 0 ? n / 4 : 0);
    SCOPED_TRACE("model " + std::to_string(k) + " with " + std::to_string(n) + " columns");
    make(q);
    const double opt = bruteforce(q);
    cases++;
    tvk::RandState r{static_cast<uint64_t>(k) + 5};
    std::vector<double> x = q.base();
    const double start = q.value(x);
    double obj = start;
    ASSERT_EQ(tvk::qubolocalsearch(model, x.data(), &obj, 0, &r, &counter), 0);
    checkpoint(q, x, obj, opt);
    EXPECT_LE(obj, start);
    lshits += obj <= opt + 1e-6;
    // From the optimum, with or without perturbation: the same point back.
    if (obj <= opt + 1e-6)
      for (int perturb = 0; perturb < 2; perturb++) {
        std::vector<double> y = x;
        double z = obj;
        ASSERT_EQ(tvk::qubolocalsearch(model, y.data(), &z, perturb, &r, &counter), 0);
        EXPECT_EQ(y, x);
        EXPECT_EQ(z, obj);
      }
    std::vector<double> p(q.n, 0.5);
    double pobj = 0;
    ASSERT_EQ(tvk::quborank2(model, p.data(), &pobj, &r, 0, &counter), 0);
    checkpoint(q, p, pobj, opt);
    r2hits += pobj <= opt + 1e-6;
  }
  std::printf("QUBO optimum reached on %d of %d models by the local search, %d by rank-2\n", lshits, cases,
              r2hits);
  EXPECT_GE(lshits, 0.85 * cases);
  EXPECT_GE(r2hits, 0.85 * cases);
}

// Two columns are too few for the search: the point stays, even when a
// flip would improve it.
TEST_F(QuboTest, TwoColumnsAreLeftAlone) {
  Qubo q;
  q.n = 2;
  q.c = {-5, -5}, q.lb = {0, 0}, q.ub = {1, 1};
  q.qi = {0}, q.qj = {1}, q.qv = {1};
  make(q);
  std::vector<double> x = {0, 0};
  double obj = 123;
  ASSERT_EQ(tvk::qubolocalsearch(model, x.data(), &obj, 1, nullptr, &counter), 0);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
  EXPECT_EQ(obj, 123);
}

// On a small model the rank-2 search stops after ten restarts without a
// better cut, long before its work budget of at least 1e7.
TEST_F(QuboTest, RankTwoStopsWhenRestartsStall) {
  const Qubo q = randomqubo(7, 8, 0.6, false, 0);
  make(q);
  std::vector<double> x(q.n);
  double obj = 0;
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 0);
  tvk::RandState r{3};
  ASSERT_EQ(tvk::quborank2(model, x.data(), &obj, &r, 1, &c), 0);
  checkpoint(q, x, obj, bruteforce(q));
  EXPECT_LT(c.work, 1e7);
}

// Through the search: code 46 needs an incumbent and improves a poor one;
// code 52 submits its point, and a second point no better than the
// incumbent is not submitted.
TEST_F(QuboTest, SearchHeuristicsSubmitBetterPoints) {
  const Qubo q = randomqubo(21, 14, 0.5, true, 2);
  setup(make(q));
  const double opt = bruteforce(q);
  double out = 0;
  tvk::RandState r{9};
  ASSERT_EQ(tvk::quboheur(root, nullptr, &r, &out, &counter), 0);
  EXPECT_EQ(out, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));

  std::vector<double> poor = q.base();
  double o = 0;
  ASSERT_EQ(tvk::addheursol(root, nullptr, poor.data(), tvk::HEUR_ROUNDREPAIR, &o, &counter, q.value(poor)), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  ASSERT_EQ(tvk::quboheur(root, nullptr, &r, &out, &counter), 0);
  ASSERT_LT(out, q.value(poor) - 1e-6);
  std::vector<double> x = incumbent(q, out);
  ASSERT_EQ(x.size(), static_cast<size_t>(q.n));
  checkpoint(q, x, out, opt);
  EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_QUBO);

  fresh();
  setup(make(q));
  tvk::RandState r2{9};
  ASSERT_EQ(tvk::quborank2heur(root, nullptr, &r2, &out, 0, &counter), 0);
  ASSERT_LT(out, 1e100);
  x = incumbent(q, out);
  ASSERT_EQ(x.size(), static_cast<size_t>(q.n));
  checkpoint(q, x, out, opt);
  EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_QUBORANK2);
  tvk::RandState again{9};
  ASSERT_EQ(tvk::quborank2heur(root, nullptr, &again, &out, 0, &counter), 0);
  EXPECT_EQ(out, 1e100);
}

// The improvement of a point runs the local search first on a QUBO model:
// from a point that no single flip improves, but that is not optimal, it
// submits a better point.
TEST_F(QuboTest, ImprovementSearchesBeyondSingleFlips) {
  for (uint64_t seed = 40; seed < 60; seed++) {
    const Qubo q = randomqubo(seed, 12, 0.6, false, 0);
    std::vector<double> x = q.base();
    for (bool moved = true; moved;) {
      moved = false;
      for (int j = 0; j < q.n; j++) {
        std::vector<double> y = x;
        y[j] = 1 - y[j];
        if (q.value(y) < q.value(x) - 1e-6) x = y, moved = true;
      }
    }
    const double opt = bruteforce(q);
    if (q.value(x) <= opt + 1e-6) continue;
    setup(make(q));
    double best = 0;
    ASSERT_EQ(tvk::improvesol(w, root, nullptr, x.data(), tvk::HEUR_ROUNDREPAIR, 0, &best, &counter, q.value(x)),
              0);
    ASSERT_LT(best, q.value(x) - 1e-6);
    std::vector<double> z = incumbent(q, best);
    ASSERT_EQ(z.size(), static_cast<size_t>(q.n));
    checkpoint(q, z, best, opt);
    return;
  }
  FAIL() << "no model with a single-flip optimum that is not optimal";
}

// The sweeps that follow the local search inside the improvement never
// give back what it gained, diagonal terms of either sign included: from a
// random point, what improvesol reports (or the start, when it submits
// nothing) is at most what the same rounds of the local search reach.
TEST_F(QuboTest, ImprovementKeepsTheLocalSearchGain) {
  for (uint64_t seed = 70; seed < 100; seed++) {
    const int n = 8 + static_cast<int>(seed % 9);
    const Qubo q = randomqubo(seed, n, 0.3 + 0.02 * static_cast<double>(seed % 20), seed % 2 == 1, 0);
    SCOPED_TRACE("seed " + std::to_string(seed));
    tvk::RandState r{seed};
    std::vector<double> x(n);
    for (int j = 0; j < n; j++) x[j] = static_cast<double>(tvk::randint(&r) % 2);
    const double start = q.value(x);
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    setup(make(q));
    // The local search alone, round after round while it gains.
    std::vector<double> y = x;
    double reached = start;
    for (int round = 0; round < 5; round++) {
      const double before = reached;
      ASSERT_EQ(tvk::qubolocalsearch(w->model, y.data(), &reached, 0, nullptr, &counter), 0);
      if (!(reached < before - 1e-6)) break;
    }
    double best = 0;
    ASSERT_EQ(tvk::improvesol(w, root, nullptr, x.data(), tvk::HEUR_ROUNDREPAIR, 0, &best, &counter, start), 0);
    const double opt = bruteforce(q);
    if (best < 1e100) {
      std::vector<double> z = incumbent(q, best);
      ASSERT_EQ(z.size(), static_cast<size_t>(n));
      checkpoint(q, z, best, opt);
    }
    EXPECT_LE(std::min(best, start), reached + 1e-9);
  }
}
