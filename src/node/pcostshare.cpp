// The objective pseudo-costs of a model's search handed to another search
// on the same space, as distributed MIP continues one worker's tree on
// every worker.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "node/pcost.h"
#include "remote/remotedist.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The set of the record the model's search currently works on.
PseudoCostSet *searchpcosts(Model *model) {
  Model *c = model->presolved ? model->presolved : model;
  // The presolved model's record is preferred; the original model's serves when there is no
  // presolved model or that one has no record.
  MipWork *w = c->mipwork ? c->mipwork : model->mipwork;
  if (!w) return nullptr;
  // A record without a top is its own top, and a top without a current record stands for itself.
  MipWork *top = w->top ? w->top : w;
  MipWork *cur = top->current ? top->current : top;
  return cur->pcosts[0];
}

}  // namespace

// Outputs are cleared before anything can fail and set only once both blocks are filled, so a
// local error leaves null pointers and nothing for the caller to free.
int getpseudocosts(Model *model, int *n, int *reliability, double *total, int32_t **counts, double **sums) {
  *n = 0;
  *reliability = 0;
  *total = 0;
  *counts = nullptr;
  *sums = nullptr;
  if (model->remote > 0) return remotegetpseudocosts(model, n, reliability, total, counts, sums);
  const PseudoCostSet *s = searchpcosts(model);
  if (!s) return datanotavailable(model);
  Env *env = model->env;
  size_t np = static_cast<size_t>(s->npos);
  // The extra entry keeps the request nonzero when npos is 0. With 3 columns and 2 rows, npos is
  // 5: down values take 0 to 4, up values 5 to 9.
  int32_t *c = envalloc<int32_t>(env, 2 * np + 1);
  double *v = envalloc<double>(env, 2 * np + 1);
  if (!c || !v) {
    envfree(env, c);
    envfree(env, v);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(c, s->downcount, np * sizeof(int32_t));
  std::memcpy(c + np, s->upcount, np * sizeof(int32_t));
  std::memcpy(v, s->downsum, np * sizeof(double));
  std::memcpy(v + np, s->upsum, np * sizeof(double));
  *n = s->npos;
  *reliability = s->reliability;
  *total = s->sbtotal;
  *counts = c;
  *sums = v;
  return 0;
}

// Overwrites the statistics instead of adding to them. On a local search the checks precede the
// first copy, so a rejected call leaves the set unchanged.
int setpseudocosts(Model *model, int n, int reliability, double total, const int32_t *counts, const double *sums) {
  if (model->remote > 0) return remotesetpseudocosts(model, n, reliability, total, counts, sums);
  PseudoCostSet *s = searchpcosts(model);
  if (!s) return datanotavailable(model);
  if (n != s->npos) {
    seterror(model->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Pseudo-costs of %d positions for a search of %d", n,
             s->npos);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (n > 0 && (!counts || !sums)) return TVK_ERROR_NULL_ARGUMENT;
  size_t np = static_cast<size_t>(n);
  std::memcpy(s->downcount, counts, np * sizeof(int32_t));
  std::memcpy(s->upcount, counts + np, np * sizeof(int32_t));
  std::memcpy(s->downsum, sums, np * sizeof(double));
  std::memcpy(s->upsum, sums + np, np * sizeof(double));
  // Stored with its sign, because a negative value selects the adaptive rule.
  s->reliability = reliability;
  s->sbtotal = total;
  return 0;
}

}  // namespace tvk
