// The node loop of a MIP search: the choice between the sequential loop and
// the deterministic rounds, the sequential loop on worker 0, the meter
// snapshots the rounds compare against, and the common end of both modes.
#include "mip/nodeloop.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "heuristics/heuristics.h"
#include "heuristics/schedule.h"
#include "mip/looppriv.h"
#include "mip/obbtrows.h"
#include "mip/progtrace.h"
#include "mip/pendingloop.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "solve/scenariosearch.h"

namespace tvk {

// ---- Meters ---------------------------------------------------------------------

double getworkerwork(WorkerContext *w, const WorkCounter *counter) {
  MipWork *A = w->mip->top->current ? w->mip->top->current : w->mip;
  double s = 0.0;
  for (int k = 0; k < NUM_PHASE_METERS; k++)
    s += worktimerwork(&w->meters[k], counter) - worktimerwork(&A->meters[k], counter);
  return s;
}

void snapshotmipmeters(const MipWork *A, MeterSnapshot *s) {
  std::memcpy(s->meters, A->meters, sizeof s->meters);
  std::memcpy(s->meters2, A->meters2, sizeof s->meters2);
  std::memcpy(s->heurmeters, A->heurmeters, sizeof s->heurmeters);
  std::memcpy(s->cutmeters, A->cutmeters, sizeof s->cutmeters);
  std::memcpy(s->stats, A->stats, sizeof s->stats);
}

void loadworkermeters(WorkerContext *w, const MeterSnapshot *s) {
  std::memcpy(w->meters, s->meters, sizeof s->meters);
  std::memcpy(w->meters2, s->meters2, sizeof s->meters2);
  std::memcpy(w->heurmeters, s->heurmeters, sizeof s->heurmeters);
  std::memcpy(w->cutmeters, s->cutmeters, sizeof s->cutmeters);
  std::memcpy(w->stats, s->stats, sizeof s->stats);
}

namespace {

void mergegroup(WorkTimer *dst, const WorkTimer *worker, const WorkTimer *base, int count) {
  for (int k = 0; k < count; k++) {
    WorkPair p{worker[k].work, worker[k].seconds};
    worktimeradddiff(&dst[k], &p, &base[k]);
  }
}

}  // namespace

void mergeworkermeters(MipWork *A, const WorkerContext *w, const MeterSnapshot *s) {
  mergegroup(A->meters, w->meters, s->meters, NUM_PHASE_METERS);
  mergegroup(A->meters2, w->meters2, s->meters2, NUM_METERS2);
  mergegroup(A->heurmeters, w->heurmeters, s->heurmeters, NUM_HEUR_METERS);
  mergegroup(A->cutmeters, w->cutmeters, s->cutmeters, NUM_CUT_METERS);
  A->stats[0] = std::min(A->stats[0], w->stats[0]);
  A->stats[1] = std::min(A->stats[1], w->stats[1]);
  A->stats[2] = std::max(A->stats[2], w->stats[2]);
  A->stats[3] = std::max(A->stats[3], w->stats[3]);
  for (int k = 4; k < NUM_MIP_STATS; k++) A->stats[k] += w->stats[k] - s->stats[k];
}

// ---- Shared steps ---------------------------------------------------------------

void handbacknodes(WorkerContext *w, NodeHandle *node, NodeHandle **children) {
  Env *env = mipenv(w->mip);
  bool referred = false;
  for (int k = 0; k < 2; k++) {
    if (!children[k]) continue;
    referred |= node && children[k]->parent == node;
    keepchildnode(env, w, children[k]);
    children[k] = nullptr;
  }
  if (!node) return;
  if (referred)
    workerdefernode(w, node);
  else
    keepchildnode(env, w, node);
}

// Whether the model of the search keeps a progress trace.
static bool tracesearch(const MipWork *R) {
  const MipWork *top = R->top ? R->top : R;
  return top->model && top->model->progresstrace;
}

int loophousekeeping(MipWork *A, MipWork *R, WorkCounter *counter) {
  Env *env = mipenv(A);
  int rc = 0;
  if (tracesearch(R))
    if ((rc = recordboundsample(R, counter, getbestbound(R, 0)))) return rc;
  // The cut pool only changes once separators or callbacks add cuts; an
  // empty pool has nothing to promote, rebuild or shrink.
  int pooled = 0;
  if (A->cutpool && (rc = cutpoolcount(env, A->cutpool, &pooled))) return rc;
  if (A->cutpool) pooled += A->cutpool->lazylist.count - A->cutpool->lazylist.firstunseen;
  if (pooled > 0 || (A->cutpool && A->cutpool->relaxlist.count > 0)) {
    if ((rc = promotepoolcuts(A, nullptr, counter))) return rc;
    CutList &list = A->cutpool->relaxlist;
    if (A->levels[LVL_CUT1] >= 2 && list.covered != list.count) {
      if ((rc = buildcutlistcols(A, &list))) return rc;
      if ((rc = domainsync(A, counter))) return rc;
    }
    if ((rc = shrinkcutpool(env, A, counter))) return rc;
  }
  // Bound-tightening rows that lean on the cutoff follow its improvements.
  if ((rc = refreshobbtrows(env, A, counter))) return rc;
  if (scenindicators(A->model->pdata) > 0 && (rc = checkscensolved(A, nullptr, counter))) return rc;
  return swapoutnodes(R, counter);
}

// The single-scenario sub-model of worker 0 between the nodes of the
// sequential loop, and the scenarios it closed.
int scenarioslice(MipWork *A, WorkerContext *w0, WorkCounter *counter) {
  if (scenindicators(A->model->pdata) <= 0) return 0;
  if (int rc = assignscensubmips(A, counter)) return rc;
  if (slotscenario(A, 0) >= 0)
    if (int rc = runscensubmip(mipenv(A), A, w0, nullptr, 0, A->meters, counter)) return rc;
  if (int rc = collectscensubmips(A, counter)) return rc;
  return checkscensolved(A, nullptr, counter);
}

// A node proved unbounded without a point has every discrete column fixed
// and its SOS constraints met within its bounds, and a feasible relaxation:
// with linear rows alone, all of them in the relaxation, each of its
// relaxation's points is the MIP's, so the MIP is unbounded. Quadratic,
// nonlinear and lazy rows still need the point.
int unboundedstatus(MipWork *mip) {
  if (getsolcount(mip->top) > 0) return 5;
  const CutPool *pool = mip->cutpool;
  bool lazy = mipenv(mip)->LazyConstraints != 0 || (pool && (pool->lazylist.count > 0 || pool->modellazy.count > 0));
  return hasqcornl(mip->model) || lazy ? 4 : 5;
}

void setinfproofmode(MipWork *A, WorkCounter *counter) {
  int fixed = mipenv(A)->TORV_PAR_INFPROOF;
  if (fixed != -1)
    A->levels[LVL_INFPROOFMODE] = fixed;
  else
    chooseinfproofmode(A, counter);
}

// Nodes are parked only by the outer approximation of quadratic and
// nonlinear rows.
int mayholdparked(MipWork *A) { return hasqcornl(A->model) ? 1 : 0; }

void freepcsnapshots(NodeLoop &L) {
  Env *env = mipenv(L.mip);
  for (PseudoCostSet *&s : L.pcsnap) freepcostset(env, &s);
  L.pcowner = nullptr;
}

// ---- The sequential loop --------------------------------------------------------

namespace {

// One node on worker 0; *node and children are what the step still holds
// when it fails.
int sequentialnode(NodeLoop &L, NodeHandle **pnode, NodeHandle **children) {
  MipWork *R = L.mip;
  WorkerContext *w0 = R->workers[0];
  WorkCounter *counter = L.counter;
  Env *env = mipenv(R);
  NodeHandle *&node = *pnode;
  node->data->worker0 = 1;
  double b = node->data->bound;
  int rc = 0;
  if (b >= 1e100) {
    setnodestatus(env, node, NODE_INFEASIBLE);
  } else if (b >= getcutoff(R)) {
    setnodestatus(env, node, NODE_CUTOFF);
  } else {
    if (!w0->relax || w0->relax->mip != node->data->mip)
      if ((rc = fitworkerrelax(node, 0, &w0->relax, counter))) return rc;
    if (hasqcornl(node->data->mip->model)) {
      w0->alive.store(1, std::memory_order_release);
      tightenworkertol(env, R, L.opttol);
      w0->alive.store(0, std::memory_order_release);
    }
    if ((rc = processnode(&node, w0, w0->relax))) return rc;
    if (node->data->status == NODE_INTFEAS && node->data->lpresult)
      if ((rc = addnodelpsol(node, w0, node->data->lpresult->x, counter, node->data->lpobj))) return rc;
  }
  if (node->data->status == NODE_BRANCH) {
    rc = runheuristics(node, w0, w0->relax, 0, &w0->rinscount1, w0->heurflags, &w0->rinscount2, &w0->rinssum,
                       getnodecount(R), getitercount(R), w0->meters, w0->heurmeters, w0->stats, counter);
    if (rc) return rc;
  }
  if (mipstatus(R) != 1) setnodestatus(env, node, NODE_INTERRUPTED);
  if ((rc = packnodebasis(node))) return rc;
  if (nodeneedsbranch(node)) {
    worktimerstart(&w0->meters[12], counter);
    rc = branchnode(&node, w0, w0->relax, children, 1, counter, 1e100);
    worktimerstop(&w0->meters[12], counter);
    if (rc) return rc;
    if (node->data->status == NODE_INTFEAS && node->data->lpresult)
      if ((rc = addnodelpsol(node, w0, node->data->lpresult->x, counter, node->data->lpobj))) return rc;
  }
  for (int k = 0; k < 2; k++) {
    if (!children[k]) continue;
    NodeHandle *c = children[k];
    children[k] = nullptr;
    if ((rc = keepchildnode(env, w0, c))) return rc;
  }
  adaptrinsparams(node->data->mip, w0->rinscount1, w0->rinscount2, w0->rinssum);
  if (mipstatus(R) == 1 && node->data->status == NODE_UNBOUNDED) setmipstatus(R, unboundedstatus(R));
  if ((rc = requeuenode(&node, node->data->mip, w0))) return rc;
  if (node) {
    NodeHandle *done = node;
    node = nullptr;
    if ((rc = finishnode(R, w0, done, 1))) return rc;
  }
  if (w0->newcount > 0) {
    if ((rc = flushworkernodes(w0))) return rc;
    updatenodesetbound(w0, R->nodeset);
  }
  resetworkerscencutoffs(w0, R->current);
  return 0;
}

// After a sequential node: limits, parked nodes, improvement
// start and soft limits. 0 or an error code.
int sequentiallimits(NodeLoop &L) {
  MipWork *R = L.mip;
  MipWork *A = R->current ? R->current : R;
  Env *env = mipenv(R);
  int s = checkmiplimits(R, L.counter);
  setmipstatus(R, s);
  if (s == 1 && mayholdparked(A))
    if (int rc = resolveparkednodes(env, A, L.counter)) return rc;
  setmipstatus(R, checkimprovestart(R, L.counter));
  setmipstatus(R, checksoftlimits(R, L.counter));
  logcompletingphase(R);
  if (env->TORV_PAR_DISTRIBUTED == 1) setmipstatus(R, checkrampuplimit(R));
  return 0;
}

// A restart the restart test asked for, on worker 0's relaxation.
int restartsequential(NodeLoop &L) {
  MipWork *R = L.mip;
  MipWork *A = R->current ? R->current : R;
  WorkerContext *w0 = R->workers[0];
  Env *env = mipenv(R);
  envfreep(env, &w0->infbuffer);
  if (A->root && A->root->data && A->root->data->lb) {
    if (int rc = fitworkerrelax(A->root, 0, &w0->relax, L.counter)) return rc;
  } else if (A->root) {
    freerelax(env, &w0->relax);
  }
  summipwork(A);
  return restartsearch(R, w0->relax, L.counter);
}

// The restart test of the sequential loop: 1 when a restart was made.
int restarttest(NodeLoop &L, bool *restarted) {
  *restarted = false;
  MipWork *R = L.mip;
  if (mipenv(R)->TORV_PAR_MIPLIM >= 1e100) return 0;
  int r = deciderestart(R);
  if (r == -1) r = trialsubmip(R, L.counter);
  if (r < 1) return 0;
  *restarted = true;
  return restartsequential(L);
}

int sequentialloop(NodeLoop &L) {
  MipWork *R = L.mip;
  WorkCounter *counter = L.counter;
  Env *env = mipenv(R);
  WorkerContext *w0 = R->workers[0];
  MeterSnapshot *snap = L.snap;
  setmipstatus(R, checkimprovestart(R, counter));
  int rc = 0;
  while (mipstatus(R) == 1) {
    MipWork *A = R->current ? R->current : R;
    w0->nodecount = mipnodes(R);
    w0->rinscount1 = w0->rinscount2 = 0;
    w0->rinssum = 0.0;
    if ((rc = scenarioslice(A, w0, counter))) return rc;
    snapshotmipmeters(A, snap);
    loadworkermeters(w0, snap);
    bool restarted = false;
    if ((rc = restarttest(L, &restarted))) return rc;
    if (!restarted) {
      if (mipstatus(R) != 1) break;
      setinfproofmode(A, counter);
      if (env->MIPFocus == 3 && (rc = returnworkernodes(w0))) return rc;
      NodeHandle *node = nullptr;
      if ((rc = selectnode(A, w0, &node, 1))) return rc;
      if (!node) break;
      NodeHandle *children[2] = {nullptr, nullptr};
      rc = sequentialnode(L, &node, children);
      if (rc) {
        handbacknodes(w0, node, children);
        return rc;
      }
      A = R->current ? R->current : R;
      if ((rc = loophousekeeping(A, R, counter))) return rc;
      mergeworkermeters(A, w0, snap);
      summipwork(A);
    }
    if ((rc = sequentiallimits(L))) return rc;
  }
  freerelax(env, &w0->relax);
  for (int k = 0; k < R->workercount; k++)
    if (R->workers[k]) updatenodesetbound(R->workers[k], R->nodeset);
  updatenodesetbound(nullptr, R->nodeset);
  return 0;
}

// What both modes free at their end, also after an error.
int commonend(NodeLoop &L) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  int rc = tracesearch(R) ? recordboundsample(R, L.counter, getbestbound(R, 0)) : 0;
  stopworkers(R, &L.tasks);
  for (int k = 0; k < R->workercount; k++) {
    WorkerContext *w = R->workers[k];
    if (!w) continue;
    freerelax(env, &w->relax);
    for (PseudoCostSet *&s : w->pcosts) freepcostset(env, &s);
    envfreep(env, &w->valmin);
    w->valmax = w->rowvalmin = nullptr;
    envfreep(env, &w->bilinvalmax);
    envfreep(env, &w->infbuffer);
    envfreep(env, &w->guide);
  }
  freepcsnapshots(L);
  envfreep(env, &L.snap);
  return rc;
}

}  // namespace

int runnodeloop(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (!mip->workers || mip->workercount < 1 || !mip->workers[0]) return TVK_ERROR_DATA_NOT_AVAILABLE;
  NodeLoop L{mip, counter, getthreaddata(env), env->OptimalityTol};
  L.snap = envzalloc<MeterSnapshot>(env, 1);
  if (!L.snap) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  if (mip->activeworkers > 1 && mipstatus(mip) == 1)
    rc = runrounds(L);
  else
    rc = sequentialloop(L);
  int erc = commonend(L);
  return rc ? rc : erc;
}

}  // namespace tvk
