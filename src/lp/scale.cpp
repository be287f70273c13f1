#include "lp/scale.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int scalemodel(Model *model, int) { return unbuilt(model->env, "scaling problem data"); }

}  // namespace tvk
