// Dual reductions of the compressed LP presolve: they use the objective to
// drop what some optimal solution can do without, so they run only with
// dual reductions on.
//
// - Singleton stuffing: the column singletons of one row compete for the
//   room the rest of the row leaves; the ones with the worst cost per unit
//   of room go to the bound that uses the least room while the better ones
//   can still fill the row.
// - Forcing an inequality to equality: a column that could move in its
//   profitable direction without limit but for one inequality makes that
//   inequality hold with equality at some optimum.
// - Rows of a dominated column: from implied bounds, the range an optimal
//   value of a column keeps to, and the rows of the column that are
//   redundant over that range; a cost-free column whose rows can all be
//   made redundant together leaves with all of them.
//
// Signs: the model minimises, rows are a x <= rhs ('<') or a x = rhs ('=').
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/lpredund.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }
int64_t colend(const PresolveModel *pm, int j) { return pm->colbeg[j] + std::max(pm->collen[j], 0); }

// A row-wise entry whose column is still there.
bool liverowentry(const PresolveModel *pm, int64_t e) {
  int j = pm->rowind[e];
  return j != -1 && pm->colcnt[j] >= 0;
}

// A column-wise entry whose row is still there.
bool livecolentry(const PresolveModel *pm, int64_t e) {
  int r = pm->colind[e];
  return r != -1 && pm->rowcnt[r] >= 0;
}

// ---- Singleton stuffing -----------------------------------------------------

// Row r read in direction t (t = -1 reads an equation as -a x <= -rhs).
// The singletons worth least per unit of room are fixed where they use the
// least of it. 0 or the status of a fixing.
int stuffrow(PresolveModel *pm, Env *env, int r, double t) {
  double inf = env->TORV_PAR_INFBOUND;
  double B = t * pm->rhs[r], S = 0.0;
  int k = 0;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liverowentry(pm, e)) continue;
    int j = pm->rowind[e];
    double d = t * pm->rowval[e];
    if (pm->colcnt[j] == 1 && pm->colflags[j] == 0) {
      k++;
      S += d >= 0 ? d * pm->ub[j] : d * pm->lb[j];
    } else {
      B -= d > 0 ? d * pm->lb[j] : d * pm->ub[j];
    }
  }
  if (k < 2 || k == pm->rowcnt[r] || !(B < 1e10) || !(S < 1e10) || !(S >= B + 1e-6)) return 0;
  // The singletons with their key, the negated cost per unit of room; the
  // room each takes per unit waits in the column's accumulator slot.
  int32_t *cols = pm->iscratch0;
  double *keys = pm->dscratch0, *h = pm->accum;
  int c = 0;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liverowentry(pm, e)) continue;
    int j = pm->rowind[e];
    if (pm->colcnt[j] != 1 || pm->colflags[j] != 0) continue;
    h[j] = t * pm->rowval[e];
    cols[c] = j;
    keys[c++] = -pm->obj[j] / h[j];
  }
  sortdblint(c, keys, cols);
  std::fill(keys, keys + c, 0.0);
  // A singleton is taken while the ones after it could still use more than
  // the room; then one of them stays off the bound of its largest use at
  // every optimum and prices the row so that the taken ones keep reduced
  // costs of the right sign. A row they would fill exactly is a forcing
  // row and is left to that reduction, whose record restores the duals.
  int taken = 0;
  for (; taken < c; taken++) {
    int j = cols[taken];
    double w = std::fabs((pm->ub[j] - pm->lb[j]) * h[j]);
    if (w > 1e10) break;
    S -= w;
    if (S < B + 1e-6) break;
  }
  int rc = 0;
  for (int p = 0; p < taken && !rc; p++) {
    int j = cols[p];
    rc = prepfixcolarr(env, pm, j, 1, h[j] > 0 ? pm->lb[j] : pm->ub[j], inf);
  }
  for (int p = 0; p < c; p++) h[cols[p]] = 0.0;
  return rc;
}

// Whether row r holds at least two column singletons, the fewest stuffing
// works with. Most rows hold none: this walk stops at the second one and
// costs less than the sums of stuffrow, which are formed only after it.
bool twosingletons(const PresolveModel *pm, int r) {
  int k = 0;
  for (int64_t e = pm->rowbeg[r], end = rowend(pm, r); e < end; e++) {
    int j = pm->rowind[e];
    if (j != -1 && pm->colcnt[j] == 1 && pm->colflags[j] == 0 && ++k == 2) return true;
  }
  return false;
}

// ---- Forcing an inequality to equality --------------------------------------

// Inequality r becomes an equation.
void makeequation(PresolveModel *pm, int r) {
  pm->sense[r] = '=';
  pm->nmadeeq++;
  preppushrow(pm->stacks, r);
}

// Column j: the single inequality that blocks its profitable move, when
// nothing else does, becomes an equation.
void forcecolumn(PresolveModel *pm, Env *env, int j, bool relax) {
  double inf = env->TORV_PAR_INFBOUND;
  double c = pm->obj[j], l = pm->lb[j], u = pm->ub[j];
  int up = c <= 1e-10 ? -1 : -2, down = c >= -1e-10 ? -1 : -2;
  bool equation = false;
  // The scan writes nothing: the column's range and the arrays are read
  // once, and the two sides stay in registers.
  const int64_t end = colend(pm, j);
  const int32_t *cind = pm->colind, *rcnt = pm->rowcnt;
  const double *cval = pm->colval;
  const char *sense = pm->sense;
  for (int64_t e = pm->colbeg[j]; e < end; e++) {
    int r = cind[e];
    if (r == -1 || rcnt[r] < 0) continue;
    if (sense[r] == '=') {
      equation = true;
      break;
    }
    if (cval[e] > 0)
      up = up == -1 ? r : -2;
    else
      down = down == -1 ? r : -2;
    // Both sides closed: nothing is made an equation, whatever follows.
    if (up == -2 && down == -2) break;
  }
  prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
  if (equation || (up < 0 && down < 0)) return;
  double lo = -inf, hi = inf;
  if (l > -inf || u < inf) prepimpliedboundsarr(pm, j, inf, &lo, &hi);
  bool upfree = u >= inf || hi <= u + 1e-9;
  bool lowfree = l <= -inf || lo >= l - 1e-9;
  bool canup = up >= 0 && upfree;
  int row = -1;
  bool upper = true;
  if (down < 0) {
    if (canup) row = up;
  } else if (!lowfree) {
    if (canup) row = up;
  } else if (!canup) {
    row = down;
    upper = false;
  } else if (pm->rowcnt[up] <= pm->rowcnt[down]) {
    row = up;
  } else {
    row = down;
    upper = false;
  }
  if (row < 0) return;
  // Without a basis to keep, the bound on the moving side is pushed out of
  // reach so that the column never rests on it.
  if (relax && upper && u < inf) {
    double nu = u + 0.001 * (std::fabs(u) + 1);
    prepupdateactivityarr(pm, j, l, u, l, nu, inf);
    pm->ub[j] = nu;
  } else if (relax && !upper && l > -inf) {
    double nl = l - 0.001 * (std::fabs(l) + 1);
    prepupdateactivityarr(pm, j, l, u, nl, u, inf);
    pm->lb[j] = nl;
  }
  makeequation(pm, row);
}

// ---- Rows of a dominated column ---------------------------------------------

// Activities of the rows under the implied bounds, computed once per call
// for each row met (marked in the model's all-zero row marks).
struct ImpliedActs {
  PresolveModel *pm;
  Env *env;
  const double *L, *U;
  double inf;
  int32_t *maxinf = nullptr, *mininf = nullptr;
  double *maxrel = nullptr, *minrel = nullptr;

  ImpliedActs(PresolveModel *p, Env *e, const double *lo, const double *hi)
      : pm(p), env(e), L(lo), U(hi), inf(e->TORV_PAR_INFBOUND) {}
  ~ImpliedActs() {
    envfreearray(env, maxinf);
    envfreearray(env, mininf);
    envfreearray(env, maxrel);
    envfreearray(env, minrel);
  }
  ImpliedActs(const ImpliedActs &) = delete;
  ImpliedActs &operator=(const ImpliedActs &) = delete;

  bool alloc(int m) {
    if (m <= 0) return true;
    size_t mm = static_cast<size_t>(m);
    maxinf = envalloc<int32_t>(env, mm);
    mininf = envalloc<int32_t>(env, mm);
    maxrel = envalloc<double>(env, mm);
    minrel = envalloc<double>(env, mm);
    return maxinf && mininf && maxrel && minrel;
  }
  void need(int r) {
    if (pm->marks[r]) return;
    pm->marks[r] = 1;
    preprowactivityarr(pm, r, L, U, pm->rhs[r], inf, &maxinf[r], &mininf[r], &maxrel[r], &minrel[r]);
  }
};

// Removes a row of the dominated column: every live row r of j whose
// coefficient has the given sign (s a > 1e-13) and that the test keeps
// redundant over the column's optimal range. Returns the rows removed.
template <class Redundant>
int removeredundant(PresolveModel *pm, const ImpliedActs &acts, int j, double s, Redundant redundant) {
  int removed = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!livecolentry(pm, e)) continue;
    int r = pm->colind[e];
    double a = pm->colval[e];
    if (!(s * a > 1e-13) || acts.maxinf[r] != 0 || !redundant(r, a)) continue;
    prepremoverowarr(pm, r);
    removed++;
  }
  prepchargeraw(pm, 5.0 * std::max(pm->collen[j], 0));
  return removed;
}

// Row r of column j goes: its other columns lose their entry in it.
void droprow(PresolveModel *pm, int r, int j) {
  pm->rowcnt[r] = -1;
  for (int64_t f = pm->rowbeg[r]; f < rowend(pm, r); f++) {
    int k = pm->rowind[f];
    if (k == -1 || pm->colcnt[k] < 0) continue;
    if (k != j) {
      preppushcol(pm->stacks, k);
      pm->colcnt[k]--;
    }
    pm->rowind[f] = -1;
  }
  prepchargeraw(pm, 4.0 * pm->rowlen[r]);
}

// A cost-free column and all its rows leave: the rows on the side its value
// will be taken from are recorded with it, the others cannot bind once it
// sits in its optimal range and go unrecorded. 0 or 10001.
int removecolumnwithrows(PresolveModel *pm, Env *env, int j) {
  double c = pm->obj[j];
  double s = c < 0 ? 1.0 : -1.0;
  double v = c < 0 ? pm->lb[j] : pm->ub[j];
  int removed = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    int r = pm->colind[e];
    if (r == -1) continue;
    if (pm->rowcnt[r] < 0) {
      pm->colind[e] = -1;
      continue;
    }
    if (!(s * pm->colval[e] > 0)) continue;
    droprow(pm, r, j);
    pm->colcnt[j]--;
    pm->colind[e] = -1;
    removed++;
  }
  pm->nrowsdel += removed;
  prepchargeraw(pm, 3.0 * std::max(pm->collen[j], 0));
  int rc = redlogfreecolarr(env, pm, j, c < 0 ? 1 : 0, v);
  if (rc) return rc;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    int r = pm->colind[e];
    if (r == -1) continue;
    droprow(pm, r, j);
    pm->colind[e] = -1;
  }
  prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
  pm->collen[j] = -1;
  pm->colcnt[j] = -2;
  return 0;
}

// Column j on the stack: its optimal range from the implied bounds and the
// rows that are redundant over it. 0 or 10001.
int dominatedcolumn(PresolveModel *pm, Env *env, ImpliedActs &acts, int j, double T) {
  double inf = env->TORV_PAR_INFBOUND;
  const double *L = acts.L, *U = acts.U;
  double Us = U[j], Ls = L[j];
  int walked = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!livecolentry(pm, e)) continue;
    walked++;
    int r = pm->colind[e];
    if (pm->sense[r] == '=') {
      prepchargeraw(pm, 10.0 * walked + 10.0);
      return 0;
    }
    acts.need(r);
    double a = pm->colval[e];
    if (a > 1e-13)
      Us = acts.maxinf[r] == 0 ? std::min(Us, U[j] - acts.maxrel[r] / a) : -inf;
    else if (a < -1e-13)
      Ls = acts.maxinf[r] == 0 ? std::max(Ls, L[j] - acts.maxrel[r] / a) : inf;
  }
  prepchargeraw(pm, 10.0 * walked + 10.0);
  double c = pm->obj[j];
  if (c > T) {
    // No optimum needs x_j above L*: the rows with a > 0 that stay slack
    // up to L* go.
    if (Ls <= U[j] - 1e-6)
      pm->nrowsdel += removeredundant(pm, acts, j, 1.0, [&](int r, double a) {
        return Ls < U[j] - acts.maxrel[r] / a - 1e-6;
      });
    return 0;
  }
  if (c < -T) {
    if (L[j] + 1e-6 <= Us)
      pm->nrowsdel += removeredundant(pm, acts, j, -1.0, [&](int r, double a) {
        return L[j] - acts.maxrel[r] / a + 1e-6 < Us;
      });
    return 0;
  }
  if (std::fabs(c) < 1e-10 && Ls > L[j] + 1e-10 && Us < U[j] - 1e-10 && Ls <= Us + 1e-10)
    return removecolumnwithrows(pm, env, j);
  return 0;
}

}  // namespace

int prepstuffcolsarr(PresolveModel *pm, Env *env) {
  if (pm->lpsolmode != 0 || env->DualReductions == 0 || pm->npwlcols > 0) return 0;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  PrepDscratchHold hold(env, pm);
  if (hold.rc) return hold.rc;
  for (int p = 0; p < count; p++) {
    int r = rows[p];
    // Without two singletons neither direction stuffs anything.
    if (pm->rowcnt[r] < 0 || !twosingletons(pm, r)) continue;
    int rc;
    if (pm->sense[r] == '=' && (rc = stuffrow(pm, env, r, -1.0))) return rc;
    if (pm->rowcnt[r] >= 0 && (rc = stuffrow(pm, env, r, 1.0))) return rc;
  }
  return 0;
}

int prepforceeqarr(PresolveModel *pm, Env *env) {
  bool relax = pm->lpsolmode != 0 || (env->TORV_PAR_INTBASIS < 1 && env->subsolve < 2);
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols(pm->stacks, pm, &count, &cols);
  for (int p = 0; p < count; p++) {
    int j = cols[p];
    if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0 || !(pm->lb[j] <= pm->ub[j] - 1e-10)) continue;
    forcecolumn(pm, env, j, relax);
  }
  prepchargeraw(pm, 20.0 * count);
  return 0;
}

int prepdomrowsarr(Env *env, PresolveModel *pm) {
  PrepDscratchHold hold(env, pm);
  if (hold.rc) return hold.rc;
  double *L = pm->dscratch2, *U = pm->dscratch0;
  ImpliedActs acts(pm, env, L, U);
  if (!acts.alloc(pm->nrows)) return TVK_ERROR_OUT_OF_MEMORY;
  int nrows = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &nrows, &rows);
  int changes = 0;
  int rc = prepboundpropagatearr(pm, env, rows, nrows, L, U, &changes);
  if (rc) return rc;
  double T = 1000.0 * env->OptimalityTol;
  int ncols = 0;
  int32_t *cols = nullptr;
  prepgetcolstack(pm->stacks, &ncols, &cols);
  for (int p = 0; p < ncols && !rc; p++) {
    int j = cols[p];
    if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0 || !(U[j] - L[j] >= 1e-6)) continue;
    rc = dominatedcolumn(pm, env, acts, j, T);
  }
  prepchargeraw(pm, 5.0 * ncols);
  if (pm->nrows < 5.0 * nrows) {
    std::fill(pm->marks, pm->marks + pm->nrows, 0);
    prepchargeraw(pm, 0.3 * pm->nrows);
  } else {
    for (int p = 0; p < nrows; p++) pm->marks[rows[p]] = 0;
    prepchargeraw(pm, 1.5 * nrows);
  }
  return rc;
}

}  // namespace tvk
