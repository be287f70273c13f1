// The entry of the branch-and-cut search for one presolved model: creating
// or continuing the working record, running the node loop, settling the
// final status and writing the MIP result; and the improvement phase,
// which continues the same record with heuristic-heavy settings.
#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "heuristics/heurstats.h"
#include "heuristics/partitionheur.h"
#include "lp/solrec.h"
#include "mip/lazy.h"
#include "mip/mip.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/nodeloop.h"
#include "mip/pendingloop.h"
#include "mip/workerctx.h"
#include "node/node.h"
#include "mipsets/mipsets.h"
#include "model/callback.h"
#include "mip/progtrace.h"
#include "mip/restart.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

constexpr int STATUS_INTERRUPTED = 11;

// The model that carries the search: the presolved model when there is
// one. The record hangs on it and its MipResult receives the results.
Model *carrier(Model *model) { return model->presolved ? model->presolved : model; }

double sensefactor(const Model *model) { return model->pdata->modelsense == -1 ? -1.0 : 1.0; }

// Open nodes held anywhere: the heap of the open-node set, its put-back
// nodes and the nodes inside its node files (not the files themselves),
// and every worker's dive list and private heap.
double heldopennodes(MipWork *w) {
  MipWork *t = w->top;
  double n = 0.0;
  NodeSetView nv{};
  if (t->nodeset && !viewnodeset(mipenv(t), t->nodeset, &nv)) n += nv.heapcount + nv.secondcount;
  for (int k = 0; k < t->workercount && t->workers; k++)
    if (WorkerContext *c = t->workers[k]) n += static_cast<double>(c->divecount) + c->heapcount;
  return n;
}

// A continued search: status, counters and worker contexts for this call.
int continuerecord(MipWork *w, WorkCounter *counter) {
  Env *env = mipenv(w);
  setmipstatus(w, 1);
  (w->top ? w->top : w)->endmark = 0;
  w->contnodes = mipnodes(w);
  if (w->workers && w->workers[0]) w->workers[0]->counter = counter;
  if (env->Cutoff < 1e100 && w->solpool) {
    PoolView pv{};
    if (int rc = viewsolpool(env, w->solpool, &pv)) return rc;
    double c = std::min(pv.cutoff, cutofffromvalue(w, env->Cutoff));
    if (int rc = setpoolcutoff(env, w->solpool, c)) return rc;
  }
  logprintf(env, "\n");
  if (env->MIPFocus == 4) {
    logprintf(env, "Resetting heuristic parameters to focus on improving solution\n");
    logprintf(env, "(using Heuristics=0.5, RINS=10 and disabling cuts)...\n");
    w->top->created = 2;
  } else {
    logprintf(env, "Continuing optimization...\n");
  }
  logprintf(env, "\n");
  int threads = getthreadcount(env);
  if (threads != w->threads) {
    int rc = 0;
    for (int k = 0; k < w->workercount && w->workers && !rc; k++)
      if (w->workers[k]) rc = returnworkernodes(w->workers[k]);
    if (rc) return rc;
    if (w->workers) {
      while (w->workercount > 0) {
        freeworkerctx(&w->workers[w->workercount - 1]);
        w->workercount--;
        w->activeworkers = std::min(w->activeworkers, w->workercount);
      }
      envfreep(env, &w->workers);
    }
    w->threads = threads;
    if (w->current) w->current->threads = threads;
    w->workercount = getmaxthreads(env);
    w->activeworkers = threads;
    if (w->workercount > 0 && w->activeworkers > 0) {
      w->workers = envzalloc<WorkerContext *>(env, static_cast<size_t>(w->workercount));
      if (!w->workers) return TVK_ERROR_OUT_OF_MEMORY;
      for (int k = 0; k < w->workercount; k++)
        if ((rc = createworkerctx(w, k, &w->workers[k], counter))) return rc;
    }
  }
  MipWork *c = w->current;
  if (c && c->task1 == nullptr && c->task2 == nullptr && mipnodes(w->top) <= 1) {
    setmipnodes(w->top, 0.0);
    if (int rc = restartrootnode(c, counter)) return rc;
  }
  setmipstatus(w, checkmiplimits(w, counter));
  return 0;
}

// The final status of the search from the loop's status word.
void settlestatus(MipWork *w, bool afterror) {
  MipWork *t = w->top;
  Env *env = mipenv(w);
  if (!afterror && t->nodeset && w->current && w->current->bounds) {
    DomainView dv{};
    if (!viewdomain(env, w->current->bounds, &dv) && dv.infeasible) {
      for (int k = 0; k < t->workercount && t->workers; k++)
        if (t->workers[k]) returnworkernodes(t->workers[k]);
      prunenodeset(t, -1e100);
      updatenodesetbound(nullptr, t->nodeset);
    }
  }
  if (t->minusone >= 0 || w->rootrounds > 0 || t->restarts > 0) setmipnodes(t, std::max(mipnodes(t), 1.0));
  int s = getsolcount(w);
  int st = mipstatus(w);
  if (st == 1 && heldopennodes(w) == 0) st = s > 0 ? 2 : 3;
  if (st == 3 && s > 0) {
    if (t->nodeset) raisenodesetboundto(env, t->nodeset, -1, 1e100);
    st = 2;
  }
  if ((st == 2 || st == 3) && s == 0 && env->Cutoff < 1e100) st = 6;
  // A node was dropped unsolved: the answer is no proof of optimality or
  // infeasibility.
  if (t->unproven && st == 2) st = TVK_SUBOPTIMAL;
  if (t->unproven && st == 3) st = TVK_NUMERIC;
  setmipstatus(w, st);
  t->endmark = 1;
}

// Writes the record's outcome into the carrier's MipResult.
int writeresult(Model *C, MipWork *w) {
  Env *env = C->env;
  MipResult *r = C->mipresult;
  double sense = sensefactor(C);
  double z = getincumbentobj(w);
  int s = getsolcount(w);
  int st = mipstatus(w);
  r->status = st;
  r->nodecount = getnodecount(w);
  r->opennodecount = getopennodecount(w);
  r->topen = heldopennodes(w);
  r->itercount = getitercount(w);
  r->itercount0 = getiter2count(w);
  r->bariter = static_cast<int32_t>(std::min(getiter2count(w), 2147483647.0));
  r->pdhgiter = getiter3count(w);
  r->threads = w->workercount;
  r->objbound = sense * std::min(z, getbestbound(w, 2));
  r->objboundc = sense * std::min(z, getbestbound(w, 0));
  r->poolobjbound = sense * getbestbound(w, 2);
  r->solcount = 0;
  r->firstsolnode = std::min(r->firstsolnode, getfirstsolnode(w));
  if (w->pooling <= 1) r->poolobjbound = r->objbound;
  if (st == 6) r->objbound = r->objboundc = r->poolobjbound = sense * env->Cutoff;
  if (s > 0) r->objval = sense * z;
  int n = C->pdata->numvars;
  // The pool's current solution: its first entry holding a vector.
  PoolView pv{};
  pv.incumbent = -1;
  if (w->top->solpool)
    if (int rc = viewsolpool(env, w->top->solpool, &pv)) return rc;
  int k = pv.incumbent;
  if (k == 0) {
    envfreep(env, &r->x);
    if (n > 0) {
      r->x = envalloc<double>(env, static_cast<size_t>(n));
      if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
      int found = 0;
      if (int rc = getpoolsol(w->top->solpool, 0, r->x, &found)) return rc;
    }
  }
  r->solcount = s;
  return 0;
}

// Counts of the relaxation cuts by type, and the residual figures of the
// node relaxations.
void logclosing(MipWork *w, Model *model) {
  Env *env = mipenv(w);
  MipWork *c = w->current;
  if (c && mipstatus(w) != MIP_IMPROVE && c->cutpool && c->cutpool->relaxlist.count > 0) {
    int counts[38] = {0};
    const Model *user = model->usermodel ? model->usermodel : model;
    bool lazy = haslazycons(user) != 0;
    const CutList &list = c->cutpool->relaxlist;
    for (int k = 0; k < list.count; k++) {
      int type = list.cuts[k]->type;
      if (type < 0 || type >= 38 || (type == CUT_LAZY && !lazy)) continue;
      counts[type]++;
    }
    logcutstats(env, counts);
  }
  if (c) lognodelpresiduals(c);
}

// The search runs in the presolved model's environment, a copy made at
// presolve: it obeys the caller's termination requests and calls the
// callbacks the caller has installed now, on the caller's model.
int linksearchenv(Model *model, Model *C) {
  Env *env = model->env, *pe = C->env;
  if (pe == env) return 0;
  // A kept search continues under the limits the host sets now (a node
  // limit raised after the search stopped at it); the other parameters
  // stay as presolve and the search set-up left them in the copy.
  pe->NodeLimit = env->NodeLimit;
  // A cutoff lowered since, by the host or by the master of a distributed
  // run that found a better solution elsewhere, prunes the kept nodes.
  pe->Cutoff = env->Cutoff;
  pe->TimeLimit = env->TimeLimit;
  pe->SolutionLimit = env->SolutionLimit;
  pe->IterationLimit = env->IterationLimit;
  pe->WorkLimit = env->WorkLimit;
  // So do the internal work limits that a caller puts on an inner solve:
  // the budget, and the soft limits in work and in seconds at which a
  // sub-MIP or a round of a distributed job is suspended (a copy never
  // inherits them at presolve).
  pe->TORV_PAR_VTIMELIMIT = env->TORV_PAR_VTIMELIMIT;
  pe->TORV_PAR_VTIMESOFTLIMIT = env->TORV_PAR_VTIMESOFTLIMIT;
  pe->TORV_PAR_TIMESOFTLIMIT = env->TORV_PAR_TIMESOFTLIMIT;
  pe->MemLimit = env->MemLimit;
  pe->MIPGap = env->MIPGap;
  pe->MIPGapAbs = env->MIPGapAbs;
  pe->BestObjStop = env->BestObjStop;
  pe->BestBdStop = env->BestBdStop;
  pe->OutputFlag = env->OutputFlag;
  pe->DisplayInterval = env->DisplayInterval;
  std::atomic<int> *target = env->termlinks[0].load();
  pe->termlinks[0].store(target ? target : &env->termflag);
  pe->termlinks[2].store(env->termlinks[2].load());
  // A helper's stop mark and its work publication follow the search too.
  pe->stoplink.store(env->stoplink.load(std::memory_order_acquire), std::memory_order_release);
  pe->workpub = env->workpub;
  pe->workpubsrc = env->workpubsrc;
  if (int rc = installcb(pe, C, nullptr, nullptr, nullptr, 0, 0)) return rc;
  return copycallbacks(env, pe, model->usermodel ? model->usermodel : model);
}

// One more partition round once the tree search has ended, for a record
// that still runs. A search that proved its answer or met a limit has
// settled its status by then, and the heuristic leaves it alone: the jobs
// would only spend time the answer no longer needs or the limits forbid.
int partitionaftersearch(MipWork *w, WorkCounter *counter) {
  Env *env = mipenv(w);
  if (!(env->PartitionPlace & 1) || !w->partition || !w->root || !w->root->data || mipstatus(w) != 1) return 0;
  double obj = 1e100;
  startheurmeters(w->meters, w->heurmeters, HEUR_PARTITION, counter);
  int rc = partitionheur(w->root, 1, &obj, counter);
  stopheurmeters(w->meters, w->heurmeters, HEUR_PARTITION, counter);
  countheurrun(w->stats, HEUR_PARTITION, obj);
  return rc;
}

}  // namespace

int solvemip(Model *model, WorkCounter *counter) {
  Model *C = carrier(model);
  Env *env = C->env;
  if (!C->mipresult)
    if (int rc = newmipresult(C)) return rc;
  C->mipresult->status = 1;
  setpollcallback(model);
  if (int rc = linksearchenv(model, C)) {
    C->mipresult->status = STATUS_INTERRUPTED;
    return rc;
  }
  if (haslazycons(model) && env->DualReductions != 0) env->DualReductions = 0;
  MipWork *w = C->mipwork;
  // The search bounds nodes by relaxations that must be convex and carry
  // no quadratic or nonlinear rows: the convexifications and spatial
  // branching those models need are not in the library. What counts is the
  // model the search runs on: presolve may have linearised every product.
  if (!w && (hasqobj(C) || hasqcornl(C))) {
    C->mipresult->status = STATUS_INTERRUPTED;
    return unbuilt(env, "MIP models with quadratic or nonlinear parts");
  }
  // The caller's model keeps the progress trace; the search, which runs
  // on the carrier, samples into it there for the time of the call.
  struct LentTrace {
    Model *from, *to;
    ~LentTrace() {
      if (!from) return;
      from->progresstrace = to->progresstrace;
      to->progresstrace = nullptr;
    }
  } lent{nullptr, C};
  if (C != model && model->progresstrace && !C->progresstrace) {
    C->progresstrace = model->progresstrace;
    model->progresstrace = nullptr;
    lent.from = model;
  }
  int rc = 0;
  if (w) {
    rc = continuerecord(w, counter);
  } else {
    rc = createmipwork(model, nullptr, 0, 0, &w, counter);
    if (rc) {
      C->mipresult->status = STATUS_INTERRUPTED;
      return rc;
    }
    C->mipwork = w;
    setmipstatus(w, checkmiplimits(w, counter));
    if (mipstatus(w) == 1) setpcostreliability(w->pcosts[0], 1);
  }
  if (!rc && mipstatus(w) == 1) rc = runnodeloop(w, counter);
  if (!rc) rc = partitionaftersearch(w, counter);
  if (rc && mipstatus(w) == 1) setmipstatus(w, STATUS_INTERRUPTED);
  settlestatus(w, rc != 0);
  if (C->progresstrace && !rc) rc = recordboundsample(w->top ? w->top : w, counter, getbestbound(w->top ? w->top : w, 0));
  int wrc = writeresult(C, w);
  if (!rc) rc = wrc;
  logclosing(w, model);
  if (rc) freemipwork(env, &C->mipwork);
  return rc;
}

int solvemipimprove(Model *model, WorkCounter *counter) {
  Env *env = carrier(model)->env;
  int focus = env->MIPFocus, rins = env->RINS;
  double heur = env->Heuristics, t = env->ImproveStartTime, wk = env->ImproveStartWork;
  double gap = env->ImproveStartGap, nodes = env->ImproveStartNodes;
  model->solvekind = 1;
  env->MIPFocus = 4;
  env->RINS = 10;
  env->Heuristics = 0.5;
  env->ImproveStartTime = 1e100;
  env->ImproveStartWork = 1e100;
  env->ImproveStartGap = 0;
  env->ImproveStartNodes = 1e100;
  if (MipWork *w = carrier(model)->mipwork) resetautocutlevels(nullptr, w->current ? w->current : w);
  int rc = solvemip(model, counter);
  env->MIPFocus = focus;
  env->RINS = rins;
  env->Heuristics = heur;
  env->ImproveStartTime = t;
  env->ImproveStartWork = wk;
  env->ImproveStartGap = gap;
  env->ImproveStartNodes = nodes;
  return rc;
}

}  // namespace tvk
