/*
 * Looks for a feasible point by letting some inequality rows be broken at a price and minimising
 * the total breakage in a copy of the model. relaxheur puts timers and run statistics around
 * elastic, which does the work: rowkinds classifies the rows, a size test decides whether to go
 * on, and the copy gets one extra column per chosen row before it is solved. The point must then
 * pass twice, by its total elasticity in the copy and by its violations in the model itself. Scope
 * owns the copy and the arrays, so early returns need no cleanup of their own.
 */
#include "heuristics/elasticrows.h"

#include <algorithm>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// With the first share, 0.01, a model of 500 rows cannot pass: elastic wants at least 5 rows and
// fewer than 500 * 0.01 = 5.
constexpr double RHlimit[] = {0.01, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5};

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Everything the heuristic holds, released on every return path; the
// switch that keeps the heuristic from running inside itself is turned
// back on at the end.
struct Scope {
  Env *env;
  Model *copy = nullptr;
  int32_t *rowlen = nullptr;
  char *sense = nullptr;
  int *beg = nullptr, *ind = nullptr;
  double *val = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *x = nullptr;
  explicit Scope(Env *e) : env(e) { env->TORV_PAR_RELAXHEUR = 0; }
  ~Scope() {
    if (copy) freemodelinternal(&copy);
    envfree(env, rowlen), envfree(env, sense), envfree(env, beg), envfree(env, ind);
    envfree(env, val), envfree(env, obj), envfree(env, lb), envfree(env, ub), envfree(env, x);
    env->TORV_PAR_RELAXHEUR = 1;
  }
};

// Per row its entry count, or -1 when an integer column takes part.
void rowkinds(const ProblemData *pd, const char *vt, int32_t *rowlen, WorkCounter *counter) {
  std::fill(rowlen, rowlen + pd->numconstrs, 0);
  for (int j = 0; j < pd->numvars; j++) {
    const bool integer = vt[j] != 'C';
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      int32_t &c = rowlen[pd->vind[k]];
      // The -1 sticks: entries continuous, integer, continuous take the count through 1, -1, -1,
      // so column order does not matter.
      c = integer ? -1 : c < 0 ? c : c + 1;
    }
  }
  if (counter) counter->work += static_cast<double>(pd->numnz) + pd->numvars;
}

// The heuristic itself; *objout the objective of the point it submitted.
int elastic(NodeHandle *node, WorkCounter *counter, double budget, double *objout) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  Scope s(env);
  if (m == 0) return 0;
  s.sense = envalloc<char>(env, static_cast<size_t>(m));
  s.rowlen = envalloc<int32_t>(env, static_cast<size_t>(m));
  if (!s.sense || !s.rowlen) return OOM;
  int rc = TVKgetcharattrarray(handle(model), "Sense", 0, m, s.sense);
  if (rc) return rc;
  int inequalities = 0;
  for (int i = 0; i < m; i++) inequalities += s.sense[i] != '=';
  if (inequalities == 0) return 0;
  const char *vt = mip->vtype ? mip->vtype : pd->vtype;
  rowkinds(pd, vt, s.rowlen, counter);
  int k = 0;
  // A positive count leaves out both the rows marked -1 and the empty rows, which hold 0. The fill
  // loop below must skip by the same test, since k sizes its arrays.
  for (int i = 0; i < m; i++) k += s.sense[i] != '=' && s.rowlen[i] > 0;
  const MipWork *top = mip->top ? mip->top : mip;
  if (k < 5 || k >= m * elasticrowlimit(top->restarts)) return 0;

  const size_t size = static_cast<size_t>(k);
  s.beg = envalloc<int>(env, size), s.ind = envalloc<int>(env, size);
  s.val = envalloc<double>(env, size), s.obj = envalloc<double>(env, size);
  s.lb = envalloc<double>(env, size), s.ub = envalloc<double>(env, size);
  s.x = envalloc<double>(env, static_cast<size_t>(n) + size);
  if (!s.beg || !s.ind || !s.val || !s.obj || !s.lb || !s.ub || !s.x) return OOM;
  for (int i = 0, c = 0; i < m; i++) {
    if (s.sense[i] == '=' || s.rowlen[i] <= 0) continue;
    // Each new column has a single entry, so column c starts at position c and k serves as both
    // column and entry count.
    s.beg[c] = c, s.ind[c] = i;
    // The elastic column takes up the excess of a <= row and the
    // shortfall of a >= row.
    s.val[c] = s.sense[i] == '>' ? 1.0 : -1.0;
    s.obj[c] = 1.0, s.lb[c] = 0.0, s.ub[c] = 1e100;
    c++;
  }

  if ((rc = dupmodelnoobj(model, &s.copy))) return rc;
  Model *copy = s.copy;
  // The choice for both bounds hangs on lb alone, so a node that carries its own lb must carry ub
  // too.
  const double *nlb = node->data->lb ? node->data->lb : getgloballb(mip);
  const double *nub = node->data->lb ? node->data->ub : getglobalub(mip);
  if ((rc = TVKsetstrattr(handle(copy), "ModelName", "RelaxObj")) ||
      (rc = TVKsetdblattrarray(handle(copy), "LB", 0, n, nlb)) ||
      (rc = TVKsetdblattrarray(handle(copy), "UB", 0, n, nub)) ||
      (rc = TVKaddvars(handle(copy), k, k, s.beg, s.ind, s.val, s.obj, s.lb, s.ub, nullptr, nullptr)) ||
      (rc = TVKupdatemodel(handle(copy))))
    return rc;

  Env *senv = copy->env;
  setsubmipparams(senv, env, 0, counter, env->SubMIPNodes, budget, 1e100);
  // The copy's objective is an amount of violation, so no objective value of the model could serve
  // as a cutoff here.
  senv->Cutoff = 1e100;
  senv->Cuts = 0;
  senv->DegenMoves = 0;
  senv->BestBdStop = env->FeasibilityTol;
  inheritterminate(senv, env);
  if ((rc = solvemodel(copy, counter))) return rc;

  int solcount = 0;
  double elastic = 1e100;
  if ((rc = TVKgetintattr(handle(copy), "SolCount", &solcount))) return rc;
  if (solcount <= 0) return 0;
  if ((rc = TVKgetdblattr(handle(copy), "ObjVal", &elastic))) return rc;
  // The elastic columns are nonnegative, so their sum also limits what any single row takes up.
  if (elastic > 1.000001 * env->FeasibilityTol) return 0;
  if ((rc = TVKgetdblattrarray(handle(copy), "X", 0, n, s.x))) return rc;
  double vio = 0, intvio = 0, objval = 1e100;
  // Without its elastic columns the point is measured again on the model's own rows and integer
  // columns.
  if ((rc = maxsolvio(model, s.x, 1, &vio, &intvio, 0))) return rc;
  if (intvio > 1.000001 * env->IntFeasTol || vio > 1.000001 * env->FeasibilityTol) return 0;
  if ((rc = evalobj(model, s.x, &objval))) return rc;
  return addheursol(node, nullptr, s.x, HEUR_ELASTIC, objout, counter, objval);
}

}  // namespace

double elasticrowlimit(int restarts) { return RHlimit[std::clamp(restarts, 0, 9)]; }

// The root calls this heuristic directly, not through the scheduler, so it
// keeps its own timer and run statistics as the scheduler would.
int relaxheur(NodeHandle *node, WorkCounter *counter, double budget) {
  MipWork *mip = node->data->mip;
  // Stays 1e100 when no point gets as far as submission, and is counted that way, also after an
  // error.
  double obj = 1e100;
  startheurmeters(mip->meters, mip->heurmeters, HEUR_ELASTIC, counter);
  int rc = elastic(node, counter, budget, &obj);
  stopheurmeters(mip->meters, mip->heurmeters, HEUR_ELASTIC, counter);
  countheurrun(mip->stats, HEUR_ELASTIC, obj);
  return rc;
}

}  // namespace tvk
