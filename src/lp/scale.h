// Scaling of a model's problem data for the solvers: columns bounded only
// above are flipped (the data holds -x), every row and column gets a factor
// (a power of two except under equilibration method 4) and the objective one
// factor; bounds, right-hand sides, objective, matrix, quadratic objective
// and piecewise-linear data are rewritten in scaled form. The factors stay
// with the problem data, so that results map back to user terms and the
// scaling can be undone (unscalemodel, model/wsquery.h) and re-applied
// exactly.
//
// Scaled form, with row factors r, column factors c and objective factor s:
// x' = x / c, a' = r a c, finite bounds / c, finite b' = r b, obj' = s c obj,
// q' = s c c q, slack' = r slack, pi' = s pi / r, rc' = s c rc.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvk {

struct Model;
struct ProblemData;

// Flips and scales the working problem data (dualpdata, else pdata) in
// place. mode -1 automatic, 0 only the flips, 1 to 3 the factor methods,
// 4 and 5 equilibration. 0, or 10001 with the data left unscaled (flips of
// the call stay). Data that are already scaled are left alone.
int scalemodel(Model *model, int mode);
// Factors for the rows from first on, written into the saved factor block
// of the problem data (which holds room for every row); *minfactor receives
// the smallest new factor, 1e100 when nothing was done. 0 or 10001.
int scalenewrows(Model *model, ProblemData *pd, int first, double *minfactor);
// Scales one of two models exactly like the other: with direction non-zero
// the first takes the second's scaling, with 0 the second the first's; the
// taking model's matrix is then overwritten with the other's. 0 or an error.
int copyscaling(Model *first, Model *second, int direction);

// Maps solution vectors of the model's pdata between the scaled and the
// user scale in place (signs untouched); any vector may be null; nothing
// happens on unscaled data.
void unscalesol(Model *model, double *x, double *slack, double *rc, double *pi);
void scalesol(Model *model, double *x, double *slack, double *rc, double *pi);
// Negates the first m entries of v (m of the model's pdata); null does nothing.
void negaterowvec(Model *model, double *v);
// Negates x and rc of the flipped columns, then slack and pi of every '>' row.
void flipsolsigns(const ProblemData *pd, double *x, double *slack, double *rc, double *pi);
// Brings the model's interior solution to user scale and signs.
void unscaleinteriorsol(Model *model);
// The power of two at or below v (v > 0). Inline: the scaling loops
// call it once per factor.
inline double floorpow2(double v) {
  // A finite normal value keeps only its exponent (the sign dropped); the
  // rest, zeros, subnormals, infinities and NaN, take the library's path.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint64_t exponent = bits & 0x7ff0000000000000ULL;
  if (exponent != 0 && exponent != 0x7ff0000000000000ULL) {
    double p;
    std::memcpy(&p, &exponent, sizeof p);
    return p;
  }
  return std::ldexp(1.0, std::ilogb(v));
}
// Rounds every row and column factor to the power of two at or below it.
void roundscalepow2(Model *model, double *rowfactors, double *colfactors);

// Negates column j: its objective coefficient, its entries, and its bounds
// swapped (lb, ub become -ub, -lb).
void flipcolumn(ProblemData *pd, int j);

}  // namespace tvk
