// Start heuristics of the primal simplex beyond the slack basis and the
// triangular crash: the penalty starting point, a coordinate descent that
// moves structurals between their bounds against a weighted sum of cost and
// squared row infeasibility; the feasibility sub-problem, the LP with a
// zero objective presolved and its presolved LP solved as a feasibility
// problem (with the LP's costs, capped, steering phase one), whose basis and
// values become the start; and the pivoting crash of large LPs, batches
// of cheap pivots priced once against the duals of the batch's start, each
// on rows no earlier pivot of the batch touched, so that the batch needs no
// factor update.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/qualitywork.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "simplex/auxlp.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "torvek_c.h"

namespace tvk {

namespace {

struct Break {
  double u;
  int row;
};

// Shell sort of the breakpoints by u: the gap starts at half the count and
// shrinks by the factor 2.2.
void shellsort(Break *b, int k) {
  int gap = k / 2;
  while (gap > 0) {
    for (int i = gap; i < k; i++) {
      Break t = b[i];
      int j = i;
      while (j >= gap && b[j - gap].u > t.u) {
        b[j] = b[j - gap];
        j -= gap;
      }
      b[j] = t;
    }
    gap = gap == 2 ? 1 : static_cast<int>(gap / 2.2);
  }
}

struct Penalty {
  LpWork *lp;
  double *x;
  double *r;
  Break *brk;
  double g;

  bool eq(int i) const { return lp->sense[i] == '='; }
  double res(int i) const { return std::fabs(r[i]) < 1e-6 ? 0.0 : r[i]; }

  // The best move u >= 0 along dir within room; 0 for none.
  double best(int j, int dir, double room) {
    double c = lp->obj[j];
    double f = 0, gg = g * c * dir;
    int k = 0;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
      int i = lp->rowind[e];
      double b = lp->val[e] * dir, ri = res(i);
      bool pen = eq(i) || ri < 0 || (ri == 0 && b > 0);
      if (pen) {
        f += b * b;
        gg -= 2 * b * ri;
      }
      if (!eq(i) && b != 0) {
        double u = ri / b;
        if (u > 1e-6 && u < room - 1e-6) brk[k++] = Break{u, static_cast<int>(e - lp->colbeg[j])};
      }
    }
    if (gg >= -1e-10) return 0;
    shellsort(brk, k);
    double lo = 0;
    for (int t = 0; t <= k; t++) {
      double hi = t < k ? brk[t].u : room;
      if (f > 0) {
        double us = -gg / (2 * f);
        if (us <= hi) return us > lo ? us : lo;
      }
      if (t == k) break;
      int64_t e = lp->colbeg[j] + brk[t].row;
      double b = lp->val[e] * dir, ri = res(lp->rowind[e]);
      // Entering or leaving the penalised set at the crossing.
      if (b > 0) {
        f += b * b;
        gg -= 2 * b * ri;
      } else {
        f -= b * b;
        gg += 2 * b * ri;
      }
      lo = hi;
    }
    if (f <= 0) return 0;
    double us = -gg / (2 * f);
    return us < room ? us : room;
  }

  double slope(int j, int dir) const {
    double s = g * lp->obj[j] * dir;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
      int i = lp->rowind[e];
      double b = lp->val[e] * dir, ri = res(i);
      if (eq(i) || ri < 0 || (ri == 0 && b > 0)) s -= 2 * b * ri;
    }
    return s;
  }
};

}  // namespace

template <class T> int penaltystart(Env *env, LpWork *lp, double *x, double *infeas, WorkCounter *work) {
  int n = lp->n, m = lp->m;
  double inf = lp->infbound, cmax = 0;
  for (int j = 0; j < n; j++) cmax = std::fmax(cmax, std::fabs(lp->obj[j]));
  int maxlen = 1;
  for (int j = 0; j < n; j++) maxlen = lp->collen[j] > maxlen ? lp->collen[j] : maxlen;
  double *r = envalloc<double>(env, static_cast<size_t>(m) + 1);
  Break *brk = envalloc<Break>(env, static_cast<size_t>(maxlen) + 1);
  EnvGuard g1(env, r), g2(env, brk);
  if (!r || !brk) return TVK_ERROR_OUT_OF_MEMORY;
  Penalty p{lp, x, r, brk, cmax > 1e6 ? 0.2 : (cmax > 100 ? 1.0 : 5.0)};
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    x[j] = st == -1 || st == -4 ? lp->lb[j] : (st == -2 ? lp->ub[j] : 0.0);
  }
  for (int i = 0; i < m; i++) r[i] = lp->rhs[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] -= lp->val[e] * x[j];
  double sum = 0;
  while (p.g > 1e-10) {
    for (int j = 0; j < n; j++) {
      int st = lp->vstat[j];
      double lo = lp->lb[j], up = lp->ub[j], e, w;
      if (st == -1) {
        e = 0;
        w = up < inf ? up - lo : inf;
      } else if (st == -2) {
        w = 0;
        e = lo > -inf ? lo - up : -inf;
      } else if (st == -3) {
        e = lo > -inf ? lo - x[j] : -inf;
        w = up < inf ? up - x[j] : inf;
      } else {
        continue;
      }
      double t = 0;
      if (w >= 1e-6 && p.slope(j, 1) < -1e-10) t = p.best(j, 1, w);
      else if (e <= -1e-6 && -p.slope(j, -1) > 1e-10) t = -p.best(j, -1, -e);
      if (t == 0 || std::fabs(t) > 1e6) continue;
      double xn = x[j] + t, old = x[j];
      if (lo > -inf && xn < lo + 1e-10) {
        x[j] = lo;
        lp->vstat[j] = -1;
      } else if (up < inf && xn > up - 1e-10) {
        x[j] = up;
        lp->vstat[j] = -2;
      } else {
        x[j] = xn;
        lp->vstat[j] = -3;
      }
      double d = x[j] - old;
      if (d == 0) continue;
      for (int64_t q = lp->colbeg[j], end = q + lp->collen[j]; q < end; q++) r[lp->rowind[q]] -= d * lp->val[q];
    }
    double obj = 0;
    for (int j = 0; j < n; j++) obj += lp->obj[j] * x[j];
    lp->dualobj = obj;
    primalcharge(lp, work, 8.0 * n + 5.0 * static_cast<double>(lp->nnz));
    sum = 0;
    for (int i = 0; i < m; i++)
      if (lp->sense[i] == '=' || r[i] < 0) sum += r[i] * r[i];
    if (sum < 1e-6) break;
    int st = checklimits(env, work);
    if (st) {
      lp->status = st;
      break;
    }
    p.g *= 0.8;
  }
  *infeas = sum;
  return 0;
}

namespace {

// ---- The feasibility sub-problem ----

template <class T> double tod(T x) { return Scalar<T>::todouble(x); }

// The sub-problem is worth a try: presolve with its dual reductions may
// run, the LP has not iterated, and its objective is neither zero nor huge
// (a piecewise-linear cost always counts).
bool feasibilitygates(const Env *env, const LpWork *lp) {
  if (env->Presolve == 0 || lp->itercount > 0 || env->PrePasses == 0 || env->DualReductions == 0 ||
      env->PreCrush != 0)
    return false;
  if (lp->pwlwork) return true;
  bool nonzero = false;
  for (int j = 0; j < lp->n; j++) {
    double c = std::fabs(lp->obj[j]);
    if (c > 1e8) return false;
    nonzero = nonzero || c != 0;
  }
  return nonzero;
}

// Whether the crash basis already looks feasible: each row's activity can
// reach its right-hand side with the nonbasic columns at their values and
// the basic singleton columns anywhere in their bounds. The sub-problem
// only pays when it does not and the LP has columns presolve can work on:
// singletons, or columns whose entries all push their rows one way.
template <class T> int crashpointfails(Env *env, LpWork *lp, bool *fails) {
  int n = lp->n, m = lp->m;
  T *lo = envalloc<T>(env, 2 * static_cast<size_t>(m) + 1);
  char *mark = envzalloc<char>(env, static_cast<size_t>(m) + 1);
  EnvArrayGuard<T> g1(env, lo);
  EnvGuard g2(env, mark);
  if (!lo || !mark) return TVK_ERROR_OUT_OF_MEMORY;
  T *hi = lo + m;
  for (int i = 0; i < m; i++) lo[i] = hi[i] = -Scalar<T>::fromdouble(lp->rhs[i]);
  int64_t singles = 0, onesigned = 0, longbasic = 0;
  for (int j = 0; j < n; j++) {
    int len = lp->collen[j];
    if (len == 0) continue;
    int64_t b = lp->colbeg[j];
    if (len == 1) {
      int i = lp->rowind[b];
      if (lp->ub[j] >= lp->infbound || mark[i]) singles++;
      else mark[i] = 1;
    }
    int st = lp->vstat[j];
    double xl, xu;
    if (st >= 0) {
      if (len >= 2) {
        longbasic++;
        continue;
      }
      xl = lp->lb[j];
      xu = lp->ub[j];
    } else {
      xl = xu = st == -1 || st == -4 ? lp->lb[j] : (st == -2 || st == -5 ? lp->ub[j] : 0.0);
    }
    int up = 0, down = 0;
    for (int64_t e = b; e < b + len; e++) {
      int i = lp->rowind[e];
      T a = Scalar<T>::fromdouble(lp->val[e]);
      bool eq = lp->sense[i] == '=';
      if (a > T(0)) {
        lo[i] += a * Scalar<T>::fromdouble(xl);
        hi[i] += a * Scalar<T>::fromdouble(xu);
      } else {
        lo[i] += a * Scalar<T>::fromdouble(xu);
        hi[i] += a * Scalar<T>::fromdouble(xl);
      }
      up += eq || a > T(0);
      down += eq || !(a > T(0));
    }
    if (up == 0 || down == 0) onesigned++;
  }
  T tol = Scalar<T>::fromdouble(lp->feastol);
  bool allrows = true;
  for (int i = 0; i < m && allrows; i++) allrows = lo[i] <= tol && (hi[i] >= -tol || lp->sense[i] != '=');
  *fails = !(allrows && longbasic == 0) && (singles > 0 || onesigned > 0);
  return 0;
}

// The LP's structural costs, kept while the sub-problem's presolve sees a
// zero objective, and put back on every exit.
template <class T> struct SavedCosts {
  Env *env;
  LpWork *lp;
  T *keep = nullptr;
  bool changed = false;

  int save() {
    int n = lp->n;
    keep = envalloc<T>(env, static_cast<size_t>(n) + 1);
    if (!keep) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) keep[j] = Scalar<T>::fromdouble(lp->obj[j]);
    for (int j = 0; j < n; j++) lp->obj[j] = 0;
    changed = true;
    return 0;
  }
  void restore() {
    if (!changed) return;
    for (int j = 0; j < lp->n; j++) lp->obj[j] = tod(keep[j]);
    changed = false;
  }
  ~SavedCosts() {
    restore();
    envfreearray(env, keep);
  }
};

// The presolved LP gets the LP's costs of its columns, scaled down so that
// none exceeds 1e4 in magnitude: they only steer its phase one.
template <class T> void presolvedcosts(AuxLp &a, const SavedCosts<T> &c) {
  Model *pre = a.model->presolved;
  const PresolveRec *rec = a.model->presolverec;
  ProblemData *pp = pre->pdata;
  int pn = pp->numvars;
  T big = 1e4;
  for (int j = 0; j < rec->mapcols && j < a.lp->n; j++) {
    int k = rec->colmap[j];
    if (k < 0 || k >= pn) continue;
    pp->obj[k] = tod(c.keep[j]);
    big = std::max(big, Scalar<T>::abs(c.keep[j]));
  }
  if (!(big > T(1e4))) return;
  T f = T(1e4) / big;
  for (int k = 0; k < pn; k++) pp->obj[k] = tod(Scalar<T>::fromdouble(pp->obj[k]) * f);
}

// The presolved sub-problem solved by the primal as a feasibility problem;
// true when it ended optimal (feasible). Infeasibility is the LP's when the
// sub-solve was sound; its other final statuses end the LP's solve too.
template <class T> bool solvefeasibility(AuxLp &a, int *rc) {
  LpWork *lp = a.lp;
  if ((*rc = auxsolve(a, 0, PDKIND_FEASIBILITY))) return false;
  int st = a.model->presolved->status;
  LpWork *sub = auxsublp(a);
  if (st == STATUS_OPTIMAL) {
    if (sub && lp->pricing < 0) {
      const PrimalPricingT<T> *pp = lpprimalpricing<T>(sub);
      if (sub->numtrouble != 0) lp->pricemode = 1;
      else if (pp && sub->pricemode > 0) lp->pricemode = sub->pricemode;
    }
    auxtakeover(a, true);
    return true;
  }
  auxtakeover(a, false);
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (st == STATUS_INFEASIBLE) {
    if (sub && auxverdictholds(a)) {
      f->fresh = 1;
      lp->status = st;
    }
  } else if (st > STATUS_OPTIMAL) {
    f->fresh = 1;
    lp->status = st;
  }
  return false;
}

// The mapped-back basis and values in the record's terms: flipped columns
// negated, values scaled, statuses fitted to the bounds, the basis
// renumbered in variable order with its ranges and letters, and the
// values away from their bounds made superbasic. False when the mapped
// statuses do not make a basis.
template <class T> int installmapped(AuxLp &a, bool *ok) {
  LpWork *lp = a.lp;
  Env *env = a.env;
  const ProblemData *pd = a.pd;
  int n = lp->n, m = lp->m;
  int32_t *st = a.basis;
  double *x = a.values;
  *ok = false;
  if (pd->colflipped == 1)
    for (int j = 0; j < n; j++) {
      if (!flippedcol(pd, j)) continue;
      x[j] = -x[j];
      if (st[j] == -2) st[j] = -1;
    }
  if (pd->colscale) {
    for (int j = 0; j < n; j++) x[j] /= pd->colscale[j];
    for (int i = 0; i < m; i++) x[n + i] *= pd->rowscale[i];
  }
  int basic = 0;
  for (int k = 0; k < n + m; k++) basic += st[k] >= 0;
  if (basic != m) return 0;
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  double inf = lp->infbound;
  int pos = 0;
  for (int k = 0; k < n + m; k++) {
    double l = lp->lb[k], u = lp->ub[k];
    bool lo = l > -inf, up = u < inf;
    int s = st[k];
    if (s >= 0) {
      f->basishead[pos] = k;
      lp->vstat[k] = pos;
      lp->rowstate[pos] = !lo && !up ? 'F' : 'N';
      pp->basicrange[pos] = static_cast<T>(up ? u - l : inf);
      pos++;
      continue;
    }
    if (lpfixedrange(lp, k)) s = -4;
    else if (!lo) s = up ? -2 : (k < n && lp->collen[k] == 0 && std::fabs(lp->obj[k]) <= lp->opttol ? -6 : -3);
    else if (!up || s == -4) s = -1;
    lp->vstat[k] = s;
  }
  f->fresh = 0;
  *ok = true;
  return marksuperbasics<T>(env, lp, x, 10 * env->FeasibilityTol);
}

}  // namespace

template <class T> int feasibilitystart(Model *model, LpWork *lp, WorkCounter *work) {
  Env *env = model->env;
  if (!feasibilitygates(env, lp) || !auxapplies(model, lp)) return 0;
  bool fails = false;
  if (int rc = crashpointfails<T>(env, lp, &fails)) return rc;
  if (!fails) return 0;
  AuxLp a;
  if (int rc = auxbegin(a, model, work)) return rc;
  SavedCosts<T> costs{env, lp};
  int rc = costs.save();
  bool mapped = false;
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (!rc) {
    int outcome = 0;
    rc = auxpresolve(a, &outcome);
    // The objective is zero: what presolve cannot tell from unboundedness
    // is infeasibility.
    if (outcome == STATUS_INF_OR_UNBD) outcome = STATUS_INFEASIBLE;
    if (!rc && outcome == 0 && model->presolverec) {
      bool optimal = true;
      if (model->presolved) {
        presolvedcosts<T>(a, costs);
        optimal = solvefeasibility<T>(a, &rc);
      }
      if (!rc && optimal) rc = auxmapback(a, true);
      mapped = !rc && optimal;
    } else if (!rc && outcome != 0) {
      f->fresh = 1;
      if (outcome == STATUS_INFEASIBLE || outcome == STATUS_TIME_LIMIT || outcome == STATUS_INTERRUPTED ||
          outcome == STATUS_WORK_LIMIT || outcome == STATUS_MEM_LIMIT)
        lp->status = outcome;
    }
  }
  costs.restore();
  int rc2 = auxend(a);
  if (!rc) rc = rc2;
  if (!rc && mapped) {
    bool ok = false;
    rc = installmapped<T>(a, &ok);
    if (ok) lp->auxstart |= AUX_FEASIBILITY;
  }
  if (env->InfUnbdInfo == 2 && lp->status == STATUS_INFEASIBLE) lp->status = 1;
  return rc;
}

namespace {

// One batch of the pivoting crash and its outcome.
enum CrashEnd { CRASH_NEXT, CRASH_STOP, CRASH_PHASE2 };

template <class T> struct Crash {
  LpWork *lp;
  PrimalPricingT<T> *pp;
  LuFactorT<T> *f;
  WorkCounter *work;
  int32_t *mark;    // m: rows touched by a pivot of the batch
  int32_t *idx;     // n + m candidates
  double *key;      // their weights
  int batches = 0, allowed = 10;
};

char crashletter(const LpWork *lp, int var, double x, double r) {
  if (lp->lb[var] <= -lp->infbound) return 'F';
  return primalletter(x, r, lp->feastol, lp->infbound);
}

bool infeas(char s) { return s == 'A' || s == 'B'; }

// The refactorisation and the basic values at a batch start; false when
// the crash ends.
template <class T> bool batchstart(Crash<T> &c, int *rc) {
  LpWork *lp = c.lp;
  for (int i = 0; i < lp->m; i++) c.mark[i] = 0;
  for (int again = 0; again < 2; again++) {
    if (lp->refactorreason == 0) lp->refactorreason = 2;
    do {
      *rc = updatebasis<T>(lp, c.work);
    } while (*rc == 1);
    if (*rc) return false;
    if (lp->status != 1) return false;
    lp->refactorreason = 0;
    if ((*rc = updateprimalvalues<T>(lp, c.work))) return false;
    if (lp->refactorreason != 1 || c.batches > 0) break;
  }
  return lp->status == 1;
}

// Moves the basic values along pivotcol by step (a flip or a pivot) and
// re-derives their letters; the position skip is left alone.
template <class T> void movealong(Crash<T> &c, T step, int skip) {
  LpWork *lp = c.lp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const SparseVecT<T> *a = v.pivotcol;
  int cnt = a->count < 0 ? lp->m : a->count;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    if (i == skip) continue;
    v.xbasic[i] -= step * a->val[t];
    char old = lp->rowstate[i];
    if (old == 'F') continue;
    char s = primalletter(Scalar<T>::todouble(v.xbasic[i]), Scalar<T>::todouble(c.pp->basicrange[i]), lp->feastol,
                          lp->infbound);
    lp->rowstate[i] = s;
    lp->ninf += (infeas(s) ? 1 : 0) - (infeas(old) ? 1 : 0);
  }
}

// The leaving variable's status by its letter and the pivot sign.
int crashleaving(char s, double al, double theta, double xp, double range, double a) {
  double big = a * (theta + 1);
  switch (s) {
    case 'N': return al < 0 ? -2 : -1;
    case 'B': return al < 0 ? (std::fabs(xp / al - theta) < big ? -1 : -2) : -1;
    case 'L': return al < 0 ? (-al * theta < a ? -1 : -2) : -1;
    case 'U': return al < 0 ? -2 : (al * theta < a ? -2 : -1);
    case 'A': return al < 0 ? -1 : (std::fabs((xp - range) / al - theta) < big ? -2 : -1);
    case 'X': return -4;
    default: return -1;
  }
}

// The candidates of a batch priced against its duals: front (free) then
// back (at a bound), each by decreasing weight. Returns their number.
template <class T> int candidates(Crash<T> &c, double tol, int costs, double *sum) {
  LpWork *lp = c.lp;
  int nm = lp->n + lp->m, nf = 0, nb = 0;
  double *fk = c.key, *bk = c.key + nm;
  int32_t *fi = c.idx, *bi = c.idx + nm;
  double ops = 0;
  *sum = 0;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    if (st != -1 && st != -2 && st != -3) continue;
    double d = Scalar<T>::todouble(primaldj<T>(lp, j, c.pp->duals, costs, &ops));
    double len = j < lp->n ? lp->collen[j] + 1.0 : 1.0;
    if (st == -3 && std::fabs(d) > tol) {
      fk[nf] = 1 / len;
      fi[nf++] = j;
    } else if ((st == -1 && d < -tol) || (st == -2 && d > tol)) {
      bk[nb] = j < lp->n ? std::fabs(d) / len : std::fabs(d);
      bi[nb++] = j;
    } else {
      continue;
    }
    *sum += std::fabs(d);
    lpvecs<T>(lp).dj[j] = static_cast<T>(d);
  }
  primalcharge(lp, c.work, ops + 3.0 * nm);
  if (nf + nb <= 999) return nf + nb;
  sortdblintdesc(nf, fk, fi);
  sortdblintdesc(nb, bk, bi);
  for (int t = 0; t < nb; t++) {
    fi[nf + t] = bi[t];
    fk[nf + t] = bk[t];
  }
  return nf + nb;
}

// A candidate meets a row an earlier pivot of the batch touched.
template <class T> bool touches(const Crash<T> &c, int j) {
  const LpWork *lp = c.lp;
  if (j >= lp->n) return c.mark[j - lp->n] != 0;
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
    if (c.mark[lp->rowind[e]]) return true;
  return false;
}

// The pivot of candidate q at entry t of pivotcol; false when the batch
// ends (its row of the inverse is dense).
template <class T> bool crashpivot(Crash<T> &c, int q, int t, T theta, double value) {
  LpWork *lp = c.lp;
  PrimalPricingT<T> *pp = c.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *a = v.pivotcol;
  int r;
  T al;
  if (a->count < 0) {
    r = t;
    al = a->val[t];
    a->val[t] = 0;
  } else {
    r = a->ind[t];
    al = a->val[t];
    a->count--;
    a->ind[t] = a->ind[a->count];
    a->val[t] = a->val[a->count];
  }
  int p = c.f->basishead[r];
  char s = lp->rowstate[r];
  double th = Scalar<T>::todouble(theta), xp = Scalar<T>::todouble(v.xbasic[r]);
  double range = Scalar<T>::todouble(pp->basicrange[r]);
  double ad = Scalar<T>::todouble(al);
  int ns = lpfixedrange(lp, p) ? -4 : crashleaving(s, ad, th, xp, range, 2 * lp->feastol);
  if (ns == -2 && lp->ub[p] >= lp->infbound) ns = -1;
  if (infeas(s)) lp->ninf--;
  // The step that puts p on the bound it leaves at.
  T step = ns == -2 ? (v.xbasic[r] - pp->basicrange[r]) / al : v.xbasic[r] / al;
  movealong(c, step, r);
  lp->vstat[p] = ns;
  lp->vstat[q] = r;
  c.f->basishead[r] = q;
  double lq = lp->lb[q], inf = lp->infbound;
  double base = lq > -inf ? value - lq : value;
  double dq = lp->enterdown ? -Scalar<T>::todouble(step) : Scalar<T>::todouble(step);
  double nx = base + dq;
  pp->basicrange[r] = static_cast<T>(lp->ub[q] < inf ? lp->ub[q] - lq : inf);
  v.xbasic[r] = static_cast<T>(nx);
  char sq = crashletter(lp, q, nx, Scalar<T>::todouble(pp->basicrange[r]));
  lp->rowstate[r] = sq;
  if (infeas(sq)) lp->ninf++;
  // Rows of the inverse's row r are closed to the rest of the batch.
  SparseVecT<T> *in = v.workvec1;
  in->count = 1;
  in->ind[0] = r;
  in->val[0] = 1;
  btranpivotrow(c.f, in, v.rho, c.work ? &c.work->work : nullptr);
  c.f->urow->count = 0;
  c.f->urowpos = -1;
  if (v.rho->count < 0) return false;
  for (int k = 0; k < v.rho->count; k++) c.mark[v.rho->ind[k]] = 1;
  return true;
}

// One batch; its end.
template <class T> CrashEnd crashbatch(Crash<T> &c, int *rc) {
  LpWork *lp = c.lp;
  PrimalPricingT<T> *pp = c.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  if (!batchstart(c, rc)) return CRASH_STOP;
  bool phase1 = lp->ninf > 0;
  if (!phase1 && lp->kindflag) return CRASH_STOP;
  int costs = phase1 ? pp->composite : 1;
  double tol = phase1 ? pp->phase1tolfactor * pp->bigm : lp->opttol;
  pp->dualstate = 0;
  computeprimalduals<T>(lp, c.work);
  lp->dualflags |= 6;
  double sum = 0;
  int k = candidates(c, tol, costs, &sum);
  if (k <= 999) return CRASH_STOP;
  lp->dualinf = sum;
  primallogline<T>(lp, c.work);
  double iters = 0;
  double inf = lp->infbound;
  for (int t = 0; t < k; t++) {
    int q = c.idx[t];
    if (touches(c, q)) continue;
    if ((*rc = primalpoll(lp, c.work)) || lp->status != 1) return CRASH_STOP;
    int st = lp->vstat[q];
    double d = Scalar<T>::todouble(v.dj[q]);
    int mode = st == -2 || (st == -3 && d > 0) ? 1 : 0;
    lp->entercol = q;
    pp->enterdj = v.dj[q];
    if ((*rc = ftranentercol<T>(lp, mode, c.work))) return CRASH_STOP;
    SparseVecT<T> *a = v.pivotcol;
    if (a->count < 0) {
      const T zt = static_cast<T>(lp->zerotol);
      int m = 0;
      for (int i = 0; i < lp->m; i++) {
        T x = a->val[i];
        a->val[i] = 0;
        if (Scalar<T>::abs(x) > zt) {
          a->ind[m] = i;
          a->val[m] = x;
          m++;
        }
      }
      a->count = m;
    }
    T theta = 0, piv = 0;
    int row = phase1 ? primalratiopiecewise<T>(lp, lp->m, a, v.xbasic, pp->basicrange, lp->rowstate, &theta, &piv,
                                               lp->feastol, lp->pivottol, inf, inf, pp->ratiowork1, pp->ratiowork2,
                                               c.work)
                     : primalratiophase2<T>(lp, lp->m, pp->ratioparam, lp->collen, c.f->basishead, a, v.xbasic,
                                            pp->basicrange, lp->feastol, lp->pivottol, inf, inf, lp->rowstate,
                                            pp->ratiowork1, pp->ratiowork2, &theta, &piv, c.work);
    double th = Scalar<T>::todouble(theta);
    double lo = lp->lb[q], up = lp->ub[q];
    double value = st == -2 ? up : (lo > -inf ? lo : 0.0);
    double range = up < inf && lo > -inf ? up - lo : inf;
    if (row < 0 && th >= inf) {
      bool noend = lp->enterdown ? (lo <= -inf && up >= inf) : up >= inf;
      if (!noend) continue;
      if (phase1) continue;
      lp->refactorreason = 7;
      lp->leaverow = lp->entercol = -1;
      return CRASH_STOP;
    }
    if (th >= range) {
      lp->vstat[q] = lp->enterdown ? -1 : -2;
      lp->runiters++;
      iters++;
      movealong(c, static_cast<T>(range), -1);
      continue;
    }
    if (row < 0) continue;
    double pv = Scalar<T>::todouble(piv);
    if (pv < 0.001 || th * pv < -0.001) continue;
    lp->runiters++;
    iters++;
    char sr = a->count < 0 ? lp->rowstate[row] : lp->rowstate[a->ind[row]];
    if (std::fabs(th) <= lp->feastol && st != -3 && sr != 'X') lp->degencount++;
    int ninf0 = lp->ninf;
    bool open = crashpivot(c, q, row, theta, value);
    if (!phase1 && lp->ninf > ninf0) return CRASH_STOP;
    if (phase1 && lp->ninf == 0) {
      if (lp->kindflag) return CRASH_STOP;
      lp->refactorreason = 8;
      lp->ninf = 0;
      c.allowed = c.batches + 2;
      return CRASH_PHASE2;
    }
    if (!open) break;
  }
  bool more = iters > 500 && iters > 0.1 * k && c.batches + 1 < c.allowed;
  return more ? CRASH_NEXT : CRASH_STOP;
}

}  // namespace

template <class T> int pivotingcrash(LpWork *lp, WorkCounter *work) {
  Env *env = factorenv(lp);
  size_t nm = static_cast<size_t>(lp->n) + lp->m;
  Crash<T> c{lp, lpprimalpricing<T>(lp), lpfactor<T>(lp), work, nullptr, nullptr, nullptr};
  c.mark = envzalloc<int32_t>(env, static_cast<size_t>(lp->m) + 1);
  c.idx = envalloc<int32_t>(env, 2 * nm + 1);
  c.key = envalloc<double>(env, 2 * nm + 1);
  EnvGuard g1(env, c.mark), g2(env, c.idx), g3(env, c.key);
  if (!c.mark || !c.idx || !c.key) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  while (c.batches < c.allowed) {
    CrashEnd e = crashbatch(c, &rc);
    c.batches++;
    if (rc) return rc;
    if (e == CRASH_STOP) break;
  }
  if (lp->refactorreason == 0) lp->refactorreason = 2;
  lp->entercol = -1;
  lp->leaverow = -3;
  return 0;
}

#define TVK_INSTANTIATE(T)                                                    \
  template int penaltystart<T>(Env *, LpWork *, double *, double *, WorkCounter *); \
  template int pivotingcrash<T>(LpWork *, WorkCounter *);                          \
  template int feasibilitystart<T>(Model *, LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
