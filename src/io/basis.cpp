// Basis, scaling and norm files.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int readbasisfile(Model *model, const char *) { return unbuilt(model->env, "reading basis files"); }

int writebasisfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing basis files"); }

int readscalingfile(Model *model, const char *) { return unbuilt(model->env, "reading scaling files"); }

int writescalingfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing scaling files"); }

int readnormfile(Model *model, const char *) { return unbuilt(model->env, "reading norm files"); }

int writenormfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing norm files"); }

}  // namespace tvk
