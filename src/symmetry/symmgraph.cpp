// The detection graph's partitions and scratch, and the budget of a run.
#include "symmetry/symmgraph.h"

#include <algorithm>
#include <numeric>

#include "mip/mipwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"

namespace tvk {

int newsymmpart(Env *env, int n, bool wanttouched, SymmPart *p) {
  *p = SymmPart{};
  p->n = n;
  const size_t sz = static_cast<size_t>(std::max(n, 1));
  p->order = envalloc<int32_t>(env, sz);
  p->cell = envzalloc<int32_t>(env, sz);
  p->flags = envzalloc<int32_t>(env, sz);
  p->saved = envzalloc<int32_t>(env, sz);
  p->changed = envalloc<int32_t>(env, sz);
  if (wanttouched) p->touched = envalloc<int32_t>(env, sz);
  if (!p->order || !p->cell || !p->flags || !p->saved || !p->changed || (wanttouched && !p->touched)) {
    freesymmpart(env, p);
    return 10001;
  }
  std::iota(p->order, p->order + n, 0);
  p->ncells = n > 0 ? 1 : 0;
  return 0;
}

void freesymmpart(Env *env, SymmPart *p) {
  if (!p) return;
  envfree(env, p->order);
  envfree(env, p->cell);
  envfree(env, p->flags);
  envfree(env, p->saved);
  envfree(env, p->changed);
  envfree(env, p->touched);
  *p = SymmPart{};
}

void copysymmpart(const SymmPart *src, SymmPart *dst) {
  const int32_t n = src->n;
  std::copy(src->order, src->order + n, dst->order);
  std::copy(src->cell, src->cell + n, dst->cell);
  for (int32_t i = 0; i < n; i++) dst->flags[i] = src->flags[i] & ~SYMMF_TOUCHED;
  dst->ncells = src->ncells;
  dst->nchanged = 0;
  dst->ntouched = 0;
}

int newsymmscratch(Env *env, int size, SymmScratch *s) {
  *s = SymmScratch{};
  const size_t sz = static_cast<size_t>(std::max(size, 1));
  s->hash = envalloc<int32_t>(env, sz);
  s->sortbuf = envalloc<int32_t>(env, sz);
  s->queue = envalloc<int32_t>(env, sz);
  s->changed = envalloc<int32_t>(env, sz);
  if (!s->hash || !s->sortbuf || !s->queue || !s->changed) {
    freesymmscratch(env, s);
    return 10001;
  }
  return 0;
}

void freesymmscratch(Env *env, SymmScratch *s) {
  if (!s) return;
  envfree(env, s->hash);
  envfree(env, s->sortbuf);
  envfree(env, s->queue);
  envfree(env, s->changed);
  *s = SymmScratch{};
}

bool symmgraphbudget(const SymmGraph *g, const SymmPart *cols, const SymmPart *rows, double remaining,
                     WorkTimer *timer, WorkCounter *counter) {
  if (!timer || !g->mip || g->setting >= 0) return false;
  const int a = cols && cols->ncells > 0 ? cols->ncells : 1;
  const int b = rows && rows->ncells > 0 ? rows->ncells : 1;
  const int c = g->nclasses > 0 ? g->nclasses : 1;
  symmsetbudget(g->work ? g->work->env : mipenv(g->mip), g->mip, g->quick, g->allbinary ? 1 : 0, a, b, c, timer,
                remaining);
  return worktimerbudgetspent(timer, counter) != 0;
}

}  // namespace tvk
