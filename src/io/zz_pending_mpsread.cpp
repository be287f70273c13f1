// TEMPORARY definitions of two calls the MPS reader makes that no area
// provides yet. The lead deletes this file and zz_pending_mpsread.h once
// the owning areas have them.
//
// genconstrtypefromname is a plain lookup in the general-constraint store's
// own name table with no environment to report through; a body that only
// refused would make every GENCONS block unreadable, so it looks the name
// up until the store's version replaces it.
#include "io/zz_pending_mpsread.h"

#include <cstring>

#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"

namespace tvk {

int genconstrtypefromname(const char *name) {
  for (int k = 0; k < NUM_GENCONSTR_TYPES; k++)
    if (std::strcmp(name, genconsnames[k]) == 0) return k;
  return std::strcmp(name, "SIGNPOW") == 0 ? 19 : -1;
}

int addnlconstr(Model *model, const char *, int, char, int, int, int, const int *, const double *, double) {
  return unbuilt(model ? model->env : nullptr, "adding nonlinear constraints");
}

}  // namespace tvk
