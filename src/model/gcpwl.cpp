// MIP form of piecewise-linear relations.
#include "env/errors.h"
#include "model/gctranslate.h"

namespace tvk {

int gctranslatepwl(GcTranslate &t, int, int, int, const double *, const double *, double, double) {
  return unbuilt(t.env, "MIP forms of piecewise-linear relations");
}

}  // namespace tvk
