#include "mip/relax.h"

#include "env/errors.h"

namespace tvk {

int viewrelaxsolution(Env *env, MipRelax *, RelaxView *out) {
  *out = RelaxView{};
  return unbuilt(env, "the relaxation of the MIP search");
}

int setrelaxopttol(Env *env, MipRelax *, double) { return unbuilt(env, "the relaxation of the MIP search"); }

}  // namespace tvk
