// The aggregator on random small LPs, one phase at a time and all phases
// together: the working model in the linked form, the phase applied alone,
// the presolved model solved, postsolved and compared with the solve
// without presolve (objective, primal feasibility, duals and reduced costs
// meeting the optimality conditions of the original model before any
// re-solve, exactly m basic statuses), with the linked form checked for
// consistency after the phase.
#include "aggrfixture.h"
#include "presolve/redlog.h"

namespace {

using namespace aggrtest;
using tvk::PresolveModel;

// A random feasible LP around a point: columns bounded, free, or bounded
// on one side; rows '<', '>' and '=' of random density; some free columns
// get two rows that bound them (implied free); doubleton equations and
// four-entry pair equations on request. Deterministic for a seed.
struct Shape {
  int n = 6, m = 4;
  int freecols = 2;    // of the n columns
  int doubletons = 0;  // extra two-entry equations
  int pairs = 0;       // extra pair structures (four columns and their equation each)
  double eqshare = 0.3;
};

Lp randomlp(unsigned seed, const Shape &s) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 9);
  Lp r;
  r.n = s.n;
  std::vector<double> x0;
  for (int j = 0; j < s.n; j++) {
    bool isfree = j < s.freecols;
    double l = pick(g) < 3 ? -static_cast<double>(pick(g)) : 0.0;
    double u = l + 1 + pick(g);
    x0.push_back(l + (u - l) * (pick(g) + 0.5) / 10.0);
    int side = pick(g);
    r.lb.push_back(isfree || side == 9 ? -INF : l);
    r.ub.push_back(isfree || side == 8 ? INF : u);
    r.obj.push_back(coef(g) + 0.1 * (j + 1));
  }
  auto row = [&](const std::vector<std::pair<int, double>> &e, char sense, double slack) {
    double act = 0;
    for (auto &[j, v] : e) act += v * x0[j];
    r.addrow(e, sense, sense == '=' ? act : sense == '<' ? act + slack : act - slack);
  };
  for (int i = 0; i < s.m; i++) {
    std::vector<std::pair<int, double>> e;
    for (int j = 0; j < s.n; j++) {
      int v = coef(g);
      if (pick(g) >= 5 && v != 0) e.emplace_back(j, v);
    }
    if (e.empty()) e.emplace_back(pick(g) % s.n, 1.0);
    double u = (pick(g) + 0.5) / 10.0;
    char sense = u < s.eqshare ? '=' : pick(g) < 5 ? '<' : '>';
    row(e, sense, 1 + pick(g));
  }
  // Rows that bound the free columns through bounded ones.
  for (int j = 0; j < s.freecols; j++) {
    int k = s.freecols + pick(g) % std::max(1, s.n - s.freecols);
    if (k >= s.n) continue;
    row({{j, 1.0}, {k, coef(g) ? coef(g) : 2.0}}, '<', 1 + pick(g));
    row({{j, 1.0}, {k, coef(g) ? coef(g) : -1.0}}, '>', 1 + pick(g));
  }
  for (int t = 0; t < s.doubletons; t++) {
    int a = pick(g) % s.n, b = (a + 1 + pick(g) % (s.n - 1)) % s.n;
    double p = coef(g) ? coef(g) : 3.0, q = coef(g) ? coef(g) : -1.0;
    row({{a, p}, {b, q}}, '=', 0);
  }
  for (int t = 0; t < s.pairs; t++) {
    // a1 x_P1 + a2 x_P2 - a1 x_N1 - a2 x_N2 = 0 over [0, U] columns whose
    // pairs may be lowered together: costs of each pair summing to at
    // least 0, other entries in '<' rows with nonnegative coefficients.
    double a1 = 1 + pick(g) % 3, a2 = 1 + pick(g) % 3;
    int P1 = r.addcol(0, 0, 2 + pick(g)), P2 = r.addcol(0, 0, 2 + pick(g));
    int N1 = r.addcol(0, 0, 2 + pick(g)), N2 = r.addcol(0, 0, 2 + pick(g));
    for (int k = 0; k < 4; k++) x0.push_back(0.0);
    double c1 = coef(g), c2 = coef(g);
    r.obj[P1] = c1;
    r.obj[N1] = -c1 + 1 + pick(g) % 3;
    r.obj[P2] = c2;
    r.obj[N2] = -c2 + 1 + pick(g) % 3;
    r.addrow({{P1, a1}, {P2, a2}, {N1, -a1}, {N2, -a2}}, '=', 0);
    int k = pick(g) % s.n;
    row({{P1, 1.0}, {N2, 1.0 + pick(g) % 2}, {k, 1.0}}, '<', 2 + pick(g));
    row({{N1, 2.0}, {P2, 1.0}, {(k + 1) % s.n, -1.0}}, '<', 2 + pick(g));
  }
  return r;
}

struct Aggr : Through {
  // Runs phase on the linked working model of r's model; the model, the
  // consistency of the linked form afterwards and the way back.
  struct Run {
    TVKmodel *h = nullptr;
    Back b;
    int records[26] = {};
    int removedrows = 0, removedcols = 0;
  };
  // Activities: the phase keeps the row activities current.
  bool activities = true;
  Run run(const Lp &r, const std::function<void(PresolveModel *, tvk::Env *)> &phase) {
    Run out;
    out.h = loadlp(r);
    PresolveModel *pm = linked(out.h);
    if (!pm) return out;
    phase(pm, E(out.h));
    expectconsistent(pm, activities);
    for (tvk::ReductionRec *q = pm->loghead; q; q = q->next) out.records[q->type]++;
    out.removedrows = pm->nrowsdel;
    out.removedcols = pm->ncolsdel;
    out.b = back(out.h, pm);
    return out;
  }
  // Every seed with an optimum through the phase; returns how many seeds
  // had one and adds up the records of the given type.
  int sweep(const Shape &s, int type, int *made, const std::function<void(PresolveModel *, tvk::Env *)> &phase,
            unsigned seeds = 40) {
    int solved = 0;
    for (unsigned seed = 1; seed <= seeds; seed++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      Lp r = randomlp(seed, s);
      Plain p = plain(r);
      if (p.status != 2) continue;
      solved++;
      Run u = run(r, phase);
      expectsame(u.h, r.m, p, u.b);
      *made += u.records[type];
      if (HasFailure()) return solved;
    }
    return solved;
  }
};

// One phase of the aggregator after the set-up of its call.
void phase(PresolveModel *pm, tvk::Env *e, int (*step)(tvk::AggrCall *)) {
  tvk::AggrCall c;
  int fill = e->AggFill;
  e->AggFill = 10;  // the LP presolve's value
  int rc = tvk::prepaggrbegin(pm, e, &c);
  e->AggFill = fill;
  EXPECT_EQ(rc, 0);
  if (!rc) {
    EXPECT_EQ(step(&c), 0);
  }
  tvk::prepaggrend(&c);
  tvk::prepcompactmarkedlists(pm->stacks, pm);
}

TEST_F(Aggr, TheEqualitySubstitutionKeepsTheOptimum) {
  Shape s;
  s.n = 7, s.m = 5, s.freecols = 3, s.eqshare = 0.5;
  int made = 0;
  int solved = sweep(s, tvk::RED_SUBST, &made, [](PresolveModel *pm, tvk::Env *e) { phase(pm, e, tvk::prepaggrsubstitute); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, TheSlackSubstitutionKeepsTheOptimum) {
  Shape s;
  s.n = 6, s.m = 4, s.freecols = 3, s.eqshare = 0.0;
  int made = 0;
  int solved = sweep(s, tvk::RED_SLACKCOL, &made, [](PresolveModel *pm, tvk::Env *e) { phase(pm, e, tvk::prepaggrslacks); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, ThePairAggregationKeepsTheOptimum) {
  activities = false;  // its callers recompute them
  Shape s;
  s.n = 4, s.m = 3, s.freecols = 0, s.pairs = 2;
  int made = 0;
  int solved = sweep(s, tvk::RED_PAIRSUBST, &made, [](PresolveModel *pm, tvk::Env *e) { phase(pm, e, tvk::prepaggrpairs); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, DoubletonEquationsKeepTheOptimum) {
  activities = false;
  Shape s;
  s.n = 6, s.m = 3, s.freecols = 1, s.doubletons = 3, s.eqshare = 0.2;
  int made = 0;
  int solved = sweep(s, tvk::RED_SUBST, &made, [](PresolveModel *pm, tvk::Env *e) { phase(pm, e, tvk::prepaggrdoubletons); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 20);
}

TEST_F(Aggr, TheWholeAggregatorKeepsTheOptimum) {
  activities = false;
  Shape s;
  s.n = 8, s.m = 5, s.freecols = 3, s.doubletons = 2, s.pairs = 1, s.eqshare = 0.4;
  for (int fill : {0, 10}) {
    SCOPED_TRACE(testing::Message() << "AggFill " << fill);
    int made = 0;
    int solved = sweep(s, tvk::RED_SUBST, &made, [fill](PresolveModel *pm, tvk::Env *e) {
      e->AggFill = fill;
      EXPECT_EQ(tvk::prepaggregate(pm, e), 0);
      e->AggFill = -1;
    });
    EXPECT_GT(solved, 20);
    EXPECT_GT(made, 20);
  }
}

}  // namespace
