// What the LP layer uses of the basis factorization: the LU factor record of
// an LP working record (one layout per scalar type), its set-up and free,
// the FTRAN of a column, the update limit, and the row-wise copy of the
// nonbasic columns. The factor fields the LP layer reads or sets go through
// the small accessors below, so that the record's layout stays private to
// this folder.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct Env;
struct LpWork;
struct WorkCounter;
struct NonbasicRowMatrix;
template <class T> struct LuFactorT;

// Replaces the record's factor of precision T by a fresh one sized for its
// rows; 0 or 10001.
template <class T> int setuplufactor(LpWork *lp);
extern template int setuplufactor<double>(LpWork *lp);
extern template int setuplufactor<quad>(LpWork *lp);

// Frees the double and the binary128 factor of the record and clears both
// slots; empty slots are skipped.
void freelufactor(LpWork *lp);

// out = B^-1 in (in is destroyed; the two records may exchange arrays). A
// spike sign of +1 or -1 keeps the intermediate result for the next basis
// update, 0 keeps nothing. Adds its work to the counter. 0 or an error code.
template <class T>
int ftran(LuFactorT<T> *factor, SparseVecT<T> *in, SparseVecT<T> *out, int spikesign, WorkCounter *work);
extern template int ftran<double>(LuFactorT<double> *, SparseVecT<double> *, SparseVecT<double> *, int,
                                  WorkCounter *);
extern template int ftran<quad>(LuFactorT<quad> *, SparseVecT<quad> *, SparseVecT<quad> *, int, WorkCounter *);

// Lowers the limit of basis updates between refactorisations after
// numerical trouble (nothing when TORV_PAR_LUINTERVAL is positive).
template <class T> void lowerupdatelimit(LpWork *lp);
extern template void lowerupdatelimit<double>(LpWork *lp);
extern template void lowerupdatelimit<quad>(LpWork *lp);

// Fields of the factor record read or set by the LP layer.
template <class T> int32_t *lubasishead(LuFactorT<T> *factor);      // basic variable of each position
template <class T> int luupdatecount(const LuFactorT<T> *factor);   // updates since the last factorisation
template <class T> int lusharemode(const LuFactorT<T> *factor);     // 2: stop at the next refactorisation
template <class T> void lusetsharemode(LuFactorT<T> *factor, int mode);
template <class T> int lufresh(const LuFactorT<T> *factor);         // 1 until the first basis update
template <class T> void lusetslackstart(LuFactorT<T> *factor, int mark);  // 1: next factorisation from slacks
extern template int32_t *lubasishead<double>(LuFactorT<double> *);
extern template int32_t *lubasishead<quad>(LuFactorT<quad> *);
extern template int luupdatecount<double>(const LuFactorT<double> *);
extern template int luupdatecount<quad>(const LuFactorT<quad> *);
extern template int lusharemode<double>(const LuFactorT<double> *);
extern template int lusharemode<quad>(const LuFactorT<quad> *);
extern template void lusetsharemode<double>(LuFactorT<double> *, int);
extern template void lusetsharemode<quad>(LuFactorT<quad> *, int);
extern template int lufresh<double>(const LuFactorT<double> *);
extern template int lufresh<quad>(const LuFactorT<quad> *);
extern template void lusetslackstart<double>(LuFactorT<double> *, int);
extern template void lusetslackstart<quad>(LuFactorT<quad> *, int);

// The row-wise copy of the nonbasic columns of an LP working record.
void freenonbasicmat(Env *env, NonbasicRowMatrix **matrix);
// Marks the copy out of date (null does nothing); it is rebuilt when next needed.
void invalidatenonbasicmat(NonbasicRowMatrix *matrix);
// Enters a column that became nonbasic; sign -1 for a column at its upper
// bound. Returns the factor applied to its entries.
double addnonbasicmatcol(NonbasicRowMatrix *matrix, LpWork *lp, int column, double sign);

}  // namespace tvk
