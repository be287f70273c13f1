#include "mip/relaxext.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "symmetry/orbits.h"

namespace tvk {

void freesymmetry(Env *env, MipWork *mip) {
  freesymmetryrec(env, &mip->symmetry);
  if (mip->symmchain) unbuilt(env, "chains of symmetry records");
}

}  // namespace tvk
