// MIP forms of NORM and INDICATOR constraints.
#include "env/errors.h"
#include "model/gctranslate.h"

namespace tvk {

int gctranslatenorm(GcTranslate &t, const GenConstr *) { return unbuilt(t.env, "MIP forms of NORM constraints"); }
int gctranslatenorm1(GcTranslate &t, int, int, const int *, const double *) {
  return unbuilt(t.env, "MIP forms of NORM constraints");
}
int gctranslatenorminf(GcTranslate &t, int, int, const int *, const double *) {
  return unbuilt(t.env, "MIP forms of NORM constraints");
}
int gctranslateindicator(GcTranslate &t, const GenConstr *) {
  return unbuilt(t.env, "MIP forms of INDICATOR constraints");
}

}  // namespace tvk
