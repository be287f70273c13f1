// PSD cuts: at every feasible point the moment matrix [[1, x'], [x, xx']]
// of a group of columns is positive semi-definite. The matrix is filled at
// the separation point from the column values, the square columns and the
// product relations of the group; a direction v with v'Mv < 0 gives the
// valid inequality (v0 + sum v_i x_i)^2 >= 0, linearised through those
// relations and the bounds.
#include "cuts/psd.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/modelutil.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int CUT_PSD = 26;
constexpr double INF = 1e30;


// A square link is sound when the row bounds x_l / s from above by x_c^2's
// coefficient side: the row q x_c^2 + a x_l (sense) 0 gives x_c^2 <= x_l / s
// with s = -q / a for '=', for '<' with q > 0 and for '>' with q < 0.
bool squarelinkholds(char sense, double q) {
  if (q == 0.0) return false;
  return sense == '=' || (sense == '<' && q > 0) || (sense == '>' && q < 0);
}

// Packed upper triangle of order f + 1: entry (r, c), r <= c.
inline int tri(int r, int c) { return r <= c ? c * (c + 1) / 2 + r : r * (r + 1) / 2 + c; }

double relvalue(const ProductForms *forms, int32_t rel, const double *x, int ca, int cb) {
  switch (rel) {
    case PSD_ZERO: return 0.0;
    case PSD_LATER: return x[cb];
    case PSD_EARLIER: return x[ca];
    case PSD_SUM: return x[ca] + x[cb] - 1.0;
    default: break;
  }
  double v = forms->con[rel];
  for (int t = forms->beg[rel]; t < forms->beg[rel + 1]; t++) v += forms->val[t] * x[forms->ind[t]];
  return v;
}

char relsense(const ProductForms *forms, int32_t rel) { return rel < 0 ? '=' : forms->sense[rel]; }

// Symmetric elimination of a copy of M (dense, order q): false when a
// pivot shows a negative direction.
bool ispsd(int q, double *A) {
  for (int p = 0; p < q; p++) {
    double piv = A[p * q + p];
    if (piv < -1e-10) return false;
    if (std::fabs(piv) < 1e-10) {
      for (int c = p + 1; c < q; c++)
        if (std::fabs(A[p * q + c]) > 1e-10) return false;
      continue;
    }
    for (int r = p + 1; r < q; r++) {
      double m = A[p * q + r] / piv;
      if (m == 0.0) continue;
      for (int c = r; c < q; c++) A[r * q + c] -= m * A[p * q + c];
    }
    for (int c = p + 1; c < q; c++) A[p * q + c] /= piv;
  }
  return true;
}

double dot(int q, const double *a, const double *b) {
  double s = 0;
  for (int k = 0; k < q; k++) s += a[k] * b[k];
  return s;
}

bool normalise(int q, double *v) {
  double s = std::sqrt(dot(q, v, v));
  if (!(s > 0)) return false;
  for (int k = 0; k < q; k++) v[k] /= s;
  return true;
}

void matvec(int q, const double *M, double sigma, const double *v, double *y) {
  for (int r = 0; r < q; r++) {
    double s = -sigma * v[r];
    for (int c = 0; c < q; c++) s += M[tri(r, c)] * v[c];
    y[r] = s;
  }
}

// The shift of the first power round for two members, from bounds on the
// eigenvalues of M as the sum of [[1, x'], [x, 0]] and [[0, 0], [0, X]].
double pairshift(const double *M, double lminus, double lplus) {
  double a = M[tri(1, 1)], b = M[tri(1, 2)], c = M[tri(2, 2)];
  double mid = 0.5 * (a + c), rad = std::sqrt(0.25 * (a - c) * (a - c) + b * b);
  double d[3] = {mid - rad, mid + rad, 0.0};
  std::sort(d, d + 3);
  double b1 = lminus, b2 = 0.0, b3 = lplus;
  double L1 = b1 + d[0];
  double U1 = std::min({b1 + d[2], d[1], b3 + d[0], d[0]});
  double L2 = std::max(d[0], b1 + d[1]);
  double U2 = std::min(d[2], b3 + d[1]);
  double L3 = std::max({b3 + d[0], d[1], b1 + d[2], d[2]});
  double U3 = b3 + d[2];
  (void)b2;
  bool finite = true;
  for (double v : {L1, U1, L2, U2, L3, U3}) finite = finite && std::fabs(v) < 1e100;
  if (!(L1 < 0 && 0 < U3 && L1 <= U1 && L2 <= U2 && L3 <= U3 && finite)) return 0.0;
  if (!(U3 - L3 < 0.1 * U3 && L1 - U1 < -0.1 * U1)) return 0.0;
  double ratio = U1 / U3;
  if (std::fabs(ratio - 1.0) > 0.1 && std::fabs(ratio + 1.0) > 0.1) return 0.0;
  return ((L2 + U2) / 2 + U3) / 2;
}

// Power iteration on M - sigma I from a seeded random start; the estimate
// sigma + v'(M - sigma I)v of the eigenvalue of largest shifted magnitude.
double powerround(int q, const double *M, double sigma, RandState *rs, const double *against, double *v, double *y,
                  bool *converged, WorkCounter *counter) {
  for (int k = 0; k < q; k++) v[k] = 2.0 * randdbl(rs) - 1.0;
  normalise(q, v);
  if (against) {
    double p = dot(q, v, against);
    for (int k = 0; k < q; k++) v[k] -= p * against[k];
    normalise(q, v);
  }
  double r = 0.0, prev = 0.0;
  int steps = 0;
  *converged = false;
  while (steps < 100) {
    steps++;
    matvec(q, M, sigma, v, y);
    r = dot(q, v, y);
    double ny = std::sqrt(dot(q, y, y));
    if (ny < 1e-10) {
      *converged = true;
      break;
    }
    for (int k = 0; k < q; k++) v[k] = y[k] / ny;
    if (steps >= 7 && std::fabs(r - prev) < 1e-6) {
      *converged = true;
      break;
    }
    prev = r;
  }
  workcounteradd(counter, 3.0 * steps * q * q);
  return sigma + r;
}

// A direction of negative curvature of M in v (order q), or false.
bool negdirection(int f, const double *x, const int32_t *cols, const double *M, double *A, double *v, double *y,
                  double *v1, WorkCounter *counter) {
  int q = f + 1;
  double sq = 0.0, F = 0.0;
  for (int a = 0; a < f; a++) sq += x[cols[a]] * x[cols[a]];
  for (int r = 1; r < q; r++)
    for (int c = 1; c < q; c++) F += M[tri(r, c)] * M[tri(r, c)];
  double rho = std::sqrt(0.25 + sq), lminus = 0.5 - rho, lplus = 0.5 + rho;
  if (F == 0.0) {
    v[0] = 1.0;
    for (int a = 0; a < f; a++) {
      double t = lminus == 0.0 ? 0.0 : x[cols[a]] / lminus;
      v[a + 1] = std::fabs(t) < 0.01 ? 0.0 : t;
    }
    normalise(q, v);
    workcounteradd(counter, 2.0 * q);
    if (lminus > -0.001) return false;
  } else {
    for (int r = 0; r < q; r++)
      for (int c = 0; c < q; c++) A[r * q + c] = M[tri(r, c)];
    if (ispsd(q, A)) return false;
    double sigma = f == 2 ? pairshift(M, lminus, lplus) : 0.0;
    RandState rs{43123};
    bool conv = false;
    double lambda = powerround(q, M, sigma, &rs, nullptr, v, y, &conv, counter);
    if (lambda >= 0.001) {
      for (int k = 0; k < q; k++) v1[k] = v[k];
      lambda = powerround(q, M, 2.0 * lambda / 3.0, &rs, conv ? v1 : nullptr, v, y, &conv, counter);
    }
    if (lambda > -0.001) return false;
  }
  for (int k = 0; k < q; k++)
    if (std::fabs(v[k]) < 0.01) v[k] = 0.0;
  if (!normalise(q, v)) return false;
  matvec(q, M, 0.0, v, y);
  if (dot(q, v, y) > -0.001) return false;
  int big = 0;
  for (int a = 1; a < q; a++) big += std::fabs(v[a]) > 1e-10;
  return big >= 2;
}

// The smallest value of -t x_a x_b over the box of the two columns.
double boxmin(double t, double la, double ua, double lb, double ub) {
  double best = INF;
  for (double p : {la, ua})
    for (double r : {lb, ub}) {
      if (std::fabs(p) >= INF || std::fabs(r) >= INF) {
        if (p != 0.0 && r != 0.0) return -INF;
        continue;
      }
      best = std::min(best, -t * p * r);
    }
  return best;
}

}  // namespace

void findsquarelinks(const ProblemData *pd, int32_t *link, double *scale) {
  for (int c = 0; c < pd->numvars; c++) {
    link[c] = -1;
    scale[c] = 0.0;
  }
  for (int r = 0; r < pd->numqconstrs; r++) {
    int lb = pd->qclbeg[r], qb = pd->qcqbeg[r];
    if (pd->qclbeg[r + 1] - lb != 1 || pd->qcqbeg[r + 1] - qb != 1) continue;
    int c = pd->qcqrow[qb];
    double a = pd->qclval[lb], q = pd->qcqval[qb];
    if (pd->qcqcol[qb] != c || pd->qcrhs[r] != 0.0 || !(std::fabs(a) > 1e-6)) continue;
    if (!squarelinkholds(pd->qcsense[r], q)) continue;
    link[c] = pd->qclind[lb];
    scale[c] = -q / a;
  }
  for (int r = 0; r < pd->numbilinear; r++) {
    int k = pd->bilinvar1[r], lb = pd->bilinbeg[r];
    if (pd->bilinvar2[r] != k || pd->bilinbeg[r + 1] - lb != 1 || pd->bilinrhs[r] != 0.0) continue;
    double a = pd->bilinval[lb], q = pd->bilincoef[r];
    if (!(std::fabs(a) > 1e-6) || !squarelinkholds(pd->bilinsense[r], q)) continue;
    link[k] = pd->bilinind[lb];
    scale[k] = -q / a;
  }
}

int seppsdcut(MipWork *mip, const double *x, const int32_t *link, const double *scale, int f, const int32_t *cols,
              const int32_t *rels, const ProductForms *forms, CutList *list, WorkCounter *counter) {
  if (f < 2 || f > 10) return 0;
  Env *env = mipenv(mip);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  int q = f + 1, npairs = f * (f - 1) / 2;

  // The matrix, and whether any pair relation is broken at the point.
  double M[66], A[121], v[11], y[11], v1[11];
  M[tri(0, 0)] = 1.0;
  for (int a = 0; a < f; a++) {
    int c = cols[a];
    M[tri(0, a + 1)] = x[c];
    if (link && link[c] >= 0) {
      M[tri(a + 1, a + 1)] = x[link[c]] / scale[c];
    } else {
      if (!(lb[c] > -INF && ub[c] < INF && ub[c] > lb[c] + 1e-6)) return 0;
      M[tri(a + 1, a + 1)] = (lb[c] + ub[c]) * x[c] - lb[c] * ub[c];
    }
  }
  bool broken = false;
  for (int b = 1; b < f; b++)
    for (int a = 0; a < b; a++) {
      int32_t rel = rels[a + b * (b - 1) / 2];
      double m = relvalue(forms, rel, x, cols[a], cols[b]);
      M[tri(a + 1, b + 1)] = m;
      double d = x[cols[a]] * x[cols[b]] - m;
      char s = relsense(forms, rel);
      if ((d > 1e-6 && s != '>') || (d < -1e-6 && s != '<')) broken = true;
    }
  if (!broken) return 0;
  if (!negdirection(f, x, cols, M, A, v, y, v1, counter)) return 0;

  // The cut, first as sum coef x >= K.
  int cap = 2 * f;
  for (int k = 0; k < npairs; k++) {
    int32_t rel = rels[k];
    cap += rel >= 0 ? forms->beg[rel + 1] - forms->beg[rel] : (rel == PSD_SUM ? 2 : 1);
  }
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(cap), 0) || !val.alloc(static_cast<size_t>(cap), 0.0)) return OOM;
  int nz = 0;
  auto put = [&](int c, double w) {
    ind[nz] = c;
    val[nz++] = w;
  };
  double K = -v[0] * v[0], V;
  matvec(q, M, 0.0, v, y);
  V = -dot(q, v, y);
  for (int a = 0; a < f; a++) {
    int c = cols[a];
    double vi = v[a + 1];
    put(c, 2.0 * v[0] * vi);
    if (link && link[c] >= 0) {
      put(link[c], vi * vi / scale[c]);
    } else {
      put(c, vi * vi * (lb[c] + ub[c]));
      K += vi * vi * lb[c] * ub[c];
    }
  }
  for (int b = 1; b < f; b++)
    for (int a = 0; a < b; a++) {
      int32_t rel = rels[a + b * (b - 1) / 2];
      double t = 2.0 * v[a + 1] * v[b + 1];
      if (!(std::fabs(t) > 1e-13)) continue;
      int ca = cols[a], cb = cols[b];
      switch (rel) {
        case PSD_ZERO: continue;
        case PSD_EARLIER: put(ca, t); continue;
        case PSD_LATER: put(cb, t); continue;
        case PSD_SUM:
          put(ca, t);
          put(cb, t);
          K += t;
          continue;
        default: break;
      }
      char s = forms->sense[rel];
      if (s == '=' || (s == '<' && t > 0) || (s == '>' && t < 0)) {
        for (int e = forms->beg[rel]; e < forms->beg[rel + 1]; e++) put(forms->ind[e], t * forms->val[e]);
        K -= t * forms->con[rel];
      } else {
        double m = boxmin(t, lb[ca], ub[ca], lb[cb], ub[cb]);
        if (!(m > -INF)) return 0;
        K += m;
        V += t * M[tri(a + 1, b + 1)] + m;
      }
    }
  sortmergesparse(&nz, ind.p, val.p, nullptr, 0, 1e-13);
  for (int k = 0; k < nz; k++) val[k] = -val[k];
  if (!(V > 0.001)) return 0;
  return createlistcut(mip, nz, ind.p, val.p, '<', CUT_PSD, 1, 0, -K, 1.0, 0, list, counter);
}

}  // namespace tvk
