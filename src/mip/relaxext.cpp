#include "mip/relaxext.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "symmetry/orbits.h"

namespace tvk {

int findpairvars(MipWork *mip, int *infeasible, WorkCounter *) {
  *infeasible = 0;
  return unbuilt(mipenv(mip), "pair variables");
}

void freepairvars(Env *env, MipWork *mip) {
  if (mip->pairvars) unbuilt(env, "pair variables");
}

void freeproducts(Env *env, MipWork *mip) {
  if (mip->products) unbuilt(env, "product-term records");
}

int cycledominance(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the cycle-dominance analysis"); }

void freesymmetry(Env *env, MipWork *mip) {
  freesymmetryrec(env, &mip->symmetry);
  if (mip->symmchain) unbuilt(env, "chains of symmetry records");
}

}  // namespace tvk
