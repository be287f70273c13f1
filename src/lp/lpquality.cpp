#include "lp/lpquality.h"

#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/solrec.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// What a point in doubles cannot avoid on a row, relative to the sum of
// the magnitudes of its terms: a generous multiple of the 2.2e-16 of its
// term by which one unit in the last place of an x_j moves it.
constexpr double ROWGRAIN = 1e-14;

double largest(const double *v, int count) {
  double big = 0.0;
  for (int k = 0; v && k < count; k++) big = std::max(big, std::fabs(v[k]));
  return big;
}

// The vectors of the working record in the terms of the quality measures:
// x in the column space of the problem data, slacks in the user's sign.
int lpvectors(Model *model, const ProblemData *pd, double *x, double *slack, double *rc, double *pi, bool *dual) {
  LpWork *lp = model->lpwork;
  if (!(lp->flags & LPW_PRIMAL) || !lp->vstat) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // A record with columns and rows of its own beyond the model's is read
  // in its QP layout.
  bool qp = lp->n != pd->numvars || lp->m != pd->numconstrs;
  int rc0 = qp ? copyqplpxslack(lp, x, slack) : copylpxslack(lp, x, slack);
  if (rc0) return rc0;
  for (int i = 0; i < pd->numconstrs; i++)
    if (negatedrow(pd, i)) slack[i] = -slack[i];
  *dual = (lp->flags & LPW_DUAL) != 0;
  return *dual ? getlprcpi(model, rc, pi) : 0;
}

}  // namespace

int computesolquality(Model *model, double *maxprimal, double *maxdual) {
  SolQuality *q = model->solquality;
  const ProblemData *pd = evalpdata(model);
  if (!q || !pd || (!model->lpwork && !model->interiorsol)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (solqualitycurrent(model->env, q) && !maxprimal && !maxdual) return 0;
  int n = pd->numvars, m = pd->numconstrs;
  const double *x, *slack, *rc, *pi;
  double *work = nullptr;
  bool dual = false;
  if (model->lpwork) {
    // The measures read slacks and duals of the quadratic constraints after
    // the rows; a working record has none, so they stay 0.
    size_t rows = static_cast<size_t>(m) + static_cast<size_t>(pd->numqconstrs);
    work = envzalloc<double>(model->env, 2 * (static_cast<size_t>(n) + rows) + 1);
    if (!work) return TVK_ERROR_OUT_OF_MEMORY;
    double *wx = work, *ws = wx + n, *wrc = ws + rows, *wpi = wrc + n;
    int r = lpvectors(model, pd, wx, ws, wrc, wpi, &dual);
    if (r) {
      envfree(model->env, work);
      return r;
    }
    x = wx, slack = ws, rc = dual ? wrc : nullptr, pi = dual ? wpi : nullptr;
  } else {
    const InteriorSol *s = model->interiorsol;
    x = s->x, slack = s->slack, rc = s->rc, pi = s->pi;
  }
  int r = evalsolquality(model, x, pi, slack, rc, q);
  if (maxprimal) *maxprimal = std::max(largest(x, n), largest(slack, m));
  if (maxdual) *maxdual = std::max(largest(rc, n), largest(pi, m));
  envfree(model->env, work);
  return r;
}

int maxrowviolation(Model *model, double *violation) {
  *violation = 0.0;
  LpWork *lp = model->lpwork;
  const ProblemData *pd = evalpdata(model);
  if (!lp || !pd || pd->numconstrs <= 0) return 0;
  if (!(lp->flags & LPW_PRIMAL) || lp->n != pd->numvars || lp->m != pd->numconstrs) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  double *x = envalloc<double>(env, n + m);
  quad *act = envzalloc<quad>(env, m);
  EnvGuard g1(env, x);
  EnvArrayGuard<quad> g2(env, act);
  if (!x || !act) return TVK_ERROR_OUT_OF_MEMORY;
  if (int r = copylpxslack(lp, x, nullptr)) return r;
  double *size = x + n;
  std::fill(size, size + m, 0.0);
  // Products of doubles are exact in binary128 and the factors are powers
  // of two, so the activities themselves carry no rounding.
  for (size_t j = 0; j < n; j++) {
    quad u = Scalar<quad>::fromdouble(x[j]) / Scalar<quad>::fromdouble(colfactor(pd, static_cast<int>(j)));
    if (u == 0) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      quad t = Scalar<quad>::fromdouble(pd->vval[e]) * u;
      act[pd->vind[e]] += t;
      size[pd->vind[e]] += Scalar<quad>::todouble(t < 0 ? -t : t);
    }
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    if (isdynrowhidden(pd, i)) continue;
    double r = rowfactor(pd, i);
    quad slack = (Scalar<quad>::fromdouble(pd->rhs[i]) - act[i]) / Scalar<quad>::fromdouble(r);
    if (negatedrow(pd, i)) slack = -slack;
    double v = rowviolation(pd->sense[i], Scalar<quad>::todouble(slack)) - ROWGRAIN * size[i] / r;
    *violation = std::max(*violation, v);
  }
  return 0;
}

int measuresolution(Model *model) {
  SolQuality *q = model->solquality;
  if (q && !solqualitycurrent(model->env, q)) resetmeasures(q);
  return computesolquality(model, nullptr, nullptr);
}

}  // namespace tvk
