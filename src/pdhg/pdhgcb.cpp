#include "pdhg/pdhgcb.h"

#include "model/callback.h"
#include "pdhg/pdhgwork.h"
#include "torvek_c.h"

namespace tvk {

// The where data of a PDHG callback is the run's work record.
int pdhgcbget(CallbackData *cb, int what, double *result) {
  const auto *w = static_cast<const PdhgWork *>(cb->wheredata);
  if (!w) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return pdhgcbvalue(w, what, result);
}

}  // namespace tvk
