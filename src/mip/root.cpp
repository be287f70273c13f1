#include "mip/root.h"

#include "env/errors.h"
#include "mip/mipwork.h"

namespace tvk {

int impliedintanalysis(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the implied-integer analysis"); }

int netimpliedanalysis(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the network implied-integer analysis"); }

int coltypeanalysis(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the general-integer analysis"); }

int dualimplbranchanalysis(MipWork *mip, WorkCounter *) {
  return unbuilt(mipenv(mip), "the dual implied-branching analysis");
}

int deriveimplbds(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "variable-bound implications"); }

int dualimpliedbounds(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the implied-bound analysis"); }

int addcancelrows(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "cancelling row pairs"); }

int findduelingvubs(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "dueling variable bounds"); }

int setuplazycons(MipWork *mip, Model *, WorkCounter *) { return unbuilt(mipenv(mip), "lazy constraints of the search"); }

int restartworthwhile(Env *env, MipWork *, int *worthwhile) {
  *worthwhile = 0;
  return unbuilt(env, "the restart test of root processing");
}

int requestrestart(MipWork *mip, int) { return unbuilt(mipenv(mip), "restart requests"); }

int propagaterowbds(MipWork *mip, NodeHandle *, int, const int32_t *, const double *, int *propagated, WorkCounter *,
                    double) {
  *propagated = 0;
  return unbuilt(mipenv(mip), "bound propagation from proof rows");
}

int processroot(NodeHandle **, MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "root node processing"); }

int deciderestart(MipWork *mip) { return unbuilt(mipenv(mip), "the restart test of the search"); }

int checkrestartnumerics(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the restart test of the search"); }

int restartsearch(MipWork *mip, MipRelax *, WorkCounter *) { return unbuilt(mipenv(mip), "restarting the search"); }

int completestartsol(Model *model, const double *, double *, double *objective, int, WorkCounter *, double) {
  *objective = 1e100;
  return unbuilt(model->env, "completing partial solutions");
}

}  // namespace tvk
