// Work meters of the MIP record and their sums over the chain, the limit
// checks of the search with their fixed order, the gap rules, the
// completion message and the services that hand threads around.
#include <algorithm>
#include <cmath>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

// Sums work and wall meters over the records of a MIP chain and maps the state of the search to a
// status code. Status 1 means the search goes on, and the checks pass an earlier status other than
// 1 straight back. checkmiplimits collects the incumbent, prune objective, bound and cutoff and
// hands them to checkmiplimitsfrom, where the first test that holds decides the code. The gap
// functions treat the objective as minimised, with 1e100 for no solution. The thread helpers at
// the end share out or reclaim threads from the counts in the record.
double elapsedof(const WorkCounter *counter) {
  return counter && counter->start >= 0.0 ? getwalltime() - counter->start : 0.0;
}

// The sums build up in the captured variables, so the lambda gives chainsum a dummy 0.0. The
// return value is the work of the last record visited, not the sum. An index out of range writes
// zeros to both outputs.
double metertotal(MipWork *mip, WorkTimer *(*group)(MipWork *), int size, double *wall, double *work, int index) {
  double sw = 0.0, sk = 0.0, last = 0.0;
  if (index >= 0 && index < size) {
    auto add = [&](MipWork *r) {
      WorkTimer *t = group(r) + index;
      sw += worktimerwall(t, nullptr);
      last = worktimerwork(t, nullptr);
      sk += last;
      return 0.0;
    };
    chainsum(mip, add);
  }
  if (wall) *wall = sw;
  if (work) *work = sk;
  return last;
}

}  // namespace

double summipwork(MipWork *mip) {
  double s = 0.0;
  for (const WorkTimer &t : mip->meters) s += worktimerwork(&t, nullptr);
  mip->totalwork = s;
  return s;
}

// A negative meter adds the stored totalwork values, which are only as fresh as the last
// summipwork on each record; a valid meter is read live.
double getmipwork(MipWork *mip, int meter) {
  if (meter < 0) return chainsum(mip, [](MipWork *r) { return r->totalwork.load(); });
  if (meter >= NUM_PHASE_METERS) return 0.0;
  return chainsum(mip, [meter](MipWork *r) { return worktimerwork(&r->meters[meter], nullptr); });
}

double getmipwall(MipWork *mip, int meter) {
  if (meter < 0 || meter >= NUM_PHASE_METERS) return 0.0;
  return chainsum(mip, [meter](MipWork *r) { return worktimerwall(&r->meters[meter], nullptr); });
}

// Swaps the record's own share of one meter for that of timers. With a chain sum of 100, 30 in
// timers and 20 in the record, the result is 110.
double getmipworkdelta(MipWork *mip, WorkTimer *timers, int meter, const WorkCounter *counter) {
  if (meter < 0 || meter >= NUM_PHASE_METERS) return getmipwork(mip, meter);
  return getmipwork(mip, meter) + worktimerwork(&timers[meter], counter) - worktimerwork(&mip->meters[meter], counter);
}

double getcuttypework(MipWork *mip, int type, const WorkCounter *counter) {
  if (type < 0 || type >= NUM_CUT_METERS) return 0.0;
  return chainsum(mip, [type, counter](MipWork *r) { return worktimerwork(&r->cutmeters[type], counter); });
}

double getmeter2total(MipWork *mip, double *wall, double *work, int index) {
  return metertotal(mip, [](MipWork *r) { return r->meters2; }, NUM_METERS2, wall, work, index);
}

double getcuttypetotal(MipWork *mip, double *wall, double *work, int index) {
  return metertotal(mip, [](MipWork *r) { return r->cutmeters; }, NUM_CUT_METERS, wall, work, index);
}

double getheurmetertotal(MipWork *mip, double *wall, double *work, int index) {
  return metertotal(mip, [](MipWork *r) { return r->heurmeters; }, NUM_HEUR_METERS, wall, work, index);
}

// A tolerance of 0 turns its test off. The floor of 1e-6 keeps the division defined at obj = 0.
// With obj 100, bound 99.995 and MIPGap 1e-4 the relative gap is 5e-5, so the gap counts as
// closed.
int isgapclosed(Env *env, double obj, double bound) {
  if (env->MIPGap > 0 && obj < 1e100 && env->MIPGap > (obj - bound) / std::max(std::fabs(obj), 1e-6)) return 1;
  if (env->MIPGapAbs > 0 && obj - bound < env->MIPGapAbs) return 1;
  return 0;
}

// Turns isgapclosed round: gives the bound at which the gap to x closes, nudged up slightly so
// that the strict comparisons hold. For x = 100 and MIPGap 0.01 that is just above 99. The smaller
// of the two targets wins, as either tolerance is enough.
double gaptargetobj(Env *env, double x) {
  if (x >= 1e100) return 1e100;
  double r1 = 1e100;
  if (env->MIPGap > 0) {
    double c = x - env->MIPGap * std::max(std::fabs(x), 1e-6);
    r1 = std::min(c + std::fabs(c) * 1e-6 + 1e-10, 1e100);
  }
  if (env->MIPGapAbs > 0) {
    double c = x - env->MIPGapAbs;
    return std::min(r1, c + std::fabs(c) * 1e-6 + 1e-10);
  }
  return r1;
}

int checkmiplimits(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  MipLimitInputs in{};
  in.z = getincumbentobj(T);
  in.P = getpruneobj(T, 1);
  // Before the open-node set exists no bound is known.
  double open = -1e100;
  NodeSetView nv{};
  // A nonzero return from viewnodeset also leaves open at -1e100.
  if (T->nodeset && !viewnodeset(env, T->nodeset, &nv)) open = nv.openbound;
  in.B = getboundat(T, 2, open);
  in.K = getcutoff(T);
  return checkmiplimitsfrom(mip, counter, in);
}

int checkmiplimitsfrom(MipWork *mip, WorkCounter *counter, MipLimitInputs in) {
  MipWork *T = mip->top, *C = mip->current ? mip->current : mip;
  Env *env = mipenv(T);
  double z = in.z, P = in.P, B = in.B, K = in.K;
  // Polling comes before the status is read, so a status change made during the poll is returned
  // by this same call.
  if (T->parallel.load(std::memory_order_acquire) == 0) pollcallback(env, nullptr);
  int s = mipstatus(T);
  if (s != 1) return s;
  if (int rc = checklimits(env, counter)) return rc;
  if (env->concurrentinst == 1 && env->searchrole == 1 && env->submiplevel == 0) {
    double cz = 1e100, cb = -1e100;
    getconcurrentbounds(mip, &cz, &cb);
    z = std::min(z, cz);
    B = std::max(B, cb);
  }
  // An infeasible domain ends the search: 2 if a solution is known, here or in the concurrent
  // group, otherwise 3.
  if (C->bounds) {
    DomainView dv{};
    if (!viewdomain(env, C->bounds, &dv) && dv.infeasible) return z < 1e100 ? 2 : 3;
  }
  // Must come before the cutoff test, because an infinite bound would also satisfy B >= K and be
  // reported as 2.
  if (B >= 1e100) return 3;
  if (B >= K) return 2;
  if (z < 1e100) {
    if (env->MIPGap > 0 && P < 1e100 && env->MIPGap > (P - B) / std::max(std::fabs(P), 1e-6)) return 2;
    if (env->MIPGapAbs > 0 && P - B < env->MIPGapAbs) return 2;
  }
  // The 1e-10 margin makes a value equal to the stop setting count as reached: BestObjStop 50
  // stops at z = 50.
  if (env->BestObjStop + 1e-10 > z || env->BestBdStop - 1e-10 < B) return 15;
  double nodes = mipnodes(T);
  // The next test raises the limit to at least 1, so NodeLimit 0 needs its own rule: stop once
  // lastnodeindex is no longer negative.
  if (env->NodeLimit == 0 && C->lastnodeindex >= 0) return 8;
  if (std::max<double>(env->NodeLimit, 1.0) <= nodes) return 8;
  if (getitercount(T) >= env->IterationLimit) return 7;
  if (getsolfoundcount(T) >= env->SolutionLimit) return 10;
  // Improvement is considered only after every stopping test above has passed, and only with a
  // finite incumbent.
  if (env->ImproveStartGap > 0 && std::fabs(z) < 5e99 &&
      env->ImproveStartGap > std::fabs(z - B) / std::max(std::fabs(z), 1e-6))
    return MIP_IMPROVE;
  if (env->ImproveStartNodes < 1e100 && std::fabs(z) < 5e99 && nodes > env->ImproveStartNodes) return MIP_IMPROVE;
  return mipstatus(T);
}

int checkimprovestart(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  double z = getincumbentobj(T);
  int s = mipstatus(T);
  if (s != 1) return s;
  if (env->ImproveStartTime < 1e100 && std::fabs(z) < 1e99 && elapsedof(counter) > env->ImproveStartTime)
    return MIP_IMPROVE;
  // The setting is in work units and is scaled before it meets the raw counter. Without a counter
  // the work and elapsed time are 0.
  if (env->ImproveStartWork < 1e100 && std::fabs(z) < 1e99 &&
      env->ImproveStartWork * WORK_UNIT < (counter ? counter->work : 0.0))
    return MIP_IMPROVE;
  return s;
}

int checksoftlimits(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  int s = mipstatus(T);
  if (s != 1) return s;
  double work = counter ? counter->work : 0.0;
  if (env->TORV_PAR_VTIMESOFTLIMIT < 1e99 && env->TORV_PAR_VTIMESOFTLIMIT < work) return 9;
  if (env->TORV_PAR_TIMESOFTLIMIT < 1e99 && elapsedof(counter) > env->TORV_PAR_TIMESOFTLIMIT) return 9;
  return s;
}

int checkrampuplimit(MipWork *mip) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  int s = mipstatus(T);
  if (s != 1 || env->submiplevel != 0) return s;
  // The user's model is the one the top record's model was presolved
  // from; the record keeps no link to it, so its own parts stand for it.
  const ProblemData *pd = T->model->pdata;
  if (pd->numqconstrs > 0 || pd->numnlconstrs > 0 || env->TORV_PAR_DISTRIBUTED != 1) return s;
  double nodes = mipnodes(T);
  // Setting -1 stops after a tree restart once more than 2000 nodes have passed since incnodemark:
  // with the mark at 500, node count 2501 gives 8 and 2500 does not.
  if (env->TORV_PAR_RAMPUPNODES == -1)
    return T->treerestarts > 0 && nodes - T->incnodemark > 2000 ? 8 : s;
  if (env->TORV_PAR_RAMPUPNODES > 0 && nodes > env->TORV_PAR_RAMPUPNODES) return 8;
  return s;
}

void logcompletingphase(MipWork *mip) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  int scen = scenindicators(T->model->pdata) > 0;
  if (T->pooling <= 0 && !scen) return;
  const char *phrase = T->pooling > 0 && !scen   ? "solution pool"
                       : scen && T->pooling <= 0 ? "multiple scenarios"
                                                 : "solution pool and multiple scenarios";
  double z = getincumbentobj(T);
  double B = getbestbound(T, 2);
  // The completing flag, set below, limits the message to one printing; an open gap above 1e-10
  // holds it back.
  if (T->completing || mipstatus(T) != 1 || z - B > 1e-10) return;
  logprintf(env, "\n");
  logprintf(env, "Optimal solution found at node %g - now completing %s...\n", mipnodes(T), phrase);
  T->completing = 1;
  T->logmark1 = 0.0;
  T->logmark2 = -1.0;
}

int getpoolscenflags(MipWork *mip) {
  MipWork *T = mip->top;
  return (T->pooling > 0 ? 1 : 0) | (scenindicators(T->model->pdata) > 0 ? 2 : 0);
}

// An early return leaves subenv->Threads as it was. With 8 threads, one of the two tasks set and 2
// busy threads, the sub-MIP gets 5.
void setsubmipthreads(Env *subenv, MipWork *mip) {
  Env *env = mipenv(mip);
  if (env->submiplevel != 0) return;
  int n = mip->threads;
  if (n < 1) n = getthreadcount(env);
  if (n < 2) return;
  n -= (mip->task1 ? 1 : 0) + (mip->task2 ? 1 : 0);
  if (mip->busythreads > 0) n -= mip->busythreads;
  subenv->Threads = std::max(n, 1);
}

void releaseidleworkers(MipWork *mip) {
  MipWork *C = mip->current ? mip->current : mip;
  if (C->model->pdata->numnz > 19999 || mip->activeworkers >= mip->workercount) return;
  // k must be taken before activeworkers is raised. With 8 workers and 5 active, three times the
  // wall time and work so far is charged to meters2[1] and C gains 3 threads. A repeated call then
  // returns early.
  double k = mip->workercount - mip->activeworkers;
  double wall = worktimerwall(&mip->timer, nullptr);
  double work = chainsum(mip, [](MipWork *r) { return r->totalwork.load(); });
  worktimeradd(&mip->meters2[1], k * wall, k * work);
  mip->activeworkers = mip->workercount;
  C->threads += static_cast<int>(k);
}

void tightenworkertol(Env *env, MipWork *mip, double g) {
  MipWork *T = mip->top;
  if (!hasincumbent(T)) return;
  double z = getincumbentobj(T);
  if (z >= 1e100 || g <= 1e-9) return;
  NodeSetView nv{};
  nv.openbound = 1e100;
  if (T->nodeset) viewnodeset(env, T->nodeset, &nv);
  double b = std::min(nv.openbound, getpruneobj(mip, 0));
  double gap = computemipgap(1, b, z);
  // Tighten only if g is looser than a gap tolerance and the remaining gap has shrunk to g or
  // less. With MIPGapAbs 1e-10, g = 1e-6 and z - b = 5e-7, the second half holds.
  if (!((g > env->MIPGap && g >= gap) || (g > env->MIPGapAbs && g >= z - b))) return;
  for (int k = 0; k < mip->activeworkers && mip->workers; k++) {
    WorkerContext *w = mip->workers[k];
    if (w && w->alive.load(std::memory_order_acquire) && w->relax) setrelaxopttol(env, w->relax, 1e-9);
  }
}

void getconcurrentbounds(MipWork *mip, double *z, double *b) {
  // The concurrent group of a MIP solve is kept by the concurrent MIP
  // driver; this instance is the only one known here.
  MipWork *T = mip->top;
  *z = getincumbentobj(T);
  double bound = getbestbound(T, 0);
  // A root bound of magnitude 1e100 or more carries no information and is skipped; otherwise the
  // largest bound wins.
  if (std::fabs(T->rootbound) < 1e100) bound = std::max(bound, T->rootbound);
  MipWork *C = T->current ? T->current : T;
  if (std::fabs(C->rootbound) < 1e100) bound = std::max(bound, C->rootbound);
  *b = bound;
}

}  // namespace tvk
