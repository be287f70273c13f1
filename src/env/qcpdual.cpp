// Duals of a QCP barrier solution. The barrier leaves primal values only;
// the duals come from an auxiliary model: the model with every quadratic
// constraint replaced by its linearisation at the barrier point x̄ and the
// proximal term sense·|x − x̄|² added to the objective, so that x̄ stays its
// optimum. Its row duals and reduced costs satisfy the KKT conditions of
// the QCP at x̄, because the linearised rows have the constraints' gradients.
#include "env/qcpdual.h"

#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/log.h"
#include "env/quality.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double MAXVIO = 1e-4;      // largest violation of x̄ accepted
constexpr double GAPTOL = 1e-5;      // relative primal-dual objective gap accepted
constexpr double DROPCOEF = 1e-10;   // gradient entries left out of a linearised row

enum class End { ok, failed, inaccurate, refused };

struct QcpDuals {
  Model *model;
  Env *env;
  WorkCounter *counter;
  InteriorSol *sol = nullptr;
  Model *copy = nullptr;
  TVKmodel *h = nullptr;
  double *grad = nullptr;  // dense gradient of one constraint
  int *list = nullptr;     // its nonzero positions, in entry order
  double *vals = nullptr;
  double *buf = nullptr;   // per variable
  int *qind = nullptr;
  double *qval = nullptr;

  ~QcpDuals() {
    freemodelinternal(&copy);
    envfreep(env, &grad);
    envfreep(env, &list);
    envfreep(env, &vals);
    envfreep(env, &buf);
    envfreep(env, &qind);
    envfreep(env, &qval);
  }

  int buildcopy();
  int addlinearised();
  int addproximal();
  int solvecopy(End *end);
};

int QcpDuals::buildcopy() {
  ProblemData *pd = model->pdata;
  const int nq = pd->numqconstrs;
  pd->numqconstrs = 0;
  int rc = dupmodel(model, nullptr, &copy);
  pd->numqconstrs = nq;
  if (rc) return rc;
  h = reinterpret_cast<TVKmodel *>(copy);
  return 0;
}

// One linear row per quadratic constraint: its gradient at x̄, with the
// right-hand side that keeps x̄ exactly as tight (or as slack) as it is.
int QcpDuals::addlinearised() {
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  const double *x = sol->x;
  grad = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  list = envalloc<int>(env, static_cast<size_t>(n) + 1);
  vals = envalloc<double>(env, static_cast<size_t>(n) + 1);
  buf = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!grad || !list || !vals || !buf) return TVK_ERROR_OUT_OF_MEMORY;
  // buf marks the variables already listed (1) for the current row.
  for (int k = 0; k < pd->numqconstrs; k++) {
    int len = 0;
    auto touch = [&](int j, double v) {
      if (buf[j] == 0) {
        buf[j] = 1;
        list[len++] = j;
      }
      grad[j] += v;
    };
    double linear = 0, quad = 0;
    for (int p = pd->qclbeg[k]; p < pd->qclbeg[k + 1]; p++) {
      touch(pd->qclind[p], pd->qclval[p]);
      linear += pd->qclval[p] * x[pd->qclind[p]];
    }
    for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++) {
      const int i = pd->qcqrow[p], j = pd->qcqcol[p];
      const double q = pd->qcqval[p];
      touch(i, q * x[j]);
      touch(j, q * x[i]);
      quad += q * x[i] * x[j];
    }
    int nz = 0;
    for (int e = 0; e < len; e++) {
      const int j = list[e];
      if (std::fabs(grad[j]) > DROPCOEF) {
        list[nz] = j;
        vals[nz++] = grad[j];
      }
      grad[j] = 0;
      buf[j] = 0;
    }
    const char sense = pd->qcsense[k];
    double rhs = linear + 2 * quad;
    const double slack = pd->qcrhs[k] - (linear + quad);
    if ((sense == '<' && slack > 0) || (sense == '>' && slack < 0)) rhs += slack;
    if (int rc = TVKaddconstr(h, nz, list, vals, sense, rhs, nullptr)) return rc;
  }
  return applypendingchanges(copy);
}

// sense·|x − x̄|² in the user's terms: sense·x_j² per variable, −2·sense·x̄_j
// on the linear objective and sense·|x̄|² on the constant, so that the term
// vanishes at x̄ and the auxiliary optimum has the QCP's objective value.
int QcpDuals::addproximal() {
  const int n = model->pdata->numvars;
  const double sigma = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  const double *x = sol->x;
  qind = envalloc<int>(env, static_cast<size_t>(n) + 1);
  qval = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!qind || !qval) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = TVKgetdblattrarray(h, "Obj", 0, n, buf);
  if (rc) return rc;
  double sq = 0, con = 0;
  for (int j = 0; j < n; j++) {
    buf[j] -= 2 * sigma * x[j];
    sq += x[j] * x[j];
    qind[j] = j;
    qval[j] = sigma;
  }
  if ((rc = TVKsetdblattrarray(h, "Obj", 0, n, buf))) return rc;
  if ((rc = TVKgetdblattr(h, "ObjCon", &con))) return rc;
  if ((rc = TVKsetdblattr(h, "ObjCon", con + sigma * sq))) return rc;
  if ((rc = TVKaddqpterms(h, n, qind, qind, qval))) return rc;
  return applypendingchanges(copy);
}

int QcpDuals::solvecopy(End *end) {
  logprintf(env, "Solving KKT system to obtain QCP duals...\n");
  logprintf(env, "\n");
  Env *cenv = copy->env;
  cenv->Cutoff = 1e100;
  if (cenv->Method == -1 || cenv->Method > 2) cenv->Method = 2;
  copy->pdata->classword = 7;
  WorkCounter local;
  if (!counter) {
    workcounterinit(&local, 1);
    counter = &local;
  }
  int rc = solvemodel(copy, counter);
  if (rc) return rc;
  int status = 0;
  if ((rc = TVKgetintattr(h, "Status", &status))) return rc;
  if (status != TVK_OPTIMAL) {
    *end = End::failed;
    return 0;
  }
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars, rows = pd->numconstrs + pd->numqconstrs;
  if ((rc = TVKgetdblattr(h, "ObjVal", &sol->dualobj))) return rc;
  if ((rc = TVKgetdblattrarray(h, "Pi", 0, rows, sol->pi))) return rc;
  if ((rc = TVKgetdblattrarray(h, "RC", 0, n, sol->rc))) return rc;
  // The record keeps duals with the opposite sign of the user's and
  // reduced costs in the minimisation form.
  if (pd->modelsense == -1)
    for (int j = 0; j < n; j++) sol->rc[j] = -sol->rc[j];
  else
    for (int i = 0; i < rows; i++) sol->pi[i] = -sol->pi[i];
  *end = End::ok;
  return 0;
}

// The duals the attempt leaves: none unless it succeeded, with the warning
// of a failed attempt once per solution.
int endattempt(Model *model, End end, int rc) {
  Env *env = model->env;
  InteriorSol *sol = model->interiorsol;
  if (end == End::ok && rc == 0) return 0;
  if (!sol) return rc;
  envfreep(env, &sol->pi);
  envfreep(env, &sol->rc);
  sol->qcpi = nullptr;
  if (model->pdata->numpwl == 0 && env->QCPDual != 0 && !sol->qcpdualdone) {
    logprintf(env, "Warning: failed to compute QCP dual solution");
    if (end == End::inaccurate) {
      logprintf(env, " due to inaccurate barrier solution\n");
      logprintf(env, "         Try decreasing BarQCPConvTol for more accuracy\n");
    } else {
      logprintf(env, "\n");
    }
  }
  sol->qcpdualdone = 1;
  return rc;
}

}  // namespace

int computeqcpduals(Model *model, WorkCounter *work) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  if (!pd) return 0;
  if (pd->numpwl > 0) {
    logprintf(env, "Dual isn't supported for models with both Q constraints and PWL obj.\n");
    return endattempt(model, End::refused, 0);
  }
  if (pd->numbilinear > 0) {
    logprintf(env, "Dual isn't supported for models with bilinear constraints.\n");
    return endattempt(model, End::refused, 0);
  }
  if (pd->numnlconstrs > 0) {
    logprintf(env, "Dual isn't supported for models with nonlinear constraints.\n");
    return endattempt(model, End::refused, 0);
  }
  InteriorSol *sol = model->interiorsol;
  if (!sol) return 0;
  if (model->status != TVK_OPTIMAL && model->status != TVK_SUBOPTIMAL) return endattempt(model, End::failed, 0);
  if (!sol->x || sol->qcpdualdone) return endattempt(model, End::failed, 0);
  if (sol->pi && sol->rc) return 0;

  double vio = 0;
  if (int rc = maxsolvio(model, sol->x, 1, &vio, nullptr, 0)) return endattempt(model, End::failed, rc);
  if (vio > MAXVIO || std::fabs(sol->objval - sol->dualobj) > (1 + std::fabs(sol->objval)) * GAPTOL)
    return endattempt(model, End::inaccurate, 0);
  if (env->QCPDual == 0) {
    if (!sol->qcpdualwarned) {
      sol->qcpdualwarned = 1;
      logprintf(env, "Warning: to get QCP duals, please set parameter QCPDual to 1\n");
    }
    return 0;
  }

  const int n = pd->numvars, m = pd->numconstrs, nq = pd->numqconstrs;
  envfreep(env, &sol->pi);
  envfreep(env, &sol->rc);
  sol->pi = envzalloc<double>(env, static_cast<size_t>(m) + nq + 1);
  sol->rc = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!sol->pi || !sol->rc) return endattempt(model, End::failed, TVK_ERROR_OUT_OF_MEMORY);
  sol->qcpi = sol->pi + m;

  QcpDuals q{model, env, work, sol};
  End end = End::failed;
  int rc = q.buildcopy();
  if (!rc) rc = q.addlinearised();
  if (!rc) rc = q.addproximal();
  if (!rc) rc = q.solvecopy(&end);
  return endattempt(model, end, rc);
}

}  // namespace tvk
