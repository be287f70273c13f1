// Saving the basis state of an LP working record once and copying it back
// after every trial solve of strong branching, so that each trial starts
// from the optimal basis and the record ends where it began without a
// re-solve. The factor is copied back from a private copy of its arrays:
// the used part of the store (which after a factorisation holds L, U and
// their transposed copies, compacted) and the per-row arrays that the
// updates and a refactorisation rewrite.
#include <cstring>
#include <type_traits>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "node/strongbranch.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The factor's arrays by role, in the order of FactorCoreCopyT::wide and
// ::narrow: the first `WIDESTARTS` and `NARROWSTARTS` have m + 1 entries.
template <class T> struct Roles {
  static constexpr int64_t *LuFactorT<T>::*wide[8] = {
      &LuFactorT<T>::lcolstart, &LuFactorT<T>::lrowstart, &LuFactorT<T>::ucolstart, &LuFactorT<T>::urowstart,
      &LuFactorT<T>::ucolend,   &LuFactorT<T>::ucolmid,   &LuFactorT<T>::urowend,   &LuFactorT<T>::urowcap};
  static constexpr int32_t *LuFactorT<T>::*narrow[10] = {
      &LuFactorT<T>::llevelstart, &LuFactorT<T>::ltlevelstart, &LuFactorT<T>::rowperm,  &LuFactorT<T>::colperm,
      &LuFactorT<T>::rowperminv,  &LuFactorT<T>::colperminv,   &LuFactorT<T>::deplist,  &LuFactorT<T>::idxclass,
      &LuFactorT<T>::llevel,      &LuFactorT<T>::ltlevel};
};
constexpr int WIDESTARTS = 4;
constexpr int NARROWSTARTS = 2;

// The factor's pointers into its store (U row-wise and column-wise, L
// column-wise and row-wise).
template <class T> struct StoreViews {
  static constexpr int32_t *LuFactorT<T>::*idx[4] = {&LuFactorT<T>::urowidx, &LuFactorT<T>::ucolidx,
                                                       &LuFactorT<T>::lcolidx, &LuFactorT<T>::lrowidx};
  static constexpr T *LuFactorT<T>::*val[4] = {&LuFactorT<T>::urowval, &LuFactorT<T>::ucolval,
                                                &LuFactorT<T>::lcolval, &LuFactorT<T>::lrowval};
};

template <class E> E *dup(Env *env, const E *src, size_t count, bool *ok) {
  if (!src || count == 0) return nullptr;
  E *p = envalloc<E>(env, count);
  if (!p) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(p, src, sizeof(E) * count);
  return p;
}

template <class E> void copyinto(E *dst, const E *src, size_t count) {
  if (dst && src && count) std::memcpy(dst, src, sizeof(E) * count);
}

template <class T> DualPricingT<T> *pricing(LpWork *lp) { return lpdualpricing<T>(lp); }

template <class T> int copyfactor(LpWork *lp, const FactorCoreCopyT<T> *c, double *charge) {
  Env *env = lpenv(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (!f || f->dim != c->m) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // A trial that had to refactorise while its arrays were shared got new
  // ones; they are the record's own and the saved factor goes into them.
  if (f->needalloc) {
    if (int rc = allocluarrays<T>(env, f->dim, f, 1)) return rc;
  }
  if (f->storecap < c->nstore || !f->storeidx || !f->storeval) {
    f->storecap = c->core->storecap > c->nstore ? c->core->storecap : c->nstore;
    if (int rc = reallocstore<T>(env, f)) return rc;
  }
  LuFactorT<T> live = *f;
  const LuFactorT<T> &s = *c->core;
  *f = s;
  // What belongs to the live record stays: its own buffers, work block and
  // sparse work vectors, the store and every per-row array.
  f->lpwork = live.lpwork;
  f->basishead = live.basishead;
  f->workblock = live.workblock;
  f->workmark = live.workmark;
  f->workval = live.workval;
  f->workval2 = live.workval2;
  f->spike = live.spike;
  f->urow = live.urow;
  f->storeidx = live.storeidx;
  f->storeval = live.storeval;
  f->storecap = live.storecap;
  f->storegrowths = live.storegrowths;
  f->storeend = live.storecap == s.storecap ? s.storeend : live.storecap - 1;
  f->needalloc = 0;
  f->sharemode = live.sharemode;
  f->udiag = live.udiag;
  for (auto role : Roles<T>::wide) f->*role = live.*role;
  for (auto role : Roles<T>::narrow) f->*role = live.*role;
  f->idxpos = f->colperm;
  f->posidx = f->colperminv;
  for (int k = 0; k < 4; k++) {
    auto ri = StoreViews<T>::idx[k];
    auto rv = StoreViews<T>::val[k];
    f->*ri = s.*ri ? f->storeidx + (s.*ri - s.storeidx) : nullptr;
    f->*rv = s.*rv ? f->storeval + (s.*rv - s.storeval) : nullptr;
  }
  size_t m = static_cast<size_t>(c->m);
  copyinto(f->storeidx, c->storeidx, static_cast<size_t>(c->nstore));
  copyinto(f->storeval, c->storeval, static_cast<size_t>(c->nstore));
  copyinto(f->udiag, c->udiag, m + 1);
  for (int k = 0; k < 8; k++) copyinto(f->*Roles<T>::wide[k], c->wide[k], k < WIDESTARTS ? m + 1 : m);
  bool levels = s.lheight >= 0;
  for (int k = 0; k < 10; k++) {
    int32_t *dst = f->*Roles<T>::narrow[k];
    if (c->narrow[k] && !dst) levels = false;  // level data the live record has no room for
    copyinto(dst, c->narrow[k], k < NARROWSTARTS ? m + 1 : m);
  }
  if (!levels) f->lheight = f->ltheight = -1;
  // No update since the factorisation: the update data start empty.
  f->etacount = f->etannz = f->updatecount = 0;
  f->spikennzsum = 0;
  f->urowpos = -1;
  resetupdatedata(f);
  for (size_t i = 0; i < m; i++) f->etafirst[i] = 2000000000;
  if (f->spike) {
    for (int t = 0; t < f->spike->count; t++) f->spike->val[f->spike->ind[t]] = T(0);
    f->spike->count = 0;
  }
  if (charge) *charge += static_cast<double>(c->nstore) + 20.0 * static_cast<double>(m);
  return 0;
}

// The nonbasic row matrix of dst follows the statuses of src: columns
// that enter or leave it, and columns moving between their bounds.
void adjustnonbasicmat(LpWork *dst, const int32_t *vstat, double *extra) {
  NonbasicRowMatrix *a = dst->nbrows;
  if (!isnonbasicmatvalid(a)) return;
  auto inmat = [](int s) { return s == -1 || s == -2 || s == -3; };
  int k = 0;
  double cost = 0;
  for (int j = 0; j < dst->n; j++) {
    int f = vstat[j], g = dst->vstat[j];
    if (f == g) continue;
    k++;
    double len = dst->collen[j];
    if (!inmat(f) && inmat(g)) {
      delnonbasicmatcol(a, dst, j);
      cost += 10 * len;
    } else if (inmat(f) && !inmat(g)) {
      addnonbasicmatcol(a, dst, j, f == -2 ? -1.0 : 1.0);
      cost += 10 * len;
    } else if (inmat(f) && inmat(g) && ((f == -2) != (g == -2))) {
      negatenonbasicmatcol(a, dst, j);
      cost += 2 * len;
    }
  }
  *extra = cost + dst->n + 5.0 * k;
}

}  // namespace

template <class T> void freefactorcopy(Env *env, FactorCoreCopyT<T> **factorcopy) {
  FactorCoreCopyT<T> *c = factorcopy ? *factorcopy : nullptr;
  if (!c) return;
  envfreep(env, &c->core);
  envfreep(env, &c->storeidx);
  envfreep(env, &c->storeval);
  envfreep(env, &c->udiag);
  for (auto &p : c->wide) envfreep(env, &p);
  for (auto &p : c->narrow) envfreep(env, &p);
  envfreep(env, factorcopy);
}

template <class T> void freesavedlpstate(Env *env, SavedLpStateT<T> **state) {
  SavedLpStateT<T> *s = state ? *state : nullptr;
  if (!s) return;
  envfreep(env, &s->vstat);
  envfreep(env, &s->basishead);
  envfreep(env, &s->dj);
  envfreep(env, &s->xbasic);
  envfreep(env, &s->weight);
  envfreep(env, &s->rowstate);
  envfreep(env, state);
}

template <class T> SavedLpStateT<T> *savelpstate(LpWork *lp, FactorCoreCopyT<T> **factorcopy) {
  *factorcopy = nullptr;
  Env *env = lpenv(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (!f) return nullptr;
  int m = lp->m, n = lp->n;
  size_t mn = static_cast<size_t>(m) + n, mm = static_cast<size_t>(m);
  SavedLpStateT<T> *s = envzalloc<SavedLpStateT<T>>(env, 1);
  FactorCoreCopyT<T> *c = s ? envzalloc<FactorCoreCopyT<T>>(env, 1) : nullptr;
  bool ok = s && c;
  if (ok) {
    s->model = lp->model;
    s->precision = lp->precision;
    s->m = m;
    s->n = n;
    s->qp = isqp(lp->model) ? 1 : 0;
    s->vstat = dup(env, lp->vstat, mn, &ok);
    s->basishead = dup(env, f->basishead, mm, &ok);
    if (!s->qp) {
      SimplexVecs<T> &v = lpvecs<T>(lp);
      s->dj = dup(env, v.dj, mn, &ok);
      s->xbasic = dup(env, v.xbasic, mm + 1, &ok);
      DualPricingT<T> *p = pricing<T>(lp);
      s->weight = p ? dup(env, p->weight, mm, &ok) : nullptr;
      s->rowstate = dup(env, lp->rowstate, mm, &ok);
    }
    s->objval = lp->objval;
    s->flags = lp->flags;
    s->dualflags = lp->dualflags;
    c->m = m;
    c->core = envalloc<LuFactorT<T>>(env, 1);
    if (c->core) *c->core = *f;
    else ok = false;
    c->nstore = f->storefree;
    c->storeidx = dup(env, f->storeidx, static_cast<size_t>(c->nstore), &ok);
    c->storeval = dup(env, f->storeval, static_cast<size_t>(c->nstore), &ok);
    c->udiag = dup(env, f->udiag, mm + 1, &ok);
    for (int k = 0; k < 8; k++) c->wide[k] = dup(env, f->*Roles<T>::wide[k], k < WIDESTARTS ? mm + 1 : mm, &ok);
    for (int k = 0; k < 10; k++)
      c->narrow[k] = dup(env, f->*Roles<T>::narrow[k], k < NARROWSTARTS ? mm + 1 : mm, &ok);
  }
  if (!ok) {
    freefactorcopy(env, &c);
    freesavedlpstate(env, &s);
    return nullptr;
  }
  *factorcopy = c;
  return s;
}

template <class T>
int copylpstate(const SavedLpStateT<T> *src, LpWork *dst, const FactorCoreCopyT<T> *factorcopy, double *counter) {
  int m = src->m, n = src->n;
  if (dst->m != m || dst->n != n || !dst->vstat) return TVK_ERROR_DATA_NOT_AVAILABLE;
  size_t mn = static_cast<size_t>(m) + n, mm = static_cast<size_t>(m);
  double extra = 0;
  if (!src->qp) adjustnonbasicmat(dst, src->vstat, &extra);
  copyinto(dst->vstat, src->vstat, mn);
  if (counter) *counter += static_cast<double>(mn) + extra;
  if (!src->qp) {
    SimplexVecs<T> &v = lpvecs<T>(dst);
    copyinto(v.dj, src->dj, mn);
    copyinto(v.xbasic, src->xbasic, mm + 1);
    DualPricingT<T> *p = pricing<T>(dst);
    if (p) copyinto(p->weight, src->weight, mm);
    copyinto(dst->rowstate, src->rowstate, mm);
  }
  dst->objval = src->objval;
  dst->flags = src->flags;
  dst->dualflags = src->dualflags;
  LuFactorT<T> *f = lpfactor<T>(dst);
  if (!f) return TVK_ERROR_DATA_NOT_AVAILABLE;
  copyinto(f->basishead, src->basishead, mm);
  if (factorcopy) return copyfactor(dst, factorcopy, counter);
  return 0;
}

template <class T> int resetlpaftertrial(Model *model) {
  LpWork *lp = model->lpwork;
  if (!lp) return TVK_ERROR_DATA_NOT_AVAILABLE;
  lp->status = TVK_OPTIMAL;
  model->status = TVK_OPTIMAL;
  freeprimalpricing(lp);
  if (!isqp(model) && !pricing<T>(lp)) return allocdualpricing(lp);
  return 0;
}

#define TVK_INSTANTIATE(T)                                                                                   \
  template SavedLpStateT<T> *savelpstate<T>(LpWork *, FactorCoreCopyT<T> **);                               \
  template int copylpstate<T>(const SavedLpStateT<T> *, LpWork *, const FactorCoreCopyT<T> *, double *); \
  template int resetlpaftertrial<T>(Model *);                                                                \
  template void freefactorcopy<T>(Env *, FactorCoreCopyT<T> **);                                             \
  template void freesavedlpstate<T>(Env *, SavedLpStateT<T> **);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
