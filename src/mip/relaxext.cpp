#include "mip/relaxext.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "symmetry/orbits.h"

namespace tvk {

int classifyqrows(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "types of quadratic rows"); }

void freeproducts(Env *env, MipWork *mip) {
  if (mip->products) unbuilt(env, "product-term records");
}

void freeadaptcons(Env *env, MipWork *mip) {
  if (mip->adaptmap || mip->adaptcons) unbuilt(env, "adaptive rows");
}

int cycledominance(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the cycle-dominance analysis"); }

void freesymmetry(Env *env, MipWork *mip) {
  freesymmetryrec(env, &mip->symmetry);
  if (mip->symmchain) unbuilt(env, "chains of symmetry records");
}

int getmccormickviols(MipWork *mip, WorkerContext *, NodeData *, WorkCounter *) {
  return unbuilt(mipenv(mip), "McCormick statistics of bilinear rows");
}

int rcfixpwl(MipWork *mip, NodeHandle *, BoundChangeList **, MipRelax *, int *count, WorkCounter *) {
  *count = 0;
  return unbuilt(mipenv(mip), "reduced-cost fixing of piecewise-linear objective terms");
}

}  // namespace tvk
