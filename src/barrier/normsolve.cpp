// The Newton systems of the barrier through the normal-equation factor:
// one solve of the augmented system, its products and residuals, and the
// two refinements that repair the accuracy of a solved direction.
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barsolve.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/itersolve.h"
#include "barrier/numeric.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;

void charge(WorkCounter *counter, double units) {
  if (counter) counter->work += units;
}

double sumsq(const double *v, int len) {
  double s = 0;
  for (int i = 0; i < len; i++) s += v[i] * v[i];
  return s;
}

double dot(const double *a, const double *b, int len) {
  double s = 0;
  for (int i = 0; i < len; i++) s += a[i] * b[i];
  return s;
}

// Extended system: the dense items are rows of the factor; product form:
// they are folded into the m x m factor by rank-one updates.
bool extended(const BarrierWork *work, const BarrierFactor *factor) {
  return work->ndense > 0 && !factor->densecols;
}

bool denseinfactor(const BarrierWork *work, const BarrierFactor *factor, int j) {
  return extended(work, factor) && j < work->cols && work->densecol && work->densecol[j] >= 0;
}

// Residuals of [dx; dy] against [rx; ry]: rd = rx - (A''dy - D dx) (H dx
// on the cone members), rp = ry - A'dx.
void augmentedresidual(Model *model, BarrierWork *work, const double *dx, const double *dy, const double *rx,
                       const double *ry, double *rd, double *rp, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, K = work->nconecols, nm = n + m;
  bothproducts(model, work, dx, dy, rp, rd, counter);
  for (int i = 0; i < m; i++) rp[i] = ry[i] - rp[i];
  if (K > 0) {
    double *h = work->conescratch;
    std::memcpy(h, dx, sizeof(double) * static_cast<size_t>(K));
    applyconeblock(work, h);
    for (int j = 0; j < K; j++) rd[j] = rx[j] - (rd[j] - h[j]);
  }
  for (int j = K; j < nm; j++) rd[j] = rx[j] - (rd[j] - work->diag[j] * dx[j]);
}

}  // namespace

int solvenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                const double *ry, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, K = work->nconecols, nm = n + m, q = work->ndense;
  if (work->iterativemode == 1) {
    if (work->gpu) return gpuiterativesolve(model, work, factor, dx, dy, rx, ry, counter);
    return iterativesolve(model, work, factor, dx, dy, rx, ry, counter);
  }
  const double c = (4.0 * n + 11.0 * m) * 0.75;
  if (factor->nestedkkt) {
    charge(counter, c + factor->solveops * 0.75);
    return barkktsolve(model, factor, dx, dy, rx, ry);
  }
  if (work->gpu) {
    charge(counter, c + factor->solveops * 0.75);
    return gpusolve(model, work, dx, dy, rx, ry);
  }
  const bool ext = extended(work, factor);
  // dx holds the scaled right-hand side Theta*r_x until the back-substitution.
  double *v = dx;
  if (K > 0) {
    std::memcpy(v, rx, sizeof(double) * static_cast<size_t>(K));
    solveconeblock(work, 0, K, v);
  }
  for (int j = K; j < nm; j++) v[j] = denseinfactor(work, factor, j) ? 0.0 : work->diaginv[j] * rx[j];
  rowproduct(model, work, v, dy, counter);
  for (int i = 0; i < m; i++) dy[i] += ry[i];
  if (ext)
    for (int k = 0; k < q; k++) dy[m + k] = rx[work->denselist[k]];
  parallelforwardsolve(model, factor, dy);
  forwardproductform(factor, dy);
  applyinversepivots(factor, dy);
  if (!ext)
    for (int k = 0; k < q; k++) dy[m + k] = 0.0;
  backwardproductform(factor, dy);
  parallelbackwardsolve(model, factor, dy);
  charge(counter, factor->solveops * 0.75);
  colproduct(model, work, dy, dx, counter);
  if (K > 0) {
    for (int j = 0; j < K; j++) dx[j] -= rx[j];
    solveconeblock(work, 0, K, dx);
  }
  for (int j = K; j < nm; j++) {
    if (denseinfactor(work, factor, j))
      dx[j] = dy[m + work->densecol[j]];
    else
      dx[j] = (dx[j] - rx[j]) * work->diaginv[j];
  }
  charge(counter, c);
  return 0;
}

void augmentedproduct(Model *model, BarrierWork *work, const double *in, double *out, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, K = work->nconecols, nm = n + m;
  bothproducts(model, work, in, in + nm, out + nm, out, counter);
  if (K > 0) {
    double *h = work->conescratch;
    std::memcpy(h, in, sizeof(double) * static_cast<size_t>(K));
    applyconeblock(work, h);
    for (int j = 0; j < K; j++) out[j] -= h[j];
  }
  for (int j = K; j < nm; j++) out[j] -= work->diag[j] * in[j];
}

void normalresidual(Model *model, BarrierWork *work, const double *dy, const double *rhs, double *residual,
                    double *scratch, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, K = work->nconecols, nm = n + m;
  colproduct(model, work, dy, scratch, counter);
  if (K > 0) solveconeblock(work, 0, K, scratch);
  for (int j = K; j < nm; j++) scratch[j] *= work->diaginv[j];
  rowproduct(model, work, scratch, residual, counter);
  for (int i = 0; i < m; i++) residual[i] = rhs[i] - residual[i];
}

int refinenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, nm = n + m, q = work->ndense;
  // Residuals of the current point and of the candidate, each [rd; rp].
  double *res = work->refwork1, *cres = work->refwork2;
  // The correction, then the candidate in place.
  double *cx = work->dwc, *cy = work->dvc;
  *pnorm = *dnorm = 0.0;
  augmentedresidual(model, work, dx, dy, rx, ry, res, res + nm, counter);
  double p2 = sumsq(res + nm, m), d2 = sumsq(res, nm);
  *pnorm = std::sqrt(p2);
  *dnorm = std::sqrt(d2);
  double w = p2 + d2;
  const double t = work->refinetarget;
  int rc = 0, rounds = 0;
  bool falling = true;
  for (; rounds < 5 && w >= t * t; rounds++) {
    rc = solvenewton(model, work, factor, cx, cy, res, res + nm, counter);
    if (rc != 0) break;
    for (int j = 0; j < nm; j++) cx[j] += dx[j];
    for (int i = 0; i < m; i++) cy[i] += dy[i];
    augmentedresidual(model, work, cx, cy, rx, ry, cres, cres + nm, counter);
    double cp2 = sumsq(cres + nm, m), cd2 = sumsq(cres, nm);
    if (!(cp2 + cd2 < 0.99 * w)) {
      falling = false;
      break;
    }
    std::memcpy(dx, cx, sizeof(double) * static_cast<size_t>(nm));
    if (m > 0) std::memcpy(dy, cy, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(res, cres, sizeof(double) * static_cast<size_t>(nm + m));
    *pnorm = std::sqrt(cp2);
    *dnorm = std::sqrt(cd2);
    w = cp2 + cd2;
  }
  std::memset(res, 0, sizeof(double) * static_cast<size_t>(nm + m));
  std::memset(cres, 0, sizeof(double) * static_cast<size_t>(nm + m));
  std::memset(cx, 0, sizeof(double) * static_cast<size_t>(nm));
  std::memset(cy, 0, sizeof(double) * static_cast<size_t>(m + q));
  // Still falling after the last round yet above the target: the factor is
  // too far from the system for plain correction to contract fast (each
  // round gains little), while a Krylov iteration preconditioned by the
  // same factor converges; it starts from the point reached and never
  // returns a worse one.
  if (rc == 0 && falling && rounds == 5 && w >= t * t)
    rc = refinekrylov(model, work, factor, dx, dy, rx, ry, pnorm, dnorm, counter);
  return rc;
}

int refinekrylov(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter) {
  const int n = work->cols, m = work->rows, nm = n + m, q = work->ndense;
  const int N = nm + m, S = N + q;  // system size; each vector keeps q more for the solve
  const double t2 = work->refinetarget * work->refinetarget;
  // Block: r, u, z, qv, d, candidate, rhs, residual of the candidate.
  double *block = envzalloc<double>(model->env, static_cast<size_t>(8) * S);
  if (!block) return OUT_OF_MEMORY;
  double *r = block, *u = r + S, *z = u + S, *qv = z + S, *d = qv + S, *cand = d + S, *rhs = cand + S,
         *cres = rhs + S;
  std::memcpy(rhs, rx, sizeof(double) * static_cast<size_t>(nm));
  std::memcpy(cand, dx, sizeof(double) * static_cast<size_t>(nm));
  if (m > 0) {  // a model without rows has no row parts (and may pass none)
    std::memcpy(rhs + nm, ry, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(cand + nm, dy, sizeof(double) * static_cast<size_t>(m));
  }
  augmentedresidual(model, work, cand, cand + nm, rx, ry, r, r + nm, counter);
  double p2 = sumsq(r + nm, m), d2 = sumsq(r, nm);
  *pnorm = std::sqrt(p2);
  *dnorm = std::sqrt(d2);
  double best = p2 + d2;
  int rc = 0;
  if (!(t2 > best)) {
    rc = solvenewton(model, work, factor, qv, qv + nm, r, r + nm, counter);
    double tau = std::sqrt(best);
    double rho = rc == 0 ? dot(r, qv, N) : 0.0;
    double thetaprev = 0.0;
    int lastgood = -1;
    for (int k = 0; rc == 0 && rho != 0.0 && k < 100; k++) {
      augmentedproduct(model, work, qv, u, counter);
      double sigma = dot(qv, u, N);
      if (sigma == 0.0) break;
      double alpha = rho / sigma;
      for (int i = 0; i < N; i++) r[i] -= alpha * u[i];
      double unorm = std::sqrt(sumsq(u, N));
      if (unorm < 1e-16) break;
      double theta = unorm / tau;
      std::memcpy(u, r, sizeof(double) * static_cast<size_t>(N));
      double c = 1.0 / std::sqrt(theta * theta + 1.0);
      for (int i = 0; i < N; i++) {
        d[i] = c * c * thetaprev * thetaprev * d[i] + c * c * alpha * qv[i];
        cand[i] += d[i];
      }
      tau = tau * theta * c;
      rc = solvenewton(model, work, factor, z, z + nm, u, u + nm, counter);
      if (rc != 0) break;
      double rhonew = dot(r, z, N);
      if (rhonew == 0.0) break;
      for (int i = 0; i < N; i++) qv[i] = z[i] + (rhonew / rho) * qv[i];
      augmentedresidual(model, work, cand, cand + nm, rx, ry, cres, cres + nm, counter);
      double cp2 = sumsq(cres + nm, m), cd2 = sumsq(cres, nm);
      if (cp2 + cd2 < 0.99 * best) {
        std::memcpy(dx, cand, sizeof(double) * static_cast<size_t>(nm));
        if (m > 0) std::memcpy(dy, cand + nm, sizeof(double) * static_cast<size_t>(m));
        *pnorm = std::sqrt(cp2);
        *dnorm = std::sqrt(cd2);
        best = cp2 + cd2;
        lastgood = k;
      } else if (k - lastgood > 2) {
        break;
      }
      if (t2 > cp2 + cd2) break;
      thetaprev = theta;
      rho = rhonew;
    }
  }
  envfreearray(model->env, block);
  return rc;
}

}  // namespace tvk
