// Marks, in a presolve working model, the columns the general constraints
// use, so that presolve leaves them where the constraints expect them.
#include "model/gcmark.h"

#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlexpr.h"
#include "presolve/prepmodel.h"

namespace tvk {

namespace {

void markcol(PresolveModel *pm, int j) {
  if (j < 0 || j >= pm->ncols) return;
  int32_t &f = pm->colflags[j];
  // The old flag must be tested before it is set, or the first use would already count as a
  // second. Two uses set both flags, even when they come from the same constraint, such as a
  // column listed twice in vars.
  if (f & PCF_GENCON) f |= PCF_GENCON2;
  f |= PCF_GENCON;
}

}  // namespace

void markallgenconstrvars(Model *model, PresolveModel *pm) {
  const ProblemData *pd = currentpdata(model);
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *r = pd->genconstrs[i];
    switch (r->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
        markcol(pm, r->resvar);
        for (int k = 0; k < r->nvars; k++) markcol(pm, r->vars[k]);
        break;
      case GC_ABS:
        markcol(pm, r->resvar);
        markcol(pm, r->argvar);
        break;
      case GC_NL:
        markcol(pm, r->resvar);
        // Only variable nodes carry a column, stored as a double in data; the values of other
        // nodes must not be taken for column indices.
        for (int k = 0; k < r->nnodes; k++)
          if (r->opcode[k] == OP_VARIABLE) markcol(pm, static_cast<int>(r->data[k]));
        break;
      case GC_INDICATOR:
        markcol(pm, r->binvar);
        for (int k = 0; k < r->nvars; k++) markcol(pm, r->ind[k]);
        break;
      // PWL and all function kinds share this pair of columns.
      default:
        markcol(pm, r->xvar);
        markcol(pm, r->yvar);
        break;
    }
  }
  prepcharge(pm, pd->numgenconstrs);
}

}  // namespace tvk
