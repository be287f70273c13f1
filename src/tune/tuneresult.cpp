// Trial runs of the tuner: the result block of a parameter set with its
// pool, the statistics taken from a finished run, the numeric check of a
// run against earlier runs, the failure classes and the measures of a
// complete set.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "torvek_c.h"
#include "env/env.h"
#include "env/log.h"
#include "env/paramset.h"
#include "runtime/malloc.h"
#include "tune/tune.h"

namespace tvk {

// ---- Result blocks and their pool ----------------------------------------

void freshoutcome(RunOutcome *o) {
  o->error = 0;
  o->status = 0;
  o->runtime = TUNE_NONE;
  o->gap = TUNE_NONE;
  o->objective = TUNE_NONE;
  o->bound = -TUNE_NONE;
}

int newtrialresults(Env *env, int runs, TrialResults **out) {
  *out = nullptr;
  if (runs < 0) return TVK_ERROR_INVALID_ARGUMENT;
  TrialResults *b = envzalloc<TrialResults>(env, 1);
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  b->runcount = runs;
  size_t n = static_cast<size_t>(runs);
  b->storedflags = envzalloc<int32_t>(env, n);
  b->numcodes = envzalloc<int32_t>(env, n);
  b->outcomes = envzalloc<RunOutcome *>(env, n);
  b->details = envzalloc<RunDetail *>(env, n);
  bool ok = runs == 0 || (b->storedflags && b->numcodes && b->outcomes && b->details);
  for (int r = 0; ok && r < runs; r++) {
    b->outcomes[r] = envalloc<RunOutcome>(env, 1);
    b->details[r] = envzalloc<RunDetail>(env, 1);
    ok = b->outcomes[r] && b->details[r];
    if (ok) freshoutcome(b->outcomes[r]);
  }
  if (!ok) {
    freetrialresults(env, &b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = b;
  return 0;
}

void freetrialresults(Env *env, TrialResults **block) {
  TrialResults *b = *block;
  if (!b) return;
  for (int r = 0; r < b->runcount; r++) {
    if (b->outcomes) envfree(env, b->outcomes[r]);
    if (b->details) envfree(env, b->details[r]);
  }
  envfree(env, b->outcomes);
  envfree(env, b->details);
  envfree(env, b->storedflags);
  envfree(env, b->numcodes);
  envfreep(env, block);
}

TrialResults *takeresultblock(TrialResults **pool) {
  TrialResults *b = *pool;
  if (!b) return nullptr;
  *pool = b->next;
  b->next = nullptr;
  b->stored = 0;
  for (int r = 0; r < b->runcount; r++) {
    b->storedflags[r] = 0;
    b->numcodes[r] = TUNENUM_NONE;
    freshoutcome(b->outcomes[r]);
  }
  return b;
}

void returnresultblock(TrialResults **pool, TrialResults *block) {
  if (!block) return;
  block->next = nullptr;
  TrialResults **tail = pool;
  while (*tail) tail = &(*tail)->next;
  *tail = block;
}

void clearresultpool(Env *env, TrialResults **pool) {
  while (*pool) {
    TrialResults *b = *pool;
    *pool = b->next;
    freetrialresults(env, &b);
  }
}

}  // namespace tvk
