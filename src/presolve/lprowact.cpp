// Row activities and the row-level reductions of the linked form: the
// activity record of a row, redundancy, empty, free and singleton rows,
// integer rounding of derived bounds, the row clean-up, bound tightening,
// the implied-bound tests, compaction of dead nodes, the way back from the
// compressed form, and the activity of a row at a point.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// A null counter is allowed and simply records nothing; otherwise the work is scaled by the
// model's own factor.
void charge(WorkCounter *c, const PresolveModel *pm, double k) {
  if (c) c->work += k * pm->workscale;
}

// The node's column leaves the row's live list: dead node, counts down,
// column pushed.
void deletenode(PresolveModel *pm, PresolveNz *nz) {
  // The index is read first because the last step overwrites it with -1, the mark of a dead node.
  // The node stays linked in both its lists, so a walk over the row can go on through it.
  int j = nz->col;
  preppushcol(pm->stacks, j);
  pm->colcnt[j]--;
  pm->rowcnt[nz->row]--;
  nz->col = -1;
}

// A row without live entries is violated when its side cannot hold.
bool emptyviolated(const PresolveModel *pm, int r, double tol) {
  // With no entries the row reads 0 <= rhs or 0 = rhs. A right-hand side of 5 is fine for an
  // inequality but violates an equation; -1 violates both.
  return pm->rhs[r] < -tol || (pm->sense[r] == '=' && std::fabs(pm->rhs[r]) > tol);
}

// Marker 0 takes the column at fault, or the row again when no single column is to blame; marker 2
// takes the row.
void storeverdict(PresolveModel *pm, int first, int row) {
  pm->verdict[0] = first;
  pm->verdict[2] = row;
}

// The single live node of a row, charging 2 per dead node ahead of it.
PresolveNz *singlenode(PresolveModel *pm, int r) {
  // The result is null when the list holds no live node, so callers must test it.
  int dead = 0;
  PresolveNz *nz = pm->rowhead[r];
  while (nz && nz->col < 0) {
    dead++;
    nz = nz->nextinrow;
  }
  prepcharge(pm, 2.0 * dead);
  return nz;
}

// Kinds of a singleton row.
enum { SR_LOWER = 1, SR_UPPER = 2, SR_FIX = 3 };

// Outcome of one singleton row.
enum { SR_SKIP, SR_INFEASIBLE, SR_REMOVED, SR_APPLIED };

}  // namespace

// Sums the smallest and largest value of the row's left side over the column bounds. Infinite
// contributions are counted, not added, so a sum is a true limit only when its count is 0. For 2x
// - 3y with x in [0, 4] and y in [1, inf), the maximum is 8 - 3 = 5 with count 0, and the minimum
// is 0 with count 1. The right-hand side is not subtracted here.
void preprowactivity(PresolveModel *pm, int r, int *mininf, double *minact, int *maxinf, double *maxact,
                     WorkCounter *counter, double inf) {
  double mx = 0.0, mn = 0.0;
  int cx = 0, cn = 0, walked = 0;
  for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
    walked++;
    int j = nz->col;
    if (j < 0) continue;
    double a = nz->value, l = pm->lb[j], u = pm->ub[j];
    // A negative coefficient swaps the roles of the bounds: its largest contribution comes from
    // the lower bound.
    double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
    bool hiinf = a > 0 ? u >= inf : l <= -inf;
    bool loinf = a > 0 ? l <= -inf : u >= inf;
    if (hiinf)
      cx++;
    else
      prepaddoutward(&mx, 1, a * hi);
    if (loinf)
      cn++;
    else
      prepaddoutward(&mn, 0, a * lo);
  }
  charge(counter, pm, 7.0 * walked);
  *mininf = cn;
  *minact = mn;
  *maxinf = cx;
  *maxact = mx;
}

// Refreshes the stored activities, relative to the right-hand side: minrel above 0 means the row
// cannot hold, maxrel below 0 that it cannot bind. A null list means all rows, and n is then
// ignored. Removed rows keep their old records.
void prepcomputeactivity(PresolveModel *pm, Env *env, int n, const int32_t *rows) {
  double inf = env->TORV_PAR_INFBOUND;
  int count = rows ? n : pm->nrows;
  for (int t = 0; t < count; t++) {
    int r = rows ? rows[t] : t;
    if (pm->rowcnt[r] < 0) continue;
    int cn, cx;
    double mn, mx;
    preprowactivity(pm, r, &cn, &mn, &cx, &mx, pm->workcounter, inf);
    double side = pm->rhs[r];
    prepaddoutward(&mx, 1, -side);
    prepaddoutward(&mn, 0, -side);
    // Subtracting a large side can leave a residue of pure rounding. With a side of 1000 the limit
    // is 1e-10, so a minimum of 5e-11 becomes 0. Only the signs that would suggest a violated or
    // slack row are reset.
    double tiny = 1e-13 * std::fabs(side);
    if (mn > 0.0 && mn < tiny) mn = 0.0;
    if (mx < 0.0 && mx > -tiny) mx = 0.0;
    pm->mininf[r] = cn;
    pm->minrel[r] = mn;
    pm->maxinf[r] = cx;
    pm->maxrel[r] = mx;
  }
  prepcharge(pm, 8.0 * count);
}

// Judges by the stored activities, which must match the current bounds and side. For x + y <= 10
// with x in [0, 4] and y in [0, 5], maxrel is 9 - 10 = -1 and the row is redundant. As an equation
// it is not, since minrel is -10: an equation needs both ends within the tolerance of 0.
int preprowisredundant(Env *env, PresolveModel *pm, int r) {
  double tol = env->FeasibilityTol;
  if (pm->maxinf[r] != 0 || pm->maxrel[r] >= tol) return 0;
  if (pm->sense[r] == '=' && (pm->mininf[r] != 0 || pm->minrel[r] <= -tol)) return 0;
  return 1;
}

// Empty rows are marked -1 and rows dropped with their entries -2; other code here treats any
// negative count as a removed row. Rows removed before a violation is met are still added to the
// total.
int prepremoveemptyrows(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol;
  int removed = 0, nodes = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    if (pm->rowcnt[r] == 0) {
      if (emptyviolated(pm, r, tol)) {
        storeverdict(pm, r, r);
        pm->nrowsdel += removed;
        prepcharge(pm, 3.0 * (r + 1) + 3.0 * nodes);
        return 3;
      }
      pm->rowcnt[r] = -1;
      removed++;
    } else if (pm->sense[r] != '=' && pm->rhs[r] >= 1e20) {
      for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow)
        if (nz->col >= 0) {
          deletenode(pm, nz);
          nodes++;
        }
      // The deletions have brought the count down to 0, which would read as an empty row still in
      // the model; the mark replaces it.
      pm->rowcnt[r] = -2;
      removed++;
    }
  }
  pm->nrowsdel += removed;
  prepcharge(pm, 3.0 * pm->nrows + 3.0 * nodes);
  return 0;
}

// Rounds inward to integers, forgiving values within IntFeasTol of one. A bound further off is
// still rounded outward when the step, times |a|, moves the row by at most a tenth of the
// feasibility tolerance. With tolerances 1e-5 and 1e-6, a lower bound of 2.00005 becomes 3 for a =
// 1, but 2 for a = 0.001, as 5e-5 * 0.001 = 5e-8 is below 1e-7.
void preproundintbounds(Env *env, double *lb, double *ub, double a) {
  double t = env->IntFeasTol, f = 0.1 * env->FeasibilityTol, m = std::fabs(a);
  double l = *lb, u = *ub;
  double fl = std::floor(l), cu = std::ceil(u);
  *lb = std::ceil(l - t) > fl && (l - fl) * m <= f ? fl : std::ceil(l - t);
  *ub = std::floor(u + t) < cu && (cu - u) * m <= f ? cu : std::floor(u + t);
}

namespace {

// One singleton row r with its node: the bound it gives its column.
int singletonrow(PresolveModel *pm, Env *env, int r, PresolveNz *nz, int *changes) {
  double tol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int j = nz->col;
  double a = nz->value, b = pm->rhs[r];
  if (std::fabs(a) < 1e-8) return SR_SKIP;
  // Dividing by a negative coefficient turns the inequality: 2x <= 6 gives the upper bound 3, -2x
  // <= 6 the lower bound -3.
  double K = b / a, l = pm->lb[j], u = pm->ub[j];
  int kind = pm->sense[r] == '=' ? SR_FIX : (a > 0 ? SR_UPPER : SR_LOWER);
  // The column's bound is already at least as tight, so the row goes without touching the bounds.
  if ((kind == SR_UPPER && u <= K) || (kind == SR_LOWER && l >= K)) {
    deletenode(pm, nz);
    pm->rowcnt[r] = -1;
    return SR_REMOVED;
  }
  // A new bound beyond the opposite one is widened by the tolerance first.
  bool conflict = false;
  // Relaxing the side moves K up by tol / |a|, but not past l. For 2x <= 6 with l = 3.0000003 and
  // tol = 1e-6, the relaxed value 3.0000005 is cut to l and there is no conflict.
  if (kind != SR_LOWER && K < l) {
    K = std::min(l, (a > 0 ? b + tol : b - tol) / a);
    conflict = l - K > tol;
  }
  if (!conflict && kind != SR_UPPER && K > u) {
    K = std::max(u, (a > 0 ? b - tol : b + tol) / a);
    conflict = K - u > tol;
  }
  // A conflict counts as infeasible only if the row's stored activity confirms it; otherwise the
  // row is left in place.
  if (conflict) {
    bool infeasible = (pm->mininf[r] == 0 && pm->minrel[r] >= tol) ||
                      (pm->sense[r] == '=' && pm->maxinf[r] == 0 && pm->maxrel[r] <= -tol);
    if (!infeasible) return SR_SKIP;
    storeverdict(pm, j, r);
    return SR_INFEASIBLE;
  }
  bool integer = pm->coltype && pm->coltype[j] != 'C' && (pm->mode == 1 || pm->primalonly);
  double nl, nu, fixval = K;
  if (integer) {
    nl = kind != SR_UPPER ? K : l;
    nu = kind != SR_LOWER ? K : u;
    preproundintbounds(env, &nl, &nu, a);
    // No integer lies between the bounds: 2x = 5 gives 2.5 on both sides, rounded to 3 and 2.
    if (nu < nl) {
      storeverdict(pm, j, r);
      return SR_INFEASIBLE;
    }
    // A fractional K that rounds back to the present bounds would be lost with the row. With u = 3
    // and K = 2.999999 the upper bound rounds to 3 again, so the row is kept.
    if (K != std::floor(K) && nl <= l && nu >= u) return SR_SKIP;
    fixval = nl;
  } else {
    // The reduction is logged before the model is touched, so a failure here leaves the bounds and
    // the row as they were. Error codes come back negated to keep them apart from the outcomes.
    if (pm->mode == 0 && !pm->primalonly) {
      int rc = redlogsingletonrow(env, pm, j, r, kind, a, K);
      if (rc) return -rc;
    }
    // The clamping keeps nl <= nu even when the widened K lies slightly beyond a bound.
    nl = kind != SR_UPPER ? std::min(u, K) : l;
    nu = kind != SR_LOWER ? std::max(K, nl) : u;
  }
  // The activity update needs both the old and the new bounds, and runs while the row's node is
  // still live.
  prepupdateactivity(pm, j, l, u, nl, nu, inf);
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  preppushcol(pm->stacks, j);
  deletenode(pm, nz);
  pm->rowcnt[r] = -1;
  (*changes)++;
  // The row's own node is already gone, so the column count covers just the other rows that the
  // fixing touches.
  if (kind == SR_FIX) {
    *changes += std::max(0, pm->colcnt[j]);
    int rc = prepfixcol(env, pm, j, 1, fixval, inf);
    if (rc) return -rc;
  }
  return SR_APPLIED;
}

}  // namespace

// With n equal to -1 the rows come from the row stack instead of the argument. The count is tested
// again at each step, so a row listed twice is passed over once it has been removed.
int prepsingletonrows(PresolveModel *pm, Env *env, int n, const int32_t *rows, int *changes) {
  *changes = 0;
  int count = n;
  int32_t *list = const_cast<int32_t *>(rows);
  if (n == -1) prepgetrowstack(pm->stacks, &count, &list);
  int removed = 0;
  for (int t = 0; t < count; t++) {
    int r = list[t];
    if (pm->rowcnt[r] != 1) continue;
    PresolveNz *nz = singlenode(pm, r);
    if (!nz) continue;
    int out = singletonrow(pm, env, r, nz, changes);
    if (out < 0) return -out;
    if (out == SR_INFEASIBLE) {
      pm->nrowsdel += removed;
      return 3;
    }
    // A row that merely repeats a bound is counted as a change here; for an applied bound
    // singletonrow has already counted.
    if (out == SR_REMOVED) {
      removed++;
      (*changes)++;
    } else if (out == SR_APPLIED) {
      removed++;
    }
  }
  pm->nrowsdel += removed;
  prepcharge(pm, 11.0 * count);
  return 0;
}

int prepcleanrows(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol;
  // Upper limit on the size of a coefficient that may be dropped, however narrow its column's
  // range.
  double e = pm->mode == 1 || pm->nqc > 0 ? 0.001 : 0.1 * env->OptimalityTol;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  int removed = 0, collected = 0;
  // Borrowed work array: it collects the rows that lost entries, for the recomputation at the end.
  int32_t *changed = pm->rowint;
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] < 0) continue;
    if (pm->rowcnt[r] == 0) {
      if (emptyviolated(pm, r, tol)) {
        storeverdict(pm, r, r);
        pm->nrowsdel += removed;
        return 3;
      }
      pm->rowcnt[r] = -1;
      removed++;
      continue;
    }
    // Relies on stored activities, so they must be current for the listed rows on entry.
    if (preprowisredundant(env, pm, r)) {
      // The columns are pushed while the nodes still carry their indices; the loop below erases
      // them.
      preppushrowcols(pm->stacks, pm, r);
      int nodes = 0;
      for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow)
        if (nz->col >= 0) {
          pm->colcnt[nz->col]--;
          nz->col = -1;
          nodes++;
        }
      prepcharge(pm, 3.0 * nodes);
      pm->rowcnt[r] = -2;
      removed++;
      continue;
    }
    int live = 0, dropped = 0;
    for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
      int j = nz->col;
      if (j < 0) continue;
      live++;
      double a = nz->value;
      // The entry goes if its column's whole range can hardly move the row, and the column is then
      // taken at its lower bound. With tol = 1e-6, a = 1e-10, bounds [2, 12] and 4 live entries,
      // 1e-10 * 10 * 4 = 4e-9 is below 1e-8, so the entry is dropped and the side falls by 2e-10.
      // The live count shrinks with each drop, which affects the test for later entries.
      if (std::fabs(a) * (pm->ub[j] - pm->lb[j]) * pm->rowcnt[r] < 0.01 * tol && std::fabs(a) < e) {
        preppushcol(pm->stacks, j);
        pm->rhs[r] -= a * pm->lb[j];
        pm->rowcnt[r]--;
        pm->colcnt[j]--;
        nz->col = -1;
        dropped++;
      }
    }
    prepcharge(pm, 6.0 * live);
    if (dropped) {
      preppushrow(pm->stacks, r);
      changed[collected++] = r;
      pm->ncoefmod += dropped;
    }
  }
  prepcharge(pm, 9.0 * count);
  pm->nrowsdel += removed;
  // Both entries and sides have changed, so the stored activities of these rows no longer fit.
  if (collected) prepcomputeactivity(pm, env, collected, changed);
  return 0;
}

namespace {

// Candidate bounds for column j (coefficient a) from a row's activities;
// lo and hi start infinite.
void tightcandidates(const PresolveModel *pm, bool eq, double a, double l, double u, int im, double m, int iM,
                     double M, double L, double *lo, double *hi) {
  // What the other entries leave over limits this one. For 2x + y <= 10 with x in [0, 100] and y
  // in [4, 9], m = 4 - 10 = -6 and x <= 0 + 6 / 2 = 3. A positive m is cut to 0, so the candidate
  // never falls below l. With one infinite contribution the bound exists only if x itself brings
  // it; m then excludes x and -m / a is the limit.
  if (a > 1e-8) {
    if (im == 0)
      *hi = std::min(*hi, l - std::min(m, 0.0) / a);
    else if (im == 1 && l <= -L)
      *hi = std::min(*hi, -m / a);
    // Only an equation also bounds from its maximum. If the row above were 2x + y = 10, M = 200 +
    // 9 - 10 = 199 and x >= 100 - 199 / 2 = 0.5.
    if (eq) {
      if (iM == 0)
        *lo = std::max(*lo, u - std::max(M, 0.0) / a);
      else if (iM == 1 && u >= L)
        *lo = std::max(*lo, -M / a);
    }
  } else if (a < -1e-8) {
    if (im == 0)
      *lo = std::max(*lo, u - std::min(m, 0.0) / a);
    else if (im == 1 && u >= L)
      *lo = std::max(*lo, -m / a);
    if (eq) {
      if (iM == 0)
        *hi = std::min(*hi, l - std::max(M, 0.0) / a);
      else if (iM == 1 && l <= -L)
        *hi = std::min(*hi, -M / a);
    }
  }
  (void)pm;
}

// The forcing of a one-entry row whose activity sits at its limit: every
// live column goes to the bound that gives the row that activity. 1 when
// the row was forced, -code on an error.
int forcesingleton(PresolveModel *pm, Env *env, int r, double m, double M, int *removed) {
  double f = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  bool eq = pm->sense[r] == '=';
  // A minimum of about 0 relative to the side means the row holds only with its entries at their
  // smallest contributions; for an equation the same goes for a maximum of about 0.
  bool atmin = pm->mininf[r] == 0 && m > -1e-10 && m < f / 100;
  bool atmax = !atmin && eq && pm->maxinf[r] == 0 && M > -f / 100 && M < 1e-10;
  if (!atmin && !atmax) return 0;
  int looked = 0;
  // All coefficients are checked before anything is fixed, so a row with too small an entry is
  // left untouched.
  for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
    if (nz->col < 0) continue;
    looked++;
    if (std::fabs(nz->value) < 1000 * f) {
      prepcharge(pm, 5.0 * looked);
      return 0;
    }
  }
  prepcharge(pm, 5.0 * looked);
  int nodes = 0;
  for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
    int j = nz->col;
    nodes++;
    if (j < 0) continue;
    // At the minimum a positive coefficient wants the lower bound and a negative one the upper; at
    // the maximum it is the reverse.
    bool lower = (nz->value > 0) == atmin;
    int rc = prepfixcol(env, pm, j, 1, lower ? pm->lb[j] : pm->ub[j], inf);
    if (rc) return -rc;
  }
  prepcharge(pm, 5.0 * nodes);
  pm->rowcnt[r] = -2;
  (*removed)++;
  return 1;
}

}  // namespace

// Derives column bounds from the stored activities of the dirty rows and writes them to the model
// itself. Larger NumericFocus values make it more reluctant to tighten continuous columns. Returns
// 0, 3 when a row or column is infeasible, or an error code from the forcing.
int preptightenbounds(PresolveModel *pm, Env *env) {
  double f = env->FeasibilityTol, L = env->TORV_PAR_INFBOUND;
  int N = env->NumericFocus;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  int removed = 0, tightened = 0;
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] < 0) continue;
    bool eq = pm->sense[r] == '=';
    // Copies taken before the walk: later entries of this row are judged by them, whatever bounds
    // earlier entries have moved.
    int im = pm->mininf[r], iM = pm->maxinf[r];
    double m = pm->minrel[r], M = pm->maxrel[r];
    if ((im == 0 && m > f) || (eq && iM == 0 && M < -f)) {
      storeverdict(pm, r, r);
      pm->nrowsdel += removed;
      pm->nbndtight += tightened;
      return 3;
    }
    if (N > 0 && pm->rowcnt[r] == 1) {
      int forced = forcesingleton(pm, env, r, m, M, &removed);
      if (forced < 0) return -forced;
      if (forced) continue;
    }
    // Entries that are tiny against the row's range give unreliable quotients. With a range of
    // 5000 and NumericFocus 1, D is 5e4 and entries below 5e-6 are skipped.
    double D = std::clamp(M - m, 1.0, 1e6) * (N == 1 ? 10.0 : N >= 2 ? 100.0 : 1.0);
    int live = 0;
    for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
      int j = nz->col;
      if (j < 0) continue;
      live++;
      double a = nz->value;
      if (std::fabs(a) < D * 1e-10) continue;
      double l = pm->lb[j], u = pm->ub[j];
      double lo = -L, hi = L;
      tightcandidates(pm, eq, a, l, u, im, m, iM, M, L, &lo, &hi);
      if (lo == -L && hi == L) continue;
      if (pm->coltype && pm->coltype[j] != 'C') {
        preproundintbounds(env, &lo, &hi, a);
      } else if (N >= 2) {
        continue;
      } else {
        // A candidate that crosses the opposite bound by no more than the tolerance is set onto
        // it, so rounding does not turn into infeasibility.
        if (lo > u && lo <= u + f) lo = u;
        if (hi < l && hi >= l - f) hi = l;
        double range = std::min(u, hi) - std::max(l, lo);
        if (N == 1 && range > 0 && range < 100 * f) continue;
        // A very narrow interval is widened to whole numbers: with f = 1e-6, [2.3, 2.300004]
        // becomes [2, 3]. The 1e-13 keeps a value that misses an integer by rounding on that
        // integer.
        if (N == 0 && env->TORV_PAR_PREBOUND <= 1 && range > 0 && range < 10 * f) {
          lo = std::floor(lo + 1e-13);
          hi = std::ceil(hi - 1e-13);
        }
      }
      double need = pm->colflags[j] & (PCF_QOBJ | PCF_QCQUAD) ? 10 * f : 1000 * f;
      // A bound must improve by more than need, 1e-3 for a plain column at f = 1e-6, unless the
      // two candidates meet, when any gain counts. Very large values are not taken.
      bool takelo = std::fabs(lo) < 1e12 && lo > -1e8 && lo > l && (hi - lo <= 1e-13 || lo > l + need);
      bool takehi = std::fabs(hi) < 1e12 && hi < 1e8 && hi < u && (hi - lo <= 1e-13 || hi < u - need);
      if (!takelo && !takehi) continue;
      double nl = takelo ? lo : l, nu = takehi ? hi : u;
      tightened += takelo + takehi;
      prepupdateactivity(pm, j, l, u, nl, nu, L);
      pm->lb[j] = nl;
      pm->ub[j] = nu;
      preppushcol(pm->stacks, j);
      // The crossed bounds are already stored when this returns, so after a 3 the model's bounds
      // may contradict each other.
      if (nl > nu + f) {
        storeverdict(pm, j, r);
        pm->nrowsdel += removed;
        pm->nbndtight += tightened;
        return 3;
      }
    }
    prepcharge(pm, 11.0 * live);
  }
  prepcharge(pm, 8.0 * count);
  pm->nrowsdel += removed;
  pm->nbndtight += tightened;
  return 0;
}

// Tells whether some row alone already forces the lower bound, within the tolerance. For -x + y <=
// 0 with x in [1, 10] and y in [2, 5], minrel is -10 + 2 = -8 and the row gives x >= 10 - 8 = 2,
// so the bound 1 is implied. An infinite lower bound counts as implied.
int preplowerimplied(PresolveModel *pm, Env *env, int j, WorkCounter *counter) {
  double L = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  double l = pm->lb[j], u = pm->ub[j];
  if (l <= -L) return 1;
  // If u is infinite the column itself adds one infinite contribution, so the row's count must be
  // exactly 1: the other columns are then all finite. The stored sum leaves the column out, hence
  // the base of 0.
  int inf = u >= L ? 1 : 0;
  double base = inf ? 0.0 : u;
  int walked = 0, answer = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    double a = nz->value;
    if (std::fabs(a) < tol) continue;
    int r = nz->row;
    if (a > 0 ? pm->sense[r] == '=' && pm->maxinf[r] == inf && l - tol <= base - pm->maxrel[r] / a
              : pm->mininf[r] == inf && l - tol <= base - pm->minrel[r] / a) {
      answer = 1;
      break;
    }
  }
  charge(counter, pm, 8.0 * walked);
  return answer;
}

// Mirror image of preplowerimplied: a positive coefficient uses the minimum of any row, a negative
// one the maximum of an equation.
int prepupperimplied(PresolveModel *pm, Env *env, int j, WorkCounter *counter) {
  double L = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  double l = pm->lb[j], u = pm->ub[j];
  if (u >= L) return 1;
  int inf = l <= -L ? 1 : 0;
  double base = inf ? 0.0 : l;
  int walked = 0, answer = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    double a = nz->value;
    if (std::fabs(a) < tol) continue;
    int r = nz->row;
    if (a < 0 ? pm->sense[r] == '=' && pm->maxinf[r] == inf && u + tol >= base - pm->maxrel[r] / a
              : pm->mininf[r] == inf && u + tol >= base - pm->minrel[r] / a) {
      answer = 1;
      break;
    }
  }
  charge(counter, pm, 8.0 * walked);
  return answer;
}

namespace {

// Unlinks the dead nodes of column j onto a chain (free or dead list);
// returns the live count.
int compactcol(PresolveModel *pm, int j, PresolveNz **chain, int64_t *chaincount, int *walked) {
  int live = 0;
  // Holding the address of the incoming link lets a node be unlinked without a special case for
  // the head.
  PresolveNz **link = &pm->colhead[j];
  while (PresolveNz *nz = *link) {
    (*walked)++;
    if (nz->col < 0) {
      *link = nz->nextincol;
      // The column link is reused for the chain, so the successor had to be stored first. The row
      // link stays intact, which lets relinkrow still walk through this node.
      nz->nextincol = *chain;
      *chain = nz;
      (*chaincount)++;
    } else {
      live++;
      link = &nz->nextincol;
    }
  }
  return live;
}

// Relinks the live nodes in place and in order, reading past dead ones; a row without live nodes
// ends with a null head.
void relinkrow(PresolveModel *pm, int r, int *walked) {
  PresolveNz **link = &pm->rowhead[r];
  for (PresolveNz *nz = pm->rowhead[r]; nz; nz = nz->nextinrow) {
    (*walked)++;
    if (nz->col < 0) continue;
    *link = nz;
    link = &nz->nextinrow;
  }
  *link = nullptr;
}

}  // namespace

// The full pass relinks every row, so dead nodes can go straight to the free list. The partial
// pass visits only the stacked columns and rows; a node it unlinks may still hang in a row not
// visited, so it waits on the dead list until a full pass. Columns come before rows in both.
void prepcompactnzlists(PresolveModel *pm, int all) {
  int walked = 0;
  if (all) {
    int64_t dead = pm->deadcount;
    while (PresolveNz *nz = pm->deadlist) {
      pm->deadlist = nz->nextincol;
      nz->nextincol = pm->freelist;
      pm->freelist = nz;
    }
    pm->freecount += dead;
    pm->deadcount = 0;
    prepcharge(pm, 5.0 * dead);
    int64_t live = 0;
    for (int j = 0; j < pm->ncols; j++) live += compactcol(pm, j, &pm->freelist, &pm->freecount, &walked);
    prepcharge(pm, 8.0 * walked + 3.0 * pm->ncols);
    walked = 0;
    for (int r = 0; r < pm->nrows; r++) relinkrow(pm, r, &walked);
    prepcharge(pm, 8.0 * walked + 3.0 * pm->nrows);
    pm->nnz = live;
    return;
  }
  int nc = 0, nr = 0;
  int32_t *cols = nullptr, *rows = nullptr;
  prepgetcolstack(pm->stacks, &nc, &cols);
  prepgetrowstack(pm->stacks, &nr, &rows);
  int64_t before = pm->deadcount;
  for (int t = 0; t < nc; t++) compactcol(pm, cols[t], &pm->deadlist, &pm->deadcount, &walked);
  // Only nodes newly moved to the dead list lower the entry count, so a column stacked twice does
  // no harm.
  pm->nnz -= pm->deadcount - before;
  prepcharge(pm, 8.0 * walked + 3.0 * nc);
  walked = 0;
  for (int t = 0; t < nr; t++) relinkrow(pm, rows[t], &walked);
  prepcharge(pm, 8.0 * walked + 3.0 * nr);
}

int prepleavecompressedform(Env *env, PresolveModel *pm) {
  int rc = 0;
  int64_t live = pm->nnz, free = pm->freecount;
  // The second test keeps rebuilds rare: with 150000 live nodes, 400000 free and 150000 free at
  // the last rebuild, 300000 < 400000 triggers one, and the next by this test needs more than
  // 800000 free.
  bool wasteful = 2 * pm->nodecap < live + free ||
                  (free > 100000 && live < free && 2 * pm->lastrebuildfree < free);
  if (pm->nnz > 0 && wasteful) {
    pm->lastrebuildfree = free;
    rc = prepcompress(env, pm);
    if (!rc) rc = preplink(pm, env);
  }
  // The arrays are released even when the rebuild failed; its code is returned at the end.
  envfreep(env, &pm->rowbeg);
  envfreep(env, &pm->rowlen);
  envfreep(env, &pm->rowind);
  envfreep(env, &pm->rowval);
  envfreep(env, &pm->colbeg);
  envfreep(env, &pm->collen);
  envfreep(env, &pm->colind);
  envfreep(env, &pm->colval);
  pm->entrycap = 0;
  pm->compressed = 0;
  return rc;
}

double prepactivityatpoint(int n, const int32_t *cols, const double *coefs, const int32_t *colcnt, const double *x,
                           int32_t *marks, int32_t *collect, int *ncollect, WorkCounter *counter) {
  double sum = 0.0;
  int walked = 0, added = 0;
  for (int e = 0; e < n; e++) {
    walked++;
    int j = cols[e];
    if (j < 0 || colcnt[j] < 0) continue;
    // Marks are set but not cleared here, so over several calls with the same arrays each column
    // is collected once. Without marks, collect and ncollect are not used.
    if (marks && !marks[j]) {
      marks[j] = 1;
      collect[(*ncollect)++] = j;
      added++;
    }
    double a = coefs[e], v = x[j];
    // The first infinite coordinate with a nonzero coefficient decides the result as plus or minus
    // 1e100 and ends the walk, so later columns are neither summed nor collected.
    if (a != 0.0 && v >= 1e30) {
      sum = a > 0 ? 1e100 : -1e100;
      break;
    }
    if (a != 0.0 && v <= -1e30) {
      sum = a > 0 ? -1e100 : 1e100;
      break;
    }
    sum += a * v;
  }
  chargecounter(counter, 3.0 * walked + 2.0 * added);
  return sum;
}

}  // namespace tvk
