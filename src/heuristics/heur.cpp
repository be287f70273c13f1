#include "env/errors.h"
#include "heuristics/heuristics.h"
#include "heuristics/submiprepair.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/model.h"

namespace tvk {

int origmodelheurs(Model *model, WorkCounter *) { return unbuilt(model->env, "heuristics before presolve"); }

int partitionheur(Model *model, int, int, WorkCounter *) { return unbuilt(model->env, "the partition heuristic"); }

int runheuristics(NodeHandle *, WorkerContext *worker, MipRelax *, int, int32_t *, int32_t *, int32_t *, double *,
                  double, double, WorkTimer *, WorkTimer *, double *, WorkCounter *) {
  return unbuilt(mipenv(worker->mip), "the node heuristics");
}

int runblindheurs(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the blind heuristics"); }

int repairmipsol(MipWork *mip, double *x, double *objective, WorkCounter *counter) {
  return repairsolsubmip(mip, x, objective, counter);
}

int fixedchargeanalysis(MipWork *mip, int *applies, WorkCounter *) {
  *applies = 0;
  return unbuilt(mipenv(mip), "the fixed-charge analysis");
}

}  // namespace tvk
