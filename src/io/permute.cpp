// Random renumbering of the rows and columns of a model just read, so that
// a run can be repeated on the same model in another order.
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "io/io.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

void shuffleperm(int *values, int *inverse, int count, RandState *state) {
  for (int i = count - 1; i >= 1; i--) {
    double u = randdbl(state);
    int j = static_cast<int>(i * u + u);
    int t = values[i];
    values[i] = values[j];
    values[j] = t;
    if (inverse) inverse[values[i]] = i;
  }
  if (inverse && count > 0) inverse[values[0]] = 0;
}

namespace {

// Only purely linear data are renumbered: every other block (and the
// quadratic objective, the scenarios, starts and queued changes) refers to
// columns or rows by index.
bool linearonly(const Model *m) {
  const ProblemData *pd = m->pdata;
  return pd->numsos == 0 && pd->numgenconstrs == 0 && pd->numqconstrs == 0 && pd->numbilinear == 0 &&
         pd->numnlconstrs == 0 && pd->numcones == 0 && pd->numpwl == 0 && pd->numobj == 0 && pd->numqnz == 0 &&
         pd->numscen == 0 && !pd->rowmatrix && !pd->dynrows && !pd->scaled && !m->warmstart &&
         m->nmipstarts == 0 && !haspendingchanges(const_cast<Model *>(m));
}

// Scratch for one array of up to `count` elements of at most 8 bytes.
struct Scratch {
  void *block;
};

// a[k] = old a[perm[k]] for k < count; a null array stays null.
template <class T> void permute(T *a, const int *perm, int count, Scratch &s) {
  static_assert(sizeof(T) <= sizeof(int64_t));
  if (!a || count == 0) return;
  T *old = static_cast<T *>(s.block);
  std::memcpy(old, a, sizeof(T) * static_cast<size_t>(count));
  for (int k = 0; k < count; k++) a[k] = old[perm[k]];
}

void permutecolumns(Model *m, const int *colperm, Scratch &s) {
  ProblemData *pd = m->pdata;
  int n = pd->numvars;
  permute(pd->lb, colperm, n, s);
  permute(pd->ub, colperm, n, s);
  permute(pd->obj, colperm, n, s);
  permute(pd->vtype, colperm, n, s);
  permute(pd->varnames, colperm, n, s);
  permute(pd->vartags, colperm, n, s);
  for (int32_t *a : {m->branchpriority, m->varhintpri, m->partition, m->poolignore, m->iislbforce, m->iisubforce})
    permute(a, colperm, n, s);
  permute(m->varhintval, colperm, n, s);
  double inf = m->env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++)
    pd->boundstate[j] = static_cast<char>((pd->lb[j] <= -inf ? 1 : 0) | (pd->ub[j] >= inf ? 2 : 0));
  if (pd->numconstrs > 0) std::memset(pd->boundstate + n, 0, static_cast<size_t>(pd->numconstrs));
}

void permuterows(Model *m, const int *rowperm, Scratch &s) {
  ProblemData *pd = m->pdata;
  int r = pd->numconstrs;
  permute(pd->rhs, rowperm, r, s);
  permute(pd->sense, rowperm, r, s);
  permute(pd->constrnames, rowperm, r, s);
  permute(pd->constrtags, rowperm, r, s);
  permute(m->lazy, rowperm, r, s);
  permute(m->iisconstrforce, rowperm, r, s);
}

// The column-wise matrix in the new column order with renumbered rows,
// each column sorted by its new row indices.
int rebuildmatrix(Env *env, ProblemData *pd, const int *colperm, const int *rowinv) {
  int n = pd->numvars;
  int64_t nz = pd->numnz;
  if (nz == 0 || n == 0) return 0;
  int32_t *ind = envalloc<int32_t>(env, static_cast<size_t>(nz));
  double *val = envalloc<double>(env, static_cast<size_t>(nz));
  int32_t *len = envalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard gi(env, ind), gv(env, val), gl(env, len);
  if (!ind || !val || !len) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t k = 0;
  for (int j = 0; j < n; j++) {
    int old = colperm[j];
    int64_t first = k;
    for (int64_t e = pd->vbeg[old]; e < pd->vbeg[old] + pd->vlen[old]; e++, k++) {
      ind[k] = rowinv[pd->vind[e]];
      val[k] = pd->vval[e];
    }
    len[j] = static_cast<int32_t>(k - first);
    sortintdbl(k - first, ind + first, val + first);
  }
  int64_t start = 0;
  for (int j = 0; j < n; j++) {
    pd->vbeg[j] = start;
    pd->vlen[j] = len[j];
    start += len[j];
  }
  envfree(env, pd->vind);
  envfree(env, pd->vval);
  pd->vind = static_cast<int32_t *>(gi.release());
  pd->vval = static_cast<double *>(gv.release());
  pd->nzcap = nz;
  return 0;
}

// The identity of count entries; null and true for none.
bool identity(Env *env, int **p, int count) {
  *p = nullptr;
  if (count == 0) return true;
  *p = envalloc<int>(env, static_cast<size_t>(count));
  if (!*p) return false;
  for (int i = 0; i < count; i++) (*p)[i] = i;
  return true;
}

}  // namespace

int permutemodel(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int seed = env->TORV_PAR_PERMUTATIONSEED;
  if (seed <= 0 || !pd || !linearonly(model)) return 0;
  int n = pd->numvars, r = pd->numconstrs;
  int *colperm, *rowperm, *rowinv;
  bool ok = identity(env, &colperm, n);
  ok = identity(env, &rowperm, r) && ok;
  ok = identity(env, &rowinv, r) && ok;
  int most = n > r ? n : r;
  Scratch s{most > 0 ? envmalloc(env, sizeof(int64_t) * static_cast<size_t>(most)) : nullptr};
  EnvGuard g1(env, colperm), g2(env, rowperm), g3(env, rowinv), g4(env, s.block);
  if (!ok || (most > 0 && !s.block)) return TVK_ERROR_OUT_OF_MEMORY;
  RandState state{static_cast<uint64_t>(seed)};
  // Rows are always drawn first.
  if (env->TORV_PAR_PERMUTEROWS) shuffleperm(rowperm, rowinv, r, &state);
  if (env->TORV_PAR_PERMUTECOLS) shuffleperm(colperm, nullptr, n, &state);
  int rc = rebuildmatrix(env, pd, colperm, rowinv);
  if (rc) return rc;
  permutecolumns(model, colperm, s);
  permuterows(model, rowperm, s);
  // Lookups and the fingerprint were made for the old order.
  strmapfree(env, &pd->varnamemap);
  strmapfree(env, &pd->constrnamemap);
  model->fingerprint = 0;
  return 0;
}

}  // namespace tvk
