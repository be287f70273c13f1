// Slack substitution of free columns: a continuous column that is free, or
// whose finite bounds other rows imply, is solved from one of its
// inequalities a_r x <= rhs_r with coefficient p and becomes that row's
// scaled slack t = (rhs_r - a_r x) / |p| >= 0, so that
// x_j = rhs_r / p - sum_(k != j) (a_rk / p) x_k - sign(p) t. The row goes,
// the column keeps its index with the new meaning.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/aggregate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Works on one column at a time: choosepivot picks an entry of the column and leaves in bnd the
// rows that imply its bounds, then substitute rewrites the model around that entry and calls fill
// for the matrix update. bnd belongs to the column last examined, so substitute has to follow its
// own choosepivot directly.
struct Slacks {
  AggrCall *c;
  PresolveModel *pm;
  Env *env;
  int32_t *reckey = nullptr;
  void **recptr = nullptr;
  int32_t bnd[2] = {0, 0};  // rows + 1 implying the lower and upper bound of the column at hand

  // Both buffers live as long as the object, so every return of prepaggrslacks, early errors
  // included, releases them here.
  ~Slacks() {
    envfreep(env, &reckey);
    envfreep(env, &recptr);
  }

  bool boundsimplied(int j);
  PresolveNz *choosepivot(int j, int cnt);
  int substitute(int j, PresolveNz *pivot);
  int fill(int j, int r, double p, int64_t sj, int64_t sr);
  // substitute calls this for each live row of j and for r, so that preppivotacceptable, which is
  // handed the same c->st, does not meet figures from before the row changed.
  void resetstats(int r) {
    if (c->st.divisor) c->st.divisor[r] = 0.0;
    c->st.himult[r] = 0.0;
  }
};

// Asks only for the bounds that colbyte says need implying: both for 0, the upper for 1, the lower
// for 2, none otherwise. A bnd entry stays 0 where no row was needed. Two finite bounds qualify
// only in mode 1.
bool Slacks::boundsimplied(int j) {
  WorkCounter *w = pm->workcounter;
  bnd[0] = bnd[1] = 0;
  switch (pm->colbyte[j]) {
    case 0:
      return pm->mode == 1 && prepcolboundimplied(pm, env, j, 0, w, c->impmin, &bnd[1]) &&
             prepcolboundimplied(pm, env, j, 1, w, c->impmin, &bnd[0]);
    case 1:
      return prepcolboundimplied(pm, env, j, 0, w, c->impmin, &bnd[1]);
    case 2:
      return prepcolboundimplied(pm, env, j, 1, w, c->impmin, &bnd[0]);
    default:
      return true;
  }
}

// The shortest acceptable inequality of j and, among equally short ones,
// the one with the largest pivot; null when j has none.
PresolveNz *Slacks::choosepivot(int j, int cnt) {
  // With aggfill 10, a column of 4 entries gives 11 / 2 + 1.0001 = 6.5001, so rows of up to 6
  // entries qualify. A column of 14 gives about 1.92, below the shortest usable row, and is given
  // up before the costlier bound test.
  const int n = pm->ncols;
  // The length limit meets only whole row lengths, so it is left without
  // its floor: floor(x) < 2 just when x < 2, and len <= floor(x) just when
  // len <= x.
  double L = cnt <= 2 ? n : (c->aggfill + 1.0) / (cnt - 2) + 1.0001;
  if (L < 2) return nullptr;
  if (!boundsimplied(j)) return nullptr;
  double colmax = 0.0;
  int nrec = 0;
  int64_t scanned = 0;
  bool skip = false;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    scanned++;
    double a = z->value, t = std::fabs(a);
    colmax = std::max(colmax, t);
    int r = z->row, len = pm->rowcnt[r];
    // A row holding nothing but j is merely a bound on it, so the whole column is passed over
    // rather than just this row.
    if (len == 1) {
      skip = true;
      break;
    }
    bool only = false;
    if (pm->coltype && len == 2) {
      int k = -1;
      for (PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow)
        if (w->col >= 0 && w->col != j) k = w->col;
      if (k >= 0 && (pm->coltype[k] == 'B' || (pm->colflags[k] & PCF_SOS1))) {
        if (t > 1e6) {
          skip = true;
          break;
        }
        // The row bounds j by a binary or flagged column: the only
        // possible pivot row.
        nrec = 0;
        only = true;
      }
    }
    if (pm->sense[r] == '<') {
      if (t >= c->pivmin && len <= L) {
        reckey[nrec] = len;
        recptr[nrec++] = z;
      }
    } else if (pm->mode == 1) {
      // In mode 1 a single row of another sense rules the column out. In other modes such a row is
      // just no pivot candidate, though fill still updates it.
      skip = true;
      break;
    }
    if (only) break;
  }
  prepcharge(pm, 3.0 * static_cast<double>(scanned) + 4.0 * nrec);
  if (skip || nrec == 0) return nullptr;
  // The loop below relies on ascending lengths: once a pivot is accepted at length B, the first
  // longer row ends the search.
  if (nrec > 1) sortintptr(nrec, reckey, recptr);
  double B = n + 1.0, P = 0.0;
  PresolveNz *pivot = nullptr;
  int examined = 0;
  for (int q = 0; q < nrec && reckey[q] <= B; q++) {
    examined++;
    auto *z = static_cast<PresolveNz *>(recptr[q]);
    double t = std::fabs(z->value);
    // Before any acceptance the pivot must exceed rho * colmax; afterwards only rows of equal
    // length remain, and they must beat P. Lengths 3, 3, 4 with pivots 2, 5, 9, all acceptable,
    // yield 5: 2 is taken first, 5 replaces it, and 4 > B stops the loop.
    bool considered = reckey[q] < B ? t > c->rho * colmax : t > P;
    if (!considered || !preppivotacceptable(pm, env, z, 0, &c->st)) continue;
    pivot = z;
    B = reckey[q];
    P = t;
  }
  prepcharge(pm, 3.0 * examined);
  if (!pivot) return nullptr;
  // Room in the pool is checked here, while the column can still be declined without a trace;
  // substitute has already changed the model by the time fill asks for new entries.
  if (B + cnt + c->aggfill + 1.0 >= static_cast<double>(pm->freecount)) {
    prepcompactmarkedlists(pm->stacks, pm);
    if (B + cnt + c->aggfill + 1.0 >= static_cast<double>(pm->freecount)) return nullptr;
  }
  return pivot;
}

// a_ik += -a_ij a_rk / p for every row i of j and column k of r, new
// entries from the pool.
int Slacks::fill(int j, int r, double p, int64_t sj, int64_t sr) {
  const double inf = c->inf, eps = c->eps;
  // The scratch is read as an array of entry pointers, indexed by column in the first branch and
  // by row in the second. It must be all null on entry, since a leftover pointer would make apply
  // update the wrong entry.
  PresolveNz **slot = reinterpret_cast<PresolveNz **>(pm->zero8);
  PresolveStacks *s = pm->stacks;
  auto apply = [&](int i, int k, double delta, PresolveNz **at) -> int {
    PresolveNz *e = *at;
    const double l = pm->lb[k], u = pm->ub[k];
    if (e) {
      double a = e->value;
      prepactterm(pm, i, a, l, u, inf, -1);
      double na = a + delta;
      // The cancellation tolerance grows with the update: for eps 1e-9 and delta -5, a result up
      // to 5e-8 counts as zero. The entry is then only marked dead, and its slot is nulled because
      // the clearing loop over a row skips dead entries.
      if (std::fabs(na) <= eps * std::max(1.0, 10.0 * std::fabs(delta))) {
        e->col = -1;
        pm->rowcnt[i]--;
        pm->colcnt[k]--;
        *at = nullptr;
      } else {
        e->value = na;
        prepactterm(pm, i, na, l, u, inf, 1);
      }
      return 0;
    }
    if (std::fabs(delta) < eps) return 0;
    PresolveNz *z = nullptr;
    if (int rc = prepaddnz(env, pm, i, k, &z, delta)) return rc;
    prepactterm(pm, i, delta, l, u, inf, 1);
    return 0;
  };
  // Chooses the cheaper set of lists to load into slot. If j has 3 rows of 4 entries, sj is 12; if
  // r has 5 columns of 6, sr is 30, so the rows of j are loaded. Ties go by columns.
  if (sr > sj) {
    // By the rows of j.
    int64_t rowsofj = 0;
    for (PresolveNz *zj = pm->colhead[j]; zj; zj = zj->nextincol) {
      if (zj->col < 0) continue;
      rowsofj++;
      int i = zj->row;
      double aij = zj->value;
      if (preprowneedscompact(s, i)) prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadrow(pm, i)));
      int64_t placed = 0;
      for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow)
        if (z->col >= 0) {
          slot[z->col] = z;
          placed++;
        }
      int64_t done = 0;
      for (PresolveNz *zr = pm->rowhead[r]; zr; zr = zr->nextinrow) {
        if (zr->col < 0) continue;
        done++;
        if (int rc = apply(i, zr->col, -aij * zr->value / p, &slot[zr->col])) return rc;
      }
      int64_t cleared = 0;
      for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow)
        if (z->col >= 0) {
          slot[z->col] = nullptr;
          cleared++;
        }
      prepcharge(pm, 3.0 * static_cast<double>(placed) + 10.0 * static_cast<double>(done) +
                         3.0 * static_cast<double>(cleared));
    }
    prepcharge(pm, 6.0 * static_cast<double>(rowsofj));
    return 0;
  }
  // By the columns of r.
  int64_t colsofr = 0;
  for (PresolveNz *zr = pm->rowhead[r]; zr; zr = zr->nextinrow) {
    if (zr->col < 0) continue;
    colsofr++;
    int k = zr->col;
    double ark = zr->value;
    if (prepcolneedscompact(s, k)) prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, k)));
    int64_t placed = 0;
    for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol)
      if (z->col >= 0) {
        slot[z->row] = z;
        placed++;
      }
    int64_t done = 0;
    for (PresolveNz *zj = pm->colhead[j]; zj; zj = zj->nextincol) {
      if (zj->col < 0) continue;
      done++;
      int i = zj->row;
      if (int rc = apply(i, k, -zj->value * ark / p, &slot[i])) return rc;
    }
    int64_t cleared = 0;
    for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
      cleared++;
      if (z->row >= 0) slot[z->row] = nullptr;
    }
    prepcharge(pm, 3.0 * static_cast<double>(placed) + 10.0 * static_cast<double>(done) +
                       3.0 * static_cast<double>(cleared));
  }
  prepcharge(pm, 6.0 * static_cast<double>(colsofr));
  return 0;
}

int Slacks::substitute(int j, PresolveNz *pivot) {
  const double inf = c->inf;
  const int r = pivot->row;
  const double p = pivot->value, ap = std::fabs(p), sg = p > 0 ? 1.0 : -1.0;
  const double side = pm->rhs[r];
  // Both values are read before the loop below takes x_j out of row r, because the slack's upper
  // bound needs the activity of the complete row.
  const double minrel = pm->minrel[r];
  const int mininf = pm->mininf[r];
  // x_j leaves the activities of all its rows.
  int64_t sj = 0, walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    walked++;
    resetstats(z->row);
    // Has to use the old bounds and coefficients, so it precedes the resetting of lb and ub and
    // the sign change of the entries.
    prepactterm(pm, z->row, z->value, pm->lb[j], pm->ub[j], inf, -1);
    sj += pm->rowcnt[z->row];
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked));
  int64_t sr = 0;
  walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    walked++;
    sr += pm->colcnt[z->col];
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked));

  // The log calls receive row r with the pivot still live and holding |p|, while the signed p is
  // passed separately. Marking the entry dead earlier would leave the list one short of rowcnt[r].
  pivot->value = ap;
  pm->substbndrow[0] = bnd[0];
  pm->substbndrow[1] = bnd[1];
  if (redlogsubst(env, pm, 0, j, r, pm->rowhead[r], pm->rowcnt[r], side / p, p)) return OOM;
  pm->ncolsdel--;
  if (redlogslackcol(env, pm, r, j, ap)) return OOM;

  pm->multlo[j] = pm->multhi[j] = 1.0;
  pm->lb[j] = 0.0;
  pm->ub[j] = inf;
  resetstats(r);
  // The slack is largest where the rest of the row is smallest. With minrel -6, the minimum
  // activity less the right-hand side, and |p| 2, the bound is 3. Any infinite contribution leaves
  // it at inf.
  if (pm->mode == 1 && mininf == 0) pm->ub[j] = -minrel / ap;
  pivot->col = -1;
  pm->colcnt[j]--;
  if (pm->ncolsdel % 10000 == 0) {
    if (int rc = presolveprogress(env, pm)) return rc;
  }

  // Puts the solved form of x_j into the objective. For -2 x + 4 y <= 10 and cost 3, x = t - 5 + 2
  // y, so the constant gains -15, y gains 6 and the slack costs 3.
  const double cj = pm->obj[j];
  pm->objconst += side / p * cj;
  walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    walked++;
    pm->obj[z->col] -= cj * z->value / p;
    pm->colcnt[z->col]--;
  }
  prepcharge(pm, 5.0 * static_cast<double>(walked));
  pm->obj[j] = -sg * cj;

  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadrow(pm, r)));
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, j)));
  preppushrowcolsmarked(pm->stacks, pm, r);
  preppushcolrowsmarked(pm->stacks, pm, j);
  // Only the count marks the row as gone; its entries stay linked because fill still reads them,
  // and prepclearrow comes last.
  pm->rowcnt[r] = -3;

  // Must run before the entries of j are rewritten below, as it multiplies by their old values.
  // The pivot is already dead, so row r itself is not updated.
  if (int rc = fill(j, r, p, sj, sr)) return rc;

  // j's remaining entries become the slack's.
  preppushcolmarked(pm->stacks, j);
  walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    walked++;
    int i = z->row;
    // Continuing with side 10 and p -2, an entry 3 of x gives d = -15: the right-hand side rises
    // by 15 and the slack's coefficient is 3.
    double d = side * z->value / p;
    pm->rhs[i] -= d;
    z->value = -sg * z->value;
    prepactterm(pm, i, z->value, 0.0, pm->ub[j], inf, 1);
    prepactshift(pm, i, d);
  }
  prepcharge(pm, 5.0 * static_cast<double>(walked));
  prepcharge(pm, static_cast<double>(prepclearrow(pm, r)));
  return 0;
}

}  // namespace

int prepaggrslacks(AggrCall *c) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  Slacks s{c, pm, env};
  size_t mm = static_cast<size_t>(std::max(pm->nrows, 1)) + 1;
  s.reckey = envalloc<int32_t>(env, mm);
  s.recptr = envalloc<void *>(env, mm);
  if (!s.reckey || !s.recptr) return OOM;
  const double M = c->M;
  for (int q = 0; q < c->ncls; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    prepprefetchcols(pm, c->cls, q, c->ncls);
    int j = c->cls[q];
    // Read afresh for each column, since earlier substitutions in this loop may have added or
    // removed entries.
    int cnt = pm->colcnt[j];
    if (cnt < 1 || pm->colflags[j] != 0 || (pm->coltype && pm->coltype[j] != 'C') || pm->multlo[j] < 1.0 / M ||
        pm->multhi[j] > M)
      continue;
    PresolveNz *pivot = s.choosepivot(j, cnt);
    if (!pivot) continue;
    if (int rc = s.substitute(j, pivot)) return rc;
  }
  prepcharge(pm, 9.0 * c->ncls);
  return 0;
}

}  // namespace tvk
