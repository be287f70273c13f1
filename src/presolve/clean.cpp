// Clean-up of a final solution: values within round-off of simple
// fractions snapped to them, the integer part fixed and the continuous
// rest re-solved, huge values of columns without cost pulled towards zero,
// residual bound and integrality violations repaired by moves the rows can
// absorb, and rows violated only through cancellation repaired in binary128.
// A cleaned solution replaces the incumbent only when its violation did not
// grow and its objective is not worse.
//
// The row passes work on the rows as the problem data store them: every
// inequality in '<' form (a '>' row is stored negated), so that a row's
// slack is rhs - activity, at least 0 when it holds and 0 for an equality.
#include <algorithm>
#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "lp/lpopt.h"
#include "lp/lpres.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/clean.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Improves a finished solution by trial steps that are measured and then kept or undone.
// cleanupmipsol builds a Cleanup on the incumbent and calls run, which snaps fractions, may
// re-solve with fixed integers, and then goes through large values, polishing and the binary128
// repair. The steps share x, which is the incumbent itself, and saved, the state to return to;
// accept and restore keep the two in line, with V0 as the violation of saved. A changed result is
// finally recorded through recordcleanedsol. qcpcleanup works separately on continuous
// quadratically constrained models, moving single columns along a quadratic equation.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double INF = 1e30;

// The public TVK functions take this handle type for the same Model object.
TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Semi-continuous 'S' counts as continuous, while semi-integer 'N' does not.
bool continuous(char t) { return t == 'C' || t == 'S'; }

// The objective coefficient of column j in minimisation form, per unit of x_j.
double cost(const ProblemData *pd, int j) {
  // Dividing by both factors undoes scaling and sense, so a positive result means that raising x_j
  // makes the objective worse. Without an objective array every cost is 0.
  return pd->obj ? pd->obj[j] / colfactor(pd, j) / objfactor(pd) : 0.0;
}

// cleanupmipsol fills the first five fields by position, so their order must stay as it is. The
// arrays belong to run, whose guards release them.
struct Cleanup {
  Model *model;
  Env *env;
  ProblemData *pd;
  MipResult *r;
  WorkCounter *counter;
  int n = 0, m = 0;
  double sigma = 1.0, eps = 1e-6;
  double *x = nullptr;      // the incumbent, changed in place
  double *saved = nullptr;  // the state a rejected step returns to
  double *entryx = nullptr; // the incumbent as it came in
  double *slack = nullptr;  // per row, rhs - activity in stored form
  double *work = nullptr;   // a candidate vector
  int32_t *rowcount = nullptr;  // nonzeros per row
  double V0 = -1.0;         // violation of saved; below 0 until computed
  bool improved = false;
  bool quadnl = false;      // quadratic constraints or nonlinear parts
  bool resolvechosen = false;
  bool rowpasses = true;    // the data are unscaled, so the row passes read them as stored
  double fentry = 0.0, boundentry = 0.0;
  bool boundequal = false;
  double A = -1.0;          // largest |x_j| over columns without cost; below 0 until computed

  int violation(const double *v, double *out) { return maxsolvio(model, v, 1, out, nullptr, 0); }
  double objective(const double *v) {
    double f = 0.0;
    evalobj(model, v, &f);
    return f;
  }
  // Objectives are compared in minimisation form; sigma is -1 for a maximisation model and turns
  // the stored value around.
  double fold() const { return sigma * r->objval; }
  // The violation of saved is computed on first need and then reused, so whoever changes saved
  // without going through accept must mind V0 too.
  int ensurev0() { return V0 >= 0.0 ? 0 : violation(saved, &V0); }
  void save() { std::copy(x, x + n, saved); }
  void restore() { std::copy(saved, saved + n, x); }
  char type(int j) const { return pd->vtype ? pd->vtype[j] : 'C'; }
  // Bounds are stored scaled and multiplied back here, while matrix entries are divided by the row
  // and column factors.
  double lb(int j) const { return pd->lb[j] * colfactor(pd, j); }
  double ub(int j) const { return pd->ub[j] * colfactor(pd, j); }
  double coef(int64_t e) const {
    int i = pd->vind[e];
    return pd->vval[e] / rowfactor(pd, i);
  }
  double coef(int64_t e, int j) const { return coef(e) / colfactor(pd, j); }
  double rhs(int i) const { return pd->rhs[i] / rowfactor(pd, i); }
  bool equality(int i) const { return pd->sense[i] == '='; }
  void computeslacks() { computeslack(model, x, slack, 0); }
  double largestzerocost() const {
    double a = 0.0;
    for (int j = 0; j < n; j++)
      if (cost(pd, j) == 0.0) a = std::max(a, std::fabs(x[j]));
    return a;
  }
  bool allbelow(double limit, bool integersonly) const {
    // Negating the comparison makes a NaN fail the test as well.
    for (int j = 0; j < n; j++)
      if ((!integersonly || !continuous(type(j))) && !(std::fabs(x[j]) < limit)) return false;
    return true;
  }
  void setobjval(double f) { r->objval = sigma * f; }
  // Accepts x as the new saved state with violation v1.
  void accept(double v1) {
    // The objective is evaluated from x, then x becomes the state that a later restore returns to,
    // and V0 must change together with it.
    setobjval(objective(x));
    save();
    V0 = v1;
    improved = true;
  }

  int snapfractions();
  int fixedresolve(bool *accepted);
  int reducelarge();
  int resolvelarge();
  void polish();
  bool repair128();
  int run();
  int cleanlargeandpolish(bool allowsecond);
};

// ---- Values snapped to multiples of 1/1260 ----------------------------------

double gridvalue(double v) { return std::round(1260.0 * v) / 1260.0; }

// 1260 is divisible by 1 to 7, 9, 10 and 12, so halves, thirds, sevenths and the like lie on the
// grid: 0.33333334 times 1260 rounds to 420, which gives 1/3.
int Cleanup::snapfractions() {
  double D = 0.0, delta = INF;
  for (int j = 0; j < n; j++) {
    double d = std::fabs(x[j] - gridvalue(x[j]));
    // D is the largest distance that still counts as round-off, delta the smallest nonzero one;
    // together they limit which tolerances are worth trying.
    if (d < 1e-6) D = std::max(D, d);
    if (d > 0.0) delta = std::min(delta, d);
  }
  if (D == 0.0) return 0;
  double f0 = objective(x), v0 = 0.0;
  if (int rc = violation(x, &v0)) return rc;
  for (double tau : {1e-10, 1e-9, 1e-8, 1e-7, 1e-6}) {
    // Below delta no value would be snapped, so such a tolerance is skipped.
    if (tau >= delta) {
      int changed = 0;
      for (int j = 0; j < n; j++) {
        work[j] = x[j];
        double g = gridvalue(x[j]), d = std::fabs(x[j] - g);
        // From about 1e10 on, neighbouring doubles lie more than 1e-6 apart, so distances of this
        // size mean nothing there.
        if (std::fabs(x[j]) < 1e10 && d > 0.0 && d <= tau) {
          work[j] = g;
          changed++;
        }
      }
      double v1 = 0.0;
      if (changed) {
        if (int rc = violation(work, &v1)) return rc;
        double f1 = objective(work);
        // All snaps of one tolerance stand or fall together. The violation may grow by a millionth
        // or stay within 1e-10, and the objective may lose about 1e-10 relative, both measured
        // against the last accepted state.
        if (v1 <= std::max(1.000001 * v0, 1e-10) && f1 <= f0 + (1 + std::fabs(f0)) * 1e-10) {
          std::copy(work, work + n, x);
          setobjval(f1);
          improved = true;
          f0 = f1;
          v0 = v1;
        }
      }
    }
    // This tolerance already took in each eligible value, so a larger one would repeat the same
    // trial.
    if (tau > D) break;
  }
  return 0;
}

// ---- The integers fixed and the continuous part re-solved -------------------

int Cleanup::fixedresolve(bool *accepted) {
  *accepted = false;
  // The rounding goes straight into x; saved still holds the unrounded values in case the result
  // is rejected.
  for (int j = 0; j < n; j++)
    if (!continuous(type(j))) x[j] = std::floor(x[j] + 0.5);
  Model *fixed = nullptr;
  int busy = model->optimizing;
  model->optimizing = 0;
  int rc = buildfixedmodel(model, x, 0, 0, 0, &fixed);
  // The flag is put back before rc is examined, so a failed build leaves it as it was.
  model->optimizing = busy;
  if (rc) return rc;
  Env *fenv = fixed->env;
  double W = counter->work, P, C;
  int mode = env->TORV_PAR_MIPCLEANUP;
  if (mode == 2 || (mode == -1 && env->IntegralityFocus)) {
    W *= 10;
    P = m * 1e6 + n * 1e5;
    C = 1e9;
  } else {
    W *= 0.1;
    P = m * 1e4 + n * 1e3;
    C = 1e7;
  }
  // The budget is the smaller of a share of the work so far and a size term, plus a constant. With
  // m = 100, n = 200 and work 5e7 in the default case, that is min(5e6, 1.2e6) + 1e7 = 1.12e7.
  capvtimelimit(fenv, counter, std::min(W, P) + C);
  fenv->OutputFlag = -1;
  if (quadnl) {
    fenv->Method = 2;
    fenv->BarQCPConvTol = std::min(fenv->BarQCPConvTol, 1e-8);
    fenv->NonConvex = 1;
    rc = solvemodel(fixed, counter);
  } else {
    fenv->Threads = 1;
    if (fenv->Method != 0) fenv->Method = 1;
    rc = optimizelp(fixed, counter);
  }
  if (rc) {
    // A failed re-solve leaves the rounded integers; the later steps judge them.
    clearerror(env);
    freemodelinternal(&fixed);
    return 0;
  }
  // With any status but optimal, rc stays 0 and x keeps the rounded incumbent, which is then
  // judged by the same test as a re-solved one.
  if (fixed->status == TVK_OPTIMAL) rc = getlpxslack(fixed, x, nullptr);
  freemodelinternal(&fixed);
  if (rc) {
    restore();
    return 0;
  }
  double v1 = 0.0;
  if ((rc = ensurev0()) || (rc = violation(x, &v1))) return rc;
  double f = objective(x);
  // A violation below the tolerance is good enough even if it grew. The objective gets a small
  // allowance, about 1e-5 at a value of 100.
  if ((V0 >= v1 || v1 < eps) && f < fold() + (std::fabs(f) + 0.1) * 1e-7) {
    accept(v1);
    *accepted = true;
    return 0;
  }
  restore();
  return 0;
}

// ---- Large values of columns without cost pulled towards zero ---------------

int Cleanup::reducelarge() {
  if (A < 0.0) A = largestzerocost();
  // Values up to 1e5 are not considered large, and scaled data rule out the row arithmetic below.
  if (A <= 1e5 || !rowpasses) return 0;
  double *lo = envalloc<double>(env, static_cast<size_t>(std::max(m, 1)));
  double *hi = envalloc<double>(env, static_cast<size_t>(std::max(m, 1)));
  int32_t *slackcol = envalloc<int32_t>(env, static_cast<size_t>(std::max(m, 1)));
  EnvGuard g1(env, lo), g2(env, hi), g3(env, slackcol);
  if (!lo || !hi || !slackcol) return OOM;
  computeslacks();
  for (int i = 0; i < m; i++) {
    lo[i] = 0.0;
    // [lo, hi] is the window in which the slack of a row may end up: from 0 upward for an
    // inequality, exactly 0 for an equality.
    hi[i] = equality(i) ? 0.0 : INF;
    slackcol[i] = -1;
  }
  auto towardszero = [&](int j) { return (x[j] > 0 && x[j] > lb(j)) || (x[j] < 0 && x[j] < ub(j)); };
  // Slack columns widen their row's window by what moving them towards
  // zero would give back.
  for (int j = 0; j < n; j++) {
    if (type(j) != 'C' || cost(pd, j) != 0.0 || pd->vlen[j] != 1 || x[j] == 0.0 || !towardszero(j)) continue;
    int64_t e = pd->vbeg[j];
    int i = pd->vind[e];
    double a = coef(e, j);
    // The change is what the slack gains when the column goes to zero or to the bound before it.
    // For x = 5, lower bound 0 and coefficient 2 it is 10, so the window opens down to -10.
    double change = x[j] > 0 ? a * std::min(x[j], x[j] - lb(j)) : -a * std::min(-x[j], ub(j) - x[j]);
    if (change > 0)
      lo[i] -= change;
    else if (hi[i] < INF)
      hi[i] -= change;
    slackcol[i] = j;
  }
  // A recorded slack column must not move on its own in the next loop, since its room has already
  // been counted in the window of its row.
  auto isslackcol = [&](int j) { return pd->vlen[j] == 1 && slackcol[pd->vind[pd->vbeg[j]]] == j; };
  bool moved = false;
  for (int j = 0; j < n; j++) {
    char t = type(j);
    if (cost(pd, j) != 0.0 || std::fabs(x[j]) <= 1000 || t == 'N' || t == 'S' || !towardszero(j) || isslackcol(j))
      continue;
    // h is the signed step to zero, or to the bound that is met before zero.
    double h = x[j] > 0 ? std::max(lb(j), 0.0) - x[j] : std::min(ub(j), 0.0) - x[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && h != 0.0; e++) {
      int i = pd->vind[e];
      double a = coef(e, j), s = slack[i];
      if (a == 0.0) continue;
      // A row already outside its window gives no room to measure, so the column stays where it
      // is.
      if (s < lo[i] || s > hi[i]) {
        h = 0.0;
        break;
      }
      double change = -a * h;  // of the slack
      double room = change < 0 ? s - lo[i] : hi[i] - s;
      // Each row can merely shorten h and not turn it, so rows passed earlier still hold. With h =
      // -5000, coefficient -1 and 2000 of room, h becomes -2000.
      if (std::fabs(change) > room) h *= room / std::fabs(change);
    }
    // A move that does not cut the value by more than half is not worth the round-off it brings.
    if (!(std::fabs(x[j] + h) < 0.5 * std::fabs(x[j]))) continue;
    double v = x[j] + h;
    if (!continuous(t)) {
      if (std::fabs(v) > 2e9) continue;
      // An integer is rounded back towards its old value, which shortens the step and so stays
      // within the rows: moving down to 2000.5 ends at 2001.
      v = h > 0 ? std::floor(v) : std::ceil(v);
    }
    double d = v - x[j];
    if (d == 0.0) continue;
    // The slacks are kept current, so that the next column sees the room this one has used up.
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= coef(e, j) * d;
    x[j] = v;
    moved = true;
  }
  if (!moved) return 0;
  for (int i = 0; i < m; i++) {
    int j = slackcol[i];
    if (j < 0) continue;
    double a = coef(pd->vbeg[j], j), s = slack[i], xj = x[j];
    double t = xj > 0 ? std::max(0.0, lb(j)) : std::min(0.0, ub(j)), d = xj - t;
    if ((xj * a > 0 && equality(i) && s > 1e-10) || (xj * a <= 0 && s < -1e-10)) {
      bool whole = xj * a > 0 ? s < d * a : s > d * a;
      double dx = whole ? s / a : d;
      x[j] = xj + dx;
      slack[i] = s - a * dx;
    }
  }
  double v1 = 0.0;
  if (int rc = ensurev0()) return rc;
  if (int rc = violation(x, &v1)) return rc;
  double B = largestzerocost();
  // The largest value must also shrink by more than one percent, otherwise the change is undone.
  if ((V0 >= v1 || v1 < eps) && B < 0.99 * A) {
    logprintf(env, "Max x value for zero objective variables reduced from %g to %g\n", A, B);
    accept(v1);
    A = B;
    return 0;
  }
  restore();
  return 0;
}

// ---- A re-solve that prices the large values --------------------------------

int Cleanup::resolvelarge() {
  if (A < 0.0) A = largestzerocost();
  if (A <= 1e5) return 0;
  Model *sub = nullptr;
  int rc;
  // At 2 the integers are fixed at their rounded values; at higher settings the whole model is
  // copied and they stay free to move.
  if (env->TORV_PAR_REDUCEX == 2) {
    std::copy(x, x + n, work);
    for (int j = 0; j < n; j++)
      if (!continuous(type(j))) work[j] = std::floor(work[j] + 0.5);
    int busy = model->optimizing;
    model->optimizing = 0;
    rc = buildfixedmodel(model, work, 0, 0, 0, &sub);
    model->optimizing = busy;
  } else {
    rc = dupmodel(model, nullptr, &sub);
  }
  if (rc) return rc;
  TVKmodel *h = handle(sub);
  for (int j = 0; j < n && !rc; j++) {
    double c = cost(pd, j);
    if (c != 0.0) {
      // Fixing each costed column at its present value leaves the original objective unchanged,
      // whatever the other columns do.
      rc = TVKsetdblattrelement(h, "LB", j, x[j]);
      if (!rc) rc = TVKsetdblattrelement(h, "UB", j, x[j]);
      continue;
    }
    // Bounds inside 1e5 already keep this column from being large, so it needs no price.
    if (lb(j) > -1e5 && ub(j) < 1e5) continue;
    // Prices differ slightly by index, 1.1 for column 0 and 1.01 for column 90, which breaks ties
    // between equally good columns.
    double w = 1 + 1.0 / (j + 10);
    // The column keeps its sign and is priced towards zero, so its price times its value stands
    // for its absolute value; sigma makes this hold for a maximisation model too.
    if (x[j] >= 0) {
      rc = TVKsetdblattrelement(h, "Obj", j, sigma * w);
      if (!rc && lb(j) < 0) rc = TVKsetdblattrelement(h, "LB", j, 0.0);
    } else {
      rc = TVKsetdblattrelement(h, "Obj", j, -sigma * w);
      if (!rc && ub(j) > 0) rc = TVKsetdblattrelement(h, "UB", j, 0.0);
    }
  }
  // The attribute changes are pending until applied, so this has to come before the solve.
  if (!rc) rc = applypendingchanges(sub);
  if (rc) {
    freemodelinternal(&sub);
    return rc;
  }
  Env *senv = sub->env;
  capvtimelimit(senv, counter, counter->work);
  logprintf(env, "\n");
  logprintf(env, "Solving model by fixing variables with nonzero objective to reduce X\n");
  senv->OutputFlag = -1;
  bool read = false;
  if (ismip(sub)) {
    // If integer columns remain, a full solve is needed; otherwise a continuous solve is enough.
    rc = solvemodel(sub, counter);
    if (!rc && sub->status == TVK_OPTIMAL) read = TVKgetdblattrarray(h, "X", 0, n, work) == 0;
  } else {
    if (quadnl) {
      senv->Method = 2;
      senv->BarQCPConvTol = std::min(senv->BarQCPConvTol, 1e-8);
      senv->NonConvex = 1;
      rc = solvemodel(sub, counter);
    } else {
      senv->Threads = 1;
      if (senv->Method != 0) senv->Method = 1;
      rc = optimizelp(sub, counter);
    }
    if (!rc && sub->status == TVK_OPTIMAL) read = getlpxslack(sub, work, nullptr) == 0;
  }
  freemodelinternal(&sub);
  // A failed solve costs nothing but time: up to here results went to work and x was not touched.
  if (rc) {
    clearerror(env);
    return 0;
  }
  if (!read) return 0;
  std::copy(work, work + n, x);
  double v1 = 0.0;
  if ((rc = ensurev0()) || (rc = violation(x, &v1))) return rc;
  double B = largestzerocost(), f = objective(x);
  int mode = env->TORV_PAR_MIPCLEANUP;
  // Mode 2, or an integrality focus in the default mode, accepts the result without the objective
  // test.
  bool objok = f < fold() + (std::fabs(f) + 0.1) * 1e-7 || mode == 2 || (mode == -1 && env->IntegralityFocus);
  if (B < 0.99 * A && (V0 >= v1 || v1 < eps) && objok) {
    accept(v1);
    logprintf(env, "Max x value for zero objective variables reduced from %g to %g\n", A, B);
    A = B;
    return 0;
  }
  restore();
  return 0;
}

// ---- Polishing column by column ---------------------------------------------

void Cleanup::polish() {
  computeslacks();
  int32_t *count = rowcount;
  for (int i = 0; i < m; i++) count[i] = 0;
  // The counts serve to divide the permitted violation of a row among its entries.
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) count[pd->vind[e]]++;
  // E starts at 1 and counts the fractional columns that need a repair, so the objective allowance
  // T is split among them. With an objective of 99 and one such column, T is 100 * 1e-10 / 2 =
  // 5e-9.
  int E = 1;
  for (int j = 0; j < n; j++) {
    bool outside = x[j] < lb(j) || x[j] > ub(j);
    if ((outside || !continuous(type(j))) && std::fabs(x[j]) < 2e9 && x[j] != std::floor(x[j])) E++;
  }
  double T = (1 + std::fabs(objective(x))) * 1e-10 / E, share = 0.01 * eps;
  for (int j = 0; j < n; j++) {
    char t = type(j);
    double l = lb(j), u = ub(j), v = x[j], c = cost(pd, j), target, phi;
    // A semi column closer to zero than to its nonzero part is sent to zero: for l = 4 and v = 1
    // the step is -1. target is a step throughout, not a value.
    if ((t == 'S' || t == 'N') && ((l > 0 && v < l / 2) || (u < 0 && v > u / 2))) {
      target = -v;
      phi = share;
    } else if (v < l) {
      target = l - v;
      phi = share;
    } else if (v > u) {
      target = u - v;
      phi = share;
    } else if (!continuous(t)) {
      if (std::fabs(v) >= 2e9) continue;
      target = std::floor(v + 0.5) - v;
      phi = share;
    } else if (c > 1e-10 && v > l) {
      // A feasible continuous column moves towards its cheaper bound, but with phi = 0 it may use
      // existing slack and create no new violation.
      target = l - v;
      phi = 0.0;
    } else if (c < -1e-10 && v < u) {
      target = u - v;
      phi = 0.0;
    } else {
      continue;
    }
    double L = -INF, U = INF;
    // Moves that worsen the objective are capped at a cost of T; moves that improve it are not
    // limited here.
    if (c > 0) U = std::min(U, T / c);
    if (c < 0) L = std::max(L, T / c);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      // Each entry gets an equal part of phi, so all columns of a row together add at most one
      // percent of the tolerance: with eps 1e-6 and 10 entries, 1e-9 each.
      double a = coef(e, j), s = slack[i], sg = phi / std::max(count[i], 1);
      if (a > 0) {
        // The new slack s - a * move must stay at or above -sg, and for an equality also at or
        // below sg. Dividing by a negative a swaps the two limits.
        U = std::min(U, (s + sg) / a);
        if (equality(i)) L = std::max(L, (s - sg) / a);
      } else if (a < 0) {
        L = std::max(L, (s + sg) / a);
        if (equality(i)) U = std::min(U, (s - sg) / a);
      }
    }
    // Zero stays in the window, so a row that is already violated blocks the column but does not
    // push it.
    L = std::min(L, 0.0);
    U = std::max(U, 0.0);
    // If the target is out of reach, the column goes as far towards it as the window allows.
    double move = L < target && target < U ? target : (target >= U ? U : L);
    if (move == 0.0 || !std::isfinite(move) || std::fabs(move) >= INF) continue;
    x[j] = v + move;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= coef(e, j) * move;
  }
}

// ---- Rows violated through cancellation, repaired in binary128 --------------

bool Cleanup::repair128() {
  double big = 0.0;
  for (int i = 0; i < m; i++) big = std::max(big, std::fabs(rhs(i)));
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) big = std::max(big, std::fabs(coef(e, j)));
  // Doubles near 1e10 are about 2e-6 apart, so it takes data of this size for cancellation to
  // reach the usual feasibility tolerance.
  if (big <= 1e10) return false;
  quad *excess = envalloc<quad>(env, static_cast<size_t>(std::max(m, 1)));
  if (!excess) return false;
  EnvArrayGuard<quad> g(env, excess);
  // The excess is activity minus side, the opposite sign of slack. The product of two doubles fits
  // exactly into binary128, which leaves just the additions to round.
  for (int i = 0; i < m; i++) excess[i] = -static_cast<quad>(rhs(i));
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      excess[pd->vind[e]] += static_cast<quad>(coef(e, j)) * static_cast<quad>(x[j]);
  auto violated = [&](int i) {
    double v = static_cast<double>(excess[i]);
    return equality(i) ? std::fabs(v) > eps : v > eps;
  };
  int R = 0;
  for (int i = 0; i < m; i++) {
    if (!violated(i)) continue;
    // A violated equality ends the repair at once, before anything has been changed.
    if (equality(i)) return false;
    R++;
  }
  if (R == 0) return false;
  int before = R;
  std::copy(x, x + n, work);
  double objtol = (1 + std::fabs(r->objval)) * 1e-9, itol = env->IntFeasTol;
  auto pass = [&](bool integers) {
    for (int j = 0; j < n && R > 0; j++) {
      // The first pass takes the plain continuous columns, the second all others, semi-continuous
      // ones included.
      if ((type(j) != 'C') != integers) continue;
      int64_t at = -1;
      int nviol = 0;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        if (violated(pd->vind[e])) nviol++, at = e;
      // A column that touches several violated rows is passed over, so each accepted move settles
      // exactly one row.
      if (nviol != 1) continue;
      double a = coef(at, j);
      if (a == 0.0) continue;
      // The step brings the excess of the row to zero: an excess of 3 with coefficient -1.5 asks
      // for 2.
      double delta = static_cast<double>(-excess[pd->vind[at]] / static_cast<quad>(a));
      double v = work[j] + delta;
      if (!(v > lb(j) - eps && v < ub(j) + eps)) continue;
      // An integer column must land on a whole number and have a negligible cost at its new value;
      // for a continuous one it is the cost of the step that must be negligible.
      if (integers ? !(v - std::floor(v + itol) <= itol && std::fabs(v * cost(pd, j)) < objtol)
                   : !(std::fabs(delta * cost(pd, j)) < objtol))
        continue;
      bool ok = true;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && ok; e++) {
        int i = pd->vind[e];
        // Each row of the column is tested with the step before any excess is changed, so a
        // refused column leaves no trace.
        double after = static_cast<double>(excess[i] + static_cast<quad>(delta) * static_cast<quad>(coef(e, j)));
        ok = after <= eps && (!equality(i) || after >= -eps);
      }
      if (!ok) continue;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        excess[pd->vind[e]] += static_cast<quad>(delta) * static_cast<quad>(coef(e, j));
      work[j] = v;
      R--;
    }
  };
  pass(false);
  if (R > 0) pass(true);
  // A partial repair is kept as well, provided that at least one row was settled.
  if (R >= before) return false;
  std::copy(work, work + n, x);
  return true;
}

// ---- Large values, re-solve, polishing and the row repair in order ----------

int Cleanup::cleanlargeandpolish(bool allowsecond) {
  int rc = 0, mode = env->TORV_PAR_MIPCLEANUP;
  // x may have changed since the last call, so the cached largest value is dropped.
  A = -1.0;
  if (env->TORV_PAR_REDUCEX >= 1 && env->subsolve < 2 && !quadnl && n > 0 && (rc = reducelarge())) return rc;
  if (env->TORV_PAR_REDUCEX >= 2 && env->subsolve <= 1 && n > 0 && (rc = resolvelarge())) return rc;
  // Taken after the large-value steps, so the objective test below measures polishing and row
  // repair alone.
  double before = fold();
  bool changed = false;
  if (!quadnl && rowpasses) {
    polish();
    // The comparison with saved also catches rounded integers left behind by a failed re-solve.
    changed = !std::equal(x, x + n, saved);
  }
  if (env->subsolve < 2 && rowpasses && repair128()) changed = true;
  double f = objective(x);
  if (changed) {
    // In the default mode a relative objective loss above about 1e-6 undoes polishing and row
    // repair together; the other modes keep the result.
    if (mode == -1 && f > before + (std::fabs(f) + 0.1) * 1e-6) {
      restore();
      f = objective(x);
    } else {
      improved = true;
    }
  }
  if (changed) save();
  setobjval(f);
  if (fentry - f > (std::fabs(fentry) + 0.1) * 1e-5) {
    logprintf(env, "\n");
    // A gain within the proven bound is a plain improvement. One that goes past the bound
    // contradicts it and is reported as numeric trouble.
    if (sigma * boundentry <= f + (1 + std::fabs(fentry)) * 1e-10)
      logprintf(env, "Cleanup yields a better solution\n");
    else
      logprintf(env, "Warning: cleanup yields a better solution due to numeric instability\n");
    improved = true;
  }
  // The bound follows when it met the objective on entry, or when the new objective has passed it,
  // so that it does not end up on the wrong side of the incumbent.
  if (boundequal || f < sigma * boundentry) r->objbound = r->objval;
  if (!allowsecond || resolvechosen || mode != -1 || env->subsolve > 1 || quadnl) return 0;
  double v = 0.0;
  bool small = true;
  for (int j = 0; j < n && small; j++) small = std::fabs(x[j]) < 2e9;
  // A second round pays off if the solution still violates by ten tolerances or more and its
  // values are small enough to be rounded.
  if (!small || (rc = violation(x, &v)) || v < 10 * eps) return rc;
  save();
  V0 = v;
  bool accepted = false;
  if ((rc = fixedresolve(&accepted))) return rc;
  // Passing false limits the recursion to one further round.
  return accepted ? cleanlargeandpolish(false) : 0;
}

int Cleanup::run() {
  n = pd->numvars;
  m = pd->numconstrs;
  sigma = pd->modelsense == -1 ? -1.0 : 1.0;
  eps = env->FeasibilityTol;
  x = r->x;
  fentry = sigma * r->objval;
  boundentry = r->objbound;
  boundequal = r->objbound == r->objval;
  quadnl = pd->numqconstrs > 0 || pd->numnlconstrs > 0 || pd->numbilinear > 0;
  // Scaling or flipped columns make the stored rows differ from the ones the passes assume, which
  // turns those passes off.
  rowpasses = !pd->colscale && !pd->rowscale && pd->colflipped != 1;
  size_t len = static_cast<size_t>(std::max(n + m, 1));
  saved = envalloc<double>(env, len);
  work = envalloc<double>(env, len);
  slack = envalloc<double>(env, static_cast<size_t>(std::max(m, 1)));
  rowcount = envalloc<int32_t>(env, static_cast<size_t>(std::max(m, 1)));
  entryx = envalloc<double>(env, len);
  EnvGuard g1(env, saved), g2(env, work), g3(env, slack), g4(env, rowcount), g5(env, entryx);
  if (!saved || !work || !slack || !rowcount || !entryx) return OOM;
  // This copy identifies the stored solution that the cleaned one is to replace.
  std::copy(x, x + n, entryx);
  // Snapping comes before the eligibility tests, so it also applies to models for which the later
  // steps are ruled out.
  if (int rc = snapfractions()) return rc;
  int rc = 0;
  bool eligible = env->TORV_PAR_MIPCLEANUP != 0 && env->DualReductions != 0 && pd->numsos <= 0 &&
                  pd->numgenconstrs <= 0 && pd->numbilinear <= 0 && pd->numnlconstrs <= 0;
  if (eligible && env->LazyConstraints) return 0;
  for (int t = 0; eligible && t < pd->numqnz; t++)
    if (continuous(type(pd->qrow[t])) && continuous(type(pd->qcol[t]))) eligible = false;
  if (eligible) {
    save();
    // The violation is needed at once here, because the choice of a re-solve below depends on it.
    if (quadnl && (rc = violation(saved, &V0))) return rc;
    int mode = env->TORV_PAR_MIPCLEANUP;
    resolvechosen = mode == 2 || ((mode == -1 || mode == 1) &&
                                  ((quadnl && V0 > 10 * eps) || r->nodecount > 30600 || env->IntegralityFocus > 0));
    if (resolvechosen && env->subsolve <= 1 && allbelow(2e9, true)) {
      bool accepted = false;
      if ((rc = fixedresolve(&accepted))) return rc;
    }
    if ((rc = cleanlargeandpolish(true))) return rc;
  }
  if (improved && !env->LazyConstraints) return recordcleanedsol(model, counter, entryx);
  return 0;
}

}  // namespace

int recordcleanedsol(Model *model, WorkCounter *counter, const double *replaced) {
  MipResult *r = model->mipresult;
  Env *env = model->env;
  // The presolved model carries no MIP working record of a search here, so
  // the solution goes to the callback and the model's saved solutions. The
  // cleaned solution takes the place of the one it was cleaned from: kept
  // beside it, the pool would list one solution twice.
  if (int rc = invokecbmipsol(env, nullptr, nullptr, r->x, 0, 0, counter ? &counter->work : nullptr)) return rc;
  // The old entry is found by its values, which is why the caller keeps a copy from before the
  // first change.
  removesavedsol(model, replaced);
  return addsavedsol(model, r->x);
}

int cleanupmipsol(Model *model, WorkCounter *counter) {
  MipResult *r = model->mipresult;
  ProblemData *pd = model->pdata;
  if (!r || !r->x || !pd || pd->numvars <= 0) return 0;
  Cleanup c{model, model->env, pd, r, counter};
  return c.run();
}

int cleanupnlsol(Model *model, WorkCounter *) {
  Env *env = model->env;
  MipResult *r = model->mipresult;
  if (!r || !r->x) return 0;
  if (!env->TORV_PAR_MIPCLEANUP || !env->TORV_PAR_NLCLEANUP || !env->DualReductions || env->LazyConstraints)
    return 0;
  double v = 0.0;
  if (int rc = maxsolvio(model, r->x, 1, &v, nullptr, 0)) return rc;
  if (v < env->FeasibilityTol) return 0;
  // The local solve runs on the nonlinear companion of the presolved model,
  // which presolved models do not keep yet.
  return unbuilt(env, "the local nonlinear solve around a MIP solution (the presolved model keeps no nonlinear "
                      "companion model)");
}

int qcpcleanup(Model *model, double *x, WorkCounter *) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!pd || !x || !ispureqcp(model) || isqp(model) || ismip(model)) return 0;
  int n = pd->numvars, q = pd->numqconstrs;
  double eps = env->FeasibilityTol, V0 = 0.0;
  if (int rc = maxsolvio(model, x, 1, &V0, nullptr, 0)) return rc;
  if (V0 < eps || q <= 0) return 0;
  double *saved = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
  double *act = envalloc<double>(env, static_cast<size_t>(q));
  int32_t *uses = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  EnvGuard g1(env, saved), g2(env, act), g3(env, uses);
  if (!saved || !act || !uses) return OOM;
  std::copy(x, x + n, saved);
  if (int rc = computeqcslack(model, x, act)) return rc;
  // The array first receives slacks and is turned into activities, rhs minus slack.
  for (int k = 0; k < q; k++) act[k] = pd->qcrhs[k] - act[k];
  for (int p = 0; p < pd->qcqbeg[q]; p++) {
    uses[pd->qcqrow[p]]++;
    // A square counts as one use of its column and a product as one for each factor.
    if (pd->qcqcol[p] != pd->qcqrow[p]) uses[pd->qcqcol[p]]++;
  }
  auto candidate = [&](int k) {
    // Only violated inequalities without a linear part qualify; an equality falls through both
    // sense tests and gives false.
    if (pd->qclbeg[k + 1] > pd->qclbeg[k]) return false;
    return pd->qcsense[k] == '<' ? act[k] > pd->qcrhs[k] + eps : pd->qcsense[k] == '>' && act[k] < pd->qcrhs[k] - eps;
  };
  int k0 = 0;
  for (int k = 0; k < q; k++) k0 += candidate(k);
  double f0 = 0.0;
  evalobj(model, x, &f0);
  double T = (1 + std::fabs(f0)) * 1e-10;
  bool moved = false;
  for (int k = 0; k < q; k++) {
    if (!candidate(k)) continue;
    int best = -1;
    double bestv = 0.0, bestabs = -1.0;
    for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++) {
      int i = pd->qcqrow[p];
      // The column must occur as a square, in no other quadratic term and in no linear row, so
      // that moving it leaves those rows and terms alone.
      if (pd->qcqcol[p] != i || uses[i] != 1 || pd->vlen[i] != 0) continue;
      // Among the eligible columns the one with the largest absolute value is taken.
      if (std::fabs(x[i]) > bestabs) {
        best = i;
        bestv = pd->qcqval[p];
        bestabs = std::fabs(x[i]);
      }
    }
    if (best < 0 || bestv == 0.0) continue;
    // The step d solves v*d*d + B*d + g = 0, which puts the activity exactly on the side. For x*x
    // <= 4 at x = 3: v = 1, g = 5, B = 6 and the discriminant is 16.
    double v = bestv, g = act[k] - pd->qcrhs[k], B = 2 * v * x[best];
    double disc = B * B - 4 * v * g;
    if (disc < 0) continue;
    double D = std::sqrt(disc), r1, r2;
    // Each branch adds terms of equal sign, which avoids cancellation; the other root follows from
    // the product of the roots, g/v. In the example r1 = -5 and r2 = -1, so the shorter step -1
    // leads to x = 2.
    if (B <= 0) {
      r1 = (D - B) / (2 * v);
    } else {
      r1 = (-B - D) / (2 * v);
    }
    r2 = r1 != 0.0 ? g / (v * r1) : 0.0;
    double d = std::fabs(r1) <= std::fabs(r2) ? r1 : r2;
    bool towardszero = (x[best] > 0 && d < 0) || (x[best] < 0 && d > 0);
    bool wanttowards = (pd->qcsense[k] == '<' && v > 0) || (pd->qcsense[k] == '>' && v <= 0);
    // A step in the direction that would not reduce the violation is discarded.
    double move = towardszero == wanttowards ? d : 0.0;
    double c = pd->obj ? pd->obj[best] / colfactor(pd, best) / objfactor(pd) : 0.0;
    if (c != 0.0) {
      // The objective allowance is shared among the k0 violated constraints, and it limits just
      // the steps that make the objective worse.
      double M = T / (k0 + 1) / c;
      move = c > 0 ? std::min(move, M) : std::max(move, M);
    }
    if (move == 0.0) continue;
    x[best] += move;
    moved = true;
  }
  if (!moved) return 0;
  double V1 = 0.0, f1 = 0.0;
  if (int rc = maxsolvio(model, x, 1, &V1, nullptr, 0)) return rc;
  evalobj(model, x, &f1);
  // All moves are judged together, so bounds or rows upset by one of them undo the whole set.
  if (V1 <= V0 && f1 <= f0 + T) {
    if (InteriorSol *sol = model->interiorsol) {
      // The stored interior solution has to match the changed x, with its objective turned back to
      // the sense of the model.
      sol->objval = (pd->modelsense == -1 ? -1.0 : 1.0) * f1;
      if (sol->qcslack) computeqcslack(model, x, sol->qcslack);
    }
    return 0;
  }
  std::copy(saved, saved + n, x);
  return 0;
}

}  // namespace tvk
