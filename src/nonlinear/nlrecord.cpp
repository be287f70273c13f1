// Keywords of the nonlinear function types as the file formats print them.
#include "nonlinear/nlrecord.h"

#include "model/genconstr.h"
#include "nonlinear/nlfuncs.h"

namespace tvk {

const char *nlfunctypename(int type) {
  if (type == FT_SIGNPOW) return "SIGNPOW";
  if (type >= FT_POLY && type < NUM_GENCONSTR_TYPES) return genconsnames[type];
  return nullptr;
}

}  // namespace tvk
