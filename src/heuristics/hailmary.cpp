#include "heuristics/hailmary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "heuristics/lagrange.h"
#include "heuristics/submipsolve.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Source code of a point that presolve alone produced.
constexpr int SOURCE_PRESOLVE = 1;
constexpr double BIGBOUND = 2e9;
constexpr int SWEEPS = 110;
constexpr int STARTS = 3;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

inline bool isint(const char *vtype, int j) { return vtype && (vtype[j] == 'B' || vtype[j] == 'I'); }

// Models and arrays freed on every return path.
struct Resources {
  Env *env;
  Model *prep = nullptr;  // private zero-objective copy, holds the presolve
  Model *lp = nullptr;    // continuous copy of the presolved model
  double *block = nullptr;
  ~Resources() {
    if (lp) freemodelinternal(&lp);
    if (prep) {
      if (prep->presolved) freemodelinternal(&prep->presolved);
      freepresolverec(prep->env, &prep->presolverec);
      freemodelinternal(&prep);
    }
    if (block) envfreearray(env, block);
  }
};

// Starting value of column j for start k.
double startvalue(int k, double lb, double ub) {
  if (k == 0) return lb > 0 ? lb : (ub >= 0 ? 0.0 : ub);
  if (k == 1) return lb > -BIGBOUND ? lb : (ub < BIGBOUND ? ub : 0.0);
  return ub < BIGBOUND ? ub : (lb > -BIGBOUND ? lb : 0.0);
}

}  // namespace

int hailmaryheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter) {
  double localobj = 1e100;
  if (!objout) objout = &localobj;
  *objout = 1e100;
  if (!node || !node->data) return 0;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  ProblemData *pd = model->pdata;
  if (pd->numsos > 0 || hasqcornl(model)) return 0;
  Env *env = mipenv(mip);
  const double W = getmipwork(mip, -1);
  const int n = pd->numvars, m = pd->numconstrs;

  // Presolve for feasibility alone on a private copy without objective:
  // the working model is read by the other workers and stays as it is.
  Resources res{env};
  int rc = dupmodelnoobj(model, &res.prep);
  if (rc) return rc;
  Model *prep = res.prep;
  Env *penv = prep->env;
  penv->submiplevel = 2;
  penv->OutputFlag = -1;
  penv->callback = nullptr;
  penv->regcallback = nullptr;
  int outcome = 0;
  if ((rc = presolvemip(prep, penv->TORV_PAR_PREPROBE, nullptr, counter, &outcome))) return rc;
  if (outcome != 0) return 0;

  if (!prep->presolved) {
    // Presolve decided every column: its values are a point of the model.
    if (!prep->presolverec) return 0;
    res.block = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!res.block) return OOM;
    double *x = res.block;
    if ((rc = uncrushsol(prep, nullptr, x, n))) return rc;
    double obj = 1e100;
    if ((rc = evalobj(model, x, &obj))) return rc;
    return addheursol(node, worker, x, SOURCE_PRESOLVE, objout, counter, obj);
  }

  // The LP copy: the presolved rows and bounds, no objective, every
  // column continuous.
  Model *presolved = prep->presolved;
  const ProblemData *qd = presolved->pdata;
  const int pn = qd->numvars;
  const size_t len = static_cast<size_t>(std::max(std::max(pn, n), 1));
  res.block = envalloc<double>(env, 5 * len);
  char *vtype = envalloc<char>(env, len);
  if (!res.block || !vtype) {
    envfree(env, vtype);
    return OOM;
  }
  struct CharGuard {
    Env *e;
    char *p;
    ~CharGuard() { envfree(e, p); }
  } vguard{env, vtype};
  double *lb = res.block, *ub = lb + len, *x = ub + len, *best = x + len, *obj = best + len;
  for (int j = 0; j < pn; j++) {
    lb[j] = qd->lb[j];
    ub[j] = qd->ub[j];
    vtype[j] = qd->vtype ? qd->vtype[j] : 'C';
  }
  if ((rc = copymodelcore(presolved, nullptr, &res.lp, 1, 1, 0, 0, 0))) return rc;
  Model *lp = res.lp;
  Env *lenv = lp->env;
  lenv->OutputFlag = 0;
  lenv->IterationLimit = 500;
  lenv->Method = 0;
  lenv->Presolve = 0;
  lenv->Cutoff = 1e100;
  lenv->TORV_PAR_DUMP = 0;
  if (!isparallelsearch(mip) && (!worker || worker->index == 0) && (rc = forwardcallback(model, lp))) return rc;
  freemodelinternal(&prep->presolved);

  const int b0 = std::max(4, static_cast<int>(std::floor(40.0 * env->Heuristics)));
  int least = -1;
  bool found = false;
  for (int k = 0; k < STARTS && !found; k++) {
    for (int j = 0; j < pn; j++) x[j] = startvalue(k, lb[j], ub[j]);
    int b = b0;
    for (int t = 0; t < b; t++) {
      for (int j = 0; j < pn; j++) obj[j] = 0.0;
      if ((rc = TVKsetdblattrarray(handle(lp), "Obj", 0, pn, obj)) || (rc = TVKupdatemodel(handle(lp)))) return rc;
      least = -1;
      if ((rc = lagrangerepair(lp, rand, x, vtype, lb, ub, best, &least, 1e100, SWEEPS, nullptr, counter)))
        return rc;
      if (env->Heuristics > 0.05) {
        if (least >= 0 && least <= 3) b = std::max(b, 8 * b0);
        else if (least == 4 || least == 5) b = std::max(b, 5 * b0);
        else if (least >= 6 && least <= 10) b = std::max(b, 3 * b0);
      }
      if (checklimits(env, counter)) return 0;
      if (least == 0) {
        found = true;
        break;
      }
      // Pull every integer column toward the bound its best repaired
      // value lies nearer to, and start the next repair from the LP point.
      for (int j = 0; j < pn; j++) {
        obj[j] = 0.0;
        if (!isint(vtype, j)) continue;
        const double u = randdbl(rand) * 0.001;
        obj[j] = best[j] - lb[j] < ub[j] - best[j] ? 1.0 + u : -1.0 - u;
      }
      if ((rc = TVKsetdblattrarray(handle(lp), "Obj", 0, pn, obj)) || (rc = TVKupdatemodel(handle(lp)))) return rc;
      if ((rc = solvemodel(lp, counter))) return rc;
      // Without a point (the copy proved infeasible or stopped before one)
      // the repair goes on from the point it left.
      if (TVKgetdblattrarray(handle(lp), "X", 0, pn, obj) == 0) {
        for (int j = 0; j < pn; j++) {
          double v = isint(vtype, j) ? std::floor(obj[j] + 0.5) : obj[j];
          x[j] = std::min(std::max(v, lb[j]), ub[j]);
        }
      }
      if (checklimits(env, counter)) return 0;
    }
  }
  if (!found) return 0;

  // The repaired point in the working model's columns, its integer
  // columns fixed, the rest left to a sub-MIP.
  double *xw = obj, *flb = lb, *fub = ub;
  if ((rc = uncrushsol(prep, best, xw, n))) return rc;
  const char *wtype = mip->vtype ? mip->vtype : pd->vtype;
  for (int j = 0; j < n; j++) {
    if (isint(wtype, j)) {
      const double v = std::min(std::max(std::floor(xw[j] + 0.5), pd->lb[j]), pd->ub[j]);
      flb[j] = fub[j] = v;
    } else {
      flb[j] = pd->lb[j];
      fub[j] = pd->ub[j];
    }
  }
  int status = 0;
  return solvesubmip(HEUR_HAILMARY, node, worker, flb, fub, 1, 1, objout,
                     1e4 * (static_cast<double>(m) + n) + W, &status, nullptr, nullptr, counter);
}

}  // namespace tvk
