// The general IIS driver: models with integers, SOS, general or quadratic
// constraints, and any model under IISMethod 1. It never reads a basis:
// the candidate set comes from the bounds and force flags, a warm start
// from the trivial sweep or from the IIS of the continuous relaxation, and
// the filter phases shrink it by feasibility tests of reduced copies.
#include <climits>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "iis/iis.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "iis/iiswork.h"
#include "model/callback.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int64_t SEED_OFFSET = 233;
constexpr int OBS_CAPACITY = 10000;
constexpr int WINDOW_S = 20;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

struct General {
  Model *model;
  Env *env;
  WorkCounter *counter;
  IisRun run;
  IisArray<int32_t> confirmed, candidates, snapshot, scores;
  IisArray<IisObs> obs;
  IisArray<double> wins, winp;
  bool excluded = false, anyforced = false, finished = false;
  int64_t oldseed = 0;
};

int32_t forceof(const int32_t *force, int k) { return force ? force[k] : -1; }

// The candidate set: finite bounds that the type does not imply, and every
// constraint, less what a force flag of 0 excludes; a flag of 1 confirms.
void buildcandidates(General &w) {
  Model *model = w.model;
  const ProblemData *pd = model->pdata;
  IisRun &r = w.run;
  double ft = w.env->FeasibilityTol;
  int32_t *cand = w.candidates.data(), *conf = w.confirmed.data();
  for (int j = 0; j < r.n; j++) {
    bool bin = pd->vtype && pd->vtype[j] == 'B';
    double lb = pd->lb[j], ub = pd->ub[j];
    int bits = 0;
    if (lb > ft || (!bin && lb > -1e30)) bits |= 1;
    if (ub < 1 - ft || (!bin && ub < 1e30)) bits |= 2;
    for (int side = 1; side <= 2; side++) {
      if (!(bits & side)) continue;
      int32_t f = forceof(side == 1 ? model->iislbforce : model->iisubforce, j);
      if (f == 0) bits &= ~side, w.excluded = true;
      else if (f == 1) conf[j] |= side, w.anyforced = true;
    }
    cand[j] = bits;
  }
  const int32_t *forces[4] = {model->iisconstrforce, model->iissosforce, model->iisqconstrforce,
                              model->iisgenconstrforce};
  int counts[4] = {r.m, r.s, r.q, r.g};
  int64_t at = r.n;
  for (int kind = 0; kind < 4; kind++)
    for (int i = 0; i < counts[kind]; i++, at++) {
      int32_t f = forceof(forces[kind], i);
      cand[at] = f == 0 ? 0 : 1;
      if (f == 0) w.excluded = true;
      else if (f == 1) conf[at] = 1, w.anyforced = true;
    }
}

// A stored IIS that uses an excluded element cannot be a warm start.
void dropstaleiis(General &w) {
  IisResult *iis = w.model->iisresult;
  if (!w.excluded || !iis) return;
  if (iis->nmembers != w.run.N) {
    dropiisresult(w.model);
    return;
  }
  for (int64_t k = 0; k < w.run.N; k++)
    if (iis->members[k] & ~w.candidates[k]) {
      dropiisresult(w.model);
      return;
    }
}

void warnpwlfunctions(General &w) {
  const ProblemData *pd = w.model->pdata;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *c = pd->genconstrs[i];
    if (!isgenfunctype(c->type)) continue;
    if (c->FuncNonlinear == 0 || (c->FuncNonlinear == -1 && w.env->FuncNonlinear == 0)) {
      logprintf(w.env, "\nWarning: PWL approximation of function constraints may cause unreliable IIS result!\n");
      return;
    }
  }
}

// The model's solution information goes, its IIS stays.
int resetkeepingiis(General &w) {
  IisResult *keep = w.model->iisresult;
  w.model->iisresult = nullptr;
  int rc = resetmodel(w.model, 0);
  w.model->iisresult = keep;
  // The reset restarts the random stream; the run keeps its own.
  setmodelseed(w.model, SEED_OFFSET, nullptr);
  return rc;
}

// Whether the model is infeasible. *go is false when the run ends here
// without an IIS (a limit, or a status other than infeasible).
int initialstatus(General &w, bool *go) {
  Model *model = w.model;
  *go = false;
  int st = 0;
  if (int rc = TVKgetintattr(handle(model), "Status", &st)) return rc;
  if (!w.excluded && st == TVK_INFEASIBLE) {
    double nodes = 0;
    if (TVKgetdblattr(handle(model), "NodeCount", &nodes)) nodes = 0;
    w.run.initialnodes = nodes;
    *go = true;
    return 0;
  }
  if (int rc = resetkeepingiis(w)) return rc;
  logprintf(w.env, "IIS computation: initial model status unknown, solving to determine model status\n");
  int result = 0, suberr = 0;
  double nodes = 0;
  if (int rc = testsubset(model, nullptr, w.candidates.data(), -1, 1, 0, 1, &result, 1e100, &suberr, &nodes,
                          w.counter))
    return rc;
  if (checklimits(w.env, w.counter)) return 0;
  w.run.initialnodes = nodes;
  if (result == TVK_INFEASIBLE) {
    model->status = TVK_INFEASIBLE;
    *go = true;
    return 0;
  }
  if (result == TVK_OPTIMAL) {
    if (suberr == TVK_ERROR_Q_NOT_PSD) {
      setmodelerror(model, suberr, 0, "Q matrix is not positive semi-definite (PSD).");
      return suberr;
    }
    if (suberr == TVK_ERROR_QCP_EQUALITY_CONSTRAINT) {
      setmodelerror(model, suberr, 0, "Quadratic equality constraints are non-convex.");
      return suberr;
    }
    setmodelerror(model, TVK_ERROR_IIS_NOT_INFEASIBLE, 0, "Cannot compute IIS on a feasible model");
    return TVK_ERROR_IIS_NOT_INFEASIBLE;
  }
  if (!w.excluded) model->status = result;
  return 0;
}

// The members after a sweep that found nothing: every candidate, less the
// rows the sweep showed can take part in no IIS.
void candidatesasmembers(General &w, int32_t *mem) {
  for (int64_t k = 0; k < w.run.N; k++) {
    if (k < w.run.n) mem[k] = w.candidates[k];
    else if (mem[k] == -1) mem[k] = w.confirmed[k] ? w.candidates[k] : 0;
    else mem[k] = w.candidates[k];
  }
}

// The trivial sweep; *done when its set is the answer.
int trivialstart(General &w, bool *done, bool *relaxation) {
  Model *model = w.model;
  int32_t *mem = iismembers(model);
  *done = false;
  int nb = 0, nc = 0;
  if (int rc = trivialiis(w.env, model, 1, mem, w.excluded ? w.candidates.data() : nullptr, &nb, &nc)) return rc;
  *relaxation = w.env->TORV_PAR_IISRELAXATION != 0;
  if (nb + nc == 0) {
    candidatesasmembers(w, mem);
    printiisprogress(model, w.confirmed.data(), w.run.guesses, 0, &w.run.progress, w.counter);
    if (!*relaxation) mergeiis(model, w.confirmed.data(), nullptr);
    return 0;
  }
  int same = 1;
  if (w.anyforced) mergeiis(model, w.confirmed.data(), &same);
  if (same) {
    std::memcpy(w.confirmed.data(), mem, sizeof(int32_t) * static_cast<size_t>(w.run.N));
    model->iisresult->minimal = 1;
    *done = true;
    return 0;
  }
  printiisprogress(model, w.confirmed.data(), w.run.guesses, 0, &w.run.progress, w.counter);
  return 0;
}

struct RelaxGuard {
  Model *m = nullptr;
  ~RelaxGuard() { freemodelinternal(&m); }
};

// The continuous relaxation without objective or quadratic constraints,
// solved; null when it is not infeasible.
int solverelaxation(General &w, RelaxGuard &g) {
  if (int rc = relaxmodelinternal(w.model, &g.m)) return rc;
  Model *relax = g.m;
  TVKmodel *h = handle(relax);
  int n = relax->pdata->numvars, q = relax->pdata->numqconstrs;
  int rc = 0;
  if (n > 0) {
    IisArray<double> zero;
    if (!zero.alloc(w.env, static_cast<size_t>(n))) return TVK_ERROR_OUT_OF_MEMORY;
    rc = TVKsetdblattrarray(h, "Obj", 0, n, zero.data());
  }
  if (!rc) rc = TVKdelq(h);
  if (!rc && q > 0) {
    IisArray<int> all;
    if (!all.alloc(w.env, static_cast<size_t>(q))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < q; i++) all[i] = i;
    rc = TVKdelqconstrs(h, q, all.data());
  }
  if (!rc) rc = applypendingchanges(relax);
  if (rc) return rc;
  relax->env->OutputFlag = 0;
  inheritterminate(relax->env, w.env);
  return solvemodel(relax, w.counter);
}

// Takes the IIS of the continuous relaxation as the starting set. *done
// when IISMethod 3 reports it as it is.
int relaxationstart(General &w, bool *done) {
  *done = false;
  int method = w.env->IISMethod;
  if (method == 1 || method == 2) return 0;
  RelaxGuard g;
  if (int rc = solverelaxation(w, g)) return rc;
  Model *relax = g.m;
  IisRun &r = w.run;
  if (relax->status != TVK_INFEASIBLE && relax->status != TVK_INF_OR_UNBD) return 0;
  if (relax->pdata->numvars != r.n || relax->pdata->numconstrs != r.m) return 0;
  int rc = computelpiis(relax, w.counter);
  if (rc == TVK_ERROR_NUMERIC || rc == TVK_ERROR_IIS_NOT_INFEASIBLE) rc = 0;
  if (rc) return rc;
  const IisResult *got = relax->iisresult;
  if (relax->status != TVK_INFEASIBLE || !got || !got->members) return 0;
  int32_t *mem = iismembers(w.model);
  int64_t nm = static_cast<int64_t>(r.n) + r.m;
  if (w.excluded)
    for (int64_t k = 0; k < nm; k++)
      if (got->members[k] & ~mem[k]) return 0;
  const ProblemData *pd = w.model->pdata;
  double ft = w.env->FeasibilityTol;
  for (int64_t k = 0; k < r.N; k++) mem[k] = k < nm ? got->members[k] : 0;
  for (int j = 0; j < r.n; j++) {
    if (!pd->vtype || pd->vtype[j] != 'B') continue;
    if (pd->lb[j] <= ft) mem[j] &= ~1;
    if (pd->ub[j] >= 1 - ft) mem[j] &= ~2;
  }
  if (w.anyforced) mergeiis(w.model, w.confirmed.data(), nullptr);
  if (method == 3) {
    w.model->status = TVK_INFEASIBLE;
    *done = true;
  }
  return 0;
}

int allocrun(General &w) {
  IisRun &r = w.run;
  size_t N = static_cast<size_t>(r.N);
  int cap = std::max(2, WINDOW_S / (4 * r.T));
  if (!w.scores.alloc(w.env, N) || !w.obs.alloc(w.env, OBS_CAPACITY) || !w.wins.alloc(w.env, WINDOW_S) ||
      !w.winp.alloc(w.env, static_cast<size_t>(cap)))
    return TVK_ERROR_OUT_OF_MEMORY;
  r.scores = w.scores.data();
  r.ring.rec = w.obs.data();
  r.ring.cap = OBS_CAPACITY;
  r.winS.rec = w.wins.data();
  r.winS.cap = WINDOW_S;
  r.winP.rec = w.winp.data();
  r.winP.cap = cap;
  return 0;
}

// The filter from the current members down to an irreducible set (or as
// far as the limits allow), verified at the end when checking is on.
int filter(General &w) {
  Model *model = w.model;
  IisRun &r = w.run;
  if (int rc = buildrowmatrix(model)) return rc;
  printiisprogress(model, w.confirmed.data(), r.guesses, 0, &r.progress, w.counter);
  int32_t *mem = iismembers(model);
  if (w.env->TORV_PAR_IISCHECK != 0 && r.N > 0) {
    r.snapshot = w.snapshot.data();
    std::memcpy(r.snapshot, mem, sizeof(int32_t) * static_cast<size_t>(r.N));
  }
  if (int rc = propagatecandidates(model, w.confirmed.data(), 0, w.counter)) return rc;
  if (int rc = propagatecandidates(model, w.confirmed.data(), 1, w.counter)) return rc;
  if (int rc = allocrun(w)) return rc;
  if (int rc = runiisphases(r)) return rc;
  if (r.snapshot)
    if (int rc = recheckiis(model, r.snapshot, nullptr, w.counter)) return rc;
  printiisprogress(model, w.confirmed.data(), r.guesses, 1, &r.progress, w.counter);
  model->status = TVK_INFEASIBLE;
  return 0;
}

void summary(General &w) {
  int cmin, cmax, bmin, bmax;
  countiis(w.model, w.confirmed.data(), &cmin, &cmax, &bmin, &bmax);
  logprintf(w.env, "\n");
  if (cmin == cmax && bmin == bmax) {
    w.model->iisresult->minimal = 1;
    logprintf(w.env, "IIS computed: %d constraints, %d bounds\n", cmin, bmin);
  } else {
    w.model->iisresult->minimal = 0;
    logprintf(w.env, "Non-minimal IIS computed: %d constraints, %d bounds\n", cmax, bmax);
  }
  w.finished = true;
}

int setup(General &w) {
  Model *model = w.model;
  const ProblemData *pd = model->pdata;
  IisRun &r = w.run;
  r.model = model;
  r.env = w.env;
  r.counter = w.counter;
  r.n = pd->numvars;
  r.m = pd->numconstrs;
  r.s = pd->numsos;
  r.q = pd->numqconstrs;
  r.g = pd->numgenconstrs;
  int64_t N = static_cast<int64_t>(r.n) + r.m + r.s + r.q + r.g;
  if (N > INT_MAX || 2 * static_cast<int64_t>(r.n) > INT_MAX) return TVK_ERROR_EXCEED_2B_NONZEROS;
  r.N = N;
  r.T = std::max(1, getthreadcount(w.env));
  size_t size = static_cast<size_t>(N);
  if (!w.confirmed.alloc(w.env, size) || !w.candidates.alloc(w.env, size) || !w.snapshot.alloc(w.env, size))
    return TVK_ERROR_OUT_OF_MEMORY;
  r.confirmed = w.confirmed.data();
  return 0;
}

// Everything between the set-up and the summary; *summarise when the run
// reached an answer.
int drive(General &w, bool *summarise) {
  Model *model = w.model;
  IisRun &r = w.run;
  *summarise = false;
  setpollcallback(model);
  if (canreuseiis(model)) {
    for (int64_t k = 0; k < r.N; k++) w.confirmed[k] = 3;
    *summarise = true;
    return 0;
  }
  if (r.g > 0) warnpwlfunctions(w);
  buildcandidates(w);
  dropstaleiis(w);
  bool go = false;
  if (int rc = initialstatus(w, &go)) return rc;
  if (!go) return 0;
  r.lastnodes = r.initialnodes;
  bool kept = model->iisresult != nullptr;
  if (!kept && !(model->iisresult = newiisresult(w.env, r.N))) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = copyiisforces(model, model->iisresult)) return rc;
  bool done = false;
  if (kept) {
    printiisprogress(model, w.confirmed.data(), r.guesses, 0, &r.progress, w.counter);
    if (w.anyforced) mergeiis(model, w.confirmed.data(), nullptr);
  } else {
    bool relaxation = false;
    if (int rc = trivialstart(w, &done, &relaxation)) return rc;
    if (!done && relaxation)
      if (int rc = relaxationstart(w, &done)) return rc;
  }
  if (!done)
    if (int rc = filter(w)) return rc;
  if (int rc = model->iisresult->cberror) return rc;
  *summarise = true;
  return 0;
}

}  // namespace

int computemipiis(Model *model, WorkCounter *counter) {
  General w{model, model->env, counter, {}, {}, {}, {}, {}, {}, {}, {}};
  setmodelseed(model, SEED_OFFSET, &w.oldseed);
  int rc = setup(w);
  bool summarise = false;
  if (!rc) rc = drive(w, &summarise);
  if (!rc && summarise) summary(w);
  setmodelseed(model, w.oldseed, nullptr);
  if (!w.finished) dropiisresult(model);
  setinternalcallback(w.env, nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace tvk
