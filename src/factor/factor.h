// Basis factorisation of the simplex: the LU factor record, the sparse LU
// factorisation, FTRAN and BTRAN, the Forrest-Tomlin update, the basis
// change with refactorisation and repair, and the row-wise copy of the
// nonbasic matrix. Every numeric routine is a template over the scalar of
// the factor (double, or quad for the binary128 instance), instantiated in
// the folder's sources for both.
//
// Vectors: a SparseVecT with count -1 is dense (all dim values), count >= 0
// holds count packed (index, value) pairs. The solves exchange the arrays
// of their input and output records: read a result only from the output
// record and keep no pointer to either record's arrays across a call.
#pragma once

#include <cstdint>

#include "factor/lufactor.h"
#include "factor/rnmat.h"
#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct Env;
struct LpWork;
struct WorkCounter;

// Environment of a working record (its model's), null without one.
Env *factorenv(const LpWork *lp);
// Sub-MIP level of an environment: 0 at the top level. No sub-MIP
// environments exist in this build, so every environment is at level 0.
int submiplevel(const Env *env);

// ---- Record (lurecord.cpp) ----
// A zeroed factor record of the record's precision in its slot.
int alloclufactor(LpWork *lp);
// Frees the factor records of both precisions with all their arrays; the
// per-dimension arrays and the store are skipped while needalloc is set.
void freelufactor(LpWork *lp);
// Replaces the record's factor (of precision T) by a new one sized for the
// record: arrays, work block, and the factor store (FactSpace).
template <class T> int setuplufactor(LpWork *lp);
// New per-dimension arrays (not freeing the old ones, which another record
// owns) and, with withstore, a new store of storecap entries.
template <class T> int allocluarrays(Env *env, int m, LuFactorT<T> *f, int withstore);
// Frees the store and allocates storecap entries anew.
template <class T> int reallocstore(Env *env, LuFactorT<T> *f);
// Grows a store capacity by half, saturating; 10001 when already saturated.
int growstore(Env *env, int64_t *cap);
// Lays the update data (etas, workidx, etafirst, urow) out in the work block again.
template <class T> void resetupdatedata(LuFactorT<T> *f);
// Bytes of the work block that lufactor uses as scratch for m rows.
template <class T> constexpr int64_t luscratchbytes(int m) {
  return (40 + static_cast<int64_t>(sizeof(T))) * m + 1;
}

// Fields of the factor record that the LP layer reads or sets.
template <class T> inline int32_t *lubasishead(LuFactorT<T> *f) { return f->basishead; }
template <class T> inline int luupdatecount(const LuFactorT<T> *f) { return f->updatecount; }
// 2 asks the simplex to stop at the next refactorisation.
template <class T> inline int lusharemode(const LuFactorT<T> *f) { return f->sharemode; }
template <class T> inline void lusetsharemode(LuFactorT<T> *f, int mode) { f->sharemode = mode; }
template <class T> inline int lufresh(const LuFactorT<T> *f) { return f->fresh; }
// Enlargements of the factor store since the record was set up.
template <class T> inline int lustoregrowths(const LuFactorT<T> *f) { return f->storegrowths; }
// 1: the next factorisation starts from the slack basis.
template <class T> inline void lusetslackstart(LuFactorT<T> *f, int mark) { f->slackstart = mark; }

// ---- Factorisation (lufac.cpp, lumarko.cpp, ludense.cpp) ----
// Factorises the basis of f->basishead. Returns 0 with nsing deficient
// steps at the end, -1 when the store is too small (storecap and storeend
// raised when a size was asked for), 10014 or 10034 on pivot failure; with
// *status set, the limit check stopped the work.
template <class T> int lufactor(LpWork *lp, LuFactorT<T> *f, int *nsing, int *status, WorkCounter *work);

// ---- FTRAN (fbtran.cpp) ----
// out = B^-1 in (in over LP rows, destroyed; out over basis positions).
// With sign +1 or -1 the old spike is cleared and the new one saved times
// the sign for the next update.
template <class T> int ftran(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, int sign, WorkCounter *work);
// As ftran with the caller's own work arrays (dense values and marks of dim
// entries, zero between calls, and an index array as workidx), so that
// several threads may solve with one factor; the spike goes to the given
// record (none: not kept). Every work array is required: 10003 without.
template <class T>
int ftranconcurrent(const LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, SparseVecT<T> *spike, T *dense,
                    int32_t *mark, int32_t *idx, double *work);
// As ftran without spike; with a list the U stage computes only the listed
// positions and out->val[i] receives the value of list[i] (out->count = n).
template <class T>
int ftranpartial(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, int n, const int32_t *list,
                 WorkCounter *work);
// Two FTRANs: in1 -> out1 (spike saved with sign +1, out1 packed with the
// leaving position r last when present), in2 -> out2 only at the positions
// of out1 in their order. size receives the nucleus positions visited for
// the second vector.
template <class T>
int ftrantwo(LuFactorT<T> *f, SparseVecT<T> *out1, SparseVecT<T> *in1, SparseVecT<T> *out2, SparseVecT<T> *in2,
             int *size, int r, WorkCounter *work);
// Brings a vector in spike form (an index list with values dense by
// position: the solve after L and the etas, as ftranconcurrent keeps it)
// that was taken when the factor held mark update terms up to date with the
// terms added since: etas mark .. etacount - 1, in place. Negligible
// results are dropped; nothing changes when mark is not below the count.
template <class T> void applynewetas(const LuFactorT<T> *f, int mark, SparseVecT<T> *vec, double *work);
// The count of update terms (row etas) of the factor: the mark of
// applynewetas. Starts again from 0 at each factorisation.
template <class T> int factorupdatemark(const LuFactorT<T> *f);
// The FTRAN of a column whose spike form was kept at mark, finished with the
// factor as it stands now: applynewetas, then the U stage, so that out
// receives B^-1 a for the current basis. The factor must not have been
// refactorised since the spike was kept (the L factor is the same). spike
// is consumed (left empty with its values zeroed); tmp and out are solve
// records of m + 1 entries, dense, marks and idx work arrays as for
// ftranconcurrent (10003 without them).
template <class T>
int ftrancatchup(const LuFactorT<T> *f, int mark, SparseVecT<T> *spike, SparseVecT<T> *tmp, SparseVecT<T> *out,
                 T *dense, int32_t *marks, int32_t *idx, double *work);

// ---- BTRAN (btran.cpp) ----
// out = B^-T in (in over positions, destroyed; out over LP rows).
template <class T> int btran(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, WorkCounter *work);
// As btran for the unit vector of a position r; keeps the row of U^-1 of r
// in urow (empty when row r of U has no off-diagonal entries), urowpos = r.
template <class T> int btranpivotrow(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, double *work);
// Row r of U^-1 into urow (wv is a work vector of dim entries).
template <class T> void computeurow(LuFactorT<T> *f, SparseVecT<T> *wv, int r, double *work);
// Estimated nonzeros of every row of B^-1; mode 2 makes them all 0.1 n + 100.
template <class T> void estimaterowdensity(const LuFactorT<T> *f, int *mode, int n, double *est, WorkCounter *work);
template <class T> void updaterowdensity(int n, const SparseVecT<T> *v, int r, double *est, double inc);

// ---- Basis change (updbas.cpp, ftupdate.cpp) ----
// Brings the factor in line with the basis after a pivot: refactorises
// when refactorreason is set (repairing a singular basis), otherwise
// applies the Forrest-Tomlin update. 0 done (also when only a status was
// set), 1 when refactorreason was set instead, 12, 10001, a lufactor code,
// or 100001/100002 for a singular warm-start basis before any iteration.
template <class T> int updatebasis(LpWork *lp, WorkCounter *work);
// The refactorisation or update of updatebasis without the hand-over to
// the QP simplex's own basis change (which calls it).
template <class T> int basischangecore(LpWork *lp, WorkCounter *work);
// After a factorisation: the basis positions renumbered into pivot order
// (basishead, the positions in varstatus, leaverow).
template <class T> void renumberbasis(LpWork *lp, LuFactorT<T> *f);
// The Forrest-Tomlin update of the pending pivot (leaverow, spike).
template <class T> int ftupdate(LpWork *lp, LuFactorT<T> *f, WorkCounter *work);
// Shortens the update limit after numerical trouble (unless LUINTERVAL is set).
template <class T> void lowerupdatelimit(LpWork *lp);

// ---- Factor checks (lucheck.cpp) ----
// FTRANs every basis column and checks that the unit vector comes back:
// 0, or 1 at the first failure (reported on the standard output).
template <class T> int beqlu(LpWork *lp);
// Rebuilds every basis column from the stored factors and etas; returns
// the largest deviation from the basis matrix (negative without memory).
template <class T> double checklufactor(LpWork *lp);

// ---- Row-wise nonbasic matrix (rnmat.cpp) ----
// Allocates the matrix (nothing when it exists) and decides compact rows;
// not valid until filled. 0 or 10001 (nothing left on failure).
int newnonbasicmat(LpWork *lp, NonbasicRowMatrix **out);
void freenonbasicmat(Env *env, NonbasicRowMatrix **a);
// Rebuilds every row from the statuses; sign -1 with negate.
void fillnonbasicmat(NonbasicRowMatrix *a, LpWork *lp, int negate, WorkCounter *work);
void invalidatenonbasicmat(NonbasicRowMatrix *a);
int isnonbasicmatvalid(const NonbasicRowMatrix *a);
double getnonbasicmatsign(const NonbasicRowMatrix *a);
// Switches the sign convention, negating the columns at upper bound.
void setnonbasicmatsign(NonbasicRowMatrix *a, LpWork *lp, int negate);
// Columns at a bound with a range within fixtol become fixed and leave.
void dropfixedfromnonbasicmat(NonbasicRowMatrix *a, LpWork *lp);
void negatenonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j);
// Inserts a column that became nonbasic; returns the factor its entries got.
double addnonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j, double sign);
void delnonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j);
int64_t countnonbasicmatnz(const NonbasicRowMatrix *a, int k, const int32_t *rows);
int getnonbasicmatrowlen(const NonbasicRowMatrix *a, int i);
// Entry t of row i: its stored (signed) value, and its column.
double nonbasicmatentry(const NonbasicRowMatrix *a, int i, int t, int *col);
// Adds x a_j to a row-indexed dense vector and negates column j's entries
// (a slack n + i adds x to entry i).
template <class T> void flipnonbasicmatcol(NonbasicRowMatrix *a, T *dense, LpWork *lp, int j, T x);
// The same accumulated sparsely; returns the new count of the list.
template <class T>
int flipnonbasicmatcolsparse(NonbasicRowMatrix *a, int k, int32_t *list, T *values, int32_t *marks, LpWork *lp, int j,
                             T x);
// out = +-rho^T [N I] over the variables (structurals first, nstruct of
// them, then one slack entry per entry of rho).
template <class T>
void formpivotrowbyrow(NonbasicRowMatrix *a, LpWork *lp, int dense, double estimate, int negate,
                       const SparseVecT<T> *rho, SparseVecT<T> *out, int *nstruct, double tol, WorkCounter *work);
// redcost -= y^T [N I] over the rows with |y_i| above tol (y dense by row).
template <class T> void subtractrowproduct(const NonbasicRowMatrix *a, T *redcost, const T *y, double tol);
// out = y^T [N I], dense over n + m or sparse.
template <class T>
void formrowproduct(int dense, LpWork *lp, const NonbasicRowMatrix *a, const SparseVecT<T> *y, SparseVecT<T> *out,
                    double *work, double tol);

extern template int setuplufactor<double>(LpWork *);
extern template int setuplufactor<quad>(LpWork *);
extern template int allocluarrays<double>(Env *, int, LuFactorT<double> *, int);
extern template int allocluarrays<quad>(Env *, int, LuFactorT<quad> *, int);
extern template int reallocstore<double>(Env *, LuFactorT<double> *);
extern template int reallocstore<quad>(Env *, LuFactorT<quad> *);
extern template void resetupdatedata<double>(LuFactorT<double> *);
extern template void resetupdatedata<quad>(LuFactorT<quad> *);
extern template int lufactor<double>(LpWork *, LuFactorT<double> *, int *, int *, WorkCounter *);
extern template int lufactor<quad>(LpWork *, LuFactorT<quad> *, int *, int *, WorkCounter *);

#define TVK_FACTOR_EXTERN(T)                                                                                  \
  extern template int ftran<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, int, WorkCounter *);       \
  extern template int ftranconcurrent<T>(const LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *,            \
                                         SparseVecT<T> *, T *, int32_t *, int32_t *, double *);             \
  extern template int ftranpartial<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, int, const int32_t *, \
                                      WorkCounter *);                                                        \
  extern template int ftrantwo<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, SparseVecT<T> *,         \
                                  SparseVecT<T> *, int *, int, WorkCounter *);                               \
  extern template void applynewetas<T>(const LuFactorT<T> *, int, SparseVecT<T> *, double *);               \
  extern template int factorupdatemark<T>(const LuFactorT<T> *);                                            \
  extern template int ftrancatchup<T>(const LuFactorT<T> *, int, SparseVecT<T> *, SparseVecT<T> *,          \
                                      SparseVecT<T> *, T *, int32_t *, int32_t *, double *);                \
  extern template int btran<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, WorkCounter *);            \
  extern template int btranpivotrow<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, double *);         \
  extern template void computeurow<T>(LuFactorT<T> *, SparseVecT<T> *, int, double *);                      \
  extern template void estimaterowdensity<T>(const LuFactorT<T> *, int *, int, double *, WorkCounter *);    \
  extern template void updaterowdensity<T>(int, const SparseVecT<T> *, int, double *, double);              \
  extern template int updatebasis<T>(LpWork *, WorkCounter *);                                              \
  extern template int basischangecore<T>(LpWork *, WorkCounter *);                                          \
  extern template void renumberbasis<T>(LpWork *, LuFactorT<T> *);                                          \
  extern template int ftupdate<T>(LpWork *, LuFactorT<T> *, WorkCounter *);                                 \
  extern template void lowerupdatelimit<T>(LpWork *);                                                       \
  extern template int beqlu<T>(LpWork *);                                                                   \
  extern template double checklufactor<T>(LpWork *);                                                       \
  extern template void flipnonbasicmatcol<T>(NonbasicRowMatrix *, T *, LpWork *, int, T);                     \
  extern template int flipnonbasicmatcolsparse<T>(NonbasicRowMatrix *, int, int32_t *, T *, int32_t *,        \
                                                  LpWork *, int, T);                                          \
  extern template void formpivotrowbyrow<T>(NonbasicRowMatrix *, LpWork *, int, double, int,                  \
                                            const SparseVecT<T> *, SparseVecT<T> *, int *, double,            \
                                            WorkCounter *);                                                   \
  extern template void subtractrowproduct<T>(const NonbasicRowMatrix *, T *, const T *, double);              \
  extern template void formrowproduct<T>(int, LpWork *, const NonbasicRowMatrix *, const SparseVecT<T> *,     \
                                         SparseVecT<T> *, double *, double);
TVK_FACTOR_EXTERN(double)
TVK_FACTOR_EXTERN(quad)
#undef TVK_FACTOR_EXTERN

}  // namespace tvk
