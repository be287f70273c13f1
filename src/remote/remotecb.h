// Callback services of remote models and asynchronous optimisations.
#pragma once

namespace tvk {

struct CallbackData;
struct Model;

// A callback query of a remote model, answered by the server.
int remotecbget(Model *model, int where, int what, void *result);
// An early-end request of a remote model, forwarded to the server.
int remotecbproceed(Model *model);
// Copies the progress of the call into the model's asynchronous record.
int storeasyncprogress(Model *model, CallbackData *cb, int where);

}  // namespace tvk
