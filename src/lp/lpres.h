// What the attribute layer reads of a model's LP result beyond the
// dispatched working-record readers (lp/quaddbl.h): whole vectors, the
// stored (barrier, PDHG or snapshot) solution, the basis in the model's
// terms, dual norms through the attributes, and the instances of one
// precision behind the dispatchers.
//
// A range or list argument is (first, count, list or null, out): with a
// list, out[i] belongs to index list[i]; without, to first + i.
#pragma once

#include <cstdint>

#include "lp/quaddbl.h"
#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
template <class T> struct SparseVecT;
using SparseVec = SparseVecT<double>;
struct WorkCounter;

// Whole X and Slack vectors (either may be null) in user terms: from the
// working record, else the stored interior solution; 10005 without.
int getlpxslack(Model *model, double *x, double *slack);
// Whole VBasis and CBasis (either may be null): from a usable warm-start
// basis, else from the working record; 10005 when neither holds one.
int getlpbasis(Model *model, int *vbasis, int *cbasis);
int getstoredcbasis(Model *model, int first, int count, const int *list, int *out);
// The basis with the fewest fractional integer columns that the model's
// last primal simplex kept under TORV_PAR_INTBASIS 3 or 4, with that count
// (VBasis then CBasis codes; either output may be null): 0 with it, 1 when
// no such basis is kept.
int getbestintbasis(Model *model, int *count, int *vbasis, int *cbasis);
// Values of the stored solution: the interior record's, else those kept
// after crossover; 10005 when neither exists. The offset of the slack and
// dual readers is 0 for linear constraints and the number of linear
// constraints for quadratic ones. Without a work counter no
// quadratic-constraint duals are derived.
int getstoredx(Model *model, int first, int count, const int *list, double *out);
int getstoredslack(Model *model, int offset, int first, int count, const int *list, double *out);
int getstoredrc(Model *model, int first, int count, const int *list, double *out, WorkCounter *work);
int getstoredpi(Model *model, int offset, int first, int count, const int *list, double *out, WorkCounter *work);
// Gives a model without an interior solution one holding a snapshot of
// its LP solution (in the stored record's internal form); 0, 10005 or
// 10001 (nothing kept then).
int savelpsolution(Model *model);
// VDualNorm then CDualNorm into out (n + m) when HasDualNorm reads 2; 0
// and out untouched otherwise, or the error of an attribute read.
int getdualnorms(int n, int m, Model *model, double *out);
// 1 when the simplex had to loosen the feasibility or optimality
// tolerance beyond its parameter.
int lpnotconverged(Model *model);
// Sensitivity ranges need an optimal model whose record holds a freshly
// factorised basis; a stale one is re-solved warm first. 0, 10005, 10014
// or the error of the re-solve.
int sensitivitystate(Model *model);
// HasDualNorm: 0 none, 1 norms computed from the factor, 2 kept weights.
int lpdualnormkind(Model *model);

// The instances of one precision behind the dispatchers; they expect the
// state the dispatcher tested.
namespace lpinst {
template <class T> int copylpxslack(LpWork *lp, double *x, double *slack);
template <class T> int copyqplpxslack(LpWork *lp, double *x, double *slack);
template <class T> int getlpx(Model *model, int first, int count, const int *list, double *out);
template <class T> int getlpslack(Model *model, int first, int count, const int *list, double *out);
template <class T> int getlprcpi(Model *model, double *rc, double *pi);
template <class T> int getlprc(Model *model, int first, int count, const int *list, double *out);
template <class T> int getlppi(Model *model, int first, int count, const int *list, double *out);
template <class T> int getlpvbasis(Model *model, int first, int count, const int *list, int *out);
template <class T>
void getlpdualnorm(Model *model, int first, int count, const int *list, double *out, int which, int mode,
                   WorkCounter *work);
template <class T> int kappaexact(Model *model, double *out, WorkCounter *work);
template <class T> int n2kappa(Model *model, double *out);
template <class T> double primalobjsum(LpWork *lp);
// Advanced basis calls (user terms; results always sparse).
template <class T> int lpfsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work);
template <class T> int lpbsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work);
template <class T> int computebinvcol(Model *model, int j, SparseVec *x, WorkCounter *work);
template <class T> int computebinvj(Model *model, int j, SparseVec *x, WorkCounter *work);
template <class T> int computebinvrow(Model *model, int i, SparseVec *x, WorkCounter *work);
template <class T> int computebinvarow(Model *model, int i, SparseVec *x, WorkCounter *work);
template <class T> int getfarkas(Model *model, int *kind, SparseVec *dual, double *proof, WorkCounter *work);
// Whether the dual simplex's proof row gives a sound Farkas certificate:
// 0 yes, 1 no, else an error code.
template <class T> int dualfarkassound(Model *model, WorkCounter *work);
template <class T> int getunbdray(Model *model, SparseVec *ray, WorkCounter *work);
template <class T>
void pivotobjdelta(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi);
template <class T>
void pivotobjbounds(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi);
template <class T>
int getsaobj(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);
template <class T>
int getsabounds(Model *model, int first, int count, const int *list, double *lblow, double *lbup, double *ublow,
                double *ubup, WorkCounter *work);
template <class T>
int getsarhs(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);
}  // namespace lpinst

// Row i of B^-1 [A I] of a binary128 record in user terms, as
// computebinvarow gives it but with the values kept in binary128 (room for
// n + m entries), for the binary128 users of tableau rows; 10005 unless
// the record is binary128 with its factor.
int computebinvarowquad(Model *model, int i, SparseVecT<quad> *x, WorkCounter *work);

// The condition estimate behind computekappa, one precision.
template <class T> int basiskappa(Model *model, double *out, WorkCounter *work);

#define TVK_LPRES_EXTERN(T)                                                                                      \
  extern template int lpinst::copylpxslack<T>(LpWork *, double *, double *);                                     \
  extern template int lpinst::copyqplpxslack<T>(LpWork *, double *, double *);                                   \
  extern template int lpinst::getlpx<T>(Model *, int, int, const int *, double *);                               \
  extern template int lpinst::getlpslack<T>(Model *, int, int, const int *, double *);                           \
  extern template int lpinst::getlprcpi<T>(Model *, double *, double *);                                         \
  extern template int lpinst::getlprc<T>(Model *, int, int, const int *, double *);                              \
  extern template int lpinst::getlppi<T>(Model *, int, int, const int *, double *);                              \
  extern template int lpinst::getlpvbasis<T>(Model *, int, int, const int *, int *);                             \
  extern template void lpinst::getlpdualnorm<T>(Model *, int, int, const int *, double *, int, int,              \
                                                WorkCounter *);                                                  \
  extern template int lpinst::kappaexact<T>(Model *, double *, WorkCounter *);                                   \
  extern template int lpinst::n2kappa<T>(Model *, double *);                                                     \
  extern template double lpinst::primalobjsum<T>(LpWork *);                                                      \
  extern template int lpinst::lpfsolve<T>(Model *, const SparseVec *, SparseVec *, WorkCounter *);               \
  extern template int lpinst::lpbsolve<T>(Model *, const SparseVec *, SparseVec *, WorkCounter *);               \
  extern template int lpinst::computebinvcol<T>(Model *, int, SparseVec *, WorkCounter *);                       \
  extern template int lpinst::computebinvj<T>(Model *, int, SparseVec *, WorkCounter *);                         \
  extern template int lpinst::computebinvrow<T>(Model *, int, SparseVec *, WorkCounter *);                       \
  extern template int lpinst::computebinvarow<T>(Model *, int, SparseVec *, WorkCounter *);                      \
  extern template int lpinst::getfarkas<T>(Model *, int *, SparseVec *, double *, WorkCounter *);                \
  extern template int lpinst::dualfarkassound<T>(Model *, WorkCounter *);                                        \
  extern template int lpinst::getunbdray<T>(Model *, SparseVec *, WorkCounter *);                                \
  extern template void lpinst::pivotobjdelta<T>(Model *, int, double *, double *, WorkCounter *, double, double,  \
                                                double);                                                         \
  extern template void lpinst::pivotobjbounds<T>(Model *, int, double *, double *, WorkCounter *, double, double, \
                                                 double);                                                        \
  extern template int lpinst::getsaobj<T>(Model *, int, int, const int *, double *, double *, WorkCounter *);    \
  extern template int lpinst::getsabounds<T>(Model *, int, int, const int *, double *, double *, double *,       \
                                             double *, WorkCounter *);                                           \
  extern template int lpinst::getsarhs<T>(Model *, int, int, const int *, double *, double *, WorkCounter *);    \
  extern template int basiskappa<T>(Model *, double *, WorkCounter *);
TVK_LPRES_EXTERN(double)
TVK_LPRES_EXTERN(quad)
#undef TVK_LPRES_EXTERN

}  // namespace tvk
