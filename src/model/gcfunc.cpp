// Piecewise-linear approximation of function constraints.
#include "env/errors.h"
#include "model/gctranslate.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int gctranslatefunc(GcTranslate &t, const GenConstr *) {
  return unbuilt(t.env, "piecewise-linear approximation of function constraints");
}
double gcnextsplit(int, int, const double *, double, double, double hi, int *code) {
  *code = 1;
  return hi;
}
int gcfuncbreakpoints(Env *env, PresolveModel *, int, int, const double *, int, double *, double *, double, double,
                      double, double, double, double, double, int *, int64_t *) {
  return unbuilt(env, "piecewise-linear approximation of function constraints");
}
int gcfuncbounds(GcTranslate &t, int *counted) {
  *counted = 0;
  const ProblemData *pd = t.model->pdata;
  for (int i = 0; i < pd->numgenconstrs; i++)
    if (gcapproximated(t.env, pd->genconstrs[i])) return unbuilt(t.env, "bounds of approximated function constraints");
  return 0;
}
int gcpiecebudget(GcTranslate &t) { return unbuilt(t.env, "the piece budget of approximated function constraints"); }

}  // namespace tvk
