// Trial runs of the tuner: the result block of a parameter set with its
// pool, the statistics taken from a finished run, the numeric check of a
// run against earlier runs, the failure classes and the measures of a
// complete set.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "torvek_c.h"
#include "env/env.h"
#include "env/log.h"
#include "env/paramset.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remote.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "solve/multiobj.h"
#include "symmetry/symmrec.h"
#include "tune/tune.h"

namespace tvk {

// ---- Result blocks and their pool ----------------------------------------

void freshoutcome(RunOutcome *o) {
  o->error = 0;
  o->status = 0;
  o->runtime = TUNE_NONE;
  o->gap = TUNE_NONE;
  o->objective = TUNE_NONE;
  o->bound = -TUNE_NONE;
}

int newtrialresults(Env *env, int runs, TrialResults **out) {
  *out = nullptr;
  if (runs < 0) return TVK_ERROR_INVALID_ARGUMENT;
  TrialResults *b = envzalloc<TrialResults>(env, 1);
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  b->runcount = runs;
  size_t n = static_cast<size_t>(runs);
  b->storedflags = envzalloc<int32_t>(env, n);
  b->numcodes = envzalloc<int32_t>(env, n);
  b->outcomes = envzalloc<RunOutcome *>(env, n);
  b->details = envzalloc<RunDetail *>(env, n);
  bool ok = runs == 0 || (b->storedflags && b->numcodes && b->outcomes && b->details);
  for (int r = 0; ok && r < runs; r++) {
    b->outcomes[r] = envalloc<RunOutcome>(env, 1);
    b->details[r] = envzalloc<RunDetail>(env, 1);
    ok = b->outcomes[r] && b->details[r];
    if (ok) freshoutcome(b->outcomes[r]);
  }
  if (!ok) {
    freetrialresults(env, &b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = b;
  return 0;
}

void freetrialresults(Env *env, TrialResults **block) {
  TrialResults *b = *block;
  if (!b) return;
  for (int r = 0; r < b->runcount; r++) {
    if (b->outcomes) envfree(env, b->outcomes[r]);
    if (b->details) envfree(env, b->details[r]);
  }
  envfree(env, b->outcomes);
  envfree(env, b->details);
  envfree(env, b->storedflags);
  envfree(env, b->numcodes);
  envfreep(env, block);
}

TrialResults *takeresultblock(TrialResults **pool) {
  TrialResults *b = *pool;
  if (!b) return nullptr;
  *pool = b->next;
  b->next = nullptr;
  b->stored = 0;
  for (int r = 0; r < b->runcount; r++) {
    b->storedflags[r] = 0;
    b->numcodes[r] = TUNENUM_NONE;
    freshoutcome(b->outcomes[r]);
  }
  return b;
}

void returnresultblock(TrialResults **pool, TrialResults *block) {
  if (!block) return;
  block->next = nullptr;
  TrialResults **tail = pool;
  while (*tail) tail = &(*tail)->next;
  *tail = block;
}

void clearresultpool(Env *env, TrialResults **pool) {
  while (*pool) {
    TrialResults *b = *pool;
    *pool = b->next;
    freetrialresults(env, &b);
  }
}

// ---- Statistics of a finished run -----------------------------------------

namespace {

// Positions in the statistics vector.
enum RunStat : int {
  RS_STATUS = 0,
  RS_RUNTIME = 1,
  RS_GAP = 2,
  RS_OBJ = 3,
  RS_BOUND = 4,
  RS_ITERS = 5,
  RS_SOLCOUNT = 6,
  RS_NODES = 7,
  RS_FIRSTSOLNODE = 8,
  RS_SEARCHCOUNTER = 9,
  RS_THREADS = 10,
  RS_SYMMETRY = 11,
  RS_VIOL1 = 12,
  RS_VIOL2 = 13,
  RS_INTVIOL = 14,
  RS_MIPFLAG = 15,
  RS_PHASES = 16,
  RS_TYPES = RS_PHASES + TUNE_PHASES,
};
static_assert(RS_TYPES + TUNE_TYPECOUNTERS == TUNE_STATS);

constexpr double TUNE_COUNTCAP = 2000000000.0;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

int modelsense(const Model *model) { return model->pdata && model->pdata->modelsense == -1 ? -1 : 1; }

// What a run that told nothing leaves: no time, no gap, no solution and no
// bound in the model's own sense.
void defaultrunstats(double *st, int sense) {
  for (int k = 0; k < TUNE_STATS; k++) st[k] = 0.0;
  st[RS_STATUS] = TVK_LOADED;
  st[RS_RUNTIME] = TUNE_NONE;
  st[RS_GAP] = TUNE_NONE;
  st[RS_OBJ] = sense * TUNE_NONE;
  st[RS_BOUND] = -sense * TUNE_NONE;
  st[RS_ITERS] = st[RS_NODES] = st[RS_SEARCHCOUNTER] = TUNE_COUNTCAP;
  st[RS_FIRSTSOLNODE] = TUNE_NONE;
  st[RS_THREADS] = 1.0;
  st[RS_VIOL1] = st[RS_VIOL2] = st[RS_INTVIOL] = TUNE_NONE;
}

double capcount(double v) { return v < TUNE_COUNTCAP ? v : TUNE_COUNTCAP; }

// The search record a finished MIP solve left: on the model itself or on
// the presolved model the search ran on.
MipWork *searchrecord(Model *model) {
  MipWork *w = model->mipwork;
  if (!w && model->presolved) w = model->presolved->mipwork;
  return w && w->top ? w->top : w;
}

// The counters the tuner keeps from the search record. The iteration
// statistic is the simplex iterations spent after the root relaxation
// (total minus those of its first solve), the search counter the number of
// improving solutions the search found, the thread statistic the root of
// the search's thread count, the symmetry count the generators the
// detection kept and the type counters the cuts in the pool by cut type.
// Phase shares are the wall time of each phase timer over the whole chain
// of records, relative to the run's elapsed time on all threads.
void searchstats(MipWork *w, double runtime, double *st) {
  st[RS_ITERS] = capcount(std::fmax(0.0, w->simplexiters - w->rootlpiters));
  st[RS_NODES] = capcount(mipnodes(w));
  st[RS_SEARCHCOUNTER] = capcount(getsolfoundcount(w));
  int threads = w->threads > 1 ? w->threads : 1;
  st[RS_THREADS] = std::floor(std::sqrt(static_cast<double>(threads)));
  st[RS_SYMMETRY] = w->symmetry && w->symmetry->ngens > 0 ? w->symmetry->ngens : 0;
  double wall = runtime < TUNE_NONE ? runtime * threads : 0.0;
  for (int i = 0; i < TUNE_PHASES; i++) st[RS_PHASES + i] = wall > 0 ? 100.0 * getmipwall(w, i) / wall : 0.0;
  if (w->cutpool) {
    const CutList &pool = w->cutpool->poollist;
    for (int k = 0; k < pool.count; k++) {
      int type = pool.cuts[k] ? pool.cuts[k]->type : -1;
      if (type >= 0 && type < TUNE_TYPECOUNTERS) st[RS_TYPES + type] += 1.0;
    }
  }
}

// Objective, bound and gap of a finished MIP, and the incumbent's
// violations: the bound violation first, the constraint violation second.
// Without an incumbent nothing is violated, so a run that found no
// solution is not taken for a numeric failure.
int mipresultstats(Model *model, int sense, int status, double *st) {
  TVKmodel *h = handle(model);
  int rc = 0;
  if (status == TVK_INFEASIBLE) {
    st[RS_BOUND] = sense * TUNE_NONE;
  } else if (status == TVK_UNBOUNDED) {
    st[RS_OBJ] = -sense * TUNE_NONE;
  } else if (status != TVK_INF_OR_UNBD) {
    int solcount = 0;
    if ((rc = TVKgetintattr(h, "SolCount", &solcount))) return rc;
    st[RS_SOLCOUNT] = solcount;
    if (solcount > 0) {
      if ((rc = TVKgetdblattr(h, "ObjVal", &st[RS_OBJ])) ||
          (rc = TVKgetdblattr(h, "FirstSolNode", &st[RS_FIRSTSOLNODE])))
        return rc;
    }
    if (!getnumobj(model)) {
      double gap = TUNE_NONE;
      if ((rc = TVKgetdblattr(h, "MIPGap", &gap)) || (rc = TVKgetdblattr(h, "ObjBound", &st[RS_BOUND]))) return rc;
      st[RS_GAP] = std::fmax(gap, model->env->MIPGap);
    } else if (status == TVK_OPTIMAL) {
      st[RS_GAP] = 0.0;
      st[RS_BOUND] = st[RS_OBJ];
    } else {
      st[RS_GAP] = TUNE_NONE;
      st[RS_BOUND] = -sense * TUNE_NONE;
    }
  }
  st[RS_VIOL1] = st[RS_VIOL2] = st[RS_INTVIOL] = 0.0;
  int solcount = 0;
  if ((rc = TVKgetintattr(h, "SolCount", &solcount))) return rc;
  if (solcount > 0) {
    if ((rc = TVKgetdblattr(h, "BoundVio", &st[RS_VIOL1])) || (rc = TVKgetdblattr(h, "ConstrVio", &st[RS_VIOL2])) ||
        (rc = TVKgetdblattr(h, "IntVio", &st[RS_INTVIOL])))
      return rc;
  }
  return 0;
}

}  // namespace

int collectrunstats(Model *model, double *stats) {
  int sense = modelsense(model);
  defaultrunstats(stats, sense);
  TVKmodel *h = handle(model);
  int status = 0;
  int rc = TVKgetintattr(h, "Status", &status);
  if (!rc) rc = TVKgetdblattr(h, "Runtime", &stats[RS_RUNTIME]);
  if (rc) return rc;
  stats[RS_STATUS] = status;
  if (status == TVK_NUMERIC) return 0;
  int mip = ismip(model);
  if (!mip) {
    if (status == TVK_OPTIMAL || status == TVK_SUBOPTIMAL) {
      if ((rc = TVKgetdblattr(h, "ObjVal", &stats[RS_OBJ]))) return rc;
      stats[RS_BOUND] = stats[RS_OBJ];
    }
  } else if ((rc = mipresultstats(model, sense, status, stats))) {
    return rc;
  }
  // A continuous model the solver had to treat as a MIP shows here too:
  // the search's record marks the run.
  if (MipWork *w = searchrecord(model)) {
    searchstats(w, stats[RS_RUNTIME], stats);
    stats[RS_MIPFLAG] = 1.0;
  }
  if (mip) stats[RS_MIPFLAG] = 1.0;
  return 0;
}

void storerunresult(TrialResults *block, int run, const double *st, int sense, int tuneclass, int error) {
  block->storedflags[run] = 1;
  RunOutcome *o = block->outcomes[run];
  o->error = error;
  o->status = static_cast<int32_t>(st[RS_STATUS]);
  o->runtime = st[RS_RUNTIME];
  o->gap = st[RS_GAP] < TUNE_NONE ? std::fmin(100.0 * st[RS_GAP], TUNE_NONE) : TUNE_NONE;
  o->objective = st[RS_OBJ] * sense;
  o->bound = st[RS_BOUND] * sense;
  RunDetail *d = block->details[run];
  *d = RunDetail{};
  d->iterstat = st[RS_ITERS];
  d->viol1 = st[RS_VIOL1];
  d->intviol = st[RS_INTVIOL];
  d->viol2 = st[RS_VIOL2];
  d->solcount = static_cast<int32_t>(st[RS_SOLCOUNT]);
  d->nodecount = static_cast<int32_t>(st[RS_NODES]);
  d->firstsolnode = st[RS_FIRSTSOLNODE];
  d->searchcounter = static_cast<int32_t>(st[RS_SEARCHCOUNTER]);
  d->mipstats = static_cast<int32_t>(st[RS_MIPFLAG]);
  d->threadstat = static_cast<int32_t>(st[RS_THREADS]);
  d->symmetry = static_cast<int32_t>(st[RS_SYMMETRY]);
  if (tuneclass < TUNE_MILP) return;
  for (int i = 0; i < TUNE_PHASES; i++) d->phases[i] = st[RS_PHASES + i];
  for (int k = 0; k < TUNE_TYPECOUNTERS; k++) d->typecounters[k] = static_cast<int32_t>(st[RS_TYPES + k]);
}

int recordrun(int tuneclass, double *totalruntime, TrialResults *block, int run, Model *model, int sense, int error) {
  if (!block->storedflags[run]) block->stored++;
  double st[TUNE_STATS];
  int rc = 0;
  if (error) {
    defaultrunstats(st, sense);
    if (error == TVK_ERROR_CSWORKER) st[RS_RUNTIME] = model->Runtime;
  } else if (model->remote > 0) {
    rc = remotegettrialresult(model, st);
  } else {
    rc = collectrunstats(model, st);
  }
  if (rc) return rc;
  storerunresult(block, run, st, sense, tuneclass, error);
  // A run that reported no time adds none.
  if (st[RS_RUNTIME] < TUNE_NONE) *totalruntime += st[RS_RUNTIME];
  return 0;
}

// ---- Numeric check of a finished run ------------------------------------------

namespace {

double tunetolerance(double x) { return (1.0 + std::fabs(x)) * 1e-5; }

bool isnoresult(int status) {
  return status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD || status == TVK_UNBOUNDED;
}

int checkrun(Env *env, int tuneclass, int multiobj, int baseline, double tunetol, const RunOutcome *o,
             const RunDetail *d, ModelTuneStats *s) {
  if (o->status == TVK_NUMERIC) return TUNENUM_STATUS;
  if (isnoresult(o->status)) {
    if (baseline)
      s->bestobj = TUNE_UNMEASURED;
    else if (s->bestobj < 1e98)
      return TUNENUM_INFUNBD;
  }
  if (multiobj) {
    s->bestobj = 0.0;
    return TUNENUM_NONE;
  }
  if (tuneclass >= TUNE_MILP) {
    double v = 0.0;
    if (d->viol1 > env->FeasibilityTol) v = std::fmax(v, d->viol1);
    if (d->viol2 > env->FeasibilityTol) v = std::fmax(v, d->viol2);
    if (d->intviol > env->IntFeasTol) v = std::fmax(v, d->intviol);
    if (tunetol == 0.0 && v > 0.0) return TUNENUM_VIOLATION;
    if (baseline)
      s->baseviol = v;
    else if (v > tunetol && v > s->baseviol)
      return TUNENUM_VIOLATION;
    if (v <= 0.0 && o->bound < s->bestobj && s->bestbound < o->objective) {
      s->bestobj = std::fmin(s->bestobj, o->objective);
      s->bestbound = std::fmax(s->bestbound, o->bound);
      return TUNENUM_NONE;
    }
    if (o->bound - s->bestobj > tunetolerance(o->bound)) return TUNENUM_BOUNDS;
    if (s->bestbound - o->objective > tunetolerance(o->objective)) return TUNENUM_BOUNDS;
    return TUNENUM_NONE;
  }
  if (o->status != TVK_OPTIMAL) return TUNENUM_NONE;
  if (baseline || s->bestobj == TUNE_NONE) {
    s->bestobj = o->objective;
    return TUNENUM_NONE;
  }
  return std::fabs(o->objective - s->bestobj) > tunetolerance(o->objective) ? TUNENUM_BOUNDS : TUNENUM_NONE;
}

}  // namespace

int numericcheck(Env *trialenv, int tuneclass, int multiobj, int baseline, double tunetol, const RunOutcome *o,
                 const RunDetail *d, ModelTuneStats *s) {
  int code = checkrun(trialenv, tuneclass, multiobj, baseline, tunetol, o, d, s);
  if (o->runtime < TUNE_NONE) s->runtimesum += o->runtime;
  s->runs++;
  if (o->gap < 100.0) {
    s->gapsum += o->gap;
    s->gapruns++;
  }
  return code;
}

// ---- Failure classes and set measures ---------------------------------------

int islimitstatus(int status) {
  return status == TVK_TIME_LIMIT || status == TVK_INTERRUPTED || status == TVK_WORK_LIMIT ||
         status == TVK_MEM_LIMIT;
}

void classifyrun(int tuneclass, int criterion, const RunOutcome *o, int numcode, int32_t *counts, int *failed) {
  bool hit = false;
  if (o->error) {
    counts[TUNEFAIL_ERRORS]++;
    hit = true;
  } else if (numcode) {
    counts[TUNEFAIL_NUMERIC]++;
    hit = true;
  } else if (criterion == TUNECRIT_RUNTIME || tuneclass < TUNE_MILP) {
    if (islimitstatus(o->status)) {
      counts[TUNEFAIL_TIMELIMIT]++;
      hit = true;
    }
  } else if (o->status == TVK_SUBOPTIMAL) {
    counts[TUNEFAIL_SUBOPT]++;
    hit = true;
  } else if (!isnoresult(o->status)) {
    if ((criterion == TUNECRIT_GAP || criterion == TUNECRIT_OBJ) && o->objective > 1e97) {
      counts[TUNEFAIL_NOSOLUTION]++;
      hit = true;
    }
    if ((criterion == TUNECRIT_GAP || criterion == TUNECRIT_BOUND) && o->bound < -1e97) {
      counts[TUNEFAIL_NOOBJBOUND]++;
      hit = true;
    }
  }
  *failed = hit ? 1 : 0;
}

namespace {

// Run time, gap, objective and negated bound of the runs that did not fail.
struct MeasureSums {
  double sum[4] = {0, 0, 0, 0};
  double squares[4] = {0, 0, 0, 0};
  double max[4] = {-TUNE_UNMEASURED, -TUNE_UNMEASURED, -TUNE_UNMEASURED, -TUNE_UNMEASURED};
  int k = 0;

  void add(const RunOutcome *o) {
    const double v[4] = {o->runtime, o->gap, o->objective, -o->bound};
    for (int i = 0; i < 4; i++) {
      sum[i] += v[i];
      squares[i] += v[i] * v[i];
      max[i] = std::fmax(max[i], v[i]);
    }
    k++;
  }
  // The mean, raised by penalty times the sample standard deviation.
  double mean(int i, double penalty) const {
    double m = sum[i] / k;
    if (penalty > 0 && k > 1) m += penalty * std::sqrt(std::fmax(0.0, squares[i] / k - m * m) * k / (k - 1));
    return m;
  }
};

}  // namespace

void measureset(Env *env, ParamSet *set, const TrialResults *block, int models, int trials, int tuneclass,
                int criterion) {
  double penalty = trials > 1 ? env->TORV_PAR_TUNEVARIANCEPEN : 0.0;
  int runs = models * trials;
  for (int c = 0; c <= TUNEFAIL_CLASSES; c++) set->counters[c] = 0;
  MeasureSums m;
  for (int r = 0; r < runs; r++) {
    const RunOutcome *o = block->outcomes[r];
    int failed = 0;
    classifyrun(tuneclass, criterion, o, block->numcodes[r], &set->counters[1], &failed);
    if (failed)
      set->counters[0]++;
    else
      m.add(o);
  }
  if (m.k == 0 || models <= 0) {
    for (double &b : set->best) b = TUNE_NONE;
  } else {
    int metric = env->TuneMetric;
    set->best[0] = metric == 1 ? m.max[0] : m.mean(0, penalty);
    set->best[1] = metric == 0 ? m.mean(1, penalty) : m.max[1];
    set->best[2] = metric == 1 ? m.max[2] : m.mean(2, penalty);
    set->best[3] = metric == 1 ? m.max[3] : m.mean(3, penalty);
    double f = std::pow(1.025, set->nondefaults);
    for (int i = 0; i < 2; i++) set->best[4 + i] = set->best[i] < TUNE_NONE ? set->best[i] * f : set->best[i];
    // A missing objective or bound stays the mark of a missing value.
    for (int i = 2; i < 4; i++)
      set->best[4 + i] = set->best[i] < TUNE_NONE ? set->best[i] + (f - 1.0) * std::fabs(set->best[i]) : set->best[i];
  }
  for (int mi = 0; mi < models; mi++) {
    for (int t = 0; t < trials; t++) {
      const RunOutcome *o = block->outcomes[mi * trials + t];
      set->trials[mi][t] = *o;
      if (o->runtime < TUNE_NONE) set->totalruntime += o->runtime;
    }
  }
}

// ---- The tuning log ---------------------------------------------------------

int tunelogf(Env *env, const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  logprintf(env, "%s", text);
  return 0;
}

}  // namespace tvk
