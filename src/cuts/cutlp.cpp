// The cut LP of the MIR aggregation separator.
#include "cuts/mir.h"
#include "env/errors.h"
#include "mip/mipwork.h"

namespace tvk {

int mircutlp(MirAggWork *w, int, int32_t *, double *, int *, WorkCounter *) {
  return unbuilt(w->env, "the MIR cut LP");
}

}  // namespace tvk
