#include "remote/remotequery.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotegetcoeff(Model *model, int, int, double *) { return unbuilt(model->env, "queries of remote models"); }

int remotegetvars(Model *model, size_t *, size_t *, int *, double *, int, int) {
  return unbuilt(model->env, "queries of remote models");
}

int remotegetconstrs(Model *model, size_t *, size_t *, int *, double *, int, int) {
  return unbuilt(model->env, "queries of remote models");
}

int remotegetsos(Model *model, int *, int *, int *, int *, double *, int, int) {
  return unbuilt(model->env, "queries of remote models");
}

int remotegetq(Model *model, int *, int *, int *, double *) { return unbuilt(model->env, "queries of remote models"); }

int remotegetqconstr(Model *model, int, int *, int *, double *, int *, int *, int *, double *) {
  return unbuilt(model->env, "queries of remote models");
}

int remotegetpwlobj(Model *model, int, int *, double *, double *) {
  return unbuilt(model->env, "queries of remote models");
}

int remotegetgenconstr(Model *model, int, int, const GenConstrOut *) {
  return unbuilt(model->env, "queries of remote models");
}

}  // namespace tvk
