#include "mip/varsubst.h"

#include "env/errors.h"
#include "mip/mipwork.h"

namespace tvk {

int addvarsubst(MipWork *mip, int, double, int, double) {
  return unbuilt(mipenv(mip), "the substitution list of the MIP search");
}

}  // namespace tvk
