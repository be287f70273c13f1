// The barrier on the user's settings: infeasible and unbounded models end
// proven so (each is checked against a certificate from the model's own
// data), and a QP whose objective is scaled up reaches its published
// optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e30;

// Deterministic numbers for the generated models.
struct Stream {
  uint64_t s;
  double next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
  }
  double in(double a, double b) { return a + (b - a) * next(); }
  int pick(int k) { return std::min(k - 1, static_cast<int>(next() * k)); }
};

// A small random LP or convex QP with row multipliers, known by
// construction, that prove it infeasible; its costs follow the bounds, so
// that no direction improves and infeasible is the one right answer.
struct Generated {
  int n = 0, m = 0;
  std::vector<double> lb, ub, obj, rhs;
  std::string sense;
  std::vector<std::vector<double>> rows;  // dense, m x n
  std::vector<std::vector<double>> f;     // Q = f'f
  std::vector<double> y, x0, d;
};

void randombounds(Stream &r, Generated &g) {
  for (int j = 0; j < g.n; j++) {
    const double u = r.next();
    double l = 0, h = INF;
    if (u >= 0.55 && u < 0.75) h = r.in(1, 20);
    if (u >= 0.75 && u < 0.85) l = r.in(-10, 0);
    if (u >= 0.85) l = -INF;
    if (u >= 0.85 && u < 0.92) h = r.in(0, 10);
    g.lb.push_back(l);
    g.ub.push_back(h);
  }
}

double pointin(Stream &r, double l, double h) {
  if (l > -INF && h < INF) return r.in(l, h);
  if (l > -INF) return l + r.in(0, 5);
  if (h < INF) return h - r.in(0, 5);
  return r.in(-5, 5);
}

void randomrows(Stream &r, Generated &g) {
  const char senses[] = "<<<>=";
  for (int i = 0; i < g.m; i++) {
    g.sense += senses[r.pick(5)];
    std::vector<double> a(g.n, 0.0);
    const double density = r.in(0.1, 0.4);
    for (int j = 0; j < g.n; j++)
      if (r.next() < density) a[j] = r.in(-10, 10);
    a[r.pick(g.n)] += 1.0;
    g.rows.push_back(a);
  }
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0;
  for (size_t k = 0; k < a.size(); k++) s += a[k] * b[k];
  return s;
}

// Right-hand sides that x0 satisfies, with some slack on inequalities.
void sidesfor(Stream &r, Generated &g) {
  for (int i = 0; i < g.m; i++) {
    const double ax = dot(g.rows[i], g.x0), s = r.in(0, 3);
    g.rhs.push_back(g.sense[i] == '<' ? ax + s : g.sense[i] == '>' ? ax - s : ax);
  }
}

// Q = f'f from k random sparse rows.
void randomq(Stream &r, Generated &g, int k) {
  for (int t = 0; t < k; t++) {
    std::vector<double> row(g.n, 0.0);
    for (int j = 0; j < g.n; j++)
      if (r.next() < 0.25) row[j] = r.in(-3, 3);
    g.f.push_back(row);
  }
}

// Costs that follow the bounds leave no improving direction; random ones
// may add one, and then the model is infeasible and its dual too.
enum Costs { FOLLOWBOUNDS, RANDOMCOSTS };

Generated infeasiblemodel(uint64_t seed, bool qp, Costs costs = FOLLOWBOUNDS) {
  Stream r{seed};
  Generated g;
  g.n = 8 + r.pick(33);
  g.m = 4 + r.pick(std::max(2, g.n - 3));
  randombounds(r, g);
  randomrows(r, g);
  for (int j = 0; j < g.n; j++) g.x0.push_back(pointin(r, g.lb[j], g.ub[j]));
  sidesfor(r, g);
  // Multipliers on a few rows and on the last one, whose coefficients are
  // chosen so that y'A has the signs the bounds can hold from below.
  const int last = g.m - 1;
  g.sense[last] = '<';
  g.y.assign(g.m, 0.0);
  for (int t = 0; t < 2 + r.pick(4); t++) {
    const int i = r.pick(last);
    const double v = r.in(0.2, 3);
    g.y[i] = g.sense[i] == '<' ? v : g.sense[i] == '>' ? -v : (r.next() < 0.5 ? v : -v);
  }
  g.y[last] = 1;
  std::vector<double> target(g.n, 0.0);
  for (int j = 0; j < g.n; j++) {
    if (r.next() < 0.5) continue;
    const bool lo = g.lb[j] > -INF, hi = g.ub[j] < INF;
    target[j] = lo && hi ? r.in(-3, 3) : lo ? r.in(0, 3) : hi ? r.in(-3, 0) : 0.0;
  }
  double low = 0, yb = 0;
  for (int j = 0; j < g.n; j++) {
    double s = target[j];
    for (int i = 0; i < last; i++) s -= g.y[i] * g.rows[i][j];
    g.rows[last][j] = s;
    if (target[j] != 0) low += target[j] * (target[j] > 0 ? g.lb[j] : g.ub[j]);
  }
  for (int i = 0; i < last; i++) yb += g.y[i] * g.rhs[i];
  g.rhs[last] = low - std::pow(10.0, r.in(-3, 0.5)) - yb;
  for (int j = 0; j < g.n; j++) {
    const double c = r.in(0, 5);
    if (costs == RANDOMCOSTS) g.obj.push_back(2 * c - 5);
    else g.obj.push_back(g.lb[j] > -INF ? c : g.ub[j] < INF ? -c : 0.0);
  }
  if (qp) randomq(r, g, 2 + r.pick(std::max(1, g.n / 2 - 1)));
  return g;
}

// A small random LP or convex QP with a feasible point x0 and a direction
// d, both known by construction, along which the objective falls without
// end: A d within the row senses, d within the directions the bounds leave
// open, Q d = 0 (the rows of f are orthogonal to d) and c'd < 0.
Generated unboundedmodel(uint64_t seed, bool qp) {
  Stream r{seed};
  Generated g;
  g.n = 8 + r.pick(33);
  g.m = 4 + r.pick(std::max(2, g.n - 3));
  randombounds(r, g);
  g.d.assign(g.n, 0.0);
  std::vector<int> support;
  for (int j = 0; j < g.n; j++) {
    const bool lo = g.lb[j] > -INF, hi = g.ub[j] < INF;
    if (r.next() < 0.2 || (lo && hi)) continue;
    g.d[j] = lo ? r.in(0.2, 2) : hi ? -r.in(0.2, 2) : r.in(-2, 2);
    support.push_back(j);
  }
  if (support.empty()) {
    g.lb[0] = 0, g.ub[0] = INF, g.d[0] = 1;
    support.push_back(0);
  }
  randomrows(r, g);
  // One coefficient of each row on the support sets a.d: 0 on '=' rows,
  // at most 0 on '<' and at least 0 on '>' rows.
  for (int i = 0; i < g.m; i++) {
    std::vector<double> &a = g.rows[i];
    double want = 0;
    if (g.sense[i] != '=' && r.next() < 0.5) want = g.sense[i] == '<' ? -r.in(0, 2) : r.in(0, 2);
    const int j = support[r.pick(static_cast<int>(support.size()))];
    a[j] = 0;
    a[j] = (want - dot(a, g.d)) / g.d[j];
  }
  for (int j = 0; j < g.n; j++) g.x0.push_back(pointin(r, g.lb[j], g.ub[j]));
  sidesfor(r, g);
  for (int j = 0; j < g.n; j++) g.obj.push_back(r.in(-5, 5));
  const int j = support[r.pick(static_cast<int>(support.size()))];
  g.obj[j] = 0;
  g.obj[j] = (-std::pow(10.0, r.in(-3, 0.5)) - dot(g.obj, g.d)) / g.d[j];
  if (qp) {
    randomq(r, g, 2 + r.pick(std::max(1, g.n / 2 - 1)));
    const double dd = dot(g.d, g.d);
    for (std::vector<double> &row : g.f) {
      const double t = dot(row, g.d) / dd;
      for (int k = 0; k < g.n; k++) row[k] -= t * g.d[k];
    }
  }
  return g;
}

struct BarrierDefaults : ModelHost {
  void load(const Generated &g) {
    TVKfreemodel(model);
    model = nullptr;
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (int j = 0; j < g.n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < g.m; i++)
        if (g.rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(g.rows[i][j]);
        }
    }
    std::vector<int> len(g.n);
    for (int j = 0; j < g.n; j++) len[j] = (j + 1 < g.n ? beg[j + 1] : static_cast<int>(ind.size())) - beg[j];
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKloadmodel(env, &m, "generated", g.n, g.m, 1, 0.0, g.obj.data(), g.sense.c_str(), g.rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), g.lb.data(), g.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
    adopt(m);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int a = 0; a < g.n; a++)
      for (int b = a; b < g.n; b++) {
        double q = 0;
        for (const auto &row : g.f) q += row[a] * row[b];
        if (q == 0) continue;
        // x'Qx/2 takes Q_aa/2 on the square and Q_ab once per pair.
        qr.push_back(a);
        qc.push_back(b);
        qv.push_back(a == b ? q / 2 : q);
      }
    if (!qv.empty()) {
      ASSERT_EQ(TVKaddqpterms(model, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()), 0);
      ASSERT_EQ(TVKupdatemodel(model), 0);
    }
  }
  int solve(bool crossoveroff, bool presolveoff = false) {
    TVKenv *e = TVKgetenv(model);
    if (crossoveroff) {
      EXPECT_EQ(TVKsetintparam(e, "Method", 2), 0);
      EXPECT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
    }
    if (presolveoff) {
      EXPECT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    }
    EXPECT_EQ(TVKoptimize(model), 0);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    return status;
  }
};

TEST_F(BarrierDefaults, KleeMintyCutIsProvedInfeasibleWithoutCrossover) {
  // The plain iteration drove the duals of this LP to 1e9 with a primal
  // residual stuck at 0.16 and gave up with "Numerical trouble"; the
  // homogeneous form proves it infeasible.
  const std::string f = shareddatafile("lp-regressions", "km_inf.mps");
  if (f.empty()) GTEST_SKIP() << "no regression data";
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
  adopt(m);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "InfUnbdInfo", 1), 0);
  // The proof on the presolved model comes back as infeasible or, after
  // presolve's dual reductions, infeasible or unbounded: both are right.
  const int status = solve(true);
  EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << "status " << status;
  const tvktest::ModelData d = tvktest::readmodeldata(model);
  // R0 minus R4 reads 4 C0 + 2 C1 + 8 C2 <= -0.626 over x >= 0.
  std::vector<double> y(d.m, 0.0);
  y[0] = 1;
  y[4] = -1;
  EXPECT_EQ(tvktest::farkasfails(d, y), "") << "the model is not the infeasible one expected";
  std::vector<double> farkas(d.m, 0.0);
  if (TVKgetdblattrarray(model, "FarkasDual", 0, d.m, farkas.data()) == 0) {
    EXPECT_EQ(tvktest::farkasfails(d, farkas), "");
  }
}

// Generated infeasible models on which the barrier ended without a
// verdict: LPs with the barrier and no crossover, QPs on the defaults. The
// plain iteration of the first ones ended in numerical trouble; on the QPs
// of seeds 6, 8 and 44 the homogeneous form ran too, but its raw measures
// carry x'Qx / tau, and it stopped sub-optimal or in numerical trouble;
// seed 44 went on in that form only after the plain run had ended, and the
// stall rule, counting its iterations and its best iterate from the plain
// run, stopped it early.
struct GeneratedCase {
  bool qp;
  uint64_t seed;
};

const GeneratedCase GENERATED[] = {{false, 1}, {false, 5}, {false, 16}, {true, 32},
                                   {true, 38},  {true, 6},  {true, 8},   {true, 44}};

TEST_F(BarrierDefaults, GeneratedInfeasibleModelsAreProvedInfeasible) {
  for (const GeneratedCase &c : GENERATED) {
    SCOPED_TRACE(testing::Message() << (c.qp ? "QP" : "LP") << ", seed " << c.seed);
    const Generated g = infeasiblemodel(c.seed, c.qp);
    load(g);
    ASSERT_EQ(tvktest::farkasfails(tvktest::readmodeldata(model), g.y), "");
    const int status = solve(!c.qp);
    EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << "status " << status;
  }
}

// Q d from the terms q x_r x_c the model stores: the largest entry of
// (Q + Q') d against the largest term it is made of.
double curvaturealong(const tvktest::ModelData &d, const std::vector<double> &dir) {
  std::vector<double> hd(d.n, 0.0);
  double size = 0;
  for (size_t k = 0; k < d.qval.size(); k++) {
    hd[d.qrow[k]] += d.qval[k] * dir[d.qcol[k]];
    hd[d.qcol[k]] += d.qval[k] * dir[d.qrow[k]];
    size = std::max({size, std::fabs(d.qval[k] * dir[d.qcol[k]]), std::fabs(d.qval[k] * dir[d.qrow[k]])});
  }
  double most = 0;
  for (double v : hd) most = std::max(most, std::fabs(v));
  return most / std::max(1.0, size);
}

// Generated models with a feasible point and an improving direction, both
// checked from the model data. The convex QPs ended sub-optimal in the
// homogeneous form, which tested the objectives and the dual residual with
// their quadratic terms; seed 2, an LP solved by the barrier alone, never
// had a feasible iterate before its ray, so its verdict needs the model's
// rows to be shown consistent. With presolve on, its dual reductions leave
// an unbounded model infeasible or unbounded.
struct UnboundedCase {
  bool qp;
  uint64_t seed;
  bool presolveoff;
};

const UnboundedCase UNBOUNDED[] = {{true, 31, false}, {true, 90, true}, {true, 149, true}, {false, 2, true}};

TEST_F(BarrierDefaults, GeneratedUnboundedModelsAreProvedUnbounded) {
  for (const UnboundedCase &c : UNBOUNDED) {
    SCOPED_TRACE(testing::Message() << (c.qp ? "QP" : "LP") << ", seed " << c.seed
                                    << (c.presolveoff ? ", Presolve 0" : ""));
    const Generated g = unboundedmodel(c.seed, c.qp);
    load(g);
    const tvktest::ModelData d = tvktest::readmodeldata(model);
    ASSERT_LE(tvktest::primalviolations(d, g.x0).primal, 1e-9);
    ASSERT_EQ(tvktest::rayfails(d, g.d), "");
    ASSERT_LE(curvaturealong(d, g.d), 1e-9);
    const int status = solve(!c.qp, c.presolveoff);
    if (c.presolveoff) EXPECT_EQ(status, TVK_UNBOUNDED);
    else EXPECT_TRUE(status == TVK_UNBOUNDED || status == TVK_INF_OR_UNBD) << "status " << status;
  }
}

// LPs without a feasible point (row multipliers prove it) and with random
// costs: the barrier alone, without presolve, found a direction along
// which their objective falls and called them unbounded. A model without a
// feasible point is not unbounded, whatever direction its objective falls
// along.
TEST_F(BarrierDefaults, ModelsWithoutAFeasiblePointAreNotCalledUnbounded) {
  for (uint64_t seed : {5, 7, 38, 125}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Generated g = infeasiblemodel(seed, false, RANDOMCOSTS);
    load(g);
    ASSERT_EQ(tvktest::farkasfails(tvktest::readmodeldata(model), g.y), "");
    EXPECT_EQ(solve(true, true), TVK_INFEASIBLE);
  }
}

TEST_F(BarrierDefaults, QpWithItsObjectiveScaledUpReachesTheScaledOptimum) {
  // CVXQP1_M with c and Q times 1e3: the barrier stalled 5e-7 away from
  // the optimum and ended "Sub-optimal termination" after 210 iterations,
  // while the model as published takes 16.
  const std::string f = shareddatafile("qp-regressions", "CVXQP1_M_x1e3.mps.gz");
  if (f.empty()) GTEST_SKIP() << "no regression data";
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
  adopt(m);
  ASSERT_EQ(TVKoptimize(model), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  const tvktest::ModelData d = tvktest::readmodeldata(model);
  std::vector<double> x(d.n), pi(d.m);
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, d.n, x.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(model, "Pi", 0, d.m, pi.data()), 0);
  // The gradient c + (Q + Q')x from the terms q x_r x_c.
  std::vector<double> grad(d.obj);
  for (size_t t = 0; t < d.qval.size(); t++) {
    grad[d.qrow[t]] += d.qval[t] * x[d.qcol[t]];
    grad[d.qcol[t]] += d.qval[t] * x[d.qrow[t]];
  }
  // Published optimum of CVXQP1_M (Maros-Meszaros table), times 1e3.
  const double optimum = 1.0875116e9;
  EXPECT_NEAR(tvktest::objectivevalue(d, x), optimum, 1e-6 * optimum);
  // Rows and bounds hold; the reduced costs grad - A'pi have the signs
  // their bounds allow, measured against the terms they are made of.
  EXPECT_LE(tvktest::primalviolations(d, x).primal, 1e-6);
  for (int j = 0; j < d.n; j++) {
    double rc = grad[j], rcsize = std::max(1.0, std::fabs(grad[j]));
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      rc -= d.val[e] * pi[d.ind[e]];
      rcsize = std::max(rcsize, std::fabs(d.val[e] * pi[d.ind[e]]));
    }
    const double slack = 1e-4 * std::max(1.0, std::fabs(x[j]));
    // Away from its lower bound rc may not be positive, away from its
    // upper one not negative.
    const double wrongsign = std::max(x[j] > d.lb[j] + slack ? rc : 0.0, x[j] < d.ub[j] - slack ? -rc : 0.0);
    EXPECT_LE(wrongsign, 1e-5 * rcsize) << "column " << j;
  }
}

}  // namespace
