/*
 * Grows a log of bound samples held in three parallel arrays. The model points to the trace, whose
 * zeroed struct costs little; the arrays are first allocated when a sample arrives. Recording goes
 * through the top record, so samples taken in a sub-record land in the trace of the top model, and
 * without a trace the call returns at once.
 */
#include "mip/progtrace.h"

#include <algorithm>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

void freeprogresstrace(Env *env, ProgressTrace **trace) {
  if (!trace || !*trace) return;
  ProgressTrace *t = *trace;
  envfree(env, t->bound);
  envfree(env, t->work);
  envfree(env, t->phase);
  envfreep(env, trace);
}

int newprogresstrace(Model *model) {
  if (model->progresstrace) {
    // Emptying keeps the arrays and their capacity for reuse.
    model->progresstrace->count = 0;
    return 0;
  }
  model->progresstrace = envzalloc<ProgressTrace>(model->env, 1);
  return model->progresstrace ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

namespace {

// Room for one more sample, doubling up to the cap.
bool makeroom(Env *env, ProgressTrace *t) {
  if (t->count < t->capacity) return true;
  int cap = std::min(PROGRESS_TRACE_MAX, std::max(64, 2 * t->capacity));
  size_t n = static_cast<size_t>(cap);
  // Capacity changes only after all three resizes succeed, so after a failure it never claims more
  // room than the smallest array has.
  if (!envresize(env, &t->bound, n) || !envresize(env, &t->work, n) || !envresize(env, &t->phase, n)) return false;
  t->capacity = cap;
  return true;
}

}  // namespace

int recordboundsample(MipWork *mip, WorkCounter *counter, double bound) {
  MipWork *top = mip->top ? mip->top : mip;
  Model *model = top->model;
  ProgressTrace *t = model ? model->progresstrace : nullptr;
  if (!t || t->count >= PROGRESS_TRACE_MAX) return 0;
  double v = std::min(bound, getincumbentobj(top));
  int phase = top->restarts;
  int k = t->count;
  if (k > 0 && t->phase[k - 1] == phase && !(v > t->bound[k - 1] + 1e-10)) return 0;
  if (!makeroom(mipenv(mip), t)) return TVK_ERROR_OUT_OF_MEMORY;
  t->bound[k] = v;
  t->work[k] = counter ? counter->work : 0.0;
  t->phase[k] = phase;
  t->count = k + 1;
  return 0;
}

}  // namespace tvk
