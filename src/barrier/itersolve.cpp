// The iterative Newton solve of the barrier: Jacobi-preconditioned
// conjugate residuals on the normal equations, run in lock step by the
// factor's threads, and the per-iteration decision that turns it on and off.
//
// Every scalar of the iteration is a dot product formed from partial sums
// over fixed blocks of rows, added in block order after a barrier, so every
// thread sees the same value whatever the thread count. The row-partitioned
// product forms each entry of K v from one row in column order, which does
// not depend on the thread count either; the column-partitioned product
// adds one accumulator per thread, so its last bits follow the thread count
// (with one thread it gives the row-partitioned result exactly).
#include "barrier/itersolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/numeric.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;
// iterstate after a solve that reached its iteration limit.
constexpr int64_t ITER_FAILED = std::numeric_limits<int64_t>::max();
// Rows per partial sum of a dot product.
constexpr int SUMBLOCK = 32;

bool isequality(const ProblemData *pd, int i) { return pd->sense[i] == '='; }

double slacktheta(const ProblemData *pd, const BarrierWork *w, int i) {
  return isequality(pd, i) ? 0.0 : w->diaginv[w->cols + i];
}

// a_j' in; with uniform set, a column of equal entries takes its value
// times the sum of in over its rows.
double coldot(const ProblemData *pd, const BarrierWork *w, int j, const double *in, bool uniform) {
  const int64_t b = pd->vbeg[j];
  const int len = pd->vlen[j];
  double s = 0;
  if (uniform && w->colcoef && w->colcoef[j] != 0) {
    for (int k = 0; k < len; k++) s += in[pd->vind[b + k]];
    return s * w->colcoef[j];
  }
  for (int k = 0; k < len; k++) s += pd->vval[b + k] * in[pd->vind[b + k]];
  return s;
}

void scattercol(const ProblemData *pd, int j, double c, double *target) {
  const int64_t b = pd->vbeg[j];
  const int len = pd->vlen[j];
  for (int k = 0; k < len; k++) target[pd->vind[b + k]] += pd->vval[b + k] * c;
}

// The thread's own rows of the vectors: whole blocks of SUMBLOCK rows.
void ownrows(int m, int thread, int threads, int *first, int *end) {
  const int64_t blocks = (int64_t{m} + SUMBLOCK - 1) / SUMBLOCK;
  const int64_t b0 = blocks * thread / threads, b1 = blocks * (thread + 1) / threads;
  *first = static_cast<int>(std::min<int64_t>(m, b0 * SUMBLOCK));
  *end = static_cast<int>(std::min<int64_t>(m, b1 * SUMBLOCK));
}

// Column products of the columns first .. end-1 into colscratch: the cone
// members through the inverse cone block, the others times Theta.
void columnshare(const ProblemData *pd, BarrierWork *w, int first, int end, const double *in, double *colscratch) {
  const int kend = std::min(end, w->nconecols);
  for (int j = first; j < kend; j++) colscratch[j] = coldot(pd, w, j, in, false);
  if (first < kend) solveconeblock(w, first, kend, colscratch);
  for (int j = std::max(first, w->nconecols); j < end; j++) colscratch[j] = w->diaginv[j] * coldot(pd, w, j, in, true);
}

// Boundaries of ranges over items of the given loads (threads + 1 entries):
// the k-th boundary is the first item whose load would carry the running
// total beyond k/threads of the whole. step(i) gives the length of the
// item starting at i (a cone for the cone members). Returns the largest
// range load.
template <class Load, class Step>
int64_t balancedranges(int count, int threads, int *part, Load load, Step step) {
  int64_t total = 0;
  for (int i = 0; i < count;) {
    const int s = step(i);
    for (int k = i; k < i + s; k++) total += load(k);
    i += s;
  }
  part[0] = 0;
  int k = 1;
  int64_t run = 0;
  for (int i = 0; i < count && k < threads;) {
    const int s = step(i);
    int64_t l = 0;
    for (int q = i; q < i + s; q++) l += load(q);
    while (k < threads && (run + l) * threads > int64_t{k} * total) part[k++] = i;
    run += l;
    i += s;
  }
  while (k <= threads) part[k++] = count;
  int64_t maxload = 0;
  for (int t = 0; t < threads; t++) {
    int64_t l = 0;
    for (int i = part[t]; i < part[t + 1]; i++) l += load(i);
    maxload = std::max(maxload, l);
  }
  return maxload;
}

// The data of one solve that every thread reads; the scalar slots are
// written per block of rows and read by all after a barrier.
struct CrShared {
  Model *model;
  BarrierWork *work;
  WorkCounter *counter;  // thread 0 only
  ThreadBarrier barrier;
  int threads;
  int mode;
  double *x, *b, *r, *p, *z, *kp, *kz, *minv;
  double **accumulators;  // threads - 1 (mode 1)
  double *colscratch;     // n
  int *rowpart, *colpart;
  int nblocks;
  double *sums;           // three slots of nblocks partial sums
  int64_t limit;
  double tol;
  double iterwork;
  std::atomic<int> go;    // 0 wait, 1 run, 2 give up (a thread could not start)
  std::atomic<int> stop;  // written by thread 0 before a barrier
  int limitstatus;        // status of the limit that stopped the iteration
  int64_t iterations;
};

struct CrThread {
  CrShared *shared;
  int thread;
  ThreadTask *task;
};

// sum_i f(i) over all rows, the same value in every thread.
template <class F> double reduce(CrShared *s, int thread, int slot, F f) {
  const int m = s->work->rows;
  double *sums = s->sums + static_cast<size_t>(slot) * s->nblocks;
  int first, end;
  ownrows(m, thread, s->threads, &first, &end);
  for (int i0 = first; i0 < end; i0 += SUMBLOCK) {
    const int i1 = std::min(end, i0 + SUMBLOCK);
    double t = 0;
    for (int i = i0; i < i1; i++) t += f(i);
    sums[i0 / SUMBLOCK] = t;
  }
  waitthreadbarrier(s->barrier);
  double total = 0;
  for (int k = 0; k < s->nblocks; k++) total += sums[k];
  return total;
}

void product(CrShared *s, int thread, const double *in, double *out) {
  normalmatvec(s->model, s->mode, s->work, in, out, thread, s->threads, s->rowpart, s->colpart, s->barrier,
               s->accumulators, s->colscratch);
}

void crthread(void *arg) {
  CrThread *me = static_cast<CrThread *>(arg);
  CrShared *s = me->shared;
  const int t = me->thread;
  if (t > 0) {
    spinwait([s] { return s->go.load(std::memory_order_acquire) != 0; }, true);
    if (s->go.load(std::memory_order_acquire) != 1) return;
  }
  Env *env = s->model->env;
  const int m = s->work->rows;
  int i0, i1;
  ownrows(m, t, s->threads, &i0, &i1);
  double *x = s->x, *b = s->b, *r = s->r, *p = s->p, *z = s->z, *kp = s->kp, *kz = s->kz;
  const double *minv = s->minv;
  if (s->mode == 1 && t > 0) std::memset(s->accumulators[t - 1], 0, sizeof(double) * static_cast<size_t>(m));

  product(s, t, x, kz);
  for (int i = i0; i < i1; i++) {
    r[i] = b[i] - kz[i];
    z[i] = minv[i] * r[i];
  }
  product(s, t, z, kz);
  double rho = reduce(s, t, 2, [&](int i) { return z[i] * kz[i]; });
  for (int i = i0; i < i1; i++) {
    p[i] = z[i];
    kp[i] = kz[i];  // K p with p = z
  }
  int64_t j = 0;
  for (; j < s->limit; j++) {
    if (t == 0) {
      pollcallback(env, nullptr);
      if (int st = checklimits(env, s->counter)) {
        s->limitstatus = st;
        s->stop.store(1, std::memory_order_relaxed);
      }
    }
    const double sigma = reduce(s, t, 0, [&](int i) { return kp[i] * minv[i] * kp[i]; });
    if (s->stop.load(std::memory_order_relaxed) || sigma == 0) break;
    const double alpha = rho / sigma;
    for (int i = i0; i < i1; i++) {
      x[i] += alpha * p[i];
      r[i] -= alpha * kp[i];
    }
    if (j > 2) {
      const double rr = reduce(s, t, 1, [&](int i) { return r[i] * r[i]; });
      if (std::sqrt(rr) < s->tol) break;
    }
    for (int i = i0; i < i1; i++) z[i] = minv[i] * r[i];
    product(s, t, z, kz);
    const double rhonew = reduce(s, t, 2, [&](int i) { return z[i] * kz[i]; });
    if (rhonew == 0) break;
    const double beta = rhonew / rho;
    for (int i = i0; i < i1; i++) {
      p[i] = z[i] + beta * p[i];
      kp[i] = kz[i] + beta * kp[i];
    }
    rho = rhonew;
  }
  if (t == 0) {
    if (s->counter) s->counter->work += static_cast<double>(j + 3) * s->iterwork;
    s->iterations = j;
  }
}

// The buffers of one solve, freed together.
struct CrBuffers {
  Env *env;
  double *vectors = nullptr;  // x, b, r, p, z, Kp, Kz, preconditioner
  double *accblock = nullptr;
  double **accumulators = nullptr;
  double *colscratch = nullptr;
  double *scaled = nullptr;   // n + m
  double *sums = nullptr;
  int *parts = nullptr;
  CrThread *recs = nullptr;
  ThreadBarrier barrier = nullptr;
  ~CrBuffers() {
    envfreep(env, &vectors);
    envfreep(env, &accblock);
    envfreep(env, &accumulators);
    envfreep(env, &colscratch);
    envfreep(env, &scaled);
    envfreep(env, &sums);
    envfreep(env, &parts);
    envfreep(env, &recs);
    freethreadbarrier(barrier);
  }
};

// Runs the threads of the solve; 10001 when a worker cannot be started.
int runthreads(CrShared *s, CrThread *recs) {
  Env *env = s->model->env;
  int started = 1;
  for (; started < s->threads; started++) {
    recs[started].task = threadpoolsubmit(env, crthread, &recs[started]);
    if (!recs[started].task) break;
  }
  const bool ok = started == s->threads;
  s->go.store(ok ? 1 : 2, std::memory_order_release);
  if (ok) crthread(&recs[0]);
  for (int i = 1; i < started; i++) threadpoolwait(env, recs[i].task);
  return ok ? 0 : OUT_OF_MEMORY;
}

}  // namespace

int freeiterativedata() {
  gpufreeiterative();
  return 0;
}

void updateiterativemode(Model *model, BarrierWork *work, BarrierFactor *factor) {
  auto off = [work] {
    work->iterativemode = 0;
    work->iterstate = 0;
    freeiterativedata();
  };
  if (work->iterativemode == 0) {
    off();
    return;
  }
  const int T = model->env->TORV_PAR_BARITERATIVE;
  if ((work->gpu && work->ncones > 0) || work->iterstate == ITER_FAILED || T == 0) {
    off();
    return;
  }
  bool on;
  if (T > 0) {
    on = work->iter + 1 < T;
  } else {
    const double ops = factor ? factor->factorops + factor->denseops : 0.0;
    const double ratio = ops / (2.0 * static_cast<double>(currentpdata(model)->numnz) + 1.0) / 2000.0;
    on = work->iterstate < 0 ? ratio > 20 : static_cast<double>(work->iterstate) <= ratio;
  }
  if (!on) {
    off();
    return;
  }
  work->iterativemode = 1;
  work->iterstate = 0;
}

void jacobipreconditioner(Model *model, BarrierWork *work, double *out) {
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows;
  for (int i = 0; i < m; i++) out[i] = slacktheta(pd, work, i);
  for (int j = 0; j < n; j++) {
    const double th = work->diaginv[j];
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      out[pd->vind[k]] += pd->vval[k] * pd->vval[k] * th;
  }
  for (int i = 0; i < m; i++) out[i] = out[i] < 1e-30 ? 1.0 : 1.0 / out[i];
}

void partitionbyload(Model *model, BarrierWork *work, int threads, int *rowpart, int *colpart, int64_t *maxload) {
  const ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = pd->rowmatrix;
  const int n = work->cols, m = work->rows;
  auto rowload = [rm](int i) { return rm->rowend[i] - rm->rowbeg[i]; };
  auto single = [](int) { return 1; };
  const int64_t rowmax = balancedranges(m, threads, rowpart, rowload, single);
  auto colload = [pd](int j) { return int64_t{pd->vlen[j]}; };
  auto colstep = [work](int j) {
    if (j >= work->nconecols || !work->coneof) return 1;
    const int c = work->coneof[j];
    return c < 0 ? 1 : work->conebeg[c + 1] - j;
  };
  const int64_t colmax = balancedranges(n, threads, colpart, colload, colstep);
  *maxload = std::max(rowmax, colmax);
}

void normalmatvec(Model *model, int mode, BarrierWork *work, const double *in, double *out, int thread,
                  int threads, const int *rowpart, const int *colpart, ThreadBarrier barrier,
                  double **accumulators, double *colscratch) {
  const ProblemData *pd = currentpdata(model);
  const int m = work->rows, K = work->nconecols;
  const int c0 = colpart[thread], c1 = colpart[thread + 1];
  if (mode == 1) {
    int i0, i1;
    ownrows(m, thread, threads, &i0, &i1);
    for (int i = i0; i < i1; i++) out[i] = slacktheta(pd, work, i) * in[i];
    waitthreadbarrier(barrier);
    double *target = thread == 0 ? out : accumulators[thread - 1];
    const int kend = std::min(c1, K);
    for (int j = c0; j < kend; j++) colscratch[j] = coldot(pd, work, j, in, false);
    if (c0 < kend) solveconeblock(work, c0, kend, colscratch);
    for (int j = c0; j < kend; j++) scattercol(pd, j, colscratch[j], target);
    for (int j = std::max(c0, K); j < c1; j++) scattercol(pd, j, coldot(pd, work, j, in, true) * work->diaginv[j], target);
    waitthreadbarrier(barrier);
    const int nacc = threads - 1;
    for (int a = 0; a < nacc; a += 2) {
      double *u = accumulators[a];
      if (a + 1 < nacc) {
        double *v = accumulators[a + 1];
        for (int i = i0; i < i1; i++) {
          out[i] += u[i] + v[i];
          u[i] = v[i] = 0;
        }
      } else {
        for (int i = i0; i < i1; i++) {
          out[i] += u[i];
          u[i] = 0;
        }
      }
    }
  } else {
    // The callers write in by their own rows: all of it must be there
    // before any column product reads it.
    waitthreadbarrier(barrier);
    columnshare(pd, work, c0, c1, in, colscratch);
    waitthreadbarrier(barrier);
    const RowMatrix *rm = pd->rowmatrix;
    for (int i = rowpart[thread]; i < rowpart[thread + 1]; i++) {
      double s = slacktheta(pd, work, i) * in[i];
      for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) s += rm->rowval[k] * colscratch[rm->rowind[k]];
      out[i] = s;
    }
  }
  waitthreadbarrier(barrier);
}

int iterativesolve(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                   const double *ry, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows, K = work->nconecols, nm = n + m;
  const int P = factor && factor->nthreads > 1 ? factor->nthreads : 1;
  const double nnz = static_cast<double>(pd->numnz);
  for (int j = 0; j < nm; j++) dx[j] = 0;
  for (int i = 0; i < m; i++) dy[i] = 0;

  CrBuffers buf{env};
  const size_t ms = static_cast<size_t>(m);
  const int mode = 2.0 * m * P < nnz ? 1 : 2;
  const int nblocks = static_cast<int>((int64_t{m} + SUMBLOCK - 1) / SUMBLOCK);
  if (m > 0 && !(buf.vectors = envzalloc<double>(env, 8 * ms))) return OUT_OF_MEMORY;
  if (mode == 1 && P > 1 && m > 0) {
    buf.accblock = envzalloc<double>(env, static_cast<size_t>(P - 1) * ms);
    buf.accumulators = envzalloc<double *>(env, static_cast<size_t>(P - 1));
    if (!buf.accblock || !buf.accumulators) return OUT_OF_MEMORY;
    for (int a = 0; a < P - 1; a++) buf.accumulators[a] = buf.accblock + static_cast<size_t>(a) * ms;
  }
  buf.parts = envzalloc<int>(env, 2 * static_cast<size_t>(P + 1));
  buf.recs = envzalloc<CrThread>(env, static_cast<size_t>(P));
  if (!buf.parts || !buf.recs) return OUT_OF_MEMORY;
  if ((n > 0 && !(buf.colscratch = envzalloc<double>(env, static_cast<size_t>(n)))) ||
      (nm > 0 && !(buf.scaled = envzalloc<double>(env, static_cast<size_t>(nm)))) ||
      (nblocks > 0 && !(buf.sums = envzalloc<double>(env, 3 * static_cast<size_t>(nblocks)))))
    return OUT_OF_MEMORY;
  if (newthreadbarrier(P, &buf.barrier)) return OUT_OF_MEMORY;

  CrShared s{};
  s.model = model;
  s.work = work;
  s.counter = counter;
  s.barrier = buf.barrier;
  s.threads = P;
  s.mode = mode;
  double *vec = buf.vectors;
  s.x = vec;
  s.b = vec + ms;
  s.r = vec + 2 * ms;
  s.p = vec + 3 * ms;
  s.z = vec + 4 * ms;
  s.kp = vec + 5 * ms;
  s.kz = vec + 6 * ms;
  s.minv = vec + 7 * ms;
  s.accumulators = buf.accumulators;
  s.colscratch = buf.colscratch;
  s.rowpart = buf.parts;
  s.colpart = buf.parts + P + 1;
  s.nblocks = nblocks;
  s.sums = buf.sums;
  s.limit = 100 * int64_t{m};
  s.go.store(0);
  s.stop.store(0);

  if (m > 0) {
    jacobipreconditioner(model, work, s.minv);
    // b = A Theta rx (H^-1 on the cone members) + ry.
    double *v = buf.scaled;
    std::memcpy(v, rx, sizeof(double) * static_cast<size_t>(nm));
    if (K > 0) solveconeblock(work, 0, K, v);
    for (int j = K; j < nm; j++) v[j] *= work->diaginv[j];
    rowproduct(model, work, v, s.b, counter);
    for (int i = 0; i < m; i++) s.b[i] += ry[i];
    RandState rs{model->randstate};
    for (int i = 0; i < m; i++) s.x[i] = randdbl(&rs) * 1e-8;
    model->randstate = rs.state;
    if (work->iter >= 0) {
      s.tol = std::max(work->presallraw / 10, 1e-8);
    } else {
      double bb = 0;
      for (int i = 0; i < m; i++) bb += s.b[i] * s.b[i];
      const double bn = std::sqrt(bb) / 100;
      s.tol = bn > 1 ? bn : 1;
    }
    if (counter) counter->work += nnz * 8 + m * 6.0;
    int64_t maxload = 0;
    partitionbyload(model, work, P, s.rowpart, s.colpart, &maxload);
    s.iterwork = static_cast<double>(maxload) * 6 + m * 2.0 + m * 20.0 / P;
    for (int t = 0; t < P; t++) buf.recs[t] = CrThread{&s, t, nullptr};
    if (int err = runthreads(&s, buf.recs)) return err;
    if (s.limitstatus) {
      model->status = s.limitstatus;
      return 0;
    }
    if (work->iterstate < 0) work->iterstate = 0;
    if (s.iterations < s.limit && work->iterstate != ITER_FAILED)
      work->iterstate = std::min(ITER_FAILED - 1, work->iterstate + s.iterations);
    else
      work->iterstate = ITER_FAILED;
    std::memcpy(dy, s.x, sizeof(double) * ms);
  }
  colproduct(model, work, dy, dx, counter);
  if (K > 0) {
    for (int j = 0; j < K; j++) dx[j] -= rx[j];
    solveconeblock(work, 0, K, dx);
  }
  for (int j = K; j < nm; j++) dx[j] = (dx[j] - rx[j]) * work->diaginv[j];
  if (counter) counter->work += nnz * 2 + m * 5.0 + n * 2.0;
  return 0;
}

}  // namespace tvk
