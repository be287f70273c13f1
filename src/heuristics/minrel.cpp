#include "heuristics/minrel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "derived/derived.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/root.h"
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
  Env *poll;        // the parent on the search's own thread, else null
  double start;     // wall time when the heuristic began
  double lastlog;   // elapsed seconds of the last line
  double nodes, best, bound;
  int variant;      // zero objective: 1 for the priced copy
};

// Whether the copy's progress callback goes in: the parent prints its log,
// or prints nothing but has a host callback to poll.
bool wantsprogress(const Env *env) {
  return env->OutputFlag > 0 || (env->OutputFlag == 0 && hasactivecallback(env));
}

// The copy's search runs in the environment of its presolved model: a
// stop goes to both.
void stopcopy(Model *copy) {
  copy->env->TORV_PAR_VTIMELIMIT = 0;
  if (copy->presolved && copy->presolved->env) copy->presolved->env->TORV_PAR_VTIMELIMIT = 0;
}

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
  if (p->poll)
    if (int rc = forwardpoll(model, cbdata, where, p->poll)) return rc;
  const double elapsed = getwalltime() - p->start;
  const double step = std::max(1, p->parent->DisplayInterval);
  if (std::floor(elapsed / step) > std::floor(p->lastlog / step)) {
    p->lastlog = elapsed;
    logprintf(p->parent, "MinRel: %.0f nodes explored, relaxation %.2e, total elapsed time %.0fs\n", p->nodes,
              p->bound, elapsed);
  }
  if (p->bound > SLACK_PROOF) stopcopy(copy);
  return 0;
}

// A slack column of objective 1 on every row, taking up the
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

// A zero-slack point of the copy, checked on the working model and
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
  // An interruption of the search reaches its copy at once.
  inheritterminate(senv, env);

  Progress prog{env, onmainthread(mip, worker) ? env : nullptr, getwalltime(), 0, 0, 1e100, -1e100, 0};
  bool cb = false;
  if (wantsprogress(env)) {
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

namespace {

// What the zero-objective heuristic decided about its copy's limits.
struct ZeroLimits {
  bool progress = false;  // messages and progress lines
  bool sizetest = false;  // leave when presolve shrinks the copy too little
  bool threads = true;    // the copy may use the search's spare threads
  double nodes = 0, budget = 0;
};

ZeroLimits zerolimits(Env *env, MipWork *mip, MipWork *top, double budget) {
  ZeroLimits z;
  const bool restarted = top->restarts >= 1;
  const bool atroot = getnodecount(top) == 0;
  z.nodes = env->SubMIPNodes * (restarted ? 10.0 : 1.0);
  z.budget = budget;
  if (env->submiplevel == 0 && atroot && env->ZeroObjNodes > 0) {
    z.progress = true;
    z.nodes = env->ZeroObjNodes;
    z.budget = 1e100;
  } else if (env->SolutionLimit == 1 || env->MIPFocus == 1) {
    z.budget = 8 * budget;
  } else {
    const bool qponly = isqp(mip->model) != 0;
    z.budget = qponly ? 4 * budget : budget;
    z.sizetest = !qponly && env->Heuristics < 0.1;
    z.threads = restarted;
  }
  return z;
}

// Logs the zero-objective copy's progress like minrelprogress, without the
// bound (the copy optimises nothing).
int zeroobjprogress(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *p = static_cast<Progress *>(usrdata);
  if (where != TVK_CB_MIP) return 0;
  TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &p->nodes);
  if (p->poll)
    if (int rc = forwardpoll(model, cbdata, where, p->poll)) return rc;
  const double elapsed = getwalltime() - p->start;
  const double step = std::max(1, p->parent->DisplayInterval);
  if (std::floor(elapsed / step) > std::floor(p->lastlog / step)) {
    p->lastlog = elapsed;
    logprintf(p->parent, p->variant == 1 ? "ZeroQObj: %.0f nodes explored, total elapsed time %.0fs\n"
                                      : "ZeroObj: %.0f nodes explored, total elapsed time %.0fs\n",
              p->nodes, elapsed);
  }
  return 0;
}

// The priced variant: the node's reduced costs as objective, and every inequality
// an equality with a slack priced at the reduced cost of the row's slack.
int pricecopy(Model *copy, Env *env, const NodeLpResult *r, int n) {
  const ProblemData *pd = copy->pdata;
  const int m = pd->numconstrs;
  if (int rc = TVKsetdblattrarray(handle(copy), "Obj", 0, n, r->rc)) return rc;
  int k = 0;
  for (int i = 0; i < m; i++) k += pd->sense[i] != '=';
  if (k == 0) return TVKupdatemodel(handle(copy));
  const size_t size = static_cast<size_t>(k);
  int *beg = envalloc<int>(env, size), *ind = envalloc<int>(env, size);
  double *val = envalloc<double>(env, size), *obj = envalloc<double>(env, size);
  double *lb = envalloc<double>(env, size), *ub = envalloc<double>(env, size);
  char *eq = envalloc<char>(env, size);
  int rc = beg && ind && val && obj && lb && ub && eq ? 0 : OOM;
  if (!rc) {
    int c = 0;
    for (int i = 0; i < m; i++) {
      if (pd->sense[i] == '=') continue;
      const double coef = pd->sense[i] == '>' ? -1.0 : 1.0;
      beg[c] = c, ind[c] = i, val[c] = coef;
      obj[c] = r->pi ? -coef * r->pi[i] : 0.0;
      lb[c] = 0.0, ub[c] = 1e100, eq[c] = '=';
      c++;
    }
    rc = TVKsetcharattrlist(handle(copy), "Sense", k, ind, eq);
    if (!rc) rc = TVKaddvars(handle(copy), k, k, beg, ind, val, obj, lb, ub, nullptr, nullptr);
    if (!rc) rc = TVKupdatemodel(handle(copy));
  }
  envfree(env, beg), envfree(env, ind), envfree(env, val), envfree(env, obj);
  envfree(env, lb), envfree(env, ub), envfree(env, eq);
  return rc;
}

// A point of the copy, submitted when it holds the working model's
// tolerances; else its rounded integer part is searched as a sub-MIP, and
// failing that the point becomes the guide.
int zerotakepoint(NodeHandle *node, WorkerContext *worker, Model *copy, const double *nlb, const double *nub,
                  const ZeroLimits &z, double *objout, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const int n = model->pdata->numvars;
  double *x = envalloc<double>(env, 3 * static_cast<size_t>(n) + 1);
  if (!x) return OOM;
  double *lb = x + n, *ub = lb + n;
  double obj = 1e100, vio = 0, intvio = 0;
  int rc = TVKgetdblattrarray(handle(copy), "X", 0, n, x);
  if (!rc) evalobj(model, x, &obj);
  if (!rc && obj < getworkercutoff(worker, mip)) rc = maxsolvio(model, x, 1, &vio, &intvio, 0);
  if (rc || obj >= getworkercutoff(worker, mip)) {
  } else if (intvio > env->IntFeasTol * 1.000001 || vio > env->FeasibilityTol * 1.000001) {
    double found = 1e100;
    if (model->pdata->numint > 0.25 * n) {
      const char *vt = mip->vtype;
      for (int j = 0; j < n; j++) {
        const bool integer = vt ? vt[j] != 'C' : model->pdata->vtype && model->pdata->vtype[j] != 'C';
        lb[j] = integer ? std::round(x[j]) : nlb[j];
        ub[j] = integer ? lb[j] : nub[j];
      }
      rc = solvesubmip(HEUR_ZEROOBJ, node, worker, lb, ub, 1, 1, &found, z.budget, nullptr, nullptr, nullptr,
                       counter);
      if (!rc && found < 1e100) *objout = found;
    }
    if (!rc && found >= 1e100) {
      if (env->ZeroObjNodes != -1)
        logprintf(env, "Solution found by zero-objective heuristic did not satisfy tolerances\n");
      rc = setguidesol(env, mip, worker, x, 0, obj);
    }
  } else {
    double out = 1e100;
    rc = addheursol(node, worker, x, HEUR_ZEROOBJ, &out, counter, obj);
    if (!rc && out < 1e100) {
      *objout = out;
      if (z.progress) {
        double nodes = 0;
        TVKgetdblattr(handle(copy), "NodeCount", &nodes);
        logprintf(env, "Feasible solution found by zero objective heuristic at node %.0f\n", nodes);
      }
    }
  }
  envfree(env, x);
  return rc;
}

// Without a point of the copy: a guide of the copy that ranks better than the
// search's own becomes the search's.
int takecopyguide(Env *env, MipWork *mip, WorkerContext *worker, Model *copy) {
  const int rank = getguidesolrank(copy);
  int held = NO_GUIDE_RANK;
  getguideslot(mip, worker, nullptr, nullptr, &held);
  if (rank >= held) return 0;
  double *x = envalloc<double>(env, static_cast<size_t>(copy->pdata->numvars) + 1);
  if (!x) return OOM;
  int found = 0;
  int rc = getguidesol(env, copy, x, &found);
  if (!rc && found) rc = setguidesol(env, mip, worker, x, rank, 1e101);
  envfree(env, x);
  return rc;
}

// Whether a copy that found nothing is kept for the worker to continue in
// later rounds: at the top level's root, with ZeroObjNodes left to the
// search, in a parallel search that may suspend sub-MIPs, and when
// presolve shrank the copy well below the working model.
bool keepscopy(Env *env, Model *model, MipWork *top, WorkerContext *worker, Model *copy) {
  if (env->submiplevel != 0 || getnodecount(top) != 0 || env->ZeroObjNodes >= 0 || !worker) return false;
  // Only a search of several workers runs the rounds that resume a slot.
  if (top->activeworkers <= 1 || env->TORV_PAR_PREEMPTSUBMIP >= 1e100) return false;
  // One copy at a time: a slot in use stays with its own sub-MIP.
  if (worker->submipmodel || !copy->presolved || !copy->presolved->mipwork) return false;
  double rows = 0, nz = 0, prows = 0, pnz = 0;
  modelsizemeasure(model->pdata, &rows, &nz);
  modelsizemeasure(copy->presolved->pdata, &prows, &pnz);
  return 0.6 * (5 * rows + nz) >= 5 * prows + pnz;
}

// Hands the copy over to the worker's sub-MIP slot under code 29: no work
// or time budget of its own, up to 10000 nodes; its columns are the
// model's, so the column map is the identity.
int keepcopy(Env *env, NodeHandle *node, WorkerContext *worker, Model *copy, Model **owner, const double *nlb,
             WorkCounter *counter) {
  const int n = node->data->mip->model->pdata->numvars;
  int32_t *colmap = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  double *fixed = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!colmap || !fixed) {
    envfree(env, colmap);
    envfree(env, fixed);
    return OOM;
  }
  for (int j = 0; j < n; j++) colmap[j] = j;
  std::copy(nlb, nlb + n, fixed);
  Env *senv = copy->env;
  senv->TORV_PAR_VTIMELIMIT = 1e100;
  setsubmipparams(senv, env, 0, counter, 10000, 1e100, 1e100);
  worker->submipmodel = copy;
  worker->submipcolmap = colmap;
  worker->submipfixed = fixed;
  worker->submipcode = HEUR_ZEROOBJ;
  worker->submiprestricted = 0;
  worker->submipnlppath = 0;
  worker->submipcutoff = getpendingcutoff(node);
  worker->submipwork = counter ? counter->work : 0.0;
  worker->submipresume = 0;
  *owner = nullptr;
  return 0;
}

}  // namespace

int zeroobjheur(NodeHandle *node, WorkerContext *worker, int *infeasible, double *objout, int mode,
                WorkCounter *counter, double budget) {
  if (objout) *objout = 1e100;
  if (infeasible) *infeasible = 0;
  double localobj = 1e100;
  if (!objout) objout = &localobj;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = model->env;
  if (env->ZeroObjNodes == 0) return 0;
  MipWork *top = mip->top ? mip->top : mip;
  const NodeData *d = node->data;
  const NodeLpResult *r = d->lpresult;
  if (mode == 1 && (!r || !r->rc)) return 0;
  const int n = model->pdata->numvars;
  const double *nlb = d->lb ? d->lb : getgloballb(mip), *nub = d->lb ? d->ub : getglobalub(mip);
  // A copy over the node's own box proves only that this node is empty;
  // the root's box (or the global one) holds every point of the model.
  const bool global = node == mip->root || !d->lb;

  CopyGuard g;
  int rc = dupmodelnoobj(model, &g.m);
  if (rc) return rc;
  Model *copy = g.m;
  if ((rc = TVKsetdblattrarray(handle(copy), "LB", 0, n, nlb)) ||
      (rc = TVKsetdblattrarray(handle(copy), "UB", 0, n, nub)) || (rc = TVKupdatemodel(handle(copy))))
    return rc;
  if (mode == 1 && (rc = pricecopy(copy, env, r, n))) return rc;

  const ZeroLimits z = zerolimits(env, mip, top, budget);
  Env *senv = copy->env;
  setsubmipparams(senv, env, 0, counter, z.nodes, z.budget, 1e100);
  inheritterminate(senv, env);
  if (z.threads) senv->Threads = std::max(1, getthreadcount(env) - numhelperthreads(mip));
  if (mode == 1) {
    if (senv->Method > 1) senv->Method = -1;
    if (senv->NodeMethod > 1) senv->NodeMethod = -1;
  } else {
    senv->SolutionLimit = 1;
  }
  senv->Cutoff = 1e100;
  senv->VarBranch = 0;
  senv->DegenMoves = 0;
  senv->TORV_PAR_PREPROBE = 1;
  senv->CutPasses = 2;
  if (env->submiplevel == 0 && getnodecount(top) == 0 && (env->ZeroObjNodes > 0 || env->MIPFocus == 1))
    senv->TORV_PAR_FEASHELPER = 2;

  int outcome = 0;
  if ((rc = presolvemip(copy, senv->TORV_PAR_PREPROBE, nullptr, counter, &outcome))) return rc;
  if (outcome != 0) return 0;
  if (z.sizetest && copy->presolved) {
    const double h = top->restarts >= 1 ? 0.75 : 0.5;
    double rows = 0, nz = 0, prows = 0, pnz = 0;
    modelsizemeasure(model->pdata, &rows, &nz);
    modelsizemeasure(copy->presolved->pdata, &prows, &pnz);
    if (prows >= h * rows && pnz >= h * nz) return 0;
  }

  const bool mainthread = onmainthread(mip, worker);
  Progress prog{env, mainthread ? env : nullptr, getwalltime(), 0, 0, 0, 0, mode};
  bool cb = false;
  if (z.progress) {
    logprintf(env, "Exploring %d nodes in zero objective heuristic\n", static_cast<int>(z.nodes));
    if (wantsprogress(env)) {
      if ((rc = installcb(senv, copy, zeroobjprogress, nullptr, &prog, 1, 1 << TVK_CB_MIP))) return rc;
      cb = true;
    }
  }
  // The host's callback reaches the copy only from the search's own
  // thread; a progress callback already polls it.
  if (!cb && mainthread && (rc = forwardcallback(model, copy))) return rc;
  rc = solvemodel(copy, counter);
  // The progress record dies with this call, and a kept copy goes on
  // without the host's callback: it is continued in a worker's round.
  installcb(senv, nullptr, nullptr, nullptr, nullptr, 1, 0);
  if (rc) return rc;

  int status = 0, solcount = 0;
  TVKgetintattr(handle(copy), "Status", &status);
  TVKgetintattr(handle(copy), "SolCount", &solcount);
  if (solcount > 0) return zerotakepoint(node, worker, copy, nlb, nub, z, objout, counter);
  if (status == TVK_INFEASIBLE) {
    if (global) {
      logprintf(env, "Model proven infeasible by zero objective heuristic\n");
      if (infeasible) *infeasible = 1;
    } else {
      setnodestatus(env, node, NODE_INFEASIBLE);
    }
    return 0;
  }
  if (z.progress) logprintf(env, "No solution found by zero objective heuristic\n");
  if ((rc = takecopyguide(env, mip, worker, copy))) return rc;
  if (!keepscopy(env, model, top, worker, copy)) return 0;
  return keepcopy(env, node, worker, copy, &g.m, nlb, counter);
}

}  // namespace tvk
