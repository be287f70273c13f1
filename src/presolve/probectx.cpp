/*
 * Builds, copies and frees the context that probing runs on, and computes the row activities, GUB
 * variable ranges and objective bound it works with. The main context owns all its arrays, while a
 * task copy aliases the model arrays and owns just its private state; iscopy decides which set is
 * released. The activity updates work on bounds and a slot passed by the caller, so they serve any
 * box. They expect the new bound to be stored in lb or ub already, because a recomputation reads
 * it from there.
 */
#include "presolve/probectx.h"

#include <cmath>

#include "presolve/prepmodel.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// At least one element is requested, so an empty array still gets a non-null pointer and null can
// only mean that memory ran out.
template <class T> bool take(Env *env, T **p, int64_t n) {
  *p = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  return *p != nullptr;
}

// src must hold n elements; on failure *p is null and can still be passed to drop.
template <class T> bool dup(Env *env, T **p, const T *src, int64_t n) {
  if (!take(env, p, n)) return false;
  for (int64_t i = 0; i < n; i++) (*p)[i] = src[i];
  return true;
}

// Clearing the pointer makes a second drop of the same field a no-op, which lets half-built
// contexts go through the normal free path.
template <class T> void drop(Env *env, T **p) {
  if (*p) envfreearray(env, *p);
  *p = nullptr;
}

void charge(const ProbeContext *ctx, WorkCounter *work, double k) {
  if (work) work->work += k * ctx->workscale;
}

// The arrays a task copy owns besides the ones every context owns.
void freeprivate(Env *env, ProbeContext *c) {
  drop(env, &c->lb);
  drop(env, &c->ub);
  drop(env, &c->rowsense);
  drop(env, &c->minact);
  drop(env, &c->maxact);
  drop(env, &c->gubends);
  drop(env, &c->aggto);
  drop(env, &c->aggscale);
  drop(env, &c->aggshift);
  drop(env, &c->qcmark);
  for (double *&w : c->qcwork) drop(env, &w);
  drop(env, &c->qclist);
  drop(env, &c->qcnewlb);
  drop(env, &c->qcnewub);
  drop(env, &c->implbeg);
  drop(env, &c->impllit);
  drop(env, &c->postponed);
  drop(env, &c->lifthead);
  drop(env, &c->liftnext);
  drop(env, &c->liftlit);
  drop(env, &c->liftval);
  stackfree(env, &c->tightq);
  stackfree(env, &c->rowq);
  stackfree(env, &c->litq);
}

// Task copies hold the same pointers, so this may run for the main context only, and no copy may
// be used afterwards.
void freeshared(Env *env, ProbeContext *c) {
  drop(env, &c->colbeg);
  drop(env, &c->colrow);
  drop(env, &c->colval);
  drop(env, &c->rowbeg);
  drop(env, &c->rowbin);
  drop(env, &c->rowcol);
  drop(env, &c->rowval);
  drop(env, &c->gubflag);
  drop(env, &c->gubconst);
  drop(env, &c->rhs);
  drop(env, &c->maxrange);
  drop(env, &c->qcshared);
  drop(env, &c->vtype);
  drop(env, &c->sosbeg);
  drop(env, &c->soslist);
  drop(env, &c->qcbeg);
  drop(env, &c->qccon);
  drop(env, &c->qcpartner);
  drop(env, &c->qccoef);
  drop(env, &c->lb0);
  drop(env, &c->ub0);
  drop(env, &c->nchg0);
  drop(env, &c->nchg1);
}

// Reads nqc and ncols from the context, so both must be set first. After a failure the arrays
// already taken stay in the context for the caller to free.
bool takeqcscratch(Env *env, ProbeContext *c) {
  if (c->nqc <= 0) return true;
  bool ok = take(env, &c->qcmark, c->ncols) && take(env, &c->qclist, c->ncols) &&
            take(env, &c->qcnewlb, c->ncols) && take(env, &c->qcnewub, c->ncols);
  for (double *&w : c->qcwork) ok = ok && take(env, &w, c->ncols);
  return ok;
}

// Minimum (s = 1) or maximum (s = -1) activity of a linear row minus its
// side, from scratch, rounded outward; the row has no infinite contribution.
double rowactivity(const ProbeContext *ctx, const double *lb, const double *ub, int row, double s,
                   WorkCounter *work) {
  // Example: for 2x - 3y <= 4 with x in [0,5] and y in [1,2], the minimum is -4 + 0 - 6 = -10 and
  // the maximum is -4 + 10 - 3 = 3.
  double v = -ctx->rhs[row];
  int b = ctx->rowbeg[row], e = ctx->rowbeg[row + 1];
  for (int p = b; p < e; p++) {
    double a = ctx->rowval[p];
    int j = ctx->rowcol[p];
    double x = (a > 0) == (s > 0) ? lb[j] : ub[j];
    v = s > 0 ? prepsumdown(v, a * x) : prepsumup(v, a * x);
  }
  charge(ctx, work, 3.0 * (e - b));
  return v;
}

}  // namespace

int newprobecontext(Env *env, Model *model, PresolveModel *pm, const ProbeSizes *sz, ProbeContext **out) {
  *out = nullptr;
  ProbeContext *c = envzalloc<ProbeContext>(env, 1);
  if (!c) return 10001;
  c->model = model;
  c->pm = pm;
  c->env = env;
  c->workscale = pm->workscale;
  c->nrows = sz->nrows;
  c->nrowsall = sz->nrows + sz->ngub;
  c->ncols = pm->ncols;
  c->ncolsall = pm->ncols + sz->ngub;
  c->nqc = sz->nqc;
  c->nsos = pm->nsos;
  c->intfeastol = pm->intfeastol;
  c->workfactor = 1.0;
  // Activities exist for linear and quadratic rows but not for GUB rows, hence na beside nr. The
  // postponed list counts each row twice because items r and ~r are distinct.
  int64_t nc = c->ncolsall, nr = c->nrowsall, na = sz->nrows + sz->nqc;
  bool ok = take(env, &c->colbeg, nc + 1) && take(env, &c->colrow, sz->nentries) &&
            take(env, &c->colval, sz->nentries) && take(env, &c->rowbeg, nr + 1) && take(env, &c->rowbin, nr) &&
            take(env, &c->rowcol, sz->nentries) && take(env, &c->rowval, sz->nentries) &&
            take(env, &c->gubflag, sz->ngubentries) && take(env, &c->gubconst, sz->ngub) &&
            take(env, &c->rhs, nr) && take(env, &c->maxrange, na) && take(env, &c->qcshared, sz->nqc) &&
            take(env, &c->vtype, nc) && take(env, &c->lb, nc) && take(env, &c->ub, nc) &&
            take(env, &c->lb0, nc) && take(env, &c->ub0, nc) && take(env, &c->rowsense, nr) &&
            take(env, &c->minact, na) && take(env, &c->maxact, na) && take(env, &c->gubends, 2 * sz->ngub) &&
            take(env, &c->aggto, nc) && take(env, &c->aggscale, nc) && take(env, &c->aggshift, nc) &&
            take(env, &c->nchg0, nc) && take(env, &c->nchg1, nc) &&
            take(env, &c->postponed, c->nsos + 2 * nr + sz->nqc) && takeqcscratch(env, c);
  if (ok && c->nsos > 0) ok = take(env, &c->sosbeg, c->ncols + 1) && take(env, &c->soslist, sz->nsosmembers);
  if (ok && sz->nqc > 0)
    ok = take(env, &c->qcbeg, c->ncols + 1) && take(env, &c->qccon, sz->nqcterms) &&
         take(env, &c->qcpartner, sz->nqcterms) && take(env, &c->qccoef, sz->nqcterms);
  // The context was zeroed, so arrays not reached by the chain above are null and the ordinary
  // free handles the partial state.
  if (!ok) {
    freeprobecontext(env, &c);
    return 10001;
  }
  // Zero is a valid column index, so "no aggregation" has to be written explicitly.
  for (int64_t j = 0; j < nc; j++) c->aggto[j] = -1;
  for (int64_t g = 0; g < 2 * sz->ngub; g++) c->gubends[g] = -1;
  *out = c;
  return 0;
}

void freeprobecontext(Env *env, ProbeContext **ctx) {
  ProbeContext *c = *ctx;
  if (!c) return;
  freeprivate(env, c);
  if (!c->iscopy) freeshared(env, c);
  envfreearray(env, c);
  *ctx = nullptr;
}

int copyprobecontext(Env *env, const ProbeContext *src, int tasknum, int implbeglen, ProbeContext **out) {
  *out = nullptr;
  // No zeroing is needed because the whole record is overwritten from src next.
  ProbeContext *c = envalloc<ProbeContext>(env, 1);
  if (!c) return 10001;
  *c = *src;
  c->iscopy = 1;
  c->tasknum = tasknum;
  // Every privately owned pointer must be cleared before the first allocation. Otherwise a failure
  // below would make freeprobecontext release arrays that still belong to src.
  c->lb = c->ub = c->minact = c->maxact = c->aggscale = c->aggshift = nullptr;
  c->rowsense = nullptr;
  c->gubends = c->aggto = c->implbeg = c->impllit = c->postponed = nullptr;
  c->qcmark = c->qclist = nullptr;
  c->qcnewlb = c->qcnewub = nullptr;
  for (double *&w : c->qcwork) w = nullptr;
  c->lifthead = c->liftnext = c->liftlit = nullptr;
  c->liftval = nullptr;
  c->liftcap = c->nlift = 0;
  c->tightq = c->rowq = c->litq = nullptr;
  c->nbdchg = c->nbinfix = c->nroweq = c->nagg = c->stopped = 0;
  c->nimpl = c->nimplgroups = c->npostponed = 0;
  c->errcode = 0;
  int64_t nc = c->ncolsall, nr = c->nrowsall, na = c->nrows + c->nqc, ng = c->nrowsall - c->nrows;
  bool ok = dup(env, &c->lb, src->lb, nc) && dup(env, &c->ub, src->ub, nc) &&
            dup(env, &c->rowsense, src->rowsense, nr) && dup(env, &c->minact, src->minact, na) &&
            dup(env, &c->maxact, src->maxact, na) && dup(env, &c->gubends, src->gubends, 2 * ng) &&
            dup(env, &c->aggto, src->aggto, nc) && take(env, &c->aggscale, nc) && take(env, &c->aggshift, nc) &&
            takeqcscratch(env, c);
  // implcap comes from src, so it must be set there before the copy is made.
  if (ok && c->implon)
    ok = take(env, &c->implbeg, implbeglen) && take(env, &c->impllit, c->implcap) &&
         take(env, &c->postponed, c->nsos + 2 * nr + c->nqc);
  if (ok && !c->postponed) ok = take(env, &c->postponed, c->nsos + 2 * nr + c->nqc);
  if (!ok) {
    freeprobecontext(env, &c);
    return 10001;
  }
  *out = c;
  return 0;
}

void probeupdminact(const ProbeContext *ctx, const double *lb, const double *ub, int row, double *slot,
                    WorkCounter *work, double a, double oldb, double newb) {
  // An infinite bound became finite, so one unit is removed. From -3 units (two infinite terms)
  // the slot goes to -2 units (one left). From -2 it reaches -1 unit, meaning none are left, and
  // the finite part, which was never kept, is computed from scratch.
  if (std::fabs(oldb) >= 1e30) {
    *slot += PROBE_INFUNIT;
    if (*slot == -PROBE_INFUNIT) *slot = rowactivity(ctx, lb, ub, row, 1, work);
    return;
  }
  // Another term is still infinite, so there is no finite part to adjust.
  if (*slot <= -PROBE_INFUNIT) return;
  // Small moves are added as a difference. A very large one would leave a rounding error of its
  // own size in the slot, so the row is summed again instead.
  if (std::fabs(newb - oldb) < 1e10) {
    *slot = prepsumdown(*slot, a * (newb - oldb));
    return;
  }
  int b = ctx->rowbeg[row];
  double w = 0;
  double v = minactivitysafe(ctx->rowbeg[row + 1] - b, ctx->rowcol + b, ctx->rowval + b, lb, ub, &w, 1.0);
  charge(ctx, work, w);
  *slot = prepsumdown(v, -ctx->rhs[row]);
}

void probeupdmaxact(const ProbeContext *ctx, const double *lb, const double *ub, int row, double *slot,
                    WorkCounter *work, double a, double oldb, double newb) {
  // Mirror of the minimum case: the encoding is positive, so a unit is subtracted and +1 unit
  // triggers the recomputation.
  if (std::fabs(oldb) >= 1e30) {
    *slot -= PROBE_INFUNIT;
    if (*slot == PROBE_INFUNIT) *slot = rowactivity(ctx, lb, ub, row, -1, work);
    return;
  }
  if (*slot >= PROBE_INFUNIT) return;
  if (std::fabs(newb - oldb) < 1e10) {
    *slot = prepsumup(*slot, a * (newb - oldb));
    return;
  }
  int b = ctx->rowbeg[row];
  double w = 0;
  // With sign -1 the helper works on the negated row, so negating its result gives the maximum
  // activity.
  double v = -minactivitysafe(ctx->rowbeg[row + 1] - b, ctx->rowcol + b, ctx->rowval + b, lb, ub, &w, -1.0);
  charge(ctx, work, w);
  *slot = prepsumup(v, -ctx->rhs[row]);
}

void probegubbounds(const ProbeContext *ctx, int item, const double *lb, const double *ub, int *ends,
                    double *lower, double *upper, int *first, int *last, WorkCounter *work) {
  int g = item - ctx->nrows;
  int b = ctx->rowbeg[item], e = ctx->rowbeg[item + 1];
  // Shifted so that flag takes the same absolute entry position as rowcol and rowval.
  const char *flag = ctx->gubflag - ctx->rowbeg[ctx->nrows];
  int y = ctx->rowcol[b];
  char sense = flag[b];
  double a = ctx->gubconst[g];
  int looked = 0;
  // For -y + 4x = 0 with x complemented, gubconst is 4 and the literal is true at x = 0,
  // contributing -4, so y = 0.
  auto signedc = [&](int p) { return flag[p] ? -ctx->rowval[p] : ctx->rowval[p]; };
  // 0 false, 1 free, 2 true
  auto state = [&](int p) {
    int j = ctx->rowcol[p];
    // A column whose box is narrower than 0.5 counts as fixed; a complemented literal is true when
    // its column is fixed at 0.
    if (ub[j] - lb[j] >= 0.5) return 1;
    bool one = lb[j] >= 0.5;
    return one != (flag[p] != 0) ? 2 : 0;
  };
  int h = -1, k = -1;
  double lo = a, hi = a;
  // Literals are sorted by contribution, so the first one that can be true gives the smallest
  // value of y and the last one the largest.
  for (int p = b + 1; p < e && h < 0; p++, looked++)
    if (state(p)) h = p;
  if (h < 0) {
    // every literal false
    if (sense == '<' && lb[y] <= a + 1e-6 && ub[y] >= a - 1e-6) h = k = -2;
  } else if (state(h) == 2) {
    k = h;
    lo = hi = a + signedc(h);
  } else {
    // This always finds a literal, at the latest h itself.
    for (int p = e - 1; p >= h && k < 0; p--, looked++)
      if (state(p)) k = p;
    if (state(k) == 2) {
      h = k;
      lo = hi = a + signedc(k);
    } else {
      lo = a + signedc(h);
      hi = a + signedc(k);
      // In a '<' row all literals may be false, giving y = a, provided y's own bounds admit a.
      // With a = 0 and contributions 5 and 9 the range [5,9] widens to [0,9]; with a = 7 and
      // contributions -5 and -2, [2,5] widens to [2,7].
      if (sense == '<') {
        if (signedc(h) > 0 && lb[y] <= a + 1e-6) {
          lo = a;
          h = -2;
        }
        if (signedc(k) < 0 && ub[y] >= a - 1e-6) {
          hi = a;
          k = -2;
        }
      }
    }
  }
  *lower = std::max(lb[y], lo);
  *upper = std::min(ub[y], hi);
  if (first) *first = h;
  if (last) *last = k;
  if (ends) {
    // Negative markers are stored as they are; they cannot collide with column indices.
    ends[2 * g] = h >= 0 ? ctx->rowcol[h] : h;
    ends[2 * g + 1] = k >= 0 ? ctx->rowcol[k] : k;
  }
  charge(ctx, work, 4.0 * looked);
}

double probeobjbound(const PresolveModel *pm, int dualreductions, const double *lb, const double *ub,
                     const double *obj, int *usable) {
  int ok = 0;
  double z = pm->objconst;
  // Quadratic or piecewise-linear objectives get only the constant back, with usable 0.
  bool linear = !pm->qdiag && !pm->qbeg && pm->npwlcols <= 0;
  if (linear && pm->cutoff < 5e99 && dualreductions) {
    bool any = false;
    for (int j = 0; j < pm->ncols; j++) {
      double c = obj[j];
      if (c == 0 || pm->colcnt[j] < 0) continue;
      // Each cost is paired with the bound that makes its term smallest, and the sum is rounded
      // down so it stays a valid lower bound.
      double b = c > 0 ? lb[j] : ub[j];
      // One unbounded term makes the whole bound useless, so the scan ends here.
      if (b <= -1e30 || b >= 1e30) {
        if (usable) *usable = 0;
        return -1e100;
      }
      any = true;
      z = prepsumdown(z, c * b);
    }
    ok = any && z > -1e100 ? dualreductions : 0;
  }
  if (usable) *usable = ok;
  return z;
}

}  // namespace tvk
