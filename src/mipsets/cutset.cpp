#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int newcutpool(MipWork *mip, CutPool **out) {
  *out = nullptr;
  return unbuilt(mipenv(mip), "the MIP cut pool");
}

void freecutpool(Env *env, CutPool **pool) {
  if (*pool) unbuilt(env, "the MIP cut pool");
}

int cutpoolcount(Env *env, const CutPool *, int *count) {
  *count = 0;
  return unbuilt(env, "the MIP cut pool");
}

int getpoolcut(Env *env, CutPool *, int, CutView *out) {
  *out = CutView{};
  return unbuilt(env, "the cuts of the MIP cut pool");
}

int addpoolcut(MipWork *mip, int, const int32_t *, const double *, char, int, double, WorkCounter *) {
  return unbuilt(mipenv(mip), "adding cuts to the MIP cut pool");
}

int getcutviol(Env *env, const CutPool *, int, const double *, double *viol) {
  *viol = 0.0;
  return unbuilt(env, "the violation of MIP cuts");
}

}  // namespace tvk
