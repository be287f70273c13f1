// Attribute reads of remote models and of models with an asynchronous
// optimisation in flight, as the typed attribute calls hand them over.
// The name lookups of remote models are in remote/remotequery.h.
#pragma once

namespace tvk {

struct Model;

// Non-zero while an asynchronous optimisation of this model runs on a
// server (the local ones answer through remote/async.h).
int isasyncrunning(Model *model);
// An element, range or list read of a remote model from its attribute cache.
int getcachedattr(Model *model, const char *name, int type, int first, int len, const int *list, void *values);
// One scalar attribute of a remote model, fetched from the server.
int remotegetattr(Model *model, const char *name, int type, void *value);
// 1 when the server reports the attribute available, else 0.
int remoteisattravailable(Model *model, const char *name);

}  // namespace tvk
