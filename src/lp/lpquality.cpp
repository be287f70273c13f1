#include "lp/lpquality.h"

#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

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
  int rc0 = qp ? copyqplpxslack(model, x, slack) : copylpxslack(lp, x, slack);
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

}  // namespace tvk
