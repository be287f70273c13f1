// Dual pricing: the basic primal values kept current (incrementally after a
// pivot, by a full solve after a refactorisation), the score of every
// primal-infeasible row and the candidate lists of full and partial
// pricing, the dual steepest-edge and devex weights, the accuracy check of
// the primal values with the Markowitz ladder, and the dual objective.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/log.h"
#include "lp/basishelp.h"
#include "lp/simplexlog.h"
#include "runtime/sort.h"
#include "simplex/dualwork.h"

namespace tvk {

namespace {

template <class T> void sortdesc(int n, T *key, int *idx);
template <> void sortdesc<double>(int n, double *key, int *idx) { sortdblintdesc(n, key, idx); }
template <> void sortdesc<quad>(int n, quad *key, int *idx) { sortdblintdescquad(n, key, idx); }

// Infeasibility of basis row i (> 0 when infeasible), with the pricing tolerance.
// Inlined into restaterow, which the row loops of the bound flips and the
// basic-value steps call per row.
template <class T> __attribute__((always_inline)) inline T rowinfeas(LpWork *lp, int i, double tol) {
  int j = lpfactor<T>(lp)->basishead[i];
  T x = xbas<T>(lp)[i];
  double l = lp->lb[j], u = lp->ub[j];
  bool guard = lp->guardinf != 0;
  if (x < fromd<T>(l - tol) && (!guard || l > -lp->infbound)) return fromd<T>(l) - x;
  if (x > fromd<T>(u + tol) && (!guard || u < lp->infbound)) return x - fromd<T>(u);
  return T(0);
}

template <class T> T scoreof(LpWork *lp, int i, T v) {
  DualPricingT<T> *p = dpr<T>(lp);
  int j = lpfactor<T>(lp)->basishead[i];
  T s = v * v / p->weight[i];
  if (p->scoremode == 1) s = s * fromd<T>(p->colweight[j] / p->rowdensity[i]);
  else if (p->scoremode == 2) s = s / fromd<T>(p->rowdensity[i]);
  if (j >= lp->n) {
    if (adaptiveorcut(lp, j - lp->n)) s = s * fromd<T>(0.9375);
  } else if (integral(lp, j)) {
    s = s * fromd<T>(1.5);
  }
  return s;
}

// The same score as a leaving row that only changed piece gets it: the
// violation narrowed and squared in double, divided by the weight in the
// record's scalar, narrowed, and scaled in double (in the double instance
// this is scoreof step by step).
template <class T> T steppedscoreof(LpWork *lp, int i, T v) {
  DualPricingT<T> *p = dpr<T>(lp);
  int j = lpfactor<T>(lp)->basishead[i];
  double vd = dbl(v);
  double s = dbl(fromd<T>(vd * vd) / p->weight[i]);
  if (p->scoremode == 1) s = s * (p->colweight[j] / p->rowdensity[i]);
  else if (p->scoremode == 2) s = s / p->rowdensity[i];
  if (j >= lp->n) {
    if (adaptiveorcut(lp, j - lp->n)) s = s * 0.9375;
  } else if (integral(lp, j)) {
    s = s * 1.5;
  }
  return fromd<T>(s);
}

// The right-hand side of the basic values: rhs minus the nonbasic columns
// at their bounds, into r (m entries).
template <class T> void basicrhs(LpWork *lp, T *r) {
  int n = lp->n, m = lp->m;
  for (int i = 0; i < m; i++) r[i] = fromd<T>(lp->rhs[i]);
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    double b;
    if (atlower(st)) b = lp->lb[j];
    else if (atupper(st)) b = lp->ub[j];
    else continue;
    if (b == 0) continue;
    T tb = fromd<T>(b);
    for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) r[lp->rowind[e]] -= tb * fromd<T>(lp->val[e]);
  }
  for (int i = 0; i < m; i++)
    if (lp->vstat[n + i] == -2 && lp->sense[i] != '=') r[i] -= fromd<T>(lp->infbound);
}

// Markowitz threshold asked for by the size ratio R and relative residual N.
double ladderthreshold(double r, double nres) {
  if (r > 1e10 || nres > 1e-8) return 0.5;
  if (r > 1e9 || nres > 4e-9) return 0.25;
  if (r > 1e8 || nres > 1e-9) return 0.125;
  if (r > 1e7 || nres > 4e-10) return 0.0625;
  if (r > 1e6 || nres > 1e-10) return 0.03125;
  return 1e-4;
}

// The exact steepest-edge weight of row i: the squared norm of row i of B^-1.
template <class T> T exactweight(LpWork *lp, int i, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  v.workvec1->count = 1;
  v.workvec1->ind[0] = i;
  v.workvec1->val[0] = T(1);
  btran(f, v.workvec1, v.workvec2, work);
  T s = 0;
  SparseVecT<T> *o = v.workvec2;
  if (o->count < 0) {
    for (int k = 0; k < lp->m; k++) s += o->val[k] * o->val[k];
  } else {
    for (int t = 0; t < o->count; t++) s += o->val[t] * o->val[t];
  }
  return s;
}

template <class T> void resetweights(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int m = lp->m;
  bool exact = lp->pricemode == 1 && !f->fresh;
  for (int i = 0; i < m; i++) {
    if (exact && lp->weightinit == 3) {
      if (p->weight[i] >= fromd<T>(1e100)) p->weight[i] = exactweight<T>(lp, i, work);
    } else if (exact) {
      p->weight[i] = exactweight<T>(lp, i, work);
    } else {
      p->weight[i] = T(1);
    }
  }
}

// Lists the rows of the full scan whose score reaches the threshold.
template <class T> void listfull(LpWork *lp) {
  DualPricingT<T> *p = dpr<T>(lp);
  T thr = fromd<T>(p->threshold);
  int c = 0;
  for (int i = 0; i < lp->m; i++) {
    if (lp->rowstate[i] != DRS_OPEN || p->score[i] < thr) continue;
    lp->rowstate[i] = DRS_LISTED;
    p->candlist[c++] = i;
  }
  p->ncand = c;
}

// Full scan of every row for full pricing; returns the number of infeasible rows.
template <class T> int scanfull(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  double tol = pricingtol(lp);
  T best = 0;
  int ninf = 0;
  for (int i = 0; i < lp->m; i++) {
    if (lp->rowstate[i] == DRS_REJECTED) continue;
    T v = rowinfeas<T>(lp, i, tol);
    if (v > T(0)) {
      T s = scoreof<T>(lp, i, v);
      p->score[i] = s;
      lp->rowstate[i] = DRS_OPEN;
      best = std::max(best, s);
      ninf++;
    } else {
      p->score[i] = 0;
      lp->rowstate[i] = DRS_FEASIBLE;
    }
  }
  p->ninfeas = ninf;
  double x = dbl(best);
  int pcnt = std::max(0, lpvecs<T>(lp).pivotcol->count);
  double w;
  if (lp->guardinf) w = x / 100000;
  else w = (lp->entercol < 0 || ninf >= pcnt) ? x / 1000 : x / 100000;
  if (!(p->threshold != 0 && p->threshold < x && p->threshold >= w)) p->threshold = w;
  listfull<T>(lp);
  addwork(lp, work, 5.0 * lp->m);
  return ninf;
}

// The noise test of a confirmation: 1 when the remaining infeasibilities
// are below what the solve can tell apart.
template <class T> bool infeasnoise(LpWork *lp, double nres, double omax) {
  double tol = pricingtol(lp);
  double wabs = 0, xrel = 0;
  for (int i = 0; i < lp->m; i++) {
    T v = rowinfeas<T>(lp, i, tol);
    if (!(v > T(0))) continue;
    double a = dbl(v);
    wabs = std::max(wabs, a);
    xrel = std::max(xrel, a / (1 + std::fabs(dbl(xbas<T>(lp)[i]))));
  }
  double t = std::max(lp->feastol * 1e-4, nres);
  return xrel < t || wabs < 0.1 * t * omax;
}

template <class T> int fullsolve(LpWork *lp, WorkCounter *work) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = lp->m;
  if (p->fullmode == -1 || (p->fullmode == 0 && (m < 15 * p->avglen || lp->runiters > m))) {
    debugprintf(env, "Full pricing\n");
    p->fullmode = 1;
    int lim = std::max(20, static_cast<int>(std::pow(static_cast<double>(m), 0.65)));
    if (lim < f->updatelimit) f->updatelimit = lim;
    if (p->scoremode == -1) {
      p->scoremode = 1;
      if (p->rowdensity && p->colweight) estimaterowdensity(f, &p->scoremode, m, p->rowdensity, work);
      else p->scoremode = 0;
    }
  }
  // The right-hand side, kept in scratch for the residual check.
  T *r = v.scratch;
  basicrhs<T>(lp, r);
  double lmax = 1e-9;
  for (int i = 0; i < m; i++) lmax = std::max(lmax, std::fabs(dbl(r[i])));
  SparseVecT<T> *in = v.workvec1, *out = v.workvec2;
  for (int i = 0; i < m; i++) in->val[i] = r[i];
  in->count = -1;
  ftran(f, in, out, 0, work);
  if (out->count >= 0) {
    T *dense = in->val;
    for (int i = 0; i < m; i++) dense[i] = 0;
    for (int t = 0; t < out->count; t++) dense[out->ind[t]] = out->val[t];
    swapsparsevec(in, out);
    out->count = -1;
  }
  T *x = out->val;
  double omax = 0;
  for (int i = 0; i < m; i++) omax = std::max(omax, std::fabs(dbl(x[i])));
  addwork(lp, work, 2.0 * static_cast<double>(lp->nnz) + 3.0 * m);
  double nres = 0;
  int stats = env ? env->TORV_PAR_LPSTATS : 0;
  int reason = lp->refactorreason;
  if (lp->refactorcount % 5 == 4 || reason == 4 || reason == 6 || reason == 8 || stats == 2 || stats == -3) {
    for (int i = 0; i < m; i++) r[i] = -r[i];
    basismatvec<T>(lp, x, r);
    for (int i = 0; i < m; i++) nres = std::max(nres, std::fabs(dbl(r[i])));
    recordlpstat(&lp->lpstats.stat[LPST_PRIMALRES], nres);
    addwork(lp, work, static_cast<double>(lp->nnz) + m);
  }
  // Swap in the new values before the tests on the basic variables.
  std::swap(v.xbasic, out->val);
  if (lp->ndualinf > 0) {
    lp->guardinf = 1;
  } else {
    if (nres > lp->feastol) {
      double pmax = 0;
      for (int i = 0; i < m; i++) {
        int j = f->basishead[i];
        double xi = dbl(v.xbasic[i]);
        if (lp->lb[j] > -lp->infbound) pmax = std::max(pmax, lp->lb[j] - xi);
        if (lp->ub[j] < lp->infbound) pmax = std::max(pmax, xi - lp->ub[j]);
      }
      if (pmax < 100 * nres) lp->pinftrouble++;
      if (lp->pinftrouble > 2) {
        if (lp->feastol < 0.001) {
          lp->pinftrouble = 0;
          lp->feastol *= 10;
        } else if (lp->precision == 0 && env && env->Quad == -1) {
          lp->status = LPS_RECOVER;
        }
      }
    }
    lp->guardinf = omax + lmax > 1e20 ? 1 : 0;
  }
  double rr = omax / lmax;
  nres /= lmax;
  if (rr > 1e20 || nres > 1) lp->numtrouble += 50;
  double s = ladderthreshold(rr, nres);
  if (lp->markowitztol < s) {
    logprintf(env, "Warning: Markowitz tolerance tightened to %g\n", s);
    lp->markowitztol = s;
  }
  double a = (lp->itercount + lp->runiters > 0 || (lp->warmbasis != 1 && lp->warmbasis != 2))
                 ? (lp->ndualinf + 1) * 1e99
                 : lp->ndualinf * lp->infbound + 1e16;
  if (omax > a * a || omax > a * lmax) return LP_OVERFLOW;

  p->ncand = f->updatelimit;
  p->refreshbudget = 40;
  if (lp->restartflag == 0 && lp->refactorreason == 1) resetweights<T>(lp, work);
  int ninf;
  if (p->fullmode == 1) {
    ninf = scanfull<T>(lp, work);
  } else {
    scorerows<T>(lp, work);
    ninf = p->ninfeas;
  }
  if (lp->refactorreason == 4 || lp->primdualswitch > 10) {
    if (lp->ndualinf > 0 || ninf == 0) {
    } else if (lp->markowitztol < 0.5) {
      lp->markowitztol = std::min(0.5, 4 * lp->markowitztol);
    } else if (infeasnoise<T>(lp, nres, omax)) {
      for (int i = 0; i < m; i++) lp->rowstate[i] = DRS_FEASIBLE;
      p->ncand = 0;
      p->ninfeas = 0;
      lp->status = 2;
    }
  }
  lp->refactorreason = 0;
  lp->restartflag = 0;
  lp->pricecursor = 0;
  return 0;
}

// The new state of a row whose value changed: listed rows stay listed.
template <class T> void restaterow(LpWork *lp, int i, double tol, bool fullm, bool stepped = false) {
  DualPricingT<T> *p = dpr<T>(lp);
  char &st = lp->rowstate[i];
  if (st == DRS_REJECTED) return;
  T v = rowinfeas<T>(lp, i, tol);
  bool listed = st == DRS_LISTED || st == DRS_STALE;
  if (!(v > T(0))) {
    if (fullm) st = listed ? DRS_STALE : DRS_FEASIBLE;
    else st = DRS_FEASIBLE;
    return;
  }
  if (fullm) {
    p->score[i] = stepped ? steppedscoreof<T>(lp, i, v) : scoreof<T>(lp, i, v);
    if (listed) {
      st = DRS_LISTED;
    } else if (p->score[i] >= fromd<T>(p->threshold)) {
      st = DRS_LISTED;
      p->candlist[p->ncand++] = i;
    } else {
      st = DRS_OPEN;
    }
  } else {
    if (st != DRS_LISTED) notelisted(p, i, lp->m);
    st = DRS_LISTED;
    p->ncand--;
  }
}

// The dual steepest-edge update of a pivot with the squared norm of the
// leaving row of B^-1 (rhonorm2, not 0) and tau (B^-1 times that row,
// entry t at the entering column's entry t): a row k of the column with
// entry a gets beta (a/p)^2 - 2 (a/p) tau_t + w_k, the leaving row
// beta / p^2, both at least 1e-8; a pivot below 1e-8 in size counts as
// 1e-8 of its sign.
template <class T> struct DseUpdate {
  T *weight;
  const T *tau;
  T beta, ar, lo;

  DseUpdate(T *w, const SparseVecT<T> *tv, double pivot, double rhonorm2)
      : weight(w), tau(tv ? tv->val : nullptr), beta(fromd<T>(rhonorm2)), ar(fromd<T>(pivot)), lo(fromd<T>(1e-8)) {
    if (tabs(ar) < lo) ar = pivot < 0 ? fromd<T>(-1e-8) : fromd<T>(1e-8);
  }
  void other(int t, int k, T a) {
    T fr = a / ar;
    T w = beta * fr * fr - T(2) * fr * tau[t] + weight[k];
    weight[k] = w < lo ? lo : w;
  }
  void leaving(int r) { weight[r] = std::max(beta / (ar * ar), lo); }
};

// The row state update of restaterow over many rows at once, with the
// record's arrays and scalars held in locals: the character stores into
// rowstate may alias anything, so the plain form reloads every field of the
// records at each row. Same arithmetic and state rules as restaterow and
// scoreof; the candidate count is written back by done(). The score mode
// SM (1 or 2, 0 for any other) and the full mode FULL are fixed per
// instance, which takes their tests out of the loops over the rows.
template <class T, int SM, bool FULL> struct RowRestater {
  LpWork *lp;
  DualPricingT<T> *p;
  const int32_t *head;
  T *x;
  const double *lb, *ub;
  double tol, inf;
  bool guard;
  const T *weight;
  T *score;
  const double *colweight, *rowdensity;
  int n, m, firstcut, adaptfirst, adaptend;
  const char *adaptflags, *vtype;
  char *rowstate;
  int32_t *candlist;
  int32_t ncand;
  T threshold;

  RowRestater(LpWork *w, double t)
      : lp(w), p(dpr<T>(w)), head(lpfactor<T>(w)->basishead), x(xbas<T>(w)), lb(w->lb), ub(w->ub), tol(t),
        inf(w->infbound), guard(w->guardinf != 0), weight(p->weight), score(p->score),
        colweight(p->colweight), rowdensity(p->rowdensity), n(w->n), m(w->m),
        firstcut(w->firstcutrow), adaptfirst(w->adaptfirst), adaptend(w->adaptend), adaptflags(w->adaptflags),
        vtype(w->vtype), rowstate(w->rowstate), candlist(p->candlist), ncand(p->ncand),
        threshold(fromd<T>(p->threshold)) {}

  T infeas(int i) const {
    int j = head[i];
    T xi = x[i];
    double l = lb[j], u = ub[j];
    if (xi < fromd<T>(l - tol) && (!guard || l > -inf)) return fromd<T>(l) - xi;
    if (xi > fromd<T>(u + tol) && (!guard || u < inf)) return xi - fromd<T>(u);
    return T(0);
  }
  T scoreof(int i, T v) const {
    int j = head[i];
    T s = v * v / weight[i];
    if constexpr (SM == 1) s = s * fromd<T>(colweight[j] / rowdensity[i]);
    else if constexpr (SM == 2) s = s / fromd<T>(rowdensity[i]);
    if (j >= n) {
      int r = j - n;
      if (r >= firstcut || (adaptflags && r >= adaptfirst && r < adaptend && adaptflags[r - adaptfirst]))
        s = s * fromd<T>(0.9375);
    } else if (vtype && vtype[j] != 'C') {
      s = s * fromd<T>(1.5);
    }
    return s;
  }
  // Inlined into every row loop, which would otherwise pay a call per row.
  __attribute__((always_inline)) void restate(int i) {
    char st = rowstate[i];
    if (st == DRS_REJECTED) return;
    T v = infeas(i);
    bool listed = st == DRS_LISTED || st == DRS_STALE;
    if (!(v > T(0))) {
      rowstate[i] = FULL && listed ? DRS_STALE : DRS_FEASIBLE;
      return;
    }
    if constexpr (!FULL) {
      if (st != DRS_LISTED) notelisted(p, i, m);
      rowstate[i] = DRS_LISTED;
      ncand--;
      return;
    }
    T sc = scoreof(i, v);
    score[i] = sc;
    if (listed) {
      rowstate[i] = DRS_LISTED;
    } else if (sc >= threshold) {
      rowstate[i] = DRS_LISTED;
      candlist[ncand++] = i;
    } else {
      rowstate[i] = DRS_OPEN;
    }
  }
  void done() { p->ncand = ncand; }
};

// Calls fn with the row restater of the record's score mode and full mode.
template <class T, class F> void withrestater(LpWork *lp, double tol, bool fullm, F &&fn) {
  int sm = dpr<T>(lp)->scoremode;
  auto go = [&](auto full) {
    constexpr bool FULL = decltype(full)::value;
    if (sm == 1) {
      RowRestater<T, 1, FULL> rs(lp, tol);
      fn(rs);
    } else if (sm == 2) {
      RowRestater<T, 2, FULL> rs(lp, tol);
      fn(rs);
    } else {
      RowRestater<T, 0, FULL> rs(lp, tol);
      fn(rs);
    }
  };
  if (fullm) go(std::true_type{});
  else go(std::false_type{});
}

template <class T> void incremental(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int rule = lp->pricemode;
  int r = lp->leaverow;
  SparseVecT<T> *pc = v.pivotcol;
  int cnt = std::max(0, pc->count);
  // The steepest-edge weights of the other rows change in the pass over the
  // entering column below, each just before its row is restated: a row's
  // score reads its own weight only.
  bool fused = (rule == 1 || rule == 3) && lp->rhonorm2 != 0;
  DseUpdate<T> dse(p->weight, v.rho, lp->colpivot, lp->rhonorm2);
  if (rule == 2) {
    updatedevexweights<T>(lp, work);
  } else if (fused) {
    dse.leaving(r);
    addwork(lp, work, 3.0 * cnt);
  } else if (rule == 1 || rule == 3) {
    updatedseweights<T>(lp, r, pc, v.rho, p->weight, work, lp->colpivot, lp->rhonorm2);
  }
  double tol = pricingtol(lp);
  int lv = lp->leavevar;
  double b = atlower(lp->vstat[lv]) ? lp->lb[lv] : lp->ub[lv];
  T *x = v.xbasic;
  T t = (x[r] - fromd<T>(b)) / fromd<T>(lp->colpivot);
  x[r] = t + fromd<T>(lp->entervalue);
  bool fullm = p->fullmode == 1;
  if (lp->runiters > 0) p->avglen = ((lp->runiters - 2) * p->avglen + 2.0 * cnt) / lp->runiters;
  if (fullm && p->ncand > std::max<double>(lp->partialsize, p->avglen)) p->threshold *= 1.1;
  // The other rows of the column are stepped first and restated after, in
  // the column's order: a row's restatement reads its own value and weight
  // only, and the step alone is a short loop that keeps its pointers in
  // registers.
  stepentering<T>(x, fused ? p->weight : nullptr, pc->ind, pc->val, dse.tau, cnt, t, dse.beta, dse.ar, dse.lo, r);
  // Row r now holds the entering variable.
  withrestater<T>(lp, tol, fullm, [&](auto &rs) {
    T vr = rs.infeas(r);
    if (vr > T(0)) {
      if (fullm) p->score[r] = rs.scoreof(r, vr);
      else rs.ncand--;
      if (!fullm && lp->rowstate[r] != DRS_LISTED) notelisted(p, r, lp->m);
      lp->rowstate[r] = DRS_LISTED;
    } else {
      lp->rowstate[r] = fullm ? DRS_STALE : DRS_FEASIBLE;
    }
    const int32_t *pind = pc->ind;
    for (int k = 0; k < cnt; k++) {
      int i = pind[k];
      if (i != r) rs.restate(i);
    }
    rs.done();
  });
  addwork(lp, work, (lp->guardinf ? 8.0 : 7.0) * cnt);
  if (fullm || p->ncand >= 0) return;
  p->refreshbudget--;
  lp->pricecursor = 0;
  if (p->refreshbudget <= 0) {
    lp->refactorreason = 3;
    if (updates<T>(lp) < lp->partialsize) p->avglen += lp->m;
  } else {
    p->ncand = lpfactor<T>(lp)->updatelimit;
    rescorecandidates<T>(lp, work);
  }
}

// Largest score among the rows in state 0, listing those reaching the
// threshold; the best row, or -1.
template <class T> int rescanopen(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  int best = -1;
  T bs = 0;
  bool any = false;
  for (int i = 0; i < lp->m; i++) {
    if (lp->rowstate[i] != DRS_OPEN) continue;
    any = true;
    if (best < 0 || p->score[i] > bs) {
      best = i;
      bs = p->score[i];
    }
  }
  addwork(lp, work, lp->m);
  if (!any) {
    p->ncand = 0;
    p->threshold = 1e-13;
    return -1;
  }
  listfull<T>(lp);
  if (p->ncand == 0) {
    p->candlist[0] = best;
    p->ncand = 1;
    lp->rowstate[best] = DRS_LISTED;
    p->threshold = dbl(bs);
  }
  return best;
}

template <class T> int pickfull(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  T thr = fromd<T>(p->threshold);
  int keep = 0, best = -1;
  T bs = 0;
  double w = 0;
  // The record's arrays in locals: the character stores into rowstate may
  // alias anything, so the fields would be reloaded at every candidate.
  int32_t *cand = p->candlist;
  const T *score = p->score;
  char *state = lp->rowstate;
  for (int t = 0, nc = p->ncand; t < nc; t++) {
    int i = cand[t];
    char st = state[i];
    w += 2;
    if (st == DRS_REJECTED) continue;
    if (st == DRS_OPEN || st == DRS_LISTED) {
      if (score[i] < thr) {
        state[i] = DRS_OPEN;
        continue;
      }
    } else {
      state[i] = DRS_FEASIBLE;
      w += 1;
      continue;
    }
    state[i] = DRS_LISTED;
    cand[keep++] = i;
    w += 0.5;
    if (best < 0 || score[i] > bs) {
      best = i;
      bs = score[i];
    }
  }
  p->ncand = keep;
  addwork(lp, work, w);
  if (best >= 0) return best;
  p->threshold /= 10;
  return rescanopen<T>(lp, work);
}

template <class T> int pickpartial(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  for (;;) {
    int c = lp->pricecursor;
    while (c < p->ninfeas && lp->rowstate[p->candlist[c]] != DRS_OPEN) c++;
    addwork(lp, work, c - lp->pricecursor + 1);
    if (c < p->ninfeas) {
      lp->pricecursor = c + 1;
      return p->candlist[c];
    }
    lp->pricecursor = 0;
    p->refreshbudget--;
    if (p->refreshbudget <= 0) {
      lp->refactorreason = 3;
      if (updates<T>(lp) < lp->partialsize) p->avglen += lp->m;
      return -1;
    }
    rescorecandidates<T>(lp, work);
    if (p->ninfeas == 0) return -1;
  }
}

}  // namespace

template <class T> T dualrowscore(LpWork *lp, int i, bool *infeasible) {
  T v = rowinfeas<T>(lp, i, pricingtol(lp));
  *infeasible = v > T(0);
  return *infeasible ? scoreof<T>(lp, i, v) : T(0);
}

template <class T> void scorerows(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  double tol = pricingtol(lp);
  T *key = p->ratio;
  int c = 0;
  withrestater<T>(lp, tol, p->fullmode == 1, [&](auto &rs) {
    char *state = lp->rowstate;
    T *score = p->score;
    int32_t *cand = p->candlist;
    for (int i = 0, m = lp->m; i < m; i++) {
      if (state[i] == DRS_REJECTED) continue;
      T v = rs.infeas(i);
      if (v > T(0)) {
        T sc = rs.scoreof(i, v);
        score[i] = sc;
        state[i] = DRS_OPEN;
        key[c] = sc;
        cand[c++] = i;
      } else {
        score[i] = 0;
        state[i] = DRS_FEASIBLE;
      }
    }
  });
  sortdesc<T>(c, key, p->candlist);
  p->ninfeas = c;
  p->nnewlisted = 0;
  p->listedtol = tol;
  p->listedguard = lp->guardinf;
  addwork(lp, work, 5.0 * lp->m + 2.0 * c);
}

// The refresh of the partial list over every row.
template <class T> void rescoreall(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  double tol = pricingtol(lp);
  double w = 0;
  // The restater's infeasibility and score are rowinfeas and scoreof with
  // the record's fields held in locals.
  const double wscored = p->scoremode == 1 ? 6 : 5;
  withrestater<T>(lp, tol, p->fullmode == 1, [&](auto &rs) {
    char *state = lp->rowstate;
    T *score = p->score;
    for (int i = 0, m = lp->m; i < m; i++) {
      char st = state[i];
      if (st == DRS_REJECTED) continue;
      T v = rs.infeas(i);
      if (v > T(0)) {
        score[i] = rs.scoreof(i, v);
        if (st != DRS_OPEN) state[i] = DRS_LISTED;
        w += wscored;
      } else {
        state[i] = DRS_FEASIBLE;
        w += 3;
      }
    }
  });
  // Keep the old order while it holds (kept rows marked 4 meanwhile); the
  // other infeasible rows are sorted and merged in.
  const char KEPT = 4;
  int32_t *list = p->candlist;
  int kept = 0;
  T last = 0;
  for (int t = 0; t < p->ninfeas; t++) {
    int i = list[t];
    if (lp->rowstate[i] != DRS_OPEN) continue;
    if (kept > 0 && p->score[i] > last) {
      lp->rowstate[i] = DRS_LISTED;
      continue;
    }
    last = p->score[i];
    lp->rowstate[i] = KEPT;
    list[kept++] = i;
    w += 2;
  }
  int32_t *moved = p->breakidx;
  T *key = p->ratio;
  int nm = 0;
  for (int i = 0; i < lp->m; i++) {
    char st = lp->rowstate[i];
    if (st != DRS_LISTED && st != DRS_OPEN) continue;
    moved[nm] = i;
    key[nm++] = p->score[i];
  }
  sortdesc<T>(nm, key, moved);
  // Merge from the back: both lists run by decreasing score.
  int a = kept - 1, b = nm - 1, out = kept + nm - 1;
  while (b >= 0) {
    if (a >= 0 && p->score[list[a]] < key[b]) list[out--] = list[a--];
    else list[out--] = moved[b--];
  }
  for (int t = 0; t < kept + nm; t++) lp->rowstate[list[t]] = DRS_OPEN;
  p->ninfeas = kept + nm;
  p->nnewlisted = 0;
  p->listedtol = tol;
  p->listedguard = lp->guardinf;
  w += nm;
  addwork(lp, work, w);
}

// The same refresh from the rows listed since the last one. Every other
// row is as the last scoring left it: a row of the list (state 0) kept its
// value, weight and score, and a feasible one its value, so the full pass
// would give them their states again. The rows to merge are sorted by
// index first, the order the full pass collects them in, which makes the
// result that of rescoreall; the work counted is the same too.
template <class T> void rescorelisted(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  const char KEPT = 4, MOVED = 6;
  char *state = lp->rowstate;
  T *score = p->score;
  int32_t *moved = p->breakidx;
  int nm = 0;
  withrestater<T>(lp, p->listedtol, false, [&](auto &rs) {
    for (int t = 0, nl = p->nnewlisted; t < nl; t++) {
      int i = p->newlisted[t];
      if (state[i] != DRS_LISTED) continue;
      T v = rs.infeas(i);
      if (v > T(0)) {
        score[i] = rs.scoreof(i, v);
        state[i] = MOVED;
        moved[nm++] = i;
      } else {
        state[i] = DRS_FEASIBLE;
      }
    }
  });
  int32_t *list = p->candlist;
  int kept = 0;
  T last = 0;
  for (int t = 0; t < p->ninfeas; t++) {
    int i = list[t];
    if (state[i] != DRS_OPEN) continue;
    if (kept > 0 && score[i] > last) {
      state[i] = MOVED;
      moved[nm++] = i;
      continue;
    }
    last = score[i];
    state[i] = KEPT;
    list[kept++] = i;
  }
  std::sort(moved, moved + nm);
  T *key = p->ratio;
  for (int t = 0; t < nm; t++) key[t] = score[moved[t]];
  sortdesc<T>(nm, key, moved);
  int a = kept - 1, b = nm - 1, out = kept + nm - 1;
  while (b >= 0) {
    if (a >= 0 && score[list[a]] < key[b]) list[out--] = list[a--];
    else list[out--] = moved[b--];
  }
  int ninf = kept + nm;
  for (int t = 0; t < ninf; t++) state[list[t]] = DRS_OPEN;
  p->ninfeas = ninf;
  p->nnewlisted = 0;
  const double wscored = p->scoremode == 1 ? 6 : 5;
  addwork(lp, work, wscored * ninf + 3.0 * (lp->m - ninf) + 2.0 * kept + nm);
}

template <class T> void rescorecandidates(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  bool known = p->fullmode != 1 && p->nnewlisted >= 0 && lp->nrejected == 0 && p->listedtol == pricingtol(lp) &&
               p->listedguard == lp->guardinf;
  if (known) rescorelisted<T>(lp, work);
  else rescoreall<T>(lp, work);
}

template <class T> int updatecandidates(LpWork *lp, int *fullsolveflag, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  if (updates<T>(lp) == 0 || lp->restartflag || p->fullmode == -1) {
    *fullsolveflag = 1;
    return fullsolve<T>(lp, work);
  }
  incremental<T>(lp, work);
  *fullsolveflag = 0;
  return 0;
}

template <class T>
void updatedseweights(LpWork *lp, int row, const SparseVecT<T> *pivotcol, const SparseVecT<T> *tau, T *weight,
                      WorkCounter *work, double pivot, double rhonorm2) {
  if (rhonorm2 == 0) {
    weight[row] = fromd<T>(1e-8);
    return;
  }
  DseUpdate<T> dse(weight, tau, pivot, rhonorm2);
  int cnt = std::max(0, pivotcol->count);
  for (int t = 0; t < cnt; t++) {
    int k = pivotcol->ind[t];
    if (k == row) continue;
    dse.other(t, k, pivotcol->val[t]);
  }
  dse.leaving(row);
  addwork(lp, work, 3.0 * cnt);
}

template <class T> void resetdualframework(LpWork *lp) {
  DualPricingT<T> *p = dpr<T>(lp);
  lp->devexerr = lp->devexratio = 0;
  lp->devexcount = lp->devexresets = 0;
  if (lp->refframe)
    for (int j = 0; j < lp->n + lp->m; j++) lp->refframe[j] = lp->vstat[j] < 0 ? 1 : 0;
  for (int i = 0; i < lp->m; i++) p->weight[i] = T(1);
  p->nnewlisted = -1;
}

template <class T> void updatedevexweights(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  SparseVecT<T> *pc = lpvecs<T>(lp).pivotcol;
  int m = lp->m, r = lp->leaverow;
  if (lp->devexerr > 30.0 * m) {
    lp->devexresets++;
    lp->devexerr *= 0.25;
    lp->devexratio *= 0.25;
    lp->devexcount = static_cast<int32_t>(lp->devexcount * 0.25);
  }
  double d = lp->rhonorm2;
  if (d == 0) return;
  double e = dbl(p->weight[r]);
  lp->devexratio += std::max(d / e, e / d);
  lp->devexcount++;
  if (lp->devexratio / lp->devexcount > 5 || lp->devexresets > 9) {
    resetdualframework<T>(lp);
    addwork(lp, work, 2.0 * m + lp->n);
    return;
  }
  int cnt = std::max(0, pc->count);
  lp->devexerr += m / 50 + cnt;
  double a2 = lp->colpivot * lp->colpivot;
  T q = fromd<T>(d / a2);
  if (d > a2) p->weight[r] = q;
  for (int t = 0; t < cnt; t++) {
    int k = pc->ind[t];
    if (k == r) continue;
    T w = q * pc->val[t] * pc->val[t];
    if (w > p->weight[k]) p->weight[k] = w;
  }
  addwork(lp, work, 3.0 * cnt);
}

template <class T> void collectframerow(LpWork *lp, int leavingtoupper, SparseVecT<T> *out) {
  const SparseVecT<T> *row = lpvecs<T>(lp).pivotrow;
  const int32_t *rind = row->ind, *vstat = lp->vstat;
  const T *rval = row->val;
  const char *frame = lp->refframe;
  int32_t *oind = out->ind;
  T *oval = out->val;
  bool toupper = leavingtoupper != 0;
  // Every entry is written and only those outside the framework kept, and
  // the sign is chosen without a branch: both tests follow no pattern.
  int c = 0;
  for (int t = 0, cnt = row->count; t < cnt; t++) {
    int j = rind[t];
    bool up = vstat[j] == -2;
    T v = rval[t];
    oind[c] = j;
    oval[c] = toupper != up ? -v : v;
    c += !frame[j];
  }
  out->count = c;
}

template <class T> void restatedualrow(LpWork *lp, int i) {
  restaterow<T>(lp, i, pricingtol(lp), dpr<T>(lp)->fullmode == 1);
}

template <class T> int stepbasicvalues(LpWork *lp, const SparseVecT<T> *y) {
  T *xb = xbas<T>(lp);
  int upd = 0;
  auto each = [&](auto &&apply) {
    if (y->count < 0) {
      const T tol = fromd<T>(lp->zerotol);
      for (int i = 0, m = lp->m; i < m; i++)
        if (tabs(y->val[i]) > tol) apply(i, y->val[i]);
    } else {
      for (int t = 0; t < y->count; t++) apply(y->ind[t], y->val[t]);
    }
  };
  if (!lp->rowstate) {
    each([&](int i, T v) {
      xb[i] -= v;
      upd++;
    });
    return upd;
  }
  withrestater<T>(lp, pricingtol(lp), dpr<T>(lp)->fullmode == 1, [&](auto &rs) {
    each([&](int i, T v) {
      xb[i] -= v;
      rs.restate(i);
      upd++;
    });
    rs.done();
  });
  return upd;
}

template <class T> void restatesteppedrow(LpWork *lp, int i) {
  restaterow<T>(lp, i, pricingtol(lp), dpr<T>(lp)->fullmode == 1, true);
}

template <class T> T steppedrowscore(LpWork *lp, int i, T v) { return steppedscoreof<T>(lp, i, v); }

template <class T> int pickcandidate(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  return p->fullmode == 1 ? pickfull<T>(lp, work) : pickpartial<T>(lp, work);
}

template <class T> void repricerow(LpWork *lp, int i, bool list) {
  DualPricingT<T> *p = dpr<T>(lp);
  bool inf;
  T s = dualrowscore<T>(lp, i, &inf);
  if (!inf) {
    lp->rowstate[i] = DRS_FEASIBLE;
    return;
  }
  p->score[i] = s;
  if (p->fullmode == 1) {
    if (list && s >= fromd<T>(p->threshold)) {
      lp->rowstate[i] = DRS_LISTED;
      p->candlist[p->ncand++] = i;
    } else {
      lp->rowstate[i] = DRS_OPEN;
    }
  } else {
    if (lp->rowstate[i] != DRS_LISTED) notelisted(p, i, lp->m);
    lp->rowstate[i] = DRS_LISTED;
    if (list) p->ncand--;
  }
}

template <class T> int dualprice(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  int full = 0;
  int rc = updatecandidates<T>(lp, &full, work);
  if (rc) return rc;
  if (p->fullmode == 0 && p->ninfeas == 0 && lp->status == 1) {
    dualcheckoptimal<T>(lp, work);
    if (lp->restartflag) {
      if ((rc = updatecandidates<T>(lp, &full, work))) return rc;
      if (p->fullmode == 0 && p->ninfeas == 0 && lp->status == 1) {
        dualcheckoptimal<T>(lp, work);
        if (lp->restartflag && lp->shiftlevel == 0) {
          lp->restartflag = 0;
          lp->refactorreason = 4;
        }
      }
    }
  }
  if (!full || lp->refactorreason != 0) return 0;
  // The objective of the basic solution, with the cost shifts in force.
  int n = lp->n, nm = n + lp->m;
  const T *x = xbas<T>(lp);
  const T *d = djs<T>(lp);
  const T *sh = lp->shiftlevel > 0 ? p->shift : nullptr;
  T sum = 0;
  double pinf = 0, dinf = 0;
  bool push = lp->pushcount > 0;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    T val;
    if (st >= 0) {
      val = x[st];
      double xv = dbl(val);
      if (xv < lp->lb[j] - lp->feastol) pinf += lp->lb[j] - xv;
      else if (lp->ub[j] < lp->infbound && xv > lp->ub[j] + lp->feastol) pinf += xv - lp->ub[j];
    } else {
      val = fromd<T>(nonbasicvalue(lp, j));
      if (lp->ndualinf > 0 && st == -2 && infub(lp, j) && d[j] > fromd<T>(lp->opttol)) dinf += dbl(d[j]);
    }
    if (!push) {
      T c = fromd<T>(lp->obj[j]);
      if (sh) c += sh[j];
      sum += c * val;
    }
  }
  if (push) {
    for (int j = 0; j < n; j++) {
      int st = lp->vstat[j];
      if (st >= 0 || st == -3) continue;
      T dj = atupper(st) ? -d[j] : d[j];
      sum -= fromd<T>(nonbasicvalue(lp, j)) * dj;
    }
    for (int i = 0; i < lp->m; i++) sum -= fromd<T>(lp->rhs[i]) * d[n + i];
  }
  addwork(lp, work, 2.0 * nm);
  lp->primalinf = pinf;
  lp->dualinf = dinf;
  double value = (dbl(sum) + lp->shiftobj) / lp->objscale + lp->objconst;
  if (lp->objvalid) {
    double jump = std::fabs(value - lp->dualobj);
    if (std::fabs(value) > 1) jump /= std::fabs(value);
    lp->maxobjjump = std::max(lp->maxobjjump, jump);
    recordlpstat(&lp->lpstats.stat[LPST_OBJERR], jump);
  }
  lp->objerracc = 0;
  lp->objvalid = lp->ndualinf == 0 && lp->pushcount <= 0 ? 1 : 0;
  lp->dualobj = value;
  lp->dualerr = std::max(lp->dualerr, 1e-13);
  if (value < lp->objbound) {
    lp->objbound = value;
  } else if (lp->objvalid && lp->shiftlevel < 2 && lp->ntmpfix == 0 && value > lp->objbound) {
    lp->objbound = value;
    if (lp->rcfixmode && lp->precision == 0) rcfixcolumns<T>(lp, -1, nullptr, work);
  }
  checkdualcutoff(lp, value);
  return 0;
}

#define TVK_INSTANTIATE(T)                                                                                        \
  template int dualprice<T>(LpWork *, WorkCounter *);                                                             \
  template int updatecandidates<T>(LpWork *, int *, WorkCounter *);                                               \
  template T dualrowscore<T>(LpWork *, int, bool *);                                                              \
  template void scorerows<T>(LpWork *, WorkCounter *);                                                            \
  template void rescorecandidates<T>(LpWork *, WorkCounter *);                                                    \
  template void updatedseweights<T>(LpWork *, int, const SparseVecT<T> *, const SparseVecT<T> *, T *,             \
                                    WorkCounter *, double, double);                                               \
  template void updatedevexweights<T>(LpWork *, WorkCounter *);                                                   \
  template void collectframerow<T>(LpWork *, int, SparseVecT<T> *);                                               \
  template int pickcandidate<T>(LpWork *, WorkCounter *);                                                         \
  template void resetdualframework<T>(LpWork *);                                                                  \
  template void repricerow<T>(LpWork *, int, bool);                                                               \
  template void restatedualrow<T>(LpWork *, int);                                                                \
  template int stepbasicvalues<T>(LpWork *, const SparseVecT<T> *);                                                \
  template void restatesteppedrow<T>(LpWork *, int);                                                              \
  template T steppedrowscore<T>(LpWork *, int, T);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
