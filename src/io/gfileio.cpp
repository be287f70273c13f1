// What output handles need of the file layer before that layer exists:
// the compression code of a name, and the two entries that still answer
// "Unsupported operation".
#include <cctype>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "runtime/gfile.h"

namespace tvk {

int getzipcode(const char *name) {
  static const char *const zip[] = {"", ".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
  if (!name) return 0;
  const char *dot = std::strrchr(name, '.');
  if (!dot) return 0;
  size_t n = std::strlen(dot);
  for (int code = 1; code <= 6; code++) {
    if (std::strlen(zip[code]) != n) continue;
    size_t i = 0;
    while (i < n && std::tolower(static_cast<unsigned char>(dot[i])) == zip[code][i]) i++;
    if (i == n) return code;
  }
  return 0;
}

int writefile(Model *model, const char *) {
  return unbuilt(model ? model->env : nullptr, "writing model files is not available in this build");
}

int writetoolfor(Env *env, const char *, ToolCommand *, char *) {
  return unbuilt(env, "writing compressed files is not available in this build");
}

}  // namespace tvk
