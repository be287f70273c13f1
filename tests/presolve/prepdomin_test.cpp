// The dual reductions on small MIPs: dominated columns, dual slack fixing
// on equality rows and indicator substitution. Hand-made rows show what is
// fixed or substituted and what must stay; generated models show that the
// reduced model keeps the optimum (brute force over the integer points, or
// the solve without presolve where continuous columns take part) and that
// its optimal point maps back to an optimal point of the original model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/prepdom.h"
#include "presolve/prepstruct.h"

namespace {

using namespace mipfintest;

using Reduce = std::function<int(tvk::PresolveModel *, tvk::Env *)>;

const Reduce DOMINATED = [](tvk::PresolveModel *pm, tvk::Env *e) { return tvk::prepdominated(pm, e, nullptr); };
const Reduce DUALSLACK = [](tvk::PresolveModel *pm, tvk::Env *e) { return tvk::prepdualslack(pm, e); };
const Reduce INDICATOR = [](tvk::PresolveModel *pm, tvk::Env *e) { return tvk::prepindicatorsubst(pm, e); };

DenseMip mip(int n, const std::vector<std::vector<double>> &rows, const std::string &sense,
             const std::vector<double> &rhs, const std::vector<double> &obj, const std::vector<double> &lb,
             const std::vector<double> &ub, const std::string &vtype) {
  DenseMip d;
  d.n = n;
  d.m = static_cast<int>(rows.size());
  for (auto r : rows) {
    r.resize(n, 0.0);
    d.a.insert(d.a.end(), r.begin(), r.end());
  }
  d.sense = sense;
  d.rhs = rhs;
  d.obj = obj;
  d.lb = lb;
  d.ub = ub;
  d.vtype = vtype;
  return d;
}

double objective(const DenseMip &d, const std::vector<double> &x) {
  double v = 0;
  for (int j = 0; j < d.n; j++) v += d.obj[j] * x[j];
  return v;
}

// The smallest objective over the integer points of d (every column
// integral and bounded); false when there is none.
bool enumoptimum(const DenseMip &d, double *best) {
  std::vector<double> x(d.lb);
  bool any = false;
  for (;;) {
    if (densefeasible(d, x)) {
      double v = objective(d, x);
      if (!any || v < *best) *best = v;
      any = true;
    }
    int j = 0;
    while (j < d.n && x[j] >= d.ub[j]) x[j] = d.lb[j], j++;
    if (j == d.n) return any;
    x[j] += 1;
  }
}

struct Solved {
  int status = -1;
  double obj = 0;
  std::vector<double> x;
};

Solved optimize(TVKmodel *h, int n, const std::vector<std::pair<const char *, int>> &params) {
  Solved s;
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Threads", 1), 0);
  for (auto [name, v] : params) EXPECT_EQ(TVKsetintparam(e, name, v), 0) << name;
  EXPECT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(TVKgetintattr(h, "Status", &s.status), 0);
  if (s.status == TVK_OPTIMAL) {
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &s.obj), 0);
    s.x.resize(n);
    if (n) {
      EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, n, s.x.data()), 0);
    }
  }
  return s;
}

struct DomRed : MipFinTest {
  // The optimum of d solved without presolve.
  Solved plain(const DenseMip &d) {
    TVKmodel *h = loaddense(d);
    return optimize(h, d.n, {{"Presolve", 0}});
  }

  // Builds the presolved model of pm, solves it without presolve and maps
  // its optimal point back: that point must satisfy d and reach want.
  void expectoptimum(TVKmodel *h, tvk::PresolveModel *pm, const DenseMip &d, double want) {
    tvk::Model *M = PrepTest::M(h);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    const tvk::ProblemData *pd = M->presolved ? M->presolved->pdata : nullptr;
    std::vector<double> out(d.n);
    if (!pd || pd->numvars == 0) {
      ASSERT_EQ(tvk::uncrushsol(M, nullptr, out.data(), d.n), 0);
    } else {
      int k = pd->numvars, m = pd->numconstrs;
      std::vector<int> beg(k), len(k);
      for (int j = 0; j < k; j++) beg[j] = static_cast<int>(pd->vbeg[j]), len[j] = pd->vlen[j];
      std::string sense(pd->sense, pd->sense + m);
      for (char &s : sense)
        if (s == '>' && pd->gtmarker != 0) s = '<';
      std::vector<char> vtype(pd->vtype ? pd->vtype : nullptr, pd->vtype ? pd->vtype + k : nullptr);
      TVKmodel *r = nullptr;
      ASSERT_EQ(TVKloadmodel(env, &r, "r", k, m, 1, 0.0, pd->obj, sense.c_str(), pd->rhs, beg.data(), len.data(),
                             pd->vind, pd->vval, pd->lb, pd->ub, pd->vtype ? vtype.data() : nullptr, nullptr,
                             nullptr),
                0);
      owned.push_back(r);
      Solved s = optimize(r, k, {{"Presolve", 0}});
      ASSERT_EQ(s.status, TVK_OPTIMAL) << "the reduced model lost every solution";
      ASSERT_EQ(tvk::uncrushsol(M, s.x.data(), out.data(), d.n), 0);
    }
    EXPECT_TRUE(densefeasible(d, out, 1e-6)) << "the mapped back point violates the original model";
    EXPECT_NEAR(objective(d, out), want, 1e-6 * std::max(1.0, std::fabs(want)));
  }

  // The reduction on the working model of d; the working model.
  tvk::PresolveModel *reduce(TVKmodel *h, const Reduce &f, int expect = 0) {
    tvk::PresolveModel *pm = buildmip(h);
    if (!pm) return nullptr;
    EXPECT_EQ(f(pm, pm->model->env), expect);
    return pm;
  }
};

// ---- Dominated columns -----------------------------------------------------

struct DomCase {
  std::string name;
  DenseMip d;
  std::vector<int> fixed;  // columns fixed, each at its value in at
  std::vector<double> at;
};

std::vector<DomCase> domcases() {
  std::vector<DomCase> c;
  // x0 + x1 <= 10 implies the upper bound of x0; x0 + x1 >= 3 keeps the
  // model from being trivial. x0 is cheaper, so x1 goes to 0.
  DenseMip twins = mip(2, {{1, 1}, {1, 1}}, "<>", {10, 3}, {1, 2}, {0, 0}, {10, 10}, "II");
  c.push_back({"TwinsCheaperDominates", twins, {1}, {0}});
  DenseMip intcont = twins;
  intcont.vtype = "IC";
  c.push_back({"IntegerDoesNotDominateContinuous", intcont, {}, {}});
  DenseMip contint = twins;
  contint.vtype = "CI";
  c.push_back({"ContinuousDominatesInteger", contint, {1}, {0}});
  // Larger coefficients in the '<' rows make x1 dominated too.
  c.push_back({"LargerCoefficientsDominated",
               mip(2, {{1, 2}, {1, 1}}, "<>", {10, 3}, {1, 1}, {0, 0}, {10, 10}, "II"), {1}, {0}});
  DenseMip far = twins;
  far.lb[1] = -1e9;
  far.rhs[1] = -1e9;
  c.push_back({"FarLowerBoundNotFixed", far, {}, {}});
  // In an equality row the coefficients must agree within 1e-10.
  c.push_back({"EqualityCoefficientsDiffer",
               mip(3, {{1, 1, 0}, {1, 1 + 1e-9, 1}}, "<=", {10, 5}, {1, 2, 3}, {0, 0, 0}, {10, 10, 10}, "IIC"), {},
               {}});
  c.push_back({"EqualityCoefficientsAgree",
               mip(3, {{1, 1, 0}, {1, 1, 1}}, "<=", {10, 5}, {1, 2, 3}, {0, 0, 0}, {10, 10, 10}, "IIC"), {1}, {0}});
  // The continuous x2 is cheaper and its upper bound follows from the
  // equality, so it takes the place of both integers.
  c.push_back({"ContinuousSlackDominatesBoth",
               mip(3, {{1, 1, 0}, {1, 1, 1}}, "<=", {10, 5}, {1, 2, 0}, {0, 0, 0}, {10, 10, 10}, "IIC"), {0, 1},
               {0, 0}});
  c.push_back({"OnlyEqualityRows", mip(2, {{1, 1}}, "=", {4}, {1, 2}, {0, 0}, {10, 10}, "II"), {}, {}});
  // Negated: x1 enters with -1 where x0 has +1, so x1 dominated under
  // sign -1 goes to its upper bound.
  c.push_back({"MirroredColumnToUpperBound",
               mip(2, {{1, -1}, {1, -1}}, "<>", {0, -7}, {1, -2}, {0, 0}, {10, 10}, "II"), {1}, {10}});
  return c;
}

TEST_F(DomRed, FixesDominatedColumnsAndKeepsTheOthers) {
  for (const DomCase &c : domcases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = loaddense(c.d);
    tvk::PresolveModel *pm = reduce(h, DOMINATED);
    ASSERT_NE(pm, nullptr);
    for (int j = 0; j < c.d.n; j++) {
      auto it = std::find(c.fixed.begin(), c.fixed.end(), j);
      EXPECT_EQ(pm->colcnt[j] == -2, it != c.fixed.end()) << "column " << j;
      if (it != c.fixed.end()) {
        EXPECT_EQ(pm->lb[j], c.at[it - c.fixed.begin()]) << "column " << j;
      }
    }
    Solved want = plain(c.d);
    ASSERT_EQ(want.status, TVK_OPTIMAL);
    expectoptimum(h, pm, c.d, want.obj);
  }
}

TEST_F(DomRed, TestComparesSignsCostsAndTypes) {
  // x0, x1 twins; x2 = -x0; x3 continuous twin of x0 with a larger cost.
  DenseMip d = mip(4, {{1, 1, -1, 1}, {2, 2, -2, 2}, {1, 1, -1, 1}}, "<<=", {8, 9, 3}, {1, 1, -1, 2},
                   {0, 0, 0, 0}, {5, 5, 5, 5}, "IIIC");
  TVKmodel *h = loaddense(d);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  std::vector<int32_t> pos(4), beg, len;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<uint32_t> eq(4), ps(4), ng(4);
  for (int j = 0; j < 4; j++) {
    pos[j] = j;
    beg.push_back(static_cast<int32_t>(ind.size()));
    for (const Line::value_type &e : linkedcol(pm, j)) {
      ind.push_back(e.first);
      val.push_back(e.second);
      uint32_t bit = 1u << (e.first % 31);
      (pm->sense[e.first] == '=' ? eq[j] : e.second > 0 ? ps[j] : ng[j]) |= bit;
    }
    len.push_back(static_cast<int32_t>(ind.size()) - beg.back());
  }
  tvk::DomColumns copy{pos.data(), beg.data(), len.data(), ind.data(), val.data()};
  tvk::DomSignatures sigs{eq.data(), ps.data(), ng.data()};
  struct T {
    int j, k, sj, sk, want;
  };
  for (T t : std::vector<T>{{0, 1, 1, 1, 1},
                            {1, 0, 1, 1, 1},
                            {0, 2, 1, -1, 1},    // x2 mirrors x0
                            {0, 2, 1, 1, 0},
                            {0, 3, 1, 1, 0},     // an integer never dominates a continuous column
                            {3, 0, 1, 1, 0},     // x3 costs more
                            {3, 1, -1, -1, 1},   // downwards the cost order turns
                            {2, 1, -1, 1, 1},
                            {2, 1, 1, 1, 0}}) {  // the equality row differs
    tvk::WorkCounter wc{};
    EXPECT_EQ(tvk::prepdomtest(pm, &copy, &sigs, t.j, t.k, t.sj, t.sk, &wc), t.want)
        << t.j << " over " << t.k << " signs " << t.sj << " " << t.sk;
    if (t.want) {
      EXPECT_GT(wc.work, 0);
    }
    for (int r = 0; r < pm->nrows; r++) ASSERT_EQ(pm->accum[r], 0.0) << "scratch left dirty";
  }
}

// Twenty columns of 6000 entries each are too long to compare: nothing
// happens although x1 is dominated.
TEST_F(DomRed, LongCandidatesAreSkipped) {
  int n = 20, m = 6000;
  std::vector<std::vector<double>> rows(m, std::vector<double>(n, 1.0));
  std::string sense(m, '<');
  std::vector<double> rhs(m, 100.0), obj(n, 1.0), lb(n, 0.0), ub(n, 10.0);
  obj[1] = 2;
  DenseMip d = mip(n, rows, sense, rhs, obj, lb, ub, std::string(n, 'I'));
  TVKmodel *h = loaddense(d);
  tvk::PresolveModel *pm = reduce(h, DOMINATED);
  ASSERT_NE(pm, nullptr);
  for (int j = 0; j < n; j++) EXPECT_GT(pm->colcnt[j], 0) << "column " << j;
}

// Generated integer models with planted dominance: every integral point of
// the reduced model maps back to a feasible point and the optimum stays.
TEST_F(DomRed, RandomIntegerModelsKeepTheirOptimum) {
  std::mt19937 g(20261230);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int fixings = 0;
  for (int trial = 0; trial < 150; trial++) {
    SCOPED_TRACE(trial);
    int n = pick(4, 6), m = pick(2, 4);
    DenseMip d;
    d.n = n;
    d.m = m;
    d.a.assign(static_cast<size_t>(n) * m, 0.0);
    for (int j = 0; j < n; j++) {
      d.lb.push_back(pick(0, 3) == 0 ? -1 : 0);
      d.ub.push_back(d.lb[j] + pick(1, 3));
      d.obj.push_back(pick(-3, 3));
      d.vtype += 'I';
    }
    std::vector<double> x0(n);
    for (int j = 0; j < n; j++) x0[j] = pick(static_cast<int>(d.lb[j]), static_cast<int>(d.ub[j]));
    for (int i = 0; i < m; i++) {
      double act = 0;
      for (int j = 0; j < n; j++) {
        double v = pick(0, 2) == 0 ? 0 : pick(-3, 3);
        d.a[static_cast<size_t>(i) * n + j] = v;
        act += v * x0[j];
      }
      int kind = pick(0, 5);
      d.sense += kind == 0 ? '=' : kind < 4 ? '<' : '>';
      d.rhs.push_back(d.sense[i] == '=' ? act : d.sense[i] == '<' ? act + pick(0, 3) : act - pick(0, 3));
    }
    // Plant: the last column copies another with one coefficient and the
    // cost moved against it, or its mirror image.
    int src = pick(0, n - 2), last = n - 1, sign = pick(0, 1) ? 1 : -1;
    for (int i = 0; i < m; i++) {
      double v = d.at(i, src);
      if (d.sense[i] == '<' && pick(0, 2) == 0) v += 1;
      if (d.sense[i] == '>' && pick(0, 2) == 0) v -= 1;
      d.a[static_cast<size_t>(i) * n + last] = sign * v;
    }
    d.obj[last] = sign * (d.obj[src] + pick(0, 2));
    // Keep x0 feasible after the plant.
    for (int i = 0; i < m; i++) {
      double act = 0;
      for (int j = 0; j < n; j++) act += d.at(i, j) * x0[j];
      if (d.sense[i] == '=') d.rhs[i] = act;
      else if (d.sense[i] == '<') d.rhs[i] = std::max(d.rhs[i], act);
      else d.rhs[i] = std::min(d.rhs[i], act);
    }
    double want = 0, got = 0;
    ASSERT_TRUE(enumoptimum(d, &want));
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = reduce(h, DOMINATED);
    ASSERT_NE(pm, nullptr);
    for (int j = 0; j < n; j++) fixings += pm->colcnt[j] == -2;
    ASSERT_GT(postsolveall(h, pm, d, &got), 0);
    EXPECT_EQ(got, want);
  }
  EXPECT_GT(fixings, 40);
}

// Rows longer than 50 entries go through the group method. Even trials:
// a knapsack, a packing row that implies every upper bound and a cover
// row over 60 binaries in pairs of twins of different costs (the
// dominating side). Odd trials: set cover rows over 60 binaries, where
// the upper bounds follow from the costs and the cover rows, so the
// columns are found as the dominated side.
TEST_F(DomRed, LongRowsKeepTheOptimum) {
  std::mt19937 g(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  for (int trial = 0; trial < 8; trial++) {
    SCOPED_TRACE(trial);
    int n = 60;
    std::vector<double> w(n), c(n), cov(n);
    for (int j = 0; j < n; j += 2) {
      w[j] = w[j + 1] = pick(1, 9);
      c[j] = -pick(1, 9);
      c[j + 1] = c[j] + pick(0, 2);
      cov[j] = cov[j + 1] = pick(0, 1);
    }
    DenseMip d = mip(n, {w, std::vector<double>(n, 1.0), cov}, "<<>", {100, 1, 1}, c, std::vector<double>(n, 0.0),
                     std::vector<double>(n, 1.0), std::string(n, 'B'));
    if (trial % 2) {
      std::vector<std::vector<double>> rows(3, std::vector<double>(n, 0.0));
      for (int j = 0; j < n; j++) {
        c[j] = pick(1, 9);
        rows[0][j] = 1;
        rows[1 + pick(0, 1)][j] = pick(0, 2) ? 1 : 0;
      }
      d = mip(n, rows, ">>>", {1, 1, 1}, c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
              std::string(n, 'B'));
    }
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = reduce(h, DOMINATED);
    ASSERT_NE(pm, nullptr);
    int fixed = 0;
    for (int j = 0; j < n; j++) fixed += pm->colcnt[j] == -2;
    EXPECT_GT(fixed, 0);
    Solved want = plain(d);
    ASSERT_EQ(want.status, TVK_OPTIMAL);
    expectoptimum(h, pm, d, want.obj);
  }
}

// ---- Dual slack fixing -------------------------------------------------------

struct SlackCase {
  std::string name;
  DenseMip d;
  int col;     // the integer column
  double at;   // where it is fixed; NAN when it stays
};

std::vector<SlackCase> slackcases() {
  std::vector<SlackCase> c;
  DenseMip base = mip(2, {{1, 1}}, "=", {5}, {1, 0}, {0, 0}, {3, 10}, "IC");
  c.push_back({"LoweredToItsLowerBound", base, 0, 0.0});
  DenseMip up = base;
  up.obj[0] = -1;
  c.push_back({"RaisedToItsUpperBound", up, 0, 3.0});
  c.push_back({"SlackInASecondEquality",
               mip(3, {{1, 1, 0}, {0, 1, 1}}, "==", {5, 6}, {1, 0, 0}, {0, 0, 0}, {3, 10, 10}, "ICI"), 0, NAN});
  // x0 also in -x0 + x2 <= 1: lowering x0 would tighten that row.
  c.push_back({"BlockedBelowByAnInequality",
               mip(3, {{1, 1, 0}, {-1, 0, 1}}, "=<", {5, 1}, {1, 0, -1}, {0, 0, 0}, {3, 10, 3}, "ICI"), 0, NAN});
  // x2 unbounded above with coefficient -1 leaves no finite minimum, so x0
  // is not lowered (x2 itself may go to its lower bound).
  c.push_back({"UnboundedColumnInTheRow",
               mip(3, {{1, 1, -1}}, "=", {5}, {1, 0, 1}, {0, 0, 0}, {3, 10, 1e30}, "ICI"), 0, NAN});
  // The slack cannot absorb the move: x0 must be at least 2.
  c.push_back({"SlackTooSmall", mip(2, {{1, 1}}, "=", {12}, {1, 0}, {0, 0}, {3, 10}, "IC"), 0, NAN});
  return c;
}

TEST_F(DomRed, DualSlackFixesIntegersTheSlacksCanAbsorb) {
  for (const SlackCase &c : slackcases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = loaddense(c.d);
    tvk::PresolveModel *pm = reduce(h, DUALSLACK);
    ASSERT_NE(pm, nullptr);
    if (std::isnan(c.at)) {
      EXPECT_GT(pm->colcnt[c.col], 0);
    } else {
      EXPECT_EQ(pm->colcnt[c.col], -2);
      EXPECT_EQ(pm->lb[c.col], c.at);
    }
    Solved want = plain(c.d);
    ASSERT_EQ(want.status, TVK_OPTIMAL);
    expectoptimum(h, pm, c.d, want.obj);
  }
}

// Lot-sizing-like equalities: integer batches, continuous stock and
// shortage columns as slacks, costs of both signs.
DenseMip slackmodel(std::mt19937 &g) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int periods = pick(2, 3), ints = 2;
  int n = periods * (ints + 2);
  DenseMip d;
  d.n = n;
  for (int t = 0; t < periods; t++) {
    for (int k = 0; k < ints; k++) {
      d.lb.push_back(0);
      d.ub.push_back(pick(1, 3));
      d.obj.push_back(pick(-3, 4));
      d.vtype += 'I';
    }
    for (int k = 0; k < 2; k++) {
      d.lb.push_back(0);
      d.ub.push_back(pick(1, 6) + 0.5);
      d.obj.push_back(pick(-1, 2) * 0.5);
      d.vtype += 'C';
    }
  }
  auto col = [&](int t, int k) { return t * (ints + 2) + k; };
  for (int t = 0; t < periods; t++) {
    std::vector<double> r(n, 0.0);
    for (int k = 0; k < ints; k++) r[col(t, k)] = pick(1, 3) * (pick(0, 3) ? 1 : -1);
    r[col(t, ints)] = pick(0, 1) ? 1 : -1;
    r[col(t, ints + 1)] = pick(0, 1) ? 1.5 : -1;
    d.a.insert(d.a.end(), r.begin(), r.end());
    d.sense += '=';
    d.rhs.push_back(pick(-2, 4));
  }
  // A capacity row over the integers of every period.
  std::vector<double> cap(n, 0.0);
  for (int t = 0; t < periods; t++)
    for (int k = 0; k < ints; k++) cap[col(t, k)] = pick(-1, 2);
  d.a.insert(d.a.end(), cap.begin(), cap.end());
  d.sense += pick(0, 1) ? '<' : '>';
  d.rhs.push_back(d.sense.back() == '<' ? pick(2, 6) : pick(-2, 1));
  d.m = periods + 1;
  return d;
}

TEST_F(DomRed, DualSlackOnRandomModelsKeepsTheOptimum) {
  std::mt19937 g(424242);
  int fixings = 0, feasible = 0;
  for (int trial = 0; trial < 120; trial++) {
    SCOPED_TRACE(trial);
    DenseMip d = slackmodel(g);
    Solved want = plain(d);
    if (want.status != TVK_OPTIMAL) continue;
    feasible++;
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = reduce(h, DUALSLACK);
    ASSERT_NE(pm, nullptr);
    for (int j = 0; j < d.n; j++) fixings += pm->colcnt[j] == -2;
    expectoptimum(h, pm, d, want.obj);
  }
  EXPECT_GT(feasible, 40);
  EXPECT_GT(fixings, 20);
}

// ---- Indicator substitution --------------------------------------------------

TEST_F(DomRed, IndicatorSubstitutesTheSwitchedColumn) {
  struct C {
    std::string name;
    DenseMip d;
    std::vector<int> gone;  // columns substituted out
  };
  std::vector<C> cases;
  // 5 y + x <= 5: x = 5 - 5 y.
  cases.push_back({"ForcedAtOneRedundantAtZero",
                   mip(2, {{5, 1}, {-5, 0}}, "<<", {5, 0}, {1, -1}, {0, 0}, {1, 5}, "BC"), {1}});
  // x <= 5 y, written -5 y + x <= 0: x = 5 y.
  cases.push_back({"ForcedAtZero", mip(2, {{-5, 1}}, "<", {0}, {2, -1}, {0, 0}, {1, 5}, "BC"), {1}});
  // x enters with -1 and a cost pushing it down: x >= 4 - 4 y.
  cases.push_back({"NegativeCoefficient", mip(2, {{-4, -1}}, "<", {-4}, {3, 1}, {0, 0}, {1, 4}, "BC"), {1}});
  // Also in an equality row: never substituted.
  cases.push_back({"HeldByAnEquality",
                   mip(3, {{5, 1, 0}, {0, 1, 1}}, "<=", {5, 4}, {1, -1, 0}, {0, 0, 0}, {1, 5, 5}, "BCC"), {}});
  // A second up-lock keeps x.
  cases.push_back({"TwoUpLocks",
                   mip(3, {{5, 1, 0}, {0, 1, 1}}, "<<", {5, 4}, {1, -1, -1}, {0, 0, 0}, {1, 5, 5}, "BCC"), {}});
  // The cost opposes the move.
  cases.push_back({"CostOpposes", mip(2, {{5, 1}}, "<", {5}, {1, 1}, {0, 0}, {1, 5}, "BC"), {}});
  // A coefficient of exactly 1e-4 over a range of 1e4 qualifies.
  cases.push_back({"SmallestCoefficient", mip(2, {{1, 1e-4}}, "<", {1}, {1, -1}, {0, 0}, {1, 1e4}, "BC"), {1}});
  // Two rows switched by the same binary: both columns go, the binary stays.
  cases.push_back({"TwoRowsOneSwitch",
                   mip(3, {{3, 1, 0}, {2, 0, 1}}, "<<", {3, 2}, {1, -1, -2}, {0, 0, 0}, {1, 3, 2}, "BCI"), {1, 2}});
  for (const C &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = loaddense(c.d);
    tvk::PresolveModel *pm = reduce(h, INDICATOR);
    ASSERT_NE(pm, nullptr);
    for (int j = 0; j < c.d.n; j++) {
      bool gone = std::find(c.gone.begin(), c.gone.end(), j) != c.gone.end();
      EXPECT_EQ(pm->colcnt[j] == -3, gone) << "column " << j;
    }
    Solved want = plain(c.d);
    ASSERT_EQ(want.status, TVK_OPTIMAL);
    expectoptimum(h, pm, c.d, want.obj);
  }
}

// The substitutions happen only when they are a fiftieth of the live
// columns: 19 of 1000 are not enough, 20 are.
TEST_F(DomRed, IndicatorNeedsAFiftiethOfTheColumns) {
  for (int pairs : {19, 20}) {
    SCOPED_TRACE(pairs);
    int n = 1000;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs, obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
    std::string vtype(n, 'B');
    for (int p = 0; p < pairs; p++) {
      std::vector<double> r(n, 0.0);
      r[2 * p] = 4;
      r[2 * p + 1] = 1;
      rows.push_back(r);
      sense += '<';
      rhs.push_back(4);
      ub[2 * p + 1] = 4;
      vtype[2 * p + 1] = 'C';
      obj[2 * p] = 1;
      obj[2 * p + 1] = -1;
    }
    // The other columns in one long row that switches nothing.
    std::vector<double> r(n, 0.0);
    for (int j = 2 * pairs; j < n; j++) r[j] = 1;
    rows.push_back(r);
    sense += '<';
    rhs.push_back(10);
    DenseMip d = mip(n, rows, sense, rhs, obj, lb, ub, vtype);
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = reduce(h, INDICATOR);
    ASSERT_NE(pm, nullptr);
    int gone = 0;
    for (int j = 0; j < n; j++) gone += pm->colcnt[j] == -3;
    EXPECT_EQ(gone, pairs == 20 ? 20 : 0);
  }
}

// Facility-location-like models: open binaries switch the supply columns
// through big-M rows, demand rows hold the supplies from below.
DenseMip facility(std::mt19937 &g, bool integral) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int sites = pick(2, 3);
  int n = 2 * sites;
  DenseMip d;
  d.n = n;
  for (int s = 0; s < sites; s++) {
    d.lb.push_back(0);
    d.ub.push_back(1);
    d.obj.push_back(pick(1, 6));
    d.vtype += 'B';
  }
  for (int s = 0; s < sites; s++) {
    d.lb.push_back(0);
    d.ub.push_back(pick(1, 3));
    d.obj.push_back(-pick(0, 3));
    d.vtype += integral ? 'I' : 'C';
  }
  auto row = [&](std::vector<double> r, char s, double b) {
    d.a.insert(d.a.end(), r.begin(), r.end());
    d.sense += s;
    d.rhs.push_back(b);
  };
  for (int s = 0; s < sites; s++) {
    std::vector<double> r(n, 0.0);
    double cap = d.ub[sites + s];
    if (pick(0, 1)) {
      r[s] = -cap;  // supply <= cap * open
      r[sites + s] = 1;
      row(r, '<', 0);
    } else {
      r[s] = cap;  // supply <= cap * (1 - closed)
      r[sites + s] = 1;
      row(r, '<', cap);
    }
  }
  std::vector<double> dem(n, 0.0), budget(n, 0.0);
  for (int s = 0; s < sites; s++) dem[sites + s] = 1, budget[s] = pick(1, 3);
  row(dem, '>', pick(1, 3));
  row(budget, '<', pick(2, 5));
  d.m = sites + 2;
  return d;
}

TEST_F(DomRed, IndicatorOnRandomModelsKeepsTheOptimum) {
  std::mt19937 g(99);
  int substituted = 0;
  for (int trial = 0; trial < 120; trial++) {
    SCOPED_TRACE(trial);
    bool integral = trial % 2 == 0;
    DenseMip d = facility(g, integral);
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = reduce(h, INDICATOR);
    ASSERT_NE(pm, nullptr);
    for (int j = 0; j < d.n; j++) substituted += pm->colcnt[j] == -3;
    if (integral) {
      double want = 0, got = 0;
      bool any = enumoptimum(d, &want);
      int points = postsolveall(h, pm, d, &got);
      EXPECT_EQ(points > 0, any);
      if (any) {
        EXPECT_EQ(got, want);
      }
    } else {
      Solved want = plain(d);
      if (want.status != TVK_OPTIMAL) continue;
      expectoptimum(h, pm, d, want.obj);
    }
  }
  EXPECT_GT(substituted, 60);
}

// ---- Through the whole presolve ------------------------------------------------

// Models of all three kinds solved with the default settings and without
// presolve reach the same optimum; the default solution satisfies the
// model.
TEST_F(DomRed, DefaultsMatchTheSolveWithoutPresolve) {
  std::mt19937 g(5150);
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    DenseMip d = trial % 2 ? slackmodel(g) : facility(g, false);
    Solved want = plain(d);
    TVKmodel *h = loaddense(d);
    Solved got = optimize(h, d.n, {});
    ASSERT_EQ(got.status, want.status);
    if (want.status != TVK_OPTIMAL) continue;
    EXPECT_NEAR(got.obj, want.obj, 1e-6 * std::max(1.0, std::fabs(want.obj)));
    EXPECT_TRUE(densefeasible(d, got.x, 1e-6));
  }
}

}  // namespace
