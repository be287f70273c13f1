// The aggregator on random small LPs, one phase at a time and all phases
// together: the working model in the linked form, the phase applied alone,
// the presolved model solved, postsolved and compared with the solve
// without presolve (objective, primal feasibility, duals and reduced costs
// meeting the optimality conditions of the original model before any
// re-solve, exactly m basic statuses), with the linked form checked for
// consistency after the phase.
#include <map>

#include "aggrfixture.h"
#include "presolve/prepstubs.h"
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

TEST_F(Aggr, TheEqualitySubstitutionKeepsTheOptimum) {
  Shape s;
  s.n = 7, s.m = 5, s.freecols = 3, s.eqshare = 0.5;
  int made = 0;
  int solved = sweep(s, tvk::RED_SUBST, &made, [](PresolveModel *pm, tvk::Env *e) { aggrphase(pm, e, tvk::prepaggrsubstitute); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, TheSlackSubstitutionKeepsTheOptimum) {
  Shape s;
  s.n = 6, s.m = 4, s.freecols = 3, s.eqshare = 0.0;
  int made = 0;
  int solved = sweep(s, tvk::RED_SLACKCOL, &made, [](PresolveModel *pm, tvk::Env *e) { aggrphase(pm, e, tvk::prepaggrslacks); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, ThePairAggregationKeepsTheOptimum) {
  activities = false;  // its callers recompute them
  Shape s;
  s.n = 4, s.m = 3, s.freecols = 0, s.pairs = 2;
  int made = 0;
  int solved = sweep(s, tvk::RED_PAIRSUBST, &made, [](PresolveModel *pm, tvk::Env *e) { aggrphase(pm, e, tvk::prepaggrpairs); });
  EXPECT_GT(solved, 20);
  EXPECT_GT(made, 10);
}

TEST_F(Aggr, DoubletonEquationsKeepTheOptimum) {
  activities = false;
  Shape s;
  s.n = 6, s.m = 3, s.freecols = 1, s.doubletons = 3, s.eqshare = 0.2;
  int made = 0;
  int solved = sweep(s, tvk::RED_SUBST, &made, [](PresolveModel *pm, tvk::Env *e) { aggrphase(pm, e, tvk::prepaggrdoubletons); });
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

// The rows and columns of the compressed form hold the same live entries,
// as many as the counts say.
void expectcompressed(PresolveModel *pm) {
  ASSERT_EQ(pm->compressed, 1);
  std::vector<std::map<int, double>> cols(static_cast<size_t>(pm->ncols));
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    int k = 0;
    for (int64_t e = pm->rowbeg[r]; e < pm->rowbeg[r] + pm->rowlen[r]; e++) {
      int j = pm->rowind[e];
      if (j < 0 || pm->colcnt[j] < 0) continue;
      k++;
      cols[static_cast<size_t>(j)][r] = pm->rowval[e];
    }
    EXPECT_EQ(k, pm->rowcnt[r]) << "row " << r;
  }
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0) continue;
    std::map<int, double> c;
    for (int64_t e = pm->colbeg[j]; e < pm->colbeg[j] + pm->collen[j]; e++) {
      int r = pm->colind[e];
      if (r >= 0 && pm->rowcnt[r] >= 0) c[r] = pm->colval[e];
    }
    EXPECT_EQ(c, cols[static_cast<size_t>(j)]) << "column " << j;
    EXPECT_EQ(static_cast<int>(c.size()), pm->colcnt[j]) << "column " << j;
  }
}

TEST_F(Aggr, TheAggregationTurnsOfTheLpPresolveKeepTheOptimum) {
  Shape s;
  s.n = 8, s.m = 5, s.freecols = 3, s.doubletons = 2, s.pairs = 1, s.eqshare = 0.4;
  int solved = 0, removed = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Lp r = randomlp(seed, s);
    Plain p = plain(r);
    if (p.status != 2) continue;
    solved++;
    TVKmodel *h = loadlp(r);
    tvk::Env *e = E(h);
    PresolveModel *pm = nullptr;
    ASSERT_EQ(tvk::buildpresolvemodel(M(h), nullptr, 0, &counter, &pm), 0);
    ASSERT_EQ(pm->compressed, 1);
    tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
    e->AggFill = 10;
    EXPECT_EQ(tvk::prepaggregatearr(pm, e), 0);
    e->AggFill = -1;
    expectcompressed(pm);
    removed += pm->nrowsdel;
    Back b = back(h, pm);
    expectsame(h, r.m, p, b);
    if (HasFailure()) return;
  }
  EXPECT_GT(solved, 20);
  EXPECT_GT(removed, 40);
}

// In a MIP build the records are primal only: the presolved LP (every
// column continuous) solved and its solution mapped back must be feasible
// for the model and reach its optimum.
struct MipBuild : Aggr {
  void expectprimal(const Lp &r, const Plain &p, const std::function<void(PresolveModel *, tvk::Env *)> &reduce,
                    int *removed) {
    Lp c = r;
    c.type.assign(static_cast<size_t>(r.n), 'C');
    TVKmodel *h = loadlp(c);
    tvk::Model *m = M(h);
    PresolveModel *pm = nullptr;
    ASSERT_EQ(tvk::buildpresolvemodel(m, nullptr, 1, &counter, &pm), 0);
    ASSERT_EQ(pm->compressed, 0);
    tvk::prepcomputeactivity(pm, m->env, 0, nullptr);
    reduce(pm, m->env);
    *removed += pm->nrowsdel + pm->ncolsdel;
    ASSERT_EQ(tvk::buildpresolvedmodel(m, pm, nullptr), 0);
    tvk::freepresolvemodel(m->env, &pm);
    std::vector<double> x(static_cast<size_t>(r.n));
    if (tvk::Model *pre = m->presolved) {
      TVKmodel *ph = reinterpret_cast<TVKmodel *>(pre);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(ph), "Presolve", 0), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(ph), "OutputFlag", 0), 0);
      ASSERT_EQ(TVKoptimize(ph), 0);
      int status = 0;
      TVKgetintattr(ph, "Status", &status);
      ASSERT_EQ(status, 2);
      std::vector<double> px(static_cast<size_t>(pre->pdata->numvars));
      ASSERT_EQ(TVKgetdblattrarray(ph, "X", 0, static_cast<int>(px.size()), px.data()), 0);
      ASSERT_EQ(tvk::uncrushsol(m, px.data(), x.data(), r.n), 0);
    } else {
      ASSERT_EQ(tvk::uncrushsol(m, nullptr, x.data(), r.n), 0);
    }
    double obj = 0;
    for (int j = 0; j < r.n; j++) {
      obj += r.obj[j] * x[j];
      EXPECT_GE(x[j], r.lb[j] - 1e-6) << j;
      EXPECT_LE(x[j], r.ub[j] + 1e-6) << j;
    }
    for (int i = 0; i < r.m; i++) {
      double act = 0;
      for (int j = 0; j < r.n; j++) act += r.a[static_cast<size_t>(i) * r.n + j] * x[j];
      double t = 1e-6 * std::max(1.0, std::fabs(r.rhs[i]));
      if (r.sense[i] != '>') {
        EXPECT_LE(act, r.rhs[i] + t) << "row " << i;
      }
      if (r.sense[i] != '<') {
        EXPECT_GE(act, r.rhs[i] - t) << "row " << i;
      }
    }
    EXPECT_NEAR(obj, p.obj, 1e-7 * std::max(1.0, std::fabs(p.obj)));
  }
};

TEST_F(MipBuild, TheAggregatorKeepsTheLpOptimum) {
  Shape s;
  s.n = 8, s.m = 5, s.freecols = 3, s.doubletons = 2, s.pairs = 1, s.eqshare = 0.4;
  int removed = 0, solved = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Lp r = randomlp(seed, s);
    Plain p = plain(r);
    if (p.status != 2) continue;
    solved++;
    expectprimal(r, p, [](PresolveModel *pm, tvk::Env *e) {
      e->AggFill = 0;
      EXPECT_EQ(tvk::prepaggregate(pm, e), 0);
      e->AggFill = -1;
    }, &removed);
    if (HasFailure()) return;
  }
  EXPECT_GT(solved, 20);
  EXPECT_GT(removed, 40);
}

TEST_F(MipBuild, TheBoundRowsKeepTheLpOptimum) {
  Shape s;
  s.n = 7, s.m = 5, s.freecols = 1, s.eqshare = 0.6;
  int removed = 0, solved = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Lp r = randomlp(seed, s);
    Plain p = plain(r);
    if (p.status != 2) continue;
    solved++;
    expectprimal(r, p, [](PresolveModel *pm, tvk::Env *e) {
      int eliminated = 0;
      EXPECT_EQ(tvk::prepeqaggregate(pm, e, &eliminated), 0);
      expectconsistent(pm);
    }, &removed);
    if (HasFailure()) return;
  }
  EXPECT_GT(solved, 20);
  EXPECT_GT(removed, 40);
}

}  // namespace
