// The user attribute arrays a copy with extras carries: MIP starts, the
// saved solution, branching priorities, hints, partitions, pool flags and
// the IIS force flags. Each array of the copy has the copy's capacity of
// its kind; the source's values fill the first count entries and the rest
// takes the attribute's default. An array the source lacks stays absent.
#include "derived/copyparts.h"
#include "derived/derived.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/updatework.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double UNDEFINED = 1e101;

template <class T>
int copyarray(Env *env, const T *from, int count, int capacity, T fill, T **to) {
  if (!from) return 0;
  if (capacity < count) capacity = count;
  T *a = envalloc<T>(env, static_cast<size_t>(capacity > 0 ? capacity : 1));
  if (!a) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < capacity; k++) a[k] = k < count ? from[k] : fill;
  envfree(env, *to);
  *to = a;
  return 0;
}

int soscapacity(const ProblemData *pd) { return pd->soscap > pd->numsos ? pd->soscap : pd->numsos; }

int copystarts(const Model *src, Model *copy, int n, int cap) {
  Env *env = copy->env;
  int have = 0;
  for (int s = 0; s < src->nmipstarts; s++) have += src->mipstarts[s] != nullptr;
  if (have == 0) return 0;
  auto **starts = envzalloc<double *>(env, static_cast<size_t>(have));
  if (!starts) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0, rc = 0;
  for (int s = 0; s < src->nmipstarts && !rc; s++)
    if (src->mipstarts[s]) rc = copyarray<double>(env, src->mipstarts[s], n, cap, UNDEFINED, &starts[k++]);
  if (rc) {
    for (int s = 0; s < k; s++) envfree(env, starts[s]);
    envfree(env, starts);
    return rc;
  }
  copy->mipstarts = starts;
  copy->nmipstarts = have;
  return 0;
}

}  // namespace

// A failure leaves the arrays copied so far on the copy, which the caller
// frees with it.
int copyextras(Model *src, Model *copy) {
  Env *env = copy->env;
  const ProblemData *sp = src->pdata, *pd = copy->pdata;
  int n = sp->numvars, m = sp->numconstrs;
  int vc = varcapacity(pd), cc = constrcapacity(pd), qc = qconstrcapacity(pd), sc = soscapacity(pd);
  int rc = copystarts(src, copy, n, vc);
  if (!rc) rc = copyarray<double>(env, src->lastmipsol, n, vc, UNDEFINED, &copy->lastmipsol);
  if (!rc) rc = copyarray<int32_t>(env, src->branchpriority, n, vc, 0, &copy->branchpriority);
  if (!rc) rc = copyarray<double>(env, src->varhintval, n, vc, UNDEFINED, &copy->varhintval);
  if (!rc) rc = copyarray<int32_t>(env, src->varhintpri, n, vc, 0, &copy->varhintpri);
  if (!rc) rc = copyarray<int32_t>(env, src->partition, n, vc, -1, &copy->partition);
  if (!rc) rc = copyarray<int32_t>(env, src->poolignore, n, vc, 0, &copy->poolignore);
  if (!rc) rc = copyarray<int32_t>(env, src->iislbforce, n, vc, -1, &copy->iislbforce);
  if (!rc) rc = copyarray<int32_t>(env, src->iisubforce, n, vc, -1, &copy->iisubforce);
  if (!rc) rc = copyarray<int32_t>(env, src->iisconstrforce, m, cc, -1, &copy->iisconstrforce);
  if (!rc) rc = copyarray<int32_t>(env, src->iissosforce, sp->numsos, sc, -1, &copy->iissosforce);
  if (!rc) rc = copyarray<int32_t>(env, src->iisqconstrforce, sp->numqconstrs, qc, -1, &copy->iisqconstrforce);
  int g = sp->numgenconstrs;
  if (!rc) rc = copyarray<int32_t>(env, src->iisgenconstrforce, g, g, -1, &copy->iisgenconstrforce);
  return rc;
}

}  // namespace tvk
