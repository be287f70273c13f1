// The per-factor rules that the scaling methods share: the power-of-two
// target of a measure, the damping of a step, the row-maximum term with
// its huge-entry rule and the column target with bound blending; and the
// damped iteration, the default method, which works on the matrix only.
#pragma once

#include <algorithm>
#include <cmath>

#include "lp/scale.h"
#include "model/pdata.h"

namespace tvk {

struct Env;

// Factor target of a measure near 1: 1 inside (0.5, 2), else the power of
// two at or below the wanted factor.
inline double nearone(double measure, double wanted) {
  return measure > 0.5 && measure < 2.0 ? 1.0 : floorpow2(wanted);
}

// d limited to [old / damping, old * damping]; hit is set when limited.
inline double damp(double d, double old, double damping, bool *hit) {
  double lo = old / damping, hi = old * damping;
  if (d < lo) {
    *hit = true;
    return lo;
  }
  if (d > hi) {
    *hit = true;
    return hi;
  }
  return d;
}

// The contribution of an entry |c_j a_ij| to its row's maximum; an entry
// above huge in a column without upper bound counts as max(sqrt(entry),
// huge).
inline double rowterm(double cj, double a, bool noub, double huge) {
  double v = std::fabs(cj * a);
  return v > huge && noub ? std::max(std::sqrt(v), huge) : v;
}

// The target factor of column j whose largest |r_i a_ij| is e (0 for an
// empty column); blend mixes in the size of its finite bounds.
inline double columntarget(const ProblemData *pd, int j, double e, bool blend) {
  double cj = e > 0.0 ? 1.0 / e : 1.0;
  if (blend) {
    double b = 1.0;
    if (std::fabs(pd->lb[j]) < 1e30) b = std::max(b, std::fabs(pd->lb[j]));
    if (std::fabs(pd->ub[j]) < 1e30) b = std::max(b, std::fabs(pd->ub[j]));
    cj = std::sqrt(b * cj);
  }
  return nearone(cj, cj);
}

// The damped iteration: a column pass with blending, then up to nine
// rounds of a row sweep and a column pass. r holds the row factors (m),
// c the column factors (n; negative for the factors still to be computed,
// and they stay negative). Bounds at or beyond inf are infinite. 0 or
// 10001 (nothing changed in the data).
int dampediteration(Env *env, const ProblemData *pd, double *r, double *c, double inf);

}  // namespace tvk
