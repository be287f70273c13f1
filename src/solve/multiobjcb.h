// What the callback layer asks of the multi-objective driver.
#pragma once

#include "torvek_c.h"

namespace tvk {

struct CallbackData;

// Answers queries while the record carries a multi-objective context, and
// the where-8 queries.
int multiobjcbget(CallbackData *cb, int what, void *result);
// An early end of the current pass, asked through TVKcbproceed.
int multiobjcbproceed(CallbackData *cb);
// The callback the driver installs on its pass environments to relay the
// passes' progress to the host.
int multiobjrelaycb(TVKmodel *model, void *cbdata, int where, void *usrdata);

}  // namespace tvk
