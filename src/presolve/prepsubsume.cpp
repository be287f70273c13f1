// Rows that other rows imply, in the linked form of the working model:
// an inequality whose entries all appear, scaled by one positive factor,
// in another row (either of the two may imply the other), and a clique row
// whose literals another row already forbids from being 1 in pairs. An
// implied row is dropped without a reduction record: the feasible set and
// the objective stay as they were.
#include "presolve/prepsubsume.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Coefficient ratios between the first entries that may pair two rows.
constexpr double MINSCALE = 0.001, MAXSCALE = 1000.0;
// Relative agreement of the other entries with that ratio.
constexpr double RATIOTOL = 1e-10;
// The two cheapest literals of a clique must overshoot the other row's side
// by more than this (the double just below 1e-4) to be excluded.
constexpr double PAIREXCESS = 9.999999999999999e-05;
constexpr double CHECKEVERY = 1e7;

double workof(const PresolveModel *pm) { return pm->workcounter ? pm->workcounter->work : 0.0; }

// The stop rules of the subsumption loops: the timer's budget, a check of
// progress and limits after every 1e7 work units, and the work allowed
// since entry.
struct LoopStop {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  double start, lastcheck, allowed;

  LoopStop(PresolveModel *p, Env *e, WorkTimer *t, double limit)
      : pm(p), env(e), timer(t), start(workof(p)), lastcheck(start), allowed(limit) {}

  // True when the loop ends; *rc is then the call's result.
  bool reached(int *rc) {
    *rc = 0;
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) return true;
    double now = workof(pm);
    if (now - lastcheck > CHECKEVERY) {
      lastcheck = now;
      if ((*rc = presolveprogress(env, pm))) return true;
      int restart = 0;
      if ((*rc = presolvecheck(env, pm, &restart))) return true;
      if (pm->steplimit < 0 || restart) return true;
    }
    return now - start > allowed;
  }
};

// The entries of the rows as columns at entry, never updated: a row
// removed later fails the length tests through its negative count.
struct ColumnCopy {
  MipBuf<int64_t> beg;
  MipBuf<int32_t> row;
  MipBuf<double> val;
  explicit ColumnCopy(Env *env) : beg(env), row(env), val(env) {}

  bool build(const PresolveModel *pm) {
    int n = pm->ncols;
    if (!beg.alloc(static_cast<size_t>(n) + 1, 0)) return false;
    int64_t nz = 0;
    for (int j = 0; j < n; j++) {
      beg[j] = nz;
      for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) nz += z->col >= 0;
    }
    beg[n] = nz;
    if (!row.alloc(static_cast<size_t>(nz), 0) || !val.alloc(static_cast<size_t>(nz), 0.0)) return false;
    int64_t k = 0;
    for (int j = 0; j < n; j++)
      for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
        if (z->col >= 0) {
          row[k] = z->row;
          val[k++] = z->value;
        }
    return true;
  }
};

// The live entries of row r, shortest column first.
int entriesbylength(const PresolveModel *pm, int r, int32_t *len, int32_t *col, double *val) {
  int k = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0) {
      len[k] = pm->colcnt[z->col];
      col[k] = z->col;
      val[k++] = z->value;
    }
  sortintintdbl(k, len, col, val);
  return k;
}

void removeimplied(PresolveModel *pm, int r) {
  preppushrowcols(pm->stacks, pm, r);
  prepremoveredundantrow(pm, r);
}

// Subsumption of candidate I against the rows of its shortest column.
struct Subsume {
  PresolveModel *pm;
  const ColumnCopy &copy;
  double tol;  // in the units of the row to be removed
  int32_t *matched;  // per row: entries of I matched so far (0 between candidates)
  double *scale;     // per row: the factor s with R = s I on I's entries
  int32_t *len;
  int32_t *col;
  double *val;

  // Marks the rows that carry every entry of I with one factor; returns
  // I's entry count.
  int match(int I) {
    int k = entriesbylength(pm, I, len, col, val);
    int c0 = col[0];
    double a0 = val[0];
    int64_t b = copy.beg[c0], e = copy.beg[c0 + 1];
    int live = 0;
    for (int64_t p = b; p < e; p++) {
      int R = copy.row[p];
      if (R == I || pm->rowcnt[R] < k) continue;
      double s = copy.val[p] / a0;
      if (s > MINSCALE && s < MAXSCALE) {
        matched[R] = 1;
        scale[R] = s;
        live++;
      }
    }
    prepcharge(pm, 5.0 * static_cast<double>(e - b));
    for (int t = 1; t < k && live > 0; t++) {
      double a = val[t], band = std::fabs(a) * RATIOTOL;
      int64_t cb = copy.beg[col[t]], ce = copy.beg[col[t] + 1];
      live = 0;
      for (int64_t p = cb; p < ce; p++) {
        int R = copy.row[p];
        if (matched[R] != t || std::fabs(copy.val[p] - a * scale[R]) >= band) continue;
        matched[R] = t + 1;
        live++;
      }
      prepcharge(pm, 5.0 * static_cast<double>(ce - cb));
    }
    return k;
  }

  // Removes I or the rows it implies among those matched on all k
  // entries; clears the marks.
  void decide(int I, int k) {
    bool gone = false;
    int c0 = col[0];
    for (int64_t p = copy.beg[c0]; p < copy.beg[c0 + 1]; p++) {
      int R = copy.row[p];
      if (matched[R] == 0) continue;
      bool full = matched[R] == k;
      matched[R] = 0;
      if (!full || gone) continue;
      double s = scale[R];
      // R implies I: with R met, I is violated by at most
      // minrel(I) - minrel(R)/s, measured in I's own units.
      if (pm->mininf[I] == 0 && pm->mininf[R] == 0 && pm->minrel[I] < pm->minrel[R] / s + tol) {
        removeimplied(pm, I);
        gone = true;
      } else if (pm->sense[R] == '<' && pm->maxinf[I] == 0 && pm->maxinf[R] == 0 &&
                 pm->maxrel[R] < s * pm->maxrel[I] + tol) {
        // I implies R: with I met, R is violated by at most
        // maxrel(R) - s maxrel(I), in R's units.
        removeimplied(pm, R);
      }
    }
  }
};

// Row p as a clique: every live entry in a binary column at bounds 0 and
// 1 (so that the other row's minimum activity has every literal at 0),
// one magnitude w, and a side that lets exactly one literal be 1. Fills
// the literal columns and coefficients, shortest column first.
int cliqueliterals(const PresolveModel *pm, int p, int32_t *len, int32_t *col, double *val) {
  if (!pm->coltype) return 0;
  double w = -1.0, side = pm->rhs[p];
  int k = 0;
  for (const PresolveNz *z = pm->rowhead[p]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0) continue;
    if (pm->coltype[j] != 'B' || pm->lb[j] != 0.0 || pm->ub[j] != 1.0) return 0;
    double a = std::fabs(z->value);
    if (w < 0) w = a;
    else if (std::fabs(a - w) > RATIOTOL) return 0;
    if (z->value < 0) side += a;
    len[k] = pm->colcnt[j];
    col[k] = j;
    val[k++] = z->value;
  }
  if (k < 2 || std::fabs(w - side) > RATIOTOL) return 0;
  sortintintdbl(k, len, col, val);
  return k;
}

// Walks the live nodes of column j; returns the nodes walked.
template <class F> int64_t eachnode(const PresolveModel *pm, int j, F visit) {
  int64_t walked = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol, walked++)
    if (z->col >= 0) visit(z);
  return walked;
}

}  // namespace

void prepremoveredundantrow(PresolveModel *pm, int row) {
  if (pm->rowcnt[row] < 0) return;
  for (PresolveNz *z = pm->rowhead[row]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  pm->rowcnt[row] = -2;
  pm->nrowsdel++;
}

int prepsubsume(PresolveModel *pm, Env *env, WorkTimer *timer) {
  const int m = pm->nrows, n = pm->ncols;
  int ncand = 0;
  for (int r = 0; r < m; r++) ncand += pm->rowcnt[r] > 1 && pm->sense[r] == '<';
  if (ncand == 0) return 0;
  ColumnCopy copy(env);
  MipBuf<int32_t> cand(env), matched(env), len(env), col(env);
  MipBuf<double> key(env), scale(env), val(env);
  if (!copy.build(pm) || !cand.alloc(ncand, 0) || !key.alloc(ncand, 0.0) || !matched.alloc(m, 0) ||
      !scale.alloc(m, 0.0) || !len.alloc(n, 0) || !col.alloc(n, 0) || !val.alloc(n, 0.0))
    return OOM;
  double limit = std::fmin(1000.0 * static_cast<double>(pm->nnz) + 1e6, pm->worklimit / 5.0);
  LoopStop stop(pm, env, timer, limit);
  // Cheap candidates first: the sum of their column lengths, smallest first.
  int k = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 1 || pm->sense[r] != '<') continue;
    double sum = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) sum += pm->colcnt[z->col];
    cand[k] = r;
    key[k++] = -sum;
  }
  sortdblintdesc(ncand, key.p, cand.p);
  Subsume sub{pm, copy, env->FeasibilityTol, matched.p, scale.p, len.p, col.p, val.p};
  for (int t = 0; t < ncand; t++) {
    int rc;
    if (stop.reached(&rc)) return rc;
    int I = cand[t];
    if (pm->rowcnt[I] <= 1) continue;
    sub.decide(I, sub.match(I));
  }
  return 0;
}

int prepcliquesubsume(PresolveModel *pm, Env *env, WorkTimer *timer) {
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows2(pm->stacks, pm, &count, &rows);
  if (count == 0) return 0;
  const int m = pm->nrows, n = pm->ncols;
  MipBuf<int32_t> matched(env), len(env), col(env);
  MipBuf<double> d(env), e(env), val(env);
  if (!matched.alloc(m, 0) || !d.alloc(m, 0.0) || !e.alloc(m, 0.0) || !len.alloc(n, 0) || !col.alloc(n, 0) ||
      !val.alloc(n, 0.0))
    return OOM;
  LoopStop stop(pm, env, timer, pm->worklimit / 5.0);
  for (int t = 0; t < count; t++) {
    int rc;
    if (stop.reached(&rc)) return rc;
    int p = rows[t];
    if (pm->rowcnt[p] <= 1 || pm->sense[p] != '<') continue;
    int k = cliqueliterals(pm, p, len.p, col.p, val.p);
    if (k == 0) continue;
    // Rows that carry every literal with the literal's sign, with the two
    // smallest magnitudes among those coefficients.
    int live = 0;
    int64_t walked = eachnode(pm, col[0], [&](const PresolveNz *z) {
      if (z->row == p || (z->value > 0) != (val[0] > 0)) return;
      matched[z->row] = 1;
      d[z->row] = std::fabs(z->value);
      e[z->row] = 1e100;
      live++;
    });
    for (int l = 1; l < k && live > 0; l++) {
      live = 0;
      bool up = val[l] > 0;
      walked += eachnode(pm, col[l], [&](const PresolveNz *z) {
        int q = z->row;
        if (matched[q] != l || (z->value > 0) != up) return;
        matched[q] = l + 1;
        live++;
        double a = std::fabs(z->value);
        if (a < d[q]) {
          e[q] = d[q];
          d[q] = a;
        } else if (a < e[q]) {
          e[q] = a;
        }
      });
    }
    prepcharge(pm, 5.0 * static_cast<double>(walked));
    bool implied = false;
    eachnode(pm, col[0], [&](const PresolveNz *z) {
      int q = z->row;
      if (matched[q] == k && pm->mininf[q] == 0 && pm->minrel[q] + d[q] + e[q] > PAIREXCESS) implied = true;
      matched[q] = 0;
    });
    if (implied) {
      prepremoveredundantrow(pm, p);
      pm->rowsdropped = 1;
    }
  }
  return 0;
}

}  // namespace tvk
