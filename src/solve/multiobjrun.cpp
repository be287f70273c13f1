// The run record of a multi-objective optimisation and the steps that its
// MIP and LP paths share: pass objectives, the hierarchical blend, the
// initial presolve, pass environments, per-pass results and log lines.
#include "solve/multiobjrun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/attrset.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/rowcrush.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/objnparams.h"

namespace tvk {

namespace {

// Priorities must lie strictly between these two sentinels, since nextlevel compares with strict
// signs on both sides.
constexpr int32_t ABOVE_ALL = 2000000001;  // start of the level scan
constexpr int32_t NO_LEVEL = -2000000001;  // no priority left below the bound
constexpr double TINY_OBJ = 1e-13;
constexpr int NAME_CHARS = 18;

double sensefactor(const Model *model) { return model->pdata->modelsense == -1 ? -1.0 : 1.0; }

template <class T> int allocfill(Env *env, T **p, int n, T value) {
  *p = envalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!*p) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < n; i++) (*p)[i] = value;
  return 0;
}

template <class T> int copyarray(Env *env, T **to, const T *from, int n) {
  *to = envalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!*to) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(*to, from, sizeof(T) * static_cast<size_t>(n));
  return 0;
}

void freepassarrays(Env *env, PassResults *p) {
  envfreep(env, &p->itercount);
  envfreep(env, &p->mipgap);
  envfreep(env, &p->nodecount);
  envfreep(env, &p->objbound);
  envfreep(env, &p->objval);
  envfreep(env, &p->opennodecount);
  envfreep(env, &p->runtime);
  envfreep(env, &p->status);
  envfreep(env, &p->work);
}

int copypassarrays(Env *env, PassResults *to, const PassResults &from, int n) {
  int rc = copyarray(env, &to->itercount, from.itercount, n);
  if (!rc) rc = copyarray(env, &to->mipgap, from.mipgap, n);
  if (!rc) rc = copyarray(env, &to->nodecount, from.nodecount, n);
  if (!rc) rc = copyarray(env, &to->objbound, from.objbound, n);
  if (!rc) rc = copyarray(env, &to->objval, from.objval, n);
  if (!rc) rc = copyarray(env, &to->opennodecount, from.opennodecount, n);
  if (!rc) rc = copyarray(env, &to->runtime, from.runtime, n);
  if (!rc) rc = copyarray(env, &to->status, from.status, n);
  if (!rc) rc = copyarray(env, &to->work, from.work, n);
  return rc;
}

// The largest priority strictly below bound among the objectives; NO_LEVEL
// when none is left.
int32_t nextlevel(const ProblemData *pd, int32_t bound) {
  int32_t next = NO_LEVEL;
  for (int i = 0; i < pd->numobj; i++) {
    int32_t v = pd->objnpriority[i];
    if (v < bound && v > next) next = v;
  }
  return next;
}

// Adds weight times objective o's row to dense (n entries).
int addobjrow(Model *model, int o, double weight, double *dense) {
  ProblemData *pd = model->pdata;
  double *row = nullptr;
  int rc = arraysetopenrow(model->env, pd->objn, o, 0, &row);
  if (rc) return rc;
  int n = std::min(pd->numvars, pd->objn->n);
  for (int j = 0; j < n; j++) dense[j] += weight * row[j];
  arraysetcloserow(pd->objn, &row);
  return 0;
}

// The weighted sum of the objectives of priority level into dense, with
// their weighted constant; the objectives found go to map when given.
int levelsum(Model *model, int32_t level, int32_t *map, int pass, double *dense, double *con, int *count,
             int *first) {
  ProblemData *pd = model->pdata;
  std::fill(dense, dense + pd->numvars, 0.0);
  *con = 0.0;
  *count = 0;
  for (int i = 0; i < pd->numobj; i++) {
    if (pd->objnpriority[i] != level) continue;
    double w = pd->objnweight[i];
    if (int rc = addobjrow(model, i, w, dense)) return rc;
    *con += w * pd->objncon[i];
    // This record is what lets passtolerances find the objectives of a pass later.
    // blendhierarchical passes no map and so leaves it alone.
    if (map) map[i] = pass;
    if ((*count)++ == 0) *first = i;
  }
  return 0;
}

// The objective's display text: "(name)" with the name cut to 18
// characters, "(weighted)" for a level of several objectives, empty for
// one unnamed objective.
void displayname(const ProblemData *pd, int count, int first, char *name) {
  name[0] = '\0';
  if (count > 1) {
    std::snprintf(name, 21, "(weighted)");
    return;
  }
  const char *s = pd->objnames ? pd->objnames[first] : nullptr;
  // 18 characters, two parentheses and the terminating null make 21, so name needs at least that
  // much room.
  if (s && s[0]) std::snprintf(name, 21, "(%.*s)", NAME_CHARS, s);
}

// Zero objective coefficients and constant on the copy, applied.
int clearobjective(Model *copy) {
  int n = copy->pdata->numvars;
  double *zero = envzalloc<double>(copy->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!zero) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(copy->env, zero);
  int rc = n > 0 ? chgobj(copy, 0, n, nullptr, zero) : 0;
  if (!rc) rc = chgobjcon(copy, 0.0);
  return rc ? rc : applypendingchanges(copy);
}

// The crushed objective (presolved columns, zero elsewhere) and constant
// on the presolved model.
int installcrushed(Model *pre, const int32_t *ind, const double *val, int count, double con) {
  int n = pre->pdata->numvars;
  double *dense = envzalloc<double>(pre->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!dense) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(pre->env, dense);
  // Entries for the same column add up, and indices outside the presolved columns are dropped. The
  // whole objective is then written, so nothing of the previous pass remains.
  for (int k = 0; k < count; k++)
    if (ind[k] >= 0 && ind[k] < n) dense[ind[k]] += val[k];
  int rc = n > 0 ? chgobj(pre, 0, n, nullptr, dense) : 0;
  if (!rc) rc = chgobjcon(pre, con);
  return rc ? rc : applypendingchanges(pre);
}

struct SavedPresolveParams {
  int presolve, dualreductions, precrush;
  double cutoff, vtimelimit, timelimit, worklimit;
  void save(const Env *e) {
    presolve = e->Presolve;
    dualreductions = e->DualReductions;
    precrush = e->PreCrush;
    cutoff = e->Cutoff;
    vtimelimit = e->TORV_PAR_VTIMELIMIT;
    timelimit = e->TimeLimit;
    worklimit = e->WorkLimit;
  }
  void restore(Env *e) const {
    e->Presolve = presolve;
    e->DualReductions = dualreductions;
    e->PreCrush = precrush;
    e->Cutoff = cutoff;
    e->TORV_PAR_VTIMELIMIT = vtimelimit;
    e->TimeLimit = timelimit;
    e->WorkLimit = worklimit;
  }
};

int runpresolve(Model *copy, int lp, WorkCounter *counter, int *outcome) {
  *outcome = 0;
  if (lp) return presolvelp(copy, counter, outcome, 0);
  return presolvemip(copy, copy->env->TORV_PAR_PREPROBE, nullptr, counter, outcome);
}

// Presolve of the blended objective found the model infeasible or
// unbounded: once more without objective and dual reductions, and without
// the callback's presolve calls.
int presolveagain(Model *copy, int lp, WorkCounter *counter, int *outcome) {
  Env *env = copy->env;
  int rc = clearobjective(copy);
  if (rc) return rc;
  // Dual reductions may rely on the objective, which has just been cleared and which the passes
  // will replace.
  env->DualReductions = 0;
  if ((rc = resetmodel(copy, 0))) return rc;
  CallbackData *cb = env->cbdata;
  int mask = cb ? cb->wheremask : 0;
  // Only the presolve bit is masked, and the old mask comes back even when the call fails.
  if (cb) cb->wheremask &= ~(1 << CB_PRESOLVE);
  rc = runpresolve(copy, lp, counter, outcome);
  if (cb) cb->wheremask = mask;
  return rc;
}

void presolveoutcome(Model *model, Model *copy, int status, PresolveOutcome *out) {
  Env *menv = model->env;
  out->status = status;
  out->allremoved = 0;
  // A nonzero status is passed on as it is. With status 0 there are three cases: a presolved
  // model, which the passes will use; a presolve record without a model, which means nothing is
  // left to solve and gives status 2; or neither, and the MIP passes run on the copy.
  if (status != 0) return;
  Model *pre = copy->presolved;
  if (pre) {
    const ProblemData *pd = pre->pdata;
    if (pd->numconstrs > 0 || pd->numvars > 0)
      logprintf(menv, "Presolved: %d rows, %d columns, %lu nonzeros\n", pd->numconstrs, pd->numvars,
                static_cast<unsigned long>(pd->numnz));
    return;
  }
  if (copy->presolverec) {
    logprintf(menv, "Presolve: All rows and columns removed\n");
    out->status = 2;
    out->allremoved = 1;
  }
}

}  // namespace

// ---- The run record -----------------------------------------------------

PassResults passarrays(MultiObjRun *run) {
  // The struct only borrows the run's arrays: writing through it changes the run, and it must not
  // be given to freepassarrays.
  PassResults p{};
  p.itercount = run->passitercount;
  p.mipgap = run->passmipgap;
  p.nodecount = run->passnodecount;
  p.objbound = run->passobjbound;
  p.objval = run->passobjval;
  p.opennodecount = run->passopennodes;
  p.runtime = run->passruntime;
  p.status = run->passstatus;
  p.work = run->passwork;
  return p;
}

int newmultiobjrun(Model *model, MultiObjRun **out) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  *out = nullptr;
  auto *run = envzalloc<MultiObjRun>(env, 1);
  if (!run) return TVK_ERROR_OUT_OF_MEMORY;
  // The record is zeroed raw memory, so the atomic is constructed in place here and destroyed by
  // hand in freemultiobjrun.
  new (&run->stop) std::atomic<int>(0);
  // Set before the arrays are allocated, because freemultiobjrun takes the environment from it
  // when an allocation fails.
  run->model = model;
  run->pass = -1;
  run->numobj = pd->numobj;
  run->numpasses = pd->numobjpriorities;
  int k = run->numobj, l = run->numpasses;
  double s = sensefactor(model);
  int rc = allocfill<int32_t>(env, &run->objpass, k, -1);
  if (!rc) rc = allocfill(env, &run->passitercount, l, 0.0);
  // The same values as in initpassentries, so a pass that never starts reads as one without a
  // solution: for a maximisation objval is -1e100 and objbound 1e100.
  if (!rc) rc = allocfill(env, &run->passobjbound, l, -s * 1e100);
  if (!rc) rc = allocfill(env, &run->passobjval, l, s * 1e100);
  if (!rc) rc = allocfill(env, &run->passopennodes, l, 0.0);
  if (!rc) rc = allocfill(env, &run->passmipgap, l, 1e101);
  if (!rc) rc = allocfill(env, &run->passnodecount, l, 0.0);
  if (!rc) rc = allocfill(env, &run->passruntime, l, 0.0);
  if (!rc) rc = allocfill<int32_t>(env, &run->passstatus, l, 1);
  if (!rc) rc = allocfill(env, &run->passwork, l, 0.0);
  if (rc) {
    freemultiobjrun(&run);
    return rc;
  }
  *out = run;
  return 0;
}

// Accepts a null argument and a pointer that is already null. run->presolved is not freed here, as
// the run only refers to that model.
void freemultiobjrun(MultiObjRun **prun) {
  if (!prun || !*prun) return;
  MultiObjRun *run = *prun;
  Env *env = run->model->env;
  envfreep(env, &run->objpass);
  envfreep(env, &run->passitercount);
  envfreep(env, &run->passobjbound);
  envfreep(env, &run->passobjval);
  envfreep(env, &run->passopennodes);
  envfreep(env, &run->passmipgap);
  envfreep(env, &run->passnodecount);
  envfreep(env, &run->passruntime);
  envfreep(env, &run->passstatus);
  envfreep(env, &run->passwork);
  envfreep(env, &run->passsol);
  envfreep(env, &run->crushind);
  envfreep(env, &run->crushval);
  envfreep(env, &run->crushpreind);
  envfreep(env, &run->crushpreval);
  envfreep(env, &run->crushdense);
  run->stop.~atomic();
  envfreep(env, prun);
}

int allocmultiobjcrush(MultiObjRun *run, Model *copy, Model *pre) {
  Env *env = run->model->env;
  const PresolveRec *rec = copy->presolverec;
  // The arrays carry terms both in the copy's columns and in the presolved ones, so they are sized
  // for the largest column count in play, plus one. Arrays left by a failed call are freed with
  // the run.
  int len = std::max({copy->pdata->numvars, pre->pdata->numvars, rec->mapcols, rec->origcols, rec->precols,
                      rec->totalcols}) + 1;
  run->crushroom = len;
  int rc = allocfill<int32_t>(env, &run->crushind, len, 0);
  if (!rc) rc = allocfill(env, &run->crushval, len, 0.0);
  if (!rc) rc = allocfill<int32_t>(env, &run->crushpreind, len, 0);
  if (!rc) rc = allocfill(env, &run->crushpreval, len, 0.0);
  if (!rc) rc = allocfill(env, &run->crushdense, len, ROWCRUSH_EMPTY);
  return rc;
}

void initpassentries(MultiObjRun *run, int p) {
  double s = sensefactor(run->model);
  PassResults r = passarrays(run);
  r.itercount[p] = 0.0;
  r.objbound[p] = -s * 1e100;
  r.objval[p] = s * 1e100;
  r.opennodecount[p] = 0.0;
  r.mipgap[p] = 1e101;
  r.nodecount[p] = 0.0;
  r.runtime[p] = 0.0;
  r.status[p] = 1;
  r.work[p] = 0.0;
}

// ---- Pass objectives --------------------------------------------------------

int buildpassobjective(Model *model, int32_t *map, int pass, int32_t *prevprio, double *dense, double *con,
                       char *name) {
  const ProblemData *pd = model->pdata;
  // Takes the next priority below *prevprio, which moves only on success. With priorities 5, 3, 5
  // the first call sums objectives 0 and 2 and names them (weighted); the second takes objective 1
  // at priority 3. With no level left, the outputs stay as they were.
  int32_t level = nextlevel(pd, *prevprio);
  if (level == NO_LEVEL) return 0;
  int count = 0, first = 0;
  int rc = levelsum(model, level, map, pass, dense, con, &count, &first);
  if (rc) return rc;
  displayname(pd, count, first, name);
  *prevprio = level;
  return 0;
}

// Puts the pass objective on working and applies it, together with changes still pending there,
// such as the row and the fixings of the previous pass. On the copy the coefficients go in as they
// are. For the presolved model they are first crushed into its columns, and the constant part that
// crushing produces is added to con.
int setpassobjective(Model *model, Model *working, MultiObjRun *run, const double *dense, double con) {
  Model *copy = model->multiobjmodel;
  int n = copy->pdata->numvars;
  if (working == copy) {
    int rc = n > 0 ? chgobj(copy, 0, n, nullptr, dense) : 0;
    if (!rc) rc = chgobjcon(copy, con);
    return rc ? rc : applypendingchanges(copy);
  }
  int k = 0;
  for (int j = 0; j < n; j++) {
    if (std::fabs(dense[j]) <= TINY_OBJ) continue;
    run->crushind[k] = j;
    run->crushval[k++] = dense[j];
  }
  Env *env = model->env;
  PresolveRec *rec = copy->presolverec;
  int count = 0;
  double shift = 0.0;
  bool mipform = ismip(copy) || ispureqcp(copy);
  auto crush = mipform ? crushrowterms : crushrowlp;
  int rc = crush(env, rec, k, run->crushind, run->crushval, &count, &shift, run->crushpreind, run->crushpreval,
                 run->crushdense);
  // Presolve ran with crushing kept possible; an objective it cannot carry
  // means the passes cannot go on on the presolved model.
  if (rc == ROWCRUSH_REFUSED) return TVK_ERROR_NOT_SUPPORTED;
  if (rc) return rc;
  return installcrushed(working, run->crushpreind, run->crushpreval, count, con + shift);
}

int blendhierarchical(Model *model, Model *copy, int *failed) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  *failed = 0;
  size_t len = static_cast<size_t>(n > 0 ? n : 1);
  double *s = envzalloc<double>(env, len), *c = envalloc<double>(env, len);
  EnvGuard gs(env, s), gc(env, c);
  if (!s || !c) return TVK_ERROR_OUT_OF_MEMORY;
  // Each level weighs 1e6 times the next: three levels get 1e12, 1e6 and 1, and a column with
  // coefficients 1, 2 and 3 ends up with 1e12 + 2e6 + 3. The constants of the levels are not used.
  double f = std::pow(10.0, 6.0 * (pd->numobjpriorities - 1));
  for (int32_t level = nextlevel(pd, ABOVE_ALL); level != NO_LEVEL; level = nextlevel(pd, level)) {
    double con = 0.0;
    int count = 0, first = 0;
    if (int rc = levelsum(model, level, nullptr, 0, c, &con, &count, &first)) return rc;
    for (int j = 0; j < n; j++) {
      double t = s[j] + f * c[j];
      // The blend is given up when a coefficient gets too large, as 2000 at weight 1e12 does with
      // 2e15, or when a lower level would turn the sign set by the higher ones, as in 1e6 + 1 *
      // -2e6. The copy's objective has not been touched by then.
      if (std::fabs(t) > 1e15 || s[j] * t < 0) {
        *failed = 1;
        return 0;
      }
      s[j] = t;
    }
    f /= 1e6;
  }
  int rc = n > 0 ? chgobj(copy, 0, n, nullptr, s) : 0;
  return rc ? rc : applypendingchanges(copy);
}

// For a pass that combines several objectives the loosest of their tolerances counts; both stay 0
// if no objective belongs to pass p. buildpassobjective must have filled run->objpass for that
// pass first.
void passtolerances(Model *model, const MultiObjRun *run, int p, double *abstol, double *reltol) {
  const ProblemData *pd = model->pdata;
  *abstol = *reltol = 0.0;
  for (int i = 0; i < pd->numobj; i++) {
    if (run->objpass[i] != p) continue;
    *abstol = std::max(*abstol, pd->objnabstol[i]);
    *reltol = std::max(*reltol, pd->objnreltol[i]);
  }
}

// ---- Initial presolve -------------------------------------------------------

int multiobjpresolve(Model *model, Model *copy, int mode, int lp, WorkCounter *counter, PresolveOutcome *out) {
  // Presolves the copy once for all passes. The objective is cleared first and, in mode 2,
  // replaced by the blend; if blending fails, the call goes on in mode 1 with the cleared
  // objective.
  Env *env = copy->env, *menv = model->env;
  SavedPresolveParams saved{};
  saved.save(env);
  env->PreCrush = 2;  // internal value: keep every reduction crushable
  // The caller has already decided to presolve, so a Presolve of 0 must not switch it off here.
  if (env->Presolve == 0) env->Presolve = -1;
  int rc = clearobjective(copy);
  if (!rc && mode == 2) {
    int failed = 0;
    rc = blendhierarchical(model, copy, &failed);
    if (failed) mode = 1;
  }
  // Presolve sees a zero objective, and reductions that rely on it may not hold for the objectives
  // installed later.
  if (!rc && mode == 1) env->DualReductions = 0;
  int status = 0;
  if (!rc) {
    logdashline(menv);
    logprintf(menv, "\n");
    logprintf(menv, "Multi-objectives: applying initial presolve...\n");
    logdashline(menv);
    logprintf(menv, "\n");
    rc = runpresolve(copy, lp, counter, &status);
  }
  if (!rc && mode == 2 && (status == 4 || status == 5)) rc = presolveagain(copy, lp, counter, &status);
  if (!rc && copy->presolved) rc = buildattrindex(copy->presolved);
  // Restored before rc is looked at, so the copy's environment gets its own values back after a
  // failure too.
  saved.restore(env);
  if (rc) return rc;
  presolveoutcome(model, copy, status, out);
  return 0;
}

// ---- Pass environments ----------------------------------------------------

int enterpassenv(Model *model, PassEnv *pe, int p, double runtime0, double work0, WorkCounter *counter, int mip) {
  Env *menv = model->env;
  Model *w = pe->working;
  Env *objenv = p < model->nummultiobjenvs ? model->multiobjenvs[p] : nullptr;
  pe->negated = 0;
  // A pass without an environment of its own runs on the working model's, so one left from the
  // previous pass is taken off.
  if (!objenv) {
    leavepassenv(pe);
    return 0;
  }
  // pe->aside holds the working model's own environment while a pass environment is in place. The
  // new pass environment is built from it and not from the previous pass's, so settings do not
  // carry over from pass to pass.
  if (pe->aside) {
    releaseenv(&w->env);
    w->env = pe->aside;
  } else {
    pe->aside = w->env;
  }
  Env *sub = nullptr;
  int rc = makesubenv(pe->aside, objenv, &sub);
  if (rc) {
    // The working model has its own environment back.
    pe->aside = nullptr;
    return rc;
  }
  w->env = sub;
  for (int k = 0; k < 3; k++) sub->termlinks[k].store(menv->termlinks[k].load());
  sub->TORV_PAR_DUMP = 0;
  // The working model's runtime keeps counting across passes, so the pass limit is moved by what
  // is already used: 10 seconds for a pass that starts at 30 become 40, capped by the model's
  // TimeLimit.
  sub->TimeLimit = std::min(menv->TimeLimit, sub->TimeLimit + runtime0);
  sub->WorkLimit = std::min(menv->WorkLimit, sub->WorkLimit + work0);
  if (mip) {
    sub->ImproveStartTime = std::min(menv->ImproveStartTime, sub->ImproveStartTime + runseconds(counter));
    sub->ImproveStartWork = std::min(menv->ImproveStartWork, sub->ImproveStartWork + runwork(counter));
    // For a maximisation the cutoff and the two stop values are negated for the pass, with the
    // originals kept in pe: a Cutoff of 50 becomes -50. The tests leave values alone that sit at
    // the unset end, such as a Cutoff of 1e100.
    if (model->pdata->modelsense == -1) {
      pe->negated = 1;
      pe->cutoff = sub->Cutoff;
      pe->bestobjstop = sub->BestObjStop;
      pe->bestbdstop = sub->BestBdStop;
      if (sub->Cutoff < 1e100) sub->Cutoff = -sub->Cutoff;
      if (sub->BestObjStop > -1e100) sub->BestObjStop = -sub->BestObjStop;
      if (sub->BestBdStop < 1e100) sub->BestBdStop = -sub->BestBdStop;
    }
  }
  if ((rc = copycallbacks(pe->aside, sub, w))) return rc;
  sub->OutputFlag = 0;
  return 0;
}

void restorepasslimits(PassEnv *pe) {
  // The flag makes a second call do nothing, as when leavepassenv follows the call in onepass.
  if (!pe->negated) return;
  Env *sub = pe->working->env;
  sub->Cutoff = pe->cutoff;
  sub->BestObjStop = pe->bestobjstop;
  sub->BestBdStop = pe->bestbdstop;
  pe->negated = 0;
}

void leavepassenv(PassEnv *pe) {
  if (!pe->aside) return;
  Model *w = pe->working;
  restorepasslimits(pe);
  releaseenv(&w->env);
  w->env = pe->aside;
  pe->aside = nullptr;
}

// ---- Results on the model ---------------------------------------------------

int storemultiobjpasses(Model *model, MultiObjRun *run, int passes) {
  // Replaces the pass data on the model's result with copies, so they outlive the run record. The
  // counts stay 0 until both copies succeed. The arrays have an entry for each level, while
  // numpasses tells how many passes were started.
  MipResult *r = model->mipresult;
  Env *env = model->env;
  envfreep(env, &r->objpass);
  freepassarrays(env, &r->passresults);
  r->numobjs = 0;
  r->numpasses = 0;
  int rc = copyarray(env, &r->objpass, run->objpass, run->numobj);
  if (!rc) rc = copypassarrays(env, &r->passresults, passarrays(run), run->numpasses);
  if (rc) {
    envfreep(env, &r->objpass);
    freepassarrays(env, &r->passresults);
    return rc;
  }
  r->numobjs = run->numobj;
  r->numpasses = passes;
  return 0;
}

int multiobjpassdone(Model *model, WorkCounter *counter) {
  // A nonzero return goes back through onepass and ends the run.
  return invokecb(model->env, nullptr, CB_MULTIOBJ, nullptr, 0, workfield(counter));
}

// ---- Log lines ----------------------------------------------------------

void logdashline(Env *env) {
  logprintf(env, "---------------------------------------------------------------------------\n");
}

void logmultiobjstart(Model *model, int k, int l) {
  Env *env = model->env;
  logprintf(env, "\n");
  logdashline(env);
  logprintf(env, "Multi-objectives: starting optimization (%s) with ", model->pdata->modelsense == -1 ? "max" : "min");
  // l is the number of priority levels, so 5 objectives on 3 levels are logged as 5 objectives (3
  // combined).
  if (k == l)
    logprintf(env, "%d objectives... \n", k);
  else
    logprintf(env, "%d objectives (%d combined)...\n", k, l);
}

void logpassheader(Env *env, int p, const char *name) {
  logdashline(env);
  logprintf(env, "\n");
  logprintf(env, "Multi-objectives: optimize objective %d %s ...\n", p + 1, name);
  logdashline(env);
  logprintf(env, "\n");
}

double runseconds(const WorkCounter *counter) {
  if (!counter || counter->start < 0.0) return 0.0;
  return getwalltime() - counter->start;
}

double runwork(const WorkCounter *counter) { return counter ? counter->work / WORK_UNIT : 0.0; }

double solfingerprint(const double *x, int n) {
  double f = 0.0;
  // Dividing by the position makes order matter: (1, 0) gives 1 and (0, 1) gives 0.5. Different
  // vectors can still agree, as (0, 2) also gives 1, so samesolution compares the entries as well.
  for (int j = 1; j <= n; j++) f += x[j - 1] / j;
  return f;
}

bool samesolution(const double *a, double fa, const double *b, double fb, int n) {
  // Fingerprints that differ by 1e-10 or more settle the question without reading the vectors.
  if (std::fabs(fa - fb) >= 1e-10) return false;
  for (int j = 0; j < n; j++)
    if (std::fabs(a[j] - b[j]) > 1e-10) return false;
  return true;
}

}  // namespace tvk
