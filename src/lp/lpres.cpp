#include "lp/lpres.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getlpxslack(Model *model, double *, double *) {
  return unbuilt(model->env, "primal values and slacks of an LP result");
}

int getlpslack(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "slacks of the LP working record");
}

int getlprc(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "reduced costs of the LP working record");
}

int getstoredx(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "primal values of the stored solution");
}

int getstoredslack(Model *model, int, int, int, const int *, double *) {
  return unbuilt(model->env, "slacks of the stored solution");
}

int getstoredrc(Model *model, int, int, const int *, double *, WorkCounter *) {
  return unbuilt(model->env, "reduced costs of the stored solution");
}

int getstoredpi(Model *model, int, int, int, const int *, double *, WorkCounter *) {
  return unbuilt(model->env, "duals of the stored solution");
}

int getbasishead(Model *model, const int32_t **head) {
  *head = nullptr;
  return unbuilt(model->env, "basis head of the LP factor");
}

template <class T> int basiskappa(Model *model, double *, WorkCounter *) {
  return unbuilt(model->env, "condition estimate of the basis");
}
template int basiskappa<double>(Model *model, double *out, WorkCounter *work);
template int basiskappa<__float128>(Model *model, double *out, WorkCounter *work);

int getkappaexact(Model *model, double *, WorkCounter *) {
  return unbuilt(model->env, "exact condition number of the basis");
}

int getn2kappa(Model *model, double *) { return unbuilt(model->env, "2-norm condition estimate of the basis"); }

}  // namespace tvk
