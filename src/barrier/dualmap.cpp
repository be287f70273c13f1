// The dual models carried back. The primal in stored form, with every finite
// lower bound l moved to 0 (x' = x - l), reads
//   min c'x' + 1/2 x'Qx'  s.t.  A x' <= r (or = r),  0 <= x' <= u',
// (for a cone problem Q = 0 and some columns lie in cones). Its dual has one
// row per primal column, '<' when the column has a finite lower bound, and
// the column blocks
//   [w (QP: one per column) | v (cone: one per cone member)] y (one per row) z (one per finite u')
// with row j:  -(Qw)_j + sum of v over the members of column j - (A'y)_j - z_j <= c_j
// and objective  min r'y + u'z + 1/2 w'Qw.
//
// A barrier record of a model in stored form holds slack = rhs - row.x and
// reduced costs with c + Qx - A'pi - rc = 0, so pi <= 0 on a '<' row and
// rc >= 0 at a lower bound. Reading the dual's optimality conditions in those
// signs gives the primal solution:
//   x_j      = l_j - pi_D[j]          (the dual's row duals; l_j = 0 if infinite)
//   pi_i     = -X_D[y_i]              (the row columns' values, y >= 0 on '<' rows)
//   slack_i  = rc_D[y_i]              (0 on '=' rows)
//   rc_j     = slack_D[j] - X_D[z_j] + sum over members k of column j of X_D[v_k]
// where slack_D[j] >= 0 is the dual's row slack, the lower-bound part of the
// primal reduced cost, z_j its upper-bound part and v the cone multipliers
// (for the QP, Qw = Qx at the optimum makes the row slack the whole
// stationarity residual).
// The primal's objective is the dual's dual objective and the other way
// round (the dual's objective sense is the negated primal sense, its stored
// objective the negated primal one, so the values agree as reported).
#include "barrier/dualmap.h"

#include <algorithm>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The primal status that a dual outcome stands for.
int primalstatus(int s) {
  if (s == STATUS_INFEASIBLE) return STATUS_INF_OR_UNBD;
  if (s == STATUS_UNBOUNDED) return STATUS_INFEASIBLE;
  return s;
}

// Owned copies of the dual's vectors in unscaled form.
struct DualVectors {
  Env *env;
  double *x = nullptr, *slack = nullptr, *rc = nullptr, *pi = nullptr;
  explicit DualVectors(Env *e) : env(e) {}
  ~DualVectors() {
    envfree(env, x);
    envfree(env, slack);
    envfree(env, rc);
    envfree(env, pi);
  }
  int take(Model *dual) {
    const InteriorSol *s = dual->interiorsol;
    const ProblemData *d = dual->pdata;
    size_t n = static_cast<size_t>(d->numvars) + 1, m = static_cast<size_t>(d->numconstrs) + 1;
    x = envzalloc<double>(env, n);
    rc = envzalloc<double>(env, n);
    slack = envzalloc<double>(env, m);
    pi = envzalloc<double>(env, m);
    if (!x || !rc || !slack || !pi) return OOM;
    std::copy(s->x, s->x + d->numvars, x);
    if (s->rc) std::copy(s->rc, s->rc + d->numvars, rc);
    if (s->slack) std::copy(s->slack, s->slack + d->numconstrs, slack);
    if (s->pi) std::copy(s->pi, s->pi + d->numconstrs, pi);
    unscalesol(dual, x, slack, rc, pi);
    return 0;
  }
};

// Status, objectives and counts of the dual's record as the primal's.
// True when the dual has a point to carry back.
bool mapheader(Model *dual, Model *primal) {
  const InteriorSol *ds = dual->interiorsol;
  InteriorSol *ps = primal->interiorsol;
  const int status = primalstatus(ds ? ds->status : dual->status);
  primal->status = status;
  ps->status = status;
  ps->method = 2;
  if (!ds) return false;
  ps->objval = ds->dualobj;
  ps->dualobj = ds->objval;
  // Any point of the dual bounds the primal; only a finished solve has one.
  ps->objbound = status == STATUS_OPTIMAL ? ds->objval : -primal->pdata->modelsense * 1e100;
  ps->primalinf = ds->dualinf;
  ps->dualinf = ds->primalinf;
  ps->bariter = ds->bariter;
  ps->pdhgiter = ds->pdhgiter;
  ps->threads = ds->threads;
  return ds->x != nullptr;
}

// Fresh vectors in the primal's record, zeroed.
int newvectors(Env *env, InteriorSol *ps, int n, int m) {
  envfreep(env, &ps->x);
  envfreep(env, &ps->slack);
  envfreep(env, &ps->pi);
  envfreep(env, &ps->rc);
  ps->qcslack = nullptr;
  ps->qcpi = nullptr;
  ps->x = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  ps->slack = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  ps->pi = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  ps->rc = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  return ps->x && ps->slack && ps->pi && ps->rc ? 0 : OOM;
}

// The map shared by both duals; first is the index of the dual's first row
// column (after the w or v block). Cone multipliers are added by the caller.
int mapcommon(Model *dual, Model *primal, int first, DualVectors *dv, bool *done) {
  Env *env = primal->env;
  *done = false;
  if (!primal->interiorsol && newinteriorsol(env, &primal->interiorsol)) return OOM;
  if (!mapheader(dual, primal)) return 0;
  if (int rc = dv->take(dual)) return rc;
  const ProblemData *pd = primal->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  InteriorSol *ps = primal->interiorsol;
  if (int rc = newvectors(env, ps, n, m)) return rc;
  const double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++) {
    const bool shifted = pd->lb[j] > -inf;
    ps->x[j] = (shifted ? pd->lb[j] : 0.0) - dv->pi[j];
    ps->rc[j] = dv->slack[j];
  }
  for (int i = 0; i < m; i++) {
    ps->pi[i] = -dv->x[first + i];
    ps->slack[i] = pd->sense[i] == '=' ? 0.0 : dv->rc[first + i];
  }
  int next = first + m;
  for (int j = 0; j < n; j++) {
    const double u = pd->lb[j] > -inf && pd->ub[j] < inf ? pd->ub[j] - pd->lb[j] : pd->ub[j];
    if (u < inf) ps->rc[j] -= dv->x[next++];
  }
  *done = true;
  return 0;
}

}  // namespace

int mapqpdualsol(Model *dual, Model *presolved) {
  DualVectors dv(presolved->env);
  bool done = false;
  if (int rc = mapcommon(dual, presolved, presolved->pdata->numvars, &dv, &done)) return rc;
  if (!done) return 0;
  InteriorSol *ps = presolved->interiorsol;
  // The presolved model keeps the barrier's scaled form when it has one.
  scalesol(presolved, ps->x, ps->slack, ps->rc, ps->pi);
  return 0;
}

int mapconedualsol(Model *dual, Model *presolved) {
  DualVectors dv(presolved->env);
  bool done = false;
  const ProblemData *pd = presolved->pdata;
  if (int rc = mapcommon(dual, presolved, pd->numcones > 0 ? pd->conebeg[pd->numcones] : 0, &dv, &done)) return rc;
  if (!done) return 0;
  InteriorSol *ps = presolved->interiorsol;
  // Cone multipliers of member k act on the member's column.
  for (int c = 0; c < pd->numcones; c++)
    for (int k = pd->conebeg[c]; k < pd->conebeg[c + 1]; k++) ps->rc[pd->coneind[k]] += dv.x[k];
  scalesol(presolved, ps->x, ps->slack, ps->rc, ps->pi);
  return 0;
}

}  // namespace tvk
