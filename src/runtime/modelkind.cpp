#include "runtime/modelkind.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int isqp(Model *model) { return unbuilt(model ? model->env : nullptr, "model-kind predicates"); }

}  // namespace tvk
