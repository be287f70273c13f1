// TEMPORARY stand-ins for services of other folders that the MPS writer
// calls (see zz_pending_mpswrite.h); delete this file when the owners'
// versions are merged. None of them is reached by a model that this build
// can make: no general or nonlinear constraints exist yet, and the writer
// asks for the row-wise copy only for quadratic and bilinear constraints.
#include "io/zz_pending_mpswrite.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

namespace {
Env *envof(Model *model) { return model ? model->env : nullptr; }
}  // namespace

const char *genconstrtypename(int) {
  unbuilt(nullptr, "general-constraint type names");
  return nullptr;
}
int formatgenconstrname(Model *model, int, char *) { return unbuilt(envof(model), "general-constraint names"); }
int getgenconstrnl(Model *model, int, int *, int *, int **, double **, int **) {
  return unbuilt(envof(model), "NL general constraints");
}
int getgenconstrpwl(Model *model, int, int *, int *, int *, double **, double **) {
  return unbuilt(envof(model), "PWL general constraints");
}
int getgenconstrfunc(Model *model, int, int *, int *, double *, int *, double **, int *, double *, double *, double *,
                     int *) {
  return unbuilt(envof(model), "function general constraints");
}
int buildrowmatrix(Model *model) { return unbuilt(envof(model), "row-wise copy of the constraint matrix"); }

const char *nlfunctypename(int) {
  unbuilt(nullptr, "nonlinear function type names");
  return nullptr;
}
int nlconstrisexpr(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return 0;
}
NlExpr *nlconstrexpr(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return nullptr;
}
int nlconstrresvar(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return -1;
}
char nlconstrsense(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return '=';
}
void formatnlconstrname(const NlConstr *, char *buffer) {
  unbuilt(nullptr, "nonlinear-constraint names");
  buffer[0] = '\0';
}
int getnlconstrdata(const NlConstr *, int *, char *, int *, int *, double *, int *, double **) {
  return unbuilt(nullptr, "nonlinear-constraint records");
}
int getexprarrays(const NlExpr *, int *, int **, double **, int **) {
  return unbuilt(nullptr, "nonlinear expressions");
}

}  // namespace tvk

using namespace tvk;

extern "C" {
int TVKgetgenconstrMax(TVKmodel *h, int, int *, int *, int *, double *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "MAX general constraints");
}
int TVKgetgenconstrMin(TVKmodel *h, int, int *, int *, int *, double *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "MIN general constraints");
}
int TVKgetgenconstrAbs(TVKmodel *h, int, int *, int *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "ABS general constraints");
}
int TVKgetgenconstrAnd(TVKmodel *h, int, int *, int *, int *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "AND general constraints");
}
int TVKgetgenconstrOr(TVKmodel *h, int, int *, int *, int *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "OR general constraints");
}
int TVKgetgenconstrNorm(TVKmodel *h, int, int *, int *, int *, double *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "NORM general constraints");
}
int TVKgetgenconstrIndicator(TVKmodel *h, int, int *, int *, int *, int *, double *, char *, double *) {
  return unbuilt(envof(reinterpret_cast<Model *>(h)), "indicator constraints");
}
}
