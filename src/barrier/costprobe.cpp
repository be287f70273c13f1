// Memory and time estimate of the numeric factorisation: bytes from the
// factor's sizes, seconds from a short on-the-spot measurement of a dense
// product and of indexed scatter-adds, combined with the operation counts.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/symbolic.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "runtime/blaslock.h"

// Estimates what a factorisation costs before it is run. The byte count comes from sizes already
// stored in the factor, while the time needs two measured rates: one for matrix products through
// dgemm, one for indexed additions. The measurement is made only when enough work is expected and
// no GPU is in use; otherwise the reported time is zero.
extern "C" void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
                       const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
                       const int *ldc);

namespace tvk {

namespace {

constexpr int PROBE = 240;

void probeproduct(double *X, double *Y) {
  const int d = PROBE;
  const double one = 1.0;
  {
    BlasLock lock;
    dgemm_("T", "N", &d, &d, &d, &one, X, &d, X, &d, &one, Y, &d);
  }
}

}  // namespace

int probefactorcost(Model *model, BarrierWork *work, BarrierFactor *f, double *bytes, double *seconds) {
  Env *env = model->env;
  const double mn = work ? static_cast<double>(work->rows) + work->cols : 0;
  const double F = static_cast<double>(f->factornz), I = static_cast<double>(f->indexlen);
  const double P = f->factorops, U = f->formops, E = f->denseops, beta = f->blockformfrac;
  double secs = 0;
  if (seconds && 10 * E + P + 10 * U > 1e8 && !(work && work->gpu)) {
    double *X = envzalloc<double>(env, 115200);
    int *idx = envalloc<int>(env, PROBE);
    if (!X || !idx) {
      // On a failed allocation both estimates are set to -1, so they cannot be taken for real
      // values.
      envfree(env, X);
      envfree(env, idx);
      if (bytes) *bytes = -1;
      *seconds = -1;
      return 10001;
    }
    // X and Y share one block: 240 * 240 = 57600 entries each.
    double *Y = X + 57600;
    for (int k = 0; k < PROBE; k++) idx[k] = k;
    // This first product is not timed, which keeps start-up cost out of the rate.
    probeproduct(X, Y);
    const double limit = P > 1e11 ? 0.06 : 0.03;
    double t0 = getwalltime(), t = 0;
    int calls = 0;
    do {
      probeproduct(X, Y);
      calls++;
      t = getwalltime() - t0;
    } while (t < limit && calls < 100);
    const double g = 0.8 * calls * 2.0 * PROBE * PROBE * PROBE / std::max(t, 1e-4);
    t0 = getwalltime();
    for (int rep = 0; rep < PROBE; rep++)
      for (int row = 0; row < PROBE; row++) {
        double *xr = X + row * PROBE;
        for (int k = 0; k < PROBE; k++) xr[idx[k]] += Y[k];
      }
    t = getwalltime() - t0;
    // 2.7648e7 is 2 * 240^3, two operations per scattered entry. Below 1e-4 seconds the time is
    // treated as 1e-4.
    const double sc = t > 1e-4 ? 2.7648e7 / t : 2.7648e11;
    const double T = std::max(1, std::min(getphysicalcores(env), getthreadcount(env)));
    const ProblemData *pd = currentpdata(model);
    const double Z = pd ? static_cast<double>(pd->numnz) : 0;
    const double c = mn > 1e7 ? 100 : 50;
    // The factor operations gain only T^0.8 from T threads: with 32 threads T^0.2 is 2, a speedup
    // of 16.
    secs = 10 * Z / sc + 4 * F / sc + E / sc +
           ((1 - beta) * U / sc + beta * U / g + 10 * F / sc + std::pow(T, 0.2) * P / g) / T + c * mn / sc;
    envfree(env, X);
    envfree(env, idx);
  }
  if (bytes) *bytes = 8.0 * 50 * mn + 4 * I + 8 * F;
  if (seconds) *seconds = secs;
  return 0;
}

}  // namespace tvk
