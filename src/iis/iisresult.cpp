#include "iis/iisresult.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getiisresult(Model *model, const IisResult **out) {
  *out = nullptr;
  return unbuilt(model->env, "IIS results of a model");
}

}  // namespace tvk
