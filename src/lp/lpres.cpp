#include "lp/lpres.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/model.h"

namespace tvk {

namespace {

bool factoredbasis(const Model *model) {
  const LpWork *lp = model->lpwork;
  return model->pdata && lp && (lp->lufactor || lp->lufactorquad);
}

// Readers of the stored solution and the condition measures, reached once
// the data they read exists.
int readstoredx(Model *model, const double *, int, int, const int *, double *) {
  return unbuilt(model->env, "primal values of the stored solution");
}

int readstoredpi(Model *model, int, int, int, const int *, double *, WorkCounter *) {
  return unbuilt(model->env, "duals of the stored solution");
}

int kappaexact(Model *model, double *, WorkCounter *) {
  return unbuilt(model->env, "exact condition number of the basis");
}

int n2kappa(Model *model, double *) { return unbuilt(model->env, "2-norm condition estimate of the basis"); }

}  // namespace

int getlpxslack(Model *model, double *, double *) {
  return unbuilt(model->env, "primal values and slacks of an LP result");
}

int savelpsolution(Model *model) { return unbuilt(model->env, "snapshots of LP solutions"); }

int getlpslack(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "slacks of the LP working record");
}

int getlprc(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "reduced costs of the LP working record");
}

int getstoredx(Model *model, int first, int count, const int *list, double *out) {
  const InteriorSol *s = model->interiorsol;
  const SolQuality *q = model->solquality;
  const double *x = s && s->x ? s->x : q ? q->barx : nullptr;
  if (!x) return datanotavailable(model);
  return readstoredx(model, x, first, count, list, out);
}

int getstoredslack(Model *model, int, int, int, const int *, double *) {
  return unbuilt(model->env, "slacks of the stored solution");
}

int getstoredrc(Model *model, int, int, const int *, double *, WorkCounter *) {
  return unbuilt(model->env, "reduced costs of the stored solution");
}

int getstoredpi(Model *model, int offset, int first, int count, const int *list, double *out, WorkCounter *work) {
  // Without kept duals only a caller with a work counter may have them
  // derived (quadratic-constraint duals); the others find nothing.
  const InteriorSol *s = model->interiorsol;
  const SolQuality *q = model->solquality;
  if (!(s && s->pi) && !(q && q->barpi) && !work) return datanotavailable(model);
  return readstoredpi(model, offset, first, count, list, out, work);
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

int getkappaexact(Model *model, double *out, WorkCounter *work) {
  if (!factoredbasis(model)) return datanotavailable(model);
  return kappaexact(model, out, work);
}

// The 2-norm estimate also takes the dual steepest-edge weights.
int getn2kappa(Model *model, double *out) {
  if (!factoredbasis(model) || !(model->lpwork->dualpricing || model->lpwork->dualpricingquad)) return datanotavailable(model);
  return n2kappa(model, out);
}

}  // namespace tvk
