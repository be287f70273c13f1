#include "remote/remoteupdate.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remoteupdatemodel(Model *model) { return unbuilt(model->env, "updating a model on a server"); }

int writechangerecords(Model *model, ClientRec *, int) { return unbuilt(model->env, "model change records"); }

}  // namespace tvk
