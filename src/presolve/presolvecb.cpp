/*
 * Answers count queries by reading the running presolve's working model straight from the callback
 * record, and brings a presolved solution back to the model's columns through uncrushsol, or by
 * plain copy when there is no presolved model.
 */
#include "presolve/presolvecb.h"

#include <cstring>

#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "torvek_c.h"

namespace tvk {

// The counts a presolve callback reports come from the working model the
// running presolve linked into the callback record.
int presolvecbget(CallbackData *cb, int what, int *result) {
  const auto *pm = static_cast<const PresolveModel *>(cb->presolve);
  // The link is null when no working model is attached, and there are no counts to report then.
  if (!pm) return TVK_ERROR_CALLBACK;
  switch (what) {
    case TVK_CB_PRE_COLDEL: *result = pm->ncolsdel; return 0;
    case TVK_CB_PRE_ROWDEL: *result = pm->nrowsdel; return 0;
    case TVK_CB_PRE_SENCHG: *result = pm->nmadeeq; return 0;
    case TVK_CB_PRE_BNDCHG: *result = pm->nbndtight; return 0;
    case TVK_CB_PRE_COECHG: *result = pm->ncoefmod; return 0;
    default: return TVK_ERROR_CALLBACK;
  }
}

int uncrushcbsol(CallbackData *, Model *model, const double *presolved, double *x) {
  int n = model->pdata->numvars;
  if (!model->presolved) {
    if (n > 0) std::memcpy(x, presolved, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  return uncrushsol(model, presolved, x, n);
}

}  // namespace tvk
