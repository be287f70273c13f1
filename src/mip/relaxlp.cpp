#include "mip/relaxlp.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "node/node.h"

namespace tvk {

int buildrelaxmodel(MipWork *mip, int, int, Model **lp) {
  *lp = nullptr;
  return unbuilt(mipenv(mip), "the relaxation model of the MIP search");
}

void freerelaxmodel(MipRelax *relax) {
  if (relax && relax->lpmodel) freemodelinternal(&relax->lpmodel);
  if (relax) relax->lpmodel = nullptr;
}

int relaxchgbounds(NodeHandle *, MipRelax *relax, int n, const int32_t *cols, const char *senses,
                   const double *values, WorkCounter *counter) {
  if (n <= 0) return 0;
  if (int rc = chgbounds(relax->lpmodel, n, cols, values, senses)) return rc;
  if (counter) counter->work += 7.0 * n;
  if (relax->adaptrows) return queueadaptrows(relax->lpmodel->env, relax->adaptrows, n, cols, senses, values, counter);
  return 0;
}

int newadaptcons(Env *env, AdaptCons **set, MipWork *, WorkCounter *) {
  *set = nullptr;
  return unbuilt(env, "the adaptive rows of a MIP relaxation");
}

void freeadaptcons(Env *env, AdaptCons **set) {
  if (set && *set) unbuilt(env, "the adaptive rows of a MIP relaxation");
}

int queueadaptrows(Env *env, AdaptCons *, int, const int32_t *, const char *, const double *, WorkCounter *) {
  return unbuilt(env, "the adaptive rows of a MIP relaxation");
}

}  // namespace tvk

namespace tvk {

int isbilinrowlinear(Model *model, int, const double *, const double *, int *linear) {
  *linear = 0;
  return unbuilt(model->env, "bilinear rows under node bounds");
}

int checkbilinrow(Model *model, int, const double *, const double *, int *holds) {
  *holds = 0;
  return unbuilt(model->env, "bilinear rows under node bounds");
}

int nlconstrfeasible(Model *model, int, const double *, const double *, int *feasible) {
  *feasible = 0;
  return unbuilt(model->env, "nonlinear constraints under node bounds");
}

int nlconstrcols(Model *model, int, int *argcol, int *rescol) {
  *argcol = *rescol = -1;
  return unbuilt(model->env, "the columns of nonlinear constraints");
}

}  // namespace tvk

namespace tvk {

int solverelax(NodeHandle **, WorkerContext *, MipRelax *relax, int, int, int, int, int, int, int, void *,
               WorkCounter *) {
  return unbuilt(mipenv(relax->mip), "solving node relaxations");
}

}  // namespace tvk
