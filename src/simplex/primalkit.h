// Small helpers shared by the sources of the primal simplex: work charging,
// the reduced cost of one variable and vector conversions.
// Private to the simplex folder.
#pragma once

#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"

namespace tvk {

inline void primalcharge(const LpWork *lp, WorkCounter *work, double ops) {
  if (work) work->work += ops * lp->workfactor;
}

// c_j - y^T a_j (c_j taken as 0 without costs) for a structural, -y_i for
// the slack of row i.
template <class T> inline T primaldj(const LpWork *lp, int j, const T *y, int costs, double *ops) {
  if (j >= lp->n) return -y[j - lp->n];
  T d = costs ? static_cast<T>(lp->obj[j]) : T(0);
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) d -= y[lp->rowind[e]] * static_cast<T>(lp->val[e]);
  *ops += 2.0 * lp->collen[j];
  return d;
}

// A packed vector made dense over dim entries, through zero, an array of
// dim zeros that is left all zero again.
template <class T> inline void densify(SparseVecT<T> *v, int dim, T *zero) {
  if (v->count < 0) return;
  for (int t = 0; t < v->count; t++) zero[v->ind[t]] = v->val[t];
  for (int i = 0; i < dim; i++) {
    v->val[i] = zero[i];
    zero[i] = 0;
  }
  v->count = -1;
}

}  // namespace tvk
