#include "env/errors.h"
#include "iis/iis.h"
#include "model/model.h"

namespace tvk {

int computeiis(Model *model) { return unbuilt(model->env, "IIS computation"); }

}  // namespace tvk
