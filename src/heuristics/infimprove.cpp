/*
 * Looks for a feasible point by lowering the total violation of a point kept in the worker context
 * between calls. A call of infimproveheur builds that point if there is none, fixes a share of the
 * columns at its values, solves the phase-1 sub-model over the rest and writes a less violated
 * result back to the worker. A result within the tolerances goes to the search and the stored
 * point is dropped, so a later call starts afresh. The end status of the solve sets the fixing
 * fraction for the next call.
 */
#include "heuristics/infimprove.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/quality.h"
#include "heuristics/banditrins.h"
#include "heuristics/heurstats.h"
#include "heuristics/lagrange.h"
#include "heuristics/norelphase1.h"
#include "heuristics/norelpool.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Owns the sub-model, so the many early error returns of infimproveheur need no cleanup of their
// own.
struct SubGuard {
  Model *m = nullptr;
  ~SubGuard() {
    if (m) freemodelinternal(&m);
  }
};

const CutList *activelazyrows(const MipWork *mip) {
  return mip->cutpool && mip->cutpool->lazylist.count > 0 ? &mip->cutpool->lazylist : nullptr;
}

const char *columntypes(MipWork *mip) { return mip->vtype ? mip->vtype : mip->model->pdata->vtype; }

// The value of [l, u] nearest to zero.
double nearestzero(double l, double u) { return l > 0 ? l : u < 0 ? u : 0.0; }

// Drops the worker's stored point.
void dropstart(Env *env, WorkerContext *worker) {
  // infimproveheur tests infbuffer to decide whether a new start must be built, so buffer and
  // value have to be reset together.
  envfreep(env, &worker->infbuffer);
  worker->infbest = 1e100;
}

// Submits x under code 44 when it holds the tolerances; the stored point
// has then done its work and goes. *submitted tells whether it went.
int submitifclean(NodeHandle *node, WorkerContext *worker, const double *x, double *objout, bool *submitted,
                  WorkCounter *counter) {
  *submitted = false;
  Model *model = node->data->mip->model;
  Env *env = model->env;
  double vio = 0, intvio = 0, obj = 1e100;
  if (int rc = maxsolvio(model, x, 1, &vio, &intvio, 0)) return rc;
  // A violation exactly at its tolerance already refuses the point. *submitted then stays false,
  // and after a neighbourhood solve the caller keeps the stored point for another round.
  if (vio >= env->FeasibilityTol || intvio >= env->IntFeasTol) return 0;
  if (int rc = evalobj(model, x, &obj)) return rc;
  double out = 1e100;
  if (int rc = addheursol(node, worker, x, HEUR_INFIMPROVE, &out, counter, obj)) return rc;
  if (objout && out < *objout) *objout = out;
  *submitted = true;
  return 0;
}

}  // namespace

// A limit suggests the neighbourhood was too big to finish, so more columns get fixed next time; a
// finished or infeasible one may be larger. From 0.5 the next fraction is 0.51 after a time limit,
// 0.475 after an optimal end and 0.45 when infeasible.
double infimprovestep(double fraction, int status) {
  switch (status) {
    case TVK_NODE_LIMIT:
    case TVK_TIME_LIMIT:
    case TVK_WORK_LIMIT:
      fraction *= 1.02;
      break;
    case TVK_OPTIMAL:
    case TVK_CUTOFF:
      fraction *= 0.95;
      break;
    case TVK_INFEASIBLE:
      fraction *= 0.9;
      break;
    default:
      break;
  }
  // The upper end keeps some columns free: 0.89 after a node limit gives 0.9078 and is cut to 0.9.
  return std::clamp(fraction, 1e-6, 0.9);
}

int infimprovestart(WorkerContext *worker, WorkCounter *counter) {
  MipWork *mip = worker->mip;
  Model *model = mip->model;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  // Returns success with infbuffer untouched, so the caller must test the buffer and not just the
  // return code.
  if (ispureqcp(model) && pd->numbilinear == 0) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  // Becomes the worker's buffer at the end; until then each error path has to free it here.
  double *x = envalloc<double>(env, static_cast<size_t>(n) + 1);
  MipBuf<double> best(env);
  if (!x || !best.alloc(static_cast<size_t>(n), 0.0)) {
    envfree(env, x);
    return OOM;
  }
  double *guide = nullptr;
  getguideslot(mip, worker, &guide, nullptr, nullptr);
  if (guide) {
    std::memcpy(x, guide, sizeof(double) * static_cast<size_t>(n));
  } else if (mip->roundedpt) {
    std::memcpy(x, mip->roundedpt, sizeof(double) * static_cast<size_t>(n));
  } else {
    for (int j = 0; j < n; j++) x[j] = nearestzero(glb[j], gub[j]);
  }
  if (counter) counter->work += n;
  RandState rand{static_cast<uint64_t>(static_cast<int64_t>(worker->index) + env->Seed)};
  int least = 0;
  int rc = lagrangerepair(model, &rand, x, columntypes(mip), glb, gub, best.p, &least, 1e100, 300, nullptr, counter);
  // The repair leaves its least violated point in best.
  if (!rc) std::memcpy(x, best.p, sizeof(double) * static_cast<size_t>(n));
  double value = 1e100;
  // Lazy rows in the cut pool count toward the violation too, when there are some.
  if (!rc) rc = norelviolation(model, activelazyrows(mip), x, &value);
  if (rc) {
    envfree(env, x);
    return rc;
  }
  // Ownership of x passes to the worker only after every step that can fail, so an error leaves
  // the previous point and its value intact.
  envfree(env, worker->infbuffer);
  worker->infbuffer = x;
  worker->infbest = value;
  return 0;
}

int infimproveheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                   double budget) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  if (!worker) return 0;
  Model *model = mip->model;
  Env *env = model->env;
  const int n = model->pdata->numvars;
  bool submitted = false;
  int rc = 0;
  if (!worker->infbuffer) {
    if ((rc = infimprovestart(worker, counter))) return rc;
    if (!worker->infbuffer) return 0;
    // A repaired start that already meets every constraint is a point of
    // the model: no neighbourhood can lower its violation.
    if (worker->infbest <= 0) {
      rc = submitifclean(node, worker, worker->infbuffer, objout, &submitted, counter);
      // Dropped even if the submission check refused it: at violation zero there is nothing left
      // for a neighbourhood solve to lower.
      dropstart(env, worker);
      return rc;
    }
  }
  const double *x = worker->infbuffer;
  const size_t nn = static_cast<size_t>(n);
  MipBuf<int32_t> cols(env), colmap(env);
  MipBuf<double> lb(env), ub(env), y(env);
  if (!cols.alloc(nn, 0) || !colmap.alloc(nn, -1) || !lb.alloc(nn, 0.0) || !ub.alloc(nn, 0.0) ||
      !y.alloc(nn, 0.0))
    return OOM;
  int count = 0;
  // Fills cols with count candidate columns; the order matters, as the fixing below takes them
  // from the front.
  if ((rc = rinscore(env, node, x, rand, randint(rand) % 6, &count, cols.p, counter))) return rc;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  std::copy(glb, glb + n, lb.p);
  std::copy(gub, gub + n, ub.p);
  // At least 10 columns are fixed if there are that many candidates. With infstep 0.3, 200
  // candidates give 60 fixings, 20 give 10 instead of 6, and 4 give 4.
  const double m = count * worker->infstep;
  const int fix = m > 10 ? std::min(count, static_cast<int>(m)) : std::min(count, 10);
  for (int k = 0; k < fix; k++) {
    const int j = cols[k];
    // The global bounds may have moved since the point was stored.
    lb[j] = ub[j] = clampto(x[j], glb[j], gub[j]);
  }
  if (counter) counter->work += 2.0 * n + fix;

  SubGuard g;
  int nfree = 0;
  if ((rc = norelbuildphase1(model, columntypes(mip), x, &g.m, &nfree, colmap.p, lb.p, ub.p, counter))) return rc;
  if (!g.m) {
    // The fixings alone leave no point: fix fewer next time.
    worker->infstep = infimprovestep(worker->infstep, TVK_INFEASIBLE);
    return 0;
  }
  Model *sub = g.m;
  int subn = 0;
  if ((rc = TVKgetintattr(handle(sub), "NumVars", &subn))) return rc;
  MipBuf<double> start(env);
  // An entry keeps 1e101 unless a column of the model maps to it with a value of at most 1e10 in
  // size.
  if (!start.alloc(static_cast<size_t>(subn), 1e101)) return OOM;
  for (int j = 0; j < n; j++)
    if (colmap[j] >= 0 && std::fabs(x[j]) <= 1e10) start[colmap[j]] = x[j];
  if ((rc = TVKsetdblattrarray(handle(sub), "Start", 0, subn, start.p))) return rc;
  Env *senv = sub->env;
  // The stored violation serves as cutoff, since only a point below it is of use.
  setsubmipparams(senv, env, 0, counter, env->SubMIPNodes, budget, worker->infbest);
  inheritterminate(senv, env);
  if (hasactivecallback(env) && onmainthread(mip, worker) && (rc = forwardcallback(model, sub))) return rc;
  if ((rc = solvemodel(sub, counter))) return rc;

  int status = 0, solcount = 0;
  if ((rc = TVKgetintattr(handle(sub), "Status", &status)) ||
      (rc = TVKgetintattr(handle(sub), "SolCount", &solcount)))
    return rc;
  double value = 1e100;
  if (solcount > 0 && (rc = TVKgetdblattr(handle(sub), "ObjVal", &value))) return rc;
  // The margin of 1e-6 keeps numerical noise from counting as progress.
  if (solcount > 0 && value < worker->infbest - 1e-6) {
    if ((rc = TVKgetdblattrarray(handle(sub), "X", 0, subn, start.p))) return rc;
    // Columns without a counterpart in the sub-model take their value from lb, where the fixing
    // loop put it.
    for (int j = 0; j < n; j++) y[j] = colmap[j] >= 0 ? start[colmap[j]] : lb[j];
    // Stored before the submission, so a point that is better but not yet within the tolerances is
    // the base of the next call.
    std::copy(y.p, y.p + n, worker->infbuffer);
    worker->infbest = value;
    if ((rc = submitifclean(node, worker, y.p, objout, &submitted, counter))) return rc;
    if (submitted) dropstart(env, worker);
  }
  worker->infstep = infimprovestep(worker->infstep, status);
  return 0;
}

}  // namespace tvk
