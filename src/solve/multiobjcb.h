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
// Actions of a callback on a multi-objective model, applied by the driver
// to the objective in progress: a parameter change (type 1 int, 2 double,
// 0 text), a solution, and a cut (flags 0) or lazy constraint (flags 16).
int multiobjcbsetparam(CallbackData *cb, const char *name, int type, int ivalue, double dvalue, const char *text);
int multiobjcbsolution(CallbackData *cb, const double *x, double *objval);
int multiobjcbaddrow(CallbackData *cb, int flags, int len, const int *ind, const double *val, char sense, double rhs);
// The callback the driver installs on its pass environments to relay the
// passes' progress to the host.
int multiobjrelaycb(TVKmodel *model, void *cbdata, int where, void *usrdata);

}  // namespace tvk
