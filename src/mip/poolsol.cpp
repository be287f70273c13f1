/*
 * Copies out the solution chosen by the SolutionNumber setting, in the model's own columns.
 * Solution 0 comes from the stored result when that holds one; other requests go to the search
 * record's pool if a record is given, else to the saved solutions. Pool entries may have to be
 * mapped back through presolve, and the last mapped one is cached in the pool that the top record
 * owns.
 */
#include "mip/poolsol.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int nosolution(Model *model) {
  setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No solution available");
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// The pool entry mapped back to the model's space, through the chain of
// records and the top record's presolve; cached in the pool.
int mapentry(Model *model, MipWork *mip, int index, double *out) {
  Env *env = model->env;
  MipWork *T = mip->top ? mip->top : mip;
  SolutionPool *P = T->solpool;
  int n = model->pdata->numvars;
  if (!P || index >= P->count) return nosolution(model);
  if (P->xnindex == index && P->xn) {
    std::memcpy(out, P->xn, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  const PoolEntry *e = &P->entries[index];
  // An entry that already carries a vector of the model's length needs no mapping and leaves the
  // cache as it is.
  if (e->sol && e->sol->orig && e->sol->origlen == n) {
    std::memcpy(out, e->sol->orig, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  clearxncache(env, P, 1);
  const double *x = nullptr;
  double *tofree = nullptr;
  int tn = T->model->pdata->numvars;
  if (int rc = densesol(env, e, &x, &tofree, tn)) return rc;
  MipBuf<double> dense(env);
  // Handing the temporary to dense means that no return below has to release it by hand.
  dense.p = tofree;
  if (!x) return nosolution(model);
  double *cache = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!cache) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  if (T->presolve) rc = uncrushsolrec(env, T->presolve, x, cache, n);
  else std::memcpy(cache, x, sizeof(double) * static_cast<size_t>(n < tn ? n : tn));
  if (rc) {
    envfree(env, cache);
    return rc;
  }
  // The cache is installed only after the mapping succeeded, so a failure cannot leave xnindex
  // naming a half-written vector. From here on the pool owns it.
  P->xn = cache;
  P->xnindex = index;
  std::memcpy(out, cache, sizeof(double) * static_cast<size_t>(n));
  return 0;
}

}  // namespace

int getxnsolfrom(Model *model, MipWork *mip, double *out) {
  Env *env = model->env;
  int index = env->SolutionNumber, n = model->pdata->numvars;
  const MipResult *r = model->mipresult;
  if (index == 0 && r && r->x) {
    std::memcpy(out, r->x, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  if (mip) return mapentry(model, mip, index, out);
  if (!r || index >= r->saved.count || !r->saved.sols[index]) return nosolution(model);
  std::memcpy(out, r->saved.sols[index], sizeof(double) * static_cast<size_t>(n));
  return 0;
}

// A model keeps no link to a record searching it: outside a search the
// stored results answer.
int getxnsol(Model *model, double *out) { return getxnsolfrom(model, nullptr, out); }

int getxnvalues(Model *model, int first, int count, const int *list, double *out) {
  Env *env = model->env;
  int n = model->pdata->numvars;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(n) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = getxnsol(model, x.p)) return rc;
  // The indices are not checked here and must lie in 0..n-1. With first 3 and count 2 this reads
  // x[3] and x[4]; with list {4, 2} it reads x[4] and x[2].
  for (int k = 0; k < count; k++) out[k] = x[static_cast<size_t>(list ? list[k] : first + k)];
  return 0;
}

}  // namespace tvk
