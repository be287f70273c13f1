// Restart requests, the restart decision of the node loop, the trial
// sub-MIP, the restart itself with the cut levels of the new record, and
// the progress services of distributed MIP.
#include "mip/restart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "heuristics/heurstats.h"
#include "heuristics/rins.h"
#include "heuristics/submipsolve.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rcfix.h"
#include "mip/relax.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/flatpresolve.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "node/pcost.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "remote/remotedist.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/scenarios.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Decides when a branch-and-bound search should begin again from a freshly presolved model, and
// carries that restart out. requestrestart records a wish, deciderestart weighs it against
// fixings, node counts and bounds, trialsubmip tests the gain on a throwaway copy, and
// restartsearch closes the tree and creates a child record. The first record (R) holds counters
// for the whole search, while the current one (M) holds the model, cut levels and root bounds in
// use, so most functions fetch both. A search status other than 1 means that the search has ended,
// and callers get 0 with the outcome in that status. The last functions read and write progress
// figures and copy the chain of presolve records.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// A record whose top is null is itself the first one, so this may be called with a record from
// anywhere in the chain.
MipWork *firstof(MipWork *mip) { return mip->top ? mip->top : mip; }
// Restarts leave the first record in place and move its current pointer; until one is set, the
// first record is also the current one.
MipWork *currentof(MipWork *mip) {
  MipWork *T = firstof(mip);
  return T->current ? T->current : T;
}

// Nodes since the last restart: restartsearch stores the total in runstartnodes, so after a
// restart at 1200 nodes this starts again from 0 while mipnodes goes on counting.
double runnodes(const MipWork *R) { return mipnodes(R) - R->runstartnodes; }

// The record's model: restarts rewrite only models made of linear rows and
// SOS constraints. While a callback may add lazy constraints, the search
// keeps its first presolve: those rows come in the user's space and are
// mapped through that one presolve only.
bool restartable(const MipWork *M) {
  const ProblemData *pd = M->model->pdata;
  return pd->numqconstrs == 0 && pd->numbilinear == 0 && pd->numnlconstrs == 0 && pd->numgenconstrs == 0 &&
         scenindicatorcount(pd) == 0 && mipenv(M)->LazyConstraints == 0;
}

// A column counts as fixed once its bounds are within 1e-10 of each other, so tiny differences
// left by propagation do not hide a fixing.
int countfixed(const double *lb, const double *ub, int n) {
  int f = 0;
  for (int j = 0; j < n; j++) f += ub[j] - lb[j] <= 1e-10;
  return f;
}

// The point of a restart model that presolve removed entirely, offered to
// the record when it beats the cutoff; *z its objective.
int offerpresolvedpoint(Model *rm, MipWork *M, WorkCounter *counter, double *z) {
  int n = rm->pdata->numvars;
  MipBuf<double> x(mipenv(M));
  if (!x.alloc(static_cast<size_t>(n) + 1, 0.0)) return OOM;
  if (int rc = uncrushsol(rm, nullptr, x.p, n)) return rc;
  *z = rm->pdata->objcon;
  for (int j = 0; j < n; j++) *z += rm->pdata->obj[j] * x[j];
  workcounteradd(counter, 2.0 * n);
  // The comparison is negated so that an objective that is not a number is turned away as well,
  // together with one that merely equals the cutoff. *z is already set at this point, and callers
  // read it even when the point is not offered.
  if (!(*z < getcutoff(M))) return 0;
  int out = 0;
  // The record takes points in the space its own presolve starts from,
  // while the restart model has the record's columns: the point goes back
  // through that presolve first.
  if (!M->presolve) return submitmipsol(nullptr, M, x.p, 0, 1, 0, &out, counter);
  Env *env = mipenv(M);
  int nin = M->presolve->origcols;
  MipBuf<double> in(env);
  // The buffer must hold the widest column space along the presolve chain and not just the final
  // one, because prepchainmaxcols can exceed the original column count nin.
  if (!in.alloc(static_cast<size_t>(std::max(nin, prepchainmaxcols(M))) + 1, 0.0)) return OOM;
  if (int rc = uncrushsolrec(env, M->presolve, x.p, in.p, nin)) return rc;
  return submitmipsol(nullptr, M, in.p, 0, 1, 0, &out, counter);
}

// The search's fixings since set-up and the columns left open then.
void fixings(MipWork *M, int *F, int *U0, WorkCounter *counter) {
  // pd's bounds are those of the model at set-up, the global bounds those proved since. With 100
  // columns, 10 fixed at set-up and 25 fixed now, F is 15 and U0 is 90.
  const ProblemData *pd = M->model->pdata;
  int n = pd->numvars;
  int atsetup = countfixed(pd->lb, pd->ub, n);
  *F = countfixed(getgloballb(M), getglobalub(M), n) - atsetup;
  *U0 = n - atsetup;
  workcounteradd(counter, 2.0 * n);
}

}  // namespace

// A restart consists of a new presolve, so it needs Presolve enabled, as well as a finite
// TORV_PAR_MIPLIM and TORV_PAR_PREMAKEEQ at 0.
int restartsallowed(const Env *env) {
  return env->TORV_PAR_MIPLIM < 1e100 && env->Presolve != 0 && env->TORV_PAR_PREMAKEEQ == 0 ? 1 : 0;
}

// Only leaves a note: the restart happens later, when deciderestart sees a nonzero restartlevel.
// Reason 4 gets through even with search strategy 0, but still has to pass the root restart limit
// and the restartable test. The return value is 0 whether or not the wish was recorded.
int requestrestart(MipWork *mip, int reason) {
  MipWork *T = firstof(mip);
  MipWork *C = T->current ? T->current : mip;
  const Env *env = mipenv(T);
  if (env->TORV_PAR_MIPSEARCHSTRATEGY == 0 && reason != 4) return 0;
  if (!restartsallowed(env) || T->rootrestarts >= T->restartlimit || !restartable(C)) return 0;
  // Several requests may arrive before the next decision; the highest reason wins, and
  // presolvemode later reads it to choose the presolve effort.
  if (reason > C->restartlevel) C->restartlevel = reason;
  return 0;
}

// Answers 1 for a restart, 0 to go on, and -1 at the very end when the search has restarted in the
// tree before and enough nodes have passed since trialsubmip last ran. The tests are ordered:
// forced and requested restarts come before the strategy switches, which would otherwise suppress
// them. Besides returning an answer it updates fixmark, fixmarkwork and granflag.
int deciderestart(MipWork *first) {
  MipWork *R = firstof(first);
  MipWork *M = currentof(first);
  Env *env = mipenv(R);
  if (!restartable(M)) return 0;
  WorkCounter scratch{};
  int F = 0, U0 = 0;
  fixings(M, &F, &U0, &scratch);
  int A = getaggrcount(M);
  int S = 0;
  if (const SymmetryRec *sym = M->symmetry)
    S = static_cast<int>(sym->movedkind3 + 0.2 * sym->movedkind4 + 0.1 * sym->movedkind5);
  // P estimates how much a new presolve could remove: columns fixed since set-up, aggregations,
  // and symmetry movements at a reduced weight. MIPFocus 2 and 3 enlarge it, which makes the root
  // test below easier to pass.
  double P = static_cast<double>(F) + A + S;
  if (env->MIPFocus == 2) P *= 2;
  else if (env->MIPFocus == 3) P *= 5;
  double L = env->TORV_PAR_MIPLIM, T = std::max(R->threads, 1);
  // The node threshold grows with the square root of the thread count: with L = 100 and 4 threads
  // C is 200, not 400.
  double C = L * std::sqrt(T);
  double N = mipnodes(R), n = runnodes(R);
  double inc = getincumbentobj(R), b = getbestbound(R, 0), rb = M->rootpair[1];
  double D = C;
  // D is the node count a run should reach before it is restarted. It is five times C when the
  // record has branch sets, and twice C when less than a tenth of the gap between incumbent and
  // root bound is left, since a search close to its end has little to gain from starting over.
  if (M->branchsetcount > 0) D = 5 * C;
  else if (rb > -1e100 && inc - b < 0.1 * (inc - rb)) D = 2 * C;
  // The value childavg has to exceed falls as the run grows: at n = D it is 1, at n = 2D about
  // 0.31 and at n = 4D about 0.09. Long runs therefore restart on weaker evidence.
  double E = n > D ? std::pow(D / n, 1.7) : 1.0;
  double g = R->childavg;
  bool forced = R->restartforced.load(std::memory_order_acquire) != 0;
  double work = summipwork(R);

  // Marks the first moment in this run when fixings pass a fifth of the open columns plus 10, for
  // example more than 30 with U0 = 100. The work at that moment is kept, so that a later test can
  // ask how long the search has gone on without using them. restartsearch clears the mark.
  if (!R->fixmark && P > U0 / 5 + 10) {
    R->fixmark = 1;
    R->fixmarkwork = work;
  }
  // A forced restart is granted before the limits are looked at. The flag is only read here;
  // restartsearch consumes it.
  if (forced) return 1;
  if (L >= 1e100) return 0;
  if (L != 510 && N >= L && n > 0 && R->treerestarts == 0) return 1;
  // Before the run has processed a node only root restarts are possible, and their number is
  // capped, which stops an endless series of presolves at the root.
  if (n == 0 && R->rootrestarts >= R->restartlimit) return 0;
  if (M->restartlevel != 0 && env->Presolve != 0 && env->TORV_PAR_PREMAKEEQ == 0) return 1;
  if (env->TORV_PAR_MIPSEARCHSTRATEGY == 0) return 0;
  if (env->TORV_PAR_MIPSEARCHSTRATEGY == 1 && n > 0) return 0;
  if (n == 0) {
    // At the root the estimate P must exceed a tenth of the open columns but at least 10: U0 = 109
    // gives 10, U0 = 200 gives 20.
    int Q = U0 <= 109 ? 10 : U0 / 10;
    return P > Q && env->Presolve != 0 && env->TORV_PAR_PREMAKEEQ <= 0 ? 1 : 0;
  }
  // Too many troubled LPs, more than a tenth of all nodes and more than 10, while Gomory passes
  // are on automatic: a restart gives gainrules the chance to reset the cut levels and drop the
  // carried cuts.
  if (M->levels[LVL_GOMORYPASSES] != 0 && env->GomoryPasses == -1 && R->troubledlps > std::max(N / 10, 10.0)) return 1;
  if (g >= 0.2) {
    if (env->Presolve != 0 && R->fixmark && work - R->fixmarkwork > 5e10) return 1;
    // With an objective granularity, the pruning value may lie no more than one step above the
    // root bound. granflag lets this argument cause one restart only, because it would stay true
    // in the next run.
    if (n >= D / 2 && M->objgran != 0 && !R->granflag && rb > -1e100 && getpruneobj(R, 0) - (rb + M->objgran) <= 1e-8) {
      R->granflag = 1;
      return 1;
    }
  }
  // Short runs go on unless the dives have picked at least 2 * T nodes since the run began; the
  // next line still asks for D nodes in either case.
  if (n < 5 * D && R->divecounter - R->runstartpicks < 2 * T) return 0;
  if (n < D) return 0;
  if (R->treerestarts == 0 && env->TORV_PAR_DISTRIBUTED == 1) return n > 2 * D || g > 0.5 ? 1 : 0;
  if (g <= E) return 0;
  if (M->cutpool && M->cutpool->lazylist.count > 10.0 * M->model->pdata->numconstrs) return 1;
  if (R->treerestarts == 0) return 1;
  // trialnodes holds the node count at the last trial, so trials are kept more than 10 * C nodes
  // apart.
  if (N - R->trialnodes <= 10 * C) return 0;
  return env->TORV_PAR_MIPLIMRATIO > 0 ? -1 : 0;
}

// Tells a presolve cut short by a limit from one that gave a result. For the four limit statuses
// the search takes over the status and the caller must leave at once; for others, infeasible among
// them, it returns 0 and the caller judges the outcome itself.
int presolvelimitstop(MipWork *first, int status) {
  if (status != TVK_TIME_LIMIT && status != TVK_INTERRUPTED && status != TVK_WORK_LIMIT && status != TVK_MEM_LIMIT)
    return 0;
  if (status == TVK_MEM_LIMIT) setmemlimitmark(mipenv(first), 1);
  setmipstatus(first, status);
  return 1;
}

int samecutoff(MipWork *mip, Model *sub) {
  // The search record hangs on the presolved model when there is one, otherwise on the model
  // itself. Without a record nothing can be compared and the answer is 0.
  MipWork *s = sub && sub->presolved ? sub->presolved->mipwork : sub ? sub->mipwork : nullptr;
  if (!s) return 0;
  double a = getcutoff(mip), c = getcutoff(s);
  double scale = a < 0 ? 1 - a : a + 1;
  // True when the sub-model's cutoff is not below ours beyond a relative tolerance. With a = 100
  // the scale is 101, so c may be lower by about 1e-6: c = 100 passes, c = 99 does not. A higher c
  // passes too.
  return a - c <= 1e-8 * scale ? 1 : 0;
}

int takescenariosols(MipWork *mip, Model *sub, WorkCounter *counter) {
  // Only models with scenario indicators carry one solution per scenario; empty scenario slots are
  // skipped, and the first failing submission ends the loop.
  if (!sub || scenindicatorcount(sub->pdata) <= 0) return 0;
  const MipResult *r = sub->mipresult;
  if (!r || !r->saved.scensols) return 0;
  int out = 0;
  for (int s = 0; s < r->saved.numscen; s++) {
    if (!r->saved.scensols[s]) continue;
    if (int rc = submitmipsol(nullptr, mip, r->saved.scensols[s], 0, 0, getpoolscenflags(mip) | 0x2000, &out, counter))
      return rc;
  }
  return 0;
}

namespace {

// A trial proved that nothing better than the incumbent exists: the open
// tree closes and the search ends on its incumbent.
void finishsearch(MipWork *R, MipWork *M) {
  // Nodes held by workers have to be back in the shared set first, otherwise the pruning below
  // would not reach them.
  for (int k = 0; k < R->workercount && R->workers; k++)
    if (WorkerContext *w = R->workers[k]) returnworkernodes(w);
  sampleopennodes(M);
  // A cutoff of -1e100 prunes every open node whatever its bound. The set's bound then goes to
  // 1e100, which states that nothing better remains.
  prunenodeset(R, -1e100);
  raisenodesetboundto(mipenv(R), R->nodeset, -1, 1e100);
}

// The cut-heavy solve of the restart model that a trial runs when its
// presolve removes too little for a restart: a trial that proves the
// problem ends the search, one whose bound beats ours restarts with its
// cuts.
struct TrialRun {
  MipWork *R, *M;
  Model *trial;
  WorkCounter *counter;
  // b is the search's best bound and inc its incumbent objective. B is the bound's gain since the
  // previous trial, Rg its gain over the root bound in rootpair[1].
  double b, inc, B, Rg;

  bool qualifies() const {
    const Env *env = mipenv(R);
    const ProblemData *pd = M->model->pdata;
    int c = pd->numvars;
    // A trial is skipped for models whose integer columns are all binary, fewer than 60 and under
    // an eighth of all columns. It is also skipped when the search is closing the gap itself: with
    // root bound 0 and incumbent 100, that means a total gain above 90 and a gain above 0.2 since
    // the last trial.
    bool smallbinary = pd->numint == pd->numbin && pd->numbin < 60 && 8 * pd->numbin < c;
    double rb = M->rootpair[1], span = inc - rb;
    bool closing = span * 0.9 < Rg && span * 0.002 < B;
    return env->Cuts == -1 && (env->CutPasses == -1 || env->CutPasses >= 6) && R->troubledlps <= 10 &&
           (R->trialstate == 0 || R->trialstate == 1) && !smallbinary && !closing;
  }

  // Makes the trial a short, cut-heavy search. Cut parameters are raised only where they stand at
  // -1, so explicit settings survive, although Cuts itself is overwritten. Heuristics, symmetry
  // and similar extras are switched off to leave the effort to cuts and bounds.
  void setparams() {
    const Env *env = mipenv(R);
    Env *te = trial->env;
    te->Cuts = 2;
    for (int32_t Env::*p : {&Env::CoverCuts, &Env::CliqueCuts, &Env::ImpliedCuts, &Env::ProjImpliedCuts,
                            &Env::DualImpliedCuts, &Env::MIRCuts, &Env::StrongCGCuts, &Env::FlowCoverCuts,
                            &Env::MixingCuts, &Env::MasterKnapsackCuts, &Env::FlowPathCuts, &Env::GUBCoverCuts,
                            &Env::MIPSepCuts, &Env::TORV_PAR_TVKCUT1, &Env::InfProofCuts, &Env::RLTCuts,
                            &Env::RelaxLiftCuts, &Env::BQPCuts, &Env::PSDCuts, &Env::ZeroHalfCuts, &Env::NetworkCuts})
      if (te->*p == -1) te->*p = 2;
    if (te->LiftProjectCuts == -1) te->LiftProjectCuts = 1;
    if (te->CutAggPasses == -1) te->CutAggPasses = 5;
    if (te->SubMIPCuts == -1) te->SubMIPCuts = 1;
    if (te->TORV_PAR_WIDESPLITCUTS == -1) te->TORV_PAR_WIDESPLITCUTS = 1;
    // Without presolve the trial keeps the columns of the restart model, and these are the
    // record's columns. offer and takecuts depend on that and compare column counts before they
    // copy anything.
    te->Presolve = 0;
    te->Cutoff = 1e100;
    te->TORV_PAR_ASPIRE = 0.001;
    te->PreQLinearize = 0;
    te->VarBranch = 1;
    te->TORV_PAR_MIPLIM = 1e100;
    te->TORV_PAR_NODEPRE = 0;
    te->CutPasses = 20;
    te->DegenMoves = 0;
    te->TORV_PAR_IMPLIEDINT = 0;
    te->TORV_PAR_ROOTHELPER = 4;
    te->Heuristics = 0;
    te->NodeLimit = 300;
    te->OutputFlag = -1;
    te->NoRelHeurTime = 0;
    te->NoRelHeurWork = 0;
    te->Disconnected = 0;
    te->StartNumber = 0;
    te->PartitionPlace = 0;
    te->NodefileStart = 1e100;
    te->Symmetry = 0;
    te->Seed = env->Seed + R->trialstate;
    // The trial may use a share of the work spent so far: a ratio of 0.1 allows a tenth, and an
    // infinite ratio counts as 0.2. The floor keeps the limit above zero for a search that has
    // hardly worked yet.
    double ratio = env->TORV_PAR_MIPLIMRATIO >= 1e100 ? 0.2 : env->TORV_PAR_MIPLIMRATIO;
    te->WorkLimit = std::max(summipwork(R) * ratio / WORK_UNIT, 1e-3);
  }

  void finish() { finishsearch(R, M); }

  int offer(Model *carrier) {
    const MipResult *r = carrier->mipresult;
    // A point with another column count lives in a different space and cannot be submitted as it
    // is, so it is passed over without an error.
    if (!r || r->solcount <= 0 || !r->x || carrier->pdata->numvars != M->model->pdata->numvars) return 0;
    int out = 0;
    if (int rc = submitmipsol(nullptr, M, r->x, 0, 1, 0, &out, counter)) return rc;
    return takescenariosols(M, carrier, counter);
  }

  // The trial's pool cuts that live on the record's own columns.
  int takecuts(MipWork *T2, MipWork *to) {
    // Copies a cut only if each of its columns belongs to the record and lies outside the marked
    // range. With c = 10, markbeg = 8 and marklen = 2, a cut on columns 3 and 5 is taken while one
    // on 3 and 8 is not. Lazy cuts are left out as well.
    if (!T2 || !T2->cutpool || T2->model->pdata->numvars != M->model->pdata->numvars) return 0;
    const ProblemData *pd = M->model->pdata;
    int c = pd->numvars, m0 = pd->markbeg, m1 = pd->markbeg + pd->marklen;
    const CutList &l = T2->cutpool->poollist;
    for (int k = 0; k < l.count; k++) {
      const CutRec *cut = l.cuts[k];
      bool ok = true;
      for (int e = 0; e < cut->nnz && ok; e++) {
        int j = cut->indices[e];
        ok = j < c && !(j >= m0 && j < m1);
      }
      if (!ok || cut->lazy) continue;
      if (int rc = addpoolcut(to, cut->nnz, cut->indices, cut->coefs, cut->sense, cut->type, cut->origin, 0, cut->rhs,
                              0, 0, 0, nullptr, counter))
        return rc;
    }
    return 0;
  }

  int run() {
    if (!qualifies()) return 0;
    // The first qualifying call only raises trialstate from 0 to 1; the second one runs the trial.
    // Afterwards the state is 2 or -1, neither of which qualifies, so a search pays for this solve
    // at most once.
    if (++R->trialstate != 2) return 0;
    Env *env = mipenv(R);
    if (int rc = TVKreset(reinterpret_cast<TVKmodel *>(trial), 0)) return rc;
    setparams();
    if (int rc = TVKoptimize(reinterpret_cast<TVKmodel *>(trial))) return rc;
    // The trial has used up time and work of the main search, so the limits are checked again
    // before its result is used.
    setmipstatus(R, checkmiplimits(R, counter));
    if (mipstatus(R) != 1) return 0;
    Model *carrier = trial->presolved ? trial->presolved : trial;
    int st = trial->mipresult ? trial->mipresult->status : 0;
    MipWork *T2 = carrier->mipwork;
    // An unbounded trial says nothing about the incumbent: the restart
    // model has no cutoff, and a relaxation that grows without limit does
    // not prove that no better solution exists.
    if (st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD) {
      finish();
      return 0;
    }
    if (st == TVK_OPTIMAL) {
      if (int rc = offer(carrier)) return rc;
      // After the offer our cutoff may have dropped to the trial's optimum. If the two now agree,
      // the optimum of the restart model is known here and the tree can be closed; if the offered
      // point was not accepted, the search must go on.
      if (samecutoff(R, trial)) {
        finish();
        return 0;
      }
    } else if (st == TVK_NODE_LIMIT || st == TVK_TIME_LIMIT || st == TVK_WORK_LIMIT || st == TVK_MEM_LIMIT || st == 1) {
      // A trial that met troubled LPs is not used at all: neither its solution nor its bound or
      // cuts.
      if (T2 && T2->troubledlps > 0) return 0;
      if (int rc = offer(carrier)) return rc;
    } else {
      return 0;
    }
    if (!T2 || !T2->cutpool) return 0;
    int same = samecutoff(R, trial);
    double b2 = trial->mipresult ? trial->mipresult->objbound : -1e100;
    // The tolerance is relative: at b = 100 the trial's bound has to exceed it by about 0.0001 to
    // count as better.
    double rb = M->rootpair[1], tol = (std::fabs(b) + 1) * 1e-6;
    bool improving = b2 > b + tol || env->TORV_PAR_MIPLIMRATIO >= 1e100 ||
                     (inc < 1e100 && Rg < inc - b && T2->rootpair[1] - T2->rootpair[0] > 1e-6) ||
                     T2->rootpair[1] > rb + 0.3 * Rg + tol;
    if (improving) {
      // -1 records that the trial itself caused this restart; cutlevels reads it to raise the cut
      // levels for the new record.
      R->trialstate = -1;
      // Cuts of the second pool go with a restart into the new record.
      if (same)
        if (int rc = takecuts(T2, M)) return rc;
      return 2;
    }
    // Cuts come over only when the trial did not work under a lower cutoff than ours, since a cut
    // derived with a tighter cutoff may remove points this search still has to consider.
    if (same)
      if (int rc = takecuts(T2, M)) return rc;
    return 0;
  }
};

}  // namespace

// The trial looks at what a presolve of the restart model would remove;
// when that is a lot, a restart is worth it at once.
int trialsubmip(MipWork *first, WorkCounter *counter) {
  // Returns 1 when a restart or a minimum relaxation is wanted, 2 when the cut-heavy trial found a
  // better bound, and 0 otherwise. A 0 may also mean that the search has just been closed.
  // trialrestart and minrelrequest tell the two meanings of 1 apart.
  MipWork *R = firstof(first);
  MipWork *M = currentof(first);
  Env *env = mipenv(R);
  CutPool *pool = M->cutpool;
  if ((pool && (pool->lazylist.count > 0 || pool->modellazy.count > 0)) || env->LazyConstraints != 0) return 0;
  if (env->TORV_PAR_MIPSEARCHSTRATEGY != -1 && env->TORV_PAR_MIPSEARCHSTRATEGY != 2) return 0;
  double n = runnodes(R);
  const ProblemData *pd = M->model->pdata;
  // A long run without an incumbent, on a model with general integers, asks for the minimum
  // relaxation first. The initial request is 50000; with minreldone = 50000 a second one for
  // 500000 follows once the run reaches 250000 nodes.
  if (n > 50000 && env->MinRelNodes == -1 && M->objgran <= -1e100 && M->root && getincumbentobj(R) > 5e99 &&
      pd->numint - pd->numbin > 0.01 * pd->numvars) {
    if (R->minreldone == 0) {
      R->minrelrequest = 50000;
      return 1;
    }
    if (R->minreldone <= 499999 && n >= 5.0 * R->minreldone) {
      R->minrelrequest = 500000;
      return 1;
    }
  }
  // Stamped before anything can fail or turn out inconclusive, so that such a trial also counts
  // for the distance deciderestart keeps between trials.
  R->trialnodes = mipnodes(R);
  Model *trial = nullptr;
  int rc = buildrestartmodel(R, 1, 0, 0, &trial, counter);
  // Declared ahead of the check on rc so that the model is freed on every way out, including a
  // build that fails after allocating it.
  struct Free {
    Model **m;
    ~Free() {
      if (*m) freemodelinternal(m);
    }
  } guard{&trial};
  if (rc) return rc;
  Env *te = trial->env;
  te->Threads = 1;
  te->TORV_PAR_FEASHELPER = 0;
  te->TORV_PAR_DUMP = 0;
  te->OutputFlag = -1;
  // The copy of the environment also holds the user's registered callback,
  // which the trial's optimisation would activate: the user would be called
  // with the trial's own model.
  te->callback = nullptr;
  te->regcallback = nullptr;
  te->intcallback = nullptr;
  te->BestObjStop = -1e100;
  te->BestBdStop = 1e100;
  te->MIPGap = 0;
  te->MIPGapAbs = 0;
  // The trial listens to the flag the search itself obeys: the one it is linked to, or its own
  // when it has no link. A termination request thus stops the trial too.
  std::atomic<int> *target = env->termlinks[0].load();
  te->termlinks[0].store(target ? target : &env->termflag);
  // The trial takes the threads the search can spare for a sub-MIP, and
  // the user's callback still sees its polls.
  setsubmipthreads(te, M);
  if ((rc = forwardcallback(R->model, trial))) return rc;
  // Registered, so that the trial's optimisation keeps the forwarder active.
  te->regcallback = te->callback;
  int mode = env->TORV_PAR_PREPROBE;
  if (mode == 1) mode = env->Presolve == 2 || env->Presolve == -1 ? 4 : 3;
  int status = 0;
  if ((rc = presolvemip(trial, mode, nullptr, counter, &status))) return rc;
  if (presolvelimitstop(R, status)) return 0;
  // The restart model keeps every solution better than the incumbent:
  // without one the search is finished.
  if (status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) {
    finishsearch(R, M);
    return 0;
  }
  if (status != 0) return 0;
  if (!trial->presolved) {
    double z = 1e100;
    if ((rc = offerpresolvedpoint(trial, M, counter, &z))) return rc;
    // Read after the offer. With z = 50, an accepted point brings the cutoff down to about 50 and
    // the search is finished; it is finished as well if z was no better than the cutoff to begin
    // with. Only a point that beats the cutoff and was still refused keeps the tree open.
    double K = getcutoff(R);
    if (!(K - z > 1e-10 * (std::fabs(z) + 1)) || getbestbound(R, 0) >= 1e100) finishsearch(R, M);
    return 0;
  }
  int c = pd->numvars, r = trial->pdata->numconstrs;
  // Presolve must remove more than a fifth of the columns or rows, or more than 10 on models of up
  // to 54: 1000 columns ask for more than 200.
  double wc = c <= 54 ? 10 : c / 5.0, wr = r <= 54 ? 10 : r / 5.0;
  double inc = getincumbentobj(R), b = getbestbound(R, 0);
  double Bgain = b - M->trialbound, Rg = b - M->rootpair[1];
  if (inc < 1e100) {
    double G = inc - b, B = Bgain;
    M->trialbound = b;
    double div = 1;
    // The slower the bound moves, the less presolve has to remove. With incumbent 100 and bound
    // 90, a gain under 0.002 since the last trial divides the thresholds by 10, so 1000 columns
    // need only more than 20 removed.
    if (B < 0.0002 * G) div = 10;
    else if (Rg < 0.1 * G) div = 4;
    else if (Rg < 0.3 * G) div = 3;
    else if (Rg < 0.5 * G) div = 2;
    wc /= div;
    wr /= div;
  }
  int cols = trial->presolved->pdata->numvars, rows = trial->presolved->pdata->numconstrs;
  if (c - cols > wc || r - rows > wr) {
    R->trialrestart = 1;
    return 1;
  }
  TrialRun t{R, M, trial, counter, b, inc, Bgain, Rg};
  return t.run();
}

// Sets a family's level back to 0 where its parameter is on automatic, or for all listed families
// when env is null. Levels outside the table, such as the aggregation passes and the sub-MIP cuts,
// stay as they are.
void resetautocutlevels(const Env *env, MipWork *mip) {
  struct Fam {
    int level;
    int32_t Env::*param;
  };
  static const Fam fams[] = {
      {LVL_COVER, &Env::CoverCuts},          {LVL_CLIQUE, &Env::CliqueCuts},
      {LVL_IMPLIED, &Env::ImpliedCuts},      {LVL_PROJIMPLIED, &Env::ProjImpliedCuts},
      {LVL_DUALIMPLIED, &Env::DualImpliedCuts}, {LVL_MIR, &Env::MIRCuts},
      {LVL_STRONGCG, &Env::StrongCGCuts},    {LVL_FLOWCOVER, &Env::FlowCoverCuts},
      {LVL_MIXING, &Env::MixingCuts},        {LVL_KNAPSACK, &Env::MasterKnapsackCuts},
      {LVL_FLOWPATH, &Env::FlowPathCuts},    {LVL_GUBCOVER, &Env::GUBCoverCuts},
      {LVL_MIPSEP, &Env::MIPSepCuts},        {LVL_CUT1, &Env::TORV_PAR_TVKCUT1},
      {LVL_INFPROOF, &Env::InfProofCuts},    {LVL_RLT, &Env::RLTCuts},
      {LVL_RELAXLIFT, &Env::RelaxLiftCuts},  {LVL_BQP, &Env::BQPCuts},
      {LVL_PSD, &Env::PSDCuts},              {LVL_LIFTPROJECT, &Env::LiftProjectCuts},
      {LVL_SYMM, &Env::TORV_PAR_SYMMCUT},    {LVL_PAIRVAR, &Env::TORV_PAR_PAIRVARCUT},
      {LVL_WIDESPLIT, &Env::TORV_PAR_WIDESPLITCUTS}, {LVL_ZEROHALF, &Env::ZeroHalfCuts},
      {LVL_MODK, &Env::ModKCuts},            {LVL_NETWORK, &Env::NetworkCuts},
      {LVL_GOMORYPASSES, &Env::GomoryPasses},
  };
  for (const Fam &f : fams)
    if (!env || env->*f.param == -1) mip->levels[f.level] = 0;
}

namespace {

// Family levels raised only where the parameter leaves them automatic.
void raiseauto(const Env *env, MipWork *M, int level, int32_t Env::*param, int value) {
  // Assigns the value without comparing, so a later call with 1 replaces an earlier 2; the order
  // of calls decides.
  if (env->*param == -1) M->levels[level] = value;
}

// Used for Cuts = 2: cover, implied bound and infeasibility proof cuts go to level 2, the other
// families to 1. A family with an explicit parameter keeps its level.
void aggressivelevels(const Env *env, MipWork *M) {
  for (auto [l, p] : {std::pair{LVL_COVER, &Env::CoverCuts}, {LVL_IMPLIED, &Env::ImpliedCuts},
                      {LVL_INFPROOF, &Env::InfProofCuts}})
    raiseauto(env, M, l, p, 2);
  for (auto [l, p] : {std::pair{LVL_CLIQUE, &Env::CliqueCuts}, {LVL_PROJIMPLIED, &Env::ProjImpliedCuts},
                      {LVL_DUALIMPLIED, &Env::DualImpliedCuts}, {LVL_MIR, &Env::MIRCuts},
                      {LVL_STRONGCG, &Env::StrongCGCuts}, {LVL_FLOWCOVER, &Env::FlowCoverCuts},
                      {LVL_MIXING, &Env::MixingCuts}, {LVL_KNAPSACK, &Env::MasterKnapsackCuts},
                      {LVL_FLOWPATH, &Env::FlowPathCuts}, {LVL_GUBCOVER, &Env::GUBCoverCuts},
                      {LVL_MIPSEP, &Env::MIPSepCuts}, {LVL_CUT1, &Env::TORV_PAR_TVKCUT1},
                      {LVL_RLT, &Env::RLTCuts}, {LVL_RELAXLIFT, &Env::RelaxLiftCuts}, {LVL_BQP, &Env::BQPCuts},
                      {LVL_PSD, &Env::PSDCuts}, {LVL_LIFTPROJECT, &Env::LiftProjectCuts},
                      {LVL_SYMM, &Env::TORV_PAR_SYMMCUT}, {LVL_PAIRVAR, &Env::TORV_PAR_PAIRVARCUT},
                      {LVL_WIDESPLIT, &Env::TORV_PAR_WIDESPLITCUTS}, {LVL_ZEROHALF, &Env::ZeroHalfCuts},
                      {LVL_MODK, &Env::ModKCuts}, {LVL_NETWORK, &Env::NetworkCuts}})
    raiseauto(env, M, l, p, 1);
  raiseauto(env, M, LVL_GOMORYPASSES, &Env::GomoryPasses, -3);
  raiseauto(env, M, LVL_CUTAGGPASSES, &Env::CutAggPasses, 5);
}

// Meant to run after the general raises, to lift the aggregation-based families and symmetry cuts
// to level 2. RLT cuts join them only when the model has bilinear constraints.
void raiseaggregation(const Env *env, MipWork *M) {
  for (auto [l, p] : {std::pair{LVL_MIR, &Env::MIRCuts}, {LVL_STRONGCG, &Env::StrongCGCuts},
                      {LVL_FLOWCOVER, &Env::FlowCoverCuts}, {LVL_MIXING, &Env::MixingCuts},
                      {LVL_FLOWPATH, &Env::FlowPathCuts}, {LVL_SYMM, &Env::TORV_PAR_SYMMCUT}})
    raiseauto(env, M, l, p, 2);
  if (M->model->pdata->numbilinear > 0) raiseauto(env, M, LVL_RLT, &Env::RLTCuts, 2);
}

struct RestartRun {
  MipWork *R, *M;
  MipRelax *relax;
  WorkCounter *counter;
  Env *env;
  double b = -1e100, N = 0, n = 0;
  bool stuck = false, forced = false;
  int savedoutput = 0;
  Model *rmodel = nullptr;   // the restart model (owns the new presolve until the child takes it)
  Model *premodel = nullptr; // the presolved model, taken from the helper when it left one
  PresolveRec *prerec = nullptr;
  bool carry = true;
  bool rootsolved = false;  // the root relaxation was re-solved to optimality here
  ~RestartRun() {
    // restartmessage may silence the log for the length of the run. Restoring it here covers the
    // early returns and errors of restartsearch too.
    env->OutputFlag = savedoutput;
    if (rmodel) freemodelinternal(&rmodel);
    if (premodel) freemodelinternal(&premodel);
    if (prerec) freepresolverec(env, &prerec);
  }
};

// Inequalities the global domain proves tight become equalities of the
// record's search.
void tightrows(RestartRun &s) {
  MipWork *M = s.M;
  const ProblemData *pd = M->model->pdata;
  const double *ub = getglobalub(M);
  // Entries of the bound array behind the columns belong to the row slacks. A slack that cannot
  // exceed 1e-10 leaves its row no room, so '<' becomes '='. Only the record's rowsense changes,
  // not the model's data.
  for (int i = 0; i < pd->numconstrs; i++)
    if (M->rowsense[i] != '=' && ub[pd->numvars + i] <= 1e-10) M->rowsense[i] = '=';
  workcounteradd(s.counter, pd->numconstrs);
}

int strongbranchfix(RestartRun &s) {
  Env *env = s.env;
  if (!s.relax || !env->TORV_PAR_SBFIX) return 0;
  // Mode 1 comes from a positive TORV_PAR_IMPLICITEQ, from more than 10000 nodes, or from a stuck
  // search above 1000 nodes. Mode 0 needs a tree and a finite cutoff. In the remaining cases, and
  // for mode 1 when the parameter is 0, the step is not run in that mode; -1 skips it. A stuck run
  // of 5000 nodes with a negative parameter gets mode 1.
  int ie = env->TORV_PAR_IMPLICITEQ, mode = -1;
  double cutoff = getcutoff(s.M);
  bool zero = s.n > 0 && cutoff < 1e100;
  if (ie == 0) mode = zero ? 0 : -1;
  else if (ie > 0 || s.n > 10000) mode = 1;
  else mode = s.stuck && s.n > 1000 ? 1 : zero ? 0 : -1;
  if (mode < 0) return 0;
  int fixed = 0;
  if (int rc = restartsbfix(s.M, s.relax, mode, cutoff, 0.1 * summipwork(s.M), s.counter, &fixed)) return rc;
  // The new fixings may have closed further slacks, so the rows are looked at once more.
  if (fixed > 0) tightrows(s);
  return 0;
}

// The root solved again over the global bounds the tree search proved: its
// bound holds for the whole search, and its reduced costs fix columns
// against the incumbent the tree found.
int resolveroot(RestartRun &s) {
  MipWork *R = s.R, *M = s.M;
  NodeHandle *root = M->root;
  if (!s.relax || !s.relax->lpmodel || !root || !root->data || !root->data->lb) return 0;
  WorkerContext *w0 = R->workers && R->workercount > 0 ? R->workers[0] : nullptr;
  if (int rc = relaxsetnodebounds(root, s.relax, s.counter)) return rc;
  Env *le = s.relax->lpmodel->env;
  int endfac = le->TORV_PAR_SIMPLEXENDFAC;
  // The changed simplex setting is for this solve only. It is put back before rc is tested, so an
  // error cannot leave it in the LP's environment.
  le->TORV_PAR_SIMPLEXENDFAC = std::max(endfac, 1);
  int rc = resolvenodelp(&M->root, s.relax, w0, s.counter);
  le->TORV_PAR_SIMPLEXENDFAC = endfac;
  if (rc) return rc;
  // The solve was given the address of M->root and may have put another node there, so the local
  // pointer is fetched again.
  root = M->root;
  if (!root || !root->data) return 0;
  const NodeLpResult *r = root->data->lpresult;
  bool solved = r && r->lpstatus == TVK_OPTIMAL;
  s.rootsolved = solved;
  // Only an optimal solve gives a bound that may be raised for the whole node set; after any other
  // status the bounds stay and reduced cost fixing is skipped.
  if (solved) raisenodesetbound(R, root->data->bound);
  if ((rc = packnodebasis(root))) return rc;
  setmipstatus(R, checkmiplimits(R, s.counter));
  if (mipstatus(R) != 1 || !solved) return 0;
  return rcfixroot(root, s.relax, nullptr, s.counter);
}

// The rows the node processing took out of the relaxation LP go back in:
// the re-solved root must see every row of the model.
int returndynrows(RestartRun &s) {
  if (!s.relax || !s.relax->lpmodel) return 0;
  Model *lp = s.relax->lpmodel;
  if (!hasdynrows(lp->pdata)) return 0;
  if (int rc = resetdynrows(lp)) return rc;
  return applypendingchanges(lp);
}

// A copy of the relaxation values of node from into the fresh node to: the
// values block (columns, row slacks, reduced costs, duals), its status and
// the bound. n and m are the LP's columns and rows the block was read with.
int copyrelaxvalues(NodeHandle *to, const NodeHandle *from, int n, int m) {
  const NodeData *fd = from->data;
  const NodeLpResult *fr = fd->lpresult;
  NodeData *td = to->data;
  Env *env = mipenv(td->mip);
  if (int rc = newnodelpresult(to)) return rc;
  if (int rc = newsideeffects(to)) return rc;
  NodeLpResult *tr = td->lpresult;
  // One block holds four arrays: with n = 3 and m = 2 it has 11 entries, slack at 3, reduced costs
  // at 5 and duals at 8. Only x owns the memory, so the other pointers must not be freed.
  const size_t len = 2 * static_cast<size_t>(n + m) + 1;
  tr->x = envalloc<double>(env, len);
  if (!tr->x) return OOM;
  tr->slack = tr->x + n;
  // Values and slacks lie next to each other, so one copy of n + m entries covers both.
  std::memcpy(tr->x, fr->x, sizeof(double) * static_cast<size_t>(n + m));
  if (fr->rc && fr->pi) {
    tr->rc = tr->slack + m;
    tr->pi = tr->rc + n;
    std::memcpy(tr->rc, fr->rc, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(tr->pi, fr->pi, sizeof(double) * static_cast<size_t>(m));
  }
  tr->lpstatus = fr->lpstatus;
  tr->itercount = fr->itercount;
  td->lpobj = fd->lpobj;
  td->bound = fd->bound;
  td->estimate = fd->estimate;
  return 0;
}

// After a tree search the incumbent and the re-solved root often lie close:
// a RINS sub-MIP around them on a node of its own, with a small fixing
// share and 5% of the search's work, may improve the incumbent the new
// search starts from. What it finds reaches the search through the node's
// side effects.
int restartrins(RestartRun &s) {
  MipWork *M = s.M;
  Env *env = s.env;
  NodeHandle *root = M->root;
  // Requires a tree behind it and a root solved to optimality in this run. A forced restart has n
  // set to 0 and therefore skips the heuristic.
  if (!(s.n > 0) || !(env->Heuristics > 0) || !s.rootsolved || !root || !root->data) return 0;
  const NodeLpResult *r = root->data->lpresult;
  if (!r || !r->x || !r->slack || !hasincumbentorguide(M)) return 0;
  const ProblemData *lpd = s.relax->lpmodel->pdata;
  struct Fresh {
    Env *env;
    NodeHandle *node = nullptr;
    // Runs on each way out and after the flush below, by which time the solutions found have been
    // handed on from the node's side effects.
    ~Fresh() {
      if (node) releasenode(env, node, nullptr, 0);
    }
  } fresh{mipenv(M)};
  if (int rc = createnode(nullptr, M, &fresh.node)) return rc;
  if (int rc = copyrelaxvalues(fresh.node, root, lpd->numvars, lpd->numconstrs)) return rc;
  static_assert(sizeof(RandState) == sizeof(s.relax->lpmodel->randstate), "random state layout");
  RandState *rand = reinterpret_cast<RandState *>(&s.relax->lpmodel->randstate);
  summipwork(M);
  const double budget = 0.05 * getmipwork(M, -1);
  double obj = 1e100;
  startheurmeters(M->meters, M->heurmeters, HEUR_RINSFIX, s.counter);
  int rc = rinsfixheur(fresh.node, nullptr, rand, 0, nullptr, &obj, s.counter, 0.01, budget);
  // The meters are stopped and the run is counted before rc is looked at, so a failing heuristic
  // does not leave its meter running.
  stopheurmeters(M->meters, M->heurmeters, HEUR_RINSFIX, s.counter);
  countheurrun(M->stats, HEUR_RINSFIX, obj);
  if (rc) return rc;
  return flushsideeffects(fresh.node, nullptr, nullptr, nullptr, s.counter);
}

// An explicit TORV_PAR_PREPROBE other than 1 is used as it is. For 1 the effort follows Presolve:
// 1 gives mode 1; 2, or automatic after a tree search, gives 4; an automatic restart at the root
// gives 3 if restartlevel is 2 and 1 otherwise.
int presolvemode(const RestartRun &s) {
  const Env *env = s.env;
  int m = env->TORV_PAR_PREPROBE;
  if (m != 1) return m;
  if (env->Presolve == 1) return 1;
  if (env->Presolve == 2 || (env->Presolve == -1 && s.n > 0)) return 4;
  return s.M->restartlevel == 2 ? 3 : 1;
}

void restartmessage(RestartRun &s) {
  Env *env = s.env;
  if (s.forced) {
    logprintf(env, env->Presolve == 0 ? "Restarting search from root node...\n"
                                      : "Restarting search with another presolve...\n");
    logprintf(env, "\n");
    return;
  }
  // The counters were already raised for this restart. Equal values mean that each root restart so
  // far came from the presolve hint; in other cases the log is silenced until RestartRun is
  // destroyed.
  if (s.R->treerestarts == 0 && s.R->rootrestarts == s.R->contrestarts) {
    logprintf(env, "Performing another presolve...\n");
    return;
  }
  env->OutputFlag = -1;
}

// The solution of a restart model that presolve removed entirely.
int offerremoved(RestartRun &s) {
  double z = 0;
  if (int rc = offerpresolvedpoint(s.rmodel, s.M, s.counter, &z)) return rc;
  // With the model removed nothing is left to search: a bound of 1e100 makes closetree end the
  // search and restartsearch return without a child.
  s.b = 1e100;
  return 0;
}

// Presolve of the restart model with the record whose bounds it may use.
int presolverestart(RestartRun &s, int *status) {
  MipWork *M = s.M;
  Model *rm = s.rmodel;
  Env *re = rm->env;
  int savedpq = re->PreQLinearize;
  // The callbacks are set aside so that this presolve does not call the user. They are put back at
  // the end even when presolve fails, since the environment may live on in the child.
  Env::CbSlot cb = re->callback, icb = re->intcallback;
  re->PreQLinearize = M->prequad;
  re->callback = nullptr;
  re->intcallback = nullptr;
  int dual = re->DualReductions;
  int rc = presolvemip(rm, presolvemode(s), M, s.counter, status);
  // Dual reductions can leave it open whether a model is infeasible or unbounded. A second
  // presolve without them may settle it, and this matters because the caller closes the tree on
  // that status.
  if (!rc && *status == TVK_INF_OR_UNBD && re->DualReductions != 0) {
    re->DualReductions = 0;
    rc = presolvemip(rm, presolvemode(s), M, s.counter, status);
  }
  re->DualReductions = dual;
  re->PreQLinearize = savedpq;
  re->callback = cb;
  re->intcallback = icb;
  return rc;
}

// The new presolved model's environment obeys the search's termination
// requests and calls its callbacks.
int linkchildenv(RestartRun &s, Model *pre) {
  Env *me = mipenv(s.M), *pe = pre->env;
  // A child that shares the search's environment already has its log, links and callbacks.
  if (pe == me) return 0;
  pe->OutputFlag = s.savedoutput;
  std::atomic<int> *target = me->termlinks[0].load();
  pe->termlinks[0].store(target ? target : &me->termflag);
  pe->termlinks[2].store(me->termlinks[2].load());
  // Lazy rows of the new model are enforced only without dual reductions.
  const ProblemData *pd = pre->pdata;
  bool lazy = false;
  for (int i = 0; pre->lazy && i < pd->numconstrs && !lazy; i++) lazy = pre->lazy[i] > 0;
  if (lazy && pe->DualReductions != 0) pe->DualReductions = 0;
  if (int rc = installcb(pe, pre, nullptr, nullptr, nullptr, 0, 0)) return rc;
  return copycallbacks(me, pe, me->cbdata ? me->cbdata->model : pre);
}

void closetree(RestartRun &s) {
  MipWork *R = s.R;
  Env *env = s.env;
  // Worker nodes are returned before the open nodes are counted and pruned, so that both steps see
  // the whole tree.
  for (int k = 0; k < R->workercount && R->workers; k++)
    if (WorkerContext *w = R->workers[k]) returnworkernodes(w);
  R->nodeallowance = s.forced ? 0 : getopennodecount(R);
  R->incnodemark = s.N;
  sampleopennodes(s.M);
  prunenodeset(R, -1e100);
  // The emptied set keeps the bound proved so far, s.b, so that progress is not lost over the
  // restart; it becomes 1e100 when the restart proved that nothing better exists.
  raisenodesetboundto(env, R->nodeset, -1, s.b);
  double rb = s.M->rootpair[1];
  if (s.M->objgran != 0 && rb > -1e100 && getpruneobj(R, 0) - (rb + s.M->objgran) <= 1e-6) R->granflag = 1;
}

void gainrules(RestartRun &s, double f, double J) {
  Env *env = s.env;
  MipWork *R = s.R, *M = s.M;
  // v is the larger root gain of the first and the current record, w the tree's gain over the
  // current root bound, and q the growth of the relaxation. If either record lacks its first root
  // value, v counts as 0.
  double v = std::max(R->rootpair[1] - R->rootpair[0], M->rootpair[1] - M->rootpair[0]);
  if (R->rootpair[0] <= -1e100 || M->rootpair[0] <= -1e100) v = 0;
  double w = M->rootpair[1] > -1e100 ? s.b - M->rootpair[1] : 0;
  double q = getrelaxgrowth(M, s.relax);
  if (env->MIPFocus == 4) {
    resetautocutlevels(nullptr, M);
    return;
  }
  if (env->Cuts == 2) {
    aggressivelevels(env, M);
    return;
  }
  if (env->Cuts == 3) {
    raiseauto(env, M, LVL_CUTAGGPASSES, &Env::CutAggPasses, 5);
    return;
  }
  if (env->Cuts == 0 || env->Cuts == 1 || (env->Cuts == -1 && R->quickdive)) return;
  // f is the number of troubled LPs and J its limit, a tenth of the nodes but at least 10: with
  // 500 nodes more than 50 are too many. The levels then return to automatic and the old cuts are
  // not carried into the child.
  if (f > J) {
    resetautocutlevels(env, M);
    s.carry = false;
    return;
  }
  // The tree gained at most about twice what the root did, so cuts are worth more effort: with v =
  // 3 this holds up to w = 6. If v also exceeds ten times q * w, aggregation cuts are raised
  // further.
  if (w <= 2 * v + 2e-6) {
    raiseauto(env, M, LVL_GOMORYPASSES, &Env::GomoryPasses, -3);
    raiseauto(env, M, LVL_PROJIMPLIED, &Env::ProjImpliedCuts, 1);
    raiseauto(env, M, LVL_DUALIMPLIED, &Env::DualImpliedCuts, 1);
    double w1 = w + 1e-6;
    if (v > 10 * q * w1 + 1e-10) {
      raiseauto(env, M, LVL_CUTAGGPASSES, &Env::CutAggPasses, 5);
      raiseaggregation(env, M);
    }
    return;
  }
  const ProblemData *pd = M->model->pdata;
  int gi = pd->numint - pd->numbin;
  if (pd->numnz > 10.0 * pd->numconstrs && pd->numbin > 10.0 * gi) {
    M->levels[LVL_GOMORYPASSES] = 5;
    return;
  }
  // Branching moved the bound far more than the root did, so the automatic cut levels are reset;
  // if the relaxation also grew by more than q = 0.5, its cuts stay behind.
  resetautocutlevels(env, M);
  if (q > 0.5) s.carry = false;
}

void cutlevels(RestartRun &s) {
  Env *env = s.env;
  MipWork *R = s.R, *M = s.M;
  M->levels[LVL_VARBRANCH] = env->VarBranch;
  double f = R->troubledlps, J = std::max(s.N / 10, 10.0);
  // The restart came from a successful cut-heavy trial, so the families that may have helped it
  // are raised, unless troubled LPs suggest that the cuts are doing harm.
  if (R->trialstate == -1) {
    if (f <= J) {
      raiseauto(env, M, LVL_GOMORYPASSES, &Env::GomoryPasses, -3);
      raiseauto(env, M, LVL_CUTAGGPASSES, &Env::CutAggPasses, 5);
      raiseauto(env, M, LVL_SUBMIP, &Env::SubMIPCuts, 1);
      raiseauto(env, M, LVL_RELSUBMIP, &Env::TORV_PAR_RELSUBMIPCUTS, 1);
      raiseauto(env, M, LVL_PROJIMPLIED, &Env::ProjImpliedCuts, 1);
      raiseauto(env, M, LVL_DUALIMPLIED, &Env::DualImpliedCuts, 1);
    } else {
      gainrules(s, f, J);
    }
    return;
  }
  // A restart at the root has no tree to learn from and changes levels only because of troubled
  // LPs. After a tree search the rules apply at the first tree restart, treerestarts having just
  // become 1, and later again only for troubled LPs.
  if (s.n <= 0) {
    if (f > J) gainrules(s, f, J);
    return;
  }
  if (R->treerestarts == 1 || f > J) gainrules(s, f, J);
}

}  // namespace

// The order matters: the root is solved and columns are fixed while the old record is intact, then
// the counters start a new run, the model is presolved, the tree is closed, and the child is
// created last. A return of 0 does not promise a child, because the search may have ended on the
// way.
int restartsearch(MipWork *first, MipRelax *relax, WorkCounter *counter) {
  MipWork *R = firstof(first);
  RestartRun s{R, currentof(first), relax, counter, mipenv(R)};
  s.savedoutput = s.env->OutputFlag;
  Env *env = s.env;
  MipWork *M = s.M;
  s.b = getbestbound(R, 0);
  s.N = mipnodes(R);
  s.n = runnodes(R);
  // Stuck means that the bound has not risen above the first root value and no incumbent exists;
  // strongbranchfix then works harder.
  s.stuck = s.b < R->rootpair[0] + 1e-10 && getincumbentobj(R) > 1e97;
  R->fixmark = 0;
  // The exchange reads and clears the request in one step, so a request set by another thread is
  // served once and not lost. Setting n to 0 makes the rest treat this as a root restart.
  if (R->restartforced.exchange(0, std::memory_order_acq_rel) != 0) {
    s.forced = true;
    s.n = 0;
  }
  // The workers' sub-MIP models and searches belong to the tree about to be closed, so they are
  // released before the root is solved again.
  for (int k = 0; k < R->workercount && R->workers; k++)
    if (WorkerContext *w = R->workers[k]) {
      freesubmipmodel(env, w);
      freesubmipsearch(env, w);
    }
  if (int rc = returndynrows(s)) return rc;
  if (int rc = resolveroot(s)) return rc;
  if (mipstatus(R) != 1) return 0;
  if (int rc = restartrins(s)) return rc;
  tightrows(s);
  if (int rc = strongbranchfix(s)) return rc;
  // Fixings that pruned the root end the search here.
  if (mipstatus(R) != 1) return 0;
  setmipstatus(R, checkmiplimits(R, counter));
  if (mipstatus(R) != 1) return 0;

  R->restarts++;
  if (s.forced) R->forcedrestarts++;
  if (s.n <= 0) {
    R->rootrestarts++;
    if (M->presolve && M->presolve->restarthint) R->contrestarts++;
  } else {
    // A tree restart clears the root counters, which gives the new run its full allowance of root
    // restarts again.
    R->rootrestarts = R->contrestarts = R->forcedrestarts = 0;
    R->treerestarts++;
  }
  // From here runnodes and the dive picks count from zero, which deciderestart relies on for its
  // thresholds.
  R->runstartnodes = s.N;
  R->runstartpicks = R->divecounter;
  R->childavg = 0;
  R->finishedcount = 0;

  int status = 0;
  // When a helper has already presolved the restart model, its result is taken over and no
  // presolve runs here. Clearing the record's pointers moves ownership to the run, whose
  // destructor frees what remains.
  if (M->helpermodel) {
    s.premodel = M->helpermodel;
    s.prerec = M->helperpresolve;
    M->helpermodel = nullptr;
    M->helperpresolve = nullptr;
  } else {
    if (int rc = buildrestartmodel(R, 0, 1, 0, &s.rmodel, counter)) return rc;
    restartmessage(s);
    if (int rc = presolverestart(s, &status)) return rc;
  }
  if (presolvelimitstop(R, status)) return 0;
  // The restart model keeps every solution better than the incumbent, so its infeasibility means
  // that the incumbent cannot be improved.
  if (status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) s.b = 1e100;
  else if (status != 0) return 0;
  else if (s.rmodel && !s.rmodel->presolved)
    if (int rc = offerremoved(s)) return rc;
  closetree(s);
  if (s.b >= 1e100) return 0;
  cutlevels(s);
  if (s.n > 0) M->restartmark = 0;
  // Gains add up along the parent records: 3 here on top of 5 from the parent gives 8.
  M->boundgain = (M->rootpair[1] > -1e100 ? s.b - M->rootpair[1] : 0) + (M->parent ? M->parent->boundgain : 0);
  // The child takes the presolved model and its record from a carrier:
  // the restart model, or the record's own model holding the helper's
  // copy for the time of the call.
  Model *carrier = s.rmodel;
  Model *savedpre = nullptr;
  PresolveRec *savedrec = nullptr;
  if (s.premodel) {
    carrier = M->model;
    // The record's own presolve pointers are saved for the time of the call and put back straight
    // after it, before rc is tested; otherwise an error would leave the helper's model attached to
    // it.
    savedpre = carrier->presolved;
    savedrec = carrier->presolverec;
    carrier->presolved = s.premodel;
    carrier->presolverec = s.prerec;
    s.premodel = nullptr;
    s.prerec = nullptr;
  }
  int rc = linkchildenv(s, carrier->presolved);
  MipWork *child = nullptr;
  if (!rc) rc = createmipwork(carrier, M, s.carry ? 1 : 0, 1, &child, counter);
  if (carrier == M->model) {
    // Whatever the child did not take goes with the run.
    s.premodel = carrier->presolved;
    s.prerec = carrier->presolverec;
    carrier->presolved = savedpre;
    carrier->presolverec = savedrec;
  }
  if (rc) return rc;
  if (s.carry && M->savedcuts) {
    if (int rc = addcutlisttopool(child, M->savedcuts, counter)) return rc;
  }
  if (R->treerestarts > 0 && s.n > 0) setpcostreliability(child->pcosts[0], -10);
  return 0;
}

}  // namespace tvk

namespace tvk {

namespace {

// The record of the model's MIP search (null: none).
MipWork *searchof(Model *model) {
  Model *c = model->presolved ? model->presolved : model;
  MipWork *w = c->mipwork ? c->mipwork : model->mipwork;
  return w ? firstof(w) : nullptr;
}

// Callers pass null for figures they do not want.
template <class T> void put(T *p, T v) {
  if (p) *p = v;
}

}  // namespace

int getmipprogress(Model *model, int *cols, double *objective, double *bound, double *unrounded, double *openbound,
                   double *nodes, double *opennodes, int *cuts, double *restartnodes, double *iters, double *itermark,
                   int *varbranch, double *step, double *objcon, double *work) {
  if (model->remote > 0)
    return remotegetmipstate(model, cols, objective, bound, unrounded, openbound, nodes, opennodes, cuts,
                             restartnodes, iters, itermark, varbranch, step, objcon, work);
  const MipResult *r = model->mipresult;
  if (!r) return TVK_ERROR_DATA_NOT_AVAILABLE;
  put(objective, r->objval);
  put(bound, r->objbound);
  put(unrounded, r->objboundc);
  put(nodes, r->nodecount);
  put(opennodes, r->opennodecount);
  put(iters, r->itercount);
  put(itermark, r->itercount0);
  MipWork *R = searchof(model);
  // The search record is gone but its result remains: the stored values are reported, and fields
  // that only a running search knows get neutral ones such as -1 columns and 0 cuts.
  if (!R) {
    put(cols, -1);
    put(openbound, r->objboundc);
    put(cuts, 0);
    put(restartnodes, -1.0);
    put(varbranch, -1);
    put(step, 0.0);
    put(objcon, 0.0);
    if (work)
      for (int k = 0; k < NUM_PHASE_METERS; k++) work[k] = 0.0;
    return 0;
  }
  MipWork *M = currentof(R);
  put(cols, M->model->pdata->numvars);
  put(openbound, getbestbound(R, 0));
  // Columns, cuts and the branching level come from the current record, while bound, nodes and
  // work belong to the first one.
  put(cuts, M->cutpool ? M->cutpool->relaxlist.count : 0);
  put(restartnodes, R->incnodemark);
  put(varbranch, M->levels[LVL_VARBRANCH]);
  put(step, R->objgran);
  put(objcon, R->model->pdata->objcon);
  if (work)
    for (int k = 0; k < NUM_PHASE_METERS; k++) work[k] = R->meters[k].work;
  return 0;
}

int setmipprogress(Model *model, const double *work, double nodes, double restartnodes, double iters) {
  if (model->remote > 0) return remotesetmipstate(model, work, nodes, restartnodes, iters);
  MipWork *R = searchof(model);
  if (!R) return 0;
  setmipnodes(R, nodes);
  R->incnodemark = restartnodes;
  R->simplexiters = iters;
  if (work)
    for (int k = 0; k < NUM_PHASE_METERS; k++) R->meters[k].work = work[k];
  // The meters were written directly, so the stored total is cleared and summed again; otherwise
  // it would still reflect the work before the change.
  R->totalwork = 0;
  summipwork(R);
  return 0;
}

// Returns independent copies of the presolve records, newest first, as the walk goes from the
// current record to its parents. The caller owns both the array and the records; a search without
// presolve gives a count of 0 and a valid array.
int copypresolvechain(Model *model, int *count, PresolveRec ***out) {
  *count = 0;
  *out = nullptr;
  if (model->remote > 0) return remotegetpresolverecs(model, count, out);
  MipWork *R = searchof(model);
  if (!R) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  int n = 0;
  for (MipWork *w = currentof(R); w; w = w->parent) n += w->presolve != nullptr;
  PresolveRec **recs = envzalloc<PresolveRec *>(env, static_cast<size_t>(n) + 1);
  if (!recs) return OOM;
  int k = 0, rc = 0;
  for (MipWork *w = currentof(R); w && !rc; w = w->parent) {
    if (!w->presolve) continue;
    uint64_t len = presolverecsize(w->presolve);
    MipBuf<unsigned char> bytes(env);
    if (!bytes.alloc(static_cast<size_t>(len), 0)) {
      rc = OOM;
      break;
    }
    // Writing a record to bytes and reading it back gives a copy that shares no memory with the
    // search.
    if (!(rc = writepresolverec(w->presolve, bytes.p))) rc = readpresolverec(env, bytes.p, len, &recs[k]);
    // Counted only after a successful read, so the cleanup below frees exactly the finished
    // copies.
    if (!rc) k++;
  }
  if (rc) {
    for (int j = 0; j < k; j++) freepresolverec(env, &recs[j]);
    envfree(env, recs);
    return rc;
  }
  *count = k;
  *out = recs;
  return 0;
}

}  // namespace tvk
