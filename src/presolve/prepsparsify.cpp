// Sparsify: lowers the nonzero count of the working model by adding
// multiples of equality rows to other rows whose entries then cancel. Long
// inequality rows first get a nonnegative slack column each so that they
// can serve as the added rows too; slacks no combination used go again at
// the end. In the automatic setting a trial on a private copy of the
// matrix measures the gain first, and the model is changed only when it is
// large.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The matrix the pivot-row loop works on: the working model itself, or the
// trial's copy of its live entries (the same node layout, nodes taken from
// a fixed pool).
struct Chains {
  PresolveNz **rowhead;
  PresolveNz **colhead;
  int32_t *rowcnt;
  int32_t *colcnt;
  int nrows, ncols;
  bool trial;
  PresolveNz *pool = nullptr;  // trial only
  int64_t used = 0, cap = 0;
};

struct Sparsify {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  Chains c;
  double *mult = nullptr;   // per row: the vote's multiplier
  int32_t *votes = nullptr; // per row: the vote count, 0 for none
  double *rowj = nullptr;   // per column: the pivot row's entries
  int32_t *seen = nullptr;  // per column: row i has an entry there
  bool lprecords = false;
  double start = 0.0;

  bool live(const PresolveNz *z) const {
    return z->col >= 0 && c.colcnt[z->col] >= 0 && c.rowcnt[z->row] >= 0;
  }
  int alloc();
  void release();
  int loop(bool *outofroom);
  int combine(int j, int i, double lambda, bool *outofroom);
  void deletenz(PresolveNz *z);
};

int Sparsify::alloc() {
  size_t m = static_cast<size_t>(pm->nrows) + 1, n = static_cast<size_t>(pm->ncols) + 1;
  mult = envzalloc<double>(env, m);
  votes = envzalloc<int32_t>(env, m);
  rowj = envzalloc<double>(env, n);
  seen = envzalloc<int32_t>(env, n);
  return mult && votes && rowj && seen ? 0 : OOM;
}

void Sparsify::release() {
  envfree(env, mult);
  envfree(env, votes);
  envfree(env, rowj);
  envfree(env, seen);
  mult = nullptr;
  votes = nullptr;
  rowj = nullptr;
  seen = nullptr;
}

void Sparsify::deletenz(PresolveNz *z) {
  c.rowcnt[z->row]--;
  c.colcnt[z->col]--;
  z->col = -1;
  if (!c.trial) pm->nnz--;
}

// Row i += lambda row j, row j's entries scattered in rowj.
int Sparsify::combine(int j, int i, double lambda, bool *outofroom) {
  int walked = 0;
  for (PresolveNz *z = c.rowhead[i]; z; z = z->nextinrow) {
    walked++;
    if (!live(z)) continue;
    double a = rowj[z->col];
    if (a == 0.0) continue;
    seen[z->col] = 1;
    double v = z->value + lambda * a;
    bool gone = c.trial ? std::fabs(v) <= 1e-10 : std::fabs(v) < 1e-10;
    if (gone) deletenz(z);
    else z->value = v;
  }
  int rc = 0;
  for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow) {
    walked++;
    if (!live(z)) continue;
    int col = z->col;
    if (seen[col]) {
      seen[col] = 0;
      continue;
    }
    if (rc || *outofroom) continue;
    double v = lambda * z->value;
    if (c.trial) {
      if (c.used >= c.cap) {
        *outofroom = true;
        continue;
      }
      PresolveNz *y = &c.pool[c.used++];
      y->value = v;
      y->row = i;
      y->col = col;
      y->nextinrow = c.rowhead[i];
      c.rowhead[i] = y;
      y->nextincol = c.colhead[col];
      c.colhead[col] = y;
      c.rowcnt[i]++;
      c.colcnt[col]++;
    } else {
      rc = prepaddnz(env, pm, i, col, nullptr, v);
      preppushcol(pm->stacks, col);
    }
  }
  prepcharge(pm, 2.0 * walked);
  if (rc || c.trial) return rc;
  pm->rhs[i] += lambda * pm->rhs[j];
  preppushrow(pm->stacks, i);
  prepcomputeactivity(pm, env, 1, &i);
  return 0;
}

// The pivot-row loop over every row with more than 9 entries (in the real
// run: every equality).
int Sparsify::loop(bool *outofroom) {
  double lastcheck = start;
  for (int j = 0; j < c.nrows; j++) {
    int L = c.rowcnt[j];
    if (L <= 9) continue;
    bool eqrow = pm->sense[j] == '=';
    if (!c.trial && !eqrow) continue;
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    if (!c.trial) {
      double now = pm->workcounter ? pm->workcounter->work : 0.0;
      if (now - lastcheck > 1e7) {
        lastcheck = now;
        if (int rc = presolveprogress(env, pm)) return rc;
        if (int rc = presolvecheck(env, pm, nullptr)) return rc;
        if (pm->steplimit < 0) return -1;
        if (now - start > pm->worklimit / 5.0) break;
      }
    }
    double mj = 1e100;
    for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow)
      if (live(z)) mj = std::min(mj, std::fabs(z->value));
    prepcharge(pm, 1.0 * L);
    if (!c.trial && mj < 1e-13) continue;
    double delta = c.trial ? 0.0 : std::max(1e-6, 1e-10 / mj);
    // Vote: each row names the multiplier that cancels one more of its
    // entries; the smallest multiplier seen wins a tie-less vote.
    for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow) {
      if (!live(z)) continue;
      double ajc = z->value;
      for (PresolveNz *y = c.colhead[z->col]; y; y = y->nextincol) {
        if (!live(y)) continue;
        int i = y->row;
        double v = -y->value / ajc;
        if (votes[i] == 0) {
          bool ok = c.trial ? std::fabs(v) < 10000 : delta < std::fabs(v) && std::fabs(v) < 10000;
          mult[i] = ok ? v : 0.0;
          votes[i] = 1;
        } else if (!c.trial && std::fabs(v) <= delta) {
          mult[i] = 0.0;
          votes[i] = 0;
        } else if (std::fabs(v - mult[i]) < 1e-10) {
          votes[i]++;
        } else if (std::fabs(v) < std::fabs(mult[i])) {
          mult[i] = v;
          votes[i] = 1;
        }
      }
      prepcharge(pm, 10.0 * c.colcnt[z->col]);
    }
    for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow)
      if (live(z)) rowj[z->col] = z->value;
    int Lc = L + (c.trial && !eqrow ? 1 : 0);
    int T = Lc < 20 ? -10 : -(Lc / 2);
    int rc = 0;
    for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow) {
      if (!live(z)) continue;
      for (PresolveNz *y = c.colhead[z->col]; y; y = y->nextincol) {
        if (!live(y)) continue;
        int i = y->row;
        if (votes[i] == 0) continue;
        double lambda = mult[i];
        int n = votes[i];
        mult[i] = 0.0;
        votes[i] = 0;
        if (i == j || rc || *outofroom || lambda == 0.0 || Lc - 2 * n > T) continue;
        prepcharge(pm, 5.0 * (L + c.rowcnt[i]));
        if (lprecords && redlogrowcombine(env, pm, j, i, lambda)) {
          rc = OOM;
          continue;
        }
        rc = combine(j, i, lambda, outofroom);
      }
    }
    for (PresolveNz *z = c.rowhead[j]; z; z = z->nextinrow)
      if (z->col >= 0) rowj[z->col] = 0.0;
    if (rc) return rc;
    if (*outofroom) return 0;
  }
  return 0;
}

// The automatic setting's trial: 1 when the real run should follow.
int trial(PresolveModel *pm, Env *env, WorkTimer *timer, int rootrestarts, int restarts, int *go) {
  *go = 0;
  int m = pm->nrows, n = pm->ncols;
  if (m < 10 || n < 10 || pm->mode != 1) return 0;
  int32_t *lenseen = envzalloc<int32_t>(env, static_cast<size_t>(m) + 2);
  if (!lenseen) return OOM;
  int distinct = 0, nc = 0;
  bool allbin = true;
  for (int j = 0; j < n; j++) {
    int k = pm->colcnt[j];
    if (k <= 0) continue;
    nc++;
    if (k <= m && !lenseen[k]) {
      lenseen[k] = 1;
      distinct++;
    }
    if (!pm->coltype || pm->coltype[j] != 'B') allbin = false;
  }
  envfree(env, lenseen);
  prepcharge(pm, 2.0 * n);
  if (distinct < 10 || !(rootrestarts + restarts > 0 || allbin)) return 0;
  int nr = 0;
  double Z = 0.0;
  for (int r = 0; r < m; r++)
    if (pm->rowcnt[r] > 0) {
      nr++;
      Z += pm->rowcnt[r];
    }
  if (Z < 40.0 * nr || Z < 40.0 * nc || nr > 10.0 * nc || (restarts <= 2 && nr > std::pow(10.0, restarts) * 1e6) ||
      1.5 * Z > 2e9)
    return 0;
  Sparsify s{pm, env, timer, {}};
  s.c.trial = true;
  s.c.nrows = m;
  s.c.ncols = n;
  s.c.cap = static_cast<int64_t>(1.3 * Z);
  s.c.rowhead = envzalloc<PresolveNz *>(env, static_cast<size_t>(m) + 1);
  s.c.colhead = envzalloc<PresolveNz *>(env, static_cast<size_t>(n) + 1);
  s.c.rowcnt = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  s.c.colcnt = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  s.c.pool = envalloc<PresolveNz>(env, static_cast<size_t>(s.c.cap) + 1);
  auto done = [&](int rc) {
    envfree(env, s.c.rowhead);
    envfree(env, s.c.colhead);
    envfree(env, s.c.rowcnt);
    envfree(env, s.c.colcnt);
    envfree(env, s.c.pool);
    s.release();
    return rc;
  };
  if (!s.c.rowhead || !s.c.colhead || !s.c.rowcnt || !s.c.colcnt || !s.c.pool || s.alloc()) return done(OOM);
  // Copied row by row in reverse so that each chain keeps the model's order.
  for (int r = m - 1; r >= 0; r--) {
    if (pm->rowcnt[r] < 0) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0 || pm->colcnt[z->col] < 0) continue;
      PresolveNz *y = &s.c.pool[s.c.used++];
      *y = *z;
      y->nextincol = s.c.colhead[z->col];
      s.c.colhead[z->col] = y;
      s.c.colcnt[z->col]++;
      s.c.rowcnt[r]++;
    }
  }
  // Each row's chain: relink in the model's order.
  for (int r = 0; r < m; r++) s.c.rowhead[r] = nullptr;
  for (int64_t t = s.c.used - 1; t >= 0; t--) {
    PresolveNz *y = &s.c.pool[t];
    y->nextinrow = s.c.rowhead[y->row];
    s.c.rowhead[y->row] = y;
  }
  prepcharge(pm, 3.0 * Z);
  bool outofroom = false;
  if (int rc = s.loop(&outofroom)) return done(rc);
  if (outofroom) return done(0);
  double left = 0.0;
  for (int r = 0; r < m; r++) left += std::max(s.c.rowcnt[r], 0);
  double G = Z - left;
  *go = G >= 0.5 * Z && (restarts > 0 || G >= 0.8 * Z);
  return done(0);
}

double livecount(const PresolveModel *pm) {
  double z = 0.0;
  for (int r = 0; r < pm->nrows; r++) z += std::max(pm->rowcnt[r], 0);
  return z;
}

// Every inequality with more than 9 entries gets a slack column and
// becomes an equality. Crushing a point gives the slack its value from
// the row: s = rhs - a x.
int addslacks(PresolveModel *pm, Env *env, int *first, int *count, int32_t **slackrow) {
  int m = pm->nrows, k = 0;
  for (int r = 0; r < m; r++)
    if (pm->rowcnt[r] > 9 && pm->sense[r] != '=') k++;
  *first = pm->ncols;
  *count = 0;
  if (k == 0) return 0;
  if (!(*slackrow = envalloc<int32_t>(env, static_cast<size_t>(k)))) return OOM;
  if (int rc = prepgrowcols(env, pm, k)) return rc;
  int longest = 1;
  for (int r = 0; r < m; r++) longest = std::max(longest, pm->rowcnt[r]);
  int32_t *cols = envalloc<int32_t>(env, static_cast<size_t>(longest) + 1);
  double *vals = envalloc<double>(env, static_cast<size_t>(longest) + 1);
  int rc = cols && vals ? 0 : OOM;
  int s = *first;
  for (int r = 0; r < m && !rc; r++) {
    if (pm->rowcnt[r] <= 9 || pm->sense[r] == '=') continue;
    int q = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && pm->colcnt[z->col] >= 0) {
        cols[q] = z->col;
        vals[q++] = -z->value;
      }
    if ((rc = redlogcoldef(env, pm, s, q, cols, vals, pm->rhs[r]))) break;
    if ((rc = prepaddnz(env, pm, r, s, nullptr, 1.0))) break;
    pm->sense[r] = '=';
    pm->maxinf[r]++;
    prepcharge(pm, 2.0 * q);
    (*slackrow)[s - *first] = r;
    s++;
  }
  envfree(env, cols);
  envfree(env, vals);
  *count = s - *first;
  return rc;
}

// Slacks that no combination reached leave again, and their rows are
// inequalities once more. In the LP presolve a kept slack hands its value
// and basis status back to its row in postsolve.
int dropslacks(PresolveModel *pm, Env *env, int first, int count, const int32_t *slackrow, bool lprecords) {
  for (int s = first; s < first + count; s++) {
    PresolveNz *z = pm->colhead[s];
    while (z && z->col < 0) z = z->nextincol;
    bool single = pm->colcnt[s] == 1 && z && z->value == 1.0 && pm->sense[z->row] == '=' && pm->rowcnt[z->row] >= 0;
    if (!single) {
      int r = slackrow[s - first];
      if (lprecords && pm->colcnt[s] >= 0 && pm->rowcnt[r] >= 0 && redlogslackcol(env, pm, r, s, 1.0)) return OOM;
      continue;
    }
    int r = z->row;
    z->col = -1;
    pm->rowcnt[r]--;
    pm->maxinf[r]--;
    pm->colcnt[s] = -1;
    pm->sense[r] = '<';
    pm->nnz--;
    pm->ncolsdel++;
  }
  prepcharge(pm, 2.0 * count);
  return 0;
}

}  // namespace

int prepsparsify(PresolveModel *pm, Env *env, WorkTimer *timer, int rootrestarts, int restarts) {
  int setting = env->PreSparsify;
  if (setting == 0) return 0;
  if (setting < 0) {
    int go = 0;
    if (int rc = trial(pm, env, timer, rootrestarts, restarts, &go)) return rc;
    if (!go) return 0;
  }
  if (timer && worktimerbudgetspent(timer, pm->workcounter)) return 0;
  if (int rc = presolvecheck(env, pm, nullptr)) return rc;
  if (pm->steplimit < 0) return 0;
  bool wascompressed = pm->compressed != 0;
  if (wascompressed) {
    if (int rc = preplink(pm, env)) return rc;
    pm->compressed = 0;
  }
  auto back = [&](int rc) {
    if (!wascompressed) return rc;
    pm->compressed = 1;
    int rc2 = prepcompress(env, pm);
    if (!rc2) prepdropnodes(env, pm);
    return rc ? rc : rc2;
  };
  double Z0 = livecount(pm);
  bool slacks = setting > 0 || pm->nbincols < pm->ncols || (wascompressed ? pm->nnz <= 9999999 : pm->nnz < 10000000);
  int first = pm->ncols, nslack = 0;
  int32_t *slackrow = nullptr;
  auto fail = [&](int rc) {
    envfree(env, slackrow);
    return back(rc);
  };
  if (slacks)
    if (int rc = addslacks(pm, env, &first, &nslack, &slackrow)) return fail(rc);
  Sparsify s{pm, env, timer, {}};
  s.c.rowhead = pm->rowhead;
  s.c.colhead = pm->colhead;
  s.c.rowcnt = pm->rowcnt;
  s.c.colcnt = pm->colcnt;
  s.c.nrows = pm->nrows;
  s.c.ncols = pm->ncols;
  s.c.trial = false;
  s.lprecords = pm->mode == 0 && pm->nqc == 0;
  s.start = pm->workcounter ? pm->workcounter->work : 0.0;
  if (s.alloc()) {
    s.release();
    return fail(OOM);
  }
  bool outofroom = false;
  int rc = s.loop(&outofroom);
  s.release();
  if (rc == -1) return fail(0);  // the presolve work limit: slacks stay, nothing printed
  if (!rc) rc = dropslacks(pm, env, first, nslack, slackrow, s.lprecords);
  if (rc) return fail(rc);
  double Z1 = livecount(pm);
  if (Z1 < Z0)
    logprintf(env, "Sparsify removed %d nonzeros (%.0f%%)\n", static_cast<int>(Z0 - Z1), 100.0 * (Z0 - Z1) / Z0);
  return fail(0);
}

}  // namespace tvk
