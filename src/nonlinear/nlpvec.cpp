// Triplet-matrix products, vector norms and the (violation, objective) filter
// of the nonlinear barrier.
#include "nonlinear/nlpvec.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "env/errors.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

void charge(double *work, double units) {
  if (work) *work += units;
}

double sumabs(int n, const double *x) {
  double s = 0;
  for (int i = 0; i < n; i++) s += std::fabs(x[i]);
  return s;
}

// NaN entries make the result NaN rather than being skipped by the
// comparison.
double maxabs(int n, const double *x) {
  double m = 0;
  for (int i = 0; i < n; i++) {
    double a = std::fabs(x[i]);
    if (std::isnan(a)) return a;
    if (a > m) m = a;
  }
  return m;
}

double sumsquares(int n, const double *x, double scale) {
  double s = 0;
  for (int i = 0; i < n; i++) {
    double t = x[i] / scale;
    s += t * t;
  }
  return s;
}

// The plain sum of squares overflows for entries beyond about 1e154 and
// underflows below about 1e-154; only then is the sum taken again over
// entries divided by the largest one.
double twonorm(int n, const double *x) {
  double s = sumsquares(n, x, 1);
  if (!std::isinf(s) && !(s < DBL_MIN)) return std::sqrt(s);
  double m = maxabs(n, x);
  if (m == 0 || !std::isfinite(m)) return m;
  return m * std::sqrt(sumsquares(n, x, m));
}

// Drops the pairs that the entered pair (theta, phi) dominates, each by
// moving the last held pair into its place; returns the position of the
// remaining pair of largest violation, -1 when none remains.
int dropdominated(NlpFilter *f, double theta, double phi) {
  int widest = -1;
  int i = 0;
  while (i < f->count) {
    if (theta <= f->violations[i] && phi <= f->objectives[i]) {
      f->count--;
      f->violations[i] = f->violations[f->count];
      f->objectives[i] = f->objectives[f->count];
      continue;
    }
    if (widest < 0 || f->violations[i] > f->violations[widest]) widest = i;
    i++;
  }
  return widest;
}

}  // namespace

void tripletmatvec(int len, int64_t n, const int32_t *a, const int32_t *b, const double *v, const double *x, double *y,
                   double *work) {
  std::fill(y, y + std::max(len, 0), 0.0);
  for (int64_t k = 0; k < n; k++) y[b[k]] += x[a[k]] * v[k];
  charge(work, 5.0 * static_cast<double>(std::max<int64_t>(n, 0)));
}

void symtripletmatvec(int len, int64_t n, const int32_t *a, const int32_t *b, const double *v, const double *x,
                      double *y, double *work) {
  std::fill(y, y + std::max(len, 0), 0.0);
  for (int64_t k = 0; k < n; k++) {
    y[a[k]] += v[k] * x[b[k]];
    if (a[k] != b[k]) y[b[k]] += v[k] * x[a[k]];
  }
  charge(work, 6.0 * static_cast<double>(std::max<int64_t>(n, 0)));
}

double vecnorm(int n, const double *x, double code) {
  if (n <= 0) return 0;
  if (code == 1) return sumabs(n, x);
  if (code == 2) return twonorm(n, x);
  if (code >= VECNORM_INF) return maxabs(n, x);
  return 0;
}

int newnlpfilter(Env *env, int capacity, NlpFilter **filter, double objmargin, double violmargin) {
  *filter = nullptr;
  NlpFilter *f = envzalloc<NlpFilter>(env, 1);
  if (!f) return TVK_ERROR_OUT_OF_MEMORY;
  f->capacity = std::max(capacity, 1);
  f->violations = envalloc<double>(env, static_cast<size_t>(f->capacity));
  f->objectives = envalloc<double>(env, static_cast<size_t>(f->capacity));
  if (!f->violations || !f->objectives) {
    freenlpfilter(env, &f);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  f->objmargin = objmargin;
  f->violmargin = violmargin;
  *filter = f;
  return 0;
}

void freenlpfilter(Env *env, NlpFilter **filter) {
  if (!filter || !*filter) return;
  envfreearray(env, (*filter)->violations);
  envfreearray(env, (*filter)->objectives);
  envfreearray(env, *filter);
  *filter = nullptr;
}

void resetnlpfilter(NlpFilter *filter, double theta0) {
  double base = std::max(theta0, 1.0);
  filter->count = 0;
  filter->violmin = 1e-4 * base;
  filter->violmax = 1e4 * base;
  filter->resetcount++;
}

int nlpfilteracceptable(const NlpFilter *filter, double theta, double phi) {
  if (theta >= filter->violmax) return 0;
  for (int i = 0; i < filter->count; i++)
    if (theta >= filter->violations[i] && phi >= filter->objectives[i]) return 0;
  return 1;
}

int nlpfiltersufficient(const NlpFilter *filter, double theta, double phi, double ttheta, double tphi) {
  if (ttheta <= (1 - filter->violmargin) * theta) return 1;
  return tphi <= phi - filter->objmargin * theta ? 1 : 0;
}

void nlpfilteradd(NlpFilter *filter, double theta, double phi) {
  double stheta = (1 - filter->violmargin) * theta;
  double sphi = phi - filter->objmargin * theta;
  int widest = dropdominated(filter, stheta, sphi);
  int place = filter->count;
  if (filter->count == filter->capacity) {
    place = filter->count - 1;
    filter->violations[widest] = filter->violations[place];
    filter->objectives[widest] = filter->objectives[place];
  } else {
    filter->count++;
  }
  filter->violations[place] = stheta;
  filter->objectives[place] = sphi;
}

}  // namespace tvk
