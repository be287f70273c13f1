/*
 * Explores a box of column bounds of a MIP and hands the points it finds to the search. A BoxSolve
 * first tries cheap ways out (pool cuts, the incumbent, an objective bound, a fully fixed box,
 * fingerprints), then solves an LP or builds a sub-MIP, and repeats at the root while the cut pool
 * grows. New and resumed sub-MIPs share solvebuiltsubmip, which maps points back to the MIP's
 * columns before it submits them. A sub-MIP stopped at its soft work limit moves into the worker's
 * single slot, which owns it until it is resumed to its end or dropped.
 */
#include "heuristics/submipsolve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "mip/mipwork.h"
#include "mip/nodeloop.h"
#include "mip/relax.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/solve.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int CBERR = TVK_ERROR_CALLBACK;
// Sub-MIPs nest at most this deep below the model the host solves.
constexpr int MAX_SUBMIP_DEPTH = 24;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
// These codes take their own way: no fingerprint of kind 0, a solve even while the worker's slot
// is taken, and only purely continuous sub-MIPs.
bool isnlpcode(int code) { return code >= 47 && code <= 50; }
// Out of memory and callback failures reach the caller; any other failure
// of an inner step only ends the attempt.
int passup(int rc) { return rc == OOM || rc == CBERR ? rc : 0; }

// A sub-MIP point over the MIP's columns: removed columns take their
// fixed value.
void tofull(const double *subx, const int32_t *colmap, const double *fixed, int n, double *full) {
  // With colmap {0, -1, 1}, subx {4, 7} and fixed {1, 5, 2} the result is {4, 5, 7}: the middle
  // column was removed and takes its fixed value.
  for (int j = 0; j < n; j++) full[j] = colmap[j] >= 0 ? subx[colmap[j]] : fixed[j];
}



// The context of the incumbent callback; it lives on the stack of the
// solve that installs the callback.
struct CbContext {
  WorkCounter *counter;
  Env *pollenv;  // the MIP's environment on the main thread, else null
  NodeHandle *node;
  WorkerContext *worker;
  MipWork *mip;
  const double *fixed;
  const int32_t *colmap;
  // Both vectors belong to a Points of the installing function, which must outlive the callback.
  double *subx;
  double *fullx;
  int n;
  int code;
  int restricted;
  // Best objective among the points submitted from the callback; submipround merges it with what
  // the finished solve reports.
  double bestobj;
  int stop;
  int error;  // the first failure inside the callback, kept for the caller
};

// Scratch vectors over the sub-MIP's and the MIP's columns.
struct Points {
  Env *env;
  double *subx = nullptr, *fullx = nullptr;
  explicit Points(Env *e) : env(e) {}
  ~Points() {
    envfreep(env, &subx);
    envfreep(env, &fullx);
  }
  bool alloc(int ns, int n) {
    // The extra entry keeps the request above zero bytes for a model without columns. If only one
    // of the two allocations succeeds, the destructor still gives it back.
    subx = envalloc<double>(env, static_cast<size_t>(ns) + 1);
    fullx = envalloc<double>(env, static_cast<size_t>(n) + 1);
    return subx && fullx;
  }
};

// The sub-MIP's guide point, when it found one, offered to the MIP while
// the MIP has no incumbent.
int passguide(MipWork *mip, WorkerContext *worker, Model *sub, const int32_t *colmap, const double *fixed, int n,
              Points &p) {
  MipWork *sw = sub->mipwork;
  if (!sw || !sw->guide || hasincumbent(mip)) return 0;
  Env *env = mipenv(mip);
  int ns = sub->pdata->numvars;
  // The guide lives in the space of the sub-MIP's current search, so it goes back in three steps:
  // to the sub-MIP's top search, through its presolve record to the sub-MIP's own columns, and
  // with tofull to the columns of the MIP.
  MipWork *T = sw->top ? sw->top : sw;
  double *topx = envalloc<double>(env, static_cast<size_t>(T->model->pdata->numvars) + 1);
  if (!topx) return OOM;
  int rc = uncrushmipsol(sw, sw->guide, topx);
  if (!rc) {
    if (T->presolve)
      rc = uncrushsolrec(env, T->presolve, topx, p.subx, ns);
    else
      std::copy(topx, topx + std::min(ns, T->model->pdata->numvars), p.subx);
  }
  envfree(env, topx);
  if (rc) return rc;
  tofull(p.subx, colmap, fixed, n, p.fullx);
  return setguidesol(env, mip, worker, p.fullx, sw->guiderank, 1e101);
}

// The soft work limit of a solve that may be suspended (1e100: none).
double softlimit(int code, MipWork *mip, WorkerContext *worker, NodeHandle *node, Env *subenv, WorkCounter *counter) {
  // No suspension outside a parallel search or at the root; resumesubmip likewise refuses to
  // continue a solve there.
  if (!worker || !isparallelsearch(mip) || node == mip->root) return 1e100;
  double P = mipenv(mip)->TORV_PAR_PREEMPTSUBMIP;
  if (P == 0) P = 1;
  if (P >= 1e100) return 1e100;
  // The worker's share minus what it has used, so a worker that has spent much gets a short first
  // stretch. With P 0.5, a limit of 1e9 and 2e8 used, 3e8 remain, or 1.5e8 for code 29.
  double first = P * worker->heurworklimit - getworkerwork(worker, counter);
  if (code == 29) first *= 0.5;
  // The result is a reading of the counter, not a duration: at least 1e7 of work beyond the
  // present reading. A soft limit at or above the hard one could not stop the solve first and is
  // dropped.
  double soft = std::max(first, 1e7) + workof(counter);
  return soft < subenv->TORV_PAR_VTIMELIMIT ? soft : 1e100;
}

}  // namespace

namespace {

// Ends the sub-MIP's search, which runs in the environment of the
// sub-MIP's presolved model when it has one.
void stopsubmip(CbContext *c, TVKmodel *model) {
  c->stop = 1;
  Model *m = reinterpret_cast<Model *>(model);
  if (!m) return;
  if (m->env) m->env->WorkLimit = 0;
  if (m->presolved && m->presolved->env) m->presolved->env->WorkLimit = 0;
}

int incumbentstep(TVKmodel *model, void *cbdata, int where, CbContext *c) {
  // Polling comes before the test of where, so the host is reached on each call and not only when
  // there is a new incumbent.
  if (c->pollenv)
    if (int rc = pollcallback(c->pollenv, nullptr)) return rc;
  if (where != CB_MIPSOL) return 0;
  double obj = 1e100;
  if (int rc = TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &obj)) return rc;
  // Points strictly above the cutoff are dropped before the solution vector is fetched; one
  // exactly at the cutoff still goes to the check.
  if (obj > getworkercutoff(c->worker, c->mip)) return 0;
  if (int rc = TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, c->subx)) return rc;
  tofull(c->subx, c->colmap, c->fixed, c->n, c->fullx);
  double found = 1e100;
  if (int rc = checksubmippoint(c->code, c->node, c->worker, c->restricted, c->fullx, &found, 0, c->counter))
    return rc;
  c->bestobj = std::min(c->bestobj, found);
  // A point that ends the search (a limit, or an optimum proven by the
  // gap) ends the sub-MIP as well.
  if (checkmiplimits(c->mip, c->counter) != 1) stopsubmip(c, model);
  return 0;
}

}  // namespace

int submipincumbentcb(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *c = static_cast<CbContext *>(usrdata);
  if (!c) return 0;
  int rc = incumbentstep(model, cbdata, where, c);
  // The sub-MIP may not pass a failure on: it is kept for the caller, and
  // the sub-MIP ends.
  if (rc && !c->error) {
    // Only the first failure is kept, so a later one cannot hide its cause. submipround raises it
    // only when it is out of memory or a callback failure.
    c->error = rc;
    stopsubmip(c, model);
  }
  return rc;
}

int solvebuiltsubmip(int code, MipWork *mip, Model *model, WorkerContext *worker, int restricted, int nlppath,
                     Model *sub, const int32_t *colmap, const double *fixed, NodeHandle *node, double *bestobj,
                     int *status, double *nodecount, double *objbound, int *preempted, WorkCounter *counter) {
  Env *env = model->env, *senv = sub->env;
  const int n = model->pdata->numvars, ns = sub->pdata->numvars;
  if (preempted) *preempted = 0;
  if (bestobj) *bestobj = 1e100;
  Points p(env);
  if (!p.alloc(ns, n)) return OOM;
  // A caller that passes no preempted cannot keep a suspended solve, so it gets no soft limit.
  const double soft = preempted ? softlimit(code, mip, worker, node, senv, counter) : 1e100;
  senv->TORV_PAR_VTIMESOFTLIMIT = soft;
  // Each early return of the body still reaches the reset of the soft limit below it, so an error
  // leaves no stale limit in the sub-MIP's environment.
  auto body = [&]() -> int {
    if (onmainthread(mip, worker))
      if (int rc = forwardcallback(model, sub)) return rc;
    if (int rc = solvemodel(sub, counter)) return rc;
    int st = 0, solcount = 0;
    double nodes = 0, bound = -1e100, obj = 1e100;
    TVKgetintattr(handle(sub), "Status", &st);
    if (status) *status = st;
    // Nodes are added, not stored, so that several rounds sum up; the caller must start the
    // counter at a sensible value. Status and bound are those of the latest solve.
    if (TVKgetdblattr(handle(sub), "NodeCount", &nodes) == 0 && nodecount) *nodecount += nodes;
    if (TVKgetdblattr(handle(sub), "ObjBound", &bound) == 0 && objbound) *objbound = bound;
    // The guide goes before the final solution, because passguide does nothing once the MIP has an
    // incumbent. Failures other than out of memory only lose the guide.
    if (!nlppath)
      if (int rc = passguide(mip, worker, sub, colmap, fixed, n, p); rc == OOM) return rc;
    TVKgetintattr(handle(sub), "SolCount", &solcount);
    // The zero-objective copy optimises nothing of the model's objective:
    // only the point's own objective, checked on submission, can say
    // whether it beats the cutoff.
    const bool ownobj = code != HEUR_ZEROOBJ;
    if (solcount > 0 && TVKgetdblattr(handle(sub), "ObjVal", &obj) == 0 &&
        (!ownobj || obj < getworkercutoff(worker, mip))) {
      if (int rc = TVKgetdblattrarray(handle(sub), "X", 0, ns, p.subx)) return rc;
      tofull(p.subx, colmap, fixed, n, p.fullx);
      double found = 1e100;
      if (int rc = checksubmippoint(code, node, worker, restricted, p.fullx, &found, 1, counter)) return rc;
      if (bestobj) *bestobj = std::min(*bestobj, found);
      return 0;
    }
    const double w = workof(counter);
    // This is reached only when no point was submitted above. With a soft limit of 1.15e9 and a
    // hard one of 2e9, a stop at 1.16e9 counts as suspended, while a stop at 2.01e9 is an ordinary
    // limit and keeps its status.
    if (soft < 1e100 && st == TVK_TIME_LIMIT && w >= soft && w < senv->TORV_PAR_VTIMELIMIT) {
      if (status) *status = 1;
      if (preempted) *preempted = 1;
    }
    return 0;
  };
  int rc = body();
  senv->TORV_PAR_VTIMESOFTLIMIT = 1e100;
  return rc;
}

namespace {

// What one solvesubmip call knows of its box.
struct BoxSolve {
  int code;
  NodeHandle *node;
  WorkerContext *worker;
  // lb also serves as the vector of fixed values: a column the sub-MIP removes comes back at its
  // lower bound.
  const double *lb, *ub;
  // addcuts is -1 until run settles it to 0 or 1.
  int addcuts, restricted;
  double budget;
  WorkCounter *counter;
  MipWork *mip;
  Model *model;
  Env *env;
  int n;

  double best = 1e100;
  int status = 0;
  double nodecount = -1;
  double objbound = -1e100;

  int run();
  int decideaddcuts();
  int round(bool discrete);
  int submipround();
  bool skipsubmip(Model *sub);
  int prepare(Model *sub, const int32_t *colmap);
};

int BoxSolve::decideaddcuts() {
  // With large1 at 100 the threshold is 130: a large2 up to 130 asks for the cuts at once, a
  // greater one only on every fifth count below.
  if (mip->large2 == MIP_LARGE || mip->large2 <= 1.2 * mip->large1 + 10) return 1;
  const MipWork *T = mip->top ? mip->top : mip;
  double since = mipnodes(T) - T->nodemark;
  // Both terms are held at zero or above, since converting a negative double to an unsigned
  // integer is undefined. Three root rounds and seven nodes since the mark give 10, which asks for
  // cuts; 11 does not.
  double k = std::max(0, mip->rootrounds) + std::max(0.0, since);
  return static_cast<uint64_t>(k) % 5 == 0 ? 1 : 0;
}

// The model the MIP's optimize was called on.
Model *optimizedmodel(MipWork *mip) {
  const MipWork *T = mip->top ? mip->top : mip;
  return T->origmodel ? T->origmodel : mip->model;
}

int readfp(Model *m, int *fp) {
  // The mark is cleared just for the attribute read and put back even when the read fails, because
  // the model is still being solved.
  int saved = m->optimizing;
  m->optimizing = 0;
  int rc = TVKgetintattr(handle(m), "Fingerprint", fp);
  m->optimizing = saved;
  return rc;
}

bool samesizes(const ProblemData *a, const ProblemData *b) {
  // A cheap test ahead of the fingerprints: models that differ in one of these sizes cannot be the
  // same, and the fingerprint reads are spared.
  return a->numvars == b->numvars && a->numconstrs == b->numconstrs && a->numsos == b->numsos &&
         a->numqconstrs == b->numqconstrs && a->numgenconstrs == b->numgenconstrs &&
         a->numbilinear == b->numbilinear && a->numnlconstrs == b->numnlconstrs;
}

// A sub-MIP that fixes nothing, or one that is the very model being
// solved, would only repeat the search.
bool BoxSolve::skipsubmip(Model *sub) {
  const ProblemData *sp = sub->pdata, *mp = model->pdata;
  // An equal number of columns means the box removed none. With bilinear or nonlinear rows that
  // alone is not enough to give the sub-MIP up.
  if (sp->numvars == mp->numvars && sp->numbilinear == 0 && sp->numnlconstrs == 0) return true;
  if (isnlpcode(code)) {
    if (sp->numsos > 0) return true;
    for (int j = 0; j < sp->numvars; j++)
      if (sp->vtype && sp->vtype[j] != 'C') return true;
    // At level 0 a continuous sub-MIP of these codes is accepted without the comparison with the
    // optimized model.
    if (env->submiplevel == 0) return false;
  }
  Model *o = optimizedmodel(mip);
  if (!o || !o->pdata || !samesizes(sp, o->pdata)) return false;
  int a = 0, b = 1;
  // A fingerprint that cannot be read counts as different, so in doubt the sub-MIP is solved.
  if (readfp(o, &a) || readfp(sub, &b)) return false;
  return a == b;
}

// Settings of the sub-MIP's environment and its start.
int BoxSolve::prepare(Model *sub, const int32_t *colmap) {
  Env *senv = sub->env;
  // The cutoff is the tighter of the two, with a slack of 1e-6 on the node's: a pending cutoff of
  // 50 becomes 50.000001 unless the target lies lower.
  double cutoff = std::min(gettargetobj(mip), getpendingcutoff(node) + 1e-6);
  setsubmipparams(senv, env, restricted, counter, env->SubMIPNodes, budget, cutoff);
  // An interruption of the search reaches its sub-MIP at once.
  inheritterminate(senv, env);
  if (addcuts == 0) senv->Cuts = 0;
  // Near the top an unrestricted sub-MIP must close its gap almost completely before it may end as
  // optimal; restricted or deeper ones keep the gaps they were given.
  if (!restricted && senv->submiplevel < 2) {
    senv->MIPGap = 0;
    senv->MIPGapAbs = 1e-10;
  }
  const int ns = sub->pdata->numvars;
  if (hasincumbent(mip) && ns > 0) {
    const double *inc = getincumbentx(mip);
    double *start = envalloc<double>(env, static_cast<size_t>(ns));
    if (!start) return OOM;
    // The incumbent becomes the start, column by column through the map. Sub-MIP columns with no
    // column of the MIP behind them keep the filler 1e101.
    std::fill(start, start + ns, 1e101);
    for (int j = 0; j < n; j++)
      if (colmap[j] >= 0) start[colmap[j]] = inc[j];
    int rc = TVKsetdblattrarray(handle(sub), "Start", 0, ns, start);
    envfree(env, start);
    if (rc) return rc;
  }
  // At the root of a search that is not parallel, the sub-MIP gets the threads the helpers leave:
  // 8 threads with 3 helpers give 5, and at least one remains.
  if (node == mip->root && !isparallelsearch(mip))
    senv->Threads = std::max(1, getthreadcount(env) - numhelperthreads(mip));
  if (isnlpcode(code)) {
    senv->OptimalityTarget = 1;
    // Only the value that submipround puts back after a solve is replaced; another limit stays. A
    // box with a finite budget gets five times the limit of one without.
    if (senv->TORV_PAR_NLBARSLOPPYLIMIT == 2000000000) {
      bool restarted = (mip->top ? mip->top : mip)->restarts > 0;
      senv->TORV_PAR_NLBARSLOPPYLIMIT = budget >= 1e100 ? (restarted ? 400 : 100) : (restarted ? 2000 : 500);
    }
  }
  return 0;
}

// One round on the sub-MIP path.
int BoxSolve::submipround() {
  // The worker has one slot. While it holds a suspended sub-MIP, a new solve cannot be suspended
  // too, and boxes with many free columns are turned away: with 1000 columns, more than 300 free
  // ones.
  const bool held = worker && worker->submipmodel;
  if (held && !isnlpcode(code)) {
    int nfree = 0;
    for (int j = 0; j < n; j++) nfree += ub[j] - lb[j] > 1e-10;
    if (nfree > 0.2 * n + 100) return 0;
  }
  const int suspendable = worker && !held;
  const int usecuts = addcuts == 1 && mip->cutpool;

  // The map is freed on each way out except suspension, where the worker takes it over.
  int32_t *colmap = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!colmap) return OOM;
  Model *sub = nullptr;
  int rc = buildsubmip(env, model, mip->vtype, nullptr, usecuts ? mip->cutpool : nullptr, nullptr, &sub, colmap, lb,
                       ub, counter);
  // No error and no model means the build found the box infeasible.
  if (rc || !sub) {
    envfree(env, colmap);
    if (!rc) status = 3;
    return rc;
  }
  if (skipsubmip(sub)) {
    freemodelinternal(&sub);
    envfree(env, colmap);
    return 0;
  }
  rc = prepare(sub, colmap);
  // The scratch vectors and the polling environment stay null here and are set only if the
  // callback is installed.
  CbContext ctx{counter, nullptr, node, worker, mip, lb, colmap, nullptr, nullptr, n, code, restricted, 1e100, 0, 0};
  Points p(env);
  bool cb = false;
  // Deeper levels and parallel searches run without this callback; there a point reaches the MIP
  // only after the solve has ended.
  if (!rc && env->submiplevel == 0 && !isparallelsearch(mip)) {
    if (!p.alloc(sub->pdata->numvars, n)) rc = OOM;
    if (!rc) {
      ctx.subx = p.subx;
      ctx.fullx = p.fullx;
      ctx.pollenv = onmainthread(mip, worker) ? env : nullptr;
      rc = installcb(sub->env, sub, submipincumbentcb, nullptr, &ctx, 1, (1 << CB_POLLING) | (1 << CB_MIPSOL));
      cb = rc == 0;
    }
  }
  int preempted = 0;
  double found = 1e100;
  if (!rc) {
    if (nodecount < 0) nodecount = 0;
    rc = solvebuiltsubmip(code, mip, model, worker, restricted, 0, sub, colmap, lb, node, &found, &status, &nodecount,
                          &objbound, suspendable ? &preempted : nullptr, counter);
  }
  // Points come from three sources: earlier rounds, the end of this solve, and the callback while
  // it ran.
  best = std::min({best, found, ctx.bestobj});
  // The solve may end normally although the callback failed, so the kept error is looked at
  // separately.
  if (!rc && (ctx.error == OOM || ctx.error == CBERR)) rc = ctx.error;
  // The context dies with this call: the callback goes before the sub-MIP
  // can outlive it.
  if (cb) installcb(sub->env, nullptr, nullptr, nullptr, nullptr, 1, 0);
  // Both settings are reset before the worker may take the model over, so a suspended sub-MIP does
  // not carry them along.
  if (isnlpcode(code)) {
    sub->env->TORV_PAR_NLBARSLOPPYLIMIT = 2000000000;
    sub->env->OptimalityTarget = -1;
  }
  if (!rc && preempted && suspendable) {
    // lb belongs to the caller and may be gone when the solve resumes, so the worker gets a copy.
    // If that fails, the sub-MIP is freed below like a finished one.
    double *fixed = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!fixed) rc = OOM;
    if (!rc) {
      std::copy(lb, lb + n, fixed);
      worker->submipmodel = sub;
      worker->submipcolmap = colmap;
      worker->submipfixed = fixed;
      worker->submipcode = code;
      worker->submiprestricted = restricted;
      worker->submipnlppath = 0;
      // The cutoff lets resumesubmip see whether the solve has become pointless, and the work
      // reading lets it shift the hard limit. Nothing resumes until submipresume is set.
      worker->submipcutoff = getpendingcutoff(node);
      worker->submipwork = workof(counter);
      worker->submipresume = 0;
      // Returning here skips the two releases below, because the worker now owns the model and the
      // map.
      return 0;
    }
  }
  freemodelinternal(&sub);
  envfree(env, colmap);
  return rc;
}

int BoxSolve::round(bool discrete) {
  if (discrete) return submipround();
  double found = 1e100;
  int st = 0;
  int rc = solveboxlp(code, node, worker, lb, ub, restricted, &found, &st, budget, 0, counter);
  // Numerical trouble gets one second try with the flag before the counter set to 1, unless Method
  // is already 2.
  if (!rc && st == 12 && env->Method != 2)
    rc = solveboxlp(code, node, worker, lb, ub, restricted, &found, &st, budget, 1, counter);
  status = st;
  best = std::min(best, found);
  return rc;
}

int BoxSolve::run() {
  if (env->submiplevel >= 2) restricted = 1;
  if (poolcutsinfeasible(mip, lb, ub, counter)) {
    status = 3;
    return 0;
  }
  if (addcuts == -1) addcuts = decideaddcuts();
  const ProblemData *pd = model->pdata;
  const bool products = pd->numbilinear > 0 || pd->numnlconstrs > 0;
  // Without SOS, bilinear and nonlinear rows, a box that fixes the integer columns at the
  // incumbent's values differs from the incumbent only in continuous columns. It is reported as
  // cut off, without a solve.
  if (hasincumbent(mip) && pd->numsos == 0 && !products) {
    const double *inc = getincumbentx(mip);
    bool same = true;
    for (int j = 0; j < n && same; j++)
      if (mip->vtype[j] != 'C') same = std::fabs(ub[j] - lb[j]) <= 1e-10 && std::fabs(ub[j] - inc[j]) <= 1e-10;
    if (same) {
      status = 6;
      return 0;
    }
  }

  // Lower bound on the objective over the box, taking each column at its cheaper end. A constant
  // of 10, costs 2 and -3, and bounds [1, 5] and [0, 4] give 10 + 2 - 12 = 0. One needed infinite
  // bound makes it -1e100.
  double bound = pd->objcon;
  bool unbounded = false;
  int freeint = 0, freecont = 0, unsettled = 0;
  for (int j = 0; j < n; j++) {
    const double c = pd->obj[j];
    if (c > 1e-10) {
      if (lb[j] <= -1e30) unbounded = true;
      else bound += c * lb[j];
    } else if (c < -1e-10) {
      if (ub[j] >= 1e30) unbounded = true;
      else bound += c * ub[j];
    }
    if (ub[j] - lb[j] > 1e-10) (mip->vtype[j] != 'C' ? freeint : freecont)++;
  }
  if (counter) counter->work += 4.0 * n;
  if (unbounded) bound = -1e100;
  // Counts the constraints not shown to hold on the box. One is enough to need a sub-MIP even when
  // all integer columns are fixed, since the LP path is taken only with none left.
  for (int k = 0; k < pd->numsos; k++) unsettled += !sossatisfied(model, k, lb, ub);
  for (int k = 0; k < pd->numbilinear; k++) {
    // holds starts at 0, so a check that fails without setting it leaves the row unsettled, which
    // is the cautious side.
    int holds = 0;
    if (int rc = checkbilinrow(model, k, lb, ub, &holds); rc == OOM) return rc;
    unsettled += !holds;
  }
  for (int k = 0; k < pd->numnlconstrs; k++) {
    int holds = 0;
    if (int rc = nlconstrfeasible(model, k, lb, ub, &holds); rc == OOM) return rc;
    unsettled += !holds;
  }
  if (getworkercutoff(worker, mip) < bound) {
    status = 6;
    return 0;
  }
  // Nothing is free, so lb itself is the only point of the box and is submitted directly.
  if (freeint + freecont == 0) {
    double found = 1e100;
    int rc = checksubmippoint(code, node, worker, restricted, lb, &found, 1, counter);
    best = std::min(best, found);
    status = rc ? 0 : 2;
    return passup(rc);
  }
  const bool discrete = freeint > 0 || unsettled > 0;
  const bool hasbasis = node->data->colstat || node->data->packedbasis;
  // Without a basis to start from, an LP this large is not tried: with 40000 columns the limit is
  // 20000 free ones.
  if (!discrete && !hasbasis && freecont > n / 4 + 10000) {
    status = 8;
    return 0;
  }

  nodecount = 0;
  if (code == 49) {
    // A zero from fingerprintseen means the box was met before and ends the call; nonzero means go
    // on. Code 49 records its fingerprint only after its first round.
    if (!fingerprintseen(node, mip, lb, ub, 2, nullptr)) {
      nodecount = -1;
      return 0;
    }
  } else if (!isnlpcode(code)) {
    double fp = 0;
    if (!fingerprintseen(node, mip, lb, ub, 0, &fp)) return 0;
    // Recorded before the solve, so the same box is turned away later even if this solve fails or
    // finds nothing.
    if (int rc = addfingerprint(node, mip, 0, fp)) return passup(rc);
  }
  if (optimizedmodel(mip)->submipdepth > MAX_SUBMIP_DEPTH) return 0;

  // Heuristics at 0.2 allows 20 rounds, at 0.02 still 5.
  const int rounds = static_cast<int>(std::floor(100 * env->Heuristics)) > 5
                         ? static_cast<int>(std::floor(100 * env->Heuristics))
                         : 5;
  for (int i = 0; i < rounds; i++) {
    const int cuts = mip->cutpool ? mip->cutpool->poollist.count : 0;
    status = 0;
    if (int rc = round(discrete)) return passup(rc);
    if (i == 0 && code == 49) {
      double fp = 0;
      if (fingerprintseen(node, mip, lb, ub, 2, &fp))
        if (int rc = addfingerprint(node, mip, 2, fp)) return passup(rc);
    }
    // Another round pays only if this one added cuts to the pool, and only at the root while its
    // node still has to branch. Elsewhere the loop ends after one round.
    const bool again = mip->current == mip && node == mip->root && mip->cutpool &&
                       mip->cutpool->poollist.count > cuts && node->data->status == NODE_BRANCH;
    if (!again) break;
    // The node's bound and the pool's new cuts are brought in before the next round, which would
    // otherwise repeat this one.
    raisenodesetbound(mip, node->data->bound);
    int promoted = 0;
    if (int rc = promotepoolcuts(mip, &promoted, counter)) return passup(rc);
  }
  return 0;
}

}  // namespace

int solvesubmip(int code, NodeHandle *node, WorkerContext *worker, const double *lb, const double *ub, int addcuts,
                int restricted, double *bestobj, double budget, int *status, double *nodecount, double *objbound,
                WorkCounter *counter) {
  if (bestobj) *bestobj = 1e100;
  if (status) *status = 0;
  if (nodecount) *nodecount = -1;
  if (objbound) *objbound = -1e100;
  MipWork *mip = node->data->mip;
  // The values fill the fields of BoxSolve in their order of declaration, so a field added among
  // those without a default must be added here at the same place.
  BoxSolve s{code, node, worker, lb, ub, addcuts, restricted, budget, counter, mip, mip->model, mipenv(mip),
             mip->model->pdata->numvars};
  int rc = s.run();
  if (bestobj) *bestobj = s.best;
  if (status) *status = s.status;
  if (nodecount) *nodecount = s.nodecount;
  if (objbound) {
    *objbound = s.objbound;
    // An infeasible or cut-off box holds nothing of use, so its bound is 1e100 whatever the solver
    // reported. A solved box with a point has that point's objective as its bound.
    if (s.status == 3 || s.status == 6) *objbound = 1e100;
    if (s.status == 2 && s.best < 1e100) *objbound = s.best;
  }
  return passup(rc);
}

// ---- Suspended sub-solves of a worker ---------------------------------------

void freesubmipmodel(Env *env, WorkerContext *worker) {
  if (!worker) return;
  freemodelinternal(&worker->submipmodel);
  envfreep(env, &worker->submipcolmap);
  envfreep(env, &worker->submipfixed);
  worker->submipcode = 0;
  worker->submipcutoff = 0;
}

void freesubmipsearch(Env *env, WorkerContext *worker) {
  if (!worker) return;
  freerelax(env, &worker->lprelax);
  if (worker->lpnode) releasenode(env, worker->lpnode, nullptr, 0);
  worker->lpnode = nullptr;
  worker->lpcode = 0;
  worker->lpcutoff = 0;
}

namespace {

// Moves the sub environment's work limit on by the work done elsewhere
// since the solve was suspended.
void shiftworklimit(Env *env, Env *subenv, double since, WorkCounter *counter) {
  // Suspended at a reading of 1e9 with a limit of 1.5e9 and resumed at 3e9, the solve gets the
  // limit 3.5e9: the 5e8 it had left. The limit of the outer environment still caps it.
  if (env->TORV_PAR_VTIMELIMIT < 1e100 || subenv->TORV_PAR_VTIMELIMIT < 1e100)
    subenv->TORV_PAR_VTIMELIMIT =
        std::min(env->TORV_PAR_VTIMELIMIT, workof(counter) - since + subenv->TORV_PAR_VTIMELIMIT);
}

}  // namespace

int resumesubmip(Env *env, NodeHandle *node, WorkerContext *w, WorkCounter *counter) {
  if (!w || !w->submipmodel || !w->submipresume) return 0;
  MipWork *mip = node->data->mip;
  if (node == mip->root) return 0;
  // A cutoff that fell by more than 1e-6 since the suspension drops the solve: saved at 100 and
  // now 99, it is freed unsolved.
  if (getpendingcutoff(node) < w->submipcutoff - 1e-6) {
    freesubmipmodel(env, w);
    return 0;
  }
  Model *sub = w->submipmodel;
  shiftworklimit(env, sub->env, w->submipwork, counter);
  const int code = w->submipcode;
  double found = 1e100, nodes = 0, bound = -1e100;
  int status = 0, preempted = 0;
  // Codes outside the meter array are solved without a timer.
  WorkTimer *timer = code >= 0 && code < NUM_HEUR_METERS ? &w->heurmeters[code] : nullptr;
  if (timer) worktimerstart(timer, counter);
  int rc = solvebuiltsubmip(code, mip, mip->model, w, w->submiprestricted, w->submipnlppath, sub, w->submipcolmap,
                            w->submipfixed, node, &found, &status, &nodes, &bound, &preempted, counter);
  if (timer) worktimerstop(timer, counter);
  if (rc) return rc;
  if (found < 1e100 && 95 + code < NUM_MIP_STATS) w->stats[95 + code] += 1;
  if (preempted) {
    // Suspended once more, the solve stays in the slot and waits for submipresume. The new work
    // reading makes the next shift count only the work done from here on.
    w->submipresume = 0;
    w->submipwork = workof(counter);
    installcb(sub->env, nullptr, nullptr, nullptr, nullptr, 1, 0);
    return 0;
  }
  // The finished solve feeds the same adaptation as one run to its end.
  if (code == HEUR_RINSFIX || code == HEUR_RINSWEIGHT) rinsfixoutcome(&w->rinscount1, status, nodes, found);
  else if (code == HEUR_BANDITRINS) banditoutcome(&w->rinscount2, &w->rinssum, status, nodes, found);
  // Freed last, as the slot's fields serve the solve and its bookkeeping up to this point.
  freesubmipmodel(env, w);
  return 0;
}

int resumeboxlp(Env *env, NodeHandle *node, WorkerContext *w, WorkCounter *counter) {
  if (!w || !w->lprelax || !w->lpresume) return 0;
  // The box LP follows the same rules as the sub-MIP: a cutoff better by more than 1e-6 empties
  // the slot, else the limit is shifted before the solve goes on.
  if (getpendingcutoff(node) < w->lpcutoff - 1e-6) {
    freesubmipsearch(env, w);
    return 0;
  }
  Env *lpenv = w->lprelax->lpmodel->env;
  shiftworklimit(env, lpenv, w->lpwork, counter);
  const int code = w->lpcode;
  double found = 1e100;
  int status = 0, preempted = 0;
  WorkTimer *timer = code >= 0 && code < NUM_HEUR_METERS ? &w->heurmeters[code] : nullptr;
  if (timer) worktimerstart(timer, counter);
  int rc = solveboxnode(code, node, w, w->lpnode, w->lprelax, &found, &status, &preempted, counter);
  if (timer) worktimerstop(timer, counter);
  if (rc) return rc;
  if (found < 1e100 && 95 + code < NUM_MIP_STATS) w->stats[95 + code] += 1;
  if (preempted) {
    w->lpresume = 0;
    // The limit was already shifted for the earlier pause, so the reading must be renewed or that
    // work would be credited twice.
    w->lpwork = workof(counter);
    installcb(lpenv, nullptr, nullptr, nullptr, nullptr, 1, 0);
    return 0;
  }
  freesubmipsearch(env, w);
  return 0;
}

bool onmainthread(MipWork *mip, WorkerContext *worker) {
  // Both the forwarding of the host's callback to a sub-MIP and the polling in the incumbent
  // callback depend on this test.
  return !isparallelsearch(mip) && (!worker || worker->index == 0);
}

}  // namespace tvk
