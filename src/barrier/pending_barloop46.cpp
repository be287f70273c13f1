// Stand-ins for barrier entries that are not built yet.
#include "barrier/pending_barloop46.h"

#include "barrier/barwork.h"

namespace tvk {

// The iterative Newton solver does not exist yet, so the decision is
// always "off": every Newton system is solved with the factor.
void updateiterativemode(Model *, BarrierWork *work, BarrierFactor *) { work->iterativemode = 0; }

}  // namespace tvk
