#include "mip/savedsols.h"

#include <cstdint>
#include <cstring>

#include "env/evalobj.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

void freevectors(Env *env, double ***vecs, int32_t count) {
  if (!*vecs) return;
  for (int32_t i = 0; i < count; i++) envfree(env, (*vecs)[i]);
  envfreep(env, vecs);
}

// A hash of the vector's bits, so that most non-duplicates differ at once.
double fingerprint(const double *x, int n) {
  uint64_t h = 1469598103934665603ull;
  for (int j = 0; j < n; j++) {
    uint64_t b = 0;
    std::memcpy(&b, &x[j], sizeof b);
    h = (h ^ b) * 1099511628211ull;
  }
  return static_cast<double>(h >> 11);
}

bool growstore(Env *env, SavedSols &s) {
  if (s.count < s.capacity) return true;
  int32_t cap = s.capacity > 0 ? 2 * s.capacity : 4;
  size_t c = static_cast<size_t>(cap);
  if (!envresize(env, &s.sols, c) || !envresize(env, &s.fingerprints, c) || !envresize(env, &s.objvals, c))
    return false;
  for (int32_t i = s.capacity; i < cap; i++) s.sols[i] = nullptr;
  s.capacity = cap;
  return true;
}

}  // namespace

int addsavedsol(Model *model, const double *x) {
  MipResult *r = model->mipresult;
  if (!r) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  SavedSols &s = r->saved;
  int n = model->pdata->numvars;
  double f = 0.0, print = fingerprint(x, n);
  evalobj(model, x, &f);
  for (int32_t i = 0; i < s.count; i++)
    if (s.fingerprints[i] == print && std::memcmp(s.sols[i], x, sizeof(double) * static_cast<size_t>(n)) == 0)
      return 0;
  if (!growstore(env, s)) return TVK_ERROR_OUT_OF_MEMORY;
  double *copy = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  // Sorted by objective (minimisation form), best first; equal objectives
  // keep the order they came in.
  int32_t at = s.count;
  while (at > 0 && s.objvals[at - 1] > f) at--;
  envfree(env, s.sols[s.count]);
  for (int32_t i = s.count; i > at; i--) {
    s.sols[i] = s.sols[i - 1];
    s.fingerprints[i] = s.fingerprints[i - 1];
    s.objvals[i] = s.objvals[i - 1];
  }
  s.sols[at] = copy;
  s.fingerprints[at] = print;
  s.objvals[at] = f;
  s.count++;
  return 0;
}

void freesavedsols(Env *env, SavedSols *store) {
  SavedSols &s = *store;
  freevectors(env, &s.sols, s.capacity > s.count ? s.capacity : s.count);
  envfreep(env, &s.fingerprints);
  envfreep(env, &s.objvals);
  s.count = 0;
  s.capacity = 0;
  freevectors(env, &s.scensols, s.numscen);
  envfreep(env, &s.scenobjvals);
  s.numscen = 0;
}

void clearsavedsols(Model *model) {
  if (!model || !model->mipresult) return;
  freesavedsols(model->env, &model->mipresult->saved);
}

}  // namespace tvk
