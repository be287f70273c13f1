// The tuning driver: the entry points, the state of one tuning call and
// the search loop, a randomized local search over parameter sets that
// runs a baseline first, derives each new candidate from the best set so
// far by one change (or by undoing one), stops losing candidates early and
// keeps the best sets as results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/param.h"
#include "env/paramset.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/load.h"
#include "model/update.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/multiobj.h"
#include "solve/solve.h"
#include "tune/tune.h"

namespace tvk {

namespace {

constexpr double UNLIMITED_LIFETIME = 2000000000.0;
// Bounds both the redraws of one move in randommove and, plus one, the attempts of generateset, so
// that generation comes to an end when nearly all reachable sets are already known.
constexpr int MAX_ATTEMPTS = 1000;

// ---- Model class and names ------------------------------------------------

int classof(Model *m) {
  // Quadratic constraints win over a quadratic objective, so a model with both is QCP or MIQCP.
  // The search relies on the order of the class values: up to TUNE_QCP is continuous, from
  // TUNE_MILP on is mixed integer.
  bool mip = ismip(m) != 0, qp = isqp(m) != 0, qcp = ispureqcp(m) != 0;
  if (!mip) return qcp ? TUNE_QCP : qp ? TUNE_QP : TUNE_LP;
  if (qcp) return TUNE_MIQCP;
  return qp ? TUNE_MIQP : TUNE_MILP;
}

// Copies the model's name into memory the caller owns. A missing, empty or "(null)" name becomes
// one made from the index, so index 7 gives "model_007". The fallback text lives on the stack,
// which is enough because it is copied before the return.
int copyname(Env *env, Model *m, int index, char **out) {
  char *name = nullptr;
  TVKgetstrattr(reinterpret_cast<TVKmodel *>(m), "ModelName", &name);
  char fallback[32];
  if (!name || !name[0] || std::strncmp(name, "(null)", 6) == 0) {
    std::snprintf(fallback, sizeof fallback, "model_%03d", index);
    name = fallback;
  }
  size_t n = std::strlen(name) + 1;
  *out = envalloc<char>(env, n);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(*out, name, n);
  return 0;
}

// ---- State ------------------------------------------------------------------

void freesets(Env *env, ParamSet ***sets, int32_t *count) {
  for (int i = 0; *sets && i < *count; i++) freeparamset(env, &(*sets)[i]);
  envfreep(env, sets);
  *count = 0;
}

// A task sits in exactly one of three places: the free queue, the waiting queue or a job slot. All
// three are emptied here, over the full slot capacity, so the task counter can go back to zero.
void freetasks(Env *env, TuneState *st) {
  cleartaskqueue(env, &st->freetasks);
  cleartaskqueue(env, &st->waiting);
  for (int j = 0; j < st->jobcap; j++)
    if (st->jobs[j] && st->jobs[j]->task) freetrialtask(env, &st->jobs[j]->task);
  st->numtasks = 0;
}

// The tasks of one set share a single result block, so the same block can arrive here several
// times. The walk over the pool keeps it from being linked in twice, which would corrupt the list.
void reclaimblock(TuneState *st, TrialResults *b) {
  if (!b) return;
  for (TrialResults *p = st->pool; p; p = p->next)
    if (p == b) return;
  returnresultblock(&st->pool, b);
}

// The result blocks of sets still running when the search stopped go back
// to the pool, where they are freed with it.
void reclaimblocks(TuneState *st) {
  for (TrialTask *t = st->waiting.first; t; t = t->next) reclaimblock(st, t->block);
  for (int j = 0; j < st->jobcap; j++)
    if (st->jobs[j] && st->jobs[j]->task) reclaimblock(st, st->jobs[j]->task->block);
}

// Frees what one cycle of the search built; the worker slots stay.
void resettunestate(Env *env, TuneState *st) {
  // The blocks must go first: they are found through the tasks, which freetasks releases below,
  // and they must be in the pool before clearresultpool frees it.
  reclaimblocks(st);
  freesets(env, &st->sets, &st->numsets);
  st->setcap = 0;
  freesets(env, &st->ignoresets, &st->numignoresets);
  st->redundant = st->duplicate = 0;
  freetuneparams(env, &st->list);
  envfreep(env, &st->listindex);
  freetasks(env, st);
  clearresultpool(env, &st->pool);
  st->numblocks = 0;
  envfreep(env, &st->seeds);
  st->hold = 0;
  st->nextbase = 0;
  st->baseline = -1;
}

// Also frees a state that newtunestate built only in part, which is why the slots and the name
// array are tested for null. The reset has to come before the slots are freed, because it looks
// for tasks and blocks in them.
void freetunestate(Env *env, TuneState **pst) {
  TuneState *st = *pst;
  if (!st) return;
  resettunestate(env, st);
  for (int j = 0; j < st->jobcap; j++) {
    TuneJob *job = st->jobs[j];
    if (!job) continue;
    releasejob(st, job);
    envfree(env, job->models);
    envfree(env, job);
  }
  envfree(env, st->jobs);
  for (int m = 0; st->names && m < st->modelcount; m++) envfree(env, st->names[m]);
  envfree(env, st->names);
  envfree(env, st->senses);
  envfree(env, st->stats);
  envfree(env, st->order);
  envfreep(env, pst);
}

// Builds the state that lasts over both cycles of a call; what belongs to one cycle is made in
// setupcycle. The models array stays the caller's, while names, senses, statistics and order are
// owned here. On an error everything is freed and *out stays null.
int newtunestate(Env *env, Model *signal, int count, Model **models, TuneState **out) {
  *out = nullptr;
  TuneState *st = envzalloc<TuneState>(env, 1);
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  st->signal = signal;
  st->modelcount = count;
  st->models = models;
  st->baseline = -1;
  st->bestset = -1;
  st->tuneclass = TUNE_NOMODELS;
  size_t n = static_cast<size_t>(count);
  st->names = envzalloc<char *>(env, n);
  st->senses = envzalloc<int32_t>(env, n);
  st->stats = envzalloc<ModelTuneStats>(env, n);
  st->order = envzalloc<int32_t>(env, n);
  int rc = st->names && st->senses && st->stats && st->order ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  int multiobj = 0;
  for (int m = 0; !rc && m < count; m++) {
    Model *model = models[m];
    st->order[m] = m;
    rc = copyname(env, model, m, &st->names[m]);
    int sense = 1;
    TVKgetintattr(reinterpret_cast<TVKmodel *>(model), "ModelSense", &sense);
    // The sense is reduced to its sign: a negative value gives -1, anything else 1, also when the
    // attribute could not be read and the preset 1 remains.
    st->senses[m] = sense < 0 ? -1 : 1;
    if (model->nmipstarts > 0) st->mipstarts = 1;
    int cls = classof(model), mo = getnumobj(model) > 0 ? 1 : 0;
    // The first model fixes the class and whether the call is multi-objective. Each later model
    // must agree on both, because one parameter list and one criterion serve all the models.
    if (m == 0) {
      st->tuneclass = cls;
      multiobj = mo;
    } else if (cls != st->tuneclass || mo != multiobj) {
      rc = TVK_ERROR_TUNE_MODEL_TYPES;
    }
  }
  st->multiobj = multiobj;
  // Without a finite time limit a single trial gets 3600 seconds, so that one baseline run cannot
  // go on without end.
  st->trialtimelimit = env->TimeLimit >= 1e100 ? 3600 : env->TimeLimit;
  st->rand.state = static_cast<uint64_t>(static_cast<int64_t>(env->Seed));
  st->distributed = env->TuneJobs != 0 || env->TuneDynamicJobs != 0;
  if (rc) {
    freetunestate(env, &st);
    return rc;
  }
  *out = st;
  return 0;
}

// Interrupts are looked up on the signal model's environment, not on the models being tuned or on
// their copies in the job slots.
bool isinterrupted(const TuneState *st) { return checkterminate(st->signal->env) != 0; }

// ---- Sets -----------------------------------------------------------------

bool sameset(const ParamSet *a, const ParamSet *b, int n) {
  // The fingerprint is a quick filter: sets whose fingerprints differ are never compared value by
  // value. Equal fingerprints alone prove nothing, so the values decide. Both sets need an
  // up-to-date tunevalue before this is called.
  if (std::fabs(a->tunevalue - b->tunevalue) >= 1e-13) return false;
  for (int i = 0; i < n; i++)
    if (a->values[i] != b->values[i]) return false;
  return true;
}

// Takes over the set only on success; on a failure the caller still has to free it. The set's
// tuneint becomes its index in st->sets, and tasks and bestset refer to sets by that index, so
// entries must not be moved or removed during a cycle.
int appendset(Env *env, TuneState *st, ParamSet *set) {
  if (st->numsets == st->setcap) {
    int cap = std::max(10, st->setcap * 2);
    if (!envresize(env, &st->sets, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
    st->setcap = cap;
  }
  set->tuneint = st->numsets;
  st->sets[st->numsets++] = set;
  return 0;
}

// Returns 0 and leaves *value alone for a parameter that is neither int nor double, so callers can
// preset a fallback.
int parametervalue(Env *env, int entry, double *value) {
  const ParamEntry &pe = env->paramindex->entries[entry];
  if (pe.type == PARAM_INT) {
    *value = *intslot(env, entry);
    return 1;
  }
  if (pe.type == PARAM_DBL) {
    *value = *dblslot(env, entry);
    return 1;
  }
  return 0;
}

// The sets of the tune ignore settings: a setting is redundant when it
// holds a value the run can never try.
int buildignoresets(Env *env, TuneState *st) {
  // Needs the parameter list and listindex, so setupcycle calls it after buildlist. Null
  // environments are skipped. A set that is not kept is freed at once; kept ones belong to the
  // state and go with the next reset.
  int n = env->numtuneignoreenvs;
  if (n == 0) return 0;
  st->ignoresets = envzalloc<ParamSet *>(env, static_cast<size_t>(n));
  if (!st->ignoresets) return TVK_ERROR_OUT_OF_MEMORY;
  const TuneParamList *list = st->list;
  for (int k = 0; k < n; k++) {
    Env *ig = env->tuneignoreenvs[k];
    if (!ig) continue;
    ParamSet *set;
    int rc = newparamset(env, &set, list, 1, 1);
    if (rc) return rc;
    bool redundant = false;
    for (int e = 0; !redundant && e < env->paramindex->count; e++) {
      double v;
      if (isnontunableparam(env, e) || !parametervalue(ig, e, &v)) continue;
      int pos = st->listindex[e];
      if (pos >= 0) {
        const TuneParam &p = list->params[pos];
        // A parameter the user has set keeps its base value through the run, so an ignore setting
        // with another value there can never be met. The same holds below for a parameter outside
        // the list that differs from its default.
        if ((env->flagwords[e] & PF_USERSET) && v != p.base)
          redundant = true;
        else
          set->values[pos] = v;
      } else if (v != env->paramindex->entries[e].def) {
        redundant = true;
      }
    }
    if (redundant) {
      st->redundant++;
      freeparamset(env, &set);
      continue;
    }
    set->nondefaults = paramsetnondefaults(set, list);
    set->tunevalue = paramsetfingerprint(set, list);
    // The set is not in the ignore list yet, so this finds only an earlier ignore setting with the
    // same values.
    if (isduplicateset(st, set, 1)) {
      st->duplicate++;
      freeparamset(env, &set);
      continue;
    }
    st->ignoresets[st->numignoresets++] = set;
  }
  return 0;
}

// ---- Candidate generation ---------------------------------------------------

bool targetmet(Env *env, const TuneState *st) {
  // A target counts only when the best set has no failed runs. A runtime target of 0 or less is
  // switched off. The gap measure is on a percent scale, so a target gap of 0.01 is met by a
  // measure of 1 or less.
  if (st->bestset < 0 || st->bestcounts[0] != 0) return false;
  if (st->criterion == TUNECRIT_RUNTIME) return env->TuneTargetTime > 0 && st->bestmeasure <= env->TuneTargetTime;
  if (st->criterion == TUNECRIT_GAP) return st->bestmeasure <= 100 * env->TuneTargetMIPGap;
  return false;
}

double elapsed(const TuneState *st) { return getwalltime() - st->starttime; }

// Takes the values of a base setting into the set; fixed entries keep
// their base values.
void takebasesetting(Env *settings, const TuneParamList *list, ParamSet *set) {
  for (int i = 0; i < list->count; i++) {
    const TuneParam &p = list->params[i];
    double v = p.base;
    // When the parameter is not numeric, parametervalue leaves v as it is and the entry keeps its
    // base value.
    if (p.weight >= 0) parametervalue(settings, p.entry, &v);
    setparamsetvalue(set, i, v, p.base);
  }
}

void takebasevalues(const TuneParamList *list, ParamSet *set) {
  for (int i = 0; i < list->count; i++) setparamsetvalue(set, i, list->params[i].base, list->params[i].base);
}

// One change or one undo on the set; false when no move can be made.
bool randommove(Env *env, TuneState *st, ParamSet *set, double explore) {
  const TuneParamList *list = st->list;
  // The number is drawn before any early return, so each call moves the random stream on, also one
  // that makes no move.
  double u = randdbl(&st->rand);
  if (list->tunable == 0) return false;
  int d = set->nondefaults, maxnd = env->TORV_PAR_TUNEMAXNONDEFAULT;
  bool change;
  // With explore 0.75 a draw of 0.6 changes a parameter and a draw of 0.8 undoes one. A set
  // already at the limit of nondefaults can only undo. With explore 0 the set is only simplified,
  // and once it has no nondefaults left no move remains.
  if (d > 0)
    change = d < maxnd && explore > u;
  else if (explore == 0)
    return false;
  else
    change = maxnd >= 1;
  if (change) {
    int entry = -1;
    double value = 0;
    for (int draw = 0; draw < MAX_ATTEMPTS; draw++) {
      randomtunemove(list, &st->rand, &entry, &value);
      // Values closer than 0.01 to the present one count as no change and are drawn again. After
      // the last attempt the draw is used as it is, and the duplicate check in generateset then
      // turns away a set that has not changed.
      if (std::fabs(value - set->values[entry]) >= 0.01) break;
    }
    if (entry < 0) return false;
    setparamsetvalue(set, entry, value, list->params[entry].base);
  } else {
    int pos = picknondefault(set, list, &st->rand);
    if (pos < 0 || pos >= list->count) return false;
    setparamsetvalue(set, pos, list->params[pos].base, list->params[pos].base);
  }
  // A new value can force others, so the implications are applied after each change or undo and
  // before the caller computes the fingerprint.
  applyimplications(set, list);
  return true;
}

// Makes the next candidate set, or none (*out null) when generation has
// run dry.
int generateset(Env *env, TuneState *st, ParamSet **out) {
  *out = nullptr;
  const TuneParamList *list = st->list;
  ParamSet *set;
  int rc = newparamset(env, &set, list, st->modelcount, st->trials);
  if (rc) return rc;
  // The candidate starts as a copy of the best set, or of the first set while there is no best. It
  // is not copied again between attempts, so rejected moves add up and the walk drifts further
  // from the start until it reaches an unknown set.
  const ParamSet *from = st->bestset >= 0 ? st->sets[st->bestset] : st->numsets > 0 ? st->sets[0] : nullptr;
  if (from) copyparamset(from, set, list->count);
  double explore = 0.75;
  // Once the target is met, or in the last TuneCleanup part of the time, only undos are tried.
  // With a limit of 1000 seconds and a TuneCleanup of 0.1 this starts after 900 seconds.
  if (targetmet(env, st) || elapsed(st) > (1 - env->TuneCleanup) * env->TuneTimeLimit) explore = 0;
  int nbase = env->numtuneenvs;
  int methodpos = findtuneparam(list, "Method");
  bool made = false;
  for (int attempt = 1; attempt <= MAX_ATTEMPTS + 1 && !made; attempt++) {
    bool ok = true;
    // The given base settings come first, one per attempt with null entries skipped, and then the
    // plain base values. With two settings nextbase runs 0, 1, 2 and ends at 3, which closes this
    // branch; with none, the first attempt takes the base values.
    if (st->nextbase <= nbase) {
      int k = st->nextbase;
      while (k < nbase && !env->tuneenvs[k]) k++;
      if (k < nbase) {
        takebasesetting(env->tuneenvs[k], list, set);
        set->frombase = 1;
      } else {
        takebasevalues(list, set);
        set->frombase = 0;
      }
      st->nextbase = k + 1;
    } else if (methodpos >= 0 && list->params[methodpos].weight > 0 && st->tuneclass == TUNE_LP && nbase == 0 &&
               st->numsets + attempt <= 4) {
      // Sets 1, 2 and 3 of an LP try the three methods. A method set that
      // is already known (an ignore setting, say) moves on to the next
      // method and then to random moves, so that generation does not stall
      // on the same three values.
      int which = st->numsets + attempt;
      const TuneParam &p = list->params[methodpos];
      // With one set present the first attempt has which at 2 and tries method 2. With two sets it
      // is 3 and gives method 1, with three it is 4 and gives method 0.
      setparamsetvalue(set, methodpos, which == 2 ? 2 : which == 3 ? 1 : 0, p.base);
      applyimplications(set, list);
    } else {
      // No possible move ends generation for this call. A set that breaks a rule is kept as the
      // start of the next attempt, where a further move may repair it.
      if (!randommove(env, st, set, explore)) break;
      if (paramsetviolates(env, set, list)) {
        if (attempt < MAX_ATTEMPTS + 1) continue;
        break;
      }
    }
    set->tunevalue = paramsetfingerprint(set, list);
    // A setting the user supplied is run even when it equals an ignore setting; it must only
    // differ from the sets already made. A set without that mark is checked against both lists.
    ok = set->nondefaults <= env->TORV_PAR_TUNEMAXNONDEFAULT && !isduplicateset(st, set, set->frombase ? 0 : 1);
    if (ok) made = true;
  }
  if (!made) {
    // Running dry is not an error. The caller gets a null set, finds the waiting queue empty and
    // lets the search wind down.
    freeparamset(env, &set);
    return 0;
  }
  if ((rc = appendset(env, st, set))) {
    freeparamset(env, &set);
    return rc;
  }
  // Until one set has completed, no second one is generated, because finishcomplete adapts the
  // parameter list and the model order from the first complete set. A discard of the first set
  // lifts the hold too.
  if (st->setsfinished == 0) st->hold = 1;
  *out = set;
  return 0;
}

// ---- Comparison of a complete set ------------------------------------------

// -1 when a's class counts are smaller at the first difference, 1 when
// larger, 0 when all are equal.
int comparecounts(const int32_t *a, const int32_t *b) {
  // Entry 0 is the total of failures and is left out; the classes start at 1, and a lower class
  // outweighs all later ones.
  for (int k = 1; k <= TUNEFAIL_CLASSES; k++) {
    if (a[k] < b[k]) return -1;
    if (a[k] > b[k]) return 1;
  }
  return 0;
}

void resetothers(TuneState *st, const ParamSet *keep) {
  for (int i = 0; i < st->numsets; i++)
    if (st->sets[i] != keep && st->sets[i]->complete) resetparamsetbest(st->sets[i]);
}

bool endsdecided(int status) {
  return status == TVK_OPTIMAL || status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD || status == TVK_UNBOUNDED ||
         status == TVK_USER_OBJ_LIMIT;
}

// Decides whether a complete set is the new best; 1 when it is.
int comparecomplete(Env *env, TuneState *st, ParamSet *set) {
  // Failures come first and the measure second. A set with no failures beats one that has some,
  // whatever their measures; two failing sets are ranked by their class counts, and only a tie
  // goes on to the measure. The set must have been measured already, since its best values are
  // read here.
  int F = set->counters[0], B = st->bestcounts[0];
  bool autobetter = false;
  int index;
  bool decideindex = true;
  if (B == 0) {
    if (F > 0) {
      resetparamsetbest(set);
      return 0;
    }
  } else if (F == 0) {
    // The measures of earlier sets came from runs with failures, so they are wiped and the first
    // set without failures starts a fresh record.
    resetothers(st, set);
    st->bestmeasure = st->bestpenalised = st->bestlongest = TUNE_NONE;
    autobetter = true;
  } else {
    int c = comparecounts(set->counters, st->bestcounts);
    if (c < 0) autobetter = true;
    if (c > 0) resetparamsetbest(set);
    decideindex = false;
  }
  index = st->criterion + 4;
  if (decideindex) {
    if (st->criterion == TUNECRIT_RUNTIME) {
      index = 4;
    } else if (env->TuneTargetMIPGap != 0 && st->criterion == TUNECRIT_GAP) {
      index = 5;
    } else {
      bool alldecided = true, someinfeasible = false;
      for (int m = 0; m < st->modelcount; m++)
        for (int t = 0; t < st->trials; t++) {
          int s = set->trials[m][t].status;
          if (!endsdecided(s)) alldecided = false;
          if (s == TVK_INFEASIBLE || s == TVK_INF_OR_UNBD || s == TVK_UNBOUNDED) someinfeasible = true;
        }
      // Runs that ended with a definite answer say little through their gap, so from here on the
      // sets are ranked by runtime. The old record belongs to the former criterion and cannot be
      // compared, hence the reset of the other sets and of the best values. The switch holds until
      // the next setupcycle.
      if (alldecided || (someinfeasible && st->modelcount > 1)) {
        for (int i = 0; i < st->numsets; i++) {
          ParamSet *o = st->sets[i];
          if (o != set && !o->discarded) o->best[0] = o->best[4] = TUNE_NONE;
        }
        st->bestmeasure = st->bestpenalised = st->bestlongest = TUNE_NONE;
        st->bestset = -1;
        st->criterion = TUNECRIT_RUNTIME;
        index = 4;
      }
    }
  }
  // The comparison is strict, so on equal measures the earlier set stays the best.
  if (!autobetter && !(set->best[index] < st->bestpenalised)) return 0;
  std::memcpy(st->bestcounts, set->counters, sizeof st->bestcounts);
  st->bestmeasure = set->best[st->criterion];
  st->bestset = set->tuneint;
  st->bestpenalised = set->best[index];
  if (st->criterion == TUNECRIT_RUNTIME) {
    double longest = 0, shortest = TUNE_NONE;
    for (int m = 0; m < st->modelcount; m++)
      for (int t = 0; t < st->trials; t++) {
        double r = set->trials[m][t].runtime;
        longest = std::max(longest, r);
        shortest = std::min(shortest, r);
      }
    // The shortest run feeds timeleft, which uses it to estimate the least time another full set
    // would need.
    st->bestlongest = longest;
    st->bestshortest = shortest;
  }
  return 1;
}

// ---- Early discard ------------------------------------------------------------

// The limit test: a single-objective run stopped by a limit loses.
bool limitloses(const TuneState *st, const RunOutcome *o) { return !st->multiobj && islimitstatus(o->status); }

// The set's finished runs aggregated as the set will be measured, runs
// not yet finished counting as 0 in a mean.
double partialaggregate(Env *env, const TuneState *st, const TrialResults *b) {
  int c = st->criterion;
  // TuneMetric 0 asks for the mean, and -1 means the mean for runtimes and the maximum for the
  // other criteria.
  bool mean = env->TuneMetric == 0 || (env->TuneMetric == -1 && c == TUNECRIT_RUNTIME);
  double sum = 0, mx = 0;
  int withgap = 0;
  for (int r = 0; r < b->runcount; r++) {
    if (!b->storedflags[r]) continue;
    double v = c == TUNECRIT_RUNTIME ? b->outcomes[r]->runtime : b->outcomes[r]->gap;
    if (c == TUNECRIT_GAP && v >= TUNE_NONE) continue;
    sum += v;
    mx = std::max(mx, v);
    withgap++;
  }
  if (!mean) return mx;
  // Dividing by all runs makes this a lower bound of the final mean: with runtimes 10 and 20
  // finished out of three runs it gives 30 / 3 = 10. A set already above the best here cannot
  // recover.
  if (c == TUNECRIT_RUNTIME) return sum / b->runcount;
  // Finished runs without a gap leave both the sum and the divisor. With one gap of 6, one run
  // without a gap and one still open, the result is 6 / (1 + 1) = 3.
  int denom = withgap + (b->runcount - b->stored);
  return denom > 0 ? sum / denom : 0;
}

bool earlydiscard(Env *env, const TuneState *st, const ParamSet *set, const TrialResults *b, int run) {
  if (env->TORV_PAR_TUNECOMPLETE) return false;
  // A numerical problem discards the set at once, even the first one. The tests after the next
  // line apply only to sets that differ from the base, after a first set has completed and while
  // runs are still open; a full set goes to comparecomplete instead.
  if (b->numcodes[run]) return true;
  if (set->nondefaults <= 0 || st->setsfinished == 0 || b->stored >= b->runcount) return false;
  int32_t counts[TUNEFAIL_CLASSES + 1] = {};
  for (int r = 0; r < b->runcount; r++) {
    if (!b->storedflags[r]) continue;
    int failed = 0;
    classifyrun(st->tuneclass, st->criterion, b->outcomes[r], b->numcodes[r], counts + 1, &failed);
    counts[0] += failed;
  }
  if (st->bestset >= 0 && st->bestcounts[0] == 0) {
    if (counts[0] > 0) return true;
  } else {
    // The best set has failures itself, so a candidate still without any may win and goes on.
    // Otherwise the class counts decide: they can only grow with further runs, so being worse at
    // the first difference is final.
    if (counts[0] == 0) return false;
    int c = comparecounts(counts, st->bestcounts);
    if (c != 0) return c > 0;
  }
  int c = st->criterion;
  const RunOutcome *o = b->outcomes[run];
  // Without a usable best measure only the limit test is left. It applies when runs are ranked by
  // runtime although TuneCriterion is not 0, as after the switch in comparecomplete.
  if (c > TUNECRIT_GAP || st->bestmeasure >= TUNE_NONE)
    return env->TuneCriterion != 0 && c == TUNECRIT_RUNTIME && limitloses(st, o);
  if (st->bestmeasure < partialaggregate(env, st, b)) return true;
  return c == TUNECRIT_RUNTIME && env->TuneCriterion != 0 && limitloses(st, o);
}

// ---- The search loop ----------------------------------------------------------

bool timeleft(Env *env, const TuneState *st) {
  // Under the runtime criterion it is not enough that time remains: a full set at the best set's
  // shortest runtime must still fit. With 2 models, 3 trials and a shortest run of 10 seconds, the
  // search stops once less than 60 seconds are left.
  if (env->TuneTimeLimit >= 1e100) return true;
  double remaining = env->TuneTimeLimit - elapsed(st);
  if (remaining <= 0) return false;
  return !(st->criterion == TUNECRIT_RUNTIME && st->bestset >= 0 &&
           remaining < static_cast<double>(st->modelcount) * st->trials * st->bestshortest);
}

void removetrialcallback(Model *copy) {
  if (copy) installcb(copy->env, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

// Takes the tasks of a set off the waiting queue.
void dropwaitingtasks(TuneState *st, int setid) {
  // The queue is drained completely, with the tasks of other sets collected in keep, so replacing
  // it at the end loses nothing. The dropped tasks are reset before they can be reused.
  TaskQueue keep{};
  while (TrialTask *t = poptask(&st->waiting)) {
    if (t->setid == setid) {
      resettrialtask(t);
      pushtask(&st->freetasks, t);
    } else {
      pushtask(&keep, t);
    }
  }
  st->waiting = keep;
}

void sortmodelorder(TuneState *st) {
  auto difficulty = [st](int m) {
    const ModelTuneStats &s = st->stats[m];
    // A run without a gap weighs as much as 100 points of gap. A runtime sum of 30, a gap sum of 5
    // and one run out of three without a gap give 135. Hard models go first, where a losing set
    // tends to show early, and ties keep their order.
    return s.runtimesum + s.gapsum + 100.0 * (s.runs - s.gapruns);
  };
  std::stable_sort(st->order, st->order + st->modelcount,
                   [&](int a, int b) { return difficulty(a) > difficulty(b); });
}

// The measures must be there before comparecomplete reads them, and the report comes last because
// it needs the verdict. Only the first complete set adapts the list; discarded sets do not raise
// setsfinished.
int finishcomplete(Env *env, TuneState *st, ParamSet *set, TrialResults *b, int summary) {
  st->setsfinished++;
  set->complete = 1;
  measureset(env, set, b, st->modelcount, st->trials, st->tuneclass, st->criterion);
  if (st->setsfinished == 1) {
    if (st->tuneclass >= TUNE_MILP) {
      int numeric = 0;
      for (int r = 0; r < b->runcount; r++) numeric += b->numcodes[r] != 0;
      int rc = adapttuneparams(env, st->list, b->runcount, b->outcomes, b->details, numeric, st->tuneclass);
      if (rc) return rc;
      // The adapted list can change what counts as a nondefault, so the counts of the existing
      // sets are taken again.
      for (int i = 0; i < st->numsets; i++) st->sets[i]->nondefaults = paramsetnondefaults(st->sets[i], st->list);
    }
    if (st->modelcount > 1) sortmodelorder(st);
    st->hold = 0;
  }
  int improved = comparecomplete(env, st, set);
  return reportset(env, st, b, set, summary, improved, 0);
}

// Moves the trial's captured log into the set.
int keeptriallog(Env *env, TrialTask *task, ParamSet *set, int run) {
  LogBuffer *log = task->log;
  if (!log || log->length == 0) return 0;
  char *copy = envalloc<char>(env, static_cast<size_t>(log->length) + 1);
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  // The extra byte is the terminating zero. The buffer is cleared afterwards because the task,
  // with its log, is used again for another trial.
  std::memcpy(copy, log->text, static_cast<size_t>(log->length) + 1);
  envfree(env, set->logs[run]);
  set->logs[run] = copy;
  clearlogbuffer(log);
  return 0;
}

// Handles the finished trial of a slot.
int finishtrial(Env *env, TuneState *st, TuneJob *job, int summary, int *restart) {
  // Records one ended trial, decides whether its set goes on, is discarded or is complete, and
  // then recycles the task. On an error return the task stays in the slot, where freetasks finds
  // it later.
  TrialTask *task = job->task;
  ParamSet *set = st->sets[task->setid];
  TrialResults *b = task->block;
  // Runs are numbered model by model: with 3 trials, model 2 and trial 1 give run 7.
  int m = task->model, run = m * st->trials + task->trial;
  Model *copy = job->models ? job->models[m] : nullptr;
  int rc = recordrun(st->tuneclass, &st->totalruntime, b, run, copy, st->senses[m], job->error);
  if (rc) return rc;
  b->numcodes[run] = numericcheck(copy ? copy->env : env, st->tuneclass, st->multiobj, st->setsfinished == 0,
                                  env->TORV_PAR_TUNETOL, b->outcomes[run], b->details[run], &st->stats[m]);
  bool discard = job->error != 0;
  // Integer search statistics on a model classed as continuous show that it was solved by
  // branching. The set is dropped and the caller restarts the whole search with the mixed integer
  // class.
  if (!discard && timeleft(env, st) && st->bestset < 0 && st->tuneclass <= TUNE_QCP && b->details[run]->mipstats) {
    discard = true;
    *restart = 1;
  }
  if (!discard && !*restart) discard = earlydiscard(env, st, set, b, run);
  if ((rc = keeptriallog(env, task, set, run))) return rc;
  if (!summary && env->TuneOutput == 2) {
    rc = printtrialline(env, st, b->outcomes[run], b->numcodes[run], set->logs, m, task->trial, 0);
    if (rc) return rc;
  }
  bool done = false;
  if (discard) {
    done = true;
    set->discarded = 1;
    // The rest of the set's trials must leave the queue before its block goes back to the pool,
    // since they still point to it.
    dropwaitingtasks(st, set->tuneint);
    resetparamsetbest(set);
    if ((rc = reportset(env, st, b, set, summary, 0, 1))) return rc;
    if (env->TuneOutput > 1 && (job->error == TVK_ERROR_OUT_OF_MEMORY || job->error == TVK_ERROR_NUMERIC))
      logprintf(env, "\n%s\n",
                job->error == TVK_ERROR_OUT_OF_MEMORY ? "Optimization exhausted available memory"
                                                      : "Optimization encountered numerical problems");
    returnresultblock(&st->pool, b);
    if (st->setsfinished == 0) st->hold = 0;
  } else if (b->stored == b->runcount) {
    done = true;
    if ((rc = finishcomplete(env, st, set, b, summary))) return rc;
    returnresultblock(&st->pool, b);
  }
  // With several models the slot lets go of this copy once its set is done. The null pointer then
  // turns the call below into a no-op.
  if (done && st->modelcount > 1 && copy) {
    removetrialcallback(copy);
    freemodelinternal(&job->models[m]);
    copy = nullptr;
  }
  removetrialcallback(copy);
  resettrialtask(task);
  pushtask(&st->freetasks, task);
  job->task = nullptr;
  return 0;
}

// Queues the tasks of a new set: one per model (in model order) and trial.
int queueset(Env *env, TuneState *st, ParamSet *set) {
  // All the tasks of the set write into this one block, each at its own run index. Reused blocks
  // and tasks come first, and new ones are made only when the pool or the free queue is empty.
  TrialResults *b = takeresultblock(&st->pool);
  if (!b) {
    int rc = newtrialresults(env, st->modelcount * st->trials, &b);
    if (rc) return rc;
    st->numblocks++;
  }
  for (int k = 0; k < st->modelcount; k++)
    for (int t = 0; t < st->trials; t++) {
      TrialTask *task = poptask(&st->freetasks);
      if (!task) {
        int rc = newtrialtask(env, st, nullptr, &task);
        if (rc) return rc;
        st->numtasks++;
      }
      assigntask(task, st->order[k], t, set->tuneint, b);
      pushtask(&st->waiting, task);
    }
  return 0;
}

// Stops the search: the local trial has ended, so only the slots' tasks go
// back to the free tasks.
void stopsearch(TuneState *st) {
  for (int j = 0; j < st->numjobs; j++) {
    TuneJob *job = st->jobs[j];
    if (!job || !job->task) continue;
    if (job->models) removetrialcallback(job->models[job->task->model]);
    // The block is read from the task before the task is reset. Waiting tasks stay queued and are
    // released by the next reset of the state.
    reclaimblock(st, job->task->block);
    resettrialtask(job->task);
    pushtask(&st->freetasks, job->task);
    job->task = nullptr;
  }
}

int makelocalslot(Env *env, TuneState *st) {
  // Sets up the single slot that a local run works with; its child environment is a clone, so
  // trial parameters do not touch the caller's environment.
  int rc = growjobs(env, st);
  if (rc) return rc;
  Env *child = nullptr;
  if ((rc = cloneenv(env, &child, nullptr, 0))) return rc;
  child->ClientKind = -1;
  if ((rc = setupjob(env, st->jobs[0], child, UNLIMITED_LIFETIME))) return rc;
  st->numjobs = 1;
  return 0;
}

int tunesearch(Env *env, TuneState *st, int *restart) {
  *restart = 0;
  if (st->trialtimelimit >= 1e100) st->trialtimelimit = 3600;
  if (env->TuneOutput > 0) {
    logprintf(env, "\nSolving model%s using baseline parameter set with TimeLimit=%.0fs\n\n",
              st->modelcount > 1 ? "s" : "", st->trialtimelimit);
    logprintf(env, "Total tuning time limit is %.0fs\n", env->TuneTimeLimit);
    if (env->TuneTimeLimit == 86400) logprintf(env, "(set the TuneTimeLimit parameter to choose a different value)\n");
  }
  int summary = st->distributed || env->TuneOutput == 1;
  bool first = true;
  for (;;) {
    if (isinterrupted(st)) break;
    // A slot that holds a task is taken to have finished it, so starttrial must not return before
    // the trial has ended. Results are handled before the stop tests, so the last trial still
    // counts.
    for (int j = 0; j < st->numjobs && !*restart; j++) {
      TuneJob *job = st->jobs[j];
      if (!job || !job->task) continue;
      int rc = finishtrial(env, st, job, summary, restart);
      if (rc) return rc;
    }
    if (*restart) break;
    // With a TuneCleanup above 0 the search goes on after the target is met, but generateset then
    // only undoes changes.
    if (targetmet(env, st) && env->TuneCleanup == 0) break;
    if (env->TuneTimeLimit < 1e100 && !timeleft(env, st)) break;
    if (first) {
      int rc = makelocalslot(env, st);
      if (rc) return rc;
      first = false;
    }
    int rc = growtasks(env, st);
    if (!rc) rc = growresultblocks(env, st);
    if (rc) return rc;
    int busy = 0, active = 0;
    for (int j = 0; j < st->numjobs; j++) {
      TuneJob *job = st->jobs[j];
      if (isinterrupted(st)) break;
      if (!job || !job->active) continue;
      if (!job->task) {
        if (!st->hold && taskqueueempty(&st->waiting) && st->numsets < env->TORV_PAR_TUNENUMPARAMSETS) {
          ParamSet *set = nullptr;
          if ((rc = generateset(env, st, &set))) return rc;
          if (set && (rc = queueset(env, st, set))) return rc;
        }
        // Nothing is left to run, so the slot is released and the hold blocks further generation.
        // With no slot busy, the test at the end of the round then leaves the loop.
        if (taskqueueempty(&st->waiting)) {
          releasejob(st, job);
          st->hold = 1;
          continue;
        }
        TrialTask *task = poptask(&st->waiting);
        job->task = task;
        if ((rc = starttrial(env, st, job, task, summary))) return rc;
      }
      active++;
      busy += job->task != nullptr;
    }
    st->activejobs = active;
    st->busyjobs = busy;
    st->mostbusy = std::max(st->mostbusy, busy);
    if (busy == 0 && st->hold) break;
  }
  stopsearch(st);
  return 0;
}

// ---- The run of one call --------------------------------------------------------

// Distributed tuning is refused before this point, so the start line is
// the one of a local run.
void printstart(Env *env) {
  if (env->TuneOutput > 0) logprintf(env, "Start tuning.\n");
}

int buildlist(Env *env, TuneState *st) {
  int rc = buildtuneparams(env, &st->list);
  if (!rc) rc = fixusertuneparams(env, st->list, st->multiobj, st->tuneclass);
  for (int k = 0; !rc && k < env->numtuneenvs; k++)
    if (env->tuneenvs[k]) rc = addbasesettingparams(env, st->list, env->tuneenvs[k]);
  if (!rc) rc = buildimplications(env, st->list);
  if (rc) return rc;
  int n = env->paramindex->count;
  // Maps a parameter entry to its position in the list, or -1 when it is not tuned. It is built
  // last because the steps above can still add entries to the list.
  st->listindex = envalloc<int32_t>(env, static_cast<size_t>(n));
  if (!st->listindex) return TVK_ERROR_OUT_OF_MEMORY;
  for (int e = 0; e < n; e++) st->listindex[e] = -1;
  for (int i = 0; i < st->list->count; i++) st->listindex[st->list->params[i].entry] = i;
  return 0;
}

void printcounts(Env *env, const TuneState *st) {
  if (env->TuneOutput <= 0) return;
  int t = st->list->tunable;
  logprintf(env, "Tune %d parameter%s.\n", t, t > 1 ? "s" : "");
  int kept = st->numignoresets;
  if (kept > 0 || st->redundant > 0 || st->duplicate > 0)
    logprintf(env, "In total %d parameter set%s ignored (%d redundant, %d duplicate).\n", kept,
              kept == 1 ? " is" : "s are", st->redundant, st->duplicate);
}

int setupcycle(Env *env, TuneState *st) {
  // Prepares one cycle from scratch. The class is kept from outside, so after a restart as a mixed
  // integer problem the default of 3 trials and the chosen criterion come into force.
  resettunestate(env, st);
  st->trials = env->TuneTrials > 0 ? env->TuneTrials : st->tuneclass >= TUNE_MILP ? 3 : 1;
  if (st->tuneclass < TUNE_MILP) {
    st->criterion = TUNECRIT_RUNTIME;
    if (env->TuneCriterion > 0 && env->TuneOutput > 0)
      logprintf(env, "\nWarning: tuning criterion ignored for continuous model\n");
  } else if (st->multiobj) {
    st->criterion = TUNECRIT_RUNTIME;
    if (env->TuneCriterion > 0 && env->TuneOutput > 0)
      logprintf(env, "\nWarning: tuning criterion ignored for multi-objective model\n");
  } else {
    st->criterion = env->TuneCriterion == -1 ? TUNECRIT_GAP : env->TuneCriterion;
  }
  int rc = buildlist(env, st);
  if (rc) return rc;
  st->bestmeasure = st->bestpenalised = st->bestlongest = st->bestshortest = TUNE_NONE;
  st->bestset = -1;
  // The huge counts stand for "no best set yet": since they are not 0, the first complete set wins
  // either by having no failures or by smaller class counts.
  for (int32_t &c : st->bestcounts) c = 2000000000;
  st->setsfinished = 0;
  int cap = std::max(10, env->TuneResults);
  st->sets = envzalloc<ParamSet *>(env, static_cast<size_t>(cap));
  if (!st->sets) return TVK_ERROR_OUT_OF_MEMORY;
  st->setcap = cap;
  if ((rc = buildignoresets(env, st))) return rc;
  st->seeds = envalloc<int32_t>(env, static_cast<size_t>(st->trials));
  if (!st->seeds) return TVK_ERROR_OUT_OF_MEMORY;
  // Trial t uses the same seed for every set, so sets are compared under equal conditions. A Seed
  // of 5 with 3 trials gives 5, 6 and 7.
  for (int t = 0; t < st->trials; t++) st->seeds[t] = env->Seed + t;
  for (int m = 0; m < st->modelcount; m++) st->stats[m] = ModelTuneStats{0, 0, 0, 0, TUNE_NONE, -TUNE_NONE, 0};
  rc = growtasks(env, st);
  if (!rc) rc = growresultblocks(env, st);
  if (rc) return rc;
  printcounts(env, st);
  return 0;
}

void printend(Env *env, const TuneState *st) {
  if (env->TuneOutput <= 0) return;
  bool limit = false;
  if (env->TuneTimeLimit < 1e100) {
    double remaining = env->TuneTimeLimit - elapsed(st);
    // This is the negation of timeleft, so the message also appears when some time was left but
    // not enough for another set. It takes precedence over the message for an interrupt.
    limit = remaining <= 0 || (st->criterion == TUNECRIT_RUNTIME && st->bestset >= 0 &&
                               remaining < static_cast<double>(st->modelcount) * st->trials * st->bestshortest);
  }
  if (limit)
    logprintf(env, "\n\nTune time limit reached\n\n");
  else if (isinterrupted(st))
    logprintf(env, "\n\nTuning Interrupted\n\n");
}

int tunedriver(Env *env, Model *signal, int count, Model **models) {
  // A stop request left over from an earlier solve would end the search at once, so the flags are
  // cleared on the models and on the signal model first.
  for (int m = 0; m < count; m++) resetterminate(models[m]->env);
  resetterminate(signal->env);
  setpollcallback(signal);
  TuneState *st = nullptr;
  int rc = newtunestate(env, signal, count, models, &st);
  if (rc) return rc;
  if (st->distributed) {
    freetunestate(env, &st);
    return remotetuneworkers(env);
  }
  printstart(env);
  // Taken once, before the cycles, so a restart does not get a new time budget.
  st->starttime = getwalltime();
  for (int cycle = 0; cycle < 2; cycle++) {
    if ((rc = setupcycle(env, st))) break;
    int restart = 0;
    if ((rc = tunesearch(env, st, &restart))) break;
    if (!restart) break;
    // The new class is above TUNE_QCP, so finishtrial cannot ask for a second restart and two
    // cycles are enough.
    st->tuneclass = TUNE_MILP;
    if (env->TuneOutput > 0) logprintf(env, "\n\n%sRestart tuning, problem is non-convex\n%s\n", TUNE_DASHES, TUNE_DASHES);
  }
  if (!rc) {
    printend(env, st);
    // Results are built from the sets in the state, so this has to happen before the state is
    // freed. An error skips it.
    rc = buildtuneresults(env, st);
  }
  freetunestate(env, &st);
  return rc;
}

}  // namespace

// Returns alsoignore itself for a match among the ignore settings, and 1 for a match among the
// tried sets. The set is not compared with itself, so it may already be in the list. Its
// fingerprint must be current.
int isduplicateset(const TuneState *st, const ParamSet *set, int alsoignore) {
  int n = st->list ? st->list->count : 0;
  for (int i = 0; i < st->numsets; i++)
    if (st->sets[i] != set && sameset(st->sets[i], set, n)) return 1;
  if (alsoignore)
    for (int i = 0; i < st->numignoresets; i++)
      if (sameset(st->ignoresets[i], set, n)) return alsoignore;
  return 0;
}

namespace {

// Checks the models of a call: handles, distinct, and all local or all
// remote like the signal model.
int checkmodels(Env *env, int count, TVKmodel **models) {
  if (count <= 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (!models) return TVK_ERROR_NULL_ARGUMENT;
  for (int m = 0; m < count; m++) {
    int rc = TVKcheckmodel(models[m]);
    if (rc) return rc;
  }
  if (count == 1) return 0;
  uint64_t *keys = envalloc<uint64_t>(env, static_cast<size_t>(count));
  if (!keys) return TVK_ERROR_OUT_OF_MEMORY;
  // Sorting the addresses brings equal handles next to each other, so one pass over neighbours
  // finds any model given twice.
  for (int m = 0; m < count; m++) keys[m] = reinterpret_cast<uintptr_t>(models[m]);
  sortu64(count, keys);
  int rc = 0;
  for (int m = 1; m < count && !rc; m++)
    if (keys[m] == keys[m - 1]) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Models must be different");
      rc = TVK_ERROR_INVALID_ARGUMENT;
    }
  envfree(env, keys);
  return rc;
}

int tunemodels(Env *env, int count, Model **models) {
  for (int m = 0; m < count; m++) {
    // Pending changes go in first because the class, the sense and the number of objectives are
    // read from the model later. Old tuning results are dropped here, so they are gone even when
    // the call fails further on.
    int rc = applypendingchanges(models[m]);
    if (rc) return rc;
    droptuneresult(models[m]);
  }
  printbanner(env, 0);
  if (env->recording) {
    int rc = recordtunemodels(env, count, models);
    if (rc) return rc;
  }
  Model *signal = nullptr;
  // The signal model stands for the whole call: interrupts are raised on it, and the user's
  // callback data points to it while the tuning runs. From here on there are no early returns, so
  // that the callback model and the interrupt handler are put back on every path.
  int rc = newmodelinternal(env, &signal, 1, "signal", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc) return rc;
  int kind = env->ClientKind;
  if (kind == 0 || kind == 7) installsiginthandler(signal);
  CallbackData *cb = env->cbdata;
  Model *cbmodel = cb ? cb->model : nullptr;
  if (cb) cb->model = signal;
  bool remote = signal->remote > 0;
  // The signal model shows whether this environment works remotely, and a mixture of local and
  // remote models is refused.
  for (int m = 0; m < count && !rc; m++)
    if ((models[m]->remote > 0) != remote) rc = TVK_ERROR_NOT_SUPPORTED;
  if (!rc) rc = remote ? remotetune(env, count, models) : tunedriver(env, signal, count, models);
  if (cb) cb->model = cbmodel;
  // The handler refers to the signal model, so it is taken down before the model is freed.
  if (kind == 0 || kind == 7) restoresiginthandler(signal);
  freemodelinternal(&signal);
  return rc;
}

}  // namespace

TVK_API int TVKtunemodels(TVKenv *h, int count, TVKmodel **handles) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  rc = checkmodels(env, count, handles);
  if (!rc) {
    // The locale is restored even when setting it failed, and before the error text is written. An
    // invalid environment returns earlier, with no text set.
    SavedLocale locale;
    rc = setclocale(env, &locale);
    if (!rc) rc = tunemodels(env, count, reinterpret_cast<Model **>(handles));
    restorelocale(&locale);
  }
  seterrortext(env, rc);
  return rc;
}

TVK_API int TVKtunemodel(TVKmodel *h) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  Env *env = model->env;
  // The environment's registered callback is made the active one for the duration of the tuning,
  // and the previous one is put back whatever the result.
  UserCallback active = activecallback(env);
  setactivecallback(env, registeredcallback(env));
  rc = TVKtunemodels(reinterpret_cast<TVKenv *>(env), 1, &h);
  setactivecallback(env, active);
  return rc;
}

}  // namespace tvk
