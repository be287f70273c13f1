#include "heuristics/minrel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "derived/derived.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// The copy's bound on the total slack beyond which no point of the model
// satisfies its rows.
constexpr double SLACK_PROOF = 1e-4;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// A copy model freed on every return path.
struct CopyGuard {
  Model *m = nullptr;
  ~CopyGuard() {
    if (m) freemodelinternal(&m);
  }
};

// What the progress callback of the copy's search reads and keeps.
struct Progress {
  Env *parent;
  double start;     // wall time when the heuristic began
  double lastlog;   // elapsed seconds of the last line
  double nodes, best, bound;
};

// Logs one progress line of the copy's search when the elapsed time has
// crossed a multiple of DisplayInterval since the last line, lets the host
// see the poll, and stops the copy once its bound proves that some slack
// is needed.
int minrelprogress(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *p = static_cast<Progress *>(usrdata);
  if (where != TVK_CB_MIP) return 0;
  Model *copy = reinterpret_cast<Model *>(model);
  int sense = copy->pdata ? copy->pdata->modelsense : 1;
  TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &p->nodes);
  if (TVKcbget(cbdata, where, TVK_CB_MIP_OBJBST, &p->best) == 0) p->best *= sense;
  if (TVKcbget(cbdata, where, TVK_CB_MIP_OBJBND, &p->bound) == 0) p->bound *= sense;
  if (int rc = forwardpoll(model, cbdata, where, p->parent)) return rc;
  const double elapsed = getwalltime() - p->start;
  const double step = std::max(1, p->parent->DisplayInterval);
  if (std::floor(elapsed / step) > std::floor(p->lastlog / step)) {
    p->lastlog = elapsed;
    logprintf(p->parent, "MinRel: %.0f nodes explored, relaxation %.2e, total elapsed time %.0fs\n", p->nodes,
              p->bound, elapsed);
  }
  if (p->bound > SLACK_PROOF) copy->env->TORV_PAR_VTIMELIMIT = 0;
  return 0;
}

// Step 2: a slack column of objective 1 on every row, taking up the
// excess of a <= row and the shortfall of a >= row; equality rows get one
// of each.
int addslacks(Model *copy, Env *env) {
  const ProblemData *pd = copy->pdata;
  const int m = pd->numconstrs;
  int k = 0;
  for (int i = 0; i < m; i++) k += pd->sense[i] == '=' ? 2 : 1;
  if (k == 0) return 0;
  const size_t size = static_cast<size_t>(k);
  int *beg = envalloc<int>(env, size), *ind = envalloc<int>(env, size);
  double *val = envalloc<double>(env, size), *obj = envalloc<double>(env, size);
  double *lb = envalloc<double>(env, size), *ub = envalloc<double>(env, size);
  int rc = beg && ind && val && obj && lb && ub ? 0 : OOM;
  if (!rc) {
    int c = 0;
    for (int i = 0; i < m; i++) {
      const bool eq = pd->sense[i] == '=';
      for (int s = 0; s < (eq ? 2 : 1); s++, c++) {
        beg[c] = c;
        ind[c] = i;
        val[c] = s == 0 && pd->sense[i] != '>' ? -1.0 : 1.0;
        obj[c] = 1.0;
        lb[c] = 0.0;
        ub[c] = 1e100;
      }
    }
    rc = TVKaddvars(handle(copy), k, k, beg, ind, val, obj, lb, ub, nullptr, nullptr);
    if (!rc) rc = TVKupdatemodel(handle(copy));
  }
  envfree(env, beg), envfree(env, ind), envfree(env, val);
  envfree(env, obj), envfree(env, lb), envfree(env, ub);
  return rc;
}

// Step 6: a zero-slack point of the copy, checked on the working model and
// handed to the search as an incumbent, or as guide when it misses the
// tolerances.
int takepoint(NodeHandle *node, WorkerContext *worker, Model *copy, double copynodes, double *objout,
              WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const int n = model->pdata->numvars;
  double *x = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!x) return OOM;
  int rc = TVKgetdblattrarray(handle(copy), "X", 0, n, x);
  double obj = 1e100;
  if (!rc) evalobj(model, x, &obj);
  if (!rc && obj < getworkercutoff(worker, mip)) {
    double vio = 0, intvio = 0;
    rc = maxconstrvio(model, x, 1, &vio, 0, 1e100);
    if (!rc) maxintvio(model, x, &intvio);
    if (rc) {
    } else if (vio > env->FeasibilityTol || intvio > env->IntFeasTol) {
      logprintf(env, "Solution found by MinRel heuristic did not satisfy tolerances\n");
      rc = setguidesol(env, mip, worker, x, 0, obj);
    } else {
      double out = 1e100;
      rc = addheursol(node, worker, x, HEUR_MINREL, &out, counter, obj);
      if (!rc && out < 1e100) {
        *objout = out;
        if (isparallelsearch(mip))
          logprintf(env, "Solution candidate found by MinRel heuristic at node %.0f\n", copynodes);
        else
          logprintf(env, "Feasible solution found by MinRel heuristic at node %.0f\n", copynodes);
      }
    }
  }
  envfree(env, x);
  return rc;
}

}  // namespace

int minrelheur(NodeHandle *node, WorkerContext *worker, int *infeasible, double *objout, WorkCounter *counter,
               double budget) {
  if (objout) *objout = 1e100;
  if (infeasible) *infeasible = 0;
  double localobj = 1e100;
  if (!objout) objout = &localobj;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const int nodes = env->MinRelNodes;

  CopyGuard g;
  int rc = dupmodelnoobj(model, &g.m);
  if (rc) return rc;
  Model *copy = g.m;
  if ((rc = addslacks(copy, env))) return rc;
  Env *senv = copy->env;
  setsubmipparams(senv, env, 0, counter, nodes, budget, 1e100);
  senv->Cutoff = 1e100;
  senv->SolutionLimit = 2000000000;
  setsubmipthreads(senv, mip);

  Progress prog{env, getwalltime(), 0, 0, 1e100, -1e100};
  bool cb = false;
  if (env->OutputFlag > 0 || hasactivecallback(env)) {
    if ((rc = installcb(senv, copy, minrelprogress, nullptr, &prog, 1, 1 << TVK_CB_MIP))) return rc;
    cb = true;
  }
  logprintf(env, "Exploring %d nodes in MinRel heuristic\n", nodes);
  rc = solvemodel(copy, counter);
  // The progress record dies with this call.
  if (cb) installcb(senv, nullptr, nullptr, nullptr, nullptr, 1, 0);
  if (rc) return rc;

  int status = 0;
  double objval = 1e100, bound = -1e100, copynodes = 0;
  TVKgetintattr(handle(copy), "Status", &status);
  if (status == TVK_OPTIMAL) TVKgetdblattr(handle(copy), "ObjVal", &objval);
  TVKgetdblattr(handle(copy), "ObjBound", &bound);
  TVKgetdblattr(handle(copy), "NodeCount", &copynodes);
  if (status == TVK_OPTIMAL && objval < 1e-6) return takepoint(node, worker, copy, copynodes, objout, counter);
  if (bound > SLACK_PROOF) {
    logprintf(env, "Model proven infeasible by MinRel heuristic\n");
    if (infeasible) *infeasible = 1;
  } else {
    logprintf(env, "No solution found by MinRel heuristic\n");
  }
  return 0;
}

void modelsizemeasure(const ProblemData *pd, double *rows, double *nonzeros) {
  const double bilinnz = pd->numbilinear > 0 && pd->bilinbeg ? pd->bilinbeg[pd->numbilinear] : 0;
  *rows = pd->numconstrs + 10.0 * (pd->numqconstrs + pd->numbilinear + pd->numnlconstrs);
  *nonzeros = static_cast<double>(pd->numnz) + 10.0 * pd->qcnumnz + 10.0 * (pd->numbilinear + bilinnz) +
              20.0 * pd->numnlconstrs;
}

}  // namespace tvk

namespace tvk {

int zeroobjheur(NodeHandle *, WorkerContext *, int *infeasible, double *objout, int, WorkCounter *, double) {
  if (infeasible) *infeasible = 0;
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
