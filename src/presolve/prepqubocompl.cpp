// Complement fixing of binary quadratic models without constraints: when
// the objective does not change under x -> 1 - x for all columns at once,
// every solution has a twin of equal cost with any chosen column flipped,
// so one column may be fixed at 0. The record written lets a point of the
// original model with that column at 1 be carried over by complementing
// it; a presolved solution needs nothing on the way back.
#include <cstdint>

#include "barrier/qpsd.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepquad.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

// Drops the objective terms that involve column k, keeping the others in
// their order.
void dropqterms(ProblemData *pd, int k) {
  int32_t out = 0;
  for (int32_t t = 0; t < pd->numqnz; t++) {
    if (pd->qrow[t] == k || pd->qcol[t] == k) continue;
    pd->qrow[out] = pd->qrow[t];
    pd->qcol[out] = pd->qcol[t];
    pd->qval[out++] = pd->qval[t];
  }
  pd->numqnz = out;
  pd->quadclass = 0;
}

}  // namespace

int prepqubocomplement(Model *model, PresolveRec *rec, WorkCounter *counter) {
  int symmetric = 0;
  if (int rc = isflipsymmetric(model, &symmetric)) return rc;
  if (!symmetric) return 0;
  int k = -1;
  if (int rc = findqdominantvar(model, &k, counter)) return rc;
  ProblemData *pd = model->pdata;
  if (k < 0 || k >= pd->numvars) return 0;
  // The record first: when it cannot be written the model stays as it was.
  if (int rc = redlogcomplblock(model->env, rec, k, pd->numvars)) return rc;
  dropqterms(pd, k);
  if (pd->obj) pd->obj[k] = 0.0;
  pd->ub[k] = 0.0;
  return 0;
}

}  // namespace tvk
