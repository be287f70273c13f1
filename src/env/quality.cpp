#include "env/quality.h"

#include "env/env.h"
#include "env/errors.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/model.h"

namespace tvk {

int computeslack(Model *model, const double *, double *, int) { return unbuilt(model->env, "solution evaluation"); }
int computerowactivity(Model *model, const double *, double *) { return unbuilt(model->env, "solution evaluation"); }
int computeqcslack(Model *model, const double *, double *) { return unbuilt(model->env, "solution evaluation"); }
int computebilinslack(Model *model, const double *, double *) { return unbuilt(model->env, "solution evaluation"); }
int bilinslackparts(Model *model, const double *, int, double *, double *, double *, double *) {
  return unbuilt(model->env, "solution evaluation");
}
int constrvio(Model *model, const double *, int, double *) { return unbuilt(model->env, "solution evaluation"); }
int qconstrvio(Model *model, const double *, int, double *) { return unbuilt(model->env, "solution evaluation"); }
int bilinearvio(Model *model, const double *, int, double *, double *) {
  return unbuilt(model->env, "solution evaluation");
}
int maxqconstrvio(Model *model, const double *, double *, int *) { return unbuilt(model->env, "solution evaluation"); }
int maxbilinearvio(Model *model, const double *, double *, int *) { return unbuilt(model->env, "solution evaluation"); }
int maxbndconstrvio(Model *model, const double *, int, double *, int *, int, double) {
  return unbuilt(model->env, "solution evaluation");
}
int maxconstrvio(Model *model, const double *, int, double *, int, double) {
  return unbuilt(model->env, "solution evaluation");
}
int maxintviotol(Model *model, const double *, double *, int *, double) {
  return unbuilt(model->env, "solution evaluation");
}
int maxintvio(Model *model, const double *, double *) { return unbuilt(model->env, "solution evaluation"); }
int maxsolvio(Model *model, const double *, int, double *, double *, int) {
  return unbuilt(model->env, "solution evaluation");
}
int maxsolvioidx(Model *model, const double *, int, double *, int *, double *, int *, int) {
  return unbuilt(model->env, "solution evaluation");
}
int sosvio(Model *model, const double *, const double *, const double *, int, double *) {
  return unbuilt(model->env, "solution evaluation");
}
int issolfeasible(Model *model, const double *, int *) { return unbuilt(model->env, "solution evaluation"); }
int roundintsol(Model *model) { return unbuilt(model->env, "solution evaluation"); }
int computereducedcosts(Model *model, const double *, double *, const double *, const double *) {
  return unbuilt(model->env, "solution evaluation");
}
int evalsolquality(Model *model, const double *, const double *, const double *, const double *, SolQuality *) {
  return unbuilt(model->env, "quality measures of a stored solution");
}
int solqualitycurrent(Env *env, const SolQuality *quality) {
  if (!quality || quality->level <= 0) return 0;
  if (quality->level >= 2) return 1;
  return env->OutputFlag < 0 || (env->OutputFlag == 0 && !hasactivecallback(env)) ? 1 : 0;
}

}  // namespace tvk
