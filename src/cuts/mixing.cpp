/*
 * Mixes several stored '<' rows into stronger inequalities. Rows gather in the first set of a
 * pair; a call then classifies their columns, measures each column's distance from a bound, writes
 * the shifted rows with growing right-hand sides into the second set, and folds them one after
 * another into a running inequality, handed on whenever the point violates it clearly. The steps
 * must keep this order, since each reads the per-column arrays filled before it. Those arrays
 * belong to the first set and are reused between calls, so mark, seen and acc must be zero again
 * when a call ends.
 */
#include "cuts/mixing.h"

#include <algorithm>
#include <cmath>

#include "cuts/mir.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// The mixing work meter among the second meter block (meter 37).
constexpr int METER2_MIXING = 14;
constexpr int64_t MAX_ENTRIES = 2000000000;

inline void addw(WorkCounter *c, double w) {
  if (c) c->work += w;
}

void freerows(Env *env, MixingSet *s) {
  envfreearray(env, s->beg);
  envfreearray(env, s->cnt);
  envfreearray(env, s->rank);
  envfreearray(env, s->rhs);
  envfreearray(env, s->ind);
  envfreearray(env, s->val);
}

// Does not follow s->work, so the caller frees the second set itself. In a second set the column
// arrays are still null from the zeroed allocation.
void freeone(Env *env, MixingSet *s) {
  if (!s) return;
  freerows(env, s);
  envfreearray(env, s->cols);
  envfreearray(env, s->mark);
  envfreearray(env, s->kind);
  envfreearray(env, s->side);
  envfreearray(env, s->isint);
  envfreearray(env, s->seen);
  envfreearray(env, s->dist);
  envfreearray(env, s->phi);
  envfreearray(env, s->psi);
  envfreearray(env, s->rho);
  envfreearray(env, s->acc);
  envfree(env, static_cast<void *>(s));
}

// The set is stored in *out before its arrays are allocated, so after a failure the caller can
// still release what exists. Capacities are at least 1 because makeroom grows by doubling, and 0
// would stay 0.
int newrows(Env *env, MixingSet **out, int rowcap, int64_t entcap) {
  MixingSet *s = envzalloc<MixingSet>(env, 1);
  *out = s;
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  s->rowcap = std::max(rowcap, 1);
  s->entcap = std::max<int64_t>(std::min(entcap, MAX_ENTRIES), 1);
  s->beg = envzalloc<int64_t>(env, static_cast<size_t>(s->rowcap) + 1);
  s->cnt = envalloc<int32_t>(env, s->rowcap);
  s->rank = envalloc<int32_t>(env, s->rowcap);
  s->rhs = envalloc<double>(env, s->rowcap);
  s->ind = envalloc<int32_t>(env, static_cast<size_t>(s->entcap));
  s->val = envalloc<double>(env, static_cast<size_t>(s->entcap));
  if (!s->beg || !s->cnt || !s->rank || !s->rhs || !s->ind || !s->val) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Room for one more row of need entries: 0, 1 when the row may not be
// stored (beyond 2e9 entries), 10001.
int makeroom(Env *env, MixingSet *s, int64_t need) {
  int64_t used = s->beg[s->nrows];
  if (used + need > MAX_ENTRIES) return 1;
  if (s->nrows == s->rowcap) {
    int cap = 2 * s->rowcap;
    if (!envresize(env, &s->beg, static_cast<size_t>(cap) + 1) || !envresize(env, &s->cnt, cap) ||
        !envresize(env, &s->rank, cap) || !envresize(env, &s->rhs, cap))
      return TVK_ERROR_OUT_OF_MEMORY;
    s->rowcap = cap;
  }
  if (used + need > s->entcap) {
    // Doubles, or jumps to what the row needs, within the limit: entcap 100 with 90 used and 150
    // needed gives max(200, 240) = 240.
    int64_t cap = std::min(std::max(2 * s->entcap, used + need), MAX_ENTRIES);
    if (!envresize(env, &s->ind, static_cast<size_t>(cap)) || !envresize(env, &s->val, static_cast<size_t>(cap)))
      return TVK_ERROR_OUT_OF_MEMORY;
    s->entcap = cap;
  }
  return 0;
}

// The entries must already stand at beg[nrows], with room made by makeroom.
void closerow(MixingSet *s, int count, int rank, double rhs) {
  s->cnt[s->nrows] = count;
  s->rank[s->nrows] = rank;
  s->rhs[s->nrows] = rhs;
  s->beg[s->nrows + 1] = s->beg[s->nrows] + count;
  s->nrows++;
}

// The state of one call of genmixingcuts.
struct Mixer {
  MixingSet *S;  // first set: rows and column state
  MixingSet *T;  // work set: transformed rows
  const MirAggWork *w;
  NodeHandle *node;
  const double *x, *rowrhs;
  const char *types;
  const int32_t *vub;
  WorkCounter *counter;
  bool anyint = false;

  bool isintcol(int j) const { return types[j] == 'B' || types[j] == 'I'; }
  double upper(int j) const { return w->ub[j]; }
  double lower(int j) const { return w->lb[j]; }

  void classifyone(int j, int kind, bool integer) {
    S->mark[j] = 1;
    S->kind[j] = static_cast<int8_t>(kind);
    S->isint[j] = integer ? 1 : 0;
    S->seen[j] = 0;
    S->cols[S->nclassified++] = j;
    if (integer) anyint = true;
  }

  void classify() {
    double work = 0.0;
    for (int r = 0; r < S->nrows; r++) {
      work += 2.0 * std::max(0, S->nclassified - S->lastclassified) + 4.0 * S->cnt[r];
      for (int64_t e = S->beg[r]; e < S->beg[r] + S->cnt[r]; e++) {
        int j = S->ind[e];
        if (S->mark[j]) continue;
        if (isintcol(j)) {
          classifyone(j, 1, true);
          continue;
        }
        int y = vub ? vub[j] : -1;
        // With x_j <= u_j y, this asks whether x_j lies at least as near to u_j y as to 0. For u_j
        // = 10 and y = 0.6, x_j = 4 passes (6 <= 8) and is replaced through its bound; x_j = 2
        // does not (6 > 4).
        if (y >= 0 && upper(j) * x[y] <= 2.0 * x[j]) {
          classifyone(j, 2, false);
          // The partner may be missing from the rows, yet transform puts a coefficient on it, so
          // it needs a side and a distance too.
          if (!S->mark[y]) classifyone(y, 1, true);
        } else {
          classifyone(j, 1, false);
        }
      }
    }
    addw(counter, work + 3.0 * S->nrows);
  }

  // The side and distance of every classified column; false when a column
  // is free in both directions.
  bool sides() {
    const double inf = w->inf;
    addw(counter, 7.0 * S->nclassified);
    for (int k = 0; k < S->nclassified; k++) {
      int j = S->cols[k];
      double l = lower(j), u = upper(j);
      bool linf = !(l > -inf), uinf = !(u < inf);
      double v = x[j];
      if (S->kind[j] == 2) {
        // t = u_j y - x_j >= 0; its upper bound u_j holds only for x_j >= 0
        // and y <= 1, else t is measured from 0 alone.
        int y = vub[j];
        v = u * x[y] - x[j];
        bool upperok = l >= 0 && upper(y) <= 1.0;
        l = 0.0;
        linf = false;
        if (!upperok) uinf = true;
      }
      if (linf && uinf) return false;
      // Takes the nearer bound, a tie going to the upper one: for bounds 0 and 10, v = 4 gives
      // side -1 and distance 4, v = 5 gives side 1 and distance 5.
      if (!linf && (uinf || 2.0 * v < l + u)) {
        S->side[j] = -1;
        S->dist[j] = v - l;
      } else {
        S->side[j] = 1;
        S->dist[j] = u - v;
      }
    }
    return true;
  }

  // Each stored row as a '>=' row over the distances into the work set;
  // *J the largest kept K and coefficient magnitude. 0 or 10001.
  int transform(double *J) {
    Env *env = w->env;
    int32_t *list = w->itmp3;
    double lastK = 0.0, work = 0.0;
    *J = 0.0;
    resetmixset(T);
    for (int r = 0; r < S->nrows; r++) {
      int n = 0;
      // The stored row is a x <= rhs; negating both sides gives the '>=' form, hence the minus
      // here and on the entries below.
      double K = -S->rhs[r];
      auto put = [&](int j, double a) {
        if (!S->seen[j]) {
          S->seen[j] = 1;
          list[n++] = j;
        }
        S->acc[j] += a;
      };
      for (int64_t e = S->beg[r]; e < S->beg[r] + S->cnt[r]; e++) {
        int j = S->ind[e];
        double c = -S->val[e];
        work += 5.0;
        if (S->kind[j] == 2) {
          // x_j = u_j y - t, so c x_j puts c u_j on y and -c on t. From here on, column j stands
          // for t.
          put(vub[j], upper(j) * c);
          c = -c;
          work += 3.0;
        }
        put(j, c);
      }
      int kept = 0;
      for (int t = 0; t < n; t++) {
        int j = list[t];
        double c = S->acc[j];
        S->acc[j] = 0.0;
        S->seen[j] = 0;
        if (S->side[j] > 0) {
          // Substitutes x = u - d: the constant c u moves to the right and the sign flips. With u
          // = 2, 3 x >= 4 becomes -3 d >= -2.
          K -= c * upper(j);
          c = -c;
        } else {
          K -= c * (S->kind[j] == 2 ? 0.0 : lower(j));
        }
        // Since d >= 0, dropping a negative continuous term can only raise the left side, so the
        // row stays valid. Integer columns are kept whatever their sign.
        if (!S->isint[j] && c < 1e-10) continue;
        list[kept] = j;
        w->dtmp7[kept++] = c;
      }
      work += 5.0 * n + 2.0 * kept;
      // Keeps right-hand sides that grow, starting above 0; this makes every delta in mix
      // positive.
      if (!(K > lastK + 1e-5)) continue;
      int rc = makeroom(env, T, kept);
      // The work set is full: go on with the rows stored so far, without an error.
      if (rc == 1) break;
      if (rc) return rc;
      int64_t b = T->beg[T->nrows];
      for (int t = 0; t < kept; t++) {
        T->ind[b + t] = list[t];
        T->val[b + t] = w->dtmp7[t];
        *J = std::max(*J, std::fabs(w->dtmp7[t]));
      }
      closerow(T, kept, S->rank[r], K);
      *J = std::max(*J, K);
      lastK = K;
    }
    addw(counter, work + 6.0 * S->nrows);
    return 0;
  }

  // The mixing pass over the kept rows; cuts queued with submitaggcut.
  int mix(double J, int *ncuts) {
    int e = std::ilogb(J);
    // ilogb gives 2^e <= J < 2^(e+1), so the division brings coefficients and right-hand sides
    // below 1 in magnitude: J = 6 gives scale 8 and 0.75. J must be positive, which the caller
    // checks.
    double scale = std::ldexp(1.0, e + 1);
    if (J / scale > 0.99999) scale *= 2.0;
    int32_t *rec = w->itmp2;
    int nrec = 0, rank = 0;
    // theta is kept equal to sigma - sum R_j d_j, the violation at the point: each step adds a
    // column's old contribution and takes off its new one.
    double prev = 0.0, sigma = 0.0, theta = 0.0, work = 0.0;
    int rc = 0;
    for (int i = 0; i < T->nrows && !rc; i++) {
      double beta = T->rhs[i] / scale, delta = beta - prev;
      prev = beta;
      for (int64_t p = T->beg[i]; p < T->beg[i] + T->cnt[i]; p++) {
        int j = T->ind[p];
        double g = T->val[p] / scale, d = S->dist[j];
        if (!S->seen[j]) {
          S->seen[j] = 1;
          S->phi[j] = S->psi[j] = S->rho[j] = 0.0;
          rec[nrec++] = j;
        }
        if (!S->isint[j]) {
          double nphi = std::max(S->phi[j], g);
          theta += d * (S->phi[j] - nphi);
          S->phi[j] = nphi;
        } else {
          // Scaled |g| is below 1, so q is 0 or -1. In a first row with delta = 0.3, g = 0.5 gives
          // phi 0.5, psi 0, rho 0.3 and the coefficient min(0.3, 0.5) + 0 = 0.3, while g = -0.25
          // gives min(0.3, 0.75) - 0.3 = 0.
          double q = std::floor(g);
          double before = std::min(S->phi[j], S->rho[j]) + S->psi[j];
          S->phi[j] = std::max(S->phi[j], g - q);
          S->psi[j] += delta * q;
          S->rho[j] += delta;
          theta += d * before - d * (std::min(S->rho[j], S->phi[j]) + S->psi[j]);
        }
      }
      work += 7.0 * T->cnt[i];
      sigma += delta;
      theta += delta;
      rank = std::max(rank, T->rank[i]);
      if (i == 0) continue;
      double tau = std::fabs(sigma) < 0.001 ? 1e-6 : 0.001 * std::fabs(sigma);
      if (theta > tau) rc = emit(rec, nrec, sigma, rank, ncuts);
    }
    addw(counter, work + 5.0 * T->nrows + 2.0 * nrec);
    // transform and the next mixing pass rely on seen being 0 at their start.
    for (int k = 0; k < nrec; k++) S->seen[rec[k]] = 0;
    return rc;
  }

  void add(int j, double a, int *cnt) {
    // MIR_EMPTY marks an unused slot. Coefficients must add up, as a y may come in on its own and
    // as the partner of other columns.
    if (w->cutdense[j] == MIR_EMPTY) {
      w->cutind[(*cnt)++] = j;
      w->cutdense[j] = a;
    } else {
      w->cutdense[j] += a;
    }
  }

  // The cut sum R_j d_j >= sigma over the recorded columns, written over
  // the columns as a '<' row and handed to the finishing step.
  int emit(const int32_t *rec, int nrec, double sigma, int rank, int *ncuts) {
    int cnt = 0;
    // With d = x - l, R d >= sigma becomes -R x <= -sigma - R l; with d = u - x it becomes R x <=
    // R u - sigma. For R = 0.5, l = 2 and sigma = 0.3 the row is -0.5 x <= -1.3.
    double rhs = -sigma;
    for (int k = 0; k < nrec; k++) {
      int j = rec[k];
      double R = S->isint[j] ? std::min(S->rho[j], S->phi[j]) + S->psi[j] : S->phi[j];
      if (std::fabs(R) <= 1e-13) continue;
      double s = S->side[j] > 0 ? 1.0 : -1.0;
      if (S->side[j] > 0) rhs += R * upper(j);
      else if (S->kind[j] != 2) rhs -= R * lower(j);
      if (S->kind[j] == 2) {
        add(vub[j], s * R * upper(j), &cnt);
        add(j, -s * R, &cnt);
      } else {
        add(j, s * R, &cnt);
      }
    }
    // Brings the right-hand side to magnitude 1; the floor of 0.001 keeps one near 0 from blowing
    // up the coefficients.
    double div = std::max(std::fabs(rhs), 0.001);
    for (int t = 0; t < cnt; t++) w->cutdense[w->cutind[t]] /= div;
    addw(counter, 4.0 * nrec + 5.0 * cnt);
    if (cnt == 0) return 0;
    return submitaggcut(node, w->mip, x, cnt, w->cutind, w->cutdense, w->cutpack, rowrhs, rhs / div, 0.0, 1e-6,
                        -1.0, w->rowbeg, w->rowlen, w->rowind, w->rowval, MIXING_CUT_TYPE, rank + 1, ncuts, counter);
  }

  // classify skips marked columns, so a mark left behind would keep that column out of cols in the
  // next call.
  void clearmarks() {
    for (int k = 0; k < S->nclassified; k++) S->mark[S->cols[k]] = 0;
    S->lastclassified = S->nclassified;
    S->nclassified = 0;
  }
};

}  // namespace

int newmixsets(Env *env, MipWork *mip, MixingSet **out, int rowcap, int64_t entcap, int withcuts) {
  *out = nullptr;
  const ProblemData *pd = mip->model->pdata;
  int64_t cols = static_cast<int64_t>(pd->numvars) + pd->numconstrs;
  if (withcuts && mip->cutpool) {
    int64_t cuts = mip->cutpool->relaxlist.count;
    if (mip->relax && mip->relax->lpmodel && mip->relax->lpmodel->pdata)
      cuts = std::max<int64_t>(0, std::min<int64_t>(cuts, mip->relax->lpmodel->pdata->numconstrs - pd->numconstrs));
    cols += cuts;
  }
  MixingSet *s = nullptr;
  int rc = newrows(env, &s, rowcap, entcap);
  if (!rc) rc = newrows(env, &s->work, rowcap, entcap);
  if (!rc) {
    size_t n = static_cast<size_t>(std::max<int64_t>(cols, 1));
    s->ncolspace = static_cast<int32_t>(cols);
    s->cols = envalloc<int32_t>(env, n);
    s->mark = envzalloc<int32_t>(env, n);
    s->kind = envzalloc<int8_t>(env, n);
    s->side = envzalloc<int8_t>(env, n);
    s->isint = envzalloc<int8_t>(env, n);
    s->seen = envzalloc<int8_t>(env, n);
    s->dist = envzalloc<double>(env, n);
    s->phi = envzalloc<double>(env, n);
    s->psi = envzalloc<double>(env, n);
    s->rho = envzalloc<double>(env, n);
    s->acc = envzalloc<double>(env, n);
    if (!s->cols || !s->mark || !s->kind || !s->side || !s->isint || !s->seen || !s->dist || !s->phi || !s->psi ||
        !s->rho || !s->acc)
      rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  if (rc) {
    freemixset(env, &s);
    return rc;
  }
  *out = s;
  return 0;
}

void resetmixset(MixingSet *set) {
  if (!set) return;
  set->nrows = 0;
  set->beg[0] = 0;
  set->lastclassified = 0;
}

void freemixset(Env *env, MixingSet **set) {
  if (!*set) return;
  // The pointer to the second set lives in the first, so the first must go last.
  freeone(env, (*set)->work);
  freeone(env, *set);
  *set = nullptr;
}

int addmixrow(Env *env, MixingSet *set, int count, int rank, const int32_t *ind, const double *dense, int *stored,
              WorkCounter *counter, double rhs) {
  if (stored) *stored = 0;
  if (!set) return 0;
  int rc = makeroom(env, set, count);
  if (rc == 1) return 0;
  if (rc) return rc;
  int64_t b = set->beg[set->nrows];
  for (int t = 0; t < count; t++) {
    set->ind[b + t] = ind[t];
    set->val[b + t] = dense[ind[t]];
  }
  closerow(set, count, rank, rhs);
  addw(counter, 3.0 * count);
  if (stored) *stored = 1;
  return 0;
}

int genmixingcuts(NodeHandle *node, WorkerContext *worker, const double *x, const double *rowrhs,
                  const MirAggWork *agg, const char *types, const int32_t *vub, MixingSet *set, int *ncuts,
                  WorkCounter *counter) {
  *ncuts = 0;
  // The column state must cover the extended space of the aggregation.
  if (!set || set->nrows < 2 || set->ncolspace < agg->next) return 0;
  MipWork *mip = agg->mip;
  WorkTimer *meter = worker ? &worker->meters2[METER2_MIXING] : &mip->meters2[METER2_MIXING];
  worktimerstart(meter, counter);
  Mixer M{set, set->work, agg, node, x, rowrhs, types, vub, counter};
  int rc = 0;
  M.classify();
  double J = 0.0;
  if (M.anyint && M.sides()) {
    rc = M.transform(&J);
    // Mixing needs two kept rows, and the bound on J keeps mix from scaling by a value near 0.
    if (!rc && M.T->nrows >= 2 && J >= 1e-5) rc = M.mix(J, ncuts);
  }
  M.clearmarks();
  worktimerstop(meter, counter);
  return rc;
}

}  // namespace tvk
