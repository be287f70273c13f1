// Scaling of the problem data: the scaling itself belongs to the LP layer;
// undoing it, with or without keeping the factors for re-use, is here.
#include "lp/scale.h"

#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Keeps zeros positive: stored data never hold -0.
void negate(double &x) {
  if (x != 0.0) x = -x;
}

double finitescaled(double v, double factor, double inf) { return std::fabs(v) < inf ? v * factor : v; }

void unscalecolumns(ProblemData *pd, double inf) {
  const double *cs = pd->colscale;
  const double *rs = pd->rowscale;
  double os = pd->objscale > 0 ? pd->objscale : 1.0;
  for (int j = 0; j < pd->numvars; j++) {
    pd->obj[j] /= os * cs[j];
    pd->lb[j] = finitescaled(pd->lb[j], cs[j], inf);
    pd->ub[j] = finitescaled(pd->ub[j], cs[j], inf);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      pd->vval[e] /= cs[j] * (rs ? rs[pd->vind[e]] : 1.0);
  }
  for (int t = 0; t < pd->numqnz; t++) pd->qval[t] /= cs[pd->qrow[t]] * cs[pd->qcol[t]] * os;
  for (int j = 0; pd->numpwl > 0 && pd->pwlcount && j < pd->numvars; j++) {
    for (int k = pd->pwlbeg[j]; k < pd->pwlbeg[j] + pd->pwlcount[j]; k++) {
      pd->pwlx[k] = finitescaled(pd->pwlx[k], cs[j], inf);
      pd->pwly[k] /= os;
    }
  }
}

void unscalerows(ProblemData *pd, double inf) {
  if (!pd->rowscale) return;
  for (int i = 0; i < pd->numconstrs; i++)
    if (std::fabs(pd->rhs[i]) < inf) pd->rhs[i] /= pd->rowscale[i];
}

// The factors to re-use: the column factors then the row factors.
int savefactors(Env *env, ProblemData *pd) {
  int n = pd->numvars, m = pd->numconstrs;
  double *saved = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!saved) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) saved[j] = pd->colscale[j];
  for (int i = 0; i < m; i++) saved[n + i] = pd->rowscale ? pd->rowscale[i] : 1.0;
  envfree(env, pd->savedscale);
  pd->savedscale = saved;
  pd->savedscalelen = n + m;
  pd->savedobjscale = pd->objscale;
  return 0;
}

void unflipall(ProblemData *pd) {
  for (int j = 0; j < pd->numvars; j++)
    if (pd->boundstate && pd->boundstate[j] == 1) flipcolumn(pd, j);
  pd->colflipped = 0;
}

}  // namespace

void flipcolumn(ProblemData *pd, int j) {
  negate(pd->obj[j]);
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) negate(pd->vval[e]);
  double lb = pd->lb[j];
  pd->lb[j] = -pd->ub[j];
  pd->ub[j] = -lb;
}

int scalemodel(Model *model, int) { return unbuilt(model->env, "scaling problem data"); }

int scalenewrows(Model *model, ProblemData *, int, double *) {
  return unbuilt(model->env, "scale factors of appended rows");
}

int unscalemodel(Model *model, int mode) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!pd) return 0;
  bool reuse = pd->savedscalemark != 0;
  bool keep = mode != 0 || reuse;
  bool scaled = pd->colscale != nullptr;
  // The factors to keep are copied before anything changes, so that a
  // failure leaves the data scaled as they were.
  if (scaled && keep) {
    int rc = savefactors(env, pd);
    if (rc) return rc;
  }
  if (mode == 0 && !reuse) freelpwork(env, &model->lpwork);
  if (scaled) {
    double inf = env->TORV_PAR_INFBOUND;
    bool dyn = pd->dynrows != nullptr;
    if (dyn) dynrowlengthsfull(pd);
    unscalecolumns(pd, inf);
    unscalerows(pd, inf);
    if (dyn) {
      dynrowlengthshidden(pd);
      staledynrows(pd);
    }
    envfreep(env, &pd->colscale);
    envfreep(env, &pd->rowscale);
    pd->scaled = 0;
    pd->scaleword = 0;
    pd->objscale = 1.0;
    freerowmatrix(env, &pd->rowmatrix);
  }
  if (mode != 2 && pd->colflipped) unflipall(pd);
  return 0;
}

}  // namespace tvk
