// MIP forms of MAX, MIN, ABS, AND and OR constraints.
#include "env/errors.h"
#include "model/gctranslate.h"

namespace tvk {

int gctranslatemaxmin(GcTranslate &t, int, int, const int *, const double *, double, int, const char *) {
  return unbuilt(t.env, "MIP forms of MAX, MIN, ABS, AND and OR constraints");
}

}  // namespace tvk
