#include "lp/lpbasis.h"

#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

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
  if (lp->n == pd->numvars && lp->m == pd->numconstrs) return 1;
  // The record of a quadratic model's optimality system holds the basis
  // of the model's columns and rows too.
  int64_t N = int64_t{pd->numvars} + pd->numconstrs;
  return (lp->qpwork || lp->qpworkquad) && lp->n == N && lp->m == N ? 1 : 0;
}

// The working record holds no row-wise nonbasic matrix yet (the simplex
// layer adds it with its validity mark), so there is nothing to mark.
void marknonbasicrowsstale(LpWork *) {}

}  // namespace tvk
