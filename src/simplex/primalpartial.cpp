// Partial pricing of the primal simplex: the simplex multipliers, the full
// reduced-cost sweep that rebuilds the pricing order, and the choice of the
// entering variable from a window of a sorted list (variant 1) or from
// buckets by the base-2 exponent of the last known reduced cost (variant 2).
// Only the variables looked at are priced, from the current duals.
#include <cmath>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "variants/pwl.h"

namespace tvk {

// Free variables take bucket 100 and ineligible ones 0 outside this function, so the result must
// stay within 1 to 99. The negative side fills 50 to 99 and the other side 1 to 50, and a higher
// number is more attractive. Without column scaling, a score of -3 is 0.75 * 2^2, so e is 2 and
// the bucket is 67; a score of +3 gives 33. A zero score falls to e = -15 and lands in 50.
int pricingbucket(int var, int normcols, const int32_t *collen, double score, double sign) {
  double r = std::fabs(score);
  // The 0.01 keeps an empty column from dividing by zero.
  if (var < normcols) r /= collen[var] + 0.01;
  int e;
  if (r >= 1.71795e10) {
    e = 34;
  } else if (r < 3.051758e-5) {
    e = -15;
  } else {
    std::frexp(r, &e);
  }
  return sign < 0 ? e + 65 : 35 - e;
}

// The same idea as pricingbucket on a wider exponent range, -25 to 25, giving keys 0 to 100 for
// the counting sort: -3 unscaled gives 77, +3 gives 23. The end keys are shared here: a hugely
// negative score meets the free variables at 100, and a hugely positive one meets the ineligible
// variables at 0.
int pricingkey(int var, int normcols, const int32_t *collen, double score, double sign) {
  double r = std::fabs(score);
  if (var < normcols) r /= collen[var] + 0.01;
  int e;
  if (r >= 33554432.0) {
    e = 25;
  } else if (r < 2.980232238769532e-8) {
    e = -25;
  } else {
    std::frexp(r, &e);
  }
  return sign < 0 ? e + 75 : 25 - e;
}

// The tolerance and the costs flag belong together: while basic variables are infeasible, true
// costs count only if composite is set and the tolerance scales with bigm. Reduced costs must be
// priced with the same flag the duals were built with.
template <class T> double primalpricetol(const LpWork *lp, int *costs) {
  const PrimalPricingT<T> *pp = lpprimalpricing<T>(const_cast<LpWork *>(lp));
  if (lp->ninf > 0) {
    *costs = pp->composite;
    return pp->phase1tolfactor * pp->bigm;
  }
  *costs = 1;
  return lp->opttol;
}

namespace {

// A column with pieces at a breakpoint may step over it onto the piece
// that prices it in (costs in), or on which it goes on reducing the
// infeasibility (costs out); st follows its status.
template <class T> T piecestep(LpWork *lp, int j, T d, int costs, double tol, int *st) {
  // Without piecewise-linear data the reduced cost and status pass through unchanged.
  if (!lp->pwlwork) return d;
  if (costs) d = pwlpricestep<T>(lp, j, d, tol);
  else pwlfeasstep<T>(lp, j, d, tol);
  *st = lp->vstat[j];
  return d;
}

}  // namespace

// Brings pp->duals up to date by one of two routes and leaves dualstate at 1. State 2 means only a
// correction is due: v.rho is solved through the basis and added to the old duals. Otherwise the
// duals are solved afresh from the basic costs.
template <class T> void computeprimalduals(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = lp->m;
  double ops = 0;
  if (pp->dualstate == 2) {
    btran(f, v.rho, v.workvec1, work);
    SparseVecT<T> *r = v.workvec1;
    // A non-negative count means a packed vector with indices in ind; a negative count means val
    // is dense over the m rows.
    if (r->count >= 0) {
      for (int t = 0; t < r->count; t++) pp->duals[r->ind[t]] += r->val[t];
      ops += 2.0 * r->count;
    } else {
      const T zt = static_cast<T>(lp->zerotol);
      for (int i = 0; i < m; i++)
        if (Scalar<T>::abs(r->val[i]) > zt) pp->duals[i] += r->val[i];
      ops += 2.0 * m;
    }
    pp->dualstate = 1;
    primalcharge(lp, work, ops);
    return;
  }
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  T *cb = v.workvec1->val;
  const int32_t *head = f->basishead;
  const T bigm = static_cast<T>(pp->bigm);
  for (int i = 0; i < m; i++) {
    int j = head[i];
    T c = j < lp->n && costs ? static_cast<T>(lp->obj[j]) : T(0);
    // The infeasibility penalty enters as a cost of -bigm for state 'B' and +bigm for 'A'.
    // primalpartialprice repeats these signs when it checks a basic reduced cost, so the two must
    // change together.
    if (lp->rowstate[i] == 'B') c -= bigm;
    else if (lp->rowstate[i] == 'A') c += bigm;
    cb[i] = c;
  }
  v.workvec1->count = -1;
  btran(f, v.workvec1, v.workvec2, work);
  // The duals are indexed directly by row in primaldj, so a packed result has to be spread out
  // before it can serve as the dual array.
  densify(v.workvec2, m, v.zerofill);
  // The arrays are swapped rather than copied, so a pointer to pp->duals taken before this call no
  // longer points at the duals. workvec2 receives the old values, and its count of 0 marks it as
  // empty.
  T *t = pp->duals;
  pp->duals = v.workvec2->val;
  v.workvec2->val = t;
  v.workvec2->count = 0;
  ops += 3.0 * m;
  Env *env = lp->model ? lp->model->env : nullptr;
  if (env && (env->TORV_PAR_LPSTATS == 2 || env->TORV_PAR_LPSTATS == -3)) {
    double r = maxbasicdjresidual<T>(lp, pp->duals);
    recordlpstat(&lp->lpstats.stat[LPST_DUALRES], r);
  }
  pp->dualstate = 1;
  primalcharge(lp, work, ops);
}

namespace {

bool eligible(int st) { return st == -1 || st == -2 || st == -3; }

// Dual-infeasibility bookkeeping of one priced variable.
template <class T> void countdualinf(LpWork *lp, int st, T d, double tol) {
  double dd = Scalar<T>::todouble(d);
  // At status -1 a negative reduced cost is infeasible, at -2 a positive one. A nonbasic variable
  // at -3 counts whatever its reduced cost, even zero, so one such variable keeps ndualinf above
  // zero.
  if ((st == -1 && dd < -tol) || (st == -2 && dd > tol) || st == -3) {
    double a = std::fabs(dd);
    lp->ndualinf++;
    lp->dualinf += a;
    if (a > lp->maxdualinf) lp->maxdualinf = a;
  }
}

// Variant 2: every reduced cost and the bucket chains rebuilt.
template <class T> void fullbuckets(LpWork *lp, double tol, int costs, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int32_t *bucket = lpfactor<T>(lp)->workidx;
  int nm = lp->n + lp->m;
  double ops = 0;
  lp->ndualinf = 0;
  lp->dualinf = 0;
  lp->maxdualinf = 0;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    if (!eligible(st)) {
      v.dj[j] = 0;
      bucket[j] = 0;
      continue;
    }
    T d = piecestep<T>(lp, j, primaldj<T>(lp, j, pp->duals, costs, &ops), costs, tol, &st);
    ops += j < lp->n ? 7 : 4;
    countdualinf(lp, st, d, tol);
    if (st == -3) {
      v.dj[j] = d;
      bucket[j] = 100;
      continue;
    }
    // Flipping the sign at status -2 makes negative mean attractive for both bounds. Stored dj
    // values follow this convention, except that status -3 keeps its raw sign here.
    T s = st == -2 ? -d : d;
    v.dj[j] = s;
    double sd = Scalar<T>::todouble(s);
    bucket[j] = pricingbucket(j, pp->normcols, lp->collen, sd, sd);
  }
  for (int b = 1; b < PRIMAL_NBUCKETS; b++) pp->buckethead[b] = pp->buckettail[b] = -1;
  // Chains are built by appending at the tail, so members of one bucket stand in increasing index
  // order. Bucket 0 holds the ineligible variables and is not chained.
  for (int j = 0; j < nm; j++) {
    int b = bucket[j];
    if (b <= 0) continue;
    if (pp->buckettail[b] < 0) pp->buckethead[b] = j;
    else pp->links[pp->buckettail[b]] = j;
    pp->buckettail[b] = j;
    pp->links[j] = -1;
    ops += 5;
  }
  pp->buckethead[0] = 0;
  pp->buckettail[0] = -1;
  // bucketscan adds to this total and refuses to search once it passes three times the number of
  // variables, so a rebuild must reset it.
  pp->scanned = 0;
  primalcharge(lp, work, ops);
}

}  // namespace

// Reprices variables in the order of pp->links and sorts the walked part by pricingkey. A partial
// rebuild stops early and leaves the rest of links and its dj values untouched, so links stays a
// permutation of the variables.
template <class T> void sortpricinglist(LpWork *lp, double tol, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int nm = lp->n + lp->m, m = lp->m;
  int32_t *key = lpfactor<T>(lp)->workidx;
  // workidx holds the keys and then the sorted copy, so it must have room for twice n + m entries.
  int32_t *tmp = key + nm;
  // Costs enter as they do in the window scans: in pure phase 1 the true
  // costs would hide the directions that reduce the infeasibility, and
  // the dual-infeasibility count of this sweep decides the end of phase 1.
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  int q = pp->listrebuilds++;
  int64_t l = pp->liststart;
  if (l != 0 && l < m) l = m;
  // The quota grows with each successive partial rebuild. With m = 500, n + m = 10000, liststart =
  // 200 and q = 1, l becomes 500 * 2 = 1000 and the walk stops at 3000 infeasible variables. Once
  // 3 * l exceeds n + m, or liststart is 0, the whole list is walked from index order and the
  // growth starts over.
  l *= q + 1;
  int walked = 0;
  double ops = 101;
  lp->ndualinf = 0;
  lp->dualinf = 0;
  lp->maxdualinf = 0;
  bool partial = l != 0 && nm >= 3 * l;
  if (!partial) {
    pp->listrebuilds = 1;
    for (int j = 0; j < nm; j++) pp->links[j] = j;
  }
  int count[101] = {0};
  while (walked < nm) {
    int j = pp->links[walked];
    int st = lp->vstat[j];
    int k = 0;
    if (eligible(st)) {
      T d = piecestep<T>(lp, j, primaldj<T>(lp, j, pp->duals, costs, &ops), costs, tol, &st);
      countdualinf(lp, st, d, tol);
      if (st == -3) {
        v.dj[j] = d;
        k = 100;
      } else {
        T s = st == -2 ? -d : d;
        v.dj[j] = s;
        double sd = Scalar<T>::todouble(s);
        k = pricingkey(j, pp->normcols, lp->collen, sd, sd);
      }
    } else {
      v.dj[j] = 0;
    }
    // Keys are stored by list position, not by variable, to match the sort below.
    key[walked] = k;
    count[k]++;
    walked++;
    ops += partial ? 8 : (j < lp->n ? 4 : 5);
    if (partial && lp->ndualinf >= 3 * l) break;
  }
  // Counting sort of the walked prefix, highest key first; within one key
  // in the reverse of the walk order.
  int start[101];
  int pos = 0;
  for (int k = 100; k >= 0; k--) {
    start[k] = pos;
    pos += count[k];
  }
  int fill[101];
  // fill starts one past the end of each key's range and is decremented before use. If key 100 has
  // one entry and key 77 has two, key 77 owns positions 1 and 2, and its first walked variable
  // goes to 2.
  for (int k = 0; k <= 100; k++) fill[k] = start[k] + count[k];
  for (int t = 0; t < walked; t++) tmp[--fill[key[t]]] = pp->links[t];
  for (int t = 0; t < walked; t++) pp->links[t] = tmp[t];
  ops += 3.0 * walked;
  if (lp->ndualinf > 0) {
    int top = 100;
    while (top > 0 && count[top] == 0) top--;
    int len = 0;
    for (int k = top; k >= top - 7 && k > 0; k--) len += count[k];
    if (len < m) len = m < walked ? m : walked;
    // From here ndualinf is the window length, not a count of infeasibilities: the entries in the
    // top eight keys, raised to at least m but not beyond the walked part. Zero still means that
    // none was found, which primalfullprice relies on.
    lp->ndualinf = len;
  }
  primalcharge(lp, work, ops);
}

template <class T> void primalfullprice(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int costs = 1;
  double tol = primalpricetol<T>(lp, &costs);
  if (pp->partialmode == 1) {
    sortpricinglist<T>(lp, tol, work);
    // With no dual infeasibility the old window bounds are kept, and callers can tell from
    // ndualinf being zero.
    if (lp->ndualinf > 0) {
      pp->liststart = 0;
      pp->listend = lp->ndualinf;
    }
    return;
  }
  fullbuckets<T>(lp, tol, costs, work);
}

namespace {

// Score of a candidate: its sign-normalised reduced cost, divided by the
// column length below normcols.
template <class T> double candscore(const LpWork *lp, const PrimalPricingT<T> *pp, int j, T s) {
  double sc = Scalar<T>::todouble(s);
  if (j < pp->normcols) sc /= lp->collen[j] + 0.01;
  return sc;
}

// A free variable is accepted without a tolerance test, and both scans stop at it. It moves down
// when d is positive; dq and dj get -|d| so that they fit the negative-is-attractive convention.
template <class T> void takefree(LpWork *lp, int j, T d, T *dq) {
  lp->entercol = j;
  lp->enterdown = d > T(0) ? 1 : 0;
  lpvecs<T>(lp).dj[j] = -Scalar<T>::abs(d);
  *dq = -Scalar<T>::abs(d);
}

// Variant 1: a window of the sorted list.
template <class T> void windowscan(LpWork *lp, double tol, int costs, T *dq, double *ops) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int nm = lp->n + lp->m;
  int start = pp->liststart, p = start, ncand = 0, last = start - 1;
  double best = 0;
  int32_t *mark = lpfactor<T>(lp)->workidx;
  for (; p < pp->listend && p < nm; p++) {
    int j = pp->links[p];
    last = p;
    *ops += 2;
    mark[p - start] = 0;
    int st = lp->vstat[j];
    if (eligible(st)) {
      *ops += 6;
      T d = piecestep<T>(lp, j, primaldj<T>(lp, j, pp->duals, costs, ops), costs, tol, &st);
      if (st == -3) {
        takefree(lp, j, d, dq);
        return;
      }
      T s = st == -2 ? -d : d;
      if (Scalar<T>::todouble(s) < -tol) {
        // A candidate must keep more than half of its last known reduced cost. With -5 stored, -3
        // passes because -6 < -5, but -2 fails because -4 is not. The stored value is then
        // refreshed to -2, so the same variable can pass at the next look.
        if (T(2) * s < v.dj[j]) {
          mark[p - start] = 1;
          ncand++;
          double sc = candscore(lp, pp, j, s);
          if (lp->entercol < 0 || sc < best) {
            best = sc;
            lp->entercol = j;
            *dq = s;
          }
        }
        v.dj[j] = s;
      }
    }
    // The scan goes past scanlimit until it has at least one candidate, or the window ends.
    if (ncand > 0 && p - start > pp->scanlimit) break;
  }
  // Reaching the end of the whole list closes the window without reordering; an entering variable
  // already chosen still stands.
  if (p >= nm) {
    pp->liststart = nm;
    return;
  }
  if (last < start) {
    pp->liststart = start + 1;
    return;
  }
  // Non-candidates first, then the candidates, which the next scan meets first.
  int32_t *tmp = mark + (last - start + 1);
  int a = 0;
  for (int q = start; q <= last; q++)
    if (!mark[q - start]) tmp[a++] = pp->links[q];
  for (int q = start; q <= last; q++)
    if (mark[q - start]) tmp[a++] = pp->links[q];
  for (int q = start; q <= last; q++) pp->links[q] = tmp[q - start];
  *ops += 4.0 * (last - start + 1);
  // Points at the first candidate moved to the back. A scan of positions 10 to 15 with two
  // candidates puts them at 14 and 15 and sets liststart to 14; with none it becomes 16.
  pp->liststart = last - ncand + 1;
}

// Variant 2: the buckets from the most attractive down.
template <class T> void bucketscan(LpWork *lp, double tol, int costs, T *dq, double *ops) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int nm = lp->n + lp->m;
  *ops += 100;
  // Returns with entercol still at -1, as primalpartialprice set it.
  if (pp->scanned > 3 * nm) return;
  int b = PRIMAL_NBUCKETS - 1;
  while (b > 0 && pp->buckethead[b] < 0) b--;
  if (b <= 0) return;
  int32_t *visited = lpfactor<T>(lp)->workidx;
  int nvis = 0, ncand = 0, stop = b, next = -1;
  double best = 0;
  bool taken = false;
  while (b > 0) {
    int j = pp->buckethead[b];
    while (j >= 0) {
      // If the walk breaks off after j, next is the unvisited rest of the chain and becomes the
      // new head of the stop bucket.
      next = pp->links[j];
      visited[nvis++] = j;
      *ops += 5;
      int st = lp->vstat[j];
      if (eligible(st)) {
        T d = piecestep<T>(lp, j, primaldj<T>(lp, j, pp->duals, costs, ops), costs, tol, &st);
        if (st == -3) {
          takefree(lp, j, d, dq);
          taken = true;
        } else {
          T s = st == -2 ? -d : d;
          v.dj[j] = s;
          if (Scalar<T>::todouble(s) < -tol) {
            ncand++;
            double sc = candscore(lp, pp, j, s);
            if (lp->entercol < 0 || sc < best) {
              best = sc;
              lp->entercol = j;
              *dq = s;
            }
          }
        }
      }
      j = next;
      if (taken || (ncand > 0 && nvis > pp->scanlimit)) break;
    }
    stop = b;
    if (taken || (ncand > 0 && nvis > pp->scanlimit)) break;
    next = -1;
    b--;
    while (b > 0 && pp->buckethead[b] < 0) b--;
  }
  pp->scanned += nvis;
  // The walk ran through the lowest bucket, so the chains from bucket 1 up are emptied below and
  // only the refiling loop refills them.
  if (b <= 0) stop = 0;
  // The buckets above the stop lost their members to the walk; the stop
  // keeps the rest of its chain.
  for (int k = stop + 1; k < PRIMAL_NBUCKETS; k++) pp->buckethead[k] = pp->buckettail[k] = -1;
  if (stop > 0) {
    pp->buckethead[stop] = next;
    if (next < 0) pp->buckettail[stop] = -1;
    int sl = pp->scanlimit > 0 ? pp->scanlimit : 1;
    // Once in every sl factor updates the unvisited chains rise by one bucket, so variables with
    // old, poor scores come up for a look in time. Bucket stop + 1 was just emptied and can be
    // overwritten, and the bound on stop keeps the write inside the arrays. This precedes the
    // refiling, so freshly priced variables go to their true buckets.
    if (lpfactor<T>(lp)->updatecount % sl == sl - 1 && stop < PRIMAL_NBUCKETS - 1) {
      for (int k = stop; k >= 1; k--) {
        pp->buckethead[k + 1] = pp->buckethead[k];
        pp->buckettail[k + 1] = pp->buckettail[k];
      }
      pp->buckethead[1] = pp->buckettail[1] = -1;
    }
  }
  for (int t = 0; t < nvis; t++) {
    int j = visited[t];
    *ops += 6;
    int st = lp->vstat[j];
    // The entering variable and those no longer at status -1 or -2 are not refiled; they stay out
    // of the chains until fullbuckets runs again.
    if (j == lp->entercol || (st != -1 && st != -2)) continue;
    double s = Scalar<T>::todouble(v.dj[j]);
    int k = pricingbucket(j, pp->normcols, lp->collen, s, s);
    pp->links[j] = -1;
    if (pp->buckettail[k] < 0) pp->buckethead[k] = j;
    else pp->links[pp->buckettail[k]] = j;
    pp->buckettail[k] = j;
  }
}

}  // namespace

// Chooses the entering variable into lp->entercol and its normalised reduced cost into dq. If
// nothing qualifies, entercol stays -1 and dq stays at -tol.
template <class T> void primalpartialprice(LpWork *lp, T *dq, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int costs = 1;
  double tol = primalpricetol<T>(lp, &costs);
  if (pp->dualstate != 1) computeprimalduals<T>(lp, work);
  double ops = 0;
  lp->entercol = -1;
  *dq = static_cast<T>(-tol);
  if (pp->partialmode == 1) windowscan<T>(lp, tol, costs, dq, &ops);
  else bucketscan<T>(lp, tol, costs, dq, &ops);
  // A basic variable has reduced cost zero in exact arithmetic, so the size of this one, with its
  // penalty included, measures the error in the current duals.
  if (lp->leaverow >= 0 && lp->leaverow < lp->m && !lp->pwlwork && pp->dualstate == 1) {
    int j = lpfactor<T>(lp)->basishead[lp->leaverow];
    T d = primaldj<T>(lp, j, pp->duals, costs, &ops);
    char s = lp->rowstate[lp->leaverow];
    if (s == 'B') d -= static_cast<T>(pp->bigm);
    else if (s == 'A') d += static_cast<T>(pp->bigm);
    lp->basicdjerr = Scalar<T>::todouble(Scalar<T>::abs(d));
  }
  primalcharge(lp, work, ops);
}

// The template bodies are defined in this source, so other sources can link only to the scalar
// types instantiated here.
#define TVK_INSTANTIATE(T)                                                  \
  template double primalpricetol<T>(const LpWork *, int *);                 \
  template void computeprimalduals<T>(LpWork *, WorkCounter *);             \
  template void sortpricinglist<T>(LpWork *, double, WorkCounter *);        \
  template void primalfullprice<T>(LpWork *, WorkCounter *);                \
  template void primalpartialprice<T>(LpWork *, T *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
