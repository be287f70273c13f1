// Row crush through the reduction log, and the crush column status and
// record chains it rests on.
#include "presolve/rowcrush.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "presolve/crush.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double EMPTY = ROWCRUSH_EMPTY;

template <class P> const P &payload(const PresolveRec *rec, int i) {
  return *static_cast<const P *>(rec->redpayload[i]);
}

int32_t *startstatus(Env *env, const PresolveRec *rec) {
  int32_t *st = envalloc<int32_t>(env, static_cast<size_t>(std::max(rec->mapcols, 1)));
  if (st)
    for (int i = 0; i < rec->mapcols; i++) st[i] = rec->colmap[i] >= 0 ? rec->colmap[i] : -1;
  return st;
}

bool lost(const int32_t *st, int c) { return st[c] <= -2; }

// A substituted column is lost when one of its terms is.
void losssubst(const RedSubst &p, int32_t *st) {
  if (st[p.col] < -1 || p.cnt < 1) return;
  for (int k = 0; k < p.cnt; k++)
    if (lost(st, p.cols[k])) {
      st[p.col] = -2;
      return;
    }
}

void storestatus(PresolveRec *rec, int32_t *st, const int counts[4]) {
  int nlost = 0;
  for (int i = 0; i < rec->mapcols; i++) nlost += lost(st, i);
  rec->crushcounts[0] = nlost;
  for (int k = 0; k < 4; k++) rec->crushcounts[k + 1] = counts[k];
  rec->crushcolstat = st;
}

// A log written by the LP presolve: full-form records, or the paired
// substitution that only its full form keeps as one record.
bool lplog(const PresolveRec *rec) {
  for (int i = 0; i < rec->nred; i++) {
    switch (rec->redtype[i]) {
      case RED_FIXCOL:
        if (payload<RedFixCol>(rec, i).full) return true;
        break;
      case RED_SUBST:
        if (payload<RedSubst>(rec, i).full) return true;
        break;
      case RED_PAIRSUBST: return true;
      default: break;
    }
  }
  return false;
}

bool inputlost(const PresolveRec *rec, int k, const int32_t *cols) {
  if (rec->crushcounts[0] <= 0) return false;
  for (int t = 0; t < k; t++)
    if (lost(rec->crushcolstat, cols[t])) return true;
  return false;
}

void refuse(int *outcnt, double *outconst) {
  *outcnt = 0;
  *outconst = 0.0;
}

// The accumulator of a row being crushed: the slots and the caller's
// column array, which grows by every column a record brings in.
struct RowAcc {
  double *v;
  int32_t *cols;
  int ncols;

  // Adds t to column l's slot; a column new to the row joins the array.
  // True when the column was new.
  bool add(int l, double t) {
    bool fresh = v[l] == EMPTY;
    if (fresh) {
      v[l] = 0.0;
      cols[ncols++] = l;
    }
    v[l] += t;
    return fresh;
  }
  void reset() {
    for (int t = 0; t < ncols; t++) v[cols[t]] = EMPTY;
  }
  // Scatters the input terms; a column given twice adds up. Calls onnew
  // for every distinct column.
  template <class F> void scatter(const double *vals, F onnew) {
    int given = ncols;
    ncols = 0;
    for (int t = 0; t < given; t++) {
      int c = cols[t];
      if (v[c] == EMPTY) {
        v[c] = vals[t];
        cols[ncols++] = c;
        onnew(c);
      } else {
        v[c] += vals[t];
      }
    }
  }
  // Emits every slot above the threshold under its presolved index and
  // resets the slots. False when a removed column kept a coefficient.
  bool gather(const PresolveRec *rec, double threshold, int *outcnt, int32_t *outcols, double *outvals) {
    int cnt = 0;
    bool ok = true;
    for (int t = 0; t < ncols; t++) {
      int c = cols[t];
      double a = v[c];
      v[c] = EMPTY;
      if (std::fabs(a) <= threshold) continue;
      if (rec->colmap[c] < 0) {
        ok = false;
        continue;
      }
      outcols[cnt] = rec->colmap[c];
      outvals[cnt++] = a;
    }
    *outcnt = ok ? cnt : 0;
    return ok;
  }
};

// The queue of records still to apply, worked in ascending order. Records
// appended while it is worked are put in order only when one of them
// comes before the next queued record.
struct RowQueue {
  int32_t *q;
  int len = 0;
  int pos = 0;
  int sortedend = 0;  // q[pos, sortedend) is in order; the rest was appended since
  int32_t minappended = 0;

  void push(int32_t r) {
    if (len == sortedend || r < minappended) minappended = r;
    q[len++] = r;
  }
  void order() {
    std::sort(q + pos, q + len);
    sortedend = len;
  }
  // The next record to apply, -1 when none is left.
  int32_t next() {
    if (len > sortedend && (pos == sortedend || minappended < q[pos])) {
      int appended = len - sortedend;
      if (appended > 15 || pos == sortedend) {
        order();
      } else {
        for (int t = sortedend; t < len; t++) {
          int32_t r = q[t];
          int32_t *at = std::upper_bound(q + pos, q + t, r);
          std::move_backward(at, q + t, q + t + 1);
          *at = r;
        }
        sortedend = len;
      }
    }
    return pos < len ? q[pos++] : -1;
  }
};

int ensurerowqueue(Env *env, PresolveRec *rec) {
  if (rec->rowqueue) return 0;
  rec->rowqueue = envalloc<int32_t>(env, static_cast<size_t>(std::max(rec->nred, 1)));
  return rec->rowqueue ? 0 : OOM;
}

// One record of the MIP row crush; 1 when the row cannot be expressed.
int applyrecord(const PresolveRec *rec, int i, RowAcc &acc, RowQueue &queue, double *s) {
  const int32_t *next = rec->chainnext;
  auto bringin = [&](int l, double t) {
    if (!acc.add(l, t)) return;
    for (int r = rec->chainhead[l]; r >= 0; r = next[r])
      if (r > i) queue.push(r);
  };
  double *v = acc.v;
  switch (rec->redtype[i]) {
    case RED_FIXCOL: {
      const RedFixCol &p = payload<RedFixCol>(rec, i);
      *s += v[p.col] * p.val;
      v[p.col] = 0.0;
      return 0;
    }
    case RED_SUBST: {
      const RedSubst &p = payload<RedSubst>(rec, i);
      double e = v[p.col];
      if (std::fabs(e) <= 1e-13) return 0;
      v[p.col] = 0.0;
      *s += e * p.constant;
      for (int k = 0; k < p.cnt; k++) bringin(p.cols[k], e * p.vals[k]);
      return 0;
    }
    case RED_COLXFORM: {
      const RedColXform &p = payload<RedColXform>(rec, i);
      double e = v[p.col];
      v[p.col] = p.scale * e;
      *s += e * p.shift;
      return 0;
    }
    case RED_COLXFORM2: {
      const RedColXform2 &p = payload<RedColXform2>(rec, i);
      double e = v[p.col];
      if (std::fabs(e) <= 1e-13) return 0;
      v[p.col] = p.a * e;
      bringin(p.partner, p.b * e);
      *s += e * p.c;
      return 0;
    }
    case RED_SYMMAGG: {
      const RedSymmAgg &p = payload<RedSymmAgg>(rec, i);
      double total = 0.0;
      for (int k = 0; k < p.cnt; k++) {
        int c = p.cols[k];
        if (v[c] == EMPTY) continue;
        total += v[c];
        v[c] = 0.0;
      }
      v[p.col] = total;
      return 0;
    }
    case RED_COLBYROWS:
    case RED_QUADDEF:
    case RED_DEFVAR:
    case RED_DERIVED:
    case RED_XOR: return 1;
    // The added column keeps its own place in a row: nothing to carry.
    case RED_COLDEF: return 0;
    default: return rec->redtype[i] < 1 || rec->redtype[i] > 26;
  }
}

}  // namespace

int growcrushscratch(Env *env, PresolveRec *rec, int len) {
  if (!rec || len <= rec->scratchlen) return 0;
  size_t n = static_cast<size_t>(len);
  if (!envresize(env, &rec->scratchint, n) || !envresize(env, &rec->scratchdbl, n) ||
      !envresize(env, &rec->scratchacc, n))
    return OOM;
  std::fill(rec->scratchacc + rec->scratchlen, rec->scratchacc + len, EMPTY);
  rec->scratchlen = len;
  return 0;
}

int buildcrushcolstatlp(Env *env, PresolveRec *rec) {
  if (rec->crushcolstat) return 0;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int32_t *st = startstatus(env, rec);
  if (!st) return OOM;
  for (int i = rec->nred - 1; i >= 0; i--) {
    switch (rec->redtype[i]) {
      case RED_SUBST: losssubst(payload<RedSubst>(rec, i), st); break;
      case RED_PAIRSUBST: {
        const RedPairSubst &p = payload<RedPairSubst>(rec, i);
        if (lost(st, p.c3)) st[p.c1] = -2;
        if (lost(st, p.c4)) st[p.c2] = -2;
        break;
      }
      case RED_COLBYROWS: st[payload<RedRows>(rec, i).col] = -2; break;
      case RED_DERIVED: st[payload<RedDerived>(rec, i).col] = -2; break;
      case RED_MERGECOLS: {
        const RedMergeCols &p = payload<RedMergeCols>(rec, i);
        st[p.keep] = st[p.gone] = -2;
        break;
      }
      default: break;
    }
  }
  const int none[4] = {0, 0, 0, 0};
  storestatus(rec, st, none);
  return 0;
}

int ensurecrushcolstat(Env *env, PresolveRec *rec) {
  if (rec->crushcolstat) return 0;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  return lplog(rec) ? buildcrushcolstatlp(env, rec) : buildcrushcolstat(env, rec);
}

int crushrowterms(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt,
                  double *outconst, int32_t *outcols, double *outvals, double *accv) {
  refuse(outcnt, outconst);
  if (!rec) return ROWCRUSH_REFUSED;
  int rc = buildcrushcolstat(env, rec);
  if (!rc) rc = buildcrushchains(env, rec);
  if (!rc) rc = ensurerowqueue(env, rec);
  if (rc) return rc;
  if (k < 1) return 0;
  if (inputlost(rec, k, cols)) return ROWCRUSH_REFUSED;
  RowAcc acc{accv, cols, k};
  RowQueue queue{rec->rowqueue};
  acc.scatter(vals, [&](int c) {
    for (int r = rec->chainhead[c]; r >= 0; r = rec->chainnext[r]) queue.push(r);
  });
  queue.order();
  double s = 0.0;
  for (int i = queue.next(); i >= 0; i = queue.next()) {
    if (applyrecord(rec, i, acc, queue, &s)) {
      acc.reset();
      return ROWCRUSH_REFUSED;
    }
  }
  if (!acc.gather(rec, 1e-13, outcnt, outcols, outvals)) return ROWCRUSH_REFUSED;
  *outconst = s;
  return 0;
}

int crushrow(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt, double *rhs,
             int32_t *outcols, double *outvals, double *acc, const double *lb, const double *ub) {
  double s = 0.0;
  int rc = crushrowterms(env, rec, k, cols, vals, outcnt, &s, outcols, outvals, acc);
  if (rc) return rc;
  *rhs -= s;
  if (!lb) return 0;
  dropsmallcutcoefs(lb, ub, outcnt, rhs, outcols, outvals, 1e-10);
  if (std::fabs(*rhs) > 1e10) {
    *outcnt = 0;
    *rhs = 0.0;
  }
  return 0;
}

int crushrowlp(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt,
               double *outconst, int32_t *outcols, double *outvals, double *accv) {
  refuse(outcnt, outconst);
  if (!rec) return ROWCRUSH_REFUSED;
  if (int rc = buildcrushcolstatlp(env, rec)) return rc;
  if (k < 1) return 0;
  if (inputlost(rec, k, cols)) return ROWCRUSH_REFUSED;
  RowAcc acc{accv, cols, k};
  acc.scatter(vals, [](int) {});
  double *v = accv, s = 0.0;
  for (int i = 0; i < rec->nred; i++) {
    switch (rec->redtype[i]) {
      case RED_SUBST: {
        const RedSubst &p = payload<RedSubst>(rec, i);
        double e = v[p.col];
        if (std::fabs(e) <= 1e-10) break;
        v[p.col] = 0.0;
        s += e * p.constant;
        for (int t = 0; t < p.cnt; t++) acc.add(p.cols[t], e * p.vals[t]);
        break;
      }
      case RED_PAIRSUBST: {
        const RedPairSubst &p = payload<RedPairSubst>(rec, i);
        const int from[2] = {p.c1, p.c2}, to[2] = {p.c3, p.c4};
        const double f[2] = {p.a, p.b};
        for (int t = 0; t < 2; t++) {
          double e = v[from[t]];
          if (std::fabs(e) <= 1e-10) continue;
          acc.add(to[t], f[t] * e);
          v[from[t]] = 0.0;
        }
        break;
      }
      case RED_FIXCOL: {
        const RedFixCol &p = payload<RedFixCol>(rec, i);
        if (v[p.col] == EMPTY) break;
        s += v[p.col] * p.val;
        v[p.col] = 0.0;
        break;
      }
      default: break;
    }
  }
  if (!acc.gather(rec, 1e-10, outcnt, outcols, outvals)) return ROWCRUSH_REFUSED;
  *outconst = s;
  return 0;
}

}  // namespace tvk
