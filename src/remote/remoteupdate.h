// The model update of a remote model and its API recording.
#pragma once

namespace tvk {

struct Model;

// Sends the whole queue of a remote model to its server.
int remoteupdatemodel(Model *model);
// Records an update call, and the model's sizes after it.
int recordmodelupdate(Model *model);
int recordmodelsize(Model *model);

}  // namespace tvk
