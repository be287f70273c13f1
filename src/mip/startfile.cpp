#include "mip/startfile.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int readstartfile(Model *model, const char *) { return unbuilt(model->env, "reading MIP start files"); }

int readpriorityfile(Model *model, const char *) { return unbuilt(model->env, "reading priority files"); }

int writestartfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing MIP start files"); }

int writepriorityfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing priority files"); }

}  // namespace tvk
