// Strong Chvatal-Gomory cuts of the MIR aggregation's rows (cut type 21):
// the row is brought to distances from the columns' bounds (continuous
// columns bounded away, columns with a tight variable upper bound replaced
// by the bound and its slack), a multiplier lambda = i / delta is searched
// over divisors taken from the row's coefficients, and every coefficient
// is rounded by scgcoef, a superadditive function that lies between the
// floor and the value.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct WorkCounter;

// Caller-supplied work arrays of genstrongcgcut. The per-entry arrays need
// room for twice the row's entries (each may bring its VUB partner), cand
// for the larger of that and the number of model columns; the MIR
// aggregation's per-entry arrays are long enough. A row of at most 128
// entries needs none.
struct StrongCgWork {
  int32_t *incol;   // merged entries: column, or -j - 1 for the VUB slack of j
  int32_t *col;     // placed entries: column
  int32_t *kind;    // -1 lower, 1 upper, -2 slack lower, 2 slack upper
  double *incoef;
  double *coef;
  double *dist;
  double *lo, *up;  // the entry's bounds (the slack's for kinds -2 and 2)
  double *cand;     // candidate divisors
};

// The rounding of v for the fractional part f0 in (0, 1) of the
// right-hand side.
double scgcoef(double v, double f0);

// One aggregated row sum dense[ind[t]] x <= rhs (n entries, columns and
// row slacks) with per-column MIR flags, bounds, point x and VUB partners.
// A cut comes back as *outcnt entries of outind with coefficients in
// outdense (every other position stays 1e-200) and right-hand side
// *outrhs; *outcnt 0 when there is none. work may be null for rows of at
// most 128 entries; longer rows without it allocate from the record's
// environment. 0, or 10001 when that allocation fails.
int genstrongcgcut(MipWork *mip, const int32_t *flags, int n, const int32_t *ind, const double *dense,
                   const double *lb, const double *ub, const double *x, double rhs, double minefficacy,
                   double inttol, const int32_t *vub, int ncols, const StrongCgWork *work, int *outcnt,
                   double *outrhs, int32_t *outind, double *outdense, WorkCounter *counter);

}  // namespace tvk
