// Exact decisions for LPs on which the PDHG iterates cannot end by
// themselves: an infeasible LP whose dual iterates run off without the ray
// tests ever passing, and an unbounded LP whose point meets the relative
// stop test only because the norms of the data hide a column that still
// improves. Both are settled by the dual simplex on the LP itself, taken
// out of the run's scaling: its verdict 3, 4 or 5 ends the run; an optimal
// verdict leaves the run to PDHG.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "lp/lpopt.h"
#include "model/load.h"
#include "model/model.h"
#include "pdhg/pdhgwork.h"
#include "runtime/envbuf.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

struct SubLp {
  Model *model = nullptr;
  ~SubLp() { freemodelinternal(&model); }
};

// The LP of the work record in the model's own units: the scaling of the
// run taken off the matrix, right-hand sides, bounds and costs (flipped
// columns and negated '>' rows stay as they are, every row that is not '='
// is a '<' row), so that the simplex sees the data it would see without
// PDHG.
struct Unscaled {
  EnvBuf<double> val, rhs, lb, ub, c;
  EnvBuf<char> sense;
  int make(Env *env, const PdhgWork *w) {
    const int n = w->n, m = w->m;
    if (!val.make(env, w->nnz) || !rhs.make(env, m) || !lb.make(env, n) || !ub.make(env, n) || !c.make(env, n) ||
        !sense.make(env, m))
      return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      for (int64_t p = w->vbeg[j]; p < w->vbeg[j] + w->vlen[j]; p++)
        val[p] = w->vval[p] * w->rowweight[w->vind[p]] * w->colweight[j];
      const double s = 1.0 / w->colweight[j];
      lb[j] = w->lb[j] > -1e30 ? w->lb[j] * s : -1e100;
      ub[j] = w->ub[j] < 1e30 ? w->ub[j] * s : 1e100;
      c[j] = w->c[j] * w->colweight[j] / w->objscale;
    }
    for (int i = 0; i < m; i++) {
      rhs[i] = w->b[i] * w->rowweight[i];
      sense[i] = w->rowsense[i] == '=' ? '=' : '<';
    }
    return 0;
  }
};

// The unscaled LP solved by the dual simplex on one thread, without
// presolve (so that its status is 3 or 5 rather than 4) and without output;
// *status receives its status.
int solvesub(Model *model, const PdhgWork *w, const Unscaled &u, WorkCounter *counter, int *status) {
  Env *env = model->env;
  SubLp sub;
  const int output = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = loadmodelinternal(env, &sub.model, 1, 1, nullptr, w->n, w->m, 1, 0.0, u.c.get(), u.sense.get(), u.rhs.get(),
                             w->vbeg, w->vlen, w->vind, u.val.get(), u.lb.get(), u.ub.get(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, 0);
  env->OutputFlag = output;
  if (rc) return rc;
  Env *se = sub.model->env;
  se->OutputFlag = -1;
  se->Threads = 1;
  se->Method = 1;
  se->Presolve = 0;
  se->Crossover = 0;
  se->InfUnbdInfo = 0;
  se->TORV_PAR_PRESYMMPASSES = 0;
  se->Cutoff = 1e100;
  if (env->TimeLimit < 1e100 && counter && counter->start >= 0)
    se->TimeLimit = std::max(0.0, env->TimeLimit - (getwalltime() - counter->start));
  // At most twice the work the run has spent, so that the decision never
  // costs much more than PDHG itself.
  if (counter) capvtimelimit(se, counter, 2.0 * (counter->work - w->startwork) + 1e7);
  if ((rc = optimizelp(sub.model, counter))) return rc;
  *status = sub.model->status;
  return 0;
}

}  // namespace

int pdhgexactstatus(Model *model, PdhgWork *w, WorkCounter *counter, int *status) {
  *status = 0;
  Unscaled u;
  if (int rc = u.make(model->env, w)) return rc;
  int s = 0;
  if (int rc = solvesub(model, w, u, counter, &s)) return rc;
  if (s == 3 || s == 4 || s == 5) *status = s;
  // A solve stopped by its budget or a limit decides nothing: a later
  // divergence may try again with the larger budget of then.
  if (s == 2 || *status) w->certified = 1;
  return 0;
}

double pdhgentrywise(const PdhgWork *w) {
  double worst = 0.0;
  for (int i = 0; i < w->m; i++) {
    double p = (w->b[i] - w->ax[i]) * w->rowweight[i];
    double v = w->rowsense[i] == '=' ? std::fabs(p) : std::max(0.0, -p);
    worst = std::max(worst, v / (1.0 + std::fabs(w->b[i]) * w->rowweight[i]));
  }
  // Before the first step there is no lambda: the reduced cost counts
  // where no finite bound can absorb its sign, as in the evaluation.
  const bool first = w->iterations == 0;
  for (int j = 0; j < w->n; j++) {
    const double r = w->c[j] - w->aty[j];
    double d = std::fabs(r - w->lambda[j]);
    if (first) {
      const bool haslb = w->lb[j] > -1e30, hasub = w->ub[j] < 1e30;
      d = haslb && hasub ? 0.0 : (!haslb && !hasub ? std::fabs(r) : (haslb ? std::max(-r, 0.0) : std::max(r, 0.0)));
    }
    d *= w->colweight[j];
    worst = std::max(worst, d / (1.0 + std::fabs(w->c[j]) * w->colweight[j]));
  }
  return worst;
}

int pdhgdiverging(PdhgWork *w, double nx, double ny) {
  const double s = static_cast<double>(w->steps);
  // A log-spaced record of the iterate norms at restarts.
  const int last = w->nhist - 1;
  if (w->nhist == 0 || s >= 1.25 * w->hist[last % PDHG_HIST].steps) {
    PdhgNorms &h = w->hist[w->nhist % PDHG_HIST];
    h.steps = s;
    h.nx = nx;
    h.ny = ny;
    w->nhist++;
  }
  double growth = 0.0;
  for (int k = w->nhist - 1; k >= 0 && k >= w->nhist - PDHG_HIST; k--) {
    const PdhgNorms &h = w->hist[k % PDHG_HIST];
    if (h.steps > s / 8) continue;
    if (h.nx > 0) growth = std::max(growth, nx / h.nx);
    if (h.ny > 0) growth = std::max(growth, ny / h.ny);
    break;
  }
  w->divergepasses = s >= 5000 && growth >= 4.0 ? w->divergepasses + 1 : 0;
  if (w->divergepasses < 2) return 0;
  w->divergepasses = 0;
  return 1;
}

}  // namespace tvk
