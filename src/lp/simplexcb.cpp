/*
 * Answers a callback's query code with one value read from the current model's LP working record;
 * without a record, or for an unknown code, it returns an error and writes nothing.
 */
#include "lp/simplexcb.h"

#include "lp/lpwork.h"
#include "model/callback.h"
#include "model/model.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// 1 while costs carry small shifts, 2 once they carry large shifts or a
// perturbation; 0 with neither.
int perturbstate(const LpWork *lp) {
  // Level 2 with both amounts zero still reports 1, while level 3 reports 2 whatever the amounts.
  int w = lp->shiftlevel;
  bool amounts = lp->perturbvalue != 0.0 || lp->perturbation != 0.0;
  if (w == 1 || (w == 2 && !amounts)) return 1;
  if (w == 2 || w > 2) return 2;
  return 0;
}

}  // namespace

int simplexcbget(CallbackData *cb, int what, void *result) {
  const Model *model = cb->curmodel;
  const LpWork *lp = model ? model->lpwork : nullptr;
  if (!lp) return TVK_ERROR_CALLBACK;
  double *out = static_cast<double *>(result);
  switch (what) {
    case 2000: *out = lp->itercount + lp->runiters; return 0;
    case 2001: *out = lp->objsense * lp->objval; return 0;
    case 2002: *out = lp->primalinf; return 0;
    case 2003: *out = lp->dualinf; return 0;
    // Writes an int, so result must point to one here; the other codes write a double.
    case 2004: *static_cast<int *>(result) = perturbstate(lp); return 0;
    default: return TVK_ERROR_CALLBACK;
  }
}

}  // namespace tvk
