#include "env/env.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

int solvemip(Model *model, WorkCounter *) { return unbuilt(model->env, "the MIP search"); }

int solvemipimprove(Model *model, WorkCounter *) { return unbuilt(model->env, "the MIP improvement phase"); }

int prerestartallowed(const Env *env) {
  return env->TORV_PAR_MIPLIM < 1e100 && env->Presolve != 0 && env->TORV_PAR_PREMAKEEQ == 0 ? 1 : 0;
}

}  // namespace tvk
