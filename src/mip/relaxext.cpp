/*
 * Frees a MIP record's symmetry data.
 */
#include "mip/relaxext.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "symmetry/symmrec.h"

namespace tvk {

void freesymmetry(Env *env, MipWork *mip) {
  // The argument's type selects another overload, so this is no recursion.
  freesymmetry(env, &mip->symmetry);
  freesymmchain(env, &mip->symmchain);
}

}  // namespace tvk
