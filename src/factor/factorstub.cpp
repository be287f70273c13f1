// Stand-ins for the basis factorization until it is built. The factor set-up
// and FTRAN report the missing subsystem; nothing can create a factor record
// or a nonbasic matrix in this build, so the free routines and the field
// accessors only ever meet empty slots.
#include "factor/factor.h"

#include "env/errors.h"
#include "lp/lpwork.h"

namespace tvk {

// The int from unbuilt is handed on as the set-up's own status, so a caller has to test it before
// it uses the factor slot.
template <class T> int setuplufactor(LpWork *lp) { return unbuilt(lpenv(lp), "the LU factor of the simplex basis"); }
// The body is visible in this source alone, so each scalar needs an explicit instantiation here to
// give other sources a symbol to link to.
template int setuplufactor<double>(LpWork *lp);
template int setuplufactor<quad>(LpWork *lp);

// Either precision's slot may be filled, so both are tested. A null record or two empty slots pass
// silently; a filled slot is reported and left as it is.
void freelufactor(LpWork *lp) {
  if (lp && (lp->lufactor || lp->lufactorquad)) unbuilt(lpenv(lp), "freeing the LU factor");
}

// No parameter is a working record that lpenv could take, so the report goes out with a null
// environment. Neither vector is touched: out holds no solution, whatever its count says.
template <class T> int ftran(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, int, WorkCounter *) {
  return unbuilt(nullptr, "FTRAN with the LU factor");
}
template int ftran<double>(LuFactorT<double> *, SparseVecT<double> *, SparseVecT<double> *, int, WorkCounter *);
template int ftran<quad>(LuFactorT<quad> *, SparseVecT<quad> *, SparseVecT<quad> *, int, WorkCounter *);

template <class T> void lowerupdatelimit(LpWork *lp) { unbuilt(lpenv(lp), "the update limit of the LU factor"); }
template void lowerupdatelimit<double>(LpWork *lp);
template void lowerupdatelimit<quad>(LpWork *lp);

// Null follows the report, so the result must not be indexed.
template <class T> int32_t *lubasishead(LuFactorT<T> *) {
  unbuilt(nullptr, "the basis header of the LU factor");
  return nullptr;
}
template <class T> int luupdatecount(const LuFactorT<T> *) { return unbuilt(nullptr, "the LU factor record"); }
template <class T> int lusharemode(const LuFactorT<T> *) { return unbuilt(nullptr, "the LU factor record"); }
// The mode is dropped, so a later lusharemode does not reflect it.
template <class T> void lusetsharemode(LuFactorT<T> *, int) { unbuilt(nullptr, "the LU factor record"); }
template <class T> int lufresh(const LuFactorT<T> *) { return unbuilt(nullptr, "the LU factor record"); }
template <class T> void lusetslackstart(LuFactorT<T> *, int) { unbuilt(nullptr, "the LU factor record"); }
template int32_t *lubasishead<double>(LuFactorT<double> *);
template int32_t *lubasishead<quad>(LuFactorT<quad> *);
template int luupdatecount<double>(const LuFactorT<double> *);
template int luupdatecount<quad>(const LuFactorT<quad> *);
template int lusharemode<double>(const LuFactorT<double> *);
template int lusharemode<quad>(const LuFactorT<quad> *);
template void lusetsharemode<double>(LuFactorT<double> *, int);
template void lusetsharemode<quad>(LuFactorT<quad> *, int);
template int lufresh<double>(const LuFactorT<double> *);
template int lufresh<quad>(const LuFactorT<quad> *);
template void lusetslackstart<double>(LuFactorT<double> *, int);
template void lusetslackstart<quad>(LuFactorT<quad> *, int);

// Tests the slot's address before its content, so a null address and an empty slot both do
// nothing.
void freenonbasicmat(Env *env, NonbasicRowMatrix **matrix) {
  if (matrix && *matrix) unbuilt(env, "freeing the nonbasic row matrix");
}

void invalidatenonbasicmat(NonbasicRowMatrix *matrix) {
  if (matrix) unbuilt(nullptr, "the nonbasic row matrix");
}

// The result is 1.0 with or without a matrix, the neutral factor for a caller that scales by it.
// The sign is ignored: passing -1.0 still gives 1.0.
double addnonbasicmatcol(NonbasicRowMatrix *matrix, LpWork *lp, int, double) {
  if (matrix) unbuilt(lpenv(lp), "the nonbasic row matrix");
  return 1.0;
}

}  // namespace tvk
