// Recovery and control steps of the QP simplex, through the folder's
// internal headers: the rollback along the pivot history after a singular
// refactorisation, the binary128 run that takes over the double record,
// the accuracy test of the factor between refactorisations and the stall
// check with its perturbation. Results are checked against the model's own
// data (feasibility of the point, the optimum of an independent solve).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace {

using tvk::LpWork;
using tvk::Model;

// The record's matrix arrays are views of the system's problem data; the
// tests change them for one step and put them back.
template <class P> P *mut(const P *p) { return const_cast<P *>(p); }

// A strictly convex QP of n columns in [0, 4] and m rows a'x <= b with
// b >= 1 (x = 0 is feasible), from a fixed linear congruential sequence,
// so that every run sees the same model. Terms (2 + (j mod 3)) x_j^2 and
// 0.5 x_j x_(j+1): a diagonally dominant Hessian.
struct Generated {
  int n, m;
  std::vector<double> c, lb, ub, rhs;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<int> qr, qc;
  std::vector<double> qv;
  Generated(int n_, int m_) : n(n_), m(m_) {
    unsigned s = 12345;
    auto next = [&] {
      s = s * 1103515245u + 12345u;
      return static_cast<double>((s >> 8) & 0xffff) / 65536.0;
    };
    for (int j = 0; j < n; j++) {
      c.push_back(-4 + 3 * next());
      lb.push_back(0);
      ub.push_back(4);
      qr.push_back(j), qc.push_back(j), qv.push_back(2 + j % 3);
      if (j + 1 < n) qr.push_back(j), qc.push_back(j + 1), qv.push_back(0.5);
    }
    rows.resize(m);
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n; j++)
        if (next() < 0.3) rows[i].push_back({j, 0.5 + next()});
      rhs.push_back(1 + 2 * next());
    }
  }
  TVKmodel *build(TVKenv *env) const {
    TVKmodel *md = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &md, "gen", n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (const auto &r : rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto &e : r) ind.push_back(e.first), val.push_back(e.second);
      EXPECT_EQ(TVKaddconstr(md, static_cast<int>(ind.size()), ind.data(), val.data(), '<', rhs[&r - &rows[0]],
                             nullptr),
                0);
    }
    EXPECT_EQ(TVKaddqpterms(md, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()), 0);
    EXPECT_EQ(TVKupdatemodel(md), 0);
    TVKenv *me = TVKgetenv(md);
    TVKsetintparam(me, "Presolve", 0);
    TVKsetintparam(me, "ScaleFlag", 0);
    TVKsetintparam(me, "TORV_PAR_QPSDCHECK", 0);
    TVKsetintparam(me, "Method", 1);
    return md;
  }
  // c'x plus the sum of the quadratic terms, as the user wrote them.
  double objective(const std::vector<double> &x) const {
    double f = 0;
    for (int j = 0; j < n; j++) f += c[j] * x[j];
    for (size_t t = 0; t < qv.size(); t++) f += qv[t] * x[qr[t]] * x[qc[t]];
    return f;
  }
  // Largest violation of the bounds and rows.
  double infeasibility(const std::vector<double> &x) const {
    double worst = 0;
    for (int j = 0; j < n; j++) worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
    for (int i = 0; i < m; i++) {
      double a = 0;
      for (auto &e : rows[i]) a += e.second * x[e.first];
      worst = std::max(worst, a - rhs[i]);
    }
    return worst;
  }
};

// A convex fit: the point nearest to samples of a concave curve among the
// points whose second differences are not negative. The dual flavour's
// second mode spends most of its pivots in major cycles on it.
TVKmodel *convexfit(TVKenv *env, int n, double bound = 1e30) {
  std::vector<double> c(n), lb(n, -bound), ub(n, bound);
  for (int j = 0; j < n; j++) c[j] = -std::sin(3.0 * j / n) - 0.1 * std::cos(7.0 * j);
  TVKmodel *md = nullptr;
  EXPECT_EQ(TVKnewmodel(env, &md, "fit", n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  for (int i = 0; i + 2 < n; i++) {
    int ind[3] = {i, i + 1, i + 2};
    double val[3] = {1, -2, 1};
    EXPECT_EQ(TVKaddconstr(md, 3, ind, val, '>', 0.0, nullptr), 0);
  }
  std::vector<int> qi(n);
  std::vector<double> qv(n, 0.5);
  for (int j = 0; j < n; j++) qi[j] = j;
  EXPECT_EQ(TVKaddqpterms(md, n, qi.data(), qi.data(), qv.data()), 0);
  EXPECT_EQ(TVKupdatemodel(md), 0);
  TVKenv *me = TVKgetenv(md);
  TVKsetintparam(me, "Presolve", 0);
  TVKsetintparam(me, "ScaleFlag", 0);
  TVKsetintparam(me, "TORV_PAR_QPSDCHECK", 0);
  TVKsetintparam(me, "Method", 1);
  return md;
}

struct QpRecovery : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  Generated g{80, 40};
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    TVKsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  Model *model() { return reinterpret_cast<Model *>(h); }
  LpWork *lp() { return model()->lpwork; }
  int N() const { return g.n + g.m; }
  // The optimum of the model solved to the end on its own, and the
  // pivots that took.
  double optimum(double *iters = nullptr) {
    TVKmodel *md = g.build(env);
    EXPECT_EQ(TVKoptimize(md), 0);
    int status = 0;
    double v = 0;
    TVKgetintattr(md, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    TVKgetdblattr(md, "ObjVal", &v);
    if (iters) TVKgetdblattr(md, "IterCount", iters);
    TVKfreemodel(md);
    return v;
  }
  // Stops the model's run after the given number of pivots.
  void partial(int iters) {
    h = g.build(env);
    TVKsetdblparam(TVKgetenv(h), "IterationLimit", iters);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, TVK_ITERATION_LIMIT);
    ASSERT_NE(lp(), nullptr);
    ASSERT_NE(lp()->qpwork, nullptr);
    lp()->iterlimit = 1e100;
  }
  // |entry| of the driving variable's solved column at the position of the
  // distinguished variable.
  double drivenentry() {
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    if (q->driver < 0 || q->distinguished < 0 || w->vstat[q->distinguished] < 0) return 0;
    w->entercol = q->driver;
    if (tvk::ftranentercol<double>(w, 0, nullptr)) return 0;
    const tvk::SparseVecT<double> *c = tvk::lpvecs<double>(w).pivotcol;
    int pd = w->vstat[q->distinguished];
    if (c->count < 0) return std::fabs(c->val[pd]);
    for (int k = 0; k < c->count; k++)
      if (c->ind[k] == pd) return std::fabs(c->val[k]);
    return 0;
  }
  // A state inside a major cycle of the given mode, with updates in the
  // factor, from runs on the convex fit of n points stopped by their
  // iteration limits (the primal flavour for the first mode, the dual
  // flavour for the second); the distinguished variable, or -1.
  int cyclestate(int mode, int n) {
    for (int k = 5; k < 400; k++) {
      TVKfreemodel(h);
      h = convexfit(env, n);
      TVKsetintparam(TVKgetenv(h), "Method", mode);
      TVKsetdblparam(TVKgetenv(h), "IterationLimit", k);
      if (TVKoptimize(h)) return -1;
      LpWork *w = lp();
      if (!w || !w->qpwork || w->qpwork->mode != mode || w->qpwork->distinguished < 0) continue;
      if (tvk::getfactorupdates(w) <= 0) continue;
      // The driving variable's column must move the distinguished one
      // clearly, so that the rule for it applies whichever way it moves.
      if (drivenentry() < 1e-3) continue;
      w->iterlimit = 1e100;
      w->status = 1;
      return w->qpwork->distinguished;
    }
    return -1;
  }
  // The set of basic variables of the record.
  std::set<int> basicset() {
    std::set<int> out;
    for (int v = 0; v < 2 * lp()->n; v++)
      if (lp()->vstat[v] >= 0) out.insert(v);
    return out;
  }
  // The model columns' values of the record's current point.
  template <class T> std::vector<double> point() {
    std::vector<double> x(g.n);
    const T *xb = tvk::lpvecs<T>(lp()).xbasic;
    for (int j = 0; j < g.n; j++) {
      int s = lp()->vstat[j];
      x[j] = s >= 0 ? tvk::Scalar<T>::todouble(xb[s]) : tvk::qpnbvalue<T>(lp(), j);
    }
    return x;
  }
};

// Every basis the run passes through, by iteration, seen from the
// simplex callback.
struct Trail {
  Model *model = nullptr;
  std::vector<std::set<int>> bases;
};

int trailcb(TVKmodel *, void *, int where, void *usrdata) {
  if (where != TVK_CB_SIMPLEX) return 0;
  Trail *t = static_cast<Trail *>(usrdata);
  LpWork *lp = t->model->lpwork;
  std::set<int> b;
  for (int v = 0; v < 2 * lp->n; v++)
    if (lp->vstat[v] >= 0) b.insert(v);
  size_t it = static_cast<size_t>(lp->runiters);
  if (t->bases.size() <= it) t->bases.resize(it + 1);
  t->bases[it] = b;
  return 0;
}

TEST_F(QpRecovery, ASingularBasisRollsBackToABasisOfTheRun) {
  // The run stands for the second flavour of a solve (its start came
  // after iterations of the first); the first flavour instead ends in
  // numerical trouble and leaves the basis to the other. After more than
  // four singular bases in double arithmetic with Quad not 0, the restored
  // basis goes to the binary128 instance.
  struct Case {
    int second, before, quad, status;
  };
  for (Case c : {Case{1, 0, -1, 1}, Case{1, 4, -1, tvk::LPS_TOQUAD}, Case{1, 4, 0, 1}, Case{0, 0, -1, TVK_NUMERIC}}) {
    SCOPED_TRACE(c.second * 100 + c.before * 10 + c.quad);
    TVKfreemodel(h);
    h = g.build(env);
    TVKsetintparam(TVKgetenv(h), "Quad", c.quad);
    Trail trail{model(), {}};
    ASSERT_EQ(TVKsetcallbackfunc(h, trailcb, &trail), 0);
    TVKsetdblparam(TVKgetenv(h), "IterationLimit", 40);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, TVK_ITERATION_LIMIT);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    int n = g.n, Nn = N();
    int histlen = q->histlen;
    ASSERT_GT(histlen, 20);
    // Make the basis singular: a basic x_j's column put in twice, by
    // making a nonbasic x_k with an identical column basic in place of its
    // basic partner z_k. Row r of the system with only x_j and x_k
    // differing is avoided by choosing a column whose partner is basic and
    // then copying column j into column k.
    int j = -1, k = -1;
    for (int a = 0; a < n && j < 0; a++)
      if (w->vstat[a] >= 0 && w->vstat[Nn + a] < 0) j = a;
    for (int b = 0; b < n && k < 0; b++)
      if (b != j && w->vstat[b] < 0 && w->vstat[Nn + b] >= 0 && w->collen[b] >= w->collen[j]) k = b;
    ASSERT_GE(j, 0);
    ASSERT_GE(k, 0);
    std::vector<double> savedval(w->val + w->colbeg[k], w->val + w->colbeg[k] + w->collen[k]);
    std::vector<int> savedind(w->rowind + w->colbeg[k], w->rowind + w->colbeg[k] + w->collen[k]);
    int savedlen = w->collen[k];
    for (int e = 0; e < w->collen[j]; e++) {
      mut(w->rowind)[w->colbeg[k] + e] = w->rowind[w->colbeg[j] + e];
      mut(w->val)[w->colbeg[k] + e] = w->val[w->colbeg[j] + e];
    }
    mut(w->collen)[k] = w->collen[j];
    // The exchange is written into the history as a pivot of its own.
    int zk = Nn + k, oldk = w->vstat[k];
    w->vstat[k] = w->vstat[zk];
    w->vstat[zk] = -3;
    q->histenter[q->histlen] = k;
    q->histleave[q->histlen] = zk;
    q->histcode[q->histlen] = oldk + 20;
    q->histlen++;
    histlen = q->histlen;
    w->entercol = k;
    w->leavevar = zk;
    w->enterstatus = oldk;
    w->status = 1;
    w->refactorreason = 1;
    q->singular = c.before;
    q->startiters = c.second ? 1 : 0;
    double markowitz = w->markowitztol;
    int rc = tvk::qpbasisupdate<double>(w, nullptr);
    // The column goes back before the restored basis is factorised again.
    for (int e = 0; e < savedlen; e++) {
      mut(w->rowind)[w->colbeg[k] + e] = savedind[e];
      mut(w->val)[w->colbeg[k] + e] = savedval[e];
    }
    mut(w->collen)[k] = savedlen;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(w->status, c.status);
    EXPECT_EQ(q->singular, c.before + 1);
    if (!c.second) {
      EXPECT_EQ(q->histlen, histlen);
      continue;
    }
    EXPECT_EQ(q->handover, c.status == tvk::LPS_TOQUAD ? 1 : 0);
    EXPECT_GE(w->markowitztol, std::max(markowitz, 0.5));
    // The restored basis is the one the run had before the pivot of the
    // rollback point: the history was cut there.
    ASSERT_LT(q->histlen, histlen);
    ASSERT_GT(q->histlen, 0);
    ASSERT_LT(static_cast<size_t>(q->histlen), trail.bases.size());
    EXPECT_EQ(basicset(), trail.bases[static_cast<size_t>(q->histlen)]);
    EXPECT_EQ(static_cast<int>(basicset().size()), Nn);
    // A rollback into a major cycle fixes the partner of the point's
    // entering variable for the next cycle starts.
    int code = q->histcode[q->histlen];
    if (code > 1000) code -= 2000;
    if (code > 100) code -= 200;
    if (code <= 10) {
      ASSERT_EQ(w->ntmpfix, 1);
      EXPECT_EQ(w->stmpfixlist[0], tvk::qppartner(q->histenter[q->histlen], Nn));
    }
    // The restored basis was factorised within the same call, without a
    // second drop, unless binary128 takes it over; it is complementary again.
    if (c.status == tvk::LPS_TOQUAD) {
      EXPECT_EQ(w->refactorreason, 1);
    }
    for (int v = 0; v < Nn && q->distinguished < 0; v++) EXPECT_NE(w->vstat[v] >= 0, w->vstat[v + Nn] >= 0) << v;
  }
}

TEST_F(QpRecovery, ADistinguishedVariableInsideItsBoundsIsConfirmedThenForcedOut) {
  // The second mode keeps the dual side feasible; its distinguished
  // variable is a primal-side one.
  const int n = 40, Nn = n + n - 2;
  int d = cyclestate(1, n);
  ASSERT_GE(d, 0);
  LpWork *w = lp();
  tvk::QpWorkT<double> *q = w->qpwork;
  ASSERT_TRUE(tvk::qpprimalside(d, n, Nn));
  ASSERT_GE(w->vstat[d], 0);
  ASSERT_GE(w->vstat[tvk::qppartner(d, Nn)], 0);
  // Puts the value of d at its lower bound plus gap (or its upper bound
  // minus gap when the lower one is infinite); the status it would leave
  // with.
  auto place = [&](double gap) {
    double lo = w->lb[d], hi = w->ub[d], inf = w->infbound;
    if (lo > -inf && hi < inf) gap = std::min(gap, (hi - lo) / 4);
    tvk::lpvecs<double>(w).xbasic[w->vstat[d]] = lo > -inf ? lo + gap : hi - gap;
    return lo > -inf ? -1 : -2;
  };
  // Strictly inside its bounds the cycle has nothing left to repair there:
  // with updates in the factor the values are confirmed first, no pivot.
  place(1e-3);
  std::set<int> before = basicset();
  double iters = w->runiters;
  int trouble = w->troublescore;
  ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
  EXPECT_EQ(w->refactorreason, 6);
  EXPECT_EQ(w->runiters, iters);
  EXPECT_EQ(basicset(), before);
  EXPECT_EQ(q->distinguished, d);
  EXPECT_EQ(w->status, 1);
  // On the fresh factor it is still inside: it leaves at its nearer bound,
  // which ends the cycle, and the exit counts as numerical trouble.
  ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
  w->refactorreason = 0;
  ASSERT_EQ(tvk::getfactorupdates(w), 0);
  int near = place(1e-3);
  ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
  EXPECT_EQ(w->status, 1);
  EXPECT_EQ(w->runiters, iters + 1);
  EXPECT_EQ(w->vstat[d], near);
  EXPECT_EQ(q->distinguished, -1);
  EXPECT_EQ(w->troublescore, trouble + 1);
  // An exit that takes the trouble count past 50 gives the run up.
  d = cyclestate(1, n);
  ASSERT_GE(d, 0);
  w = lp();
  w->refactorreason = 1;
  ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
  w->refactorreason = 0;
  place(1e-3);
  w->troublescore = 50;
  EXPECT_EQ(tvk::qppivotstep<double>(w, nullptr), TVK_NUMERIC);
  // Standing on its bound it blocks there like any other position: a
  // pivot, without a refactorisation and without trouble.
  d = cyclestate(1, n);
  ASSERT_GE(d, 0);
  w = lp();
  place(0);
  iters = w->runiters;
  trouble = w->troublescore;
  ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
  EXPECT_EQ(w->refactorreason, 0);
  EXPECT_EQ(w->runiters, iters + 1);
  EXPECT_EQ(w->troublescore, trouble);
  EXPECT_EQ(w->status, 1);
}

TEST_F(QpRecovery, ADistinguishedVariableMovingAwayFromZeroIsConfirmedThenForcedOut) {
  // The first mode keeps the primal side feasible and drives a dual-side
  // distinguished variable to zero. Of its two signs, one lies on the side
  // the step moves it away from zero: that one asks for a fresh factor
  // without a pivot, and is then forced out at zero; the other blocks.
  const int n = 40, Nn = n + n - 2;
  int away = 0;
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    int d = cyclestate(0, n);
    ASSERT_GE(d, 0);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    ASSERT_FALSE(tvk::qpprimalside(d, n, Nn));
    tvk::lpvecs<double>(w).xbasic[w->vstat[d]] = sign * 1e-3;
    double iters = w->runiters;
    int trouble = w->troublescore;
    ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
    EXPECT_EQ(w->status, 1);
    if (w->refactorreason != 6) {
      EXPECT_EQ(w->runiters, iters + 1);
      continue;
    }
    away++;
    EXPECT_EQ(w->runiters, iters);
    EXPECT_EQ(q->distinguished, d);
    ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
    w->refactorreason = 0;
    tvk::lpvecs<double>(w).xbasic[w->vstat[d]] = sign * 1e-3;
    ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
    EXPECT_EQ(w->runiters, iters + 1);
    EXPECT_LT(w->vstat[d], 0);
    EXPECT_EQ(q->distinguished, -1);
    // Only the second mode counts these exits as trouble.
    EXPECT_EQ(w->troublescore, trouble);
  }
  EXPECT_EQ(away, 1);
}

// The factor as the simplex callback sees it: the largest excess of the
// update terms over the factor by the refactorisation rule of the simplex
// (2m(1.5 spikes + 2 etas) against min(4m²p, (l - 1.5m)²) once p updates
// are made), and the refactorisations made before the update limit.
struct FactorWatch {
  Model *model = nullptr;
  int outgrown = 0, early = 0, last = 0;
};

int factorcb(TVKmodel *, void *, int where, void *usrdata) {
  if (where != TVK_CB_SIMPLEX) return 0;
  FactorWatch *fw = static_cast<FactorWatch *>(usrdata);
  LpWork *lp = fw->model->lpwork;
  const tvk::LuFactorT<double> *f = lp->lufactor;
  int u = f->updatecount;
  if (u < fw->last && fw->last < f->updatelimit) fw->early++;
  fw->last = u;
  if (u < lp->partialsize) return 0;
  double m = lp->m, l = static_cast<double>(f->usize + f->lsize) - 1.5 * m;
  double a = std::min(4.0 * m * m * lp->partialsize, l * l);
  double b = m * (1.5 * static_cast<double>(f->spikennzsum) + 2.0 * static_cast<double>(f->etannz));
  if (b > a) fw->outgrown++;
  return 0;
}

TEST_F(QpRecovery, TheFactorIsRenewedWhenItsUpdatesOutgrowIt) {
  // Before each pivot the factor is fresh or its update terms are still
  // small against it; on the convex fit they outgrow it well before the
  // update limit, so renewals come early. The run still ends optimal.
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    TVKfreemodel(h);
    h = convexfit(env, 120);
    TVKsetintparam(TVKgetenv(h), "Method", method);
    FactorWatch fw{model()};
    ASSERT_EQ(TVKsetcallbackfunc(h, factorcb, &fw), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(fw.outgrown, 0);
    EXPECT_GT(fw.early, 0);
  }
}

int capturelog(char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
  return 0;
}

TEST_F(QpRecovery, TheLogLineComesOncePerDisplayIntervalWithTheObjective) {
  partial(30);
  LpWork *w = lp();
  TVKenv *me = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(me, "LogToConsole", 0), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(TVKsetlogcallbackfunc(h, capturelog, &lines), 0);
  w->outputflag = 1;
  w->rootlog = 0;
  w->headerdone = 1;
  w->loginterval = 1;
  w->lastlogtime = 0;
  w->lastlogiter = w->itercount + w->runiters - 1;
  // 5.5 seconds into the run, 5 whole intervals after the last line.
  tvk::WorkCounter wc{0, tvk::getwalltime() - 5.5, 0, 0};
  auto iterationlines = [&] {
    int k = 0;
    for (const auto &l : lines) k += l.find("e+") != std::string::npos || l.find("e-") != std::string::npos;
    return k;
  };
  tvk::qplogline<double>(w, &wc);
  ASSERT_EQ(iterationlines(), 1);
  // The line shows the iteration count and the objective of the point.
  double it = 0, obj = 0;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "%lf %lf", &it, &obj), 2);
  EXPECT_EQ(it, w->itercount + w->runiters);
  EXPECT_NEAR(obj, tvk::qpobjvalue<double>(w), 1e-6 * (1 + std::fabs(obj)));
  // The same iteration, or a later one within the same interval: nothing.
  tvk::qplogline<double>(w, &wc);
  w->runiters += 1;
  tvk::qplogline<double>(w, &wc);
  EXPECT_EQ(iterationlines(), 1);
  // The next interval: the next line.
  wc.start -= 1;
  tvk::qplogline<double>(w, &wc);
  EXPECT_EQ(iterationlines(), 2);
}

TEST_F(QpRecovery, ShortHistoriesCannotBeRolledBack) {
  partial(40);
  tvk::QpWorkT<double> *q = lp()->qpwork;
  for (int len : {0, 1, 2, 4}) {
    q->histlen = len;
    EXPECT_EQ(tvk::qprollback<double>(lp()), 0) << len;
  }
}

TEST_F(QpRecovery, TheBinary128RunTakesOverTheDoubleRecordAndFinishesTheSolve) {
  double fresh = 0;
  double best = optimum(&fresh);
  ASSERT_GT(fresh, 40);
  partial(25);
  LpWork *w = lp();
  tvk::QpWorkT<double> *d = w->qpwork;
  int histlen = d->histlen;
  ASSERT_GT(histlen, 10);
  std::vector<int> enter(d->histenter, d->histenter + histlen);
  double iters = w->runiters;
  std::set<int> basis = basicset();
  // The double run hands over as after repeated singular bases.
  d->handover = 1;
  w->status = tvk::LPS_TOQUAD;
  ASSERT_EQ(tvk::switchtoquad(w), 0);
  ASSERT_EQ(w->precision, 1);
  ASSERT_EQ(tvk::qptakeover(w), 0);
  EXPECT_EQ(w->qpwork, nullptr);
  tvk::QpWorkT<tvk::quad> *q = w->qpworkquad;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->histlen, histlen);
  EXPECT_EQ(std::vector<int>(q->histenter, q->histenter + histlen), enter);
  EXPECT_EQ(basicset(), basis);
  EXPECT_EQ(w->runiters, iters);
  // Nothing left to take over: the binary128 run would start afresh.
  EXPECT_EQ(tvk::qptakeover(w), 1);
  // The take-over as the run does it, from the double record.
  TVKfreemodel(h);
  h = nullptr;
  partial(25);
  w = lp();
  w->qpwork->handover = 1;
  basis = basicset();
  iters = w->runiters;
  ASSERT_EQ(tvk::switchtoquad(w), 0);
  ASSERT_EQ(tvk::qpsimplex<tvk::quad>(model(), nullptr), 0);
  ASSERT_EQ(w->status, TVK_OPTIMAL);
  EXPECT_EQ(w->qpwork, nullptr);
  // The iterations go on from the double run's count, and the remaining
  // pivots are fewer than a solve from the start takes.
  EXPECT_GT(w->runiters, iters);
  EXPECT_LT(w->runiters - iters, fresh);
  std::vector<double> x = point<tvk::quad>();
  EXPECT_LT(g.infeasibility(x), 1e-8);
  EXPECT_NEAR(g.objective(x), best, 1e-7 * (1 + std::fabs(best)));
}

TEST_F(QpRecovery, AnInaccurateFactorAsksForARefactorisationBetweenRefactorisations) {
  partial(30);
  LpWork *w = lp();
  tvk::QpWorkT<double> *q = w->qpwork;
  const int32_t *head = tvk::lubasishead(w->lufactor);
  // The last entered variable: a structural column with entries.
  int v = -1;
  for (int p = 0; p < N() && v < 0; p++)
    if (head[p] < g.n && w->collen[head[p]] > 1) v = head[p];
  ASSERT_GE(v, 0);
  q->lastenter = v;
  w->status = 1;
  w->refactorreason = 0;
  // Below the threshold nothing is tested.
  q->accthreshold = tvk::luupdatecount(w->lufactor) + 1;
  tvk::qpaccuracytest<double>(w, nullptr);
  EXPECT_EQ(w->refactorreason, 0);
  EXPECT_EQ(q->accthreshold, tvk::luupdatecount(w->lufactor) + 1);
  // An accurate factor: the next test comes 50 updates later.
  q->accthreshold = 0;
  tvk::qpaccuracytest<double>(w, nullptr);
  EXPECT_EQ(w->refactorreason, 0);
  EXPECT_EQ(q->accthreshold, 50);
  // The matrix changed under the factor: the column no longer comes back
  // as its unit vector.
  for (int64_t e = w->colbeg[v]; e < w->colbeg[v] + w->collen[v]; e++) mut(w->val)[e] *= 1.5;
  q->accthreshold = 0;
  tvk::qpaccuracytest<double>(w, nullptr);
  EXPECT_EQ(w->refactorreason, 6);
  EXPECT_EQ(q->accthreshold, 20);
  EXPECT_EQ(w->status, 1);
  for (int64_t e = w->colbeg[v]; e < w->colbeg[v] + w->collen[v]; e++) mut(w->val)[e] /= 1.5;
}

TEST_F(QpRecovery, AStallPerturbsTheBoundsOfTheBasicVariables) {
  partial(60);
  LpWork *w = lp();
  tvk::QpWorkT<double> *q = w->qpwork;
  int n = g.n, Nn = N();
  // The check looks only at runs longer than N pivots.
  q->startiters = w->runiters - Nn - 1;
  w->status = 1;
  q->mode = 0;
  q->nshift = 0;
  q->stalls = q->phaseswitches = 0;
  w->perturbation = 1e-4;
  std::vector<double> lb(w->lb, w->lb + 2 * Nn), ub(w->ub, w->ub + 2 * Nn);
  // The first call only takes the objective as its marker.
  q->bestobj = -1e100;
  tvk::qpstallcheck<double>(w);
  ASSERT_NE(q->bestobj, -1e100);
  EXPECT_EQ(q->stalls, 0);
  // All steps since the check point degenerate, at a checking
  // refactorisation: a stall.
  double shifts = q->boundshifts;
  w->refactorcount = 6;
  w->perturbcheckiter = w->runiters - 10;
  w->degenatcheck = w->degencount - 10;
  tvk::qpstallcheck<double>(w);
  EXPECT_EQ(q->stalls, 1);
  EXPECT_EQ(q->bestobj, -1e100);
  EXPECT_EQ(q->boundshifts, shifts + Nn);
  EXPECT_DOUBLE_EQ(w->perturbation, 3e-4);
  EXPECT_EQ(w->perturbcheckiter, w->runiters);
  // Bounds of basic x_j widened by at most the perturbation, never
  // narrowed; nonbasic variables keep theirs.
  int widened = 0;
  for (int v = 0; v < 2 * Nn; v++) {
    bool basicx = v < n && w->vstat[v] >= 0;
    if (!basicx && v < n) {
      EXPECT_EQ(w->lb[v], lb[v]);
      EXPECT_EQ(w->ub[v], ub[v]);
      continue;
    }
    if (!basicx) continue;
    EXPECT_LE(w->lb[v], lb[v]);
    EXPECT_GE(w->lb[v], lb[v] - 1e-4 - 1e-15);
    EXPECT_GE(w->ub[v], ub[v]);
    EXPECT_LE(w->ub[v], ub[v] + 1e-4 + 1e-15);
    widened += w->lb[v] < lb[v];
  }
  EXPECT_GT(widened, 0);
  // Steps that make progress are no stall.
  q->bestobj = tvk::qpobjvalue<double>(w) + 1;
  w->refactorcount = 11;
  w->perturbcheckiter = w->runiters - 10;
  w->degenatcheck = w->degencount;
  tvk::qpstallcheck<double>(w);
  EXPECT_EQ(q->stalls, 1);
  // Beyond max(30, N) stalls the run ends in numerical trouble.
  q->stalls = std::max(30, Nn);
  q->bestobj = tvk::qpobjvalue<double>(w);
  // Past two stalls the checks come every 5 x (stalls + phase switches)
  // refactorisations.
  w->refactorcount = 5 * (q->stalls + q->phaseswitches) + 1;
  w->perturbcheckiter = w->runiters - 10;
  w->degenatcheck = w->degencount - 10;
  tvk::qpstallcheck<double>(w);
  EXPECT_EQ(w->status, TVK_NUMERIC);
}

TEST_F(QpRecovery, TheObjectiveFromTheSystemMatchesTheModelsObjectiveAtTheOptimum) {
  h = g.build(env);
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    TVKsetintparam(TVKgetenv(h), "Method", method);
    TVKreset(h, 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, TVK_OPTIMAL);
    std::vector<double> x(g.n);
    TVKgetdblattrarray(h, "X", 0, g.n, x.data());
    double obj = 0;
    TVKgetdblattr(h, "ObjVal", &obj);
    EXPECT_LT(g.infeasibility(x), 1e-8);
    EXPECT_NEAR(obj, g.objective(x), 1e-9 * (1 + std::fabs(obj)));
  }
}

}  // namespace

TEST_F(QpRecovery, ASmallPivotAgainstALargeColumnEntryIsTestedAgainAtARelativeTolerance) {
  // A built state in the first mode, whose watched side is the primal one,
  // with a hand-made entering column over three basic columns x in [0, 4]:
  // a tiny entry that blocks first (ratio 1e-5 / 1e-7 = 100), a clear one
  // that blocks later (1 / 1e-3 = 1000), and a large entry that moves its
  // variable toward an infinite upper bound (it never blocks but sets the
  // largest |alpha|). The second test runs at max(pivot tolerance, 1e-12 x
  // largest |alpha|) and is taken only when it finds a leaving position.
  struct Case {
    double big;
    bool withclear;
    int leaves; // 0 the tiny entry, 1 the clear one
    double step;
  } cases[] = {
      {-1e6, true, 1, 1000}, // 1e-7 < 1e-6: the clear entry leaves instead
      {-1e4, true, 0, 100},  // 1e-12 x 1e4 is below the pivot tolerance: no second test
      {-1e6, false, 0, 100}, // the second test finds nothing: the first answer stands
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.big);
    SCOPED_TRACE(c.withclear);
    TVKfreemodel(h);
    h = nullptr;
    partial(10);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    std::vector<int> xs;
    int e = -1;
    for (int j = 0; j < g.n; j++) {
      if (w->vstat[j] >= 0) xs.push_back(j);
      else if (e < 0) e = j;
    }
    ASSERT_GE(xs.size(), 3u);
    ASSERT_GE(e, 0);
    q->mode = 0;
    q->distinguished = q->driver = q->target = -1;
    double *xb = tvk::lpvecs<double>(w).xbasic;
    for (int k = 0; k < q->ntouched; k++) q->colval[q->posvar[k]] = 0;
    q->ntouched = 0;
    auto put = [&](int j, double a, double val) {
      int p = w->vstat[j];
      q->colval[p] = a;
      q->posvar[q->ntouched++] = p;
      xb[p] = val;
      w->lb[j] = 0;
      w->ub[j] = 4;
      return p;
    };
    int tiny = put(xs[0], 1e-7, 1e-5);
    int clear = c.withclear ? put(xs[1], 1e-3, 1) : -1;
    put(xs[2], c.big, 2);
    w->ub[xs[2]] = w->infbound;
    ASSERT_GT(1e-7, std::max(w->pivottol, 1e-11));
    int pos = -1;
    double step = 0, maxalpha = 0;
    ASSERT_EQ(tvk::qpratiotest<double>(w, e, 1, -1, 0, &pos, &step, &maxalpha), 0);
    EXPECT_EQ(maxalpha, std::fabs(c.big));
    EXPECT_EQ(pos, c.leaves ? clear : tiny);
    EXPECT_NEAR(step, c.step, 1e-9 * c.step);
  }
}

TEST_F(QpRecovery, ATinyPivotOpeningAMajorCycleOnAnUpdatedFactorIsRefused) {
  // States at the start of a major cycle with updates in the factor whose
  // next pivot enters a model column with a basis change. The column of
  // the entering variable is scaled so that the same pivot has the given
  // size: below 1e-6 it is refused (no pivot, the candidate barred, no
  // cycle begun), above it is made. A shift-list entry far below its lower
  // bound has no candidate to bar: refused, it is retried on a fresh factor.
  struct Case {
    double size;
    bool shift;
  } cases[] = {{5e-8, false}, {1e-5, false}, {5e-8, true}};
  for (const Case &c : cases) {
    double size = c.size;
    SCOPED_TRACE(size);
    SCOPED_TRACE(c.shift);
    bool found = false;
    // The run stopped after k pivots; false once it ends before.
    auto stopped = [&](int k) {
      TVKfreemodel(h);
      h = g.build(env);
      TVKsetdblparam(TVKgetenv(h), "IterationLimit", k);
      int status = 0;
      if (TVKoptimize(h) || TVKgetintattr(h, "Status", &status) || status != TVK_ITERATION_LIMIT) return false;
      if (!lp() || !lp()->qpwork) return false;
      lp()->iterlimit = 1e100;
      lp()->status = 1;
      return true;
    };
    for (int k = 3; k < 400 && !found && stopped(k); k++) {
      // The unscaled step first, to learn the entering variable and pivot.
      LpWork *w = lp();
      tvk::QpWorkT<double> *q = w->qpwork;
      if (q->distinguished >= 0 || q->nshift > 0 || tvk::getfactorupdates(w) <= 0) continue;
      // The far bounds of the nonbasic columns are lifted, so that scaling
      // the entering column cannot turn the pivot into a move to its bound.
      auto lift = [&] {
        for (int j = 0; j < w->n; j++) {
          if (w->vstat[j] == -1) w->ub[j] = w->infbound;
          if (w->vstat[j] == -2) w->lb[j] = -w->infbound;
        }
      };
      auto shift = [&] {
        if (!c.shift) return true;
        for (int j = 0; j < g.n; j++)
          if (w->vstat[j] == -1) {
            q->shiftvar[0] = j;
            q->shiftval[0] = w->lb[j] - 1e12;
            q->shiftmap[j] = 0;
            q->nshift = 1;
            return true;
          }
        return false;
      };
      lift();
      if (!shift()) continue;
      double iters = w->runiters;
      if (tvk::qppivotstep<double>(w, nullptr) != 0 || w->status != 1 || w->runiters != iters + 1) continue;
      int e = q->lastenter;
      if (e < 0 || e >= w->n || w->vstat[e] < 0 || w->leavevar < 0) continue;
      double piv = std::fabs(q->colval[w->vstat[e]]);
      if (piv <= 0) continue;
      // The same state again, with e's column scaled.
      ASSERT_TRUE(stopped(k));
      w = lp();
      q = w->qpwork;
      lift();
      ASSERT_TRUE(shift());
      double s = size / piv;
      std::vector<double> saved(w->val + w->colbeg[e], w->val + w->colbeg[e] + w->collen[e]);
      for (int64_t t = w->colbeg[e]; t < w->colbeg[e] + w->collen[e]; t++) mut(w->val)[t] *= s;
      std::set<int> before = basicset();
      ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
      for (int64_t t = w->colbeg[e]; t < w->colbeg[e] + w->collen[e]; t++) mut(w->val)[t] = saved[t - w->colbeg[e]];
      EXPECT_EQ(w->status, 1);
      int d = tvk::qppartner(e, w->n);
      if (c.shift) {
        EXPECT_EQ(w->runiters, iters);
        EXPECT_EQ(basicset(), before);
        EXPECT_EQ(w->refactorreason, 6);
        EXPECT_EQ(q->nshift, 1);
      } else if (size < 1e-6) {
        EXPECT_EQ(w->runiters, iters);
        EXPECT_EQ(basicset(), before);
        EXPECT_EQ(q->distinguished, -1);
        EXPECT_EQ(q->driver, -1);
        ASSERT_GE(w->vstat[d], 0);
        EXPECT_TRUE(q->posflag[w->vstat[d]] & 2);
      } else {
        EXPECT_EQ(w->runiters, iters + 1);
        EXPECT_GE(w->vstat[e], 0);
      }
      found = true;
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(QpRecovery, AForcedExitInsideANestedSubSolveGivesTheRunUp) {
  // A distinguished variable of the second mode strictly inside its bounds
  // on a fresh factor is forced out; at a sub-solve level above 1 the test
  // gives up instead, whatever the trouble count.
  const int n = 40;
  for (int level : {0, 1, 2, 3}) {
    SCOPED_TRACE(level);
    int d = cyclestate(1, n);
    ASSERT_GE(d, 0);
    LpWork *w = lp();
    w->refactorreason = 1;
    ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
    w->refactorreason = 0;
    double lo = w->lb[d], hi = w->ub[d], inf = w->infbound, gap = 1e-3;
    if (lo > -inf && hi < inf) gap = std::min(gap, (hi - lo) / 4);
    tvk::lpvecs<double>(w).xbasic[w->vstat[d]] = lo > -inf ? lo + gap : hi - gap;
    tvk::Env *me = tvk::lpenv(w);
    int saved = me->subsolve;
    me->subsolve = level;
    double iters = w->runiters;
    int rc = tvk::qppivotstep<double>(w, nullptr);
    me->subsolve = saved;
    if (level > 1) {
      EXPECT_EQ(rc, TVK_NUMERIC);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(w->runiters, iters + 1);
      EXPECT_LT(w->vstat[d], 0);
    }
  }
}

TEST_F(QpRecovery, AStepThatMissesAFeasibleDistinguishedVariableIsChosenAgainThenEndsInTrouble) {
  // In the second mode a driving column that does not reach the
  // distinguished variable, with nothing else blocking, proves nothing
  // when that variable already lies within its bounds: the choice is made
  // again, eleven times in all, and the step then ends in numerical
  // trouble. The model is feasible (x = 0), so a verdict of infeasibility
  // would be false. The state: a cycle of the second mode whose driving
  // variable is a column x_j, on a fresh factor; for the step x_j's bound
  // in its direction is lifted and its column emptied.
  const int n = 40, Nn = n + n - 2;
  int d = -1;
  for (int k = 5; k < 300 && d < 0; k++) {
    TVKfreemodel(h);
    h = convexfit(env, n, 0.5);
    TVKsetdblparam(TVKgetenv(h), "IterationLimit", k);
    ASSERT_EQ(TVKoptimize(h), 0);
    tvk::QpWorkT<double> *q = lp()->qpwork;
    if (lp()->status != TVK_ITERATION_LIMIT || !q || q->mode != 1) continue;
    int v = q->driver;
    if (q->distinguished >= 0 && v >= 0 && v < n && (lp()->vstat[v] == -1 || lp()->vstat[v] == -2) && q->nshift == 0)
      d = q->distinguished;
  }
  ASSERT_GE(d, 0);
  LpWork *w = lp();
  tvk::QpWorkT<double> *q = w->qpwork;
  w->status = 1;
  w->iterlimit = 1e100;
  int e = q->driver;
  ASSERT_LT(w->vstat[e], 0);
  ASSERT_TRUE(tvk::qpprimalside(d, n, Nn));
  w->refactorreason = 1;
  ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
  w->refactorreason = 0;
  ASSERT_EQ(tvk::getfactorupdates(w), 0);
  ASSERT_EQ(q->singular, 0);
  double lo = w->lb[d], hi = w->ub[d], inf = w->infbound;
  ASSERT_TRUE(lo > -inf || hi < inf);
  tvk::lpvecs<double>(w).xbasic[w->vstat[d]] = lo > -inf ? lo + 1e-3 : hi - 1e-3;
  // At its lower bound it rises, at its upper bound it falls.
  bool up = w->vstat[e] == -1;
  double &own = up ? w->ub[e] : w->lb[e];
  double savedbound = own;
  own = up ? inf : -inf;
  int64_t b = w->colbeg[e];
  std::vector<double> saved(w->val + b, w->val + b + w->collen[e]);
  for (int k = 0; k < w->collen[e]; k++) mut(w->val)[b + k] = 0;
  std::set<int> before = basicset();
  double iters = w->runiters;
  int rc = tvk::qppivotstep<double>(w, nullptr);
  for (int k = 0; k < w->collen[e]; k++) mut(w->val)[b + k] = saved[k];
  own = savedbound;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(w->status, TVK_NUMERIC);
  EXPECT_EQ(q->attempts, 0);
  EXPECT_EQ(w->runiters, iters);
  EXPECT_EQ(basicset(), before);
}

TEST_F(QpRecovery, NoCandidateWithShiftsInForceStopsThereWhenAskedToStopAtARefactorisation) {
  // With a fresh factor, no candidate and shifts in force the next step
  // would remove the shifts and switch the mode; asked to stop at a
  // refactorisation, the run stops there instead, with the shifts and the
  // mode as they are.
  for (int quit : {0, 1}) {
    SCOPED_TRACE(quit);
    TVKfreemodel(h);
    h = nullptr;
    partial(30);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    w->status = 1;
    w->refactorreason = 1;
    ASSERT_EQ(tvk::qpbasisupdate<double>(w, nullptr), 0);
    w->refactorreason = 0;
    q->pivotsince = 0;
    ASSERT_EQ(tvk::getfactorupdates(w), 0);
    q->distinguished = q->driver = q->target = -1;
    for (int k = 0; k < q->nshift; k++) q->shiftmap[q->shiftvar[k]] = -1;
    q->nshift = 0;
    w->ntmpfix = 0;
    for (int p = 0; p < N(); p++) q->candval[p] = 0;
    q->ncand = 0;
    if (q->boundshifts + q->costshifts == 0) (q->mode == 0 ? q->boundshifts : q->costshifts) = 1;
    int mode = q->mode;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_REFACTORQUIT", quit), 0);
    ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
    if (quit) {
      EXPECT_EQ(w->status, tvk::LPS_REFACTORQUIT);
      EXPECT_EQ(q->mode, mode);
      EXPECT_GT(q->boundshifts + q->costshifts, 0);
    } else {
      EXPECT_EQ(w->status, 1);
      EXPECT_NE(q->mode, mode);
      EXPECT_EQ(q->boundshifts + q->costshifts, 0);
      EXPECT_EQ(w->refactorreason, 8);
    }
  }
}

TEST_F(QpRecovery, ACandidateWithinTheErrorOfTheUpdatedValuesIsConfirmedOnAFreshFactor) {
  // A major cycle starts from the largest candidate; when its infeasibility
  // is below a tenth of the error the updates may have gathered in the
  // basic values, no pivot is made and a fresh factor recomputes them.
  // The same state with a small error estimate pivots.
  auto state = [&](int k) {
    TVKfreemodel(h);
    h = nullptr;
    partial(k);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    bool cand = false;
    for (int p = 0; p < N(); p++) cand = cand || q->candval[p] > 0;
    return tvk::getfactorupdates(w) > 0 && q->distinguished < 0 && q->nshift == 0 && w->ntmpfix == 0 && cand;
  };
  int k = 2;
  while (k < 200 && !state(k)) k++;
  ASSERT_LT(k, 200);
  for (double errest : {1e30, 0.0}) {
    SCOPED_TRACE(errest);
    ASSERT_TRUE(state(k));
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    w->status = 1;
    q->errest = errest;
    std::set<int> before = basicset();
    std::vector<int> stat(w->vstat, w->vstat + 2 * N());
    double iters = w->runiters;
    ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
    EXPECT_EQ(w->status, 1);
    EXPECT_EQ(w->runiters, iters + 1);
    if (errest > 0) {
      EXPECT_EQ(w->refactorreason, 2);
      EXPECT_EQ(q->distinguished, -1);
      EXPECT_EQ(w->entercol, -1);
      EXPECT_EQ(std::vector<int>(w->vstat, w->vstat + 2 * N()), stat);
    } else {
      EXPECT_NE(w->refactorreason, 2);
      EXPECT_NE(std::vector<int>(w->vstat, w->vstat + 2 * N()), stat);
    }
  }
}

TEST_F(QpRecovery, AHalfDonePivotIsUndoneBeforeTheRollback) {
  // Two records stopped at the same pivot roll back to the same basis,
  // though in one of them a further pivot has exchanged its statuses
  // without a history entry yet. An entering variable of that pivot that
  // never became basic leaves nothing to undo by: no rollback.
  auto rolledback = [&](int half, int *rc) {
    TVKfreemodel(h);
    h = nullptr;
    partial(40);
    LpWork *w = lp();
    tvk::QpWorkT<double> *q = w->qpwork;
    EXPECT_GT(q->histlen, 20);
    int e = -1, L = -1;
    for (int v = 0; v < 2 * N() && e < 0; v++)
      if (w->vstat[v] < 0 && w->vstat[tvk::qppartner(v, N())] >= 0 && v != q->histenter[q->histlen - 1]) e = v;
    for (int v = 2 * N() - 1; v >= 0 && L < 0; v--)
      if (w->vstat[v] >= 0 && v != tvk::qppartner(e, N())) L = v;
    if (half == 1) {
      w->enterstatus = w->vstat[e];
      w->vstat[e] = w->vstat[L];
      w->vstat[L] = -1;
      w->leavevar = L;
    }
    if (half) w->entercol = e;
    *rc = tvk::qprollback<double>(w);
    return std::make_pair(basicset(), q->histlen);
  };
  int rc0 = 0, rc1 = 0, rc2 = 1;
  auto plain = rolledback(0, &rc0);
  auto half = rolledback(1, &rc1);
  ASSERT_EQ(rc0, 1);
  EXPECT_EQ(rc1, 1);
  EXPECT_EQ(half, plain);
  EXPECT_EQ(static_cast<int>(half.first.size()), N());
  rolledback(2, &rc2);
  EXPECT_EQ(rc2, 0);
}

TEST_F(QpRecovery, TheNextDrivingVariableMovesTheWayTheLeavingVariableLeft) {
  // Inside a major cycle the partner of the variable that left enters
  // next, in the direction that keeps the pair's sign condition: when x_j
  // or z_j fell to where it left, the partner rises; when y_i or s_i fell,
  // the partner falls (s_i pairs with -y_i). Checked at every pivot of
  // both flavours on the convex fit by the values before and after.
  const int n = 40, Nn = n + n - 2;
  int checked = 0;
  for (int method : {0, 1}) {
    for (int k = 5; k < 150; k++) {
      TVKfreemodel(h);
      h = convexfit(env, n);
      TVKsetintparam(TVKgetenv(h), "Method", method);
      TVKsetdblparam(TVKgetenv(h), "IterationLimit", k);
      ASSERT_EQ(TVKoptimize(h), 0);
      LpWork *w = lp();
      if (!w || !w->qpwork || w->status != TVK_ITERATION_LIMIT) break;
      tvk::QpWorkT<double> *q = w->qpwork;
      if (q->distinguished < 0 || q->driver < 0 || q->histlen == 0) continue;
      int L = q->histleave[q->histlen - 1];
      if (L < 0 || q->driver != tvk::qppartner(L, Nn) || w->vstat[L] >= 0) continue;
      // The value L had before the pivot: the run one pivot shorter.
      TVKmodel *prev = convexfit(env, n);
      TVKsetintparam(TVKgetenv(prev), "Method", method);
      TVKsetdblparam(TVKgetenv(prev), "IterationLimit", k - 1);
      ASSERT_EQ(TVKoptimize(prev), 0);
      LpWork *pw = reinterpret_cast<Model *>(prev)->lpwork;
      double was = pw->vstat[L] >= 0 ? tvk::lpvecs<double>(pw).xbasic[pw->vstat[L]] : NAN;
      TVKfreemodel(prev);
      double now = tvk::qpnbvalue<double>(w, L);
      if (!(std::fabs(was - now) > 1e-9)) continue;
      bool fell = now < was, rowpair = (L >= n && L < Nn) || L >= Nn + n;
      int want = rowpair == fell ? 1 : 0;
      EXPECT_EQ(q->stepdir, want) << "k " << k << " L " << L;
      // The next step moves the driving variable that way.
      int e = q->driver;
      double from = tvk::qpnbvalue<double>(w, e);
      w->iterlimit = 1e100;
      w->status = 1;
      ASSERT_EQ(tvk::qppivotstep<double>(w, nullptr), 0);
      if (w->runiters != k + 1) continue;
      double to = w->vstat[e] >= 0 ? tvk::lpvecs<double>(w).xbasic[w->vstat[e]] : tvk::qpnbvalue<double>(w, e);
      if (std::fabs(to - from) > 1e-9) {
        EXPECT_EQ(to < from, want == 1) << "k " << k << " e " << e;
      }
      checked++;
    }
  }
  EXPECT_GT(checked, 3);
}
