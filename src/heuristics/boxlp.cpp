// A box of column bounds as one LP, and the check of candidate points of
// the sub-MIP heuristics.
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "heuristics/boxlp.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "node/node.h"

namespace tvk {

int solveboxlp(int, NodeHandle *node, WorkerContext *, const double *, const double *, int, double *bestobj,
               int *status, double, int, WorkCounter *) {
  if (bestobj) *bestobj = 1e100;
  if (status) *status = 0;
  return unbuilt(mipenv(node->data->mip), "the box LP solve");
}

int solveboxnode(int, NodeHandle *node, WorkerContext *, NodeHandle *, MipRelax *, double *bestobj, int *status,
                 int *preempted, WorkCounter *) {
  if (bestobj) *bestobj = 1e100;
  if (status) *status = 0;
  if (preempted) *preempted = 0;
  return unbuilt(mipenv(node->data->mip), "the box LP node solve");
}

int checksubmippoint(int code, NodeHandle *node, WorkerContext *worker, int, const double *x,
                     double *bestobj, int repair, WorkCounter *counter) {
  if (bestobj) *bestobj = 1e100;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  double obj = 0;
  evalobj(model, x, &obj);
  if (obj > getworkercutoff(worker, mip)) return 0;
  double viol = 0, intviol = 0;
  maxsolvioidx(model, x, 0, &viol, nullptr, &intviol, nullptr, 0);
  Env *env = model->env;
  if (viol <= env->FeasibilityTol && intviol <= env->IntFeasTol)
    return addheursol(node, worker, x, code, bestobj, counter, obj);
  if (!repair) return 0;
  return unbuilt(env, "the LP repair of a candidate point");
}

}  // namespace tvk
