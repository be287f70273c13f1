// Where presolve put each variable of the model and the value it gave the
// variables it removed, read from the model's presolve record.
#include "presolve/prestat.h"

#include <algorithm>

#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "presolve/rowcrush.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The presolved model has no MIP working record of a search yet, so the
// model's own record is the one whose stages the attributes look through.
PresolveRec *attrrecord(Model *model) { return model->presolverec; }

// Status of every variable: the presolved index while the record traces
// it, -1 when presolve removed it and its value follows from others, -2
// when it cannot be traced (lost, or removed with a map code below -2).
int allstatus(Model *model, PresolveRec *rec, int32_t *s) {
  Env *env = model->env;
  if (int rc = ensurecrushcolstat(env, rec)) return rc;
  int n = model->pdata->numvars;
  for (int i = 0; i < n; i++) {
    if (i >= rec->mapcols) {
      s[i] = -2;
      continue;
    }
    int st = rec->crushcolstat[i];
    s[i] = st >= -1 && rec->colmap[i] >= -2 ? st : -2;
  }
  return 0;
}

template <class T> void copyout(const T *all, int first, int count, const int *list, T *out) {
  for (int i = 0; i < count; i++) out[i] = all[list ? list[i] : first + i];
}

}  // namespace

int getvarprestat(Model *model, int first, int count, const int *list, int32_t *out) {
  PresolveRec *rec = attrrecord(model);
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  int n = model->pdata->numvars;
  int32_t *s = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard gs(env, s);
  if (int rc = allstatus(model, rec, s)) return rc;
  copyout(s, first, count, list, out);
  return 0;
}

int getprefixval(Model *model, int first, int count, const int *list, double *out) {
  PresolveRec *rec = attrrecord(model);
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  int n = model->pdata->numvars;
  int npre = std::max(rec->precols, rec->totalcols + rec->nexpand);
  int32_t *s = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  double *u = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
  double *zero = envzalloc<double>(env, static_cast<size_t>(std::max(npre, 1)));
  EnvGuard gs(env, s), gu(env, u), gz(env, zero);
  if (!s || !u || !zero) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = allstatus(model, rec, s)) return rc;
  // The value a removed variable takes when every presolved column is 0
  // is the value presolve gave it.
  std::fill(u, u + n, 0.0);
  if (int rc = uncrushsolrec(env, rec, zero, u, n)) return rc;
  for (int i = 0; i < n; i++)
    if (s[i] != -1) u[i] = 1e101;
  copyout(u, first, count, list, out);
  return 0;
}

}  // namespace tvk
