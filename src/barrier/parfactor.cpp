// The factor's threads: the dynamic numeric factorisation over subtree
// tasks with suspended panels, and the forward and backward substitutions.
// Every panel reads its sources in one fixed order, whichever thread runs
// it, so the factor and the solves are the same for every thread count.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/numeric.h"
#include "barrier/numkern.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "runtime/lock.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline int loadnext(BarrierFactor *f) {
  return std::atomic_ref<int>(f->nexttask).load(std::memory_order_acquire);
}
inline void storenext(BarrierFactor *f, int v) {
  std::atomic_ref<int>(f->nexttask).store(v, std::memory_order_release);
}
// The panel that marks task k: the one holding its last column.
inline int taskmark(const BarrierFactor *f, int k) { return panelfirst(f, f->taskend[k] - 1); }

// A panel's state is -3 before it starts, -2 while a thread has claimed it and -1 once finished; a
// value of 0 or more names the panel that a suspended one waits for. The reset must come before
// any worker starts, since a -1 left from the previous pass would let readers through too early.
void resetstates(BarrierFactor *f) {
  for (int c = 0; c < f->n; c++) storestate(f, c, -3);
}

// Runs the panels of task k in ascending order, stepping by panel width, and ends early once the
// stop flag is set. Pivot statistics go to the thread's own record, so they need no lock;
// parallelfactor merges them after all threads have ended.
void runtask(FactorThread *rec, int k, int resume) {
  BarrierFactor *f = rec->factor;
  int *relmap = reinterpret_cast<int *>(rec->colwork);
  for (int p = f->taskstart[k]; p < f->taskend[k] && !isstopped(f); p += f->panel[p])
    factorpanel(rec->model, rec->work, f, p, resume, &rec->minpivot, &rec->count1, &rec->count2, relmap, rec->buf,
                rec);
}

// Starts func on records 1 .. T-1; a record that cannot start keeps a null
// task and its share goes to the others.
void startworkers(BarrierFactor *f, void (*func)(void *)) {
  Env *env = f->threadrecs[0].model->env;
  for (int i = 1; i < f->nthreads; i++) f->threadrecs[i].task = threadpoolsubmit(env, func, &f->threadrecs[i]);
}

void waitworkers(BarrierFactor *f) {
  Env *env = f->threadrecs[0].model->env;
  for (int i = 1; i < f->nthreads; i++)
    if (f->threadrecs[i].task) {
      threadpoolwait(env, f->threadrecs[i].task);
      f->threadrecs[i].task = nullptr;
    }
}

// The calling thread's wait for the factor's threads. It keeps testing the
// limits on a copy of the counter, reading the clock each time, and keeps
// polling the host, so that a limit reached while the last tasks run on
// other threads stops them at their next panel instead of after the whole
// factorisation.
void waitfactorworkers(BarrierFactor *f) {
  FactorThread *rec = &f->threadrecs[0];
  Env *env = rec->model->env;
  WorkCounter priv{};
  if (rec->counter) workcountercopy(&priv, rec->counter);
  long rounds = 0;
  for (int i = 1; i < f->nthreads; i++) {
    ThreadTask *task = f->threadrecs[i].task;
    if (!task) continue;
    // Once the stop flag is set the predicate only tests done, because the verdict cannot change
    // any more and the thread merely has to reach its next test of the flag.
    spinwait(
        [&] {
          if (task->done.load()) return true;
          if (!isstopped(f)) {
            if (++rounds % 1000 == 0) pollcallback(env, nullptr);
            if (rec->counter) workcounterresetclock(&priv);
            if (checklimits(env, rec->counter ? &priv : nullptr) != 0) setstopped(f);
          }
          return false;
        },
        true);
    threadpoolwait(env, task);
    f->threadrecs[i].task = nullptr;
  }
}

// The source panels of panel p, in the order the factorisation applies
// them, with the position of p's first column in each source's row list.
template <class F> void forsources(const BarrierFactor *f, int p, F visit) {
  for (int e = f->updbeg[p]; e < f->updbeg[p + 1]; e++) {
    // An entry names a whole supernode s, which is split here into its panels. Each later panel's
    // row list starts t - s columns further on, so the position shrinks by as much: with s = 10
    // and q = 7, the panel at 13 gets position 4.
    int s = f->updsrc[e], q = f->updpos[e];
    int send = s + f->supernode[s];
    for (int t = s; t < send; t += f->panel[t]) visit(t, q - (t - s));
  }
  int sn = supernodefirst(f, p);
  // Inside one supernode the row list of panel t begins with the columns t, t + 1 and so on, so
  // column p stands at p - t.
  for (int t = sn; t < p; t += f->panel[t]) visit(t, p - t);
}

// The spin ends only if the awaited panel is in a task already taken, or earlier in this one. The
// solve loops ensure it by handing out tasks in ascending order going forward and descending order
// going backward.
void waitsolved(const BarrierFactor *f, int panel) {
  while (loadstate(f, panel) != -1) spinyield();
}

template <class T> void forwardrangeT(BarrierFactor *f, int first, int end, double *maximum, double *x) {
  // Panels must not be wider than 240 columns, here and in the backward solve.
  double tmp[240];
  for (int p = first; p < end; p += f->panel[p]) {
    int w = f->panel[p];
    const T *V = panelvalues<T>(f, p);
    forsources(f, p, [&](int t, int q) {
      waitsolved(f, t);
      int v = f->panel[t], rt = f->colcount[t];
      const int *Rt = f->colrows[t];
      const T *Srect = panelvalues<T>(f, t) + rectoffset(v);
      const double *y = x + t;
      for (int a = q; a < rt && Rt[a] < p + w; a++) {
        // Below the triangle the entries are stored row by row, v to a row. List position a
        // therefore starts at (a - v) * v: with v = 4, position 6 starts at offset 8.
        const T *L = Srect + static_cast<long>(a - v) * v;
        double s = 0.0;
        for (int l = 0; l < v; l++) s += static_cast<double>(L[l]) * y[l];
        x[Rt[a]] -= s;
      }
    });
    // The pivot order is applied after all source updates and before the triangle, whose rows are
    // in pivoted order. The copy in tmp keeps entries from being overwritten before they are read.
    if (f->pivotmark) {
      for (int i = 0; i < w; i++) tmp[i] = x[f->pivotmark[p + i]];
      for (int i = 0; i < w; i++) x[p + i] = tmp[i];
    }
    for (int i = 0; i < w; i++) {
      const T *L = V + rectoffset(i);
      double s = x[p + i];
      for (int t = 0; t < i; t++) s -= static_cast<double>(L[t]) * x[p + t];
      // Both values are zero only for a dropped column. The second column of a 2x2 pivot may have
      // a zero diagonal, but its invpivots entry then holds the coupling. The right-hand side left
      // in a dropped column is recorded in maximum.
      if (f->pivots[p + i] == 0.0 && f->invpivots[p + i] == 0.0) {
        *maximum = std::max(*maximum, std::fabs(s));
        s = 0.0;
      }
      x[p + i] = s;
    }
    storestate(f, p, -1);
  }
}

template <class T> void backwardrangeT(BarrierFactor *f, int first, int end, double *x) {
  double acc[240];
  // An empty range has no last panel, so end - 1 must not be looked up.
  if (end <= first) return;
  int p = panelfirst(f, end - 1);
  while (true) {
    int w = f->panel[p], r = f->colcount[p];
    const int *R = f->colrows[p];
    const T *V = panelvalues<T>(f, p);
    const T *rect = V + rectoffset(w);
    for (int i = 0; i < w; i++) acc[i] = x[p + i];
    // Neighbouring rows often belong to the same panel; remembering the last owner saves testing
    // its state again for each row.
    int waited = -1;
    for (int k = w; k < r; k++) {
      int row = R[k];
      int owner = panelfirst(f, row);
      if (owner != waited) {
        waitsolved(f, owner);
        waited = owner;
      }
      double z = x[row];
      const T *L = rect + static_cast<long>(k - w) * w;
      for (int i = 0; i < w; i++) acc[i] -= static_cast<double>(L[i]) * z;
    }
    for (int i = w - 1; i >= 0; i--) {
      double z = acc[i];
      for (int k = i + 1; k < w; k++) z -= static_cast<double>(V[rectoffset(k) + i]) * acc[k];
      acc[i] = z;
    }
    // Scatters the result back through the same permutation that the forward solve gathered with.
    if (f->pivotmark)
      for (int i = 0; i < w; i++) x[f->pivotmark[p + i]] = acc[i];
    else
      for (int i = 0; i < w; i++) x[p + i] = acc[i];
    storestate(f, p, -1);
    // Tested before stepping back, because at p = 0 there is no column p - 1 to look up.
    if (p <= first) break;
    p = panelfirst(f, p - 1);
  }
}

void forwardloop(FactorThread *rec) {
  BarrierFactor *f = rec->factor;
  while (true) {
    lockmutex(f->lock);
    int k = f->nexttask;
    f->nexttask = k + 1;
    unlockmutex(f->lock);
    if (k >= f->ntasks) return;
    forwardsolverange(f, f->taskstart[k], f->taskend[k], &rec->solveval, rec->solvevec);
  }
}

// Expects nexttask to start at ntasks, so that the first decrement yields the last task. Each
// thread takes the counter one step below zero before it leaves, so every pass has to set it anew.
void backwardloop(FactorThread *rec) {
  BarrierFactor *f = rec->factor;
  while (true) {
    lockmutex(f->lock);
    int k = --f->nexttask;
    unlockmutex(f->lock);
    if (k < 0) return;
    backwardsolverange(f, f->taskstart[k], f->taskend[k], rec->solvevec);
  }
}

}  // namespace

// Adds up ops and tests the limits only when 1e7 have gathered: with calls of 4e6 each, the third
// one tests. Only thread 0, the caller's own, polls the host.
void factorlimitpoint(FactorThread *rec, double ops) {
  rec->sincecheck += ops;
  if (rec->sincecheck < 1e7) return;
  rec->sincecheck = 0;
  BarrierFactor *f = rec->factor;
  Env *env = rec->model->env;
  if (rec->thread == 0) pollcallback(env, nullptr);
  // A copy of the counter with its clock reading cleared, so that the
  // test reads the clock now and the shared counter stays untouched.
  WorkCounter priv{};
  if (rec->counter) {
    workcountercopy(&priv, rec->counter);
    workcounterresetclock(&priv);
  }
  if (checklimits(env, rec->counter ? &priv : nullptr) != 0) setstopped(f);
}

// Scheduler loop of one thread: test the limits, move nexttask past the finished tasks at the
// front, then claim and run the first task that is new or whose awaited panel is finished. A
// task's state is that of its last panel. When nothing can be claimed the thread spins, or leaves
// if only running work remains.
void factorworker(void *threadrec) {
  FactorThread *rec = static_cast<FactorThread *>(threadrec);
  BarrierFactor *f = rec->factor;
  Env *env = rec->model->env;
  rec->minpivot = 1e100;
  rec->count1 = 0;
  rec->count2 = 0;
  rec->sincecheck = 0;
  WorkCounter priv{};
  if (rec->counter) workcountercopy(&priv, rec->counter);
  while (!isstopped(f)) {
    if (rec->thread == 0) pollcallback(env, nullptr);
    if (rec->counter) {
      workcounterresetclock(&priv);
      if (checklimits(env, &priv) != 0) {
        setstopped(f);
        return;
      }
    }
    if (rec->work && rec->work->projwork > env->TORV_PAR_VTIMELIMIT) {
      setstopped(f);
      return;
    }
    int next = loadnext(f);
    int done = next;
    while (done < f->ntasks && loadstate(f, taskmark(f, done)) == -1) done++;
    if (done > next) {
      lockmutex(f->lock);
      // Compared again under the lock, because another thread may have moved the counter further;
      // it must never go back.
      if (done > f->nexttask) storenext(f, done);
      next = f->nexttask;
      unlockmutex(f->lock);
    }
    if (next >= f->ntasks) return;
    bool ran = false;
    for (int k = next; k < f->ntasks && !ran; k++) {
      int mark = taskmark(f, k);
      int st = loadstate(f, mark);
      if (st == -2 || st == -1) continue;
      lockmutex(f->lock);
      // The first look was made without the lock, so another thread may have claimed the task
      // since. The state is read again and set to -2 within one locked section, which gives each
      // claim to a single thread. A resume of -4 means that the task cannot be taken now.
      st = loadstate(f, mark);
      int resume = -4;
      if (st == -3)
        resume = -3;
      else if (st >= 0 && loadstate(f, st) == -1)
        resume = st;
      if (resume != -4) storestate(f, mark, -2);
      unlockmutex(f->lock);
      if (resume == -4) continue;
      runtask(rec, k, resume);
      ran = true;
    }
    if (!ran) {
      if (loadnext(f) >= f->ntasks - 1) {
        // The last task is running elsewhere; only a suspended one needs us.
        bool waiting = false;
        for (int k = loadnext(f); k < f->ntasks; k++)
          if (loadstate(f, taskmark(f, k)) >= 0) waiting = true;
        if (!waiting) return;
      }
      spinyield();
    }
  }
}

int parallelfactor(Model *model, BarrierFactor *factor) {
  Env *env = model->env;
  factor->nexttask = 0;
  factor->stopped = 0;
  resetstates(factor);
  for (int i = 0; i < factor->nthreads; i++) {
    FactorThread *rec = &factor->threadrecs[i];
    // factorworker sets these again for itself, but the record of a worker that never started is
    // merged below as well and must hold neutral values.
    rec->minpivot = 1e100;
    rec->count1 = rec->count2 = rec->error = 0;
    rec->task = nullptr;
  }
  // A worker that cannot start leaves its share to the others; the factor
  // is still complete.
  if (factor->nthreads > 1 && factor->ntasks > 1) startworkers(factor, factorworker);
  factorworker(&factor->threadrecs[0]);
  waitfactorworkers(factor);
  factor->minpivotratio = 1e100;
  factor->pivotcount1 = factor->pivotcount2 = 0;
  int error = 0;
  for (int i = 0; i < factor->nthreads; i++) {
    FactorThread *rec = &factor->threadrecs[i];
    factor->minpivotratio = std::min(factor->minpivotratio, rec->minpivot);
    factor->pivotcount1 += rec->count1;
    factor->pivotcount2 += rec->count2;
    if (rec->error) error = rec->error;
  }
  if (error) return error;
  WorkCounter *counter = factor->threadrecs[0].counter;
  if (counter) {
    // All threads have ended, so the shared counter itself may be changed now; clearing its clock
    // reading makes this last test use the current time.
    workcounterresetclock(counter);
    int st = checklimits(env, counter);
    if (st != 0) model->status = st;
  }
  // A stopped factor is incomplete: it must never pass for a finished one,
  // also when the stop came from the projected work alone (which the
  // termination test reports as an interruption too).
  if (isstopped(factor) && model->status == STATUS_LOADED) model->status = STATUS_INTERRUPTED;
  return 0;
}

void forwardsolverange(BarrierFactor *factor, int first, int end, double *maximum, double *x) {
  if (factor->single)
    forwardrangeT<float>(factor, first, end, maximum, x);
  else
    forwardrangeT<double>(factor, first, end, maximum, x);
}

void backwardsolverange(BarrierFactor *factor, int first, int end, double *x) {
  if (factor->single)
    backwardrangeT<float>(factor, first, end, x);
  else
    backwardrangeT<double>(factor, first, end, x);
}

void forwardsolveworker(void *threadrec) { forwardloop(static_cast<FactorThread *>(threadrec)); }
void backwardsolveworker(void *threadrec) { backwardloop(static_cast<FactorThread *>(threadrec)); }

int parallelforwardsolve(Model *, BarrierFactor *factor, double *x) {
  factor->solvemax = 0.0;
  factor->nexttask = 0;
  resetstates(factor);
  // A single range over all columns visits the panels in dependency order, so every wait in it
  // passes at once and no lock is needed.
  if (factor->nthreads <= 1 || factor->ntasks <= 1) {
    forwardsolverange(factor, 0, factor->n, &factor->solvemax, x);
    return 0;
  }
  for (int i = 0; i < factor->nthreads; i++) {
    factor->threadrecs[i].solvevec = x;
    factor->threadrecs[i].solveval = 0.0;
    factor->threadrecs[i].task = nullptr;
  }
  startworkers(factor, forwardsolveworker);
  forwardloop(&factor->threadrecs[0]);
  waitworkers(factor);
  for (int i = 0; i < factor->nthreads; i++) factor->solvemax = std::max(factor->solvemax, factor->threadrecs[i].solveval);
  return 0;
}

int parallelbackwardsolve(Model *, BarrierFactor *factor, double *x) {
  factor->nexttask = factor->ntasks;
  resetstates(factor);
  if (factor->nthreads <= 1 || factor->ntasks <= 1) {
    backwardsolverange(factor, 0, factor->n, x);
    return 0;
  }
  for (int i = 0; i < factor->nthreads; i++) {
    factor->threadrecs[i].solvevec = x;
    factor->threadrecs[i].task = nullptr;
  }
  startworkers(factor, backwardsolveworker);
  backwardloop(&factor->threadrecs[0]);
  waitworkers(factor);
  return 0;
}

void applyinversepivots(const BarrierFactor *factor, double *x) {
  int n = factor->n;
  for (int i = 0; i < n; i++) {
    double d = factor->pivots[i], inv = factor->invpivots[i];
    // A nonzero pivot with a zero inverse opens a 2x2 block, whose coupling b sits in the next
    // invpivots entry. For a = 2, b = 1, c = 1 and right-hand side (3, 2), g is 1 and the result
    // is (1, 1). A dropped column has inv = 0 and yields 0.
    if (factor->pivotmark && d != 0.0 && inv == 0.0 && i + 1 < n) {
      double a = d, b = factor->invpivots[i + 1], c = factor->pivots[i + 1];
      double g = a * c - b * b;
      double x0 = x[i], x1 = x[i + 1];
      x[i] = (c * x0 - b * x1) / g;
      x[i + 1] = (a * x1 - b * x0) / g;
      i++;
    } else {
      x[i] *= inv;
    }
  }
}

int solvefactor(Model *model, BarrierFactor *factor, const double *in, double *out) {
  if (out != in)
    for (int i = 0; i < factor->n; i++) out[i] = in[i];
  parallelforwardsolve(model, factor, out);
  applyinversepivots(factor, out);
  parallelbackwardsolve(model, factor, out);
  return 0;
}

void countinertia(BarrierFactor *factor) {
  factor->npos = factor->nneg = factor->nzero = 0;
  for (int i = 0; i < factor->n; i++) {
    double d = factor->pivots[i], inv = factor->invpivots[i];
    if (d == 0.0 || inv != 0.0 || i + 1 >= factor->n) {
      if (d > 1e-100)
        factor->npos++;
      else if (d < -1e-100)
        factor->nneg++;
      else
        factor->nzero++;
    } else {
      // A positive determinant means two eigenvalues of the sign of d, otherwise one of each sign
      // is counted: d = 1, second diagonal 1 and coupling 2 give -3, so one positive and one
      // negative.
      double det = d * factor->pivots[i + 1] - factor->invpivots[i + 1] * factor->invpivots[i + 1];
      if (det > 0.0) {
        if (d > 0.0)
          factor->npos += 2;
        else
          factor->nneg += 2;
      } else {
        factor->npos++;
        factor->nneg++;
      }
      i++;
    }
  }
}

}  // namespace tvk
