// Single-scenario sub-models of a scenario search: each slot holds a copy
// of the searched model with one indicator fixed to 1, solved as an
// ordinary MIP in slices of work while the search's work share allows.
// Their solutions go to the search, their bounds raise the scenario's own
// bound, and a scenario whose sub-model closed its gap counts as closed by
// them, which steers the share.
#include <algorithm>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int CANNOT_MAP = 20000;
// Seed offset of the sub-models against the search's seed.
constexpr int SUBMODEL_SEED_OFFSET = 7919;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

MipWork *topof(MipWork *mip) { return mip->top ? mip->top : mip; }

// Slots the current thread count of the search uses.
int usedslots(const MipWork *mip, const ScenSearch *S) {
  const MipWork *T = mip->top ? mip->top : mip;
  int used = T->activeworkers > 0 ? T->activeworkers : 1;
  return std::min(used, S->nslots);
}

// Sub-models run for a search with more than one scenario open after the
// root, unless TORV_PAR_SINGLESCENARIO is 0.
bool submodelson(MipWork *mip) {
  const ScenSearch *S = mip->scensearch;
  return S && S->openafterroot > 1 && mipenv(mip)->TORV_PAR_SINGLESCENARIO != 0;
}

int statusof(Model *sub, int *status) { return TVKgetintattr(handle(sub), "Status", status); }

// An objective attribute in the minimisation sense; false when the model
// has none.
bool objattr(Model *sub, const char *name, double *value) {
  double v = 0;
  if (TVKgetdblattr(handle(sub), name, &v)) return false;
  *value = sub->pdata->modelsense == -1 ? -v : v;
  return true;
}

// The objective value of the sub-model's incumbent, 1e100 when none.
double objvalof(Model *sub) {
  double v = 1e100;
  return objattr(sub, "ObjVal", &v) && v < 1e100 ? v : 1e100;
}

int setindicatorlb(Model *sub, int col, double value) {
  if (int rc = TVKsetdblattrelement(handle(sub), "LB", col, value)) return rc;
  return TVKupdatemodel(handle(sub));
}

int makesubmodel(MipWork *mip, int k, WorkCounter *counter, Model **out) {
  Env *env = mipenv(mip);
  Model *sub = nullptr;
  if (int rc = dupmodel(mip->model, nullptr, &sub)) return rc;
  // The copy is solved as an ordinary MIP.
  sub->pdata->markbeg = 0;
  sub->pdata->marklen = 0;
  Env *se = sub->env;
  setsubmipparams(se, env, 0, counter, 1e100, 1e100, 1e100);
  inheritterminate(se, env);
  se->MIPGap = env->MIPGap;
  se->MIPGapAbs = env->MIPGapAbs;
  se->Seed = static_cast<int>((static_cast<int64_t>(env->Seed) + SUBMODEL_SEED_OFFSET) % (int64_t{1} << 31));
  se->TORV_PAR_PREPROBE = 1;
  se->TORV_PAR_INFPROOF = -1;
  se->TORV_PAR_DUALDEGENMOVES = -1;
  se->submiplevel = 0;
  int rc = TVKupdatemodel(handle(sub));
  if (!rc && k == 0 && hasactivecallback(env)) rc = forwardcallback(mip->model, sub);
  if (rc) {
    freemodelinternal(&sub);
    return rc;
  }
  *out = sub;
  return 0;
}

// Frees the slot for another scenario; ended marks a run that gave up
// the slot without closing its scenario.
int releaseslot(MipWork *mip, ScenSlot &slot, bool ended) {
  int first = 0;
  scenindicators(mip->model->pdata, &first);
  if (int rc = resetmodel(slot.model, 1)) return rc;
  if (int rc = setindicatorlb(slot.model, first + slot.scenario, 0.0)) return rc;
  if (ended) mip->scensearch->runs[slot.scenario]++;
  slot.scenario = -1;
  return 0;
}

// The share of the search's work the sub-models may use: fixed by the
// parameter when positive, else the more, the more scenarios they closed
// for their work.
double workshare(MipWork *mip) {
  double p = mipenv(mip)->TORV_PAR_SINGLESCENARIO;
  if (p > 0) return p;
  int K = scenindicators(mip->model->pdata);
  double W11 = getmipwork(mip, METER_SCENSUBMIP), C16 = getstatsum(mip, STAT_SCENCLOSED);
  double W = getmipwork(mip, -1);
  double e = (W11 + 1e9) / (C16 + 0.1) * K;
  if (W - W11 > 1) e /= W - W11;
  double f = 1 / (e + 0.1);
  return f < 1 ? 0.8 * f + 0.1 : 0.9;
}

// The vector v (in the top record's space, of length n) in mip's space; a
// vector presolve cannot express gives *ok false.
int fromtopspace(MipWork *mip, const double *v, double *out, bool *ok, WorkCounter *counter) {
  int partial = 0;
  *ok = false;
  int rc = crushtopsol(mip, v, topof(mip)->model->pdata->numvars, out, &partial, counter);
  if (rc == CANNOT_MAP) return 0;
  if (rc) return rc;
  *ok = !partial;
  return 0;
}

// An original-space vector (of the model the top record's presolve starts
// from) in mip's space.
int fromoriginal(MipWork *mip, const double *v, double *out, bool *ok, WorkCounter *counter) {
  int partial = 0;
  *ok = false;
  int rc = crushmipsol(mip, v, nullptr, out, &partial, counter);
  if (rc == CANNOT_MAP) return 0;
  if (rc) return rc;
  *ok = !partial;
  return 0;
}

// A pool entry of the top record in mip's space.
int entryvector(MipWork *mip, const PoolEntry &e, double *out, bool *ok, WorkCounter *counter) {
  *ok = false;
  if (!e.sol) return 0;
  MipWork *T = topof(mip);
  Env *env = mipenv(mip);
  const double *dense = nullptr;
  double *tofree = nullptr;
  if (int rc = densesol(env, &e, &dense, &tofree, T->model->pdata->numvars)) return rc;
  int rc = 0;
  if (dense) rc = fromtopspace(mip, dense, out, ok, counter);
  else if (e.sol->orig) rc = fromoriginal(mip, e.sol->orig, out, ok, counter);
  envfree(env, tofree);
  return rc;
}

// First start: the scenario's incumbent, else the search's best solution
// fitted to the scenario.
int firststart(MipWork *mip, int s, double *x, double *value, bool *ok, WorkCounter *counter) {
  *ok = false;
  MipWork *T = topof(mip);
  const SolutionPool *P = T->solpool;
  if (!P) return 0;
  int ts = mip->scenariomap ? mip->scenariomap[s] : s;
  if (ts >= 0 && ts < P->scencount && P->scen[ts].obj < 1e100) {
    *value = P->scen[ts].obj;
    return entryvector(mip, P->scen[ts], x, ok, counter);
  }
  if (getsolcount(T) <= 0 || P->incumbent < 0) return 0;
  if (int rc = entryvector(mip, P->entries[P->incumbent], x, ok, counter)) return rc;
  if (*ok) {
    fitstarttoscen(mip->model, x, s);
    *value = P->entries[P->incumbent].obj;
  }
  return 0;
}

// Second start: the first user MIP start, fitted to the scenario.
int secondstart(MipWork *mip, int s, double *x, double *value, bool *ok, WorkCounter *counter) {
  *ok = false;
  const Model *orig = topof(mip)->origmodel;
  if (!orig || orig->nmipstarts <= 0 || !orig->mipstarts || !orig->mipstarts[0]) return 0;
  if (int rc = fromoriginal(mip, orig->mipstarts[0], x, ok, counter)) return rc;
  if (!*ok) return 0;
  fitstarttoscen(mip->model, x, s);
  return evalobj(mip->model, x, value);
}

}  // namespace

// ---- Starts -----------------------------------------------------------------------

void fitstarttoscen(const Model *model, double *x, int s) {
  const ProblemData *pd = model->pdata;
  int first = 0, K = scenindicators(pd, &first);
  if (s < 0 || s >= K) return;
  for (int t = 0; t < K; t++) x[first + t] = t == s ? 1.0 : 0.0;
  int z = first + s;
  const RowMatrix *rm = nullptr;
  if (getrowmatrix(model->env, const_cast<ProblemData *>(pd), &rm) || !rm) return;
  for (int64_t e = pd->vbeg[z]; e < pd->vbeg[z] + pd->vlen[z]; e++) {
    int i = pd->vind[e];
    if (rm->rowend[i] - rm->rowbeg[i] != 2) continue;
    double az = pd->vval[e], av = 0;
    int v = -1;
    for (int64_t f = rm->rowbeg[i]; f < rm->rowend[i]; f++)
      if (rm->rowind[f] != z) {
        v = rm->rowind[f];
        av = rm->rowval[f];
      }
    if (v < 0 || av == 0) continue;
    // Rows are read as <= rows: a '>' row kept as loaded is turned round.
    double sign = pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
    az *= sign;
    av *= sign;
    double bound = (sign * pd->rhs[i] - az) / av;
    if (pd->sense[i] == '=') x[v] = bound;
    else if (av > 0) x[v] = std::min(x[v], bound);
    else x[v] = std::max(x[v], bound);
  }
}

int setscenstarts(MipWork *mip, Model *sub, int s, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  MipBuf<double> a(env), b(env);
  if (!a.alloc(static_cast<size_t>(n) + 1, 0.0) || !b.alloc(static_cast<size_t>(n) + 1, 0.0)) return OOM;
  double *starts[2] = {a.p, b.p}, values[2] = {1e100, 1e100};
  bool have[2] = {false, false};
  if (int rc = firststart(mip, s, a.p, &values[0], &have[0], counter)) return rc;
  if (int rc = secondstart(mip, s, b.p, &values[1], &have[1], counter)) return rc;
  double *list[2];
  double listed[2];
  int count = 0;
  for (int i = 0; i < 2; i++)
    if (have[i]) {
      list[count] = starts[i];
      listed[count++] = values[i];
    }
  if (count == 2 && listed[0] > listed[1] + 1e-10) std::swap(list[0], list[1]);
  if (count == 0) return 0;
  TVKmodel *h = handle(sub);
  if (int rc = TVKsetintattr(h, "NumStart", count)) return rc;
  for (int i = 0; i < count; i++) {
    if (int rc = TVKsetintparam(TVKgetenv(h), "StartNumber", i)) return rc;
    if (int rc = TVKsetdblattrarray(h, "Start", 0, n, list[i])) return rc;
  }
  return TVKupdatemodel(h);
}

// ---- Assignment, runs and collection -------------------------------------------------

int slotscenario(const MipWork *mip, int k) {
  const ScenSearch *S = mip->scensearch;
  if (!S || k < 0 || k >= S->nslots || !S->slots[k].model) return -1;
  return S->slots[k].scenario;
}

int assignscensubmips(MipWork *mip, WorkCounter *counter) {
  ScenSearch *S = mip->scensearch;
  if (!S) return 0;
  if (!submodelson(mip)) {
    S->share = 0;
    return 0;
  }
  Env *env = mipenv(mip);
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  const double *gub = getglobalub(mip);
  int used = usedslots(mip, S);
  bool anyfree = false;
  for (int k = 0; k < used; k++) {
    ScenSlot &slot = S->slots[k];
    if (slot.scenario >= 0 && gub[first + slot.scenario] < 0.5)
      if (int rc = releaseslot(mip, slot, false)) return rc;
    anyfree |= slot.scenario < 0;
  }
  if (anyfree) {
    MipBuf<uint8_t> marked(env);
    if (!marked.alloc(static_cast<size_t>(K) + 1, 0)) return OOM;
    int left = K;
    for (int s = 0; s < K; s++) {
      if (!(gub[first + s] < 0.5) && S->runs[s] <= 2) continue;
      marked[s] = 1;
      left--;
    }
    for (int k = 0; k < used; k++)
      if (S->slots[k].scenario >= 0 && !marked[S->slots[k].scenario]) {
        marked[S->slots[k].scenario] = 1;
        left--;
      }
    for (int k = 0; k < used && left > 0; k++) {
      ScenSlot &slot = S->slots[k];
      if (slot.scenario >= 0) continue;
      if (!slot.model)
        if (int rc = makesubmodel(mip, k, counter, &slot.model)) return rc;
      int s = S->next % K;
      while (marked[s]) s = (s + 1) % K;
      S->next = (s + 1) % K;
      if (int rc = setindicatorlb(slot.model, first + s, 1.0)) return rc;
      if (int rc = setscenstarts(mip, slot.model, s, counter)) return rc;
      slot.scenario = s;
      marked[s] = 1;
      left--;
    }
  }
  S->minbudget = 1e8;
  for (int k = 0; k < used; k++) {
    int st = 0;
    if (S->slots[k].model && !statusof(S->slots[k].model, &st) && st == TVK_LOADED) {
      S->minbudget += topof(mip)->rootwork / 5;
      break;
    }
  }
  S->share = workshare(mip);
  return 0;
}

int runscensubmip(Env *, MipWork *mip, WorkerContext *worker, NodeHandle *node, int k, WorkTimer *meters,
                  WorkCounter *counter) {
  ScenSearch *S = mip->scensearch;
  int s = slotscenario(mip, k);
  if (s < 0) return 0;
  ScenSlot &slot = S->slots[k];
  Model *sub = slot.model;
  int st = 0;
  if (int rc = statusof(sub, &st)) return rc;
  if (st != TVK_LOADED && st != TVK_TIME_LIMIT) return 0;
  double budget = S->share * getmipwork(mip, -1) - getmipworkdelta(mip, meters, METER_SCENSUBMIP, counter);
  if (S->minbudget > budget) return 0;
  sub->env->TORV_PAR_VTIMESOFTLIMIT = (counter ? counter->work : 0.0) + budget;
  double old = objvalof(sub);
  if (st == TVK_LOADED && !(old < 1e100))
    if (int rc = setscenstarts(mip, sub, s, counter)) return rc;
  worktimerstart(&meters[METER_SCENSUBMIP], counter);
  int rc = solvemodel(sub, counter);
  worktimerstop(&meters[METER_SCENSUBMIP], counter);
  if (rc) return rc;
  double now = objvalof(sub);
  if (!(now < old - 1e-10)) return 0;
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(n) + 1, 0.0)) return OOM;
  if ((rc = TVKgetdblattrarray(handle(sub), "X", 0, n, x.p))) return rc;
  if (worker && node) return addheursol(node, worker, x.p, SCEN_SUBMIP_CODE, nullptr, counter, now);
  envfreep(env, &slot.saved);
  slot.saved = x.p;
  x.p = nullptr;
  slot.savedobj = now;
  return 0;
}

int collectscensubmips(MipWork *mip, WorkCounter *counter) {
  ScenSearch *S = mip->scensearch;
  if (!S) return 0;
  Env *env = mipenv(mip);
  int first = 0;
  scenindicators(mip->model->pdata, &first);
  for (int k = 0; k < S->nslots; k++) {
    ScenSlot &slot = S->slots[k];
    if (!slot.saved) continue;
    int out = 0;
    int rc = addmipsol(mip, nullptr, slot.saved, 0, SCEN_SUBMIP_CODE, 1, &out, counter);
    envfreep(env, &slot.saved);
    if (rc) return rc;
  }
  for (int k = 0; k < S->nslots; k++) {
    ScenSlot &slot = S->slots[k];
    int s = slotscenario(mip, k);
    if (s < 0) continue;
    int st = 0;
    if (int rc = statusof(slot.model, &st)) return rc;
    if (st == TVK_LOADED) continue;
    bool settled = st == TVK_OPTIMAL || st == TVK_INFEASIBLE || st == TVK_UNBOUNDED || st == TVK_TIME_LIMIT;
    if (settled) {
      double c = 1e100;
      getscenariocutoff(mip, s, &c, nullptr);
      double o = objvalof(slot.model), b = 1e100;
      if (c <= o && (st == TVK_INFEASIBLE || objattr(slot.model, "ObjBound", &b))) {
        raisescenariobound(mip, s, b);
        if (c <= b || isgapclosed(env, o, b)) mip->stats[STAT_SCENCLOSED] += 1;
      }
    }
    if (st == TVK_TIME_LIMIT && getglobalub(mip)[first + s] > 0.5) continue;
    if (int rc = releaseslot(mip, slot, true)) return rc;
  }
  return 0;
}

}  // namespace tvk
