// The lock-step iteration loop of PDHG, its matrix-vector products over
// nonzero-balanced blocks and the reductions shared by all phases.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/lpwarm.h"
#include "model/warmstart.h"
#include "model/model.h"
#include "model/pdata.h"
#include "pdhg/pdhgwork.h"
#include "torvek_c.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"

namespace tvk {

// With one thread there is no barrier object to wait on, so this returns at once. Otherwise the
// whole team has to arrive, which is why every thread must reach the same barriers in the same
// order.
void threadbarrier(PdhgThread *th) {
  if (th->threads > 1) waitthreadbarrier(th->barrier);
}

// ---- products ---------------------------------------------------------------

// Cuts 0..count into blocks whose cumulative nonzeros reach the targets:
// the first T blocks hold two thirds in equal parts, 2T smaller ones the rest.
static int cutblocks(int count, const int64_t *len, int64_t total, int T, int *bounds) {
  bounds[0] = 0;
  if (T == 1) {
    bounds[1] = count;
    return 1;
  }
  int64_t cum = 0;
  int at = 0, nb = 0;
  double N = static_cast<double>(total);
  // Example with T = 2 and 12 rows of one nonzero: the targets are 5, 9, 10, 11, 12, 13, so the
  // cuts fall at 5, 9, 10, 11, 12 and the blocks hold 5, 4, 1, 1, 1 rows. The large blocks come
  // first and the small ones even out the finish.
  for (int d = 1; d <= 3 * T; d++) {
    double g = d <= T ? d * 2.0 * N / (3.0 * T) : 2.0 * N / 3.0 + (d - T) * (N / 3.0) / (2.0 * T);
    double target = std::round(g + 0.5);
    while (at < count && static_cast<double>(cum) < target) cum += len[at++];
    // The last block takes what is left, including trailing rows or columns without nonzeros,
    // which no target would reach.
    if (d == 3 * T) at = count;
    // A long row can pass several targets at once; the empty blocks this would give are dropped,
    // so the result may be fewer than 3T.
    if (at > bounds[nb]) bounds[++nb] = at;
  }
  if (bounds[nb] < count) bounds[++nb] = count;
  return nb;
}

int initmatvecplan(MatVecPlan *plan, Model *model, ThreadBarrier barrier, Mutex mutex, int threads) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  plan->model = model;
  plan->barrier = barrier;
  plan->mutex = mutex;
  plan->threads = threads;
  plan->next = 0;
  // Only thread 0 charges a product, so the charge is one thread's share of it.
  plan->work = 3.0 * static_cast<double>(pd->numnz) / threads;
  int m = pd->numconstrs, n = pd->numvars;
  plan->rowblocks = envzalloc<int>(env, 3 * threads + 2);
  plan->colblocks = envzalloc<int>(env, 3 * threads + 2);
  int64_t *len = envzalloc<int64_t>(env, std::max(m, n) + 1);
  // Block arrays already allocated stay on the plan, where freepdhgwork releases them through
  // freematvecplan.
  if (!plan->rowblocks || !plan->colblocks || !len) {
    envfree(env, len);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  const RowMatrix *rm = pd->rowmatrix;
  for (int i = 0; i < m; i++) len[i] = rm->rowend[i] - rm->rowbeg[i];
  plan->nrowblocks = cutblocks(m, len, pd->numnz, threads, plan->rowblocks);
  for (int j = 0; j < n; j++) len[j] = pd->vlen[j];
  plan->ncolblocks = cutblocks(n, len, pd->numnz, threads, plan->colblocks);
  envfree(env, len);
  return 0;
}

// The barrier and mutex are only borrowed by the plan; freepdhgwork frees them separately.
void freematvecplan(Env *env, MatVecPlan *plan) {
  envfree(env, plan->rowblocks);
  envfree(env, plan->colblocks);
  plan->rowblocks = plan->colblocks = nullptr;
}

// Runs block(k) once for each k, shared among the threads. Each thread starts on the block of its
// own index, then draws further ones from plan->next. With 2 threads and 5 blocks, 0 and 1 are
// taken at the start and 2, 3, 4 go to whoever is free first. Every thread must call it with the
// same nblocks.
template <class Block> static void runblocks(PdhgThread *th, int nblocks, Block block) {
  MatVecPlan *plan = &th->work->plan;
  if (th->threads == 1) {
    for (int k = 0; k < nblocks; k++) block(k);
    th->counter->work += plan->work;
    return;
  }
  // Reset before the barrier, so that no thread can draw a number left over from the previous
  // product.
  if (th->index == 0) plan->next = th->threads;
  threadbarrier(th);
  if (th->index < nblocks) {
    int k = th->index;
    while (k < nblocks) {
      block(k);
      lockmutex(plan->mutex);
      k = plan->next++;
      unlockmutex(plan->mutex);
    }
  }
  if (th->index == 0) th->counter->work += plan->work;
  // Also reached by threads that had no block; after it the whole output is complete and may be
  // read by any thread.
  threadbarrier(th);
}

// Uses the row copy of the matrix, so each out[i] is written by one thread and summed in a fixed
// order, whichever thread takes the block. out must not overlap x.
void parmatvec(PdhgThread *th, const double *x, double *out) {
  const PdhgWork *w = th->work;
  const int *bounds = w->plan.rowblocks;
  runblocks(th, w->plan.nrowblocks, [&](int k) {
    for (int i = bounds[k]; i < bounds[k + 1]; i++) {
      double s = 0.0;
      for (int64_t p = w->rbeg[i]; p < w->rend[i]; p++) s += w->rval[p] * x[w->rind[p]];
      out[i] = s;
    }
  });
}

// The same scheme over the column copy, which avoids threads adding into shared entries of out.
void parmatvect(PdhgThread *th, const double *y, double *out) {
  const PdhgWork *w = th->work;
  const int *bounds = w->plan.colblocks;
  runblocks(th, w->plan.ncolblocks, [&](int k) {
    for (int j = bounds[k]; j < bounds[k + 1]; j++) {
      double s = 0.0;
      int64_t p0 = w->vbeg[j], p1 = p0 + w->vlen[j];
      for (int64_t p = p0; p < p1; p++) s += w->vval[p] * y[w->vind[p]];
      out[j] = s;
    }
  });
}

// ---- reductions -------------------------------------------------------------

double threaddot(PdhgThread *th, int n, const double *a, const double *b) {
  return threadsumf(th, n, [&](int i) { return a[i] * b[i]; });
}

double threaddistsq(PdhgThread *th, int n, const double *a, const double *b) {
  return threadsumf(th, n, [&](int i) {
    double d = a[i] - b[i];
    return d * d;
  });
}

double threadmax(PdhgThread *th, double value) {
  if (th->threads == 1) return value;
  th->slots[th->index] = value;
  threadbarrier(th);
  double best = th->slots[0];
  for (int t = 1; t < th->threads; t++) best = std::max(best, th->slots[t]);
  // Holds the slots until all threads have read them; otherwise a fast thread could overwrite its
  // slot in the next reduction.
  threadbarrier(th);
  return best;
}

// ---- start vectors ----------------------------------------------------------

// x₀ and y₀ from the model's start vectors, in the scaled minimisation
// form of the work record. False when the model has none to use.
static bool takestartvectors(Model *model, PdhgWork *w) {
  Env *env = model->env;
  const WarmStart *ws = model->warmstart;
  if (!(lpwarmstartmode(env, model) & WSM_VECTORS) || !ws || !ws->start) return false;
  const ProblemData *pd = model->pdata;
  const bool scaled = pd->scaled && pd->colscale && pd->rowscale;
  logprintf(env, "PDHG: use start vectors\n");
  w->usedstart = 1;
  // The start array holds the n primal values first, then the m duals.
  const double *ps = ws->start, *ds = ws->start + w->n;
  for (int j = 0; j < w->n; j++) {
    double v = ps[j] >= WS_UNDEFINED ? 0.0 : ps[j];
    if (scaled) v /= pd->colscale[j];
    if (pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1) v = -v;
    w->x[j] = v;
  }
  for (int i = 0; i < w->m; i++) {
    double v = ds[i] >= WS_UNDEFINED ? 0.0 : ds[i] * w->sense;
    // The dual scales with the objective and against its row: with rowscale 2 and objscale 4, a
    // dual of 3 becomes 3 / (2 / 4) = 6.
    if (scaled) v /= pd->rowscale[i] / w->objscale;
    // A '>' row is held negated as a '<' row, so its dual changes sign too.
    w->y[i] = w->rowsense[i] == '>' ? -v : v;
  }
  return true;
}

void pdhgstartvectors(Model *model, PdhgWork *w) {
  Env *env = model->env;
  std::fill(w->x, w->x + w->n, 0.0);
  std::fill(w->y, w->y + w->m, 0.0);
  // A nonzero seed only perturbs the zero start, by values of the order of 1e-6; given start
  // vectors are left as they are.
  if (!takestartvectors(model, w) && env->Seed != 0)
    for (int j = 0; j < w->n; j++) w->x[j] = 1e-6 * randdbl(&w->rand);
  // The start is moved into the record's bounds, which runonmodel has already strengthened, and
  // the duals of inequality rows to the sign they must have, at most 0.
  for (int j = 0; j < w->n; j++) w->x[j] = std::min(w->ub[j], std::max(w->lb[j], w->x[j]));
  for (int i = 0; i < w->m; i++)
    if (w->rowsense[i] != '=') w->y[i] = std::min(w->y[i], 0.0);
  freewarmstart(model);
}

// ---- the loop ---------------------------------------------------------------

static bool stopped(PdhgThread *th) {
  // Status 1 means still running. Ask only after a barrier, so that all threads get the same
  // answer and leave together; one leaving alone would strand the others at the next barrier.
  return th->model->status != 1 || th->error->load() != 0;
}

static void loopsetup(PdhgThread *th) {
  PdhgWork *w = th->work;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) w->xplus[j] = w->xrestart[j] = w->x[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) w->yplus[i] = w->yrestart[i] = w->y[i];
  if (th->index == 0) {
    w->sincerestart = 0;
    // One thread draws the whole vector from the shared generator, so the numbers do not depend on
    // the thread count.
    for (int i = 0; i < w->m; i++) w->powervec[i] = randdbl(&w->rand);
    logprintf(th->model->env, "\n");
    logprintf(th->model->env, "                       Objective                Residual\n");
    logprintf(th->model->env, "     Iter       Primal          Dual         Primal    Dual     Compl    Time\n");
    // The loop's start time until the end turns it into its seconds.
    w->elapsed = getwalltime();
  }
  threadbarrier(th);
  parmatvec(th, w->x, w->ax);
  parmatvect(th, w->y, w->aty);
}

// Keeps the first error. The test and the store are separate steps, which is enough because only
// thread 0 posts from this loop.
static void postmaybe(PdhgThread *th, int rc) {
  if (rc && th->error->load() == 0) th->error->store(rc);
}

void pdhgthreadloop(void *context) {
  auto *th = static_cast<PdhgThread *>(context);
  Model *model = th->model;
  PdhgWork *w = th->work;
  WorkCounter *counter = th->counter;
  Env *env = model->env;
  loopsetup(th);
  bool check = true;
  for (;;) {
    // Forces an evaluation at the limit even between the regular ones: with a limit of 250, at 250
    // as well as at 0, 100 and 200.
    bool atlimit = static_cast<double>(w->iterations) >= env->PDHGIterLimit;
    if (th->index == 0) {
      int prc = pollcallback(env, nullptr);
      postmaybe(th, prc);
    }
    if (check || atlimit) {
      pdhgresiduals(model, w, th, w->iterations == 0, counter);
      pdhgkeepbest(w, th);
      if (th->index == 0) {
        if (w->steps % 100 == 0) postmaybe(th, pdhgcallback(model, w, counter));
        model->status = pdhgcheckstop(model, w, counter);
        pdhglogline(model, w, 0, counter);
        // All three relative measures must be below the threshold: at 1e-3, a gap of 2e-3 alone
        // holds the attempt back.
        if (w->xtemplate && model->status == 1 && w->iterations > 999 && w->attempts < w->maxattempts &&
            w->threshold > w->relpres && w->threshold > w->reldres && w->threshold > w->relgap)
          postmaybe(th, startpdhgcrossover(model, w, counter));
      }
    }
    threadbarrier(th);
    if (stopped(th)) break;
    // Each thread derives the code itself and must get the same one, so thread 0 touches the
    // record only after the next barrier.
    int code = pdhgrestartcode(w);
    threadbarrier(th);
    if (th->index == 0) w->prevmetric = w->metric;
    threadbarrier(th);
    if (code) pdhgrestart(model, w, th);
    // The step size is set before the first step, since eta starts at 0 for a nonempty model, and
    // again after each restart.
    if ((code == 0 && w->iterations == 0) || code) {
      if (th->index == 0) worktimerstart(&w->timers[5], counter);
      pdhgstepsize(model, w, th, counter);
      if (th->index == 0) worktimerstop(&w->timers[5], counter);
    }
    threadbarrier(th);
    // Catches a verdict or error that arose in the restart or step size phase, before another step
    // is made.
    if (stopped(th)) break;
    bool flag = (w->steps + 1) % 100 == 0;
    bool extra = code != 0 || flag;
    if (th->index == 0) {
      counter->work += 3.0 * (th->rowcount + th->colcount);
      worktimerstart(&w->timers[6], counter);
    }
    pdhgprimalstep(model, w, flag, th, counter);
    pdhgdualstep(model, w, th, counter);
    if (th->index == 0) worktimerstop(&w->timers[6], counter);
    if (extra) pdhgrestartmetric(model, w, th, code != 0, counter);
    if (th->index == 0) worktimerstart(&w->timers[7], counter);
    pdhghalpern(model, w, th, counter);
    if (th->index == 0) {
      worktimerstop(&w->timers[7], counter);
      w->iterations++;
      w->steps++;
      w->sincerestart++;
    }
    // The step from 99 to 100 sets flag, so the next pass evaluates the point at 100.
    check = flag;
    threadbarrier(th);
  }
  if (th->index == 0) {
    w->finalrel = std::max(w->relpres, std::max(w->reldres, w->relgap));
    w->elapsed = getwalltime() - w->elapsed;
  }
  threadbarrier(th);
  // Runs on all threads however the loop ended; storepdhgsol takes the slacks and reduced costs
  // from the products it leaves in ax and aty.
  pdhgresiduals(model, w, th, 1, counter);
  // A ray test decides outside the evaluation cycles: its line comes here.
  int s = model->status;
  if (th->index == 0 && (s == 3 || s == 4 || s == 5)) pdhglogline(model, w, 1, counter);
}

}  // namespace tvk
