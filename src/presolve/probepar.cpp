// Sequential and parallel runs of the probing core and the task-order merge.
// Slices depend only on the candidate list and its weights, every task
// charges its own counter and the results are combined only after all tasks
// are joined, in task order, so the outcome is the same whatever the timing.
#include "presolve/probepar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int MAXTASKS = 12;
constexpr int MINSLICE = 10;
constexpr int64_t IMPLMAX = 2000000000;

// Cuts the list into n slices by the running weight total; false when a
// slice would hold fewer than MINSLICE candidates.
bool cutslices(int count, const int *cands, const int *weights, int ncolsall, int n, int *slicebeg) {
  double total = 0, wsum = 0;
  for (int k = 0; k < count; k++)
    if (cands[k] < ncolsall) wsum += weights[k];
  int k = 0;
  for (int s = 0; s < n; s++) {
    int start = k;
    double bound = wsum * (s + 1) / n + 1e-10;
    // The candidate that ended the previous slice is added again here.
    while (k < count) {
      total += weights[k];
      if (total > bound) break;
      k++;
    }
    if (k - start < MINSLICE) return false;
    if (slicebeg) slicebeg[s] = start, slicebeg[s + 1] = k;
  }
  return true;
}

int64_t binweight(const int *cands, const int *weights, int count, int ncolsall) {
  int64_t w = 0;
  for (int k = 0; k < count; k++)
    if (cands[k] < ncolsall) w += weights[k];
  return w;
}

void runtask(void *task) { gubprobetask(task); }

// Waits for submitted task i as the presolve's long waits do: spin with a
// poll every 10000 spins, then sleep 1 ms a round with the progress line
// every DisplayInterval seconds of sleeping. The first progress code is
// kept in *progressrc; later rounds only poll.
void waittask(Env *env, PresolveModel *pm, ProbeTask *task, int *progressrc) {
  long spins = 0, sleeps = 0;
  long every = std::max(1L, static_cast<long>(env->DisplayInterval) * 1000L);
  while (!task->done.load(std::memory_order_acquire)) {
    if (spins < 200000) {
      if (spins % 10000 == 0) pollcallback(env, nullptr);
      spinyield();
      spins++;
      continue;
    }
    sleepusec(1000.0);
    if (++sleeps % every == 0 && !*progressrc) {
      worktimerwall(&pm->timer, pm->workcounter);
      *progressrc = presolveprogress(env, pm);
    } else {
      pollcallback(env, nullptr);
    }
  }
}

ProbeRun *newrun(Env *env, int n) {
  ProbeRun *run = envzalloc<ProbeRun>(env, 1);
  if (!run) return nullptr;
  run->tasks = envzalloc<ProbeTask>(env, static_cast<size_t>(n));
  run->handles = envzalloc<ThreadTask *>(env, static_cast<size_t>(n));
  if (!run->tasks || !run->handles) {
    envfreearray(env, run->tasks);
    envfreearray(env, run->handles);
    envfreearray(env, run);
    return nullptr;
  }
  for (int i = 0; i < n; i++) new (&run->tasks[i]) ProbeTask{};
  run->ntasks = n;
  return run;
}

// Implication storage of the main context for a run: groups for ngroups
// candidates and cap literals.
bool mainimpl(Env *env, ProbeContext *ctx, int ngroups, int64_t cap) {
  envfreearray(env, ctx->implbeg);
  envfreearray(env, ctx->impllit);
  ctx->impllit = nullptr;
  ctx->implcap = static_cast<int>(cap);
  ctx->implbeg = envzalloc<int>(env, 2 * static_cast<size_t>(ngroups) + 1);
  if (ctx->implbeg) ctx->impllit = envzalloc<int>(env, static_cast<size_t>(cap));
  return ctx->implbeg && ctx->impllit;
}

bool mainpostponed(Env *env, ProbeContext *ctx) {
  if (ctx->postponed) return true;
  ctx->postponed = envzalloc<int>(env, static_cast<size_t>(ctx->nsos + 2 * ctx->nrowsall + ctx->nqc) + 1);
  return ctx->postponed != nullptr;
}

int runsequential(PresolveModel *pm, ProbeContext *ctx, ProbeRun *run, int *cands, int count, int64_t wsum) {
  Env *env = ctx->env;
  ctx->implcaplimit = static_cast<int>(IMPLMAX);
  if (ctx->implon && !mainimpl(env, ctx, count, std::min(2 * wsum + 1000, IMPLMAX))) return 10001;
  if (!mainpostponed(env, ctx)) return 10001;
  ProbeTask *t = &run->tasks[0];
  t->pm = pm;
  t->context = ctx;
  t->cands = cands;
  t->ncands = count;
  t->work = pm->workcounter;
  gubprobetask(t);
  run->nlift = ctx->nlift;
  return t->result;
}

// Task contexts and records of an n-task run; 10001 before any task starts.
int setuptasks(PresolveModel *pm, ProbeContext *ctx, ProbeRun *run, int *cands, const int *slicebeg,
               int64_t wsum) {
  Env *env = ctx->env;
  int n = run->ntasks;
  int64_t share = 2 * wsum / n + 1000, limit = IMPLMAX / n;
  ctx->implcaplimit = static_cast<int>(limit);
  ctx->implcap = static_cast<int>(std::min(share, IMPLMAX));
  ctx->workscale = pm->workscale * std::pow(static_cast<double>(n), 0.33);
  run->aggfrom = envzalloc<int>(env, static_cast<size_t>(ctx->ncols) + 1);
  if (!run->aggfrom) return 10001;
  WorkCounter base{};
  if (pm->workcounter) base = *pm->workcounter;
  for (int i = 0; i < n; i++) {
    ProbeTask *t = &run->tasks[i];
    t->pm = pm;
    t->cands = cands + slicebeg[i];
    t->ncands = slicebeg[i + 1] - slicebeg[i];
    t->counter = base;
    if (i == 0) continue;
    if (copyprobecontext(env, ctx, i, 2 * t->ncands + 1, &t->context)) return 10001;
    t->work = &t->counter;
  }
  ProbeTask *t0 = &run->tasks[0];
  t0->context = ctx;
  t0->work = pm->workcounter;
  if (ctx->implon && !mainimpl(env, ctx, t0->ncands, std::min(share, limit))) return 10001;
  if (!mainpostponed(env, ctx)) return 10001;
  return 0;
}

int runparallel(PresolveModel *pm, ProbeContext *ctx, ProbeRun *run, int *cands, const int *slicebeg,
                int64_t wsum) {
  Env *env = ctx->env;
  int n = run->ntasks;
  int rc = setuptasks(pm, ctx, run, cands, slicebeg, wsum);
  if (rc) {
    ctx->workscale = pm->workscale;
    return rc;
  }
  for (int i = 1; i < n; i++) {
    run->handles[i] = threadpoolsubmit(env, runtask, &run->tasks[i]);
    if (!run->handles[i]) run->tasks[i].result = 10001;
  }
  gubprobetask(&run->tasks[0]);
  int progressrc = 0;
  rc = 0;
  for (int i = 0; i < n; i++) {
    ProbeTask *t = &run->tasks[i];
    if (i > 0 && run->handles[i]) {
      waittask(env, pm, t, &progressrc);
      threadpoolwait(env, run->handles[i]);
      run->handles[i] = nullptr;
    }
    if (i > 0 && pm->workcounter) workcountermax(pm->workcounter, &t->counter);
    if (!rc) rc = t->result;
  }
  ctx->workscale = pm->workscale;
  if (!rc) rc = progressrc;
  if (rc) return rc;
  gubprobemerge(run->tasks, n, run->aggfrom, &run->nlift);
  return 0;
}

}  // namespace

int gubprobeslices(int count, const int *cands, const int *weights, int ncolsall, int64_t nentries,
                   double worklimit, int maxtasks, int *slicebeg) {
  if (slicebeg) slicebeg[0] = 0, slicebeg[1] = count;
  if (count < 50 || static_cast<double>(count) * static_cast<double>(nentries) < 1e9 || worklimit < 2e9) return 1;
  for (int n = std::min(maxtasks, MAXTASKS); n > 1; n--)
    if (cutslices(count, cands, weights, ncolsall, n, slicebeg)) return n;
  if (slicebeg) slicebeg[0] = 0, slicebeg[1] = count;
  return 1;
}

void gubprobemerge(ProbeTask *tasks, int ntasks, int *aggfrom, int64_t *nlift) {
  ProbeContext *m = tasks[0].context;
  int nc = m->ncols;
  int64_t lifts = m->nlift;
  bool anyagg = false;
  for (int i = 1; i < ntasks; i++) {
    const ProbeContext *t = tasks[i].context;
    m->nbdchg += t->nbdchg;
    m->nbinfix += t->nbinfix;
    m->nroweq += t->nroweq;
    m->nagg += t->nagg;
    lifts += t->nlift;
    anyagg = anyagg || t->nagg > 0;
    for (int j = 0; j < nc; j++) {
      m->lb[j] = std::max(m->lb[j], t->lb[j]);
      m->ub[j] = std::min(m->ub[j], t->ub[j]);
    }
    for (int r = 0; r < m->nrows; r++)
      if (t->rowsense[r] == '=') m->rowsense[r] = '=';
  }
  if (nlift) *nlift = lifts;
  if (!anyagg) return;
  for (int j = 0; j < nc; j++) aggfrom[j] = 0;
  for (int i = 1; i < ntasks; i++) {
    const ProbeContext *t = tasks[i].context;
    if (t->nagg <= 0) continue;
    for (int j = 0; j < nc; j++) {
      int to = t->aggto[j];
      if (m->aggto[j] >= 0 || to < 0) continue;
      // A target aggregated by an earlier task would chain this task's
      // result onto another's, and j -> t with t -> j closes a cycle that
      // no substitution order can resolve. The task's own chains stay.
      if (to < nc && m->aggto[to] >= 0 && aggfrom[to] != i) continue;
      m->aggto[j] = to;
      m->aggscale[j] = t->aggscale[j];
      m->aggshift[j] = t->aggshift[j];
      aggfrom[j] = i;
    }
  }
}

int gubproberun(PresolveModel *pm, ProbeContext *ctx, int *cands, const int *weights, int count, WorkTimer *timer,
                ProbeRun **run, int *stop) {
  Env *env = ctx->env;
  *run = nullptr;
  *stop = 0;
  int slicebeg[MAXTASKS + 1];
  int64_t nentries = ctx->rowbeg[ctx->nrowsall];
  int n = gubprobeslices(count, cands, weights, ctx->ncolsall, nentries, ctx->worklimit, getthreadcount(env),
                         slicebeg);
  int rc = presolveprogress(env, pm);
  if (!rc) rc = presolvecheck(env, pm, nullptr);
  if (rc) return rc;
  ProbeRun *r = newrun(env, n);
  if (!r) return 10001;
  *run = r;
  const WorkCounter *wc = pm->workcounter;
  if (pm->steplimit < 0 || (timer && worktimerbudgetspent(timer, wc))) {
    // No probing this round; the run holds the untouched main context.
    r->tasks[0].pm = pm;
    r->tasks[0].context = ctx;
    *stop = 1;
    return 0;
  }
  if (timer && worktimerhasbudget(timer))
    ctx->worklimit = std::min(ctx->worklimit, worktimerbudget(timer) - worktimerwork(timer, wc));
  int64_t wsum = binweight(cands, weights, count, ctx->ncolsall);
  rc = n == 1 ? runsequential(pm, ctx, r, cands, count, wsum) : runparallel(pm, ctx, r, cands, slicebeg, wsum);
  if (ctx->stopped || (!rc && timer && worktimerbudgetspent(timer, wc))) *stop = 1;
  return rc;
}

void freegubproberun(Env *env, ProbeRun **run) {
  ProbeRun *r = *run;
  if (!r) return;
  for (int i = 0; i < r->ntasks; i++) {
    ProbeTask *t = &r->tasks[i];
    // A task still in the pool is waited for before its record goes.
    if (r->handles[i]) threadpoolwait(env, r->handles[i]);
    if (i > 0) freeprobecontext(env, &t->context);
    t->~ProbeTask();
  }
  envfreearray(env, r->tasks);
  envfreearray(env, r->handles);
  envfreearray(env, r->aggfrom);
  envfreearray(env, r);
  *run = nullptr;
}

}  // namespace tvk
