// Search helpers: complete searches of copies of the current model with
// other settings, run beside the root. Each helper's own search publishes
// solutions, global bound changes, cuts and proven bounds into its record
// (single-producer, single-consumer logs), and the main thread takes them
// at work marks, only what was stamped at or below its own work.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "heuristics/submip.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/roothelper.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/crush.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "solve/scenariosearch.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The owner's effective levels the helper's root takes over, in the
// order of SearchHelper::cutlevels.
constexpr int HELPER_LEVELS[HELPER_CUT_LEVELS] = {
    LVL_COVER,    LVL_CLIQUE,   LVL_PROJIMPLIED, LVL_MIR,     LVL_FLOWCOVER,  LVL_FLOWPATH,
    LVL_GOMORYPASSES, LVL_CUTAGGPASSES, LVL_MIXING, LVL_SUBMIP, LVL_RELSUBMIP, LVL_ZEROHALF,
    LVL_NETWORK,  LVL_SYMM,     LVL_WEAKSYMM,    LVL_PAIRVAR, LVL_WIDESPLIT,  LVL_INFPROOF,
    LVL_STRONGCG, LVL_RLT,      LVL_RELAXLIFT,   LVL_BQP,     LVL_PSD,        LVL_DUALIMPLIED,
};

// Families a helper's root never separates after it took the owner's
// levels over.
constexpr int HELPER_OFF_LEVELS[] = {LVL_IMPLIED,  LVL_GUBCOVER, LVL_MIPSEP,      LVL_KNAPSACK,
                                     LVL_CUT1,     LVL_MODK,     LVL_LIFTPROJECT, LVL_CUTLIFT};

// Types whose root overwrites its cut levels with the owner's in prepsearchhelperroot; the others
// keep the levels their own settings gave them.
bool takesparentlevels(int type) { return type == 1 || type == 4 || type == 5 || type == 6 || type == 10; }
// Types 8 and 9 fix columns that are free for the owner. Bound changes and cuts derived under such
// fixings stay with the helper, while solutions remain valid for the owner and are still shared.
bool ownfixings(int type) { return type == 8 || type == 9; }

// The restart counters are read from this record, and several of the share functions publish only
// when called for it, so that nested searches do not write into the helper's logs.
MipWork *firstrecord(MipWork *mip) { return mip->top ? mip->top : mip; }

bool smallmodel(const ProblemData *pd) {
  // An example: 100000 rows, 200000 columns and 500000 nonzeros give 2.5e6 + 7.4e6 + 12e6 = 21.9e6
  // and count as small; with 700000 nonzeros the sum is 26.7e6 and they do not. The double factors
  // keep the products from overflowing int.
  return 25.0 * pd->numconstrs + 37.0 * pd->numvars + 24.0 * static_cast<double>(pd->numnz) <= 25e6;
}

// The automatic type of the r-th new helper, 0 for an empty slot.
int autotype(MipWork *mip, int r) {
  MipWork *T = firstrecord(mip);
  const ProblemData *pd = mip->model->pdata;
  int K = scenindicators(pd);
  int U = K > 1 ? K : 0;
  // With three scenarios the ranks 0 to 2 become type 9, and rank 3 falls through to the rules
  // below. A single scenario gets no such helper.
  if (U > 1 && r < U) return 9;
  int W = T->treerestarts;
  if (W > 0) {
    // After the first tree restart rank 1 depends on whether the root was restarted and the pool
    // holds cuts; after later ones it gets type 4 like the ranks other than 2.
    if (W == 1 && r == 1) {
      bool poolcuts = mip->cutpool && mip->cutpool->poollist.count > 0;
      return T->rootrestarts > 0 && poolcuts ? 3 : 6;
    }
    return r == 2 ? 10 : 4;
  }
  if (!smallmodel(pd)) return 0;
  // Before any tree restart the ranks 0, 1, 2, 3 of a small model get the types 2, 5, 10, 2.
  return r == 1 ? 5 : r == 2 ? 10 : 2;
}

void zerocutfamilies(Env *e) {
  // A family parameter missing from this list keeps the value the copy came with, so a new cut
  // family has to be added here as well if types 2 and 3 are to run without it.
  for (int32_t *p : {&e->GomoryPasses, &e->CoverCuts, &e->CliqueCuts, &e->ImpliedCuts, &e->ProjImpliedCuts,
                     &e->DualImpliedCuts, &e->MIRCuts, &e->StrongCGCuts, &e->FlowCoverCuts, &e->GUBCoverCuts,
                     &e->FlowPathCuts, &e->MIPSepCuts, &e->TORV_PAR_TVKCUT1, &e->InfProofCuts, &e->RLTCuts,
                     &e->RelaxLiftCuts, &e->BQPCuts, &e->PSDCuts, &e->LiftProjectCuts, &e->TORV_PAR_SYMMCUT,
                     &e->TORV_PAR_WEAKSYMMCUTS, &e->TORV_PAR_PAIRVARCUT, &e->MixingCuts, &e->MasterKnapsackCuts,
                     &e->SubMIPCuts, &e->TORV_PAR_RELSUBMIPCUTS, &e->ZeroHalfCuts, &e->ModKCuts, &e->NetworkCuts,
                     &e->TORV_PAR_WIDESPLITCUTS})
    *p = 0;
}

void cuttail(Env *e, const Env *parent, const MipWork *T) {
  // The value -1 means the owner left the choice open; an explicit setting is not overridden. The
  // two families below are switched off whatever the owner chose.
  if (parent->TORV_PAR_CLOSECUTS == -1 && T->treerestarts > 0) e->TORV_PAR_CLOSECUTS = 1;
  if (parent->TORV_PAR_CUTBASIS == -1) e->TORV_PAR_CUTBASIS = 1;
  e->MasterKnapsackCuts = 0;
  e->TORV_PAR_WIDESPLITCUTS = 0;
}

// The settings of a helper's type on top of the common ones.
void typesettings(Env *e, const Env *parent, const MipWork *T, int type) {
  // Runs after commonsettings and relies on it, because some cases replace values set there: type
  // 10 turns Presolve back on and type 7 sets its own TORV_PAR_ASPIRE. Where the owner has Cuts or
  // CutPasses at 0, types that would raise them leave that 0 alone.
  switch (type) {
    case 1:
    case 4:
    case 5:
    case 6:
      if (parent->Cuts != 0) e->Cuts = 1;
      cuttail(e, parent, T);
      if (type == 5 && parent->CutPasses != 0) e->CutPasses = 3;
      if (type == 6 && parent->CutPasses != 0) e->CutPasses = 10;
      break;
    case 2:
    case 3:
      e->Cuts = 0;
      zerocutfamilies(e);
      e->CutPasses = 0;
      break;
    case 7:
      if (parent->Cuts != 0) e->Cuts = 2;
      e->Heuristics = 0;
      e->TORV_PAR_ASPIRE = 0.01;
      if (parent->TORV_PAR_CUTBASIS == -1) e->TORV_PAR_CUTBASIS = 1;
      break;
    case 10:
      e->Presolve = 2;
      e->DualReductions = 0;
      if (parent->TORV_PAR_AGEQ != 0) e->TORV_PAR_AGEQ = 1;
      if (parent->Cuts != 0) e->Cuts = 1;
      cuttail(e, parent, T);
      break;
    default:
      break;
  }
}

// The copy of the owner's model with its global bounds; null on failure.
int copywithglobals(SearchHelper *h, Model **out) {
  MipWork *M = h->owner;
  Model *copy = nullptr;
  if (int rc = dupmodel(M->model, nullptr, &copy)) return rc;
  ProblemData *cp = copy->pdata;
  const double *glb = getgloballb(M), *gub = getglobalub(M);
  // The owner's search may have tightened bounds since the model was loaded; the copy starts from
  // the tightened ones, so the helper need not find them again.
  if (glb && gub)
    for (int j = 0; j < cp->numvars; j++) cp->lb[j] = glb[j], cp->ub[j] = gub[j];
  if (isnonlinear(copy) && M->origvtype && cp->vtype)
    std::memcpy(cp->vtype, M->origvtype, static_cast<size_t>(cp->numvars));
  // On failure the copy is freed here and *out stays as the caller set it. Both callers start with
  // null, which is how abandon knows that there is no model left to free.
  if (int rc = addlazyrowstocopy(copy, M)) {
    freemodelinternal(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

int setstart(Model *copy, MipWork *M) {
  // Having no incumbent is no error; the helper then simply begins without a start.
  if (!hasincumbent(M) || !getincumbentx(M)) return 0;
  int n = copy->pdata->numvars;
  return n > 0 ? TVKsetdblattrarray(handle(copy), "Start", 0, n, getincumbentx(M)) : 0;
}

// The owner's root basis and cuts for the helper's root (not for type 10).
int takerootstate(SearchHelper *h, Model *copy) {
  MipWork *M = h->owner;
  Env *env = mipenv(M);
  const NodeData *d = M->root ? M->root->data : nullptr;
  // When the function leaves here, or below for lack of a basis, rootcolstat stays null and
  // issearchhelpercopy answers 0, so the helper's root is not treated as one that continues from
  // the owner's.
  if (!d || h->type == 10) return 0;
  int n = M->model->pdata->numvars;
  int32_t *cs = d->colstat, *rs = d->rowstat;
  MipBuf<int32_t> unpacked(env);
  // The root may hold its basis only in packed form. It is unpacked into one buffer, the n column
  // statuses first and the row statuses behind them.
  if (!cs && d->packedbasis && d->basisrows >= 0) {
    if (!unpacked.alloc(static_cast<size_t>(n) + d->basisrows + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
    unpackbasisbits(n, d->basisrows, d->packedbasis, unpacked.p, unpacked.p + n);
    cs = unpacked.p;
    rs = unpacked.p + n;
  }
  if (!cs || !rs) return 0;
  int rows = d->basisrows;
  // One block serves both arrays: with n = 5 and 3 rows the row statuses start at entry 5. Only
  // rootcolstat is ever freed; rootrowstat points into it.
  h->rootcolstat = envalloc<int32_t>(env, static_cast<size_t>(n) + rows + 1);
  if (!h->rootcolstat) return TVK_ERROR_OUT_OF_MEMORY;
  h->rootrowstat = h->rootcolstat + n;
  std::memcpy(h->rootcolstat, cs, sizeof(int32_t) * static_cast<size_t>(n));
  std::memcpy(h->rootrowstat, rs, sizeof(int32_t) * static_cast<size_t>(rows));
  h->rowstatcount = rows;
  if (!M->cutpool) return 0;
  int k = 0;
  int32_t *beg = nullptr, *ind = nullptr, *types = nullptr, *orig = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sen = nullptr;
  int rc = getpoolcuts(env, nullptr, M, h->type == 3 ? 2 : 1, &k, &beg, &ind, &val, &sen, &rhs, &types, &orig);
  if (!rc && k > 0) rc = setpoolcuts(copy, k, beg, ind, val, sen, rhs, types, orig, 0);
  // The arrays are freed on the success and the error path alike, so nothing may return between
  // getpoolcuts and this loop.
  for (void *p : {static_cast<void *>(beg), static_cast<void *>(ind), static_cast<void *>(val),
                  static_cast<void *>(sen), static_cast<void *>(rhs), static_cast<void *>(types),
                  static_cast<void *>(orig)})
    envfree(env, p);
  return rc;
}

void commonsettings(SearchHelper *h, Env *e, const Env *parent) {
  MipWork *T = firstrecord(h->owner);
  const ProblemData *pd = h->owner->model->pdata;
  e->OutputFlag = -1;
  // The copy runs on a pool thread, where the user's callback and log functions must not be
  // called.
  e->callback = nullptr;
  e->logcb = nullptr;
  e->logcbdata = nullptr;
  resetsublimits(e);
  resetterminate(e);
  // Without presolve the helper's search keeps the column order of the copy, which is what lets
  // ownercol pass an index through unchanged. Type 10 presolves again and needs the mapping there.
  e->Presolve = 0;
  e->PreQLinearize = 0;
  e->Threads = 1;
  e->VarBranch = 1;
  e->TORV_PAR_MIPLIM = 1e100;
  e->DegenMoves = 0;
  // Position and restart count make the seeds of neighbouring helpers and of successive rounds
  // differ: owner seed 0, position 3 and one restart give 0 + 3 + 1 + 1912 = 1916.
  e->Seed = parent->Seed + h->position + T->restarts + 1912;
  e->NoRelHeurTime = 0;
  e->NoRelHeurWork = 0;
  e->TORV_PAR_UNDERCOVERHEUR = 0;
  e->NLPHeur = 0;
  e->StartNumber = 0;
  e->PartitionPlace = 0;
  e->TORV_PAR_AGEQ = 0;
  e->TORV_PAR_DUMP = 0;
  e->Disconnected = 0;
  if (h->r % 2 == 0) e->TORV_PAR_ASPIRE = 0.0001;
  if (pd->numqconstrs > 0 && pd->numbilinear == 0) e->NonConvex = 1;
  e->Symmetry = 0;
}

void finish(SearchHelper *h, int rc) {
  // The order matters. A waiter that sees done reads result and the final work without further
  // synchronisation, so both must be written before the release store of done.
  h->result = rc;
  h->work.store(h->counter.work, std::memory_order_release);
  h->done.store(1, std::memory_order_release);
}

// Ends a helper whose copy could not be prepared, with the error rc.
void abandon(SearchHelper *h, Model *copy, int rc) {
  // h->copy was not set and started stays 0 on this path. The wait in startsearchhelpers also
  // accepts done, and the error surfaces later in syncsearchhelpers.
  if (copy) freemodelinternal(&copy);
  finish(h, rc);
}

// Runs the helper's search on its prepared copy, whose environment holds
// the helper's settings, and publishes its work as it goes.
void runcopy(SearchHelper *h, Model *copy) {
  // The work link and h->copy must be in place before started is stored: the owner tests started
  // first and then uses h->copy to request termination. From that store on the owner resumes and
  // may change its state, so whatever is read from it has to be read earlier.
  linkhelperwork(copy->env, &h->counter, &h->work);
  h->copy = copy;
  h->started.store(1, std::memory_order_release);
  finish(h, solvemodel(copy, &h->counter));
}

void searchhelpermain(void *arg) {
  auto *h = static_cast<SearchHelper *>(arg);
  MipWork *M = h->owner;
  Model *copy = nullptr;
  // Every step up to runcopy happens while the owner waits in startsearchhelpers, so its bounds,
  // basis, cut pool and incumbent can be read here without locks. The first failing step skips the
  // later ones.
  int rc = copywithglobals(h, &copy);
  if (!rc) rc = takerootstate(h, copy);
  if (!rc) rc = setstart(copy, M);
  if (rc) {
    abandon(h, copy, rc);
    return;
  }
  copy->helperlink = h;
  Env *e = copy->env;
  const Env *parent = mipenv(M);
  commonsettings(h, e, parent);
  typesettings(e, parent, firstrecord(M), h->type);
  runcopy(h, copy);
}

// Type 8: the copy with the hinted columns fixed at their hints.
// What a type 9 helper solves: its scenarios in visiting order, each with
// the start the owner's pool keeps for it (null: none).
struct ScenarioTour {
  Env *env;
  int count = 0;
  MipBuf<int32_t> order;
  MipBuf<double *> starts;
  MipBuf<double> incumbent;  // the owner's incumbent, empty without one
  explicit ScenarioTour(Env *e) : env(e), order(e), starts(e), incumbent(e) {}
  ~ScenarioTour() {
    // Only the first count entries own vectors. plantour raises count after an entry is filled, so
    // a tour cut short by an error is still released correctly.
    for (int k = 0; k < count; k++) envfree(env, starts[k]);
  }
};

// The scenarios of a type 9 helper of rank r among o helpers, after R
// restarts of the search: at most ceil(S / o) of them, from S - r - 1 - o R
// downwards in steps of o (modulo S), each step taking the first scenario
// from there on not taken yet. Read before the helper reports started,
// while the owner waits.
int plantour(SearchHelper *h, ScenarioTour *t) {
  MipWork *M = h->owner;
  Env *env = mipenv(M);
  int first = 0, S = scenindicators(M->model->pdata, &first);
  // o is the size of the batch of slots started together, held at 1 or more because it is the
  // divisor below.
  int o = std::max(1, h->endpos - h->firstpos), R = firstrecord(M)->restarts;
  int visits = (S + o - 1) / o, n = M->model->pdata->numvars;
  MipBuf<uint8_t> taken(env);
  if (!taken.alloc(static_cast<size_t>(S) + 1, 0) || !t->order.alloc(static_cast<size_t>(visits) + 1, 0) ||
      !t->starts.alloc(static_cast<size_t>(visits) + 1, nullptr))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < visits && S > 0; k++) {
    // With S = 7, o = 3 and no restart, rank 0 visits 6, 3, 0, and rank 1 visits 5, 2 and then -1,
    // which the double modulo turns into 6. The taken marks belong to this helper alone, so two
    // helpers can share a scenario, as 6 here. After one restart rank 0 begins at 3.
    int i = ((S - h->r - 1 - o * R - k * o) % S + S) % S;
    int tries = 0;
    while (taken[i] && tries++ < S) i = (i + 1) % S;
    if (taken[i]) break;
    taken[i] = 1;
    t->order[t->count] = i;
    const SolutionPool *P = M->solpool;
    // A pool objective of 1e100 marks a scenario without a solution; its start stays null and
    // tourscenarios falls back to the incumbent.
    if (P && i < P->scencount && P->scen[i].obj < 1e100) {
      const double *dense = nullptr;
      double *tofree = nullptr;
      // densesol may hand out a pointer it does not give away, with the part to be freed in
      // tofree. The values are copied because the pool may change once the owner resumes, and
      // tofree is released before the failed allocation is reported.
      if (int rc = densesol(env, &P->scen[i], &dense, &tofree, n)) return rc;
      if (dense) {
        t->starts[t->count] = envalloc<double>(env, static_cast<size_t>(n) + 1);
        if (t->starts[t->count]) std::memcpy(t->starts[t->count], dense, sizeof(double) * static_cast<size_t>(n));
      }
      envfree(env, tofree);
      if (dense && !t->starts[t->count]) return TVK_ERROR_OUT_OF_MEMORY;
    }
    t->count++;
  }
  if (hasincumbent(M) && getincumbentx(M)) {
    if (!t->incumbent.alloc(static_cast<size_t>(n) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(t->incumbent.p, getincumbentx(M), sizeof(double) * static_cast<size_t>(n));
  }
  return 0;
}

// Type 9: one solve of the copy per scenario of the tour, with that
// scenario's indicator fixed to 1; the bounds the search proves then are
// the scenario's (the helper's phase). Stops at an interrupted solve.
int tourscenarios(SearchHelper *h, Model *copy, const ScenarioTour &t) {
  int first = 0;
  scenindicators(h->owner->model->pdata, &first);
  TVKmodel *c = handle(copy);
  int n = copy->pdata->numvars;
  for (int k = 0; k < t.count; k++) {
    int v = t.order[k], col = first + v;
    // An indicator whose upper bound is already 0 belongs to a scenario the copy cannot reach any
    // more, and fixing it to 1 would only make the model infeasible.
    if (copy->pdata->ub[col] < 0.5) continue;
    const double *start = t.starts[k] ? t.starts[k] : t.incumbent.p;
    if (int rc = TVKsetdblattrelement(c, "LB", col, 1.0)) return rc;
    if (start && n > 0)
      if (int rc = TVKsetdblattrarray(c, "Start", 0, n, start)) return rc;
    if (int rc = TVKupdatemodel(c)) return rc;
    // sharebound stamps every bound with this phase, so it must be set before the solve; otherwise
    // a bound that holds for one scenario would be taken as one for the whole model. It returns to
    // -1 between the solves.
    h->phase = v;
    if (int rc = solvemodel(copy, &h->counter)) return rc;
    int status = 0;
    if (int rc = TVKgetintattr(c, "Status", &status)) return rc;
    if (status == STATUS_INTERRUPTED) break;
    // The indicator is released before the next scenario, else two of them would be forced to 1
    // together.
    if (int rc = TVKsetdblattrelement(c, "LB", col, 0.0)) return rc;
    if (int rc = TVKupdatemodel(c)) return rc;
    h->phase = -1;
  }
  return 0;
}

void scenariohelpermain(void *arg) {
  auto *h = static_cast<SearchHelper *>(arg);
  MipWork *M = h->owner;
  Model *copy = nullptr;
  ScenarioTour tour(mipenv(M));
  // The tour is planned before started is reported, because it reads the owner's solution pool and
  // incumbent.
  int rc = h->type == 9 ? plantour(h, &tour) : 0;
  if (!rc) rc = copywithglobals(h, &copy);
  if (!rc && h->type == 8 && M->hintval && M->hintpri) {
    ProblemData *cp = copy->pdata;
    for (int j = 0; j < cp->numvars; j++) {
      double v = M->hintval[j];
      // A column is fixed only when it has a hint (1e101 stands for none), its priority is above 1
      // and the value lies within the copy's bounds up to 1e-6. The others stay free.
      if (v >= 1e101 || M->hintpri[j] <= 1 || v < cp->lb[j] - 1e-6 || v > cp->ub[j] + 1e-6) continue;
      cp->lb[j] = cp->ub[j] = v;
    }
    // A bound proven with hinted columns fixed says nothing about the owner's model, so sharebound
    // is switched off. Type 9 keeps sharing because its bounds carry their scenario.
    h->bdsharing = 0;
  }
  if (!rc) rc = setstart(copy, M);
  if (rc) {
    abandon(h, copy, rc);
    return;
  }
  copy->helperlink = h;
  // These types do not go through commonsettings: Presolve, for one, stays as the copy has it.
  // sharesol therefore has to map solutions back when the search ran on a presolved model.
  Env *e = copy->env;
  const Env *parent = mipenv(M);
  e->OutputFlag = -1;
  e->callback = nullptr;
  e->logcb = nullptr;
  e->logcbdata = nullptr;
  resetsublimits(e);
  e->TORV_PAR_UNDERCOVERHEUR = 0;
  e->NLPHeur = 0;
  resetterminate(e);
  e->Threads = 1;
  e->TORV_PAR_DUMP = 0;
  e->Disconnected = 0;
  // Rank 2 with owner seed 0 gets 2 * 782562 + 23742 = 1588866.
  e->Seed = parent->Seed + h->r * 782562 + 23742;
  e->StartNumber = -1;
  if (h->type == 8) {
    e->PreQLinearize = -2;
    e->TORV_PAR_PREQLINEARSUBMIP = 0;
    e->VarBranch = 1;
    e->TORV_PAR_MIPLIM = 1e100;
    e->DegenMoves = 0;
  }
  if (h->type != 9) {
    runcopy(h, copy);
    return;
  }
  // The same publishing order as in runcopy, but with a series of solves in place of one, after
  // which finish is called once for the whole tour.
  linkhelperwork(copy->env, &h->counter, &h->work);
  h->copy = copy;
  h->started.store(1, std::memory_order_release);
  finish(h, tourscenarios(h, copy, tour));
}

void freehelperrec(Env *env, SearchHelper *h) {
  // May run only when the helper's thread has ended or never began. Entries below the taken
  // counters were released by the take functions; the published ones behind them still belong to
  // the record and are released here.
  for (int k = h->solstaken; k < h->solspublished.load(std::memory_order_acquire); k++) envfree(env, h->sols[k].x);
  for (int k = h->cuttaken; k < h->cutpublished.load(std::memory_order_acquire); k++) freecut(env, &h->cuts[k]);
  // bdstamp and rootrowstat are not freed on their own because they point into bdval and
  // rootcolstat.
  envfree(env, h->bdcol);
  envfree(env, h->bdval);
  envfree(env, h->cuts);
  envfree(env, h->cutstamp);
  envfree(env, h->rootcolstat);
  envfree(env, h->keptmap);
  if (h->copy) {
    h->copy->helperlink = nullptr;
    freemodelinternal(&h->copy);
  }
  envfree(env, h);
}

int allocbuffers(Env *env, SearchHelper *h, int n, int m) {
  // For 500 columns and 200 rows there is room for 1500 bound changes and 1600 cuts. The logs
  // never grow: once one is full, pushbdchg and sharecut drop what follows. After a failed
  // allocation the caller releases the partly filled record.
  h->bdcap = n + 1000;
  h->cutcap = 3 * m + 1000;
  if (h->bdcap > 0) {
    size_t c = static_cast<size_t>(h->bdcap);
    h->bdcol = envalloc<int32_t>(env, c);
    // Values and stamps share one block, the stamps in its second half.
    h->bdval = envalloc<double>(env, 2 * c);
    if (!h->bdcol || !h->bdval) return TVK_ERROR_OUT_OF_MEMORY;
    h->bdstamp = h->bdval + c;
  }
  if (h->cutcap > 0) {
    size_t c = static_cast<size_t>(h->cutcap);
    h->cuts = envalloc<CutRec *>(env, c);
    h->cutstamp = envalloc<double>(env, c);
    if (!h->cuts || !h->cutstamp) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

SearchHelper *searchhelperof(const MipWork *mip) { return mip ? mip->helper : nullptr; }

int hashelperlink(const MipWork *mip) { return searchhelperof(mip) ? 1 : 0; }

int issearchhelpercopy(const MipWork *mip) {
  // The answer turns to 0 once prepsearchhelperroot has used up rootcolstat, so the owner's root
  // state is taken over at most once.
  const SearchHelper *h = searchhelperof(mip);
  return h && mip == firstrecord(const_cast<MipWork *>(mip)) && h->rootcolstat && h->type != 10 ? 1 : 0;
}

int addlazyrowstocopy(Model *copy, MipWork *parent) {
  CutPool *pool = parent->cutpool;
  if (!pool || pool->modellazy.count == 0) return 0;
  Env *env = copy->env;
  // The new rows follow the m0 existing ones, and this offset is what the Lazy attribute is set by
  // at the end.
  int m0 = copy->pdata->numconstrs, added = 0;
  MipBuf<double> val(env);
  for (int k = 0; k < pool->modellazy.count; k++) {
    const CutRec *c = pool->modellazy.cuts[k];
    if (!val.alloc(static_cast<size_t>(c->nnz) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
    // Cuts are stored scaled; a coefficient of 0.5 with scale 4 enters the copy as 2, and the
    // right-hand side is multiplied in the same way.
    for (int t = 0; t < c->nnz; t++) val.p[t] = c->coefs[t] * c->scale;
    if (int rc = TVKaddconstr(handle(copy), c->nnz, c->indices, val.p, c->sense, c->rhs * c->scale, nullptr))
      return rc;
    added++;
  }
  // The added rows must be part of the model before an attribute can be set on them.
  if (int rc = TVKupdatemodel(handle(copy))) return rc;
  MipBuf<int> lazy(env);
  if (!lazy.alloc(static_cast<size_t>(added) + 1, 3)) return TVK_ERROR_OUT_OF_MEMORY;
  return TVKsetintattrarray(handle(copy), "Lazy", m0, added, lazy.p);
}

int startsearchhelpers(MipWork *mip, int type, int count, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (env->LazyConstraints != 0) return 0;
  const int f = mip->searchhelpers.load(std::memory_order_acquire);
  // With two slots in use and count 3 the new helpers go to slots 2 to 4. The batch is cut off at
  // MAX_SEARCH_HELPERS, and endpos - firstpos is the size after that cut.
  const int e = std::min(f + count, MAX_SEARCH_HELPERS);
  const ProblemData *pd = mip->model->pdata;
  MipWork *T = firstrecord(mip);
  for (int j = f; j < e; j++) {
    const int r = j - f;
    int t = type == -1 ? autotype(mip, r) : type;
    mip->shelpers[j] = nullptr;
    if (t >= 1) {
      auto *h = envzalloc<SearchHelper>(env, 1);
      if (!h) return TVK_ERROR_OUT_OF_MEMORY;
      h->owner = mip;
      h->type = t;
      h->firstpos = f;
      h->endpos = e;
      h->position = j;
      h->r = r;
      h->bdsharing = 1;
      h->phase = -1;
      h->earlierbound = -1e100;
      if (mip->parent && T->treerestarts > 0) {
        h->treerestart = 1;
        h->earlierbound = getbestbound(T, 0);
      }
      h->solthreshold = 1e100;
      if (int rc = allocbuffers(env, h, pd->numvars, pd->numconstrs)) {
        freehelperrec(env, h);
        return rc;
      }
      // The helper's counter starts from the owner's, so its stamps lie on the owner's work scale
      // and can be compared with the owner's marks. Started at 0, they would let entries be taken
      // too early.
      if (counter) workcountercopy(&h->counter, counter);
      else workcounterinit(&h->counter, 0);
      h->startwork = h->counter.work;
      h->work.store(h->counter.work);
      summipwork(mip);
      h->rootiters = mip->rootlpiters;
      for (int k = 0; k < HELPER_CUT_LEVELS; k++) h->cutlevels[k] = mip->levels[HELPER_LEVELS[k]];
      h->task = threadpoolsubmit(env, t == 8 || t == 9 ? scenariohelpermain : searchhelpermain, h);
      if (!h->task) {
        // No thread for it: the search goes on with the helpers it has.
        freehelperrec(env, h);
        return 0;
      }
      // The owner stands still until the helper has copied what it needs, or has failed to. Going
      // on earlier would change bounds, pool and root under the helper's reads.
      helperwait(nullptr, [h] {
        return h->started.load(std::memory_order_acquire) != 0 || h->done.load(std::memory_order_acquire) != 0;
      });
      mip->shelpers[j] = h;
    }
    // Stored after the slot is filled, with release order, so a reader that sees the new count
    // also sees the slot. Slots left null because autotype gave 0 are counted too, and each loop
    // over the helpers has to skip them.
    mip->searchhelpers.store(j + 1, std::memory_order_release);
  }
  return 0;
}

void freesearchhelper(MipWork *mip, int slot) {
  SearchHelper *h = mip->shelpers[slot];
  if (!h) return;
  Env *env = mipenv(mip);
  if (h->task) {
    // started is tested before h->copy because the helper writes the copy first and the flag
    // second. The request only shortens the search; the waits below make sure that the thread is
    // gone before the record is freed.
    if (h->started.load(std::memory_order_acquire) && h->copy) requestterminate(h->copy->env);
    helperwait(env, [h] { return h->done.load(std::memory_order_acquire) != 0; });
    threadpoolwait(env, h->task);
    h->task = nullptr;
  }
  freehelperrec(env, h);
  // The count of helpers is not lowered here, so a caller looping over the slots can go on;
  // stopsearchhelpers is what closes the gaps.
  mip->shelpers[slot] = nullptr;
}

void stopsearchhelpers(MipWork *mip, int level) {
  int n = mip->searchhelpers.load(std::memory_order_acquire);
  if (n <= 0) return;
  // Termination is requested from all affected helpers first, so that they wind down at the same
  // time while the second loop waits for them one by one.
  for (int k = 0; k < n; k++) {
    SearchHelper *h = mip->shelpers[k];
    if (h && h->stoplevel <= level && h->task && h->started.load(std::memory_order_acquire) && h->copy)
      requestterminate(h->copy->env);
  }
  int kept = 0;
  for (int k = 0; k < n; k++) {
    SearchHelper *h = mip->shelpers[k];
    // Helpers with a higher stoplevel survive and move to the front. With stop levels 0, none and
    // 2 in three slots and level 1, the first helper is freed, the third moves to slot 0 and the
    // count becomes 1.
    if (h && h->stoplevel <= level) freesearchhelper(mip, k);
    else if (h) mip->shelpers[kept++] = h;
  }
  for (int k = kept; k < n; k++) mip->shelpers[k] = nullptr;
  mip->searchhelpers.store(kept, std::memory_order_release);
}

namespace {

// Stamp limit for bound changes and cuts: nothing published at or after a
// taken solution that the owner did not keep as its cutoff.
double holdlimit(MipWork *mip, const SearchHelper *h, double b) {
  double l = getcutoff(mip), lim = b;
  // Suppose solutions with stamps 100 and 200 and objectives 50 and 40 were taken and the cutoff
  // is 45. The last one beats the cutoff, so the limit falls to 199.5; the one before does not,
  // and the walk stops. Bound changes and cuts stamped 200 or later may rest on that solution and
  // wait. Needs the objectives that takesolutions writes.
  for (int k = h->solstaken - 1; k >= 0 && h->sols[k].objective < l; k--) lim = h->sols[k].stamp - 0.5;
  return lim;
}

int takesolutions(MipWork *mip, SearchHelper *h, double b, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int pub = h->solspublished.load(std::memory_order_acquire);
  while (h->solstaken < pub && h->sols[h->solstaken].stamp <= b) {
    HelperSolution &s = h->sols[h->solstaken];
    double z = 0;
    // The objective is evaluated again in the owner's model, and holdlimit later reads this value.
    // On an error solstaken is not advanced, so the vector is still freed with the record.
    if (int rc = evalobj(mip->model, s.x, &z)) return rc;
    s.objective = z;
    if (mip->root)
      if (int rc = addheursol(mip->root, nullptr, s.x, s.flags | 0x800, nullptr, counter, z)) return rc;
    envfreep(env, &s.x);
    h->solstaken++;
  }
  return 0;
}

int takebdchgs(MipWork *mip, SearchHelper *h, double lim, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int pub = h->bdpublished.load(std::memory_order_acquire), any = 0;
  while (h->bdtaken < pub && h->bdstamp[h->bdtaken] <= lim) {
    int code = h->bdcol[h->bdtaken];
    double v = h->bdval[h->bdtaken];
    char sense = code >= 0 ? '>' : '<';
    // A lower bound is stored as the column and an upper bound as its complement. Column 4 with an
    // upper bound is -5, and column 0 is -1, which a plain minus sign could not tell apart.
    int col = code >= 0 ? code : ~code;
    // For integer columns the bound is rounded inwards with the tolerance: a lower bound of 2.3
    // becomes 3, an upper bound of 4.7 becomes 4, and an upper bound of 2.9999999 stays 3 instead
    // of dropping to 2.
    if (mip->vtype[col] != 'C') v = sense == '<' ? std::floor(v + env->IntFeasTol) : std::ceil(v - env->IntFeasTol);
    if (int rc = addglobalbdchg(mip, col, sense, counter, v)) return rc;
    h->bdtaken++;
    any = 1;
  }
  // An infeasible global domain is the search's own finding, kept in the
  // store; it is no error.
  if (any) flushglobalbdchgs(mip, counter);
  return 0;
}

int takecuts(MipWork *mip, SearchHelper *h, double lim, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int pub = h->cutpublished.load(std::memory_order_acquire);
  while (h->cuttaken < pub && h->cutstamp[h->cuttaken] <= lim) {
    // A reference, so that freecut works on the slot itself. A cut that is passed over is freed
    // and counted as taken too; after an error the slot is left for freehelperrec.
    CutRec *&c = h->cuts[h->cuttaken];
    if (mip->root && !(c->type == 17 && mip->miqcp[0] == 0)) {
      int rc = addsepcut(mip->root, c->nnz, c->indices, c->coefs, c->sense, c->type, c->origin, 0, c->rhs, c->scale,
                         0, counter);
      if (rc) return rc;
    }
    freecut(env, &c);
    h->cuttaken++;
  }
  return 0;
}

void takebounds(MipWork *mip, SearchHelper *h, double b) {
  MipWork *T = firstrecord(mip);
  int pub = h->boundspublished.load(std::memory_order_acquire);
  while (h->boundstaken < pub && h->bounds[h->boundstaken].stamp <= b) {
    const HelperBound &e = h->bounds[h->boundstaken];
    // A negative phase marks a bound on the whole model, any other the scenario it was proven for.
    if (e.phase < 0) {
      raisenodesetbound(T, e.bound);
      if (NodeSet *set = T->nodeset) {
        if (h->type == 2) set->helperbound = e.bound;
        else if (h->type == 8) set->secondarybound = e.bound;
      }
    } else {
      raisescenariobound(mip, e.phase, e.bound);
    }
    h->boundstaken++;
  }
}

}  // namespace

int syncsearchhelpers(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int n = mip->searchhelpers.load(std::memory_order_acquire);
  for (int k = 0; k < n; k++) {
    SearchHelper *h = mip->shelpers[k];
    if (!h) continue;
    double b = counter ? counter->work : 0.0;
    // For nonconvex models the mark is set back: with work 5e8 and a start at 1e8 it is 5e8 - 0.1
    // * 4e8 - 1e7 = 4.5e8. The owner thus waits less for a helper that lags behind.
    if (hasqcornl(mip->model)) b -= 0.1 * (b - h->startwork) + 1e7;
    auto isdone = [h] { return h->done.load(std::memory_order_acquire) != 0; };
    // The helper must be strictly past the mark, since at equal work it could still publish an
    // entry stamped b. With that, what is taken depends on work alone and not on how the threads
    // happened to run.
    helperwait(env, [&] { return isdone() || h->work.load(std::memory_order_acquire) > b; });
    // A helper that ended at work 120 is not finished for a mark of 100: only its entries up to
    // 100 are taken now, and it is dismissed at the first mark of 120 or more.
    bool finished = isdone() && h->work.load(std::memory_order_acquire) <= b;
    if (int rc = takesolutions(mip, h, b, counter)) return rc;
    bool pending = h->bdtaken < h->bdpublished.load(std::memory_order_acquire) ||
                   h->cuttaken < h->cutpublished.load(std::memory_order_acquire);
    if (pending) {
      // Solutions come first because the limit depends on which of them the owner accepted.
      double lim = holdlimit(mip, h, b);
      if (int rc = takebdchgs(mip, h, lim, counter)) return rc;
      if (int rc = takecuts(mip, h, lim, counter)) return rc;
    }
    takebounds(mip, h, b);
    // Judged once it finished below the mark, so that an error ends the
    // search at the same point on every run.
    if (finished) {
      int res = h->result;
      // A matrix that is not positive semidefinite or an interrupted solve costs only this helper;
      // other errors end the owner's search.
      if (res != 0 && res != TVK_ERROR_Q_NOT_PSD && res != STATUS_INTERRUPTED) return res;
    }
    if (finished) freesearchhelper(mip, k);
  }
  return 0;
}

// ---- Publishing on the helper's thread ---------------------------------------

namespace {

// The owner's column of a column of the helper's search, -1 when it has
// none: through the helper's own presolve for type 10, else the same index
// while the search works on a problem of the copy's size.
int ownercol(MipWork *H, const SearchHelper *h, int col) {
  const ProblemData *cp = h->copy->pdata, *hp = H->model->pdata, *op = h->owner->model->pdata;
  int nown = op->numvars;
  // Indices from nown up to nown + numconstrs stand for rows and may pass; whatever lies beyond
  // has no counterpart in the owner.
  if (col < 0 || col >= nown + op->numconstrs) return -1;
  if (h->type == 10 && H->presolve) {
    PresolveRec *rec = H->presolve;
    if (col >= rec->precols || rec->mapcols != rec->origcols) return -1;
    if (!rec->invcolmap && buildpresolveinvmap(mipenv(H), rec)) return -1;
    // The map is built on first use by the helper's thread and kept in the record. It is allocated
    // from the owner's environment because freehelperrec frees it there. If building fails it is
    // filled with -2, which matches no column, so nothing is translated and no second attempt is
    // made.
    if (!h->keptmap) {
      auto *mh = const_cast<SearchHelper *>(h);
      mh->keptmap = envalloc<int32_t>(mipenv(h->owner), static_cast<size_t>(rec->mapcols) + 1);
      if (!mh->keptmap) return -1;
      if (buildkeptcolmap(mipenv(H), rec, mh->keptmap))
        for (int k = 0; k < rec->mapcols; k++) mh->keptmap[k] = -2;
    }
    int j = rec->invcolmap[col];
    if (j < 0 || j >= nown || j >= rec->mapcols) return -1;
    // Only a column the presolve kept unchanged means the same in both.
    if (h->keptmap[j] != col) return -1;
    return j;
  }
  // Without a presolve of its own the helper's search works on the copy;
  // should its problem differ in size nonetheless, no index is trusted.
  if (hp->numvars != cp->numvars || hp->numconstrs != cp->numconstrs) return -1;
  return col;
}

// Every entry is stamped with the work of the helper's own counter, the
// one whose progress the main thread follows: what was published at a work
// at or below a mark is then in the buffer once the published work has
// passed the mark, whichever counter the publishing service was handed.
double stampof(const SearchHelper *h) { return h->counter.work; }

void pushbdchg(SearchHelper *h, int col, char sense, const WorkCounter *, double value) {
  // A relaxed load is enough, as only the helper's thread advances this counter. The release store
  // at the end makes the three fields visible before the new count.
  int k = h->bdpublished.load(std::memory_order_relaxed);
  if (k >= h->bdcap) return;
  h->bdcol[k] = sense == '>' ? col : ~col;
  h->bdval[k] = value;
  h->bdstamp[k] = stampof(h);
  h->bdpublished.store(k + 1, std::memory_order_release);
}

}  // namespace

void sharebdchg(MipWork *mip, int col, char sense, const WorkCounter *counter, double value) {
  SearchHelper *h = searchhelperof(mip);
  // Only the first record of the helper's search may publish, since a nested search can work under
  // restrictions of its own.
  if (!h || mip != firstrecord(mip) || ownfixings(h->type)) return;
  int j = ownercol(mip, h, col);
  if (j < 0) return;
  pushbdchg(h, j, sense, counter, value);
}

void sharepresolvebdchg(SearchHelper *h, int col, char sense, const WorkCounter *counter, double value) {
  // A helper that fixed columns of its own proves bounds under those
  // fixings, which do not hold for the owner.
  if (!h || ownfixings(h->type) || col < 0) return;
  pushbdchg(h, col, sense, counter, value);
}

void sharepresolvedbounds(Model *copy) {
  SearchHelper *h = copy->helperlink;
  PresolveRec *rec = copy->presolverec;
  Model *pre = copy->presolved;
  if (!h || !rec || !pre || !pre->pdata || ownfixings(h->type) || rec->mapcols != rec->origcols) return;
  Env *env = copy->env;
  MipBuf<int32_t> kept(env);
  if (!kept.alloc(static_cast<size_t>(rec->mapcols) + 1, -2) || buildkeptcolmap(env, rec, kept.p)) return;
  const ProblemData *cp = copy->pdata, *pp = pre->pdata;
  // Columns are compared over the range that the presolve map, the copy and the owner have in
  // common.
  int n = std::min({rec->mapcols, cp->numvars, h->owner->model->pdata->numvars});
  for (int j = 0; j < n; j++) {
    int q = kept.p[j];
    if (q < 0 || q >= pp->numvars) continue;
    // Only a real tightening is passed on: with an upper bound of 10 in the copy and 7 after
    // presolve the owner gets 7, while a change within 1e-6 is ignored.
    if (pp->lb[q] > cp->lb[j] + 1e-6) sharepresolvebdchg(h, j, '>', nullptr, pp->lb[q]);
    if (pp->ub[q] < cp->ub[j] - 1e-6) sharepresolvebdchg(h, j, '<', nullptr, pp->ub[q]);
  }
}

int sharecut(MipWork *mip, const CutRec *cut, const WorkCounter *) {
  SearchHelper *h = searchhelperof(mip);
  if (!h || mip != firstrecord(mip) || h->type == 3 || ownfixings(h->type)) return 0;
  int k = h->cutpublished.load(std::memory_order_relaxed);
  if (k >= h->cutcap) return 0;
  Env *env = mipenv(h->owner);
  CutRec *c = nullptr;
  if (int rc = copycut(env, cut, &c)) return rc;
  // The indices are translated in the copied cut, so the helper's own cut is untouched. One column
  // without a counterpart makes the whole cut unusable, and it is dropped without an error.
  for (int t = 0; t < c->nnz; t++) {
    int j = ownercol(mip, h, c->indices[t]);
    if (j < 0) {
      freecut(env, &c);
      return 0;
    }
    c->indices[t] = j;
  }
  h->cuts[k] = c;
  h->cutstamp[k] = stampof(h);
  h->cutpublished.store(k + 1, std::memory_order_release);
  return 0;
}

int sharesol(MipWork *mip, const double *x, int flags, double objective, double) {
  SearchHelper *h = searchhelperof(mip);
  if (!h || mip != firstrecord(mip)) return 0;
  int k = h->solspublished.load(std::memory_order_relaxed);
  // Each published solution must beat the helper's previous one strictly, which keeps the small
  // fixed log for improvements.
  if (k >= HELPER_SOLUTIONS || !(objective < h->solthreshold)) return 0;
  Env *env = mipenv(h->owner);
  int n = h->copy->pdata->numvars;
  double *p = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  // A search on a presolved model has other columns, so x is mapped back to those of the copy
  // before it is stored; otherwise the first n values are taken as they are.
  if (mip->presolve && mip->model != h->copy) {
    if (int rc = uncrushsolrec(env, mip->presolve, x, p, n)) {
      envfree(env, p);
      return rc;
    }
  } else {
    std::memcpy(p, x, sizeof(double) * static_cast<size_t>(n));
  }
  h->sols[k] = HelperSolution{p, objective, stampof(h), flags};
  h->solthreshold = objective;
  h->solspublished.store(k + 1, std::memory_order_release);
  return 0;
}

void sharebound(MipWork *mip, const WorkCounter *, double bound) {
  SearchHelper *h = searchhelperof(mip);
  if (!h || !h->bdsharing) return;
  int k = h->boundspublished.load(std::memory_order_relaxed);
  if (k >= HELPER_BOUNDS) return;
  // The bound is capped at the helper's incumbent, because a finished search may report a value
  // above the best solution.
  double x = std::min(bound, getincumbentobj(mip));
  if (k > 0) {
    const HelperBound &last = h->bounds[k - 1];
    // A repeated bound is skipped unless it rises by more than 1e-10. After a change of phase even
    // a lower one is recorded, since it belongs to another scenario.
    if (last.phase == h->phase && !(x > last.bound + 1e-10)) return;
  }
  h->bounds[k] = HelperBound{x, stampof(h), h->phase};
  h->boundspublished.store(k + 1, std::memory_order_release);
}

int prepsearchhelperroot(MipWork *H, NodeHandle **root, MipRelax *relax, WorkCounter *counter) {
  SearchHelper *h = searchhelperof(H);
  Env *env = mipenv(H);
  int n = H->model->pdata->numvars, nc = h->copy->pdata->numvars;
  int rows = relax->lpmodel->pdata->numconstrs;
  // A problem smaller than the copy cannot carry the owner's statuses. The helper then ends as
  // interrupted, a result syncsearchhelpers does not treat as an error.
  if (n < nc || rows < h->rowstatcount) return STATUS_INTERRUPTED;
  NodeData *d = (*root)->data;
  if (n == nc) {
    int32_t *b = envalloc<int32_t>(env, static_cast<size_t>(n) + rows + 1);
    if (!b) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(b, h->rootcolstat, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(b + n, h->rootrowstat, sizeof(int32_t) * static_cast<size_t>(h->rowstatcount));
    // Rows added since the owner's basis was taken have no status to copy and get 0; with 3 saved
    // and 5 present these are rows 3 and 4.
    for (int i = h->rowstatcount; i < rows; i++) b[n + i] = 0;
    envfree(env, d->colstat);
    envfreep(env, &d->packedbasis);
    d->colstat = b;
    d->rowstat = b + n;
    d->basisrows = rows;
    if (int rc = packnodebasis(*root)) return rc;
    H->rootlpiters = h->rootiters;
  }
  envfreep(env, &h->rootcolstat);
  h->rootrowstat = nullptr;
  // The owner's levels are written first, then the families in HELPER_OFF_LEVELS are set to 0.
  // Both must precede solverelax, which runs the root with them.
  if (takesparentlevels(h->type)) {
    for (int k = 0; k < HELPER_CUT_LEVELS; k++) H->levels[HELPER_LEVELS[k]] = h->cutlevels[k];
    for (int lv : HELPER_OFF_LEVELS) H->levels[lv] = 0;
  }
  int dm = h->type == 1 ? -1 : 0;
  return solverelax(root, nullptr, relax, 1, 0, dm, 0, 0, nullptr, H->cutmeters, nullptr, counter);
}

}  // namespace tvk
