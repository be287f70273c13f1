/*
 * Creates, sizes and releases the storage of a factor record, and does no numeric work itself. A
 * record starts zeroed with its per-column arrays. Once the symbolic data (colcount, factornz,
 * panel, blocksize) is filled in, the thread buffers and the value storage can be sized from it. A
 * failure after the record is handed out leaves what was already built attached to it, so the one
 * release routine cleans up after a run that ended at any stage.
 */
#include "barrier/barfactor.h"

#include <algorithm>
#include <cstring>

#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;

double *alignup64(void *p) {
  // Adding 63 and clearing the low six bits moves up to the next multiple of 64: address 130
  // becomes 192, while 128 stays.
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<double *>((a + 63) & ~uintptr_t{63});
}

}  // namespace

int newbarrierfactor(Env *env, int indefinite, int n, BarrierFactor **out) {
  *out = nullptr;
  BarrierFactor *f = envzalloc<BarrierFactor>(env, 1);
  if (!f) return OUT_OF_MEMORY;
  f->n = n;
  f->nthreads = getthreadcount(env);
  bool ok = true;
  if (n >= 1) {
    f->colrows = envzalloc<int *>(env, n);
    f->colcount = envzalloc<int>(env, n);
    f->pivots = envzalloc<double>(env, n);
    f->invpivots = envzalloc<double>(env, n);
    f->origdiag = envzalloc<double>(env, n);
    ok = f->colrows && f->colcount && f->pivots && f->invpivots && f->origdiag;
    if (ok && indefinite) ok = (f->pivotmark = envzalloc<int>(env, n)) != nullptr;
    if (ok) ok = (f->colstate = envzalloc<int>(env, n)) != nullptr;
  }
  // The lock is made even for n = 0, where the arrays stay null.
  if (ok) ok = newmutex(env, &f->lock) == 0;
  if (!ok) {
    // Works on a half-built record because it was zeroed: whatever was not reached is still null.
    freebarrierfactor(env, f);
    return OUT_OF_MEMORY;
  }
  *out = f;
  return 0;
}

void freebarrierfactor(Env *env, BarrierFactor *f) {
  if (!f) return;
  envfreearray(env, f->densebeg);
  envfreearray(env, f->densesn);
  envfreearray(env, f->densepos);
  envfreearray(env, f->densecolbeg);
  envfreearray(env, f->densecollist);
  envfreearray(env, f->densebeta);
  envfreearray(env, f->denseh);
  envfreearray(env, f->indices);
  envfree(env, f->valuestore);
  envfreearray(env, f->supernode);
  envfreearray(env, f->panel);
  envfreearray(env, f->colcount);
  envfreearray(env, f->pivots);
  envfreearray(env, f->invpivots);
  envfreearray(env, f->origdiag);
  envfreearray(env, f->pivotmark);
  envfreearray(env, f->diagadjust);
  envfreearray(env, f->colrows);
  envfreearray(env, f->colvals);
  envfreearray(env, f->updbeg);
  envfreearray(env, f->updsrc);
  envfreearray(env, f->updpos);
  envfreearray(env, f->taskstart);
  envfreearray(env, f->taskend);
  envfreearray(env, f->colstate);
  envfreearray(env, f->blockarr1);
  envfreearray(env, f->blockarr2);
  envfreearray(env, f->blockarr3);
  envfreearray(env, f->blockarr4);
  envfreearray(env, f->blockarr5);
  envfreearray(env, f->blockarr6);
  envfreearray(env, f->matbeg);
  envfreearray(env, f->matind);
  envfreearray(env, f->matval);
  envfreearray(env, f->matval2);
  envfreearray(env, f->invperm);
  envfreearray(env, f->perm);
  if (f->lock) freemutex(env, f->lock);
  if (f->threadrecs) {
    // Needs the nthreads that threadrecs was allocated with, so the count must not change in
    // between.
    for (int i = 0; i < f->nthreads; i++) {
      envfreearray(env, f->threadrecs[i].colwork);
      // The raw pointer goes back to the allocator; buf may point up to 63 bytes past it.
      envfree(env, f->threadrecs[i].bufraw);
    }
    envfreearray(env, f->threadrecs);
  }
  // The nested KKT factor is a record of the same kind; freeing it is
  // exactly freeing a factor.
  freebarrierfactor(env, f->nestedkkt);
  envfreearray(env, f);
}

int newfactorthreads(Model *model, BarrierWork *work, BarrierFactor *f, WorkCounter *counter) {
  Env *env = model->env;
  const int n = f->n;
  if (n >= 1) {
    int w = 0;
    if (f->panel) {
      for (int j = 0; j < n;) {
        // Taking at least 1 keeps the walk advancing on a zero or negative entry.
        int width = std::max(f->panel[j], 1);
        w = std::max(w, width);
        j += width;
      }
    }
    // The widest panel needs a w by w square: with n = 100, w = 30 gives 900 and w = 20 gives the
    // floor of 480.
    f->panelbuflen = static_cast<int>(std::max<int64_t>({480, n, int64_t{w} * w}));
  } else {
    f->panelbuflen = 480;
  }
  if (f->nthreads < 1) return 0;
  f->threadrecs = envzalloc<FactorThread>(env, f->nthreads);
  if (!f->threadrecs) return OUT_OF_MEMORY;
  for (int i = 0; i < f->nthreads; i++) {
    FactorThread &t = f->threadrecs[i];
    t.model = model;
    t.work = work;
    t.factor = f;
    t.thread = i;
    t.counter = counter;
    t.minpivot = 1e100;
  }
  // 115200 doubles lie ahead of the accumulator and 7 allow for the alignment. With n up to 57600
  // and blocksize 0, 57600 doubles remain for the accumulator, enough for panels up to 240 wide.
  const size_t len = static_cast<size_t>(std::max(n, 57600)) + 304 * static_cast<size_t>(std::max(f->blocksize, 0)) +
                     115207;
  for (int i = 0; i < f->nthreads; i++) {
    FactorThread &t = f->threadrecs[i];
    if (n > 0) {
      t.colwork = envalloc<double>(env, n);
      if (!t.colwork) return OUT_OF_MEMORY;
    }
    t.bufraw = envmalloc(env, len * sizeof(double));
    if (!t.bufraw) return OUT_OF_MEMORY;
    t.buf = alignup64(t.bufraw);
    std::memset(t.buf + 115200, 0, static_cast<size_t>(f->panelbuflen) * sizeof(double));
  }
  return 0;
}

int allocfactorvalues(Env *env, BarrierFactor *f) {
  envfreep(env, &f->colvals);
  envfree(env, f->valuestore);
  // Cleared before the new request, so that an early error return leaves no stale pointer to be
  // freed again.
  f->valuestore = nullptr;
  const int n = f->n;
  if (n >= 1) {
    f->colvals = envzalloc<double *>(env, n);
    if (!f->colvals) return OUT_OF_MEMORY;
  }
  f->valuestore = envmalloc(env, static_cast<size_t>(f->factornz + 7) * sizeof(double));
  if (!f->valuestore) return OUT_OF_MEMORY;
  double *start = alignup64(f->valuestore);
  int64_t off = 0;
  for (int j = 0; j < n; j++) {
    // Columns are packed without gaps, so only the first is sure to be aligned. Counts 3, 2, 1
    // give offsets 0, 3, 5, and their sum 6 must not exceed factornz.
    f->colvals[j] = start + off;
    off += f->colcount[j];
  }
  return 0;
}

}  // namespace tvk
