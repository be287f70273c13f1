// TEMPORARY definitions of calls the MPS reader makes that other branches
// are building (model changes, general constraints, nonlinear records,
// piecewise-linear objectives, the model update). The lead deletes this
// file and zz_pending_mpsread.h at merge.
//
// The two name lookups at the end are plain table lookups with no
// environment to report through; a body that only refused would make every
// GENCONS block unreadable, so they hold the tables of the type and opcode
// names until the owning area's versions replace them.
#include "io/zz_pending_mpsread.h"

#include <cstring>

#include "env/errors.h"
#include "model/model.h"
#include "runtime/export.h"

namespace {

tvk::Env *envof(TVKmodel *model) {
  auto *m = reinterpret_cast<tvk::Model *>(model);
  return m ? m->env : nullptr;
}

}  // namespace

TVK_API int TVKaddsos(TVKmodel *model, int, int, const int *, const int *, const int *, const double *) {
  return tvk::unbuilt(envof(model), "adding SOS constraints");
}

TVK_API int TVKaddqconstr(TVKmodel *model, int, const int *, const double *, int, const int *, const int *,
                          const double *, char, double, const char *) {
  return tvk::unbuilt(envof(model), "adding quadratic constraints");
}

TVK_API int TVKaddgenconstrMax(TVKmodel *model, const char *, int, int, const int *, double) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrMin(TVKmodel *model, const char *, int, int, const int *, double) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrAbs(TVKmodel *model, const char *, int, int) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrAnd(TVKmodel *model, const char *, int, int, const int *) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrOr(TVKmodel *model, const char *, int, int, const int *) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrNorm(TVKmodel *model, const char *, int, int, const int *, double) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrNL(TVKmodel *model, const char *, int, int, const int *, const double *, const int *) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKaddgenconstrIndicator(TVKmodel *model, const char *, int, int, int, const int *, const double *, char,
                                     double) {
  return tvk::unbuilt(envof(model), "adding indicator constraints");
}

TVK_API int TVKaddgenconstrPWL(TVKmodel *model, const char *, int, int, int, const double *, const double *) {
  return tvk::unbuilt(envof(model), "adding general constraints");
}

TVK_API int TVKsetpwlobj(TVKmodel *model, int, int, const double *, const double *) {
  return tvk::unbuilt(envof(model), "piecewise-linear objectives");
}

TVK_API int TVKupdatemodel(TVKmodel *model) { return tvk::unbuilt(envof(model), "the model update"); }

namespace tvk {

int addconstrinternal(Env *env, Model *, int, const int *, const double *, int, int, char, double, double,
                      const char *, int) {
  return unbuilt(env, "adding bilinear constraints");
}

int addgenconstrfunc(Model *model, const char *, int, int, int, int, const double *, int, double, double, double,
                     double, int) {
  return unbuilt(model ? model->env : nullptr, "adding function constraints");
}

int addnlconstr(Model *model, const char *, int, char, int, int, int, const int *, const double *, double) {
  return unbuilt(model ? model->env : nullptr, "adding nonlinear constraints");
}

int genconstrtypefromname(const char *name) {
  static const char *const names[] = {"MAX", "MIN", "ABS",  "AND", "OR",  "NORM", "NL",  "INDICATOR",
                                      "PWL", "POLY", "EXP", "EXPA", "LOG", "LOGA", "POW", "SIN",
                                      "COS", "TAN",  "LOGISTIC"};
  for (int k = 0; k < 19; k++)
    if (std::strcmp(name, names[k]) == 0) return k;
  return std::strcmp(name, "SIGNPOW") == 0 ? 19 : -1;
}

int opcodefromname(const char *name) {
  static const char *const names[] = {"CONSTANT", "VARIABLE", "PLUS", "MINUS", "MULTIPLY", "DIVIDE", "UMINUS",
                                      "SQUARE",   "SQRT",     "SIN",  "COS",   "TAN",      "POW",    "EXP",
                                      "LOG",      "LOG2",     "LOG10", "LOGISTIC", "TANH", "SIGNPOW"};
  for (int k = 0; k < 20; k++)
    if (std::strcmp(name, names[k]) == 0) return k;
  return -1;
}

}  // namespace tvk
