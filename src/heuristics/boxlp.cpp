/*
 * Solves a box of column bounds as one LP relaxation at a temporary node and submits the optimum
 * if it is integral. It also checks candidate points, and one that fails can have its integer
 * columns fixed and its continuous part solved for by the same box LP. solveboxlp prepares the
 * node and relaxation record, solveboxnode runs them and translates the outcome. A local guard
 * owns both objects until a suspended solve hands them to the worker's slot. While that slot is
 * taken, larger boxes are declined and no further solve can be suspended.
 */
#include "heuristics/boxlp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/nodeloop.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FIXGAP = 1e-10;        // ub - lb at most this: the column is fixed
// Bounds crossing by up to 1e-6 are tolerated: a gap of -5e-7 is not empty, and solveboxlp then
// counts the column as fixed because the gap is below FIXGAP.
constexpr double EMPTYGAP = -1e-6;      // ub - lb below this: the box is empty
constexpr double INFBOUND = 1e30;       // a bound at or beyond this is infinite
constexpr int DIRECTSOLVEROWS = 10000;  // larger LPs without a usable basis are solved directly first

// Box-LP statuses (the numbering of the sub-MIP solve).
enum BoxStatus : int {
  BOX_NOTRUN = 0,
  BOX_SUSPENDED = 1,
  BOX_SOLVED = 2,
  BOX_INFEASIBLE = 3,
  BOX_LIMIT = 9,
  BOX_NUMERIC = 12,
};

// A non-null lprelax marks the worker's box-LP slot as taken.
bool holdsboxlp(const WorkerContext *worker) { return worker && worker->lprelax; }

bool atsearchroot(NodeHandle *node) {
  MipWork *mip = node->data->mip;
  return node == mip->root && !isparallelsearch(mip);
}

bool nodehasbasis(const NodeHandle *node) { return node->data->colstat || node->data->packedbasis; }

// A column whose box holds no value: a NaN bound, a lower bound at plus
// infinity, an upper bound at minus infinity, or bounds that cross.
bool emptycolumn(double l, double u) {
  // NaN has to be tested explicitly, since every comparison with it is false and the gap test
  // would let it pass. The infinity tests catch boxes such as [1e30, 1e30], whose gap of 0 would
  // look like a fixed column.
  if (std::isnan(l) || std::isnan(u) || l >= INFBOUND || u <= -INFBOUND) return true;
  return u - l < EMPTYGAP;
}

// The status of a box LP from the fresh node's status after its solve.
int boxstatus(int nodestatus) {
  // A fractional optimum (NODE_BRANCH) also counts as solved, so BOX_SOLVED alone does not mean
  // that a point was submitted.
  switch (nodestatus) {
    case NODE_INTFEAS:
    case NODE_BRANCH:
      return BOX_SOLVED;
    case NODE_POSTPONED:
      return BOX_NUMERIC;
    case NODE_INFEASIBLE:
    case NODE_CUTOFF:
    case NODE_INFORUNBD:
      return BOX_INFEASIBLE;
    case NODE_INTERRUPTED:
      return BOX_LIMIT;
    default:
      return BOX_NOTRUN;
  }
}

// The status of a box LP from the LP model's own status after a direct
// solve that did not reach an optimum.
int directstatus(int lpstatus) {
  switch (lpstatus) {
    case TVK_INFEASIBLE:
    case TVK_INF_OR_UNBD:
    case TVK_CUTOFF:
      return BOX_INFEASIBLE;
    case TVK_NUMERIC:
      return BOX_NUMERIC;
    default:
      return BOX_LIMIT;
  }
}

// The fresh node and relaxation record of one box LP, released on every
// way out unless handed to the worker's slot.
struct BoxSolve {
  Env *env;
  NodeHandle *fresh = nullptr;
  MipRelax *relax = nullptr;
  // Runs on each return of solveboxlp, error returns included. Setting both pointers to null is
  // how ownership is given away.
  ~BoxSolve() {
    freerelax(env, &relax);
    if (fresh) releasenode(env, fresh, nullptr, 0);
  }
};

// Settings of the box LP's environment.
void setboxlpenv(MipWork *mip, NodeHandle *node, MipRelax *relax, int restricted, double budget, int barrier,
                 WorkCounter *counter) {
  // The barrier request further down overwrites both methods, so this replacement of 6 by 1 only
  // matters without it.
  if (relax->coldmethod == 6) relax->coldmethod = 1;
  if (relax->warmmethod == 6) relax->warmmethod = 1;
  Model *lp = relax->lpmodel;
  Env *L = lp->env;
  L->TORV_PAR_EXACTNORM = -1;
  L->submiplevel = restricted ? 2 : 1;
  // The iteration limit grows with the LP: 300 rows and 500 columns allow 800 iterations.
  L->IterationLimit = static_cast<double>(lp->pdata->numconstrs) + lp->pdata->numvars;
  if (barrier) relax->coldmethod = relax->warmmethod = 2;
  capvtimelimit(L, counter, budget);
  // Only at the root outside parallel search may the LP use several threads; those of the helpers
  // are left out, with at least one remaining.
  if (atsearchroot(node)) L->Threads = std::max(1, getthreadcount(mipenv(mip)) - numhelperthreads(mip));
}

}  // namespace

int solveboxnode(int code, NodeHandle *node, WorkerContext *worker, NodeHandle *freshnode, MipRelax *relax,
                 double *bestobj, int *status, int *preempted, WorkCounter *counter) {
  *bestobj = 1e100;
  if (status) *status = BOX_NOTRUN;
  if (preempted) *preempted = 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  Env *L = relax->lpmodel->env;
  double now = counter ? counter->work : 0.0;
  double soft = 1e100;
  // A solve may be suspended only if the caller asked for it, in parallel search and away from the
  // root. In other cases soft stays at 1e100 and the suspension test below cannot succeed.
  if (preempted && worker && isparallelsearch(mip) && node != mip->root) {
    int method = -1, aux = 0, warm = 0;
    choosenodemethod(freshnode, relax, &method, &aux, &warm, nullptr);
    double p = env->TORV_PAR_PREEMPTSUBMIP == 0 ? 1.0 : env->TORV_PAR_PREEMPTSUBMIP;
    if ((method == 0 || method == 1) && p < 1e100) {
      // The soft limit is what the worker has left of its heuristic work, at least 1e7, counted
      // from now. With p = 1, a limit of 5e8, 3e8 used and now = 2e9 it becomes 2.2e9.
      soft = std::max(p * worker->heurworklimit - getworkerwork(worker, counter), 1e7) + now;
      // A soft limit that is not below the hard one is dropped, because the hard limit would end
      // the solve anyway.
      if (!(soft < L->TORV_PAR_VTIMELIMIT)) soft = 1e100;
      L->TORV_PAR_VTIMESOFTLIMIT = soft;
    }
  }
  NodeHandle *fresh = freshnode;
  int rc = solverelax(&fresh, worker, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, counter);
  // Reset before the error check, so the environment leaves here without a soft limit on every
  // path, also when the record goes on to the worker's slot.
  L->TORV_PAR_VTIMESOFTLIMIT = 1e100;
  if (rc) return rc;
  NodeData *d = fresh->data;
  int st = boxstatus(d->status);
  // An interrupted solve counts as suspended only if the work lies at or past the soft limit and
  // still below the hard one; otherwise it stays BOX_LIMIT. Without a counter this cannot be told,
  // so nothing is suspended.
  if (d->status == NODE_INTERRUPTED && soft < 1e100 && relax->lpmodel->status == TVK_TIME_LIMIT && counter) {
    double w = counter->work;
    if (w >= soft && w < L->TORV_PAR_VTIMELIMIT) {
      st = BOX_SUSPENDED;
      if (preempted) *preempted = 1;
    }
  }
  if (status) *status = st;
  if (d->status == NODE_INTFEAS && d->lpresult && d->lpresult->x)
    return addheursol(node, worker, d->lpresult->x, code, bestobj, counter, d->bound);
  return 0;
}

int solveboxlp(int code, NodeHandle *node, WorkerContext *worker, const double *lb, const double *ub, int restricted,
               double *bestobj, int *status, double budget, int barrier, WorkCounter *counter) {
  *bestobj = 1e100;
  *status = BOX_NOTRUN;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;
  int fixed = 0;
  // Empty boxes are reported before anything is allocated. The same pass counts the fixed columns,
  // which later decide on size and warm start.
  for (int j = 0; j < n; j++) {
    if (emptycolumn(lb[j], ub[j])) {
      *status = BOX_INFEASIBLE;
      return 0;
    }
    if (ub[j] - lb[j] <= FIXGAP) fixed++;
  }
  if (counter) counter->work += 2.0 * n;
  // With the slot taken only small boxes are solved: for n = 1000 at most 300 columns may be free.
  // A declined box returns 0 with status BOX_NOTRUN.
  if (holdsboxlp(worker) && n - fixed > 0.2 * n + 100) return 0;

  BoxSolve s{env};
  if (int rc = createnode(nullptr, mip, &s.fresh)) return rc;
  NodeData *d = s.fresh->data;
  if (n > 0) {
    // Both bound arrays share one allocation, with ub starting n entries in, so ub must never be
    // freed on its own.
    d->lb = envalloc<double>(env, 2 * static_cast<size_t>(n));
    if (!d->lb) return OOM;
    d->ub = d->lb + n;
    std::memcpy(d->lb, lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(d->ub, ub, sizeof(double) * static_cast<size_t>(n));
  }
  if (int rc = createrelax(mip, -1, &s.relax, 1, counter)) return rc;
  setboxlpenv(mip, node, s.relax, restricted, budget, barrier, counter);
  relaxsetcutoff(s.relax, gettargetobj(mip));
  if (int rc = relaxsetnodebounds(s.fresh, s.relax, counter)) return rc;

  Model *lp = s.relax->lpmodel;
  // The node's basis is reused only while fewer than 75% of the columns are fixed; with 750 of
  // 1000 fixed the solve starts without it.
  if (nodehasbasis(node) && fixed < 0.75 * n) {
    if (int rc = copynodebasis(s.fresh, s.relax, node)) return rc;
    if (int rc = packnodebasis(s.fresh)) return rc;
  } else {
    // The direct solve is skipped for small LPs, and also when the node has no basis and the cold
    // method is above 1, as after a barrier request.
    if (!(!nodehasbasis(node) && s.relax->coldmethod > 1) && lp->pdata->numconstrs > DIRECTSOLVEROWS) {
      if (int rc = solvemodel(lp, counter)) return rc;
      int lpstatus = 0;
      if (int rc = TVKgetintattr(reinterpret_cast<TVKmodel *>(lp), "Status", &lpstatus)) return rc;
      // Without an optimum the box is finished here: the status is translated and the guard
      // releases node and record. An optimal LP goes on to solveboxnode, which reads the
      // integrality outcome and submits.
      if (lpstatus != TVK_OPTIMAL) {
        *status = directstatus(lpstatus);
        return 0;
      }
    }
    if (atsearchroot(node)) lp->env->Threads = getthreadcount(env);
  }

  int preempted = 0;
  // The worker has a single slot, so a null pointer forbids suspension while it is taken.
  int rc = solveboxnode(code, node, worker, s.fresh, s.relax, bestobj, status, holdsboxlp(worker) ? nullptr : &preempted,
                        counter);
  if (rc) return rc;
  if (preempted && worker && !holdsboxlp(worker)) {
    // The worker continues this solve in a later round.
    setactivecallback(lp->env, nullptr);
    worker->lprelax = s.relax;
    worker->lpnode = s.fresh;
    worker->lpcode = code;
    worker->lpcutoff = getpendingcutoff(node);
    worker->lpwork = counter ? counter->work : 0.0;
    worker->lpresume = 0;
    // Cleared so that the guard does not free what the slot now owns.
    s.relax = nullptr;
    s.fresh = nullptr;
  }
  return 0;
}

int checksubmippoint(int code, NodeHandle *node, WorkerContext *worker, int restricted, const double *x,
                     double *bestobj, int repair, WorkCounter *counter) {
  if (bestobj) *bestobj = 1e100;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  double obj = 0.0;
  if (int rc = evalobj(model, x, &obj)) return rc;
  // The objective test comes first, so a point beyond the worker's cutoff costs no feasibility
  // check. It returns 0 with *bestobj still at 1e100.
  if (obj > getworkercutoff(worker, mip)) return 0;
  double v = 0.0, iv = 0.0;
  int vi = -1, ii = -1;
  if (int rc = maxsolvioidx(model, x, 0, &v, &vi, &iv, &ii, 0)) return rc;
  if (v <= env->FeasibilityTol && iv <= env->IntFeasTol) {
    double out = 1e100;
    int rc = addheursol(node, worker, x, code, &out, counter, obj);
    if (bestobj) *bestobj = out;
    return rc;
  }
  // Repair relies on fixed integers leaving a plain LP; SOS sets, for one, could still leave
  // something discrete to decide.
  if (!repair || pd->numsos > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0) return 0;
  // The integer part as rounded, the continuous part free within the
  // node's bounds.
  const int n = pd->numvars;
  MipBuf<double> lb(env), ub(env);
  if (!lb.alloc(static_cast<size_t>(n), 0.0) || !ub.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  const NodeData *d = node->data;
  // A node without bound arrays of its own falls back to the global bounds.
  const double *nlb = d->lb ? d->lb : getgloballb(mip), *nub = d->ub ? d->ub : getglobalub(mip);
  // An integer value of 2.9999996 gives the box [3, 3], while a semi-continuous 4.2 gives [4.2,
  // 4.2].
  for (int j = 0; j < n; j++) {
    char t = mip->vtype[j];
    if (t == 'C') {
      lb[j] = nlb[j];
      ub[j] = nub[j];
    } else {
      // A semi-continuous value stays as it is: it decides whether the
      // column is zero.
      lb[j] = ub[j] = t == 'S' ? x[j] : std::floor(x[j] + 0.5);
    }
  }
  if (counter) counter->work += 4.0 * n;
  double out = 1e100;
  int status = 0;
  // The status is not passed on: an infeasible, declined or limited repair looks the same to the
  // caller, 0 with an objective of 1e100.
  int rc = solveboxlp(code, node, worker, lb.p, ub.p, restricted, &out, &status, 1e100, 0, counter);
  if (bestobj) *bestobj = out;
  return rc;
}

}  // namespace tvk
