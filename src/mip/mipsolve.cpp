#include "env/env.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

int solvemip(Model *model, WorkCounter *) { return unbuilt(model->env, "the MIP search"); }

int solvemipimprove(Model *model, WorkCounter *) { return unbuilt(model->env, "the MIP improvement phase"); }

int modelpruneobj(Model *model, double *) { return unbuilt(model->env, "the pruning objective of the MIP search"); }

int isgapclosed(Env *env, double, double, int *) { return unbuilt(env, "the gap test of the MIP search"); }

int relaxrowbasis(Env *env, MipWork *, const int **status, const double **values) {
  *status = nullptr;
  *values = nullptr;
  return unbuilt(env, "the relaxation of the MIP working record");
}

int formatlognum(Env *env, char *buf, int, double) {
  buf[0] = '\0';
  return unbuilt(env, "numbers of the MIP log");
}

int prerestartallowed(const Env *env) {
  return env->TORV_PAR_MIPLIM < 1e100 && env->Presolve != 0 && env->TORV_PAR_PREMAKEEQ == 0 ? 1 : 0;
}

}  // namespace tvk
