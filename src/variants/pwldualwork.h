// Helpers shared by the sources of the piecewise-linear dual: pieces of a
// column in the dual's cost scale, the turn of a column at a breakpoint
// onto the piece that faces the step, and the end rules of its ratio test.
// Private to the variants folder.
#pragma once

#include "lp/lpwork.h"
#include "runtime/quad.h"
#include "variants/pwl.h"

namespace tvk {

// Entries of the pivot row at or below this magnitude are no candidates.
constexpr double PWL_ZEROALPHA = 1e-10;

inline double pwlslopeof(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k]; }

// Whether column j has pieces and sits on one.
inline bool pwlhaspieces(const LpWork *lp, int j) {
  return j < lp->n && lp->pwlwork->npieces[j] > 0 && lp->pwlwork->piece[j] >= 0;
}

// The factor by which the dual simplex holds the costs while it runs (it
// scales them up for a cost perturbation): slopes enter its reduced costs
// times this.
inline double pwlcostfactor(const LpWork *lp) { return lp->costscale > 1 ? lp->costscale : 1.0; }

// Puts column j on piece k with its cost in the dual's scale cs; returns it.
inline double pwlputscaled(LpWork *lp, int j, int k, double cs) {
  double c = pwlputonpiece(lp, j, k) * cs;
  lp->obj[j] = c;
  return c;
}

// Length of piece k of column j; at or beyond the infinite bound for an
// open piece.
inline double pwlpiecelength(const LpWork *lp, int j, int k) {
  const PwlWork *pw = lp->pwlwork;
  double lo = pwlpiecelow(pw, j, k), hi = pwlpiecehigh(pw, j, k);
  if (lo <= -lp->infbound || hi >= lp->infbound) return lp->infbound;
  return hi - lo;
}

// A column with pieces at a breakpoint whose row entry makes it no
// candidate on its present piece, while it is one on the neighbouring
// piece that shares the breakpoint, is moved there (same value, so the
// basic values stay): at the lower end of piece k > 0 it goes to the upper
// end of piece k - 1, at the upper end of a piece below its last to the
// lower end of the next. Its stored reduced cost d and row entry follow the
// sign convention of the new side, as does its column in the row-wise
// nonbasic matrix. Returns the number of columns turned.
template <class T> int pwlfaceentries(LpWork *lp, SparseVecT<T> *row, T *d);

// ---- End rules of the ratio test (pwldualend.cpp) ----
// No stop: the slope stays negative after all nb breakpoints of the nc
// candidates (slope is what is left, delta the row's infeasibility).
// Returns PWLRT_LASTBREAK when the step is to stop at the last breakpoint
// all the same, else the result of the test (a status or phase set).
template <class T> int pwldualnostop(LpWork *lp, const SparseVecT<T> *row, int nb, int nc, T slope, T delta);
// No candidate and no breakpoint of the leaving column's own at all.
template <class T> int pwldualnocandidate(LpWork *lp, T delta);
// The best rejected row, worked off on a fresh factor, has no pivot either.
template <class T> void pwldualnopivot(LpWork *lp);
// The leaving row only changed piece, its infeasibility going from before
// to after (both at most 0 while infeasible): the count of such steps in a
// row, of those that did not reduce it, and the ends they call for.
template <class T> void pwldualrowstep(LpWork *lp, T before, T after);

#define TVK_PWLDUAL_EXTERN(T)                                                                 \
  extern template int pwlfaceentries<T>(LpWork *, SparseVecT<T> *, T *);                      \
  extern template int pwldualnostop<T>(LpWork *, const SparseVecT<T> *, int, int, T, T);      \
  extern template int pwldualnocandidate<T>(LpWork *, T);                                     \
  extern template void pwldualnopivot<T>(LpWork *);                                           \
  extern template void pwldualrowstep<T>(LpWork *, T, T);
TVK_PWLDUAL_EXTERN(double)
TVK_PWLDUAL_EXTERN(quad)
#undef TVK_PWLDUAL_EXTERN

}  // namespace tvk
