#include "barrier/barriercb.h"

#include <cmath>

#include "barrier/barwork.h"
#include "model/callback.h"
#include "torvek_c.h"

namespace tvk {

// The where data of a barrier callback is the run's working record; the
// objectives are shown with the sign the iteration log uses.
int barriercbget(CallbackData *cb, int what, void *result) {
  const auto *w = static_cast<const BarrierWork *>(cb->wheredata);
  if (!w || !result) return TVK_ERROR_DATA_NOT_AVAILABLE;
  auto *out = static_cast<double *>(result);
  switch (what) {
    case TVK_CB_BARRIER_ITRCNT: *static_cast<int *>(result) = w->iter; return 0;
    case TVK_CB_BARRIER_PRIMOBJ: *out = w->dispsense * w->pobj; return 0;
    case TVK_CB_BARRIER_DUALOBJ: *out = w->dispsense * w->dobj; return 0;
    case TVK_CB_BARRIER_PRIMINF: *out = std::sqrt(w->pres * w->pres + w->ubres * w->ubres); return 0;
    case TVK_CB_BARRIER_DUALINF: *out = w->dres; return 0;
    case TVK_CB_BARRIER_COMPL: *out = w->complval; return 0;
    default: return TVK_ERROR_CALLBACK;
  }
}

}  // namespace tvk
