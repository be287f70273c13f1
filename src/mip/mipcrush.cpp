// Solutions, bounds, cuts and column indices carried along the chain of
// MIP records: crushing down through each record's presolve, uncrushing up
// to the top record's space, and the offer of an outside solution to a
// record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/heuristics.h"
#include "mip/callerrow.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/start.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "presolve/rowcrush.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Entries at or above 1e101 count as undefined, so tests use >= rather than equality. Objectives
// use 1e100 for "none found", which stays below this mark.
constexpr double UNDEF = 1e101;

int colsof(const MipWork *w) { return w->model->pdata->numvars; }

// Column count of the space a record's presolve starts from.
int incols(const MipWork *w) {
  if (w->presolve) return w->presolve->origcols;
  return colsof(w);
}

// One crush step through a record's presolve (none: the identity). With a
// model a partial result is completed by the code given.
int crushstep(MipWork *w, const double *x, double *out, int withmodel, int code, int *partial, WorkCounter *counter) {
  Env *env = mipenv(w);
  int n = colsof(w);
  if (w->presolve) {
    if (int rc = crushprimalvals(env, w->presolve, x, out)) return rc;
  } else {
    // Without a presolve both spaces have the same columns, so n entries are enough.
    std::memcpy(out, x, sizeof(double) * static_cast<size_t>(n));
  }
  int undefined = 0;
  for (int j = 0; j < n; j++) undefined |= out[j] >= UNDEF;
  if (partial) *partial = undefined;
  // Undefined entries are no error here: a step without a model passes them on to the next record,
  // and the last step of the chain tries to complete them.
  if (!undefined || !withmodel) return 0;
  MipBuf<double> done(env);
  if (!done.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  double obj = 1e100;
  int status = 0;
  // The completion writes to its own array, so an attempt that finds nothing (obj still 1e100)
  // leaves the crushed values in out as they were, with *partial still set and a return of 0.
  if (int rc = completestartsol(w->model, out, done.p, 0, &obj, &status, code, counter, 1e100)) return rc;
  if (obj < 1e100) {
    std::memcpy(out, done.p, sizeof(double) * static_cast<size_t>(n));
    if (partial) *partial = 0;
  }
  return 0;
}

}  // namespace

// Takes x from the space before the top record's presolve down to mip's space. The top record is
// crushed first, then the records between, then mip itself, and only this last step completes
// undefined entries. topx, if given, receives the point in the top record's space, but stays
// unwritten when both the top point and the final point are partial.
int crushmipsol(MipWork *mip, const double *x, double *topx, double *recx, int *partial, WorkCounter *counter) {
  MipWork *T = mip->top;
  if (partial) *partial = 0;
  if (mip == T) {
    if (int rc = crushstep(mip, x, recx, 1, -4, partial, counter)) return rc;
    if (topx) std::memcpy(topx, recx, sizeof(double) * static_cast<size_t>(colsof(mip)));
    return 0;
  }
  Env *env = mipenv(mip);
  // Both buffers get the same length because they swap the roles of source and target after each
  // step, so either may hold the point of any record on the way.
  size_t len = static_cast<size_t>(prepchainmaxcols(mip)) + 1;
  MipBuf<double> a(env), b(env);
  if (!a.alloc(len, 0.0) || !b.alloc(len, 0.0)) return OOM;
  MipWork *chain[256];
  int depth = 0;
  // Parents are reached from the bottom up but crushing runs from the top down, so the path is
  // stored and walked backwards. With top, A and mip in a line, chain is {mip, A}: the loop below
  // handles A at k = 1, and mip at index 0 is left for the final step.
  for (MipWork *r = mip; r && r != T && depth < 256; r = r->parent) chain[depth++] = r;
  int f0 = 0;
  if (int rc = crushstep(T, x, a.p, 0, -4, &f0, counter)) return rc;
  // A top point with gaps is not handed out yet, since the final step may still fill them.
  if (topx && !f0) std::memcpy(topx, a.p, sizeof(double) * static_cast<size_t>(colsof(T)));
  double *s = a.p, *t = b.p;
  for (int k = depth - 1; k >= 1; k--) {
    if (int rc = crushstep(chain[k], s, t, 0, -4, nullptr, counter)) return rc;
    std::swap(s, t);
  }
  int p = 0;
  if (int rc = crushstep(mip, s, recx, 1, -4, &p, counter)) return rc;
  if (partial) *partial = p;
  // The top point had gaps but the record's point was completed, so the top values are derived by
  // mapping the completed point back up.
  if (topx && f0 && !p) return uncrushmipsol(mip, recx, topx);
  return 0;
}

// Like crushmipsol, but x is already in the top record's own columns, so the top record's presolve
// is not applied. It may have fewer than N entries, and the completions use code -5 instead of -4.
int crushtopsol(MipWork *mip, const double *x, int n, double *recx, int *partial, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(mip);
  int N = colsof(T);
  if (partial) *partial = 0;
  size_t len = static_cast<size_t>(prepchainmaxcols(mip)) + 1;
  MipBuf<double> a(env), b(env);
  if (!a.alloc(len, 0.0) || !b.alloc(len, 0.0)) return OOM;
  double *s = a.p;
  if (n < N) {
    if (partial) *partial = 1;
    double *v = mip == T ? recx : a.p;
    // Missing tail entries become undefined and are left to the completion: with N = 5 and n = 3,
    // columns 3 and 4 start as 1e101. For the top record itself the work is done directly in recx,
    // as no further crush follows.
    for (int j = 0; j < N; j++) v[j] = j < n ? x[j] : UNDEF;
    MipBuf<double> done(env);
    if (!done.alloc(static_cast<size_t>(N), 0.0)) return OOM;
    double obj = 1e100;
    int status = 0;
    if (int rc = completestartsol(T->model, v, done.p, 0, &obj, &status, -5, counter, 1e100)) return rc;
    // If the completion finds nothing, the padded point still goes down the chain, and the last
    // crushstep sets *partial anew from what it sees there.
    if (obj < 1e100) {
      std::memcpy(v, done.p, sizeof(double) * static_cast<size_t>(N));
      if (partial) *partial = 0;
    }
    if (mip == T) return 0;
    s = v;
  } else if (mip == T) {
    std::memcpy(recx, x, sizeof(double) * static_cast<size_t>(N));
    return 0;
  } else {
    std::memcpy(a.p, x, sizeof(double) * static_cast<size_t>(N));
  }
  MipWork *chain[256];
  int depth = 0;
  for (MipWork *r = mip; r && r != T && depth < 256; r = r->parent) chain[depth++] = r;
  double *t = b.p;
  for (int k = depth - 1; k >= 1; k--) {
    if (int rc = crushstep(chain[k], s, t, 0, -5, nullptr, counter)) return rc;
    std::swap(s, t);
  }
  return crushstep(mip, s, recx, 1, -5, partial, counter);
}

// The walk stops at the top record without undoing that record's own presolve; a caller that wants
// the user's columns must do this step itself, as submitmipsol does. For the top record the result
// is a plain copy.
int uncrushmipsol(MipWork *mip, const double *x, double *topx) {
  Env *env = mipenv(mip);
  MipWork *T = mip->top;
  size_t len = static_cast<size_t>(prepchainmaxcols(mip)) + 1;
  MipBuf<double> a(env), b(env);
  if (!a.alloc(len, 0.0) || !b.alloc(len, 0.0)) return OOM;
  // x is read only here and topx is written only at the end, so the two may be the same array.
  std::memcpy(a.p, x, sizeof(double) * static_cast<size_t>(colsof(mip)));
  double *s = a.p, *t = b.p;
  for (MipWork *r = mip; r && r != T; r = r->parent) {
    // Undoing a record's presolve yields a point in its parent's columns, hence the parent's
    // count.
    int n = r->parent ? colsof(r->parent) : incols(r);
    if (r->presolve) {
      if (int rc = uncrushsolrec(env, r->presolve, s, t, n)) return rc;
    } else {
      std::memcpy(t, s, sizeof(double) * static_cast<size_t>(n));
    }
    std::swap(s, t);
  }
  if (topx) std::memcpy(topx, s, sizeof(double) * static_cast<size_t>(colsof(T)));
  return 0;
}

// Carries a box of bounds up to the top record's space, tightening it at each level with the
// parent model's own bounds. Either output may be null, but both inputs are read.
int uncrushmipbounds(MipWork *mip, const double *lb, const double *ub, double *toplb, double *topub) {
  Env *env = mipenv(mip);
  MipWork *T = mip->top;
  size_t len = static_cast<size_t>(prepchainmaxcols(mip)) + 1;
  MipBuf<double> l0(env), u0(env), l1(env), u1(env);
  if (!l0.alloc(len, 0.0) || !u0.alloc(len, 0.0) || !l1.alloc(len, 0.0) || !u1.alloc(len, 0.0)) return OOM;
  size_t n0 = static_cast<size_t>(colsof(mip));
  std::memcpy(l0.p, lb, sizeof(double) * n0);
  std::memcpy(u0.p, ub, sizeof(double) * n0);
  double *sl = l0.p, *su = u0.p, *tl = l1.p, *tu = u1.p;
  for (MipWork *r = mip; r && r != T; r = r->parent) {
    MipWork *p = r->parent;
    int n = colsof(p);
    if (r->presolve) {
      if (int rc = uncrushbounds(env, r->presolve, sl, su, tl, tu, n)) return rc;
    } else {
      std::memcpy(tl, sl, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(tu, su, sizeof(double) * static_cast<size_t>(n));
    }
    const double *plb = p->model->pdata->lb, *pub = p->model->pdata->ub;
    for (int j = 0; j < n; j++) {
      // The intersection can cross by a little: a mapped lower bound of 2 against an upper bound
      // of 1.999999 would be empty, so the upper bound is lifted and the column is fixed at 2.
      tl[j] = std::max(plb[j], tl[j]);
      tu[j] = std::min(pub[j], tu[j]);
      if (tu[j] < tl[j]) tu[j] = tl[j];
    }
    std::swap(sl, tl);
    std::swap(su, tu);
  }
  size_t nt = static_cast<size_t>(colsof(T));
  if (toplb) std::memcpy(toplb, sl, sizeof(double) * nt);
  if (topub) std::memcpy(topub, su, sizeof(double) * nt);
  return 0;
}

// Unlike uncrushmipsol, this walk also goes through the top record's presolve, so the result is a
// column of the space that presolve started from. A column without a source gives -1.
int uncrushvarindex(MipWork *mip, int index, int *out) {
  *out = index;
  if (!mip) return 0;
  for (MipWork *r = mip; r; r = r->parent) {
    PresolveRec *pr = r->presolve;
    if (!pr) continue;
    if (index >= pr->precols) {
      *out = -1;
      return 0;
    }
    if (index < 0) break;
    // The inverse map is built on first use and kept in the presolve record for later queries.
    // With colmap {0, -1, 1} and precols 2 it becomes {0, 2}, so presolved column 1 came from
    // column 2. Entries that no column maps to stay -1.
    if (!pr->invcolmap) {
      Env *env = mipenv(r);
      pr->invcolmap = envalloc<int32_t>(env, static_cast<size_t>(pr->precols) + 1);
      if (!pr->invcolmap) return OOM;
      for (int k = 0; k < pr->precols; k++) pr->invcolmap[k] = -1;
      for (int j = 0; j < pr->mapcols; j++)
        if (pr->colmap[j] >= 0 && pr->colmap[j] < pr->precols) pr->invcolmap[pr->colmap[j]] = j;
    }
    index = pr->invcolmap[index];
    // Mapped columns past the model's own stand for columns presolve added.
    if (index >= pr->origcols) index = -1;
  }
  *out = index;
  return 0;
}

// Moves x in place into the given bounds and to integral values, and counts the entries altered.
// submitmipsol uses the count to judge how far the point was from usable.
void roundtobounds(MipWork *mip, double *x, const double *lb, const double *ub, int *changes) {
  int n = colsof(mip), c = 0;
  for (int j = 0; j < n; j++) {
    double v = x[j];
    if (v >= UNDEF) {
      // An undefined entry takes the value nearest zero within its bounds: [-1, 4] gives 0, [-9,
      // -3] gives -3 and [2, 9] gives 2.
      x[j] = lb[j] <= 0 && 0 <= ub[j] ? 0.0 : ub[j] < 0 ? ub[j] : lb[j];
      c++;
      continue;
    }
    bool cont = mip->vtype[j] == 'C';
    double e = cont ? 1e-6 : 1e-5;
    // Overshoots within the tolerance are left alone, so they do not count as changes.
    if (v < lb[j] - e) v = lb[j];
    else if (v > ub[j] + e) v = ub[j];
    // Adding e before the floor lets a value just below an integer pass: 2.999995 has floor 3 and
    // is kept as it is, while 2.7 exceeds its floor 2 by more than 1e-5 and becomes 3. Every type
    // other than 'C' is treated as integral.
    if (!cont && v - std::floor(v + e) > e) v = std::floor(v + 0.5);
    if (v != x[j]) {
      x[j] = v;
      c++;
    }
  }
  if (changes) *changes = c;
}

// The result is the largest violation read so far. A failed read of the pool ends the scan but
// still returns 0, and without a pool the violation is 0.
int getmaxcutviol(MipWork *mip, const double *x, double *viol) {
  *viol = 0.0;
  if (!mip->cutpool) return 0;
  Env *env = mipenv(mip);
  int count = 0;
  if (cutpoolcount(env, mip->cutpool, &count)) return 0;
  for (int k = 0; k < count; k++) {
    double v = 0.0;
    if (getcutviol(env, mip->cutpool, k, x, &v)) return 0;
    *viol = std::max(*viol, v);
  }
  return 0;
}

// Writes a row into the columns of mip's model, going through mip's own presolve and not through
// its parents'. A return of ROWCRUSH_REFUSED means the row has no form there and is not a hard
// error; callers must tell it apart from other codes.
int crushcallerrow(MipWork *mip, int len, const int32_t *ind, const double *val, double rhs, const double *lb,
                   const double *ub, CallerRow *out) {
  Env *env = mipenv(mip);
  PresolveRec *pr = mip->presolve;
  int n = mip->model->pdata->numvars;
  // The scratch arrays are used for columns on both sides of the presolve as well as for the row:
  // len 3, n 10, mapcols 12 and origcols 11 give room for 13.
  size_t room = static_cast<size_t>(std::max({len, n, pr ? std::max(pr->mapcols, pr->origcols) : 0})) + 1;
  MipBuf<int32_t> cols(env);
  MipBuf<double> acc(env);
  if (!cols.alloc(room, 0) || !acc.alloc(room, ROWCRUSH_EMPTY) || !out->cols.alloc(room, 0) ||
      !out->vals.alloc(room, 0.0))
    return OOM;
  out->count = 0;
  out->rhs = rhs;
  if (!pr) {
    for (int k = 0; k < len; k++) {
      if (ind[k] < 0 || ind[k] >= n) return ROWCRUSH_REFUSED;
      out->cols[k] = ind[k];
      out->vals[k] = val[k];
    }
    // The count is set after all indices have passed the range check, so a refused row leaves it
    // at 0.
    out->count = len;
    return 0;
  }
  // crushrow is handed a copy of the indices, which keeps the caller's array unchanged.
  std::memcpy(cols.p, ind, sizeof(int32_t) * static_cast<size_t>(len));
  return crushrow(env, pr, len, cols.p, val, &out->count, &out->rhs, out->cols.p, out->vals.p, acc.p, lb, ub);
}

// Refiles the cuts of another pool in mip's pool, crushed through mip's presolve with its global
// bounds. Without a presolve or a pool it does nothing.
int inheritpoolcuts(MipWork *mip, CutPool *pool, WorkCounter *counter) {
  if (!mip->presolve || !pool) return 0;
  Env *env = mipenv(mip);
  int count = 0;
  if (int rc = cutpoolcount(env, pool, &count)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int k = 0; k < count; k++) {
    CutView cut{};
    if (int rc = getpoolcut(env, pool, k, &cut)) return rc;
    if (cut.removed) continue;
    CallerRow row(env);
    int rc = crushcallerrow(mip, cut.count, cut.indices, cut.values, cut.rhs, lb, ub, &row);
    // A cut that cannot be expressed is skipped, which costs strength of the relaxation and no
    // solutions.
    if (rc == ROWCRUSH_REFUSED) continue;
    if (rc) return rc;
    // The cut keeps its origin and its keep flag; lazy cuts live in
    // another list, and a forced selection belongs to the old search.
    const CutRec *c = pool->poollist.cuts[k];
    if ((rc = addpoolcut(mip, row.count, row.cols.p, row.vals.p, cut.sense, cut.type, c->origin, 0, row.rhs, 0,
                         c->keep, 0, nullptr, counter)))
      return rc;
  }
  return 0;
}

// Crushes a callback's row and files it for the search. A refused user cut is dropped with 0 while
// the top record is current, but a refused lazy constraint must end in an error, since without it
// the search could accept points the user forbids.
int crushusercut(MipWork *top, int len, const int *ind, const double *val, char sense, double rhs, int type,
                 NodeHandle *node, WorkCounter *counter) {
  MipWork *cur = top->current ? top->current : top;
  Env *env = mipenv(top);
  bool lazy = type == CUT_LAZY;
  // Stages beyond the top record (restarts) are not crushed through yet.
  if (cur != top) return lazy ? unbuilt(env, "lazy constraints after a restart") : ROWCRUSH_REFUSED;
  CallerRow row(env);
  // A lazy row is crushed without the global bounds, a user cut with them.
  int rc = crushcallerrow(top, len, ind, val, rhs, lazy ? nullptr : getgloballb(top),
                          lazy ? nullptr : getglobalub(top), &row);
  if (rc == ROWCRUSH_REFUSED)
    return lazy ? unbuilt(env, "lazy constraints that the presolved model cannot express") : 0;
  if (rc) return rc;
  // In a parallel round the row waits in the node's side effects, which
  // the main thread files in the pool at the end of the round.
  if (node && isparallelsearch(top))
    return addsepcut(node, row.count, row.cols.p, row.vals.p, sense, type, 1, 0, row.rhs, 1.0, lazy ? 1 : 0,
                     counter);
  if ((rc = addpoolcut(top, row.count, row.cols.p, row.vals.p, sense, type, 1, 0, row.rhs, lazy ? 1 : 0, 0, 0,
                       nullptr, counter)))
    return rc;
  // The number is stored plus one, so a cut at node 0 is recorded as 1.
  if (node) top->usercutnode1 = node->number + 1;
  return 0;
}

// Offers an outside solution to the search. With srcmodel, x is in that model's columns and runs
// through the whole chain; without it, x is in the space before mip's own presolve and takes one
// step. The point is then rounded, checked and if need be repaired. With stored set, x goes to the
// solution pool even when the search cannot use it; otherwise an unusable point is dropped quietly
// with a return of 0.
int submitmipsol(Model *srcmodel, MipWork *mip, const double *x, int stored, int full, int source, int *out,
                 WorkCounter *counter) {
  if (out) *out = 0;
  Env *env = mipenv(mip);
  int n = colsof(mip);
  double d = 1e100;
  if (srcmodel)
    if (int rc = evalobj(srcmodel, x, &d)) return rc;
  MipBuf<double> y(env), g(env);
  if (!y.alloc(static_cast<size_t>(std::max(n, prepchainmaxcols(mip))) + 1, 0.0)) return OOM;
  int partial = 0, rc = 0;
  if (srcmodel) rc = crushmipsol(mip, x, nullptr, y.p, &partial, counter);
  else rc = crushstep(mip, x, y.p, 1, -4, &partial, counter);
  bool havey = true;
  // Code 20000 means the point has no image in the presolved space. A stored solution can still be
  // filed in the pool, so only the search's copy is given up.
  if (rc == 20000) {
    if (!stored) return 0;
    havey = false;
  } else if (rc) {
    return rc;
  }
  double c = 1e101;
  if (havey) {
    int changes = 0;
    roundtobounds(mip, y.p, getgloballb(mip), getglobalub(mip), &changes);
    // Without an incumbent, a point that needed few changes is saved before any repair as a
    // candidate for the guide. The limit is 500 changes up to n = 10000 and 5 percent of n beyond:
    // n = 20000 allows fewer than 1000.
    if (!hasincumbent(mip) && n > 0 && changes < std::max(0.05 * n, 500.0)) {
      if (!g.alloc(static_cast<size_t>(n), 0.0)) return OOM;
      std::memcpy(g.p, y.p, sizeof(double) * static_cast<size_t>(n));
    }
    double v = 0.0, wv = 0.0, k = 0.0;
    if ((rc = maxsolvio(mip->model, y.p, 1, &v, &wv, 0))) return rc;
    getmaxcutviol(mip, y.p, &k);
    // Cut violation counts towards acceptance, but a repair is tried only when the model's own
    // violation v or wv is too large.
    if (isviolsmall(env, std::max(v, k), wv)) {
      if ((rc = evalobj(mip->model, y.p, &c))) return rc;
    } else if (v > 1e-6 || wv > env->IntFeasTol) {
      if ((rc = repairmipsol(mip, y.p, &c, counter))) return rc;
      // The objective c is still 1e101 if the repair found no point.
      havey = c < 1e101;
      if (!havey && stored && srcmodel)
        logprintf(env, "Warning: solution with objective %g violates the presolved model by %.2e, not used in search\n",
                  srcmodel->pdata->modelsense == -1 ? -d : d, std::max(v, wv));
    } else {
      havey = false;  // only cuts are violated
    }
  }
  if (!stored) {
    if (!havey) return 0;
    // Code 2 stands when the point maps back to x within 1e-6 in every column, or when no mapping
    // is needed; a point altered by rounding, completion or repair gets code 1.
    int code = 2;
    if (mip->parent || srcmodel) {
      MipBuf<double> back(env);
      int nb = srcmodel ? srcmodel->pdata->numvars : incols(mip);
      if (!back.alloc(static_cast<size_t>(std::max(nb, prepchainmaxcols(mip))) + 1, 0.0)) return OOM;
      if (srcmodel) {
        rc = uncrushmipsol(mip, y.p, back.p);
        // uncrushmipsol ends in the top record's space, so the top presolve is undone here before
        // comparing with x.
        if (!rc && mip->top->presolve) {
          MipBuf<double> user(env);
          if (!user.alloc(static_cast<size_t>(nb) + 1, 0.0)) return OOM;
          rc = uncrushsolrec(env, mip->top->presolve, back.p, user.p, nb);
          if (!rc) std::memcpy(back.p, user.p, sizeof(double) * static_cast<size_t>(nb));
        }
      } else if (mip->presolve) {
        rc = uncrushsolrec(env, mip->presolve, y.p, back.p, nb);
      } else {
        std::memcpy(back.p, y.p, sizeof(double) * static_cast<size_t>(nb));
      }
      if (rc) return rc;
      for (int j = 0; j < nb; j++)
        if (std::fabs(back[j] - x[j]) > 1e-6) {
          code = 1;
          source |= 0x2000;
          break;
        }
    }
    if ((rc = addmipsol(mip, mip->root, y.p, code, source, full, out, counter))) return rc;
  } else {
    source |= 0x2000;
    // The tolerance grows with the objective: d = 99 gives 1e-8. When c and d agree, one pool
    // entry holds both y and x; otherwise y is added as a solution of its own and x is filed
    // without it.
    double tol = (std::fabs(d) + 1) * 1e-10;
    int len = srcmodel ? srcmodel->pdata->numvars : 0;
    if (!havey) {
      rc = addpoolsol(mip, nullptr, x, len, source, counter, d);
    } else if (std::fabs(c - d) > tol) {
      rc = addmipsol(mip, mip->root, y.p, 0, source, full, out, counter);
      if (!rc) rc = addpoolsol(mip, nullptr, x, len, source, counter, d);
    } else {
      rc = addpoolsol(mip, y.p, x, len, source, counter, d);
    }
    if (rc) return rc;
  }
  // The guide is of use only while there is no incumbent, and the calls above may just have
  // produced one.
  if (hasincumbent(mip) || !g.p) return 0;
  double go = 1e100;
  if ((rc = evalobj(mip->model, g.p, &go))) return rc;
  if (go < mip->guideobj) {
    // The record takes over g's array, so the old guide is freed first and g.p is cleared to keep
    // the buffer's destructor from freeing the new one.
    envfreep(env, &mip->guide);
    mip->guide = g.p;
    g.p = nullptr;
    mip->guideobj = go;
    mip->guiderank = 0;
  }
  return 0;
}

}  // namespace tvk
