#include "lp/lpbasis.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

bool flippedcol(const ProblemData *pd, int j) { return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1; }

// Calls f(position, index) for every requested element; a negative count
// asks for all `total` indices.
template <class F> void eachindex(int first, int count, const int *list, int total, F f) {
  if (count < 0) {
    first = 0;
    count = total;
    list = nullptr;
  }
  for (int i = 0; i < count; i++) f(i, list ? list[i] : first + i);
}

int32_t wscode(int32_t s) { return s >= 0 ? 0 : s; }

// One half of the basis: variables (rows false) or constraints.
int readbasis(Model *model, bool rows, int first, int count, const int *list, int *out) {
  const ProblemData *pd = model->pdata;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int n = pd->numvars, m = pd->numconstrs;
  int total = rows ? m : n;
  if (haswarmbasis(model) && model->warmstart->count >= n + m) {
    const int32_t *b = model->warmstart->basis + (rows ? n : 0);
    eachindex(first, count, list, total, [&](int i, int k) { out[i] = wscode(b[k]); });
    return 0;
  }
  if (!haslpbasis(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const LpWork *lp = model->lpwork;
  if (rows) {
    const int32_t *r = lprowstatus(lp, n, m, isqp(model));
    eachindex(first, count, list, total, [&](int i, int k) { out[i] = lpbasiscode(r[k], false); });
  } else {
    eachindex(first, count, list, total,
              [&](int i, int k) { out[i] = lpbasiscode(lp->vstat[k], flippedcol(pd, k)); });
  }
  return 0;
}

}  // namespace

int hassolinfo(Model *model, int mask) {
  if (!model->pdata || model->status == 1) return 0;
  const LpWork *lp = model->lpwork;
  if (lp && lp->flags) return (lp->flags & mask) == mask ? 1 : 0;
  return model->interiorsol && !(mask & LPW_BASIS) ? 1 : 0;
}

const int32_t *lprowstatus(const LpWork *lp, int numvars, int numconstrs, int isqp) {
  int64_t offset = isqp ? int64_t{numconstrs} + 2 * int64_t{numvars} : numvars;
  return lp->vstat + offset;
}

int32_t lpbasiscode(int32_t s, bool flipped) {
  if (s >= 0) return 0;
  int32_t code = s < -3 ? s + 3 : s;
  if (code < -3) code = -3;
  // A flipped column sits at its stored lower bound when it is at the
  // user's upper bound.
  if (flipped && (code == -1 || code == -2)) code = code == -1 ? -2 : -1;
  return code;
}

int haslpbasis(Model *model) {
  const LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  if (!lp || !pd || !lp->vstat || !(lp->flags & LPW_BASIS)) return 0;
  return lp->n == pd->numvars && lp->m == pd->numconstrs ? 1 : 0;
}

int getlpbasis(Model *model, int *vbasis, int *cbasis) {
  int rc = 0;
  if (vbasis) rc = readbasis(model, false, 0, -1, nullptr, vbasis);
  if (!rc && cbasis) rc = readbasis(model, true, 0, -1, nullptr, cbasis);
  return rc;
}

int getlpvbasis(Model *model, int first, int count, const int *list, int *out) {
  return readbasis(model, false, first, count, list, out);
}

int getstoredcbasis(Model *model, int first, int count, const int *list, int *out) {
  return readbasis(model, true, first, count, list, out);
}

int lpdualnormkind(Model *model) {
  const LpWork *lp = model->lpwork;
  if (!model->pdata || !lp || !lp->hasfactor) return 0;
  if (lp->hasdualpricing && lp->hasdualnorms) return 2;
  return lp->hasdualpricing || lp->hasprimalpricing ? 1 : 0;
}

int getlpdualnorm(Model *model, int, int, const int *, double *, int, int) {
  return unbuilt(model->env, "dual norms of the LP working record");
}

int getlpx(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "primal values of the LP working record");
}

int getlppi(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "duals of the LP working record");
}

// The working record holds no row-wise nonbasic matrix yet (the simplex
// layer adds it with its validity mark), so there is nothing to mark.
void marknonbasicrowsstale(LpWork *) {}

}  // namespace tvk
