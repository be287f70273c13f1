// Verdicts of infeasibility and unboundedness for PDHG runs. The tests of
// the run (the ray tests at restarts, iterates that run off, a stop test
// met with a row or column far off its own data) only propose a verdict;
// it stands when a certificate checked from the problem data, in the
// model's own units, proves it: a Farkas dual for infeasible, an improving
// ray for infeasible or unbounded, the ray and a feasible point for
// unbounded. A ray test's restart differences are checked first; when they
// prove nothing, the dual simplex solves the LP itself and its certificate
// is checked the same way. Without a proof the run goes on by its own stop
// rules.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/solattrs.h"
#include "lp/lpopt.h"
#include "lp/lpres.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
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

// A sum within this fraction of the magnitudes of its terms is zero, and
// an entry within this fraction of the largest entry is: what a
// certificate carries from the simplex's solve in its own scaling and its
// conversion to the model's units.
constexpr double ROUNDING = 1e-9;
// A proof must clear the magnitudes of its terms by this fraction.
constexpr double MARGIN = 1e-9;

// The LP of the work record in the model's own units: the scaling of the
// run taken off the matrix, right-hand sides, bounds and costs (flipped
// columns and negated '>' rows stay as they are, every row that is not '='
// is a '<' row). The bounds are the model's, not the copies the run
// strengthened, so that a certificate is checked against the model itself.
struct Unscaled {
  EnvBuf<double> val, rhs, lb, ub, c;
  EnvBuf<char> sense;
  int make(Env *env, const PdhgWork *w, const ProblemData *pd) {
    const int n = w->n, m = w->m;
    if (!val.make(env, w->nnz) || !rhs.make(env, m) || !lb.make(env, n) || !ub.make(env, n) || !c.make(env, n) ||
        !sense.make(env, m))
      return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      for (int64_t p = w->vbeg[j]; p < w->vbeg[j] + w->vlen[j]; p++)
        val[p] = w->vval[p] * w->rowweight[w->vind[p]] * w->colweight[j];
      const double s = 1.0 / w->colweight[j];
      lb[j] = pd->lb[j] > -1e30 ? pd->lb[j] * s : -1e100;
      ub[j] = pd->ub[j] < 1e30 ? pd->ub[j] * s : 1e100;
      c[j] = w->c[j] * w->colweight[j] / w->objscale;
    }
    for (int i = 0; i < m; i++) {
      rhs[i] = w->b[i] * w->rowweight[i];
      sense[i] = w->rowsense[i] == '=' ? '=' : '<';
    }
    return 0;
  }
};

// Candidate certificates in the units of Unscaled: y per row, r per
// column, x per column; a null vector is no candidate.
struct Candidates {
  const double *y = nullptr, *r = nullptr, *x = nullptr;
};

// y proves the LP infeasible: with y_i <= 0 on the '<' rows, every x
// within the bounds and rows has y^T A x >= y^T b, while the largest
// y^T A x over the bounds stays below y^T b. An entry of the wrong sign
// may only be zero up to rounding; a column sum within rounding of its
// terms counts as 0, any other needs the finite bound it points to.
bool farkasholds(const PdhgWork *w, const Unscaled &u, const double *y) {
  double big = 0.0;
  for (int i = 0; i < w->m; i++) big = std::max(big, std::fabs(y[i]));
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  for (int i = 0; i < w->m; i++)
    if (u.sense[i] == '<' && y[i] > ROUNDING * big) return false;
  auto yi = [&](int i) { return u.sense[i] == '<' && y[i] > 0 ? 0.0 : y[i]; };
  double yb = 0.0, top = 0.0, size = 0.0;
  for (int i = 0; i < w->m; i++) {
    yb += yi(i) * u.rhs[i];
    size += std::fabs(yi(i) * u.rhs[i]);
  }
  for (int j = 0; j < w->n; j++) {
    double a = 0.0, t = 0.0;
    for (int64_t p = w->vbeg[j]; p < w->vbeg[j] + w->vlen[j]; p++) {
      const double v = u.val[p] * yi(w->vind[p]);
      a += v;
      t += std::fabs(v);
    }
    if (std::fabs(a) <= ROUNDING * t) continue;
    const double bound = a > 0 ? u.ub[j] : u.lb[j];
    if (std::fabs(bound) >= 1e30) return false;
    top += a * bound;
    size += std::fabs(a * bound);
  }
  return size > 0 && yb - top > MARGIN * size;
}

// r is a ray along which the objective falls without end from any feasible
// point: c^T r < 0, (A r)_i <= 0 on '<' rows and = 0 on '=' rows up to
// rounding, and r moves only where the bounds leave room. Entries within
// rounding of the largest count as 0. as and at are row scratch.
bool rayholds(const PdhgWork *w, const Unscaled &u, const double *r, double *as, double *at) {
  double big = 0.0;
  for (int j = 0; j < w->n; j++) big = std::max(big, std::fabs(r[j]));
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  auto rj = [&](int j) { return std::fabs(r[j]) <= ROUNDING * big ? 0.0 : r[j]; };
  std::fill(as, as + w->m, 0.0);
  std::fill(at, at + w->m, 0.0);
  double cr = 0.0, ct = 0.0;
  for (int j = 0; j < w->n; j++) {
    const double v = rj(j);
    if ((v > 0 && u.ub[j] < 1e30) || (v < 0 && u.lb[j] > -1e30)) return false;
    cr += u.c[j] * v;
    ct += std::fabs(u.c[j] * v);
    for (int64_t p = w->vbeg[j]; v != 0 && p < w->vbeg[j] + w->vlen[j]; p++) {
      as[w->vind[p]] += u.val[p] * v;
      at[w->vind[p]] += std::fabs(u.val[p] * v);
    }
  }
  for (int i = 0; i < w->m; i++) {
    const double s = u.sense[i] == '=' ? std::fabs(as[i]) : as[i];
    if (s > ROUNDING * at[i]) return false;
  }
  return cr < -MARGIN * ct;
}

// x satisfies the bounds and rows within the feasibility tolerance,
// relative to the size of each bound and right-hand side. ax is row
// scratch.
bool feasible(const PdhgWork *w, const Unscaled &u, const double *x, double tol, double *ax) {
  std::fill(ax, ax + w->m, 0.0);
  for (int j = 0; j < w->n; j++) {
    if (!std::isfinite(x[j])) return false;
    if (x[j] < u.lb[j] - tol * (1 + std::fabs(u.lb[j])) || x[j] > u.ub[j] + tol * (1 + std::fabs(u.ub[j])))
      return false;
    for (int64_t p = w->vbeg[j]; p < w->vbeg[j] + w->vlen[j]; p++) ax[w->vind[p]] += u.val[p] * x[j];
  }
  for (int i = 0; i < w->m; i++) {
    const double d = ax[i] - u.rhs[i];
    if ((u.sense[i] == '=' ? std::fabs(d) : d) > tol * (1 + std::fabs(u.rhs[i]))) return false;
  }
  return true;
}

// The status the candidates prove: 3 by a Farkas dual (in either sign
// convention), 5 by a ray with a feasible point, 4 by a ray alone, else 0.
int provenstatus(Env *env, const PdhgWork *w, const Unscaled &u, const Candidates &k) {
  if (k.y) {
    EnvBuf<double> neg;
    if (!neg.make(env, w->m)) return 0;
    for (int i = 0; i < w->m; i++) neg[i] = -k.y[i];
    if (farkasholds(w, u, k.y) || farkasholds(w, u, neg.get())) return TVK_INFEASIBLE;
  }
  if (!k.r) return 0;
  EnvBuf<double> as, at;
  if (!as.make(env, w->m) || !at.make(env, w->m) || !rayholds(w, u, k.r, as.get(), at.get())) return 0;
  return k.x && feasible(w, u, k.x, env->FeasibilityTol, as.get()) ? TVK_UNBOUNDED : TVK_INF_OR_UNBD;
}

// The unscaled LP, with costs c, solved by the dual simplex on one thread,
// without presolve (so that its status is 3 or 5 rather than 4), without
// output and with its certificates kept.
int solvesub(Model *model, const PdhgWork *w, const Unscaled &u, const double *c, WorkCounter *counter, SubLp *sub) {
  Env *env = model->env;
  const int output = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = loadmodelinternal(env, &sub->model, 1, 1, nullptr, w->n, w->m, 1, 0.0, c, u.sense.get(), u.rhs.get(),
                             w->vbeg, w->vlen, w->vind, u.val.get(), u.lb.get(), u.ub.get(), nullptr, 0, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 0);
  env->OutputFlag = output;
  if (rc) return rc;
  Env *se = sub->model->env;
  se->OutputFlag = -1;
  se->Threads = 1;
  se->Method = 1;
  se->Presolve = 0;
  se->Crossover = 0;
  se->InfUnbdInfo = 1;
  se->TORV_PAR_PRESYMMPASSES = 0;
  se->Cutoff = 1e100;
  if (env->TimeLimit < 1e100 && counter && counter->start >= 0)
    se->TimeLimit = std::max(0.0, env->TimeLimit - (getwalltime() - counter->start));
  // At most twice the work the run has spent, so that the decision never
  // costs much more than PDHG itself.
  if (counter) capvtimelimit(se, counter, 2.0 * (counter->work - w->startwork) + 1e7);
  return optimizelp(sub->model, counter);
}

// The LP decided by the simplex: *status its status and, for 3 or 5,
// *proven the status its certificates prove. An unbounded verdict whose
// final point is not feasible takes its point from a second solve without
// costs.
int decidesub(Model *model, const PdhgWork *w, const Unscaled &u, WorkCounter *counter, int *status, int *proven) {
  Env *env = model->env;
  SubLp sub;
  *proven = 0;
  if (int rc = solvesub(model, w, u, u.c.get(), counter, &sub)) return rc;
  *status = sub.model->status;
  if (*status != TVK_INFEASIBLE && *status != TVK_UNBOUNDED) return 0;
  EnvBuf<double> y, r, x;
  if (!y.make(env, w->m) || !r.make(env, w->n) || !x.make(env, w->n)) return TVK_ERROR_OUT_OF_MEMORY;
  // A certificate the simplex cannot give proves nothing.
  Candidates k;
  if (*status == TVK_INFEASIBLE) {
    if (!getfarkasdualattr(sub.model, 0, 0, w->m, nullptr, y.get())) k.y = y.get();
  } else if (!getunbdrayattr(sub.model, 0, 0, w->n, nullptr, r.get())) {
    k.r = r.get();
    // The point the simplex stopped at, which its ray leaves from.
    if (!getlpxslack(sub.model, x.get(), nullptr)) k.x = x.get();
  }
  *proven = provenstatus(env, w, u, k);
  if (*proven != TVK_INF_OR_UNBD) return 0;
  SubLp point;
  EnvBuf<double> zero;
  if (!zero.make(env, w->n)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = solvesub(model, w, u, zero.get(), counter, &point)) return rc;
  if (point.model->status == TVK_OPTIMAL && !getxattr(point.model, 0, 0, w->n, nullptr, x.get())) {
    k.x = x.get();
    *proven = provenstatus(env, w, u, k);
  }
  return 0;
}

}  // namespace

int pdhgexactstatus(Model *model, PdhgWork *w, WorkCounter *counter, int *status) {
  *status = 0;
  // After a solve that ran out of its budget, the next one waits until the
  // run has spent twice the work of then.
  const double spent = counter ? counter->work - w->startwork : 0.0;
  if (w->certified || spent < w->exactmark) return 0;
  Unscaled u;
  if (int rc = u.make(model->env, w, model->pdata)) return rc;
  int s = 0, proven = 0;
  if (int rc = decidesub(model, w, u, counter, &s, &proven)) return rc;
  *status = proven;
  // A solve stopped by its budget or a limit decides nothing: a later
  // divergence may try again with the larger budget of then. A verdict the
  // simplex could not prove is not asked for again.
  if (s == TVK_OPTIMAL || (s >= TVK_INFEASIBLE && s <= TVK_UNBOUNDED))
    w->certified = 1;
  else
    w->exactmark = 2.0 * (counter ? counter->work - w->startwork : 0.0);
  return 0;
}

int pdhgrayverdict(Model *model, PdhgWork *w, WorkCounter *counter, int inf, int unbd, int *status) {
  Env *env = model->env;
  *status = 0;
  Unscaled u;
  EnvBuf<double> y, r, x;
  if (u.make(env, w, model->pdata) || !y.make(env, w->m) || !r.make(env, w->n) || !x.make(env, w->n))
    return TVK_ERROR_OUT_OF_MEMORY;
  // The restart differences and x⁺ in the model's units.
  const double *dx = w->scratch, *dy = w->scratch + w->n;
  for (int i = 0; i < w->m; i++) y[i] = dy[i] / w->rowweight[i];
  for (int j = 0; j < w->n; j++) {
    r[j] = dx[j] / w->colweight[j];
    x[j] = w->xplus[j] / w->colweight[j];
  }
  Candidates k;
  if (inf) k.y = y.get();
  if (unbd) k.r = r.get(), k.x = x.get();
  const int proven = provenstatus(env, w, u, k);
  if (proven == TVK_INFEASIBLE || proven == TVK_UNBOUNDED) {
    *status = proven;
    return 0;
  }
  // A ray without a feasible point leaves the simplex to find one.
  int rc = pdhgexactstatus(model, w, counter, status);
  if (!*status) *status = proven;
  return rc;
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
