#include "remote/remotenodes.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotetakeopennodes(Model *model, int, int *, uint64_t *, void **, double *) {
  return unbuilt(model->env, "open-node transfer with a server");
}

int remoteaddflatnodes(Model *model, uint64_t, const void *) {
  return unbuilt(model->env, "open-node transfer with a server");
}

int remotediscardopennodes(Model *model) { return unbuilt(model->env, "open-node transfer with a server"); }

int remotecountopennodes(Model *model, uint64_t *, double) {
  return unbuilt(model->env, "open-node transfer with a server");
}

}  // namespace tvk
