/*
 * Searches for a solution in which general integer columns with a relaxation value near 0 or 1 are
 * restricted to these two values. int2binheur first checks that such columns are frequent enough,
 * then tightens their bounds in a copy of the model, presolves it and solves it as a sub-MIP under
 * a cutoff. takepoint measures the copy's point on the working model before it is submitted. The
 * copy keeps the column order, so its solution needs no mapping back.
 */
#include "heuristics/inttobin.h"

#include <algorithm>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Frees the model copy and the shared array buffer on every return of int2binheur.
struct CopyGuard {
  Model *m = nullptr;
  double *buf = nullptr;
  Env *env = nullptr;
  ~CopyGuard() {
    if (m) freemodelinternal(&m);
    if (buf) envfree(env, buf);
  }
};

// A column restricted to {0, 1}: a general integer of range above one whose
// relaxation value lies in [0, 1] up to a small tolerance.
bool eligible(char type, double lb, double ub, double x) {
  // A range above 1.5 leaves out columns that already have at most two integer values. A column in
  // [0, 5] at 0.4 qualifies; one in [0, 1] or at 1.2 does not.
  return type == 'I' && ub - lb > 1.5 && x >= -1e-6 && x <= 1.000001;
}

// Whether the presolved copy is small enough to be worth solving: fewer
// than 1/1.4 of the model's nonzeros or fewer than a third of its rows.
bool smallenough(const ProblemData *model, const ProblemData *copy) {
  // Against a model with 1400 nonzeros and 300 rows, the copy passes with fewer than 1000 nonzeros
  // or fewer than 100 rows.
  return static_cast<double>(copy->numnz) * 1.4 < static_cast<double>(model->numnz) ||
         3.0 * copy->numconstrs < model->numconstrs;
}

// Reads the copy's point, measures it on the working model and submits it
// when it holds the tolerances and beats the worker's cutoff.
int takepoint(NodeHandle *node, WorkerContext *worker, Model *copy, double *x, bool verbose, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const int n = model->pdata->numvars;
  double copynodes = 0;
  int rc = TVKgetdblattrarray(handle(copy), "X", 0, n, x);
  if (!rc) rc = TVKgetdblattr(handle(copy), "NodeCount", &copynodes);
  if (rc) return rc;
  double vio = 0, intvio = 0, obj = 1e100;
  if ((rc = maxsolvio(model, x, 1, &vio, &intvio, 0))) return rc;
  if ((rc = evalobj(model, x, &obj))) return rc;
  // The factor lets through a point that sits at the tolerance up to rounding.
  if (vio > 1.000001 * env->FeasibilityTol || intvio > 1.000001 * env->IntFeasTol) return 0;
  // A point that only ties the cutoff brings no gain and is not submitted.
  if (obj >= getworkercutoff(worker, mip)) return 0;
  double out = 1e100;
  if ((rc = addheursol(node, worker, x, HEUR_INT2BIN, &out, counter, obj))) return rc;
  if (verbose) logprintf(env, "Feasible solution found by int2bin heuristic at node %.0f\n", copynodes);
  return 0;
}

}  // namespace

int int2binheur(NodeHandle *node, WorkerContext *worker, WorkCounter *counter, double budget) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  const NodeLpResult *r = node->data->lpresult;
  if (n == 0 || !r || !r->x) return 0;
  const char *vt = mip->vtype ? mip->vtype : pd->vtype;
  if (!vt) return 0;
  int numint = 0, numbin = 0;
  for (int j = 0; j < n; j++) {
    if (vt[j] == 'C') continue;
    numint++;
    if (pd->lb[j] >= 0 && pd->ub[j] <= 1) numbin++;
  }
  if (counter) counter->work += n;
  // At least half of the columns, rounded down, must be integer without lying within [0, 1]: 5 of
  // 10 or 5 of 11.
  if (numint - numbin < n / 2) return 0;

  // Governs more than logging: such a run also skips the share test below and gets its own node
  // limit, no practical work limit and more threads.
  const bool verbose = env->submiplevel == 0 && env->TORV_PAR_INT2BINNODES > 0 && getnodecount(mip) == 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  CopyGuard g;
  g.env = env;
  g.buf = envalloc<double>(env, 3 * static_cast<size_t>(n));
  if (!g.buf) return OOM;
  // One allocation holds three arrays of n values: the two bounds and the point takepoint reads
  // into.
  double *lb = g.buf, *ub = lb + n, *x = ub + n;
  int count = 0;
  for (int j = 0; j < n; j++) {
    lb[j] = glb[j], ub[j] = gub[j];
    if (!eligible(vt[j], glb[j], gub[j], r->x[j])) continue;
    // Intersects with [0, 1] and never widens: [-3, 8] becomes [0, 1], while [1, 5] becomes [1, 1]
    // and fixes the column.
    lb[j] = std::max(lb[j], 0.0);
    ub[j] = std::min(ub[j], 1.0);
    count++;
  }
  if (counter) counter->work += 2.0 * n;
  // The first test looked at the model's bounds; this one asks that half of the columns were
  // really restricted at this relaxation point.
  if (!verbose && 2 * count < n) return 0;

  int rc = dupmodel(model, nullptr, &g.m);
  if (rc) return rc;
  Model *copy = g.m;
  // The copy is an ordinary model: no scenario indicators.
  copy->pdata->markbeg = 0;
  copy->pdata->marklen = 0;
  if ((rc = TVKsetdblattrarray(handle(copy), "LB", 0, n, lb)) ||
      (rc = TVKsetdblattrarray(handle(copy), "UB", 0, n, ub)) || (rc = TVKupdatemodel(handle(copy))))
    return rc;

  // Four times the budget without a size test remains in force when a single solution is wanted,
  // MIPFocus is 1 or the model is a QP.
  double nodes = env->SubMIPNodes, worklimit = 4 * budget;
  bool sizetest = false;
  if (verbose) {
    nodes = env->TORV_PAR_INT2BINNODES;
    worklimit = 1e100;
  } else if (env->SolutionLimit != 1 && env->MIPFocus != 1 && !isqp(model)) {
    worklimit = budget;
    sizetest = env->Heuristics < 0.1;
  }
  double cutoff = gettargetobj(mip);
  const double pending = getpendingcutoff(node);
  // The tighter of the two cutoffs wins, with a little room: target 50 and pending 40 give
  // 40.000001.
  if (cutoff > pending + 1e-6) cutoff = pending + 1e-6;
  Env *senv = copy->env;
  setsubmipparams(senv, env, 0, counter, nodes, worklimit, cutoff);
  if (verbose) senv->Threads = std::max(1, mip->threads);
  inheritterminate(senv, env);

  int outcome = 0;
  // Presolving ahead of the solve shows cheaply whether the restriction is infeasible or shrinks
  // the model enough.
  if ((rc = presolvemip(copy, senv->TORV_PAR_PREPROBE, nullptr, counter, &outcome))) return rc;
  if (outcome == TVK_INFEASIBLE || outcome == TVK_INF_OR_UNBD) {
    if (verbose) logprintf(env, "int2bin presolved model is infeasible\n");
    return 0;
  }
  // Any other nonzero outcome also ends the attempt, without an error.
  if (outcome != 0) return 0;
  if (sizetest && copy->presolved && copy->presolved->pdata && !smallenough(pd, copy->presolved->pdata)) return 0;

  if (hasactivecallback(env) && onmainthread(mip, worker) && (rc = forwardcallback(model, copy))) return rc;
  if (verbose) logprintf(env, "Run int2bin heuristic\n");
  if ((rc = solvemodel(copy, counter))) return rc;
  int solcount = 0;
  if ((rc = TVKgetintattr(handle(copy), "SolCount", &solcount))) return rc;
  if (solcount <= 0) {
    if (verbose) logprintf(env, "No solution found by int2bin heuristic\n");
    return 0;
  }
  // A failed tolerance or cutoff test in there still returns 0; only errors of the calls come
  // back.
  return takepoint(node, worker, copy, x, verbose, counter);
}

}  // namespace tvk
