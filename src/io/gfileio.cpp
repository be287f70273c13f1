// The two entries of the file layer that output handles call and that still
// answer "Unsupported operation".
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "runtime/gfile.h"

namespace tvk {

int writefile(Model *model, const char *) {
  return unbuilt(model ? model->env : nullptr, "writing model files is not available in this build");
}

int writetoolfor(Env *env, const char *, ToolCommand *, char *) {
  return unbuilt(env, "writing compressed files is not available in this build");
}

}  // namespace tvk
