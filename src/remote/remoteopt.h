// Optimisation of a model that lives on a server, and its API recording.
#pragma once

namespace tvk {

struct Model;

// Optimises a remote model on its server. 0 or an error code.
int remoteoptimize(Model *model);
// Computes an IIS of a remote model on its server. 0 or an error code.
int remotecomputeiis(Model *model);
// Records an optimize call, and the result attributes after it.
int recordoptimize(Model *model);
int recordresult(Model *model);
// Records a computeIIS call.
int recordcomputeiis(Model *model);

}  // namespace tvk
