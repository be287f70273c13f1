// The deterministic parallel rounds of the tree search: worker threads
// that run one round each time the main thread releases them, round sizing
// by work budgets, the wait for the workers, and the merge of their
// results into the record strictly in worker-index order. Nothing of a
// worker reaches the record during a round, and a round's length is
// measured in work units, so runs repeat whatever the thread timing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "heuristics/heuristics.h"
#include "heuristics/schedule.h"
#include "mip/looppriv.h"
#include "mip/nodeloop.h"
#include "mip/pendingloop.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

// Number of checks made by spinning before a wait starts to sleep; short waits thus avoid the 1 ms
// delay and long ones do not burn a core.
constexpr long SPIN_CHECKS = 200000;

inline void fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Gives the record whose nodes are being searched, which is the top record itself when no other is
// current.
MipWork *activeof(MipWork *R) { return R->current ? R->current : R; }

// Waits while cond holds: spins first, then sleeps 1 ms per check.
template <class C> void waitwhile(C cond) {
  long checks = 0;
  while (cond()) {
    if (checks >= SPIN_CHECKS)
      sleepusec(1000.0);
    else
      spinyield();
    checks++;
  }
}

void threadentry(void *arg) { workerthreadmain(static_cast<WorkerContext *>(arg)); }

// Accepts a null context as not live. The acquire load pairs with the release stores of alive in
// workerthreadmain and startworkers.
bool live(const WorkerContext *w) { return w && w->alive.load(std::memory_order_acquire) != 0; }

// Copies of the active record's per-round inputs into the worker: its
// pseudo-costs, node-value ranges and guide solution.
int takeroundinputs(WorkerContext *w, MipWork *A) {
  Env *env = mipenv(A);
  int rc = 0;
  for (int k = 0; k < 3; k++) {
    // The full copy is needed only while the worker has no set of its own, as in its first round;
    // later rounds go through the touched entries.
    if (w->pcosts[k])
      copypcosttouched(w->pcosts[k], A->pcosts[k]);
    else if ((rc = copypcostset(A, A->pcosts[k], &w->pcosts[k])))
      return rc;
  }
  const ProblemData *pd = A->model->pdata;
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  if (!w->valmin) {
    // One block holds three arrays: n minima, n maxima and m row minima. Only valmin may be freed,
    // and the other two pointers must be reset along with it.
    w->valmin = envalloc<double>(env, 2 * n + m + 1);
    if (!w->valmin) return TVK_ERROR_OUT_OF_MEMORY;
    w->valmax = w->valmin + n;
    w->rowvalmin = w->valmin + 2 * n;
  }
  // Copies all three arrays in one go, which relies on the record keeping its own in one block
  // with the same layout.
  if (A->valmin) std::memcpy(w->valmin, A->valmin, (2 * n + m) * sizeof(double));
  if (pd->numbilinear > 0 && !w->bilinvalmax) {
    w->bilinvalmax = envzalloc<double>(env, static_cast<size_t>(pd->numbilinear));
    if (!w->bilinvalmax) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // A lower rank is better. On equal ranks the worker keeps its guide, which saves the copy.
  if (A->guide && (!w->guide || A->guiderank < w->guiderank)) {
    if (!w->guide) {
      w->guide = envalloc<double>(env, n + 1);
      if (!w->guide) return TVK_ERROR_OUT_OF_MEMORY;
    }
    if (n > 0) std::memcpy(w->guide, A->guide, n * sizeof(double));
    w->guideobj = A->guideobj;
    w->guiderank = A->guiderank;
  }
  // Done after the copies, so that the marks found at the end of the round stem from the round
  // itself.
  for (int k = 0; k < 3; k++)
    if ((rc = resetpcosttouched(A, w->pcosts[k]))) return rc;
  return 0;
}

// One node of a worker's round; *node and children are what the step
// still holds when it fails.
int roundnode(WorkerContext *w, MipWork *A, NodeHandle **pnode, NodeHandle **children) {
  MipWork *R = w->mip->top;
  Env *env = mipenv(A);
  WorkCounter *counter = w->counter;
  // A reference to the caller's pointer: when a step fails, workerrunround can see whether the
  // node is still held here and hand it back.
  NodeHandle *&node = *pnode;
  node->data->worker0 = w->index == 0 ? 1 : 0;
  double b = node->data->bound;
  int rc = 0;
  // Nodes that are settled by their bound skip the relaxation. The test for an infinite bound
  // comes first, because such a bound would also pass the cutoff test and be labelled as a cutoff.
  if (b >= 1e100) {
    setnodestatus(env, node, NODE_INFEASIBLE);
  } else if (b >= getcutoff(A)) {
    setnodestatus(env, node, NODE_CUTOFF);
  } else {
    // The worker's relaxation belongs to one record and is kept from node to node; it is fitted
    // again only when there is none or the node comes from a different record.
    if (!w->relax || w->relax->mip != node->data->mip) {
      if ((rc = fitworkerrelax(node, w->index, &w->relax, counter))) return rc;
      Model *lp = w->relax->lpmodel;
      // The seed depends on the node count and worker index and not on timing, so runs repeat.
      // Seed 0, node count 120 and worker 3 give 123.
      double offset = static_cast<double>(lp->env->Seed) + w->nodecount + static_cast<double>(w->index);
      setmodelseed(lp, static_cast<int64_t>(static_cast<uint64_t>(offset)), nullptr);
    }
    if ((rc = processnode(&node, w, w->relax))) return rc;
    if (node->data->status == NODE_INTFEAS && node->data->lpresult)
      if ((rc = addnodelpsol(node, w, node->data->lpresult->x, counter, node->data->lpobj))) return rc;
  }
  // Heuristics run only on nodes that are still open after processing.
  if (node->data->status == NODE_BRANCH) {
    rc = runheuristics(node, w, w->relax, 0, &w->rinscount1, w->heurflags, &w->rinscount2, &w->rinssum, w->nodecount,
                       w->itercount, w->meters, w->heurmeters, w->stats, counter);
    if (rc) return rc;
    // Each RINS mode runs at most once per worker and round.
    const NodeData *d = node->data;
    for (int k = 0; k < 3; k++)
      if (d->rinsmarks[k]) w->heurflags[k] = 0;
    if (d->banditmark) w->heurflags[3] = 0;
  }
  // Once the search has a final status, the node is marked as interrupted whatever its processing
  // found.
  if (mipstatus(R) != 1) setnodestatus(env, node, NODE_INTERRUPTED);
  if ((rc = packnodebasis(node))) return rc;
  if (nodeneedsbranch(node)) {
    worktimerstart(&w->meters[12], counter);
    rc = branchnode(&node, w, w->relax, children, 1, counter, 1e100);
    // Stopped before rc is looked at, so a failed branching does not leave the meter running.
    worktimerstop(&w->meters[12], counter);
    if (rc) return rc;
    // Branching can itself find the node integer feasible, so its point is offered here just as
    // after processing.
    if (node->data->status == NODE_INTFEAS && node->data->lpresult)
      if ((rc = addnodelpsol(node, w, node->data->lpresult->x, counter, node->data->lpobj))) return rc;
  }
  for (int k = 0; k < 2; k++) {
    if (!children[k]) continue;
    NodeHandle *c = children[k];
    // Ownership passes with the call below. Clearing the slot first keeps a failure there from
    // handing the same child back a second time.
    children[k] = nullptr;
    // With a limit of one node the round ends after this node, so a child is not kept for diving
    // but joins the worker's heap. If the heap is empty the child is kept all the same.
    if (w->nodelimit <= 1 && w->heapcount > 0)
      rc = workeraddnode(w, c);
    else
      rc = keepchildnode(env, w, c);
    if (rc) return rc;
  }
  node->data->worker0 = 0;
  // Only a worker that is still running takes the unbounded status; a status set earlier stays.
  if (w->status.load() == 1 && node->data->status == NODE_UNBOUNDED) w->status.store(unboundedstatus(R));
  // The node may be taken over here, which leaves the pointer null and the step below with nothing
  // to do.
  if ((rc = requeuenode(&node, node->data->mip, w))) return rc;
  if (node) {
    NodeHandle *held = node;
    node = nullptr;
    // During a parallel round the node is only set aside, and mergeround finishes it in worker
    // order. Otherwise it is finished on the record at once.
    rc = isparallelsearch(R) ? workerdefernode(w, held) : finishnode(A, w, held, 1);
    if (rc) return rc;
  }
  if (w->status.load() == 1) w->status.store(checkmiplimits(A, counter));
  return 0;
}

}  // namespace

// Runs on the pool threads for workers 1 and up, and on the main thread for worker 0. A round ends
// by budget, node limit, status, lack of nodes or an error.
int workerrunround(WorkerContext *w, ThreadData *td) {
  MipWork *R = w->mip->top;
  MipWork *A = activeof(R);
  Env *env = mipenv(R);
  WorkCounter *counter = w->counter;
  w->nonodes = 0;
  fence();
  w->state.store(WORKER_RUNNING, std::memory_order_release);
  // This meter runs from the end of one round to the start of the next, so it measures the
  // worker's waiting.
  worktimerstopifon(&w->meters2[0], counter);
  if (w->index > 0) setthreadworker(w);
  int rc = takeroundinputs(w, A);
  while (!rc && w->status.load() == 1) {
    NodeHandle *node = nullptr;
    NodeHandle *children[2] = {nullptr, nullptr};
    if ((rc = selectnode(A, w, &node, 0))) break;
    if (slotscenario(A, w->index) >= 0 &&
        (rc = runscensubmip(env, A, w, node, w->index, w->meters, counter))) {
      handbacknodes(w, node, children);
      break;
    }
    // Running out of nodes is not an error. The flag is counted in adaptroundlength, which then
    // deals more nodes.
    if (!node) {
      w->nonodes = 1;
      break;
    }
    if ((rc = roundnode(w, A, &node, children))) {
      handbacknodes(w, node, children);
      break;
    }
    w->nodecount += 1.0;
    // oneround sets every live worker's count to the same start value, so the difference is the
    // nodes of this worker in this round.
    double done = w->nodecount - mipnodes(R);
    double used = getworkerwork(w, counter);
    // Tested after the node, so a round does at least one node if one is there, and the last node
    // may exceed the budget. With a node limit of 5 the worker goes on after the fourth node and
    // stops after the fifth.
    if (!(used <= w->budget && done < w->nodelimit)) break;
  }
  if (w->index > 0) setthreadworker(nullptr);
  flushmemdelta(env, td);
  worktimerstart(&w->meters2[0], counter);
  fence();
  // The release store makes the results of the round visible to the main thread, which waits for
  // this state; the clean-up steps above must therefore stay before it.
  w->state.store(WORKER_IDLE, std::memory_order_release);
  return rc;
}

// Life of a pool thread: report alive, run a round at each WORKER_RUN, and on WORKER_STOP free its
// round copies and report that it is gone.
int workerthreadmain(WorkerContext *w) {
  Env *env = mipenv(w->mip);
  ThreadData *td = getthreaddata(env);
  fence();
  w->alive.store(1, std::memory_order_release);
  for (;;) {
    // Sleeps through both the idle and the running state; only the main thread's run or stop
    // request ends the wait.
    waitwhile([&] {
      int s = w->state.load(std::memory_order_acquire);
      return s != WORKER_RUN && s != WORKER_STOP;
    });
    fence();
    if (w->state.load(std::memory_order_acquire) == WORKER_STOP) break;
    w->error.store(workerrunround(w, td), std::memory_order_release);
  }
  for (PseudoCostSet *&s : w->pcosts) freepcostset(env, &s);
  envfreep(env, &w->valmin);
  // Both pointed into the block just freed.
  w->valmax = w->rowvalmin = nullptr;
  envfreep(env, &w->bilinvalmax);
  envfreep(env, &w->guide);
  worktimerstopifon(&w->meters2[0], w->counter);
  fence();
  w->state.store(WORKER_IDLE, std::memory_order_release);
  fence();
  // Must be the last access to the context, because stopworkers takes it as the sign that the
  // thread no longer uses it.
  w->alive.store(0, std::memory_order_release);
  return 2;
}

// Does nothing when there is no task array. Worker 0 is left out because it runs on the main
// thread and has no task.
void stopworkers(MipWork *mip, ThreadTask ***ptasks) {
  ThreadTask **tasks = *ptasks;
  if (!tasks) return;
  Env *env = mipenv(mip);
  for (int i = 1; i < mip->activeworkers; i++) {
    WorkerContext *w = mip->workers[i];
    w->state.store(WORKER_STOP, std::memory_order_release);
    // Without a task no thread would ever answer, so there is nothing to wait for.
    if (!tasks[i]) continue;
    waitwhile([&] { return w->alive.load(std::memory_order_acquire) != 0; });
    fence();
    threadpoolwait(env, tasks[i]);
    tasks[i] = nullptr;
  }
  envfreep(env, ptasks);
}

namespace {

int startworkers(NodeLoop &L) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  int P = R->activeworkers;
  // Zeroed so that after a failed submit the remaining slots are null and stopworkers skips them.
  L.tasks = envzalloc<ThreadTask *>(env, static_cast<size_t>(P));
  if (!L.tasks) return TVK_ERROR_OUT_OF_MEMORY;
  // Root processing stops every helper before the tree search, so every
  // context takes part.
  int h = 0;
  for (int i = 1; i < P; i++) {
    WorkerContext *w = R->workers[i];
    // Both words are set before the thread exists; set afterwards, they could wipe out its own
    // report of being alive.
    w->state.store(WORKER_IDLE, std::memory_order_release);
    w->alive.store(0, std::memory_order_release);
    if (i >= P - h) continue;
    L.tasks[i] = threadpoolsubmit(env, threadentry, w);
    if (!L.tasks[i]) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Rounds pass over workers that are not live. Without this wait, a thread that starts late would
  // miss the first round and the search would depend on timing.
  for (int i = 1; i < P; i++)
    if (L.tasks[i]) waitwhile([&] { return R->workers[i]->alive.load(std::memory_order_acquire) == 0; });
  fence();
  // Worker 0 has no thread to set this, yet the live tests in the round and the merge must include
  // it.
  R->workers[0]->alive.store(1, std::memory_order_release);
  setmipstatus(R, checkimprovestart(R, L.counter));
  // Restarts the round sizing: a weight of 0 makes sizeround estimate the work per node afresh,
  // and -1 cannot equal a node count.
  L.F = 1.0;
  L.prevD = -1.0;
  L.W = 0.0;
  L.Wn = 0.0;
  return 0;
}

// Budget and node limit of every context for the next round.
void sizeround(NodeLoop &L, MipWork *A, double D, int m, int n, int k) {
  MipWork *R = L.mip;
  int P = R->activeworkers;
  double G = 1.0;
  // Early phase, at most two processed nodes per worker: the node limit stays at 1. If the node
  // count has not moved since the last round the work factor doubles, up to 1000, so that an
  // expensive node does not stall the rounds.
  if (2.0 * P >= D) {
    if (D == L.prevD) L.F = std::min(2.0 * L.F, 1000.0);
    L.prevD = D;
  } else {
    // Larger models get lower node limits. With 62500 rows and columns together this gives 500 and
    // a cap of 450; with 31250 or fewer it reaches 1000 and the cap is 900.
    double G0 = 5e8 / (16.0 * (static_cast<double>(m) + n));
    double cap;
    if (G0 >= 1000) {
      G = 1000;
      cap = 900;
    } else if (G0 > 1) {
      G = G0;
      cap = 0.9 * G0;
    } else {
      cap = 0.9;
    }
    // The factor grows with the nodes done per worker. With 4 workers and 5000 nodes r is 0.5 and
    // the factor 50; if k and the cap leave it there, the node limit is at most 250.
    double r = D / (2500.0 * P);
    L.F = r < 1 ? 100.0 * r : 100.0;
    L.F = std::max(L.F, static_cast<double>(k));
    L.F = std::min(L.F, cap);
    // Also reached through the cap of 0.9 for very large models; the factor is lifted back to 1
    // and the round kept to 5 nodes.
    if (L.F <= 1) {
      L.F = 1;
      G = std::min(G, 5.0);
    } else if (L.F < 100) {
      G = std::min(G, 5.0 * L.F);
    }
  }
  // The first estimate of work per node is the tree work so far divided by its nodes. Before any
  // node is done the initial guess serves, and the weight stays 0 so that a later round replaces
  // it.
  if (L.Wn == 0) {
    if (D != 0) {
      L.W = (getmipwork(A, -1) - A->treestartwork) / D;
      L.Wn = 1;
    } else {
      L.W = A->nodeworkinit;
    }
  }
  Env *env = mipenv(R);
  // The lower limit keeps rounds from becoming too short to pay for their synchronisation. What
  // remains of the soft work limit comes second, so it wins over that lower limit.
  double budget = std::max(L.W * L.F, 1e7);
  budget = std::min(budget, env->TORV_PAR_VTIMESOFTLIMIT - (L.counter ? L.counter->work : 0.0));
  for (int i = 0; i < R->workercount; i++) {
    R->workers[i]->budget = budget;
    R->workers[i]->nodelimit = G;
  }
}

// The main thread waits for workers 1 and up, polling the user callback.
int waitforworkers(NodeLoop &L) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  int rc = 0;
  for (int i = 1; i < R->activeworkers; i++) {
    WorkerContext *w = R->workers[i];
    if (!live(w)) continue;
    long checks = 0;
    // Also ends when the thread is no longer alive, since such a worker would not become idle
    // again.
    while (w->state.load(std::memory_order_acquire) != WORKER_IDLE && live(w)) {
      if (checks >= SPIN_CHECKS) {
        sleepusec(1000.0);
        pollcallback(env, nullptr);
      } else {
        // While spinning, the callback is polled once in 10000 checks; once the loop sleeps, each
        // pass polls.
        if (checks % 10000 == 0) pollcallback(env, nullptr);
        spinyield();
      }
      checks++;
    }
    fence();
    if (int e = w->error.load(std::memory_order_acquire)) rc = e;
  }
  return rc;
}

void adaptroundlength(NodeLoop &L) {
  MipWork *R = L.mip;
  int c = 0;
  for (int i = 0; i < R->workercount; i++) {
    WorkerContext *w = R->workers[i];
    worktimerstopifon(&w->meters2[0], w->counter);
    c += w->nonodes != 0;
  }
  NodeSetView nv{};
  // Without open nodes, idle workers say nothing about the dealing, so the count is left alone.
  if (!R->nodeset || viewnodeset(mipenv(R), R->nodeset, &nv) || nv.heapcount <= 0) return;
  double &Lc = R->dealcount;
  // Grows fast and shrinks slowly: from 100 it goes to 110 when some worker ran dry and to 99.9
  // otherwise, within 50 to 500.
  Lc = c > 0 ? 1.1 * Lc : Lc - 0.1;
  Lc = Lc >= 500 ? 500 : std::max(Lc, 50.0);
}

// Merges the live workers' round into the record, in index order.
int mergeround(NodeLoop &L, MipWork *A, double *N, double *M, double *T) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  const ProblemData *pd = A->model->pdata;
  int n = pd->numvars, m = pd->numconstrs, K = pd->numbilinear;
  int rc = 0;
  for (int i = 0; i < R->activeworkers; i++) {
    WorkerContext *w = R->workers[i];
    if (!live(w)) continue;
    *N += w->defercount;
    // The nodes set aside by roundnode are finished here, where only the main thread works on the
    // record, and then the worker's own nodes are flushed.
    if ((rc = finishdeferrednodes(w)) || (rc = flushworkernodes(w))) return rc;
    updatenodesetbound(w, R->nodeset);
    int s = w->status.load();
    if (s != 1) setmipstatus(R, s);
    resetworkerscencutoffs(w, A);
    // Only the difference from the snapshot of the round start is added. Adding the workers' full
    // values would count the shared history once per worker.
    for (int k = 0; k < 3; k++)
      if ((rc = mergepcostdelta(A->pcosts[k], L.pcsnap[k], w->pcosts[k]))) return rc;
    if (w->valmin && A->valmin) {
      for (int j = 0; j < n; j++) {
        A->valmin[j] = std::min(A->valmin[j], w->valmin[j]);
        A->valmax[j] = std::max(A->valmax[j], w->valmax[j]);
      }
      for (int r = 0; r < m; r++) A->rowvalmin[r] = std::min(A->rowvalmin[r], w->rowvalmin[r]);
    }
    // The record keeps no per-row maxima of bilinear rows until bilinear
    // terms are searched.
    (void)K;
    // The strict comparison lets the lower index win on equal ranks, so the outcome does not
    // depend on which worker finished first.
    if (w->guide && (!A->guide || w->guiderank < A->guiderank)) {
      if (!A->guide) {
        A->guide = envalloc<double>(env, static_cast<size_t>(n) + 1);
        if (!A->guide) return TVK_ERROR_OUT_OF_MEMORY;
      }
      if (n > 0) std::memcpy(A->guide, w->guide, static_cast<size_t>(n) * sizeof(double));
      A->guideobj = w->guideobj;
      A->guiderank = w->guiderank;
    }
    mergeworkermeters(A, w, L.snap);
    // Every worker's counter started from the same value, so this is its own work in the round.
    // The largest one stands for the length of the round and the sum for the work done.
    double wk = w->counter->work - L.roundstart.work;
    *M = std::max(*M, wk);
    *T += wk;
  }
  return 0;
}

// The restart test at a round start; *ended when the rounds end.
int roundrestart(NodeLoop &L, bool *ended) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  MipWork *A = activeof(R);
  int r = deciderestart(R);
  if (r == 0) return 0;
  summipwork(A);
  stopworkers(R, &L.tasks);
  int rc = 0;
  if (r == -1) {
    r = trialsubmip(R, L.counter);
    summipwork(A);
    if (r == 0) {
      if (mipstatus(R) == 1) {
        L.skiprestart = true;
        return startworkers(L);
      }
      *ended = true;
      return pruneworkernodes(R);
    }
  }
  for (int k = 0; k < 3; k++) freepcosttouched(env, A->pcosts[k]);
  freepcsnapshots(L);
  if ((rc = pruneworkernodes(R))) return rc;
  WorkTimer t{};
  worktimerinitstart(&t, L.counter, 1);
  WorkerContext *w0 = R->workers[0];
  // The pool threads free their round copies when they exit. Worker 0 has no such exit, so its
  // copies go here and takeroundinputs makes new ones that fit the restarted model.
  for (PseudoCostSet *&s : w0->pcosts) freepcostset(env, &s);
  envfreep(env, &w0->valmin);
  w0->valmax = w0->rowvalmin = nullptr;
  envfreep(env, &w0->bilinvalmax);
  envfreep(env, &w0->guide);
  for (int i = 0; i < R->workercount; i++) envfreep(env, &R->workers[i]->infbuffer);
  // A root with its own bounds gets worker 0's relaxation fitted to it for the restart; otherwise
  // the old relaxation is dropped.
  if (A->root && A->root->data && A->root->data->lb) {
    if ((rc = fitworkerrelax(A->root, 0, &w0->relax, L.counter))) return rc;
  } else if (A->root) {
    freerelax(env, &w0->relax);
  }
  if (R->treerestarts > 0 || mipnodes(R) != 0) releaseidleworkers(R);
  if ((rc = restartsearch(R, w0->relax, L.counter))) return rc;
  worktimerstop(&t, L.counter);
  int P = R->activeworkers;
  // The other workers stood idle during the restart, so their waiting is booked here: with 4
  // workers, three times the elapsed time and work.
  worktimeradd(&R->meters2[0], (P - 1) * worktimerwall(&t, L.counter), (P - 1) * worktimerwork(&t, L.counter));
  setmipstatus(R, checkmiplimits(R, L.counter));
  if (mipstatus(R) == 1) return startworkers(L);
  *ended = true;
  return 0;
}

// One round on the main thread; *go false when the rounds end.
int oneround(NodeLoop &L, bool *go) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  WorkCounter *counter = L.counter;
  MipWork *A = activeof(R);
  double D = mipnodes(R);
  int n = A->model->pdata->numvars, m = A->model->pdata->numconstrs;
  int rc = 0;
  if (env->TORV_PAR_MIPLIM < 1e100 && !L.skiprestart) {
    bool ended = false;
    if ((rc = roundrestart(L, &ended))) return rc;
    if (ended) {
      *go = false;
      return 0;
    }
    A = activeof(R);
  }
  L.skiprestart = false;
  if (mipstatus(R) != 1) {
    *go = false;
    return 0;
  }
  // The snapshots belong to one record, so a change of the current record requires full copies.
  // For the same record they are brought up to date at the end of each round.
  if (L.pcowner != A) {
    freepcsnapshots(L);
    for (int k = 0; k < 3; k++)
      if ((rc = copypcostset(A, A->pcosts[k], &L.pcsnap[k]))) return rc;
    L.pcowner = A;
  }
  // Taken before the workers load their meters, as the merge needs the same snapshot to tell what
  // each worker added.
  snapshotmipmeters(A, L.snap);
  // With this focus all nodes go back to the shared set before each round, so that the dealing
  // starts from all open nodes and not from what each worker happens to hold.
  if (env->MIPFocus == 3)
    for (int i = 0; i < R->workercount; i++)
      if ((rc = returnworkernodes(R->workers[i]))) return rc;
  if ((rc = balanceworkernodes(R))) return rc;
  for (int i = 0; i < R->activeworkers; i++) {
    WorkerContext *w = R->workers[i];
    if (!live(w)) continue;
    w->status.store(1);
    w->nodecount = mipnodes(R);
    w->itercount = getitercount(R);
    w->rinscount1 = w->rinscount2 = 0;
    w->rinssum = 0.0;
    w->heurvalue = R->heurmark;
    w->roundcount += 1.0;
    loadworkermeters(w, L.snap);
    w->state.store(WORKER_IDLE, std::memory_order_release);
    for (int32_t &f : w->heurflags) f = 1;
    w->submipresume = w->lpresume = 1;
    if (w->heapcount == 0 && (rc = fetchnodeforworker(R, w))) return rc;
  }
  // Stays this large unless dealroundnodes lowers it; sizeround then raises the work factor right
  // up to its cap.
  int k = MIP_LARGE;
  if ((rc = dealroundnodes(R, &k))) return rc;
  if ((rc = assignscensubmips(A, counter))) return rc;
  sizeround(L, A, D, m, n, k);
  setinfproofmode(A, counter);
  // Copied after the preparation above, so that this work is not counted as work of the round.
  workcountercopy(&L.roundstart, counter);
  int holding = 0;
  for (int i = 0; i < R->workercount; i++) holding += R->workers[i]->heapcount > 0;
  R->heapworkers.store(holding);
  // Raised before the first worker is released and lowered only after all have been waited for, so
  // no node of the round is finished directly on the record.
  R->parallel.store(1, std::memory_order_release);
  for (int i = 0; i < R->activeworkers; i++) {
    WorkerContext *w = R->workers[i];
    if (!live(w)) continue;
    // Every pool worker starts from the main counter's value; this makes the differences taken in
    // mergeround comparable.
    if (i > 0) workcountercopy(w->counter, counter);
    // Cleared before the release below, because from then on the worker's thread may write it.
    w->error.store(0);
    fence();
    w->state.store(WORKER_RUN, std::memory_order_release);
  }
  // The main thread does the work of worker 0 itself, then waits, so a round needs one pool thread
  // fewer than it has workers.
  rc = workerrunround(R->workers[0], L.td);
  if (int e = waitforworkers(L)) rc = e;
  adaptroundlength(L);
  R->parallel.store(0, std::memory_order_release);
  R->heapworkers.store(1);
  workcounterresetclock(counter);
  // Errors are returned only after the parallel flag and the heap count are back at their values
  // for sequential work.
  if (rc) return rc;
  // The RINS outcomes of the round, added over the workers in index order,
  // adapt the fractions once; each worker's accumulators are consumed, so
  // a context that sits out later rounds is not counted again.
  int32_t rinsadjust = 0, banditruns = 0;
  double banditlogsum = 0.0;
  for (int i = 0; i < R->workercount; i++) {
    WorkerContext *w = R->workers[i];
    rinsadjust += w->rinscount1;
    banditruns += w->rinscount2;
    banditlogsum += w->rinssum;
    w->rinscount1 = w->rinscount2 = 0;
    w->rinssum = 0.0;
    R->heurmark = std::max(R->heurmark, w->heurvalue);
  }
  adaptrinsparams(A, rinsadjust, banditruns, banditlogsum);
  // Cleared before the merge, so that the marks set by it name the entries which the snapshots
  // have to take over afterwards.
  for (int k2 = 0; k2 < 3; k2++)
    if ((rc = resetpcosttouched(A, A->pcosts[k2]))) return rc;
  double N = 0, M = 0, T = 0;
  if ((rc = mergeround(L, A, &N, &M, &T))) return rc;
  if (hasqcornl(A->model)) tightenworkertol(env, R, L.opttol);
  // The scenarios the sub-models closed are checked with the housekeeping.
  if ((rc = collectscensubmips(A, counter))) return rc;
  if (N > 0 && D > 0) {
    double y = T / N;
    // Weighted mean in logarithms, which dampens single expensive nodes. With an old value of 99
    // at weight 1 and one node of 9999, the result is exp((ln 100 + ln 10000) / 2) = 1000. Adding
    // 1 keeps the logarithm defined at zero work.
    L.W = std::exp((L.Wn * std::log(L.W + 1) + N * std::log(y + 1)) / (L.Wn + N));
    // The weight is capped at 10000 so that later rounds can still move the average after a long
    // search.
    L.Wn = std::min(std::trunc(L.Wn + N), 10000.0);
  }
  counter->work += M;
  // Books the waiting for the slowest worker: three workers with 5, 8 and 6 units give 3 * 8 - 19
  // = 5 idle units.
  worktimeradd(&A->meters2[0], 0.0, R->activeworkers * M - T);
  summipwork(A);
  // Brings the snapshots level with the merged values; the next merge measures its differences
  // from them.
  for (int k2 = 0; k2 < 3; k2++) copypcosttouched(L.pcsnap[k2], A->pcosts[k2]);
  if ((rc = loophousekeeping(A, R, counter))) return rc;
  setmipstatus(R, checkmiplimits(R, counter));
  setmipstatus(R, checkimprovestart(R, counter));
  setmipstatus(R, checksoftlimits(R, counter));
  // Parked nodes are taken up only while the search is still running, since after a limit there is
  // no round left to process them.
  if (mipstatus(R) == 1 && mayholdparked(A) && (rc = resolveparkednodes(env, A, counter))) return rc;
  logcompletingphase(R);
  if (env->TORV_PAR_DISTRIBUTED == 1) setmipstatus(R, checkrampuplimit(R));
  *go = mipstatus(R) == 1;
  return 0;
}

}  // namespace

int runrounds(NodeLoop &L) {
  MipWork *R = L.mip;
  Env *env = mipenv(R);
  int rc = startworkers(L);
  if (rc) return rc;
  bool go = mipstatus(R) == 1;
  while (go && !rc) rc = oneround(L, &go);
  if (rc) return rc;
  MipWork *A = activeof(R);
  // The threads must be gone before the marks and snapshots are freed and the workers' nodes are
  // collected, because these steps touch data that the workers use.
  stopworkers(R, &L.tasks);
  for (int k = 0; k < 3; k++) freepcosttouched(env, A->pcosts[k]);
  freepcsnapshots(L);
  if ((rc = pruneworkernodes(R))) return rc;
  // The bounds are refreshed only after the workers' nodes have been dealt with above, so that
  // they reflect the final state of the node set.
  for (int i = 0; i < R->workercount; i++) updatenodesetbound(R->workers[i], R->nodeset);
  updatenodesetbound(nullptr, R->nodeset);
  return 0;
}

}  // namespace tvk
