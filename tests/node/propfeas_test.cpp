// Bound strengthening never removes a feasible point: random small models
// with binary, integer and continuous columns, and feasible points sampled
// from the box (continuous values both inside and at their bounds); after
// every propagation each sampled point that satisfies the rows and lies in
// the box the propagation started from is still inside the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"
#include "mipsets/mipsets.h"
#include "node/prop.h"
#include "runtime/idxstack.h"

using namespace tvk;

namespace {

// Coefficients are dense and row by row: entry (i, j) is a[i * n + j]. The model's bounds equal
// the box or are wider, so drawn points lie within them.
struct RandomModel {
  int m = 0, n = 0;
  std::string vtype, sense;
  std::vector<double> a, rhs;
  std::vector<double> lb, ub;            // the box the points are drawn from
  std::vector<double> modellb, modelub;  // the model's bounds: lb, ub or infinite
  std::vector<std::vector<double>> points;  // feasible points
};

double activity(const RandomModel &s, int i, const std::vector<double> &x) {
  double act = 0;
  for (int j = 0; j < s.n; j++) act += s.a[static_cast<size_t>(i) * s.n + j] * x[j];
  return act;
}

RandomModel randommodel(unsigned seed) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
  RandomModel s;
  s.n = pick(2, 6);
  s.m = pick(1, 4);
  for (int j = 0; j < s.n; j++) {
    char t = "BIC"[pick(0, 2)];
    s.vtype.push_back(t);
    // Integer bounds are whole, so the casts in draw lose nothing; pick(0, 4) may return 0, which
    // fixes the column.
    double l = t == 'B' ? 0 : t == 'I' ? pick(-2, 1) : real(-2, 1);
    double u = t == 'B' ? 1 : t == 'I' ? l + pick(0, 4) : l + real(0.5, 4);
    s.lb.push_back(l);
    s.ub.push_back(u);
    // Outcome 1 drops the model's lower bound and 2 the upper one, so a column never loses both.
    int r = t == 'B' ? 0 : pick(0, 5);
    s.modellb.push_back(r == 1 ? -1e30 : l);
    s.modelub.push_back(r == 2 ? 1e30 : u);
  }
  auto draw = [&]() {
    std::vector<double> x(static_cast<size_t>(s.n));
    for (int j = 0; j < s.n; j++) {
      if (s.vtype[j] != 'C') x[j] = pick(static_cast<int>(s.lb[j]), static_cast<int>(s.ub[j]));
      else x[j] = pick(0, 2) == 0 ? (pick(0, 1) ? s.lb[j] : s.ub[j]) : real(s.lb[j], s.ub[j]);
    }
    return x;
  };
  std::vector<std::vector<double>> cands{draw()};
  for (int k = 0; k < 60; k++) cands.push_back(draw());
  // Rows tight (or nearly) at the first point, so that they bite.
  for (int i = 0; i < s.m; i++) {
    for (int j = 0; j < s.n; j++) {
      double v = pick(0, 9) < 7 ? pick(-3, 3) : 0;
      if (pick(0, 5) == 0) v += 0.5;
      // Keeps a row from being all zeros.
      if (j == s.n - 1 && v == 0) v = 1;
      s.a.push_back(v);
    }
    bool eq = pick(0, 3) == 0;
    s.sense.push_back(eq ? '=' : '<');
    // The first candidate sets the right-hand side and so stays feasible: at activity 2.5 an
    // equality gets 2.5, a '<' row 2.5 to 3.5. The point list is therefore never empty.
    double act = activity(s, i, cands[0]);
    s.rhs.push_back(eq ? act : act + (pick(0, 2) == 0 ? 0.0 : pick(0, 1) ? 1.0 : real(0, 1)));
  }
  for (auto &x : cands) {
    bool ok = true;
    for (int i = 0; i < s.m && ok; i++) {
      double act = activity(s, i, x);
      ok = s.sense[i] == '<' ? act <= s.rhs[i] + 1e-9 : std::fabs(act - s.rhs[i]) <= 1e-9;
    }
    if (ok) s.points.push_back(x);
  }
  return s;
}

}  // namespace

struct PropFeasTest : MipTest {};

TEST_F(PropFeasTest, PropagationKeepsEveryFeasiblePointOfItsBox) {
  int tightened = 0;
  for (unsigned seed = 1; seed <= 400; seed++) {
    SCOPED_TRACE(seed);
    RandomModel s = randommodel(seed);
    ASSERT_FALSE(s.points.empty());
    TVKmodel *h = load(s.m, s.n, s.a, s.sense.c_str(), s.rhs, {}, s.modellb, s.modelub, s.vtype.c_str());
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    // Cliques the rows imply hold at every feasible point.
    bool facts = seed % 2 == 0;
    if (facts) {
      ASSERT_EQ(newboundset(w, nullptr), 0);
      ASSERT_EQ(newcliquetable(&w->cliques, w, s.m, 100000), 0);
      const MipRows *rw = w->bounds->rows;
      for (int i = 0; i < s.m; i++)
        ASSERT_EQ(extractrowcliques(w->cliques, w, static_cast<int>(rw->end[i] - rw->beg[i]), rw->ind + rw->beg[i],
                                    rw->val + rw->beg[i], 0, nullptr, w->model->pdata->rhs[i]),
                  0);
    }
    PropCtx c{};
    ASSERT_EQ(initpropctx(&c, w), 0);
    ASSERT_EQ(newrowqueue(&c, &c.rowq), 0);
    std::vector<int32_t> cache(2 * static_cast<size_t>(s.m), 0);
    if (seed % 3 == 0) c.cache = cache.data();
    // lb and ub are the working bounds that propagation tightens. boxlb and boxub change only by
    // the narrowing below, never by propagation; testing membership against lb and ub instead
    // would skip exactly the points that were wrongly cut off.
    std::vector<double> lb = s.modellb, ub = s.modelub, boxlb = s.modellb, boxub = s.modelub;
    // An equality is queued once per side, the second as i - m: with m = 4, row 1 gives 1 and -3.
    // The negative range keeps the two sides apart.
    for (int i = 0; i < s.m; i++) {
      stackpush(c.rowq, i);
      if (s.sense[i] == '=') stackpush(c.rowq, i - s.m);
    }
    std::mt19937 g(seed * 7919u);
    WorkCounter wc{};
    for (int step = 0; step < 6; step++) {
      int inf = -1;
      ASSERT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, &wc), 0);
      ASSERT_EQ(inf, 0) << "a feasible point remains in the box";
      std::vector<const std::vector<double> *> inbox;
      for (auto &p : s.points) {
        bool in = true;
        for (int j = 0; j < s.n; j++) in = in && boxlb[j] <= p[j] && p[j] <= boxub[j];
        if (!in) continue;
        inbox.push_back(&p);
        for (int j = 0; j < s.n; j++) {
          // Integer and binary columns get no slack, so a lower bound of 2.0000001 would fail for
          // the point 2. Continuous ones need some, as points may miss a row by 1e-9, which a
          // coefficient of 0.5 turns into 2e-9 on the column.
          double tol = s.vtype[j] == 'C' ? 1e-7 : 0;
          ASSERT_TRUE(lb[j] - tol <= p[j] && p[j] <= ub[j] + tol)
              << "col " << j << " value " << p[j] << " bounds " << lb[j] << " " << ub[j] << " step " << step;
        }
      }
      // Adds at most one per column and step, and counts a column again in later steps while its
      // bound stays inside the box.
      for (int j = 0; j < s.n; j++) tightened += lb[j] > boxlb[j] || ub[j] < boxub[j];
      // Narrow the box around one point it still holds, as branching does.
      ASSERT_FALSE(inbox.empty());
      const std::vector<double> &xs = *inbox[g() % inbox.size()];
      int j = static_cast<int>(g() % s.n);
      bool up = g() % 2;
      // The sampled box supplies a finite start where the model's bound is infinite; interpolating
      // from -1e30 would give useless values.
      double from = up ? std::max(lb[j], s.lb[j]) : std::min(ub[j], s.ub[j]);
      double v = from + (xs[j] - from) * std::uniform_real_distribution<double>(0, 1)(g);
      // Rounds away from the point so that it stays inside: from -2 towards 3 at fraction 0.5, v
      // is 0.5 and the new lower bound 0.
      if (s.vtype[j] != 'C') v = up ? std::floor(v) : std::ceil(v);
      v = up ? std::min(v, xs[j]) : std::max(v, xs[j]);  // bounds may sit within the tolerance past xs
      // Mirrors the change passed to propagation below, so the next step judges points by the
      // narrowed box.
      if (up) boxlb[j] = std::max(boxlb[j], v);
      else boxub[j] = std::min(boxub[j], v);
      int rc = up ? tightenlb(&c, lb.data(), ub.data(), j, -1, v, 1, 1, 0, &inf, &wc)
                  : tightenub(&c, lb.data(), ub.data(), j, -1, v, 1, 1, 0, &inf, &wc);
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(inf, 0);
    }
    stackfree(E(w), &c.rowq);
    freepropctx(&c);
  }
  // Requires more than one tightening per model on average, over 400 seeds.
  EXPECT_GT(tightened, 400) << "the rows must bite for the check to mean anything";
}
