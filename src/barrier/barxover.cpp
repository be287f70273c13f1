// The hand-off of an interior solution (of the barrier or of PDHG) to
// crossover, with the optional better start on the optimal face: a small
// LP that fixes the columns and rows the interior point shows at a bound
// and moves along the rest of the face to a vertex.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Right-hand side minus activity of every row of the problem data, in its
// own stored terms ('>' rows are stored negated, so every inequality reads
// activity <= rhs).
void storedslacks(const ProblemData *pd, const double *x, double *slack) {
  const int m = pd->numconstrs;
  for (int i = 0; i < m; i++) slack[i] = pd->rhs[i];
  for (int j = 0; j < pd->numvars; j++) {
    const double v = x[j];
    if (v == 0.0) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= pd->vval[e] * v;
  }
}

double rowviolation(char sense, double slack) { return sense == '=' ? std::fabs(slack) : std::max(-slack, 0.0); }

double maxrowviolation(const ProblemData *pd, const double *slack) {
  double v = 0.0;
  for (int i = 0; i < pd->numconstrs; i++) v = std::max(v, rowviolation(pd->sense[i], slack[i]));
  return v;
}

// The test of CrossoverBasis -1: the interior point, snapped to the bounds
// within width W, must be (nearly) feasible and have clearly more interior
// items than a basis can hold.
int snaptest(const ProblemData *pd, const double *x, double W, double *snapped, double *slack, int *build) {
  const int n = pd->numvars, m = pd->numconstrs;
  int interior = 0;
  for (int j = 0; j < n; j++) {
    if (x[j] - pd->lb[j] <= W && x[j] >= pd->lb[j]) snapped[j] = pd->lb[j];
    else if (pd->ub[j] - x[j] <= W && x[j] <= pd->ub[j]) snapped[j] = pd->ub[j];
    else {
      snapped[j] = x[j];
      interior++;
    }
  }
  storedslacks(pd, snapped, slack);
  double worst = 0.0;
  for (int i = 0; i < m; i++) {
    worst = std::max(worst, rowviolation(pd->sense[i], slack[i]));
    if (pd->sense[i] != '=' && slack[i] > W) interior++;
  }
  if (m > 0 && worst >= 1e-6) return 0;
  *build = 2 * std::max(interior - m, 0) > n ? 1 : 0;
  return 1;
}

// Whether CrossoverBasis -1 builds the start for this model and point.
int startworthbuilding(Env *env, const ProblemData *pd, const InteriorSol *sol, int *build) {
  *build = 0;
  const int n = pd->numvars, m = pd->numconstrs;
  if (n < 10000 || n < 3 * static_cast<int64_t>(m)) return 0;
  if (std::fabs(sol->objval - sol->dualobj) > 0.1 * (1.0 + std::fabs(sol->objval))) return 0;
  double *snapped = envalloc<double>(env, n);
  double *slack = envalloc<double>(env, std::max(m, 1));
  if (!snapped || !slack) {
    envfreearray(env, snapped);
    envfreearray(env, slack);
    return OOM;
  }
  // A snapped point that violates the rows is tried once more with a
  // narrower width; a second failure builds nothing.
  if (!snaptest(pd, sol->x, 1e-6, snapped, slack, build)) snaptest(pd, sol->x, 1e-7, snapped, slack, build);
  envfreearray(env, snapped);
  envfreearray(env, slack);
  return 0;
}

// The face LP and everything it takes from the environment while it runs.
struct FaceStart {
  Model *model;
  Env *env;
  const ProblemData *pd;
  InteriorSol *sol;
  WorkCounter *counter;
  double *lb = nullptr, *ub = nullptr, *obj = nullptr, *rhs = nullptr, *slack = nullptr;
  char *sense = nullptr;
  Model *aux = nullptr;
  double m0 = 0.0;  // largest row violation of the interior point
  // Environment values restored after the nested solve.
  int predual = 0, crossover = 0, outputflag = 0;
  double cutoff = 0.0;

  int allocate();
  void fixcolumns();
  void fixrows();
  void randomobjective();
  int solve();
  int accept();
  void release();
};

int FaceStart::allocate() {
  const int n = pd->numvars, m = pd->numconstrs;
  lb = envalloc<double>(env, std::max(n, 1));
  ub = envalloc<double>(env, std::max(n, 1));
  obj = envalloc<double>(env, std::max(n, 1));
  rhs = envalloc<double>(env, std::max(m, 1));
  slack = envalloc<double>(env, std::max(m, 1));
  sense = envalloc<char>(env, std::max(m, 1));
  if (!lb || !ub || !obj || !rhs || !slack || !sense) return OOM;
  std::memcpy(lb, pd->lb, sizeof(double) * n);
  std::memcpy(ub, pd->ub, sizeof(double) * n);
  std::memcpy(rhs, pd->rhs, sizeof(double) * m);
  // The copy is in stored form, where every inequality reads '<'.
  for (int i = 0; i < m; i++) sense[i] = pd->sense[i] == '=' ? '=' : '<';
  return 0;
}

// A column whose reduced cost prices it firmly against its nearer bound,
// or that sits at that bound, keeps its value.
void FaceStart::fixcolumns() {
  for (int j = 0; j < pd->numvars; j++) {
    const double x = sol->x[j];
    const double nearer = x <= (pd->lb[j] + pd->ub[j]) / 2 ? pd->lb[j] : pd->ub[j];
    const double dist = std::fabs(x - nearer);
    const double d = sol->rc ? std::fabs(sol->rc[j]) : 0.0;
    if ((d >= 1e-4 && d * dist >= 1e-8) || dist <= 1e-6) lb[j] = ub[j] = x;
  }
}

// A row whose dual prices it, or that is tight, becomes an equality
// through the interior point.
void FaceStart::fixrows() {
  const int m = pd->numconstrs;
  storedslacks(pd, sol->x, slack);
  m0 = maxrowviolation(pd, slack);
  for (int i = 0; i < m; i++) {
    const double s = slack[i];
    const double y = sol->pi ? std::fabs(sol->pi[i]) : 0.0;
    if ((y >= 1e-4 && s * y >= 1e-8) || s <= 1e-6) {
      sense[i] = '=';
      rhs[i] = pd->rhs[i] - s;
    }
  }
}

// A random objective picks one vertex of the face, leaning each column
// toward its smaller bound.
void FaceStart::randomobjective() {
  const double inf = env->TORV_PAR_INFBOUND;
  RandState rs{static_cast<uint64_t>(static_cast<int64_t>(env->Seed) + 23)};
  for (int j = 0; j < pd->numvars; j++) {
    const double l = pd->lb[j], u = pd->ub[j];
    if (l <= -inf && u >= inf) {
      obj[j] = 0.0;
      continue;
    }
    const double r = randdbl(&rs);
    obj[j] = std::fabs(l) < std::fabs(u) ? r : -r;
  }
}

// The nested solve runs quietly without crossover; the barrier inside it
// shows only the progress line of the basis building.
int FaceStart::solve() {
  env->Crossover = 0;
  if (env->PreDual == 1) env->PreDual = 0;
  env->Cutoff = 1e100;
  env->nestedbasisbuild = 1;
  env->savedoutputflag = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = loadmodelinternal(env, &aux, 0, 0, "", pd->numvars, pd->numconstrs, 1, pd->objcon, obj, sense, rhs,
                             pd->vbeg, pd->vlen, pd->vind, pd->vval, lb, ub, nullptr, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0);
  if (!rc) rc = solvemodel(aux, counter);
  return rc;
}

// The vertex replaces the interior point when it is optimal and, for the
// automatic choice, no less feasible than the point was.
int FaceStart::accept() {
  int status = 0;
  if (TVKgetintattr(reinterpret_cast<TVKmodel *>(aux), "Status", &status) || status != STATUS_OPTIMAL) return 0;
  const InteriorSol *a = aux->interiorsol;
  const int n = pd->numvars, m = pd->numconstrs;
  if (!a || !a->x || (m > 0 && !a->slack)) return 0;
  if (env->CrossoverBasis == -1) {
    storedslacks(pd, a->x, slack);
    if (maxrowviolation(pd, slack) > std::max(10 * m0, 1e-6)) return 0;
  }
  std::memcpy(sol->x, a->x, sizeof(double) * n);
  if (sol->slack)
    for (int i = 0; i < m; i++) sol->slack[i] = a->slack[i] + (pd->rhs[i] - rhs[i]);
  return 0;
}

void FaceStart::release() {
  env->PreDual = predual;
  env->Crossover = crossover;
  env->OutputFlag = outputflag;
  env->Cutoff = cutoff;
  env->savedoutputflag = -1;
  env->nestedbasisbuild = 0;
  freemodelinternal(&aux);
  envfreearray(env, lb);
  envfreearray(env, ub);
  envfreearray(env, obj);
  envfreearray(env, rhs);
  envfreearray(env, slack);
  envfreearray(env, sense);
}

int buildfacestart(Model *model, WorkCounter *counter) {
  FaceStart f{model, model->env, model->pdata, model->interiorsol, counter};
  // Copies first, so that release finds the environment values to restore.
  f.predual = f.env->PreDual;
  f.crossover = f.env->Crossover;
  f.outputflag = f.env->OutputFlag;
  f.cutoff = f.env->Cutoff;
  int rc = f.allocate();
  if (!rc) {
    f.fixcolumns();
    f.fixrows();
    f.randomobjective();
    rc = f.solve();
    if (!rc) rc = f.accept();
  }
  f.release();
  return rc;
}

// The start crossover takes from the SolQuality: user-scale primal values
// and slacks, reduced costs and duals, and their status.
int keepcrossoverstart(Model *model) {
  SolQuality *q = model->solquality;
  const InteriorSol *sol = model->interiorsol;
  if (!q || !sol || !sol->x) return 0;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  const size_t len = static_cast<size_t>(std::max(n + m, 1));
  if (!envresize(env, &q->barx, len) || !envresize(env, &q->barpi, len)) return OOM;
  std::memcpy(q->barx, sol->x, sizeof(double) * n);
  double *xs = q->barx + n, *rc = q->barpi, *pi = q->barpi + n;
  if (sol->slack) std::memcpy(xs, sol->slack, sizeof(double) * m);
  else std::fill(xs, xs + m, 0.0);
  if (sol->rc) std::memcpy(rc, sol->rc, sizeof(double) * n);
  else std::fill(rc, rc + n, 0.0);
  if (sol->pi) std::memcpy(pi, sol->pi, sizeof(double) * m);
  else std::fill(pi, pi + m, 0.0);
  q->barstatus = sol->status;
  // Crossover frees the interior record; the count it came from stays.
  q->bariter = sol->bariter;
  unscalesol(model, q->barx, xs, rc, pi);
  negaterowvec(model, pi);
  flipsolsigns(pd, q->barx, xs, rc, pi);
  return 0;
}

}  // namespace

int barriercrossover(Model *model, WorkCounter *counter, double startwork) {
  Env *env = model->env;
  const int s0 = model->status;
  // A start on the optimal face is built for barrier solutions when
  // CrossoverBasis asks for it; PDHG points go to crossover as they are.
  const InteriorSol *sol = model->interiorsol;
  if (sol && sol->x && env->Method != 6) {
    int build = env->CrossoverBasis == 1 ? 1 : 0;
    if (env->CrossoverBasis == -1) {
      if (int rc = startworthbuilding(env, model->pdata, sol, &build)) return rc;
    }
    if (build) {
      if (int rc = buildfacestart(model, counter)) return rc;
    }
  }
  if (int rc = keepcrossoverstart(model)) return rc;
  const double now = counter ? counter->work : 0.0;
  int rc = dispatchcrossover(model, getthreadcount(env), counter, now - startwork);
  if (rc) return rc;
  if (model->status != s0 && model->status != -1006) {
    const char *from = "", *to = "";
    getstatusname(s0, &from);
    getstatusname(model->status, &to);
    logprintf(env, "Crossover changed status from %s to %s\n", from, to);
  }
  return 0;
}

int barriercrossover(Model *model, WorkCounter *counter) {
  return barriercrossover(model, counter, counter ? counter->work : 0.0);
}

}  // namespace tvk
