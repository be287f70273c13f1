// The cut LP of the MIR aggregation separator: for the start rows whose
// paths failed, a small LP ("cglp") over multipliers of nearly tight rows
// that eliminates every fractional continuous column while keeping the
// fractional integer coefficients small; the combined row goes to the
// single-row generators. The LP is built once per call and re-solved once
// per failed start row with that row's multiplier fixed to 1.
#include <algorithm>
#include <cmath>

#include "cuts/mir.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "model/adds.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addw(WorkCounter *c, double w) {
  if (c) c->work += w;
}

inline TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Fisher-Yates with the separator's generator.
void shuffle(int32_t *a, int k, uint64_t seed) {
  // The generator is local and seeded by the caller, so equal inputs give the same order. Step i
  // draws from positions i to k - 1, and a k of 0 or 1 leaves the array as it is.
  RandState rs{seed};
  for (int i = 0; i + 1 < k; i++) std::swap(a[i], a[i + static_cast<int>(randint(&rs) % (k - i))]);
}

// Tails that hold the same columns in the same order with the same signs
// relative to their first coefficient count as one row.
int aggrowhash(void *data, int item, const void *) {
  const MirAggWork *w = static_cast<const MirAggWork *>(data);
  // Magnitudes play no part. With columns 3, 7 and coefficients -2, 5 the second sign differs from
  // the first, so h = 3 * 31 + 7 + nallrows, and coefficients 1, -4 give the same value.
  uint32_t h = 0;
  int64_t b = w->tailbeg[item];
  int len = w->taillen[item];
  bool neg0 = len > 0 && w->rowval[b] < 0;
  for (int t = 0; t < len; t++) {
    bool neg = w->rowval[b + t] < 0;
    h = h * 31u + static_cast<uint32_t>(w->rowind[b + t]) + (neg != neg0 ? static_cast<uint32_t>(w->nallrows) : 0u);
  }
  return static_cast<int>(h & 0x7fffffffu);
}

int aggrowdiffers(void *data, int stored, int item, const void *) {
  const MirAggWork *w = static_cast<const MirAggWork *>(data);
  int len = w->taillen[stored];
  if (w->taillen[item] != len) return 1;
  if (len == 0) return 0;
  int64_t a = w->tailbeg[stored], b = w->tailbeg[item];
  // Tails found equal here must also hash alike in aggrowhash, or the table would miss duplicates.
  // The empty case has returned already, since it has no first coefficient to read.
  bool na = w->rowval[a] < 0, nb = w->rowval[b] < 0;
  for (int t = 0; t < len; t++)
    if (w->rowind[a + t] != w->rowind[b + t] || ((w->rowval[a + t] < 0) != na) != ((w->rowval[b + t] < 0) != nb))
      return 1;
  return 0;
}

// The arrays of one phase, freed on every return path.
struct CutLp {
  Env *env;
  HashTable *hash = nullptr;
  Model *lp = nullptr;
  // pos maps a row to its place in the LP, -1 when it has none, and rowat is the inverse. count
  // holds the number of selected rows per column, and cols lists the columns in use.
  int32_t *cand = nullptr, *pos = nullptr, *rowat = nullptr, *count = nullptr, *cols = nullptr, *buf = nullptr;
  // cind lists the columns of the combined row whose values sit in dense, covered marks rows that
  // need no solve of their own, and rind with cval holds one LP constraint while it is built.
  int32_t *cind = nullptr, *covered = nullptr, *rind = nullptr;
  double *cval = nullptr, *x = nullptr, *dense = nullptr, *obj = nullptr, *ub = nullptr;
  explicit CutLp(Env *e) : env(e) {}
  ~CutLp() {
    hashtablefree(env, &hash);
    if (lp) freemodelinternal(&lp);
    for (int32_t **p : {&cand, &pos, &rowat, &count, &cols, &buf, &cind, &covered, &rind}) envfreep(env, p);
    for (double **p : {&cval, &x, &dense, &obj, &ub}) envfreep(env, p);
  }
};

}  // namespace

// Giving up early also returns 0, so a non-zero result means a failed allocation or call. The
// array failed is reordered in place, stats may be null, and *ncuts is added to, not set.
int mircutlp(MirAggWork *w, int nfailed, int32_t *failed, double *stats, int *ncuts, WorkCounter *counter) {
  if (nfailed <= 0 || !failed) return 0;
  MipWork *mip = w->mip;
  Env *env = w->env;
  const int R = w->nallrows, N = w->next;
  int64_t tailtotal = 0;
  for (int i = 0; i < R; i++) tailtotal += w->taillen[i];
  const uint64_t rs0 = mip->model->randstate;
  shuffle(failed, nfailed, rs0 + static_cast<uint64_t>(R) + static_cast<uint64_t>(nfailed) +
                               static_cast<uint64_t>(tailtotal));
  // A tenth of the work of the search plus 1e8, less what getcuttypework reports as used. With
  // under 1e7 left the setup is not started.
  const double budget = 0.1 * getmipwork(mip, -1) + 1e8 - getcuttypework(mip, 7, counter);
  if (budget < 1e7) return 0;
  const double start = workof(counter);
  auto spent = [&] { return workof(counter) - start; };
  CutLp C(env);
  const size_t NR = static_cast<size_t>(R) + 1, NN = static_cast<size_t>(N) + 1;
  C.cand = envalloc<int32_t>(env, NR);
  C.pos = envalloc<int32_t>(env, NR);
  C.rowat = envalloc<int32_t>(env, NR);
  C.count = envzalloc<int32_t>(env, NN);
  C.cols = envalloc<int32_t>(env, NN);
  C.buf = envalloc<int32_t>(env, NN);
  C.covered = envzalloc<int32_t>(env, NR);
  C.cind = envalloc<int32_t>(env, NN);
  // One constraint takes at most two entries per selected row, for u and w, plus two deviations,
  // which is why rind and cval have room for 2 * NR + 2.
  C.rind = envalloc<int32_t>(env, 2 * NR + 2);
  C.cval = envalloc<double>(env, 2 * NR + 2);
  C.dense = envalloc<double>(env, NN);
  if (!C.cand || !C.pos || !C.rowat || !C.count || !C.cols || !C.buf || !C.covered || !C.cind || !C.rind ||
      !C.cval || !C.dense)
    return TVK_ERROR_OUT_OF_MEMORY;
  // MIR_EMPTY tells a column not yet touched from one whose coefficient cancelled to 0.
  std::fill(C.dense, C.dense + N, MIR_EMPTY);
  std::fill(C.pos, C.pos + R, -1);
  if (int rc = hashtablenew(env, &C.hash, 1024, nextprime(R), w, aggrowhash, aggrowdiffers)) return rc;
  // Candidate rows: a fractional tail, not adaptive, nearly tight.
  int nc = 0;
  for (int i = 0; i < R; i++)
    if (w->taillen[i] > 0 && w->rowclass[i] != MIRR_AUX && !(w->x[w->ncols + i] > 0.1)) C.cand[nc++] = i;
  addw(counter, 3.0 * R);
  if (nc < 10) return 0;
  // The order decides which row of a group with equal tails represents it, since the first one met
  // is kept.
  shuffle(C.cand, nc, rs0 + static_cast<uint64_t>(nfailed) + static_cast<uint64_t>(R) + 20090626u);
  addw(counter, 2.0 * (nc - 1));
  // Distinct tails, each a row of the LP; the columns they hold.
  int nsel = 0, ncols = 0;
  for (int c = 0; c < nc; c++) {
    int i = C.cand[c];
    int64_t b = w->tailbeg[i];
    // The hash and the comparison go position by position, so the tail must be sorted before the
    // lookup. The sort changes the arrays of w themselves.
    sortintdbl(w->taillen[i], w->rowind + b, w->rowval + b);
    addw(counter, 3.0 + 3.0 * w->taillen[i]);
    // A duplicate keeps pos -1, so the solve loop later skips it as a start row.
    if (hashtablefind(C.hash, i, nullptr) != HASH_NOTFOUND) continue;
    if (int rc = hashtableinsert(env, C.hash, i)) return rc;
    C.pos[i] = nsel;
    C.rowat[nsel++] = i;
    for (int t = 0; t < w->taillen[i]; t++) {
      int j = w->rowind[b + t];
      if (C.count[j]++ == 0) C.cols[ncols++] = j;
    }
  }
  // The column limit grows with the square root of the row count: 400 rows give K = 20 + 10 = 30.
  const int K = static_cast<int>(std::floor(std::sqrt(static_cast<double>(R)) + 10.0));
  if (nsel < 10 || spent() > 0.1 * budget || ncols > 10 * K + 1000000) return 0;
  // Column reduction: drop the column held by the fewest selected rows,
  // with those rows, until at most K columns remain.
  if (ncols > K) {
    sortidxintbuf(ncols, C.count, C.cols, C.buf);
    int at = 0;
    for (int iter = 0; ncols > K; iter++) {
      if (spent() > 0.1 * budget) return 0;
      if (iter % 1000 == 999 && checklimits(env, counter)) return 0;
      int best = -1;
      double wk = 0.0;
      // The scan runs cyclically from where the last removal happened. Columns that no selected
      // row holds any more leave at no cost in rows; the last column moves into the slot, so s
      // steps back to look at it.
      for (int s = 0; s < ncols && ncols > K; s++) {
        int p = (at + s) % ncols;
        wk += 2.0;
        if (C.count[C.cols[p]] == 0) {
          C.cols[p] = C.cols[--ncols];
          s--;
          continue;
        }
        if (best < 0 || C.count[C.cols[p]] < C.count[C.cols[best]]) best = p;
      }
      addw(counter, wk);
      // Removing unused columns may already have reached the limit, and then no rows need to go.
      if (best < 0 || ncols <= K) break;
      int j = C.cols[best];
      C.cols[best] = C.cols[--ncols];
      at = ncols > 0 ? best % ncols : 0;
      // Zeroed before the rows are dropped, so that the guard on positive counts below keeps
      // column j from going negative.
      C.count[j] = 0;
      // A column without a constraint would be invisible to the LP, so the rows that hold it must
      // leave together with it.
      for (int64_t q = w->tcolbeg[j]; q < w->tcolbeg[j + 1]; q++) {
        int i = w->tcolrow[q];
        addw(counter, 5.0);
        if (C.pos[i] < 0) continue;
        C.pos[i] = -1;
        nsel--;
        int64_t b = w->tailbeg[i];
        for (int t = 0; t < w->taillen[i]; t++) {
          int k = w->rowind[b + t];
          if (C.count[k] > 0) C.count[k]--;
        }
        addw(counter, 2.0 * w->taillen[i]);
      }
    }
    if (nsel < 10) return 0;
    // Renumber the remaining rows.
    int p = 0;
    // Positions must run from 0 to nsel - 1 without gaps because they serve as LP column indices,
    // p for u and n + p for w.
    for (int r = 0; r < R; r++)
      if (C.pos[r] >= 0) {
        C.pos[r] = p;
        C.rowat[p++] = r;
      }
    nsel = p;
  }
  // The LP: u_p, then w_p (the negated row, only for model equality rows),
  // then two deviation columns per constraint of a column that is not a
  // fractional continuous one.
  const int n = nsel;
  int nlp = 0, ndev = 0;
  // Row removal may have emptied more columns. They are squeezed out of cols in place while the
  // deviation columns of the rest are counted.
  for (int c = 0; c < ncols; c++) {
    int j = C.cols[c];
    if (C.count[j] == 0) continue;
    C.cols[nlp++] = j;
    int32_t f = w->flags[j];
    if (!(mirfractional(f) && (f & MIRF_CONT) && !(f & MIRF_DEFROW))) ndev += 2;
  }
  ncols = nlp;
  const size_t nv = 2 * static_cast<size_t>(n) + static_cast<size_t>(ndev);
  C.obj = envalloc<double>(env, nv);
  C.ub = envalloc<double>(env, nv);
  C.x = envalloc<double>(env, nv);
  if (!C.obj || !C.ub || !C.x) return TVK_ERROR_OUT_OF_MEMORY;
  for (int p = 0; p < n; p++) {
    int i = C.rowat[p];
    bool eq = i < w->nrows && w->rowsense[i] == '=';
    // Multipliers cost little next to the deviations at 1.0, so they mainly break ties towards
    // small combinations. Rows other than equalities still get a w column, fixed at 0, which keeps
    // the n + p indexing uniform.
    C.obj[p] = 0.001;
    C.ub[p] = 1000.0;
    C.obj[n + p] = eq ? 0.001 : 0.0;
    C.ub[n + p] = eq ? 1000.0 : 0.0;
  }
  for (size_t v = 2 * static_cast<size_t>(n); v < nv; v++) {
    C.obj[v] = 1.0;
    C.ub[v] = 1e100;
  }
  addw(counter, n);
  if (int rc = newmodelinternal(env, &C.lp, 0, "cglp", static_cast<int>(nv), C.obj, nullptr, C.ub, nullptr, nullptr))
    return rc;
  Env *le = C.lp->env;
  le->Threads = 1;
  le->TORV_PAR_DUMP = 0;
  le->OutputFlag = -1;
  le->UpdateMode = 1;
  // dev hands out the deviation columns after the 2n multipliers. The test below must match the
  // one that counted ndev, or the indices would run past nv.
  int wide = 0, dev = 2 * n;
  for (int c = 0; c < ncols; c++) {
    int j = C.cols[c];
    int nz = 0;
    for (int64_t q = w->tcolbeg[j]; q < w->tcolbeg[j + 1]; q++) {
      int p = C.pos[w->tcolrow[q]];
      if (p < 0) continue;
      C.rind[nz] = p;
      C.cval[nz++] = w->tcolval[q];
      addw(counter, 5.0);
    }
    // Cancelling takes two rows that share a column. If no column has that, the LP is given up
    // before any solve.
    if (nz >= 2) wide = 1;
    for (int t = 0; t < nz; t++) {
      C.rind[nz + t] = n + C.rind[t];
      C.cval[nz + t] = -C.cval[t];
    }
    int nzall = 2 * nz;
    int32_t f = w->flags[j];
    if (!(mirfractional(f) && (f & MIRF_CONT) && !(f & MIRF_DEFROW))) {
      // The pair splits the combined coefficient into its positive and negative part, so the
      // objective pays its absolute value: 2.5 sets the first to 2.5, and -3 sets the second to 3.
      C.rind[nzall] = dev++;
      C.cval[nzall++] = -1.0;
      C.rind[nzall] = dev++;
      C.cval[nzall++] = 1.0;
    }
    int64_t beg = 0;
    const char eqs = '=';
    const double zero = 0.0;
    if (int rc = addconstrsinternal(C.lp, 1, nzall, &beg, C.rind, C.cval, &eqs, nullptr, &zero, nullptr)) return rc;
    addw(counter, 3.0);
  }
  if (!wide) return 0;
  if (int rc = applypendingchanges(C.lp)) return rc;
  le->Method = 1;
  if (stats) stats[14] += 1;
  int found = 0;
  for (int f = 0; f < nfailed; f++) {
    int r = failed[f];
    int p = C.pos[r];
    // Skips start rows that are not in the LP, whether filtered out, duplicate or dropped with a
    // column, and those an earlier combination covered.
    if (p < 0 || C.covered[r]) continue;
    if (spent() > budget || checklimits(env, counter)) break;
    TVKmodel *h = handle(C.lp);
    // Fixing u_p at 1 and w_p at 0 makes the net multiplier of the start row exactly 1 and rules
    // out the all-zero solution.
    if (int rc = TVKsetdblattrelement(h, "LB", p, 1.0)) return rc;
    if (int rc = TVKsetdblattrelement(h, "UB", p, 1.0)) return rc;
    if (int rc = TVKsetdblattrelement(h, "UB", n + p, 0.0)) return rc;
    if (int rc = solvemodel(C.lp, counter)) return rc;
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    // The point is read under this status alone. With another one the row yields nothing, but its
    // bounds are still restored below.
    if (status == 2) {
      if (int rc = TVKgetdblattrarray(h, "X", 0, static_cast<int>(nv), C.x)) return rc;
      int cnt = 0, m = 0, rank = 0;
      double rhs = 0.0;
      for (int q = 0; q < n; q++) {
        // The net multiplier can be negative for equality rows only, since w is fixed at 0
        // elsewhere; that keeps the combined '<' row valid. Values up to 1e-6 count as zero.
        double mu = C.x[q] - C.x[n + q];
        addw(counter, 5.0);
        if (!(std::fabs(mu) > 1e-6)) continue;
        int i = C.rowat[q];
        m++;
        // Model rows add no rank; rows after them pass theirs on, and the combination takes the
        // largest.
        if (i >= w->nrows) rank = std::max(rank, w->rank[i]);
        int64_t b = w->rowbeg[i];
        // The whole row is summed here, not just the tail the LP looked at.
        for (int t = 0; t < w->rowlen[i]; t++) {
          int j = w->rowind[b + t];
          if (C.dense[j] == MIR_EMPTY) {
            C.cind[cnt++] = j;
            C.dense[j] = 0.0;
          }
          C.dense[j] += mu * w->rowval[b + t];
        }
        rhs += mu * w->rhs[i];
        addw(counter, 3.0 * w->rowlen[i]);
      }
      int out = 0;
      // The error is held back until dense is clean again and the cuts found so far are counted.
      int rc = tryaggrowcuts(w, cnt, C.cind, C.dense, rank, m, w->subst40, 0, rhs, &out, counter);
      if (!rc && out > 0) found += out;
      bool fractional = false;
      for (int t = 0; t < cnt && !fractional; t++) {
        int j = C.cind[t];
        if (std::fabs(C.dense[j]) > 1e-10 && mirfractional(w->flags[j])) fractional = true;
      }
      // No fractional column is left in the combination, so the rows it used are marked and later
      // start rows among them are not solved again.
      if (!fractional) {
        for (int q = 0; q < n; q++)
          if (std::fabs(C.x[q] - C.x[n + q]) > 1e-6) C.covered[C.rowat[q]] = 1;
        addw(counter, 3.0 * n);
      }
      // Resetting just the touched entries avoids a pass over all N columns per start row.
      for (int t = 0; t < cnt; t++) C.dense[C.cind[t]] = MIR_EMPTY;
      addw(counter, 4.0 * cnt);
      if (rc) {
        *ncuts += found;
        if (stats) stats[15] += found;
        return rc;
      }
    }
    // Puts the start row's multipliers back to their ranges, so that the next solve has a single
    // row fixed.
    if (int rc = TVKsetdblattrelement(h, "LB", p, 0.0)) return rc;
    if (int rc = TVKsetdblattrelement(h, "UB", p, C.ub[p])) return rc;
    if (int rc = TVKsetdblattrelement(h, "UB", n + p, C.ub[n + p])) return rc;
  }
  *ncuts += found;
  if (stats) stats[15] += found;
  return 0;
}

}  // namespace tvk
