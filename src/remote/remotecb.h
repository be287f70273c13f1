// Callback services of remote models and asynchronous optimisations.
#pragma once

namespace tvk {

struct CallbackData;
struct Model;

// A callback query of a remote model, answered by the server.
int remotecbget(Model *model, int where, int what, void *result);
// An early-end request of a remote model, forwarded to the server.
int remotecbproceed(Model *model);
// A callback solution of a remote model, sent to the server; its result.
int remotecbsolution(Model *model, const double *x);
// A lazy constraint of a remote model, buffered until the callback returns.
int remotecblazy(Model *model, int len, const int *ind, const double *val, char sense, double rhs);
// A request to stop pass objnum of a remote model's multi-objective run,
// sent to the server.
int remotecbstoponemultiobj(Model *model, int objnum);

}  // namespace tvk
