// Callback actions the invoker performs on the host's behalf.
#pragma once

namespace tvk {

struct CallbackData;

// Hands a solution the host queued earlier to the search of the MIPNODE
// call in progress.
int cbinjectsolution(CallbackData *cb, const double *x);

}  // namespace tvk
