// Global bound changes recorded by node processing; the global bound set
// replaces these bodies.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int addglobalbdchg(MipWork *mip, int, char, WorkCounter *, double) {
  return unbuilt(mipenv(mip), "global bound changes");
}

int flushglobalbdchgs(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "global bound changes"); }

}  // namespace tvk
