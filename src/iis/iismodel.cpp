#include "iis/iis.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int iismodel(Model *model, Model **submodel) {
  *submodel = nullptr;
  return unbuilt(model->env, "the IIS submodel");
}

}  // namespace tvk
