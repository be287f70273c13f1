#include "env/evalobj.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int evalobj(Model *model, const double *, double *) { return unbuilt(model->env, "solution evaluation"); }

}  // namespace tvk
