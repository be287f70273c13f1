// How the result readers see an LP working record: its scale factors,
// flipped columns and negated '>' rows, the value of a variable by its
// status, and the row duals held in the slack part of the reduced costs.
// Private to the LP folder.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/quad.h"

namespace tvk {

inline double lpcolscale(const LpWork *lp, int j) { return lp->colscale ? lp->colscale[j] : 1.0; }
inline double lprowscale(const LpWork *lp, int i) { return lp->rowscale ? lp->rowscale[i] : 1.0; }

inline const ProblemData *lppdata(const LpWork *lp) { return lp->model ? lp->model->pdata : nullptr; }

// Column j holds -x_j.
inline bool lpflipped(const LpWork *lp, int j) {
  const ProblemData *pd = lppdata(lp);
  return j < lp->n && pd && pd->colflipped == 1 && pd->boundstate && j < pd->numvars && pd->boundstate[j] == 1;
}
inline bool lpgtrow(const LpWork *lp, int i) { return lp->sense && lp->sense[i] == '>'; }

// Factor t_v from the working value of variable v to the user's: column
// scale and flip sign for a column; 1 / (row scale x row sign) for a slack.
// Without flips (hideflips) the sign of a flipped column is left out.
inline double lpvarfactor(const LpWork *lp, int v, bool hideflips = false) {
  if (v < lp->n) return lpcolscale(lp, v) * (!hideflips && lpflipped(lp, v) ? -1.0 : 1.0);
  int i = v - lp->n;
  return 1.0 / (lprowscale(lp, i) * (lpgtrow(lp, i) ? -1.0 : 1.0));
}
// Factor u_r of row r: row scale x row sign.
inline double lprowfactor(const LpWork *lp, int r) { return lprowscale(lp, r) * (lpgtrow(lp, r) ? -1.0 : 1.0); }

// Basic columns hold their value relative to a finite lower bound except
// after the dual simplex or with a piecewise-linear objective.
inline bool lpshifted(const LpWork *lp) { return lp->method != 1 && !lp->pwlwork && !lp->qpwork && !lp->qpworkquad; }

// The QP simplex lays its record out with the model's columns, one dual
// per model row, and the stationarity rows before the model rows.
inline bool lpqplayout(const LpWork *lp) { return lp->qpwork || lp->qpworkquad; }

inline bool lphasprimalpricing(const LpWork *lp) { return lp->primalpricing || lp->primalpricingquad; }
inline bool lphasdualpricing(const LpWork *lp) { return lp->dualpricing || lp->dualpricingquad; }
inline bool lphasfactor(const LpWork *lp) { return lp->lufactor || lp->lufactorquad; }

// Reduced costs of variables at an upper bound are held negated, except
// while the primal simplex prices all columns (its record present and a
// positive pricing rule), which keeps them as they are; its partial
// pricing negates them like the dual.
inline bool lpprimalconvention(const LpWork *lp) { return lphasprimalpricing(lp) && lp->pricemode > 0; }
inline bool lpdjnegatedatupper(const LpWork *lp) { return !lpprimalconvention(lp); }

// Value of variable v in the record's own terms, by its status, in the
// record's precision: a shifted basic value gets its lower bound added
// before it is narrowed.
template <class T> T lpworkvalue(LpWork *lp, int v) {
  int s = lp->vstat[v];
  if (s >= 0) {
    T b = lpvecs<T>(lp).xbasic[s];
    if (v < lp->n && lpshifted(lp) && lp->lb[v] > -lp->infbound) b += Scalar<T>::fromdouble(lp->lb[v]);
    return b;
  }
  if (v >= lp->n) return T(0);
  if (s == -1 || s == -4) return Scalar<T>::fromdouble(lp->lb[v]);
  if (s == -2 || s == -5) return Scalar<T>::fromdouble(lp->ub[v]);
  return T(0);
}
template <class T> double lpvalue(LpWork *lp, int v) { return Scalar<T>::todouble(lpworkvalue<T>(lp, v)); }

// Stored reduced cost of nonbasic variable v as d_v: the at-upper sign
// undone.
template <class T> T lpstoreddj(LpWork *lp, int v) {
  T d = lpvecs<T>(lp).dj[v];
  int s = lp->vstat[v];
  if ((s == -2 || s == -5) && lpdjnegatedatupper(lp)) d = -d;
  return d;
}

// Row dual y_i of the record (the slack's reduced cost is -y_i); 0 for a
// basic slack.
template <class T> T lprowdual(LpWork *lp, int i) {
  if (lp->vstat[lp->n + i] >= 0) return T(0);
  return -lpstoreddj<T>(lp, lp->n + i);
}

// c_j - y^T a_j of column j in the record's terms, as a double sum: each
// term is formed in T and the partial sum rounded to double after it.
template <class T> double lpfreshdj(LpWork *lp, int j) {
  double d = lp->obj[j];
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
    d = Scalar<T>::todouble(Scalar<T>::fromdouble(d) -
                            lprowdual<T>(lp, lp->rowind[e]) * Scalar<T>::fromdouble(lp->val[e]));
  return d;
}

// A range or list request: out position i belongs to list[i] or first + i.
template <class F> void lpeach(int first, int count, const int *list, F f) {
  for (int i = 0; i < count; i++) f(i, list ? list[i] : first + i);
}

}  // namespace tvk
