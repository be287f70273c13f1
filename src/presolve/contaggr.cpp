// Continuous-column aggregation with bound rows: a continuous column is
// eliminated through a short equation even when no row implies its bounds;
// each finite bound of it becomes a new '<' row over the other columns of
// its pivot row, since x_j = (rhs_r - sum a_rk x_k) / p.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/aggregate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool continuous(const PresolveModel *pm, int j) { return !pm->coltype || pm->coltype[j] == 'C'; }

// run() picks the candidate columns and orders them by live count, eliminate() chooses a pivot
// equation for one column and substitutes the column out, and boundrow() turns a finite bound into
// a row. The scratch arrays are sized in run() for the highest row count the pass can reach, and
// the destructor releases them on each return path.
struct EqAggregate {
  PresolveModel *pm;
  Env *env;
  PrepPivotStats st{};
  int32_t *cols = nullptr, *order = nullptr, *count0 = nullptr, *buckets = nullptr, *reckey = nullptr;
  void **recptr = nullptr;
  int32_t *elimrows = nullptr;
  double *elimcoefs = nullptr;
  PresolveNz **elimnodes = nullptr;
  int ncols = 0;
  double pivmin = 1e-6, rho = 0.01, M = 1e14;

  ~EqAggregate() {
    for (int32_t **p : {&cols, &order, &count0, &buckets, &reckey, &elimrows}) envfreep(env, p);
    envfreep(env, &recptr);
    envfreep(env, &elimcoefs);
    envfreep(env, &elimnodes);
    prepfreepivotstats(env, &st);
  }

  bool eligible(int j) const {
    return continuous(pm, j) && pm->colcnt[j] > 0 && pm->colflags[j] == 0 && pm->multlo[j] >= 1.0 / M &&
           pm->multhi[j] <= M;
  }
  double rowmax(int r);
  int boundrow(int r, double p, double side, double sign);
  int eliminate(int j, int c, int c0, int *done);
  int run(int *eliminated);
};

// A cached 0.0 means not computed yet. prepeliminatecol receives this array as c3 and zeroes the
// entries of the pivot row and of each row it changes, so the next call walks the row again
// instead of returning a stale maximum.
double EqAggregate::rowmax(int r) {
  if (st.rowmax[r] == 0.0) {
    double mx = 0.0;
    int64_t walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0) mx = std::max(mx, std::fabs(z->value));
    }
    prepcharge(pm, 3.0 * static_cast<double>(walked));
    st.rowmax[r] = mx;
  }
  return st.rowmax[r];
}

// A new '<' row sign * sum (a_rk / p) x_k <= side over the live entries
// of pivot row r.
int EqAggregate::boundrow(int r, double p, double side, double sign) {
  if (int rc = prepgrowrows(env, pm, 1)) return rc;
  int t = pm->nrows - 1;
  const double zero = env->TORV_PAR_ZERO;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    double v = sign * z->value / p;
    if (std::fabs(v) <= zero) continue;
    if (int rc = prepaddnz(env, pm, t, z->col, nullptr, v)) return rc;
  }
  prepcharge(pm, static_cast<double>(walked));
  pm->rhs[t] = side;
  pm->sense[t] = '<';
  // The activity is computed from the entries really stored, so this has to follow the loop, which
  // drops terms at or below TORV_PAR_ZERO.
  prepcomputeactivity(pm, env, 1, &t);
  return 0;
}

int EqAggregate::eliminate(int j, int c, int c0, int *done) {
  // c is the live count now and c0 the count when the candidates were ordered. A column that has
  // filled up to 3 * c0 + 10000 entries or more is left alone; with c0 = 5 the limit is 10015.
  if (c <= 0 || pm->colflags[j] != 0 || !(c - c0 < 2.0 * c0 + 10000.0)) return 0;
  double colmax = 0.0;
  int nrec = 0;
  int64_t walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0) continue;
    double t = std::fabs(z->value);
    colmax = std::max(colmax, t);
    int r = z->row, w = pm->rowcnt[r];
    if (t < pivmin || pm->sense[r] != '=' || w > 1000) continue;
    // An equation holding only this column already fixes its value, so the column is not
    // eliminated through some other row.
    if (w == 1) {
      prepcharge(pm, 2.0 * static_cast<double>(walked) + 2.0 * nrec);
      return 0;
    }
    reckey[nrec] = w;
    recptr[nrec++] = z;
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + 2.0 * nrec);
  if (nrec == 0) return 0;
  if (nrec > 1) sortintptr(nrec, reckey, recptr);
  double B = pm->ncols + 1.0, R = 0.0;
  PresolveNz *pivot = nullptr;
  int examined = 0;
  // Short rows come first, and the early stop relies on the keys ascending. Once a pivot of length
  // w is found, B = w lets only ties through, and a tie wins only with a smaller ratio rm / a: of
  // two 3-entry rows with ratios 4 and 2 the second is taken, and a 4-entry row is not examined.
  for (int q = 0; q < nrec && reckey[q] <= B; q++) {
    examined++;
    auto *z = static_cast<PresolveNz *>(recptr[q]);
    int w = reckey[q];
    double a = std::fabs(z->value), rm = rowmax(z->row);
    if (!(w != B || rm / a < R)) continue;
    // The pivot must be large enough against its column or its row, with a looser row test for one
    // of two entries. With rho = 0.01 and both maxima 100, a = 0.5 fails in a long row (1 is
    // needed) but passes at w = 2 (0.01 is needed).
    if (!(a >= rho * colmax || a >= rho * rm || (a >= 0.01 * rho * rm && w < 3))) continue;
    if (!preppivotacceptable(pm, env, z, 0, &st)) continue;
    pivot = z;
    B = w;
    R = rm / a;
  }
  prepcharge(pm, 2.0 * examined);
  if (!pivot) return 0;
  int r = pivot->row;
  double p = pivot->value;
  // The pivot node is marked dead and taken out of both lists before the substitution, so the
  // walks over row r and column j meet only the other entries. The row goes first because the
  // column unlink hands the node to the dead list, from which it may be reused.
  pivot->col = -1;
  (*done)++;
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadrow(pm, r)));
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, j)));
  const double side = pm->rhs[r], lj = pm->lb[j], uj = pm->ub[j], inf = env->TORV_PAR_INFBOUND;
  if (int rc = prepeliminatecol(env, pm, st.divisor, st.himult, st.rowmax, elimrows, elimcoefs, elimnodes, p, r, j))
    return rc;
  // Take 2x + 4y = 10 with 0 <= x <= 3, so x = 5 - 2y. The upper bound gives -2y <= 3 - 5 = -2,
  // that is y >= 1, and the lower bound gives 2y <= 5 - 0, that is y <= 2.5. An infinite bound
  // adds no row.
  if (uj < inf) {
    if (int rc = boundrow(r, p, uj - side / p, -1.0)) return rc;
  }
  if (lj > -inf) {
    if (int rc = boundrow(r, p, side / p - lj, 1.0)) return rc;
  }
  // Row r keeps its nodes through the elimination because boundrow() still reads them; only now
  // may they be marked dead.
  prepcharge(pm, static_cast<double>(prepclearrow(pm, r)));
  return 0;
}

int EqAggregate::run(int *eliminated) {
  *eliminated = 0;
  const int n = pm->ncols, m = pm->nrows;
  if (pm->nbincols + pm->nintcols >= n) return 0;
  M = std::max(1.0, env->TORV_PAR_AGGMULTLIMIT);
  rho = env->NumericFocus == 0 ? 0.01 : env->NumericFocus == 1 ? 0.5 : 0.9;
  pivmin = pm->tinypivot > 0 ? 1e-8 : 1e-6;
  PresolveStacks *s = pm->stacks;
  cols = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  if (!cols) return OOM;
  int32_t *list = nullptr;
  if (prepgetstackmode(s) != 0) prepcollectmarkedcols(s, pm, &ncols, &list);
  else prepdirtycols2(s, pm, &ncols, &list);
  // The loops below walk a copy, since eliminations push further columns on the same stacks.
  if (ncols > 0) std::memcpy(cols, list, sizeof(int32_t) * static_cast<size_t>(ncols));
  // J: eligible columns with an entry in an equation.
  int J = 0, counted = 0;
  for (int q = 0; q < ncols; q++) {
    int j = cols[q];
    if (!continuous(pm, j) || pm->colcnt[j] <= 0 || pm->colflags[j] != 0) continue;
    if (counted++ % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    int64_t walked = 0;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col >= 0 && pm->sense[z->row] == '=') {
        J++;
        break;
      }
    }
    prepcharge(pm, 2.0 * static_cast<double>(walked));
  }
  prepcharge(pm, 4.0 * ncols);
  if (J == 0) return 0;
  int E = 0;
  for (int r = 0; r < m; r++) E += pm->rowcnt[r] >= 0 && pm->sense[r] == '=';
  prepcharge(pm, 2.0 * m);
  // Each elimination uses up one equation and one column, and the rows it adds are '<' rows, so K
  // bounds the eliminations. Each adds at most two rows, hence the m + 2 * K sizes below.
  int K = std::min(E, J);
  if (K == 0 || static_cast<double>(m) + 2.0 * K + n > 2e9) return 0;
  prepcompactnzlists(pm, 1);
  size_t kk = static_cast<size_t>(std::max(ncols, 1)), mm = static_cast<size_t>(m) + 2 * K + 2;
  order = envalloc<int32_t>(env, kk);
  count0 = envalloc<int32_t>(env, kk);
  buckets = envzalloc<int32_t>(env, static_cast<size_t>(m) + 2);
  reckey = envalloc<int32_t>(env, mm);
  recptr = envalloc<void *>(env, mm);
  elimrows = envalloc<int32_t>(env, mm);
  elimcoefs = envalloc<double>(env, mm);
  elimnodes = envalloc<PresolveNz *>(env, mm);
  if (!order || !count0 || !buckets || !reckey || !recptr || !elimrows || !elimcoefs || !elimnodes) return OOM;
  if (prepallocpivotstats(env, pm, m + 2 * K, &st)) return OOM;
  // Candidates, scored by their live count.
  int32_t *score = pm->colint;
  int64_t walked = 0;
  for (int q = 0; q < ncols; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    int j = cols[q];
    score[j] = -1;
    if (!eligible(j)) continue;
    bool cand = false;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0 || std::fabs(z->value) < pivmin || pm->sense[z->row] != '=') continue;
      int w = pm->rowcnt[z->row];
      // A singleton equation rules the column out even when an acceptable pivot was found earlier,
      // so the walk goes on after cand is set.
      if (w == 1) {
        cand = false;
        break;
      }
      if (!cand && w <= 1000 && preppivotacceptable(pm, env, z, 0, &st)) cand = true;
    }
    if (!cand) continue;
    score[j] = std::min(pm->colcnt[j], m);
    buckets[score[j] + 1]++;
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked) + 9.0 * ncols);
  // Counting sort by live count: scores 2, 1, 2 give start positions 0 for score 1 and 1 for score
  // 2. Sparse columns are thus eliminated first, and equal scores keep their order in cols.
  for (int b = 0; b <= m; b++) buckets[b + 1] += buckets[b];
  prepcharge(pm, m + 1.0);
  int ncand = 0;
  for (int q = 0; q < ncols; q++) {
    int j = cols[q];
    if (score[j] < 0) continue;
    int at = buckets[score[j]]++;
    order[at] = j;
    count0[at] = pm->colcnt[j];
    ncand++;
  }
  prepcharge(pm, 6.0 * ncols);
  if (ncand == 0) return 0;
  int done = 0;
  for (int q = 0; q < ncand; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    int j = order[q];
    // The count is read afresh because earlier eliminations may have changed it since count0 was
    // taken.
    if (int rc = eliminate(j, pm->colcnt[j], count0[q], &done)) return rc;
  }
  prepcharge(pm, 13.0 * ncand);
  if (done > 0) {
    prepcompactmarkedlists(s, pm);
    *eliminated = 1;
  }
  return 0;
}

}  // namespace

int prepeqaggregate(PresolveModel *pm, Env *env, int *eliminated) {
  EqAggregate a{pm, env};
  return a.run(eliminated);
}

}  // namespace tvk
