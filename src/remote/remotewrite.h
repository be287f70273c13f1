// Writes of a model that lives on a compute server, and writes in an API
// recording.
#pragma once

#include "remote/remoteupdate.h"  // recordmodelupdate

namespace tvk {

struct Model;

// Has the server write the file and stores the text it sends back under
// the given name.
int remotewrite(Model *model, const char *filename);
// Records the model's pending changes, and a write call with its name.
int recordwrite(Model *model, const char *filename);

}  // namespace tvk
