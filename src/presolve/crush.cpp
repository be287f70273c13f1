// The solution crush and the caches of the crush operations. Crush reads
// the reduction log in the order presolve wrote it (oldest first), through
// the reduction array; it never changes the log, and every cache it adds
// stays on the record until the record is freed.
#include "presolve/crush.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/start.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nldagprep.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double UNDEF = CRUSH_UNDEFINED;

// The marker is recognised by exact comparison, so arithmetic must not touch an undefined value:
// the result would pass as defined.
bool defined(double v) { return v != UNDEF; }

// The cast is unchecked; P has to be the payload type that belongs to redtype[i].
template <class P> const P &payload(const PresolveRec *rec, int i) { return *static_cast<const P *>(rec->redpayload[i]); }

// The column a record is about, -1 when it belongs to no column.
int recordcol(const PresolveRec *rec, int i) {
  switch (rec->redtype[i]) {
    case RED_FIXCOL: return payload<RedFixCol>(rec, i).col;
    case RED_SUBST: return payload<RedSubst>(rec, i).col;
    case RED_COLXFORM: return payload<RedColXform>(rec, i).col;
    case RED_COLXFORM2: return payload<RedColXform2>(rec, i).col;
    case RED_QUADDEF: return payload<RedQuadDef>(rec, i).col;
    case RED_SYMMAGG: return payload<RedSymmAgg>(rec, i).col;
    case RED_DERIVED: return payload<RedDerived>(rec, i).col;
    case RED_XOR: {
      const RedXor &p = payload<RedXor>(rec, i);
      return p.m > 0 ? p.list[0] : -1;
    }
    default: return -1;
  }
}

// The rules shared by the column status and the kept-column map: a
// substituted column whose terms are lost is lost, and so is the first
// column of a parity reduction over a lost column.
void losssubst(const PresolveRec *rec, int i, int32_t *st) {
  const RedSubst &p = payload<RedSubst>(rec, i);
  if (st[p.col] < -1 || p.cnt < 1) return;
  for (int k = 0; k < p.cnt; k++)
    if (st[p.cols[k]] <= -2) {
      st[p.col] = -2;
      return;
    }
}

void lossxor(const PresolveRec *rec, int i, int32_t *st) {
  const RedXor &p = payload<RedXor>(rec, i);
  if (p.m < 2 || st[p.list[0]] < -1) return;
  for (int k = 1; k < p.m; k++)
    if (st[p.list[k]] <= -2) {
      st[p.list[0]] = -2;
      return;
    }
}

void lossrowfill(const PresolveRec *rec, int i, int32_t *st) {
  // The list holds nstart + cnt columns in one array, and negative entries are skipped.
  const RedRowFill &p = payload<RedRowFill>(rec, i);
  for (int k = 0; k < p.nstart + p.cnt; k++)
    if (p.cols[k] >= 0) st[p.cols[k]] = -2;
}

void startfrommap(const PresolveRec *rec, int32_t *st) {
  for (int i = 0; i < rec->mapcols; i++) st[i] = rec->colmap[i] >= 0 ? rec->colmap[i] : -1;
}

double rowresidual(double side, int cnt, const int32_t *cols, const double *vals, const double *w) {
  double s = side;
  for (int k = 0; k < cnt; k++) {
    if (!defined(w[cols[k]])) return UNDEF;
    s -= vals[k] * w[cols[k]];
  }
  return s;
}

// The indicator of a type-13 record is of the two-row kind when its
// column in the presolved model holds two entries.
bool tworowindicator(const Model *model, int prescol) {
  const ProblemData *pd = model ? model->pdata : nullptr;
  if (!pd || prescol >= pd->numvars) return true;
  return pd->vlen[prescol] >= 2;
}

// One record of the general path, index i.
void crushrecord(const PresolveRec *rec, int i, double *w, double *y, const Model *model) {
  int K = rec->keptcols;
  switch (rec->redtype[i]) {
    case RED_SUBST: {
      const RedSubst &p = payload<RedSubst>(rec, i);
      // A substitution normally needs no work here, but one with a single term can be inverted to
      // fill a gap: x = 2y + 3 with x = 7 and y undefined gives y = 2. A defined y is not
      // overwritten.
      if (p.cnt != 1) return;
      int l = p.cols[0];
      if (defined(w[p.col]) && !defined(w[l]) && p.vals[0] != 0.0) w[l] = (w[p.col] - p.constant) / p.vals[0];
      return;
    }
    case RED_MERGECOLS: {
      const RedMergeCols &p = payload<RedMergeCols>(rec, i);
      // The kept column stands for the weighted sum of both: values 1 and 3 with alpha = 2 give 7.
      w[p.keep] = defined(w[p.keep]) && defined(w[p.gone]) ? w[p.keep] + p.alpha * w[p.gone] : UNDEF;
      return;
    }
    case RED_COLXFORM: {
      const RedColXform &p = payload<RedColXform>(rec, i);
      if (defined(w[p.col])) w[p.col] = (w[p.col] - p.shift) / p.scale;
      return;
    }
    case RED_COLXFORM2: {
      const RedColXform2 &p = payload<RedColXform2>(rec, i);
      // This inverts x = a * x' + b * partner + c: with a = 2, b = 1, c = 1, x = 8 and partner 3,
      // x' = (8 - 3 - 1) / 2 = 2.
      w[p.col] = defined(w[p.col]) && defined(w[p.partner]) ? (w[p.col] - p.b * w[p.partner] - p.c) / p.a : UNDEF;
      return;
    }
    case RED_SLACKCOL: {
      // The record has no terms of its own and works on the substitution directly before it, so
      // the two must stay adjacent in the log. The column index lives on with a new meaning, whose
      // coefficient is the term on j itself. With constant 4, terms 2 * x_l and -1 * x_j, w[j] = 7
      // and w[l] = 3, the new value is (7 - 4 - 6) / -1 = 3.
      if (i == 0 || rec->redtype[i - 1] != RED_SUBST) return;
      const RedSubst &s = payload<RedSubst>(rec, i - 1);
      int j = s.col;
      if (!defined(w[j])) return;
      double own = 0.0, v = w[j] - s.constant;
      for (int k = 0; k < s.cnt; k++) {
        int l = s.cols[k];
        if (l == j) {
          own = s.vals[k];
          continue;
        }
        if (!defined(w[l])) {
          w[j] = UNDEF;
          return;
        }
        v -= s.vals[k] * w[l];
      }
      // Without its own coefficient the column keeps its value.
      if (own != 0.0) w[j] = v / own;
      return;
    }
    case RED_SEMIIND: {
      const RedSemiInd &p = payload<RedSemiInd>(rec, i);
      if (!defined(w[p.col])) {
        y[p.prescol] = UNDEF;
        return;
      }
      bool on = w[p.col] > 1e-10;
      // For the two-row kind the indicator is 1 when the column is above 1e-10; for the other kind
      // it is complemented, so a column at 0 gives 1.
      y[p.prescol] = tworowindicator(model, p.prescol) == on ? 1.0 : 0.0;
      return;
    }
    case RED_PARROW: {
      const RedParRow &p = payload<RedParRow>(rec, i);
      // Slacks of this kind are numbered from the end of the kept columns, whereas RED_EQSLACK
      // below carries its presolved index directly.
      y[K + p.slack] = rowresidual(p.side, p.cnt, p.cols, p.vals, w);
      return;
    }
    case RED_EQSLACK: {
      const RedEqSlack &p = payload<RedEqSlack>(rec, i);
      y[p.prescol] = rowresidual(p.side, p.cnt, p.cols, p.vals, w);
      return;
    }
    case RED_SYMMAGG: {
      const RedSymmAgg &p = payload<RedSymmAgg>(rec, i);
      if (p.cnt <= 0) return;
      double sum = 0.0;
      bool all = true;
      for (int k = 0; k < p.cnt && all; k++) {
        all = defined(w[p.cols[k]]);
        sum += w[p.cols[k]];
      }
      // Each member gets the average, so the total is preserved: 1, 0, 0, 1 becomes 0.5 four
      // times. One undefined member makes the whole group undefined.
      for (int k = 0; k < p.cnt; k++) w[p.cols[k]] = all ? sum / p.cnt : UNDEF;
      return;
    }
    case RED_COLDEF: {
      const RedColDef &p = payload<RedColDef>(rec, i);
      double v = p.constant;
      // The loop stops at the first undefined term. With no terms the column takes the constant.
      for (int k = 0; k < p.cnt && defined(v); k++) v = defined(w[p.cols[k]]) ? v + p.vals[k] * w[p.cols[k]] : UNDEF;
      w[p.col] = v;
      return;
    }
    case RED_COMPLBLOCK: {
      const RedComplBlock &p = payload<RedComplBlock>(rec, i);
      double v = w[p.start] - 1.0;
      if (v > -1e-6 && v < 1e-6)
        for (int k = 0; k < p.end; k++)
          if (defined(w[k])) w[k] = 1.0 - w[k];
      return;
    }
    default: return;
  }
}

// The value of the auxiliary column q: the least that meets every row of
// it at y, or undefined while a value it needs is.
int auxvalue(Env *env, Model *model, int q, double *y) {
  ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  // Starting at 0 keeps the result from going negative: row quotients 2 and 5 give 5, while -3
  // alone gives 0.
  double v = 0.0;
  for (int64_t e = pd->vbeg[q]; e < pd->vbeg[q] + pd->vlen[q]; e++) {
    int r = pd->vind[e];
    double aq = pd->vval[e], rest = pd->rhs[r];
    for (int64_t f = rm->rowbeg[r]; f < rm->rowend[r]; f++) {
      int l = rm->rowind[f];
      if (l == q) continue;
      if (!defined(y[l])) {
        y[q] = UNDEF;
        return 0;
      }
      rest -= rm->rowval[f] * y[l];
    }
    v = std::max(v, rest / aq);
  }
  y[q] = v;
  return 0;
}

}  // namespace

// The log is walked backwards so that a loss spreads from a substituted column's terms to the
// column itself. crushcounts[0] gets the number of lost columns and entries 1 to 4 the record
// counts, which crushsol uses to choose its path.
int buildcrushcolstat(Env *env, PresolveRec *rec) {
  if (rec->crushcolstat) return 0;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int32_t *st = envalloc<int32_t>(env, static_cast<size_t>(std::max(rec->mapcols, 1)));
  if (!st) return OOM;
  startfrommap(rec, st);
  int counts[4] = {0, 0, 0, 0};  // types 9, 10, 11, 19
  for (int i = rec->nred - 1; i >= 0; i--) {
    switch (rec->redtype[i]) {
      case RED_SUBST: losssubst(rec, i, st); break;
      case RED_COLBYROWS: st[payload<RedRows>(rec, i).col] = -2; break;
      case RED_DERIVED: st[payload<RedDerived>(rec, i).col] = -2; break;
      case RED_MERGECOLS: {
        const RedMergeCols &p = payload<RedMergeCols>(rec, i);
        st[p.keep] = st[p.gone] = -2;
        break;
      }
      case RED_COLXFORM2: {
        const RedColXform2 &p = payload<RedColXform2>(rec, i);
        // The transformed value needs the partner, so a lost partner makes this column lost too.
        if (st[p.col] >= -1 && st[p.partner] <= -2) st[p.col] = -2;
        counts[1]++;
        break;
      }
      case RED_ROWFILL: lossrowfill(rec, i, st); break;
      case RED_XOR: lossxor(rec, i, st); break;
      case RED_COLXFORM: counts[0]++; break;
      case RED_SLACKCOL: counts[2]++; break;
      case RED_SYMMAGG: counts[3]++; break;
      default: break;
    }
  }
  int lost = 0;
  for (int i = 0; i < rec->mapcols; i++) lost += st[i] <= -2;
  rec->crushcounts[0] = lost;
  for (int k = 0; k < 4; k++) rec->crushcounts[k + 1] = counts[k];
  // Set last, because a non-null pointer is the sign that the status and the counts are both
  // complete.
  rec->crushcolstat = st;
  return 0;
}

int buildcrushchains(Env *env, PresolveRec *rec) {
  if (!rec || rec->chainhead) return 0;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int32_t *head = envalloc<int32_t>(env, static_cast<size_t>(std::max(rec->mapcols, 1)));
  int32_t *next = envalloc<int32_t>(env, static_cast<size_t>(std::max(rec->nred, 1)));
  if (!head || !next) {
    envfree(env, head);
    envfree(env, next);
    return OOM;
  }
  std::fill(head, head + std::max(rec->mapcols, 0), -1);
  std::fill(next, next + std::max(rec->nred, 0), -1);
  // Prepending while walking backwards leaves each chain oldest first: for records 2 and 5 of one
  // column, head is 2, next[2] is 5 and next[5] is -1.
  for (int i = rec->nred - 1; i >= 0; i--) {
    int c = recordcol(rec, i);
    if (c < 0) continue;
    next[i] = head[c];
    head[c] = i;
  }
  rec->chainhead = head;
  rec->chainnext = next;
  return 0;
}

// Stricter than the column status: a column whose value presolve rescaled, merged or averaged is
// also marked -2, so a non-negative entry means the value carries over unchanged by those records.
// out belongs to the caller, needs mapcols entries and is rebuilt on each call.
int buildkeptcolmap(Env *env, PresolveRec *rec, int32_t *out) {
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  startfrommap(rec, out);
  for (int i = rec->nred - 1; i >= 0; i--) {
    switch (rec->redtype[i]) {
      case RED_SUBST: losssubst(rec, i, out); break;
      case RED_XOR: lossxor(rec, i, out); break;
      case RED_COLBYROWS: out[payload<RedRows>(rec, i).col] = -2; break;
      case RED_COLXFORM: out[payload<RedColXform>(rec, i).col] = -2; break;
      case RED_COLXFORM2: out[payload<RedColXform2>(rec, i).col] = -2; break;
      case RED_MERGECOLS: {
        const RedMergeCols &p = payload<RedMergeCols>(rec, i);
        out[p.keep] = out[p.gone] = -2;
        break;
      }
      case RED_SLACKCOL: {
        // The slack record names no column, so it is taken from the record before it.
        int c = i > 0 ? recordcol(rec, i - 1) : -1;
        if (c >= 0) out[c] = -2;
        break;
      }
      case RED_SYMMAGG: {
        const RedSymmAgg &p = payload<RedSymmAgg>(rec, i);
        for (int k = 0; k < p.cnt; k++) out[p.cols[k]] = -2;
        break;
      }
      case RED_ROWFILL: lossrowfill(rec, i, out); break;
      default: break;
    }
  }
  return 0;
}

int buildpresolveinvmap(Env *env, PresolveRec *rec) {
  if (rec->invcolmap) return 0;
  int N = rec->totalcols + rec->nexpand;
  int32_t *inv = envalloc<int32_t>(env, static_cast<size_t>(std::max(N, 1)));
  if (!inv) return OOM;
  std::fill(inv, inv + std::max(N, 0), -1);
  for (int i = 0; i < rec->mapcols; i++) {
    int k = rec->colmap[i];
    // Only indices below both origcols and N are inverted; other presolved columns keep -1,
    // meaning no original column.
    if (k >= 0 && k < rec->origcols && k < N) inv[k] = i;
  }
  rec->invcolmap = inv;
  return 0;
}

// The maximum runs over this level and its ancestors, and takes in the sizes before and after
// presolve as well as the longest expression.
int prepchainmaxcols(const MipWork *mip) {
  int c = 0;
  for (const MipWork *r = mip; r; r = r->parent) {
    c = std::max(c, r->model->pdata->numvars);
    if (const PresolveRec *rec = r->presolve)
      c = std::max({c, rec->origcols, rec->mapcols, rec->precols, rec->maxexprlen});
  }
  return c;
}

int crushsol(Env *env, PresolveRec *rec, MipWork *mipwork, Model *model, const double *x, double *y,
             int *incomplete, int startcode, WorkCounter *counter) {
  // Caches are built only while one thread works on the record: during a
  // parallel round of the MIP search the caller retries later.
  if (!rec->crushcolstat && mipwork && isparallelsearch(mipwork)) {
    // CRUSH_LATER is returned with y untouched and incomplete at 0, so the caller has to test the
    // return code before it uses either.
    if (incomplete) *incomplete = 0;
    return CRUSH_LATER;
  }
  int rc = buildcrushcolstat(env, rec);
  if (rc) return rc;
  if ((rc = buildpresolvearrays(env, rec))) return rc;
  int O = rec->origcols, M = rec->mapcols, K = rec->keptcols, N = rec->totalcols;
  int q = model && model->pdata ? model->pdata->auxcol : -1;
  bool flag = false;
  // The short path needs a log without lost columns, without added columns and without records
  // that combine several columns. Plain scalings, counted in crushcounts[1], are allowed because
  // they act on one value at a time.
  bool fast = rec->crushcounts[0] == 0 && rec->crushcounts[2] == 0 && rec->crushcounts[3] == 0 &&
              rec->crushcounts[4] == 0 && rec->nsemi == 0 && rec->nsplit == 0 && rec->nexpand == 0 &&
              rec->neqslack == 0 && rec->reserved[0] == 0 && rec->reserved[1] == 0 && rec->complblock == 0 &&
              K >= N && M <= O;
  if (fast) {
    for (int i = 0; i < O && i < M; i++) {
      int k = rec->colmap[i];
      if (k < 0) continue;
      y[k] = x[i];
      if (!defined(x[i])) flag = true;
    }
    // Log order matters when a column was scaled more than once, as each step undoes the form its
    // predecessor left. With shift 1 and scale 2, 7 becomes 3.
    for (int i = 0; i < rec->nred && rec->crushcounts[1] > 0; i++) {
      if (rec->redtype[i] != RED_COLXFORM) continue;
      const RedColXform &p = payload<RedColXform>(rec, i);
      int k = rec->colmap[p.col];
      if (k >= 0 && defined(y[k])) y[k] = (y[k] - p.shift) / p.scale;
    }
  } else {
    double *w = envalloc<double>(env, static_cast<size_t>(std::max(M, 1)));
    if (!w) return OOM;
    EnvGuard gw(env, w);
    // Columns beyond the original ones start undefined and get a value only if some record defines
    // them.
    for (int i = 0; i < M; i++) w[i] = i < O ? x[i] : UNDEF;
    for (int k = K; k < N; k++) y[k] = UNDEF;
    for (int i = 0; i < rec->nred; i++) crushrecord(rec, i, w, y, model);
    // The copy waits until the whole log is applied, since a later record may still change w.
    for (int i = 0; i < M; i++) {
      int k = rec->colmap[i];
      if (k < 0) continue;
      y[k] = w[i];
      if (!defined(w[i])) flag = true;
    }
    Model *nlmodel = model ? model : mipwork ? mipwork->model : nullptr;
    if (nlmodel && rec->nlcompletecount > 0 && (rc = nlcompletesol(env, nlmodel, y, rec->nlcolmap))) return rc;
    // The auxiliary column q is left out of the test because auxvalue can fill it at the end.
    for (int k = K; k < N; k++)
      if (k != q && !defined(y[k])) flag = true;
  }
  if (model && flag) {
    double *done = envalloc<double>(env, static_cast<size_t>(std::max(N, 1)));
    if (!done) return OOM;
    EnvGuard gd(env, done);
    double objective = 1e100;
    int status = 0;
    rc = completestartsol(model, y, done, 0, &objective, &status, startcode, counter, 1e100);
    if (rc) {
      if (incomplete) *incomplete = 1;
      return rc;
    }
    // The objective stays at 1e100 when no completion was found; y then keeps its partial values
    // and the result is reported as incomplete.
    flag = objective >= 1e100;
    if (!flag) std::copy(done, done + N, y);
  }
  // This comes after the completion because the auxiliary value depends on the other columns in
  // its rows.
  if (q >= 0 && q < N && !defined(y[q]) && (rc = auxvalue(env, model, q, y))) return rc;
  if (incomplete) *incomplete = flag ? 1 : 0;
  return 0;
}

}  // namespace tvk
