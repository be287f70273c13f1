// The root cut rounds: each round settles the root relaxation, tests the
// bound's progress, separates one round of cuts and applies what the round
// queued; the rounds stop at their limit, when a round finds nothing, or
// when the bound has stalled for long enough.
#include <algorithm>
#include <cmath>

#include "cuts/cutloop.h"
#include "env/env.h"
#include "env/errors.h"
#include "heuristics/heuristics.h"
#include "heuristics/schedule.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/productset.h"
#include "mip/root.h"
#include "mip/rootcut.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "presolve/presolverec.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// The first record's status word from the limit checks, the improvement
// phase and the soft limits.
// The worker context of the search's own thread, which the root's
// heuristics run in (none before the search made its workers).
WorkerContext *mainworker(MipWork *mip) {
  MipWork *T = mip->top ? mip->top : mip;
  return T->workers && T->workercount > 0 ? T->workers[0] : nullptr;
}

int statusword(MipWork *mip, WorkCounter *counter, bool soft) {
  MipWork *T = mip->top;
  setmipstatus(T, checkmiplimits(mip, counter));
  setmipstatus(T, checkimprovestart(mip, counter));
  if (soft) setmipstatus(T, checksoftlimits(mip, counter));
  return mipstatus(T);
}

bool hasqornl(const MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  return pd->numqconstrs > 0 || pd->numnlconstrs > 0;
}

// The pool's cuts not yet seen join the relaxation-cut list.
int promotenew(MipWork *mip, WorkCounter *counter) {
  if (!mip->cutpool) return 0;
  return promotepoolcuts(mip, nullptr, counter);
}

// The relaxation model lacks cuts of the relaxation-cut list.
bool lackscuts(MipWork *mip, MipRelax *relax) {
  if (!mip->cutpool) return false;
  int R = mip->model->pdata->numconstrs, L = relax->lpmodel->pdata->numconstrs;
  return L - R < mip->cutpool->relaxlist.count;
}

bool treerestarted(const MipWork *mip) { return mip->parent && mip->top->treerestarts > 0; }

// The trial series of the restart decision (-1: no more trials).
int trialstate(const MipWork *mip) { return mip->top->trialstate; }

// The secondary bound of the open-node set comes from the search helpers;
// without them it stays at -1e100.
double secondarybound(const MipWork *mip) {
  const MipWork *T = mip->top ? mip->top : mip;
  return T->nodeset ? T->nodeset->secondarybound : -1e100;
}

// ---- Steps of subsystems not built yet ----------------------------------------

// A record made by a tree restart measures its progress against the tree
// gain its parent reached: rounds that gain less than the tree did are
// worth little.
int treerestarttolerances(MipWork *mip, RootRounds *out) {
  MipWork *T = mip->top, *P = mip->parent;
  out->firstgain = T->boundgain;
  auto set = [out](double w, double t, int r) {
    out->growthweight = w;
    out->progresstol = t;
    out->postcheck = r;
  };
  if (T->rootpair[0] <= -1e100) {
    set(1.0, 2e-4, 0);
    return 0;
  }
  double B = getbestbound(T, 0), s = 1e-4 * (std::fabs(B) + 1), Qp = P ? P->boundgain : 0.0;
  double R = T->rootpair[1] - T->rootpair[0];
  if (Qp < 1e-10 && R < 1e-10 && P && P->symmetry) set(0.2, 4e-5, 1);
  else if (Qp < s && R < s) set(1.0, 2e-4, 1);
  else if (mip->objgran > 0.001 && R < 1e-4) set(1.0, 2e-4, 1);
  else {
    double q = 10 * (Qp + 1e-10) / std::max(R, 1e-10);
    if (q < 0.02) set(0.02, 4e-6, 1);
    else if (q > 1 && T->trialnodes > 0) set(1.0, 2e-4, 1);
    else if (q > 100) set(100, 0.02, 1);
    else set(q, q * 2e-4, 1);
  }
  return 0;
}

// The state of one rootcutrounds call.
struct Rounds : RoundProgress {
  NodeHandle **root;
  MipRelax *relax;
  const RootRounds *rr;
  MipWork *mip;
  Env *env;
  WorkCounter *counter;
  bool symmdone = false;
  bool poolask = true;  // the pool is separated before the re-solves
  double branchwork = 0;
  Rounds(NodeHandle **r, MipRelax *x, const RootRounds *q, MipWork *m, Env *e, WorkCounter *w)
      : RoundProgress{}, root(r), relax(x), rr(q), mip(m), env(e), counter(w) {}
  NodeData *data() const { return (*root)->data; }
  int status() const { return (*root)->data->status; }
  int nfrac() const {
    const NodeLpResult *r = data()->lpresult;
    return r && r->nfrac >= 0 ? r->nfrac : 0;
  }
};

// One branching step at the root.
int rootbranch(Rounds &s) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  const ProblemData *pd = mip->model->pdata;
  if (env->TORV_PAR_SBMAXCANDS >= 0 || mip->restartlevel != 0 || s.p == 0) return 0;
  if (pd->numbin <= 0 || pd->numbin >= pd->numvars || !nodeneedsbranch(*s.root) || env->submiplevel != 0) return 0;
  double budget = 0.1 * getmipwork(mip, -1) + 1e7 - s.branchwork;
  if (budget < 0) return 0;
  if (const NodeLpResult *r = s.data()->lpresult) {
    double i = r->itercount;
    if (int rc = tunepcostreliability(mip, mip->pcosts[0], 2 * (mip->rootlpiters / 3) + i / 3, pd->numconstrs,
                                      r->nfrac))
      return rc;
  }
  double w0 = s.counter ? s.counter->work : 0;
  int rc = rootbranchloop(s.root, nullptr, s.relax, s.c, s.p, s.p + 1, s.counter, budget);
  s.branchwork += (s.counter ? s.counter->work : 0) - w0;
  return rc;
}

// The pool cuts the relaxation point violates join the
// relaxation, which is solved again while it lacks cuts of the list.
// *stop when the status word ends root processing.
int poolseparate(Rounds &s, int *taken) {
  MipWork *mip = s.mip;
  *taken = 0;
  if (int rc = sepcutpool(*s.root, 0, nullptr, taken, s.counter)) return rc;
  if (*taken == 0) return 0;
  // The column copy resizes the record's type arrays the domain store reads.
  if (int rc = buildcutlistcols(mip, &mip->cutpool->relaxlist)) return rc;
  return domainsync(mip, s.counter);
}

int poolresolves(Rounds &s, bool *stop) {
  MipWork *mip = s.mip;
  *stop = false;
  CutPool *pool = mip->cutpool;
  if (mip->restartlevel != 0 || !pool || (s.p == 0 && pool->relaxlist.count == 0)) return 0;
  int taken = 0;
  if (s.poolask)
    if (int rc = poolseparate(s, &taken)) return rc;
  double b = s.data()->bound, last = b;
  double theta = 0;
  bool first = true;
  while (lackscuts(mip, s.relax) && mip->restartlevel == 0) {
    if (int rc = rootcutloop(s.root, s.relax, 0, s.p, 0, 0, s.c, s.counter)) return rc;
    if (int rc = flushcbsols(*s.root, s.counter)) return rc;
    if (statusword(mip, s.counter, false) != 1) {
      *stop = true;
      return 0;
    }
    if (first) {
      double G = s.G, t = s.rr->progresstol;
      theta = 0.1 * std::max({(G + 0.1) * 1e-5 * (std::fabs(b) + 1), (b - mip->rootpair[0]) * (G + 0.1) * t,
                              0.05 * s.rr->firstgain});
      if (100 * s.env->OptimalityTol >= theta) s.poolask = false;
      first = false;
    }
    if (s.data()->lpresult->lpstatus != TVK_OPTIMAL || mip->restartlevel != 0) break;
    double now = s.data()->bound;
    if (s.poolask && taken > 0 && !hasqornl(mip) && now - last >= theta) {
      if (int rc = poolseparate(s, &taken)) return rc;
      last = now;
    }
  }
  return 0;
}

// One separation round and the flush of what it queued.
// *leave when the round found nothing at all.
int separationround(Rounds &s, bool *leave) {
  MipWork *mip = s.mip;
  *leave = false;
  CutPool *pool = mip->cutpool;
  int relax0 = pool ? pool->relaxlist.count : 0, pool0 = pool ? pool->poollist.count : 0;
  int n = 0;
  if (int rc = separatecuts(*s.root, s.relax, nullptr, s.p, &n, mip->cutmeters, mip->rootcutstats, s.counter))
    return rc;
  if (int rc = syncsearchhelpers(mip, s.counter)) return rc;
  setholdsepcuts(*s.root, 0);
  int taken = 0;
  double viol = 0;
  if (int rc = flushsideeffects(*s.root, &taken, nullptr, &viol, s.counter)) return rc;
  int added = pool ? pool->poollist.count - pool0 : 0;
  if (pool) {
    CutList &list = pool->relaxlist;
    if (list.count > 0 && list.covered != list.count)
      if (int rc = buildcutlistcols(mip, &list)) return rc;
    if (cutpoolneedsshrink(pool))
      if (int rc = shrinkcutpool(s.env, mip, s.counter)) return rc;
  }
  if (int rc = domainsync(mip, s.counter)) return rc;
  summipwork(mip);
  bool grew = pool && (pool->relaxlist.count > relax0 || pool->poollist.count > pool0);
  *leave = taken == 0 && added <= 0 && !grew;
  return 0;
}

// One round of the root loop. *leave ends the loop; *stop ends it because
// the status word is not 1.
int oneround(Rounds &s, bool *leave, bool *stop) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  *leave = *stop = false;
  auto check = [&](bool soft) {
    if (statusword(mip, s.counter, soft) == 1) return false;
    *stop = true;
    return true;
  };
  // The status check, then the root relaxation solved with its cut loop.
  if (check(true)) return 0;
  if (mip->restartlevel != 0) {
    *leave = true;
    return 0;
  }
  summipwork(mip);
  if (int rc = promotenew(mip, s.counter)) return rc;
  int dm = env->DegenMoves == -1 ? 3 : env->DegenMoves;
  int d = s.p == 0 || mip->top->levels[LVL_GOMORYPASSES] == -3 || s.rel <= 1e-10 ? dm : 0;
  if (int rc = rootcutloop(s.root, s.relax, d, s.p, 0, env->TORV_PAR_ROOTHELPER, s.c, s.counter)) return rc;
  if (int rc = flushcbsols(*s.root, s.counter)) return rc;
  if (check(false)) return 0;
  mip->rootrounds = s.p + 1;
  // A root that needs no branching ends the rounds; else the heuristics
  // that need no relaxation point.
  if (s.status() != NODE_BRANCH) {
    *leave = true;
    return 0;
  }
  if ((s.p == 0 && env->Heuristics > 0.025) || (getcutoff(mip) > 5e99 && env->Heuristics > 0.1)) {
    worktimerstart(&mip->meters[METER_ROOTHEUR], s.counter);
    int rc = runblindheurs(*s.root, mainworker(mip), s.p == 0 ? 1 : 0, mip->heurmeters, mip->stats, s.counter);
    worktimerstop(&mip->meters[METER_ROOTHEUR], s.counter);
    if (rc) return rc;
    if (s.status() != NODE_BRANCH) {
      *leave = true;
      return 0;
    }
    if (check(true)) return 0;
  }
  // Symmetry at the root, in rounds 1 and 3.
  if (!s.symmdone && mip->restartlevel == 0 && mip->levels[LVL_SYMMETRY] != 0 && env->DualReductions != 0 &&
      mip->model->pdata->numnz < 2000000000 && env->submiplevel == 0 && (s.p == 1 || s.p == 3)) {
    int detect = mip->levels[LVL_SYMM] < 1 || mip->top->treerestarts == 0 ? env->Symmetry < 2 : 0;
    int done = 0;
    if (int rc = rootsymmetry(env, mip, *s.root, detect, &done, s.counter)) return rc;
    s.symmdone = done != 0;
  }
  // The progress test, weighing the growth of the relaxation as it stands now:
  // the cut rows the rounds added make a large relaxation stop earlier.
  s.G = getrelaxgrowth(mip, s.relax) * s.rr->growthweight;
  if (rootprogress(mip, s.rr, &s, s.data()->bound, s.nfrac())) {
    *leave = true;
    return 0;
  }
  rootdropcountdown(mip, &s);
  // A branching step at the root.
  if (int rc = rootbranch(s)) return rc;
  if (check(false)) return 0;
  // The rounded point kept and the heuristics at the root's relaxation.
  summipwork(mip);
  if (int rc = promotenew(mip, s.counter)) return rc;
  s.b0 = s.data()->bound;
  if (int rc = keeproundedpoint(env, &(*s.root)->data, s.counter)) return rc;
  {
    MipWork *T = mip->top;
    // The root lets every RINS mode run: four ones. The root's node count
    // is 0; the final root call comes after the rounds.
    int32_t rins1 = 0, rins2 = 0, rinsallow[4] = {1, 1, 1, 1};
    double rinssum = 0;
    if (int rc = runheuristics(*s.root, mainworker(mip), s.relax, 0, &rins1, rinsallow, &rins2, &rinssum, 0,
                               getitercount(T), mip->meters, mip->heurmeters, mip->stats, s.counter))
      return rc;
    adaptrinsparams(mip, rins1, rins2, rinssum);
  }
  if (mip->bounds && isdomaininfeas(mip->bounds->global)) {
    lognode(mip, *s.root, s.counter);
    setnodestatus(env, *s.root, NODE_INFEASIBLE);
  }
  if (check(false)) return 0;
  // Re-solves with the violated pool cuts.
  if (int rc = poolresolves(s, stop)) return rc;
  if (*stop) return 0;
  if (s.status() != NODE_BRANCH) {
    *leave = true;
    return 0;
  }
  if (check(false)) return 0;
  // The product set when first needed, then one separation round.
  if (s.p == 0 && mip->restartlevel == 0 && !mip->products &&
      (mip->levels[LVL_RLT] != 0 || mip->levels[LVL_BQP] != 0)) {
    ProductSet *products = nullptr;
    int rc = buildproductset(&products, mip, s.counter);
    mip->products = products;
    if (rc) return rc;
  }
  bool nothing = false;
  if (int rc = separationround(s, &nothing)) return rc;
  if (nothing) {
    *leave = true;
    return 0;
  }
  // Restart requests and the presolve and root helpers.
  if (mip->restartlevel == 0 && rootfixrestart(env, mip))
    if (int rc = requestrestart(mip, 1)) return rc;
  if (env->Presolve != 0)
    if (int rc = checkqobjrestart((*s.root)->data, mip, s.counter)) return rc;
  if (int rc = collectpresolvehelper(mip, 0, s.counter)) return rc;
  return syncroothelper(mip, nullptr, 0, nullptr, s.counter);
}

}  // namespace

int rootprogress(MipWork *mip, const RootRounds *rr, RoundProgress *s, double b, int f) {
  Env *env = mipenv(mip);
  double delta = b - s->b0;
  s->rel = delta / (std::fabs(s->b0) + 1);
  if (s->p < 1 || env->CutPasses != -1) return 0;
  double G = s->G, t = rr->progresstol, base = std::fabs(s->b0) + 1;
  double q1 = hasqornl(mip) ? 0 : rr->firstgain;
  double second = mip->model->pdata->numnlconstrs > 0 ? 0 : b - secondarybound(mip);
  bool progress = delta > (G + 0.1) * 2e-5 * base &&
                  delta > (G + 0.1) * t * (std::max(b, rr->target) - mip->rootpair[0]) && delta > 0.05 * q1 &&
                  second >= -1e-6 * base;
  if (progress) {
    s->stall = 0;
    s->fracmin = f;
    return 0;
  }
  bool stalltest = false;
  if (trialstate(mip) != -1) {
    if (f < 0.9 * s->fracmin) s->fracmin = f;
    else stalltest = s->p >= rr->minrounds;
  } else if (s->rel > 1e-13) {
    s->stall = 0;
    s->fracmin = f;
  } else if (f < 0.9 * s->fracmin) {
    s->fracmin = f;
  } else {
    stalltest = s->p >= rr->minrounds;
  }
  if (!stalltest) return 0;
  s->stall++;
  int restarts = mip->top->treerestarts;
  int L = restarts > 0 ? 10 : 5;
  return s->stall > restarts && ((s->p / 10) + 1 + 10 * G) * s->stall >= L ? 1 : 0;
}

void rootdropcountdown(MipWork *mip, RoundProgress *s) {
  if (!(mipenv(mip)->Cuts > 1 || trialstate(mip) == -1)) return;
  double g = mip->objgran;
  if (s->rel >= 1e-10) s->c = 3;
  else if (g > 0 && std::fabs(g - std::floor(g + 0.5)) <= 1e-10 && std::floor(g + 0.5) >= 1) s->c = 0;
  else if (s->c > 0) s->c--;
  else s->c = 1;
}

int readrootrounds(MipWork *mip, RootRounds *out) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  *out = RootRounds{};
  out->maxrounds = env->CutPasses == -1 ? 100 : env->CutPasses;
  if (env->Cuts == -1 && mip->quickdive != 0) out->maxrounds = 0;
  int mr = env->TORV_PAR_MINROOTCUTPASSES;
  out->minrounds = mr == -1 ? 2 : mr + 1;
  out->growthweight = 1.0;
  out->progresstol = 0.01;
  out->postcheck = 0;
  out->target = -1e100;
  out->firstgain = 0;
  MipWork *T = mip->top;
  if (treerestarted(mip)) {
    out->target = getbestbound(T, 0);
    return treerestarttolerances(mip, out);
  }
  // Presolve that turned inequalities into equalities while tightening
  // bounds or coefficients on the way leaves a bound that moves in small
  // steps: the rounds stop early on it.
  bool quad = pd->numqconstrs > 0 || pd->numnlconstrs > 0 || pd->numqnz > 0;
  bool lenient = false;
  if (!quad && T->presolve && T->presolve->counters[2] != 0)
    for (MipWork *a = mip; a && !lenient; a = a->parent)
      lenient = a->presolve && (a->presolve->counters[0] > 0 || a->presolve->counters[1] > 0);
  if (lenient) out->progresstol = 0.5;
  return 0;
}

int rootcutrounds(NodeHandle **root, MipRelax *relax, const RootRounds *rr, WorkCounter *counter) {
  MipWork *mip = (*root)->data->mip;
  Rounds s(root, relax, rr, mip, mipenv(mip), counter);
  s.p = mip->rootrounds;
  s.fracmin = mip->model->pdata->numvars + 1;
  s.G = getrelaxgrowth(mip, relax) * rr->growthweight;
  int rc = 0;
  while (s.p < rr->maxrounds) {
    bool leave = false, stop = false;
    mip->cutround = s.p;
    if ((rc = oneround(s, &leave, &stop)) || leave || stop) break;
    s.p++;
  }
  mip->cutround = -1;
  mip->rootdropcount = s.c;
  return rc;
}

}  // namespace tvk
