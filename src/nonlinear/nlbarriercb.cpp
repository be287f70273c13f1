#include "nonlinear/nlbarriercb.h"

#include "model/callback.h"
#include "nonlinear/nlbarstate.h"
#include "torvek_c.h"

namespace tvk {

// The where data of a nonlinear barrier callback is the run's iterate
// record; the objective is in the user's units.
int nlbarriercbget(CallbackData *cb, int what, void *result) {
  const auto *st = static_cast<const NlBarState *>(cb->wheredata);
  if (!st || !result) return TVK_ERROR_DATA_NOT_AVAILABLE;
  auto *out = static_cast<double *>(result);
  switch (what) {
    case TVK_CB_NLBAR_ITRCNT: *static_cast<int *>(result) = st->iterations; return 0;
    case TVK_CB_NLBAR_OBJVAL: *out = st->dispobj; return 0;
    case TVK_CB_NLBAR_PRIMINF: *out = st->primalinf; return 0;
    case TVK_CB_NLBAR_DUALINF: *out = st->dinfinf; return 0;
    case TVK_CB_NLBAR_COMPL: *out = st->complavg; return 0;
    default: return TVK_ERROR_CALLBACK;
  }
}

}  // namespace tvk
