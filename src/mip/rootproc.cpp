// The root processing driver: helper starts, the heuristics that need no
// relaxation, the root cut rounds, and the closing work of the root in its
// fixed order (probing, numerical safeguard, symmetry, root branching, the
// final settling solve, the first branching, the root heuristics, a last
// re-solve and the records that the rest of the search reads from the
// root). The record's status word, restart level and root-done flag tell
// how it ended.
#include <algorithm>
#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "heuristics/cardtwoopt.h"
#include "heuristics/heuristics.h"
#include "heuristics/elasticrows.h"
#include "heuristics/heurstats.h"
#include "heuristics/schedule.h"
#include "heuristics/minrel.h"
#include "heuristics/nlpheur.h"
#include "heuristics/norelheur.h"
#include "heuristics/partitionheur.h"
#include "lp/quaddbl.h"
#include "mip/decomp.h"
#include "mip/mipcb.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/obbt.h"
#include "mip/rootcut.h"
#include "mip/adaptrows.h"
#include "mip/relaxext.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "env/limits.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/pcost.h"
#include "presolve/presolve.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

// Orbit bound sharing needs generators that move integer columns.
bool hassimplesymmetry(const MipWork *mip) { return mip->symmetry && mip->symmetry->nsimple >= 1; }

constexpr int METER_BRANCHING = 12;

struct RootCall {
  MipWork *mip;
  MipWork *T;
  Env *env;
  NodeHandle **root;
  WorkCounter *counter;
  WorkerContext *worker;
  MipRelax *relax = nullptr;
  int symmdone = 0;
  bool iterstaken = false;  // the record took the root's iteration totals

  bool mainenv() const { return env->submiplevel == 0; }
  NodeData *data() const { return (*root)->data; }
  int status() const { return (*root)->data->status; }
  bool pending() const { return mip->restartlevel != 0; }
  // Sets the status word from the limit checks; true while the search runs.
  bool goes() {
    setmipstatus(T, checkmiplimits(mip, counter));
    if (mipstatus(T) == 1) setmipstatus(T, checkimprovestart(mip, counter));
    return mipstatus(T) == 1;
  }
  double *work() const { return counter ? &counter->work : nullptr; }
};

// Nonlinear parts the steps for smooth functions look at: single-square
// quadratic rows and nonlinear function rows.
bool hasnlfuncrows(const ProblemData *pd) { return pd->numgenconstrs > 0 || pd->numnlconstrs > 0; }

bool domaininfeasible(MipWork *mip) {
  DomainView dv{};
  return mip->bounds && !viewdomain(mipenv(mip), mip->bounds, &dv) && dv.infeasible;
}

// Every entry of column j lies in an inequality row with a negative
// coefficient.
bool negativeinequalities(const ProblemData *pd, int j) {
  for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
    if (pd->sense[pd->vind[k]] == '=' || pd->vval[k] >= 0) return false;
  return true;
}

// The two integer objective columns in many negative inequality entries:
// raise their global lower bounds while presolve proves the smaller values
// infeasible (at most three values each).
int probeobjectivecols(RootCall &c) {
  MipWork *mip = c.mip;
  const ProblemData *pd = mip->model->pdata;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  int cand[2], found = 0;
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->obj[j] < 1 || pd->vlen[j] < 100 || mip->vtype[j] == 'C' || gub[j] - glb[j] <= 1) continue;
    if (found == 2) return 0;
    cand[found++] = j;
  }
  if (found != 2 || !negativeinequalities(pd, cand[0]) || !negativeinequalities(pd, cand[1])) return 0;
  Model *copy = nullptr;
  if (int rc = dupmodel(mip->model, nullptr, &copy)) return rc;
  copy->env->OutputFlag = -1;
  int moved = 0, rc = 0;
  for (int k = 0; k < 2 && !rc; k++) {
    int j = cand[k];
    double lb0 = getgloballb(mip)[j], ub = getglobalub(mip)[j];
    // Only a finite integral start can count values up.
    if (!(std::fabs(lb0) <= 2e9)) continue;
    double limit = std::min(ub, lb0 + 3);
    for (double l = std::ceil(lb0 - 1e-10); l < limit && !rc; l++) {
      double saved = copy->pdata->ub[j];
      copy->pdata->ub[j] = l;
      int status = 0;
      rc = presolvemip(copy, 2, nullptr, c.counter, &status);
      copy->pdata->ub[j] = saved;
      freepresolverec(copy->env, &copy->presolverec);
      freemodelinternal(&copy->presolved);
      if (rc) break;
      // Only a proof of infeasibility moves the bound (4 leaves
      // unboundedness open).
      if (status != 3) break;
      if (l + 1 > copy->pdata->lb[j]) copy->pdata->lb[j] = l + 1;
      rc = submitglobalbdchg(*c.root, j, '>', c.counter, l + 1);
      if (!rc) moved |= 1 << k;
    }
  }
  freemodelinternal(&copy);
  if (rc) return rc;
  if (moved == 3) {
    if (c.env->CutPasses == -1) c.env->CutPasses = 3;
    if (c.env->Heuristics == 0.05) c.env->Heuristics = 0.1;
  }
  return 0;
}

// The cardinality 2-opt heuristic and the first NLP heuristic variant of
// the root, under their timers and counted in the record's statistics.
int cardtwoopt(RootCall &c) {
  MipWork *mip = c.mip;
  double obj = 1e100;
  startheurmeters(mip->meters, mip->heurmeters, HEUR_CARDTWOOPT, c.counter);
  int rc = cardtwooptheur(*c.root, c.worker, mip->heurmeters, &mip->cardtwooptlast, &obj, c.counter, 1e100);
  stopheurmeters(mip->meters, mip->heurmeters, HEUR_CARDTWOOPT, c.counter);
  countheurrun(mip->stats, HEUR_CARDTWOOPT, obj);
  return rc;
}

int nlpheur(RootCall &c) {
  MipWork *mip = c.mip;
  double obj = 1e100;
  startheurmeters(mip->meters, mip->heurmeters, HEUR_NLP1, c.counter);
  int rc = runnlpheur(HEUR_NLP1, *c.root, c.worker, c.relax, mip->stats, &obj, c.counter);
  stopheurmeters(mip->meters, mip->heurmeters, HEUR_NLP1, c.counter);
  countheurrun(mip->stats, HEUR_NLP1, obj);
  return rc;
}

// The heuristics before the first relaxation solve.
int blindheuristics(RootCall &c) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  const ProblemData *pd = mip->model->pdata;
  int rc = 0;
  WorkTimer *heur = &mip->meters[METER_ROOTHEUR];
  if (env->PartitionPlace & 16) {
    double obj = 1e100;
    startheurmeters(mip->meters, mip->heurmeters, HEUR_PARTITION, c.counter);
    rc = partitionheur(*c.root, 0, &obj, c.counter);
    stopheurmeters(mip->meters, mip->heurmeters, HEUR_PARTITION, c.counter);
    countheurrun(mip->stats, HEUR_PARTITION, obj);
    if (rc) return rc;
  }
  if (env->Heuristics > 0.025) {
    worktimerstart(heur, c.counter);
    rc = runblindheurs(*c.root, c.worker, 1, mip->heurmeters, mip->stats, c.counter);
    worktimerstop(heur, c.counter);
    if (rc) return rc;
  }
  if (env->TORV_PAR_CARDTWOOPT > 0 && hasincumbent(mip)) {
    summipwork(mip);
    if ((rc = cardtwoopt(c))) return rc;
  }
  bool norel = !(env->TORV_PAR_NORELHEURSTAGE > 0) &&
               !(env->NoRelHeurTime == 0 && env->NoRelHeurWork == 0 && env->NoRelHeurSolutions < 1) &&
               mipnodes(c.T) == 0 && !c.T->noreldone;
  if (norel && c.mainenv()) {
    double before = getincumbentobj(mip);
    if ((rc = norelheur(mip, c.relax->lpmodel, c.counter))) return rc;
    c.T->noreldone = 1;
    if (env->TORV_PAR_CARDTWOOPT > 0 && getincumbentobj(mip) < before)
      if ((rc = cardtwoopt(c))) return rc;
  }
  if (env->NLPHeur != 0 && c.mainenv() && env->Heuristics > 0 && hasnlfuncrows(pd))
    if ((rc = nlpheur(c))) return rc;
  return 0;
}

// The helpers that work beside the root.
int starthelpers(RootCall &c) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  const ProblemData *pd = mip->model->pdata;
  int threads = mip->threads;
  {
    bool feas = env->DualReductions == 1 && (c.mainenv() || env->TORV_PAR_FEASHELPER == 2) && !hashelperlink(mip) &&
                (mip->objgran >= 0 || mip == c.T) && !hasqcornl(mip->model) && pd->numsos == 0 && threads > 1 &&
                env->TORV_PAR_FEASHELPER != 0 && getincumbentobj(mip) > 5e99 && gettargetobj(mip) > 5e99 &&
                (env->TORV_PAR_FEASHELPER > 0 ||
                 (threads > 3 && !isqp(mip->model) && env->Heuristics > 0.025 && env->Cuts != 0 &&
                  (env->CutPasses == -1 || env->CutPasses >= 5) && pd->numvars < 100.0 * pd->numconstrs));
    if (feas) {
      if (!c.goes()) return 0;
      if (int rc = startfeashelper(mip, c.relax->lpmodel, c.counter)) return rc;
    }
    const NodeLpResult *r = c.data()->lpresult;
    int methodcode = c.relax && c.relax->lpmodel ? c.relax->lpmodel->env->Method : -1;
    bool unset = (!r || mip->large2 == MIP_LARGE) && methodcode >= 3 && methodcode <= 5;
    int free = threads - (unset ? 2 : 1) - numhelperthreads(mip);
    bool hint = env->TORV_PAR_UNITCOMMITMENT != 0 && mip->hintval && env->TORV_PAR_IGNOREHINTS == 0;
    if (env->TORV_PAR_ROOTHELPER == -1 && c.mainenv() && free > 0 && threads > 3 && !hashelperlink(mip) &&
        env->TORV_PAR_DISTRIBUTED != 2 && (isqp(mip->model) || hint))
      if (int rc = startsearchhelpers(mip, 8, 1, c.counter)) return rc;
  }
  if (c.mainenv() && env->TORV_PAR_PWLRC != 0)
    if (int rc = setuppwlrc(mip, c.counter)) return rc;
  return 0;
}

// Exchange with, stop and collect the helpers.
int meethelpers(RootCall &c, int final) {
  MipWork *mip = c.mip;
  int rc = 0;
  if (mip->searchhelpers.load(std::memory_order_acquire) > 0) {
    rc = final ? 0 : syncsearchhelpers(mip, c.counter);
    stopsearchhelpers(mip, 0);
    if (rc) return rc;
  }
  if (mip->presolvehelper.load(std::memory_order_acquire))
    if ((rc = collectpresolvehelper(mip, c.env->TORV_PAR_PARPRE > 2 ? 2 : 1, c.counter))) return rc;
  if (mip->feashelper.load(std::memory_order_acquire)) rc = syncroothelper(mip, nullptr, 1, nullptr, c.counter);
  return rc;
}

// A larger Markowitz tolerance for roots whose bounds and basis
// make the factorisation fragile.
int numericalsafeguard(RootCall &c) {
  MipWork *mip = c.mip;
  if (c.pending() || mip->tolerances[2] != 0.0078125) return 0;
  double want = 0;
  if (c.status() == NODE_POSTPONED) {
    want = 0.5;
  } else if (c.status() == NODE_BRANCH) {
    const ProblemData *pd = mip->model->pdata;
    double M = 0;
    for (int j = 0; j < pd->numvars; j++) {
      if (pd->lb[j] > -1e30) M = std::max(M, -pd->lb[j]);
      if (pd->ub[j] < 1e30) M = std::max(M, pd->ub[j]);
    }
    double kappa = 1;
    if (M > 100000.00000000001) {
      int rc = computekappa(c.relax->lpmodel, &kappa, c.counter);
      if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) kappa = 1;
      else if (rc) return rc;
    }
    if (M * kappa > 1e18) want = 0.5;
    else if (M * kappa > 1e15) want = 0.1;
  }
  if (want > mip->tolerances[2]) {
    mip->tolerances[2] = want;
    c.relax->lpmodel->env->MarkowitzTol = want;
  }
  return 0;
}

// The branching rule and the root branching loop.
int rootbranching(RootCall &c) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  const NodeLpResult *r = c.data()->lpresult;
  bool allbin = pd->numbin == n;
  if (mip->levels[LVL_VARBRANCH] == -1 && c.T->restarts == 0 && r && r->rc && !isqp(mip->model) &&
      (pd->numbin == 0 || allbin || !c.mainenv())) {
    int big = 0;
    for (int j = 0; j < n; j++) big += std::fabs(r->rc[j]) > 10 * env->OptimalityTol;
    if (5.0 * big <= static_cast<double>(n) + m) mip->levels[LVL_VARBRANCH] = 1;
  }
  if (PCOST_TUNING_BUILT && r) {
    double i = r->itercount;
    if (int rc = tunepcostreliability(mip, mip->pcosts[0], 2 * (mip->rootlpiters / 3) + i / 3, m, r->nfrac))
      return rc;
  }
  if (int rc = rootbranchloop(c.root, c.worker, c.relax, 3, mip->rootrounds, 100, c.counter, 1e100)) return rc;
  if (hassimplesymmetry(mip)) {
    if (int rc = symmfixroot(mip, mip->symmetry, c.counter)) return rc;
    if (int rc = sharepcostorbits(c.env, mip, mip->pcosts[0])) return rc;
  }
  return 0;
}

// The heuristics at the solved root.
int rootheuristics(RootCall &c) {
  MipWork *mip = c.mip;
  if (c.pending()) return 0;
  int st = c.status();
  if (st == NODE_BRANCH) {
    // The root lets every RINS mode run: four ones.
    int32_t rins1 = 0, rins2 = 0, rinsallow[4] = {1, 1, 1, 1};
    double rinssum = 0;
    int rc = runheuristics(*c.root, c.worker, c.relax, 1, &rins1, rinsallow, &rins2, &rinssum, 0,
                           getitercount(c.T), mip->meters, mip->heurmeters, mip->stats, c.counter);
    if (rc) return rc;
    adaptrinsparams(mip, rins1, rins2, rinssum);
  } else if (st != NODE_INFEASIBLE && st != NODE_CUTOFF && st != NODE_INTERRUPTED && st != NODE_REJECTED) {
    Env *env = c.env;
    bool norel = env->TORV_PAR_NORELHEURSTAGE == 2 &&
                 !(env->NoRelHeurTime == 0 && env->NoRelHeurWork == 0 && env->NoRelHeurSolutions < 1) &&
                 mipnodes(c.T) == 0 && !c.T->noreldone && c.mainenv();
    if (norel) {
      if (int rc = norelheur(mip, c.relax->lpmodel, c.counter)) return rc;
      c.T->noreldone = 1;
    }
  }
  if (c.status() == NODE_POSTPONED && c.env->NLPHeur != 0 && c.mainenv() && c.env->Heuristics > 0 &&
      hasnlfuncrows(mip->model->pdata))
    if (int rc = nlpheur(c)) return rc;
  return 0;
}

// The last re-solve of the root, repeated while an integral point
// is rejected with cuts or tighter bounds.
int lastresolve(RootCall &c) {
  MipWork *mip = c.mip;
  int d = c.env->DegenMoves == -1 ? 3 : c.env->DegenMoves;
  for (;;) {
    int rc = solverelax(c.root, nullptr, c.relax, 1, -1, d, 0, 0, nullptr, mip->cutmeters, nullptr, c.counter);
    if (rc) return rc;
    updaterootbound(&(*c.root)->data, mip->rootrounds != 0, nullptr, c.counter);
    int st = c.status();
    if (st == NODE_INTFEAS || st == NODE_BRANCH)
      if ((rc = saverootredcosts(mip, c.relax, c.counter))) return rc;
    if (st != NODE_INTFEAS) return 0;
    NodeData *nd = c.data();
    if ((rc = addnodelpsol(*c.root, c.worker, nd->lpresult->x, c.counter, nd->lpobj))) return rc;
    st = c.status();
    if (st == NODE_REQUEUED) {
      // An integral point that quadratic rows reject: without the switch to
      // quadratic relaxations the search cannot settle the root.
      setnodestatus(c.env, *c.root, NODE_REJECTED);
      setmipstatus(c.T, 13);
      return 0;
    }
    if (st == NODE_REJECTED) {
      int promoted = 0;
      if ((rc = promotepoolcuts(mip, &promoted, c.counter))) return rc;
      int changed = 0;
      tightennodetoglobal(*c.root, &changed);
      if (changed) {
        if ((rc = relaxsetnodebounds(*c.root, c.relax, c.counter))) return rc;
        continue;
      }
      if (promoted > 0) continue;
      return 0;
    }
    if (st == NODE_INTFEAS) {
      raisenodesetbound(c.T, c.data()->lpobj);
      lognode(mip, *c.root, c.counter);
    }
    return 0;
  }
}

// A pure set-partitioning model whose incumbent lies one objective
// step above the root bound.
int setpartitioning(MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  if (pd->numconstrs == 0 || pd->numsos > 0 || hasqcornl(mip->model)) return 0;
  double g = mip->objgran, b = mip->rootpair[1];
  bool stepok = g == -1e100 || (g > 0 && b > -1e100 && std::fabs(g + b - getincumbentobj(mip)) < 1e-6);
  if (!stepok) return 0;
  for (int j = 0; j < pd->numvars; j++)
    if (mip->vtype[j] != 'B') return 0;
  for (int i = 0; i < pd->numconstrs; i++)
    if (pd->sense[i] != '=' || std::fabs(pd->rhs[i] - 1) > 1e-10) return 0;
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (std::fabs(pd->vval[k] - 1) > 1e-10) return 0;
  return 1;
}

// Helper start, settings, relaxation and the heuristics
// before the first solve. 0 with the status word not 1 or a restart pending
// ends root processing.
int openingsteps(RootCall &c) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  MipWork *T = c.T;
  const ProblemData *pd = mip->model->pdata;
  int rc = 0;
  if (env->TORV_PAR_PARPRE >= 1 && c.mainenv() && mip == T && !c.pending() && mip->threads >= 2)
    if ((rc = startpresolvehelper(mip, c.counter))) return rc;
  if ((rc = releasenode(env, *c.root, T->nodeset, 6))) return rc;
  c.data()->rootprocessed = 1;
  // The root may run the cut loop: the side-effect flush of every root
  // round then separates the pool, which is how the cuts of a round reach
  // the relaxation.
  c.data()->cutsallowed = 1;
  if (env->TORV_PAR_SOLREDUCTION != 0 && mip->objintcount == 2 && mip->objgran >= 1 && c.mainenv() &&
      pd->numvars > 0 && pd->numsos == 0 && pd->numqnz == 0 && pd->numqconstrs == 0 && !hasnlfuncrows(pd))
    if ((rc = probeobjectivecols(c))) return rc;
  if (pd->classword == 9) {
    const int params[3] = {env->GomoryPasses, env->LiftProjectCuts, env->ZeroHalfCuts};
    const int lvls[3] = {LVL_GOMORYPASSES, LVL_LIFTPROJECT, LVL_ZEROHALF};
    for (int k = 0; k < 3; k++)
      if (params[k] == -1) mip->levels[lvls[k]] = T->levels[lvls[k]] = 0;
  }
  return 0;
}

// A record made by a tree restart whose root moved well beyond its
// parent's asks for another restart at once; one whose cuts gained little
// over what the tree search found keeps only the cheap families.
void rootprogressrestart(RootCall &c) {
  MipWork *mip = c.mip, *T = c.T, *P = mip->parent;
  Env *env = c.env;
  double b = mip->rootpair[1], b1 = mip->rootpair[0], bp = P->rootpair[1], Qp = P->boundgain;
  double ref = std::max(b1, bp), tol = std::max(Qp, b >= 1 ? 1e-5 * b : 1e-5);
  if (b - ref > 5 * tol) {
    requestrestart(mip, 1);
    if (c.pending()) return;
  }
  double B = getbestbound(T, 0), R1 = T->rootpair[1];
  if (b1 > -1e100 && b > -1e100 && env->Cuts == -1 && mip->levels[LVL_MIR] < 2 && mip->levels[LVL_STRONGCG] < 2 &&
      mip->levels[LVL_FLOWCOVER] < 2 && mip->levels[LVL_ZEROHALF] < 2 && b - b1 < 0.5 * ((B - R1) + 1e-6) &&
      mip->cutpool) {
    CutPool *pool = mip->cutpool;
    pool->poollist.firstunseen = pool->poollist.count;
    for (auto [l, p] : {std::pair{LVL_COVER, &Env::CoverCuts}, {LVL_IMPLIED, &Env::ImpliedCuts},
                        {LVL_INFPROOF, &Env::InfProofCuts}})
      if (env->*p == -1 && mip->levels[l] > 0) mip->levels[l] = 1;
    pool->cutlimit = pool->relaxlist.count + mip->model->pdata->numconstrs / 5;
  }
}

int rootsteps(RootCall &c) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  MipWork *T = c.T;
  const ProblemData *pd = mip->model->pdata;
  int rc = 0;
  RootRounds rr{};
  if ((rc = openingsteps(c))) return rc;
  if ((rc = readrootrounds(mip, &rr))) return rc;
  if ((rc = buildtermadaptmap(env, mip, c.counter))) return rc;
  if ((rc = createrelax(mip, 0, &c.relax, 1, c.counter))) return rc;
  c.relax->lpmodel->env->Threads = env->Threads;
  mip->relax = c.relax;
  if (T->treerestarts > 0) {
    setmipnodes(T, mipnodes(T) + 1);
    T->nodeallowance += 1;
  }
  if ((rc = invokecb(env, mip, CB_MIP, *c.root, 0, c.work()))) return rc;
  logmipprogress(mip, c.counter);
  if ((rc = releasenode(env, *c.root, T->nodeset, 6))) return rc;
  if (getcutoff(mip) < 1e100) relaxsetcutoff(c.relax, getcutoff(mip));
  if (!c.goes()) return 0;
  if ((rc = blindheuristics(c))) return rc;
  if (mip->presolvehelper.load(std::memory_order_acquire) && (rc = collectpresolvehelper(mip, 0, c.counter)))
    return rc;
  if (mip == T && mip->restartlevel == 1) return 0;
  if ((rc = starthelpers(c))) return rc;

  // Root cut rounds, then probing on the still fractional root.
  if ((rc = rootcutrounds(c.root, c.relax, &rr, c.counter))) return rc;
  if (mipstatus(T) != 1) return 0;
  if (env->TORV_PAR_ROOTPROBE != 0 && !c.pending() && c.status() == NODE_BRANCH) {
    if ((rc = rootprobing(*c.root, c.mainenv(), c.counter))) return rc;
    if (hassimplesymmetry(mip) && (rc = symmfixroot(mip, mip->symmetry, c.counter))) return rc;
  }
  if (env->TORV_PAR_RELAXHEUR != 0 && env->LazyConstraints == 0 && !hasincumbent(mip) && !hashelperlink(mip) &&
      env->TORV_PAR_FEASHELPER != -2 && !hasqcornl(mip->model) && c.data()->lpresult &&
      c.data()->lpresult->lpstatus == 2 && pd->numint < pd->numvars && c.mainenv())
    if ((rc = relaxheur(*c.root, c.counter, env->Heuristics * 25 * T->totalwork))) return rc;
  if ((rc = meethelpers(c, 0))) return rc;
  if (mip->parent && T->treerestarts > 0 && T->rootpair[0] > -1e100 && !c.pending()) rootprogressrestart(c);

  if (!c.goes()) return 0;
  bool skipsafeguard = false;
  if (!c.mainenv()) {
    if (env->NodeLimit <= 1) {
      setmipstatus(T, 8);
      return 0;
    }
    skipsafeguard = env->submiplevel >= 2;
  }
  if (!skipsafeguard && (rc = numericalsafeguard(c))) return rc;

  bool settle = true;
  if (!c.symmdone && mip->levels[LVL_SYMMETRY] != 0 && env->DualReductions == 1 && pd->numnz < 2000000000) {
    if (mip->restartlevel == 3) settle = false;
    else if (c.mainenv() && (rc = rootsymmetry(env, mip, *c.root, 0, &c.symmdone, c.counter))) return rc;
  }
  if (settle && !c.pending()) {
    if (rootfixrestart(env, mip)) requestrestart(mip, 1);
    if (mipstatus(T) == 1 && !c.pending() && nodeneedsbranch(*c.root) && (rc = rootbranching(c))) return rc;
  }

  // Final settling solve.
  if (!c.goes()) return 0;
  int d = env->DegenMoves == -1 ? 5 : env->DegenMoves;
  if ((rc = rootcutloop(c.root, c.relax, d, mip->rootrounds, 1, 0, 1, c.counter))) return rc;
  if ((rc = flushcbsols(*c.root, c.counter))) return rc;
  if (!c.goes()) return 0;
  bool obbt = env->OBBT != 0 && (T->obbtlevel != 0 || !(env->OBBT == -1 && T->treerestarts == 0)) &&
              !ispureqcp(c.relax->lpmodel) &&
              c.mainenv() && !c.pending() && env->TORV_PAR_FEASHELPER != -2;
  if (obbt) {
    int again = 0;
    if ((rc = runobbt(c.root, c.relax, &again, c.counter))) return rc;
    if (again) requestrestart(mip, 1);
    if (hassimplesymmetry(mip) && (rc = symmfixroot(mip, mip->symmetry, c.counter))) return rc;
  }
  if (env->Presolve != 0 && (rc = checkqobjrestart(c.data(), mip, c.counter))) return rc;

  // First branching of the tree: the branching object of the root is
  // chosen here; its children are made when the node loop takes the root
  // from the open-node set.
  if ((rc = flushcbsols(*c.root, c.counter))) return rc;
  if (!c.goes()) return 0;
  if (c.status() == NODE_BRANCH && !c.pending()) {
    NodeHandle *children[2] = {nullptr, nullptr};
    worktimerstart(&mip->meters[METER_BRANCHING], c.counter);
    rc = branchnode(c.root, c.worker, c.relax, children, 0, c.counter, 1e100);
    worktimerstop(&mip->meters[METER_BRANCHING], c.counter);
    if (rc) return rc;
  }
  if ((rc = cleanimplbds(mip))) return rc;
  if ((rc = rootnodecallback(mip, 1, c.counter))) return rc;
  if ((rc = flushcbsols(*c.root, c.counter))) return rc;
  summipwork(mip);
  if ((rc = keeproundedpoint(env, &(*c.root)->data, c.counter))) return rc;
  if ((rc = rootheuristics(c))) return rc;
  if (domaininfeasible(mip)) {
    lognode(mip, *c.root, c.counter);
    setnodestatus(env, *c.root, NODE_INFEASIBLE);
  }
  if (!c.goes()) return 0;

  // Last re-solve on the root's own bounds.
  if ((rc = rootnodecallback(mip, 0, c.counter))) return rc;
  if ((rc = flushcbsols(*c.root, c.counter))) return rc;
  // The root heuristics and branching may have tightened the global
  // bounds past the root's own arrays; the candidates of the re-solve are
  // judged against the global ones, so the LP must not stay looser.
  tightennodetoglobal(*c.root, nullptr);
  if ((rc = relaxsetnodebounds(*c.root, c.relax, c.counter))) return rc;
  c.relax->loadednode = (*c.root)->number;
  if ((rc = lastresolve(c))) return rc;
  // The record's iterations so far are those of the root solves: the
  // barrier and PDHG ones too, or a root solved by either method would
  // report none of them.
  mip->simplexiters = mip->rootiters[0];
  mip->iters2 = mip->rootiters[1];
  mip->iters3 = mip->rootiters[2];
  c.iterstaken = true;
  if (hasincumbent(mip) && getincumbentx(mip))
    if ((rc = resubmitincumbent(mip->model, mip, *c.root, getincumbentx(mip), getincumbentsrc(mip), c.counter)))
      return rc;
  if (!c.goes()) return 0;
  if (c.mainenv() && env->Disconnected != 0 && env->SubMIPNodes > 0 && !c.pending()) {
    worktimerstart(&mip->decomptimer, c.counter);
    rc = solvecomponents(mip, &c.relax, c.counter);
    worktimerstop(&mip->decomptimer, c.counter);
    if (rc) return rc;
  }
  if (c.status() == NODE_POSTPONED && !c.pending() && hasnlfuncrows(pd) && c.mainenv() && env->Heuristics > 0 &&
      env->MinRelNodes != 0 && getincumbentobj(mip) >= 1e100) {
    int saved = env->MinRelNodes;
    if (saved == -1)
      env->MinRelNodes = T->treerestarts == 0 ? 100 : T->treerestarts == 1 ? 10000 : static_cast<int>(mipnodes(T));
    int infeasible = 0;
    double obj = 1e100;
    rc = minrelheur(*c.root, c.worker, &infeasible, &obj, c.counter, 1e100);
    env->MinRelNodes = saved;
    if (rc) return rc;
    if (infeasible) setmipstatus(T, 3);
  }
  if (domaininfeasible(mip)) {
    lognode(mip, *c.root, c.counter);
    setnodestatus(env, *c.root, NODE_INFEASIBLE);
  }
  if (!c.goes()) return 0;

  // The records of the root.
  mip->rootlpobj = mip->rootpair[1] = c.data()->lpobj;
  int changed = 0;
  tightennodetoglobal(*c.root, &changed);
  mip->setpartflag = setpartitioning(mip);
  if ((rc = relaxsetnodebounds(*c.root, c.relax, c.counter))) return rc;
  if ((rc = packnodebasis(*c.root))) return rc;
  if (hassimplesymmetry(mip) && (rc = symmfixroot(mip, mip->symmetry, c.counter))) return rc;
  if (!c.pending() && rootfixrestart(env, mip)) requestrestart(mip, 1);
  if (mip == T && c.mainenv() && env->TORV_PAR_IMPLICITEQ > 1) requestrestart(mip, 1);
  if (!c.pending()) {
    if ((rc = buildvbadaptrows(env, c.relax, mip, c.counter))) return rc;
    if (!c.pending() && T->treerestarts == 0) {
      resetcbreport(env);
      if ((rc = invokecb(env, mip, CB_MIP, *c.root, 0, c.work()))) return rc;
    }
  }
  mip->rootdone = 1;
  return 0;
}

// The finish of every call, also after an error (err).
int rootfinish(RootCall &c, int err) {
  MipWork *mip = c.mip;
  Env *env = c.env;
  int rc = 0;
  freesymmchain(env, &mip->symmchain);
  // The helpers are stopped also after an error.
  stopsearchhelpers(mip, 0);
  // The search of a type-1 helper's copy ends with its root.
  if (const SearchHelper *h = searchhelperof(mip))
    if (h->type == 1 && mipstatus(c.T) == 1) setmipstatus(c.T, STATUS_INTERRUPTED);
  summipwork(mip);
  if (!rc && mip->feashelper.load(std::memory_order_acquire)) rc = syncroothelper(mip, nullptr, 1, nullptr, c.counter);
  if (rc || err) freefeashelper(mip);
  if (!rc && mip->presolvehelper.load(std::memory_order_acquire))
    rc = collectpresolvehelper(mip, env->TORV_PAR_PARPRE > 2 ? 2 : 1, c.counter);
  if (rc || err) freepresolvehelper(mip);
  // A root that ended the search (or stopped at a limit) before the last
  // re-solve still hands on the iterations of its solves, which only the
  // root totals hold: an integral root relaxation ends the search here.
  if (!c.iterstaken) {
    mip->simplexiters = std::max(mip->simplexiters, mip->rootiters[0]);
    mip->iters2 = std::max(mip->iters2, mip->rootiters[1]);
    mip->iters3 = std::max(mip->iters3, mip->rootiters[2]);
  }
  if (mip->relax == c.relax) mip->relax = nullptr;
  freerelax(env, &c.relax);
  if (!err && !rc) {
    noteopenscenarios(mip);
    if (*c.root) rc = flushcbsols(*c.root, c.counter);
  }
  summipwork(mip);
  mip->rootwork = getmipwork(mip, -1);
  return rc;
}

}  // namespace

int processroot(NodeHandle **root, MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top ? mip->top : mip;
  WorkerContext *worker = T->workers && T->workercount > 0 ? T->workers[0] : nullptr;
  RootCall c{mip, T, mipenv(mip), root, counter, worker};
  int rc = rootsteps(c);
  int frc = rootfinish(c, rc);
  return rc ? rc : frc;
}

}  // namespace tvk
