// The LP results in the host's terms: primal values, slacks, reduced costs,
// duals, basis codes, dual norms and condition measures of the working
// record (scale, flips, '>' rows and the objective sense undone), else of
// the stored solution.
#include "lp/lpres.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "env/env.h"
#include "env/errors.h"
#include "env/qcpdual.h"
#include "factor/factor.h"
#include "lp/lpbasis.h"
#include "lp/lpquality.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Without a scale array the factor is 1, so callers multiply and divide by the result without
// testing whether the model is scaled.
double pdcolscale(const ProblemData *pd, int j) { return pd->colscale ? pd->colscale[j] : 1.0; }
double pdrowscale(const ProblemData *pd, int i) { return pd->rowscale ? pd->rowscale[i] : 1.0; }

// Reduced cost of column j in minimisation form and user scale (plain
// layout).
template <class T> double columnrc(LpWork *lp, int j) {
  // A status of 0 or more is the variable's position in the basis, and a basic variable has
  // reduced cost zero. For -1 the stored dj is used as it stands. For -2 its sign depends on the
  // pricing convention in force, so it is negated unless the primal one holds. The remaining
  // states take a freshly computed value rather than the stored one.
  int s = lp->vstat[j];
  if (s >= 0) return 0.0;
  bool primal = lpprimalconvention(lp);
  double v;
  if (s == -1)
    v = Scalar<T>::todouble(lpvecs<T>(lp).dj[j]);
  else if (s == -2)
    v = Scalar<T>::todouble(primal ? lpvecs<T>(lp).dj[j] : -lpvecs<T>(lp).dj[j]);
  else
    v = lpfreshdj<T>(lp, j);
  if (lpflipped(lp, j)) v = -v;
  // Values are unscaled by multiplying with the column scale, so reduced costs are divided by it,
  // and by the objective scale as well. With objscale 2 and colscale 4, a stored 16 becomes 2.
  if (lp->colscale) v /= lp->objscale * lp->colscale[j];
  return v;
}

// Row part of the reduced costs (-y_i) of row i in minimisation form and
// user scale (plain layout).
template <class T> double rowvalue(LpWork *lp, int i) {
  // The row of a basic slack has a zero dual. This test also avoids the work of lprowdual.
  if (lp->vstat[lp->n + i] >= 0) return 0.0;
  double v = -Scalar<T>::todouble(lprowdual<T>(lp, i));
  if (lpgtrow(lp, i)) v = -v;
  // Slacks are divided by the row scale, so duals are multiplied by it. The product of slack and
  // dual then differs from the scaled one only by the objective scale.
  if (lp->rowscale) v *= lp->rowscale[i] / lp->objscale;
  return v;
}

// The QP layout: N model columns, then one dual per model row; the
// stationarity rows come before the model rows.
template <class T> double basicvalue(LpWork *lp, int v) {
  // A nonbasic variable counts as 0 here, without a look at any bound. The slack readers rely on
  // this: a row whose slack is nonbasic reports slack 0.
  int s = lp->vstat[v];
  return s >= 0 ? Scalar<T>::todouble(lpvecs<T>(lp).xbasic[s]) : 0.0;
}

// In the QP layout the reduced cost of column j is itself a variable of the record, the slack of
// stationarity row j at index n + j. It is therefore read as a basic value and needs no pricing.
template <class T> double qprc(LpWork *lp, const ProblemData *pd, int j) {
  double v = basicvalue<T>(lp, lp->n + j);
  if (pd->colscale) v /= pd->objscale * pdcolscale(pd, j);
  return v;
}

// The row dual is an ordinary column here, at numvars + i. The sign is chosen so that the result
// has the same -y_i form as rowvalue, which lets callers treat both layouts alike.
template <class T> double qprowvalue(LpWork *lp, const ProblemData *pd, int i) {
  double w = basicvalue<T>(lp, pd->numvars + i);
  double v = pd->sense[i] == '>' ? w : -w;
  if (pd->rowscale) v *= pdrowscale(pd, i) / pd->objscale;
  return v;
}

// Row duals of the primal pricing record reach the slack part of the
// reduced costs before they are read.
template <class T> int syncduals(LpWork *lp) { return lphasprimalpricing(lp) ? primalsyncduals<T>(lp) : 0; }

// Maps a stored status to a public code: basic positions become 0, -1 to -3 stay as they are, and
// the marked states below shift up by three, so that -4 gives -1, -5 gives -2 and -6 gives -3.
int32_t warmcode(int32_t s) {
  if (s >= 0) return 0;
  return s < -3 ? s + 3 : s;
}

// All of these must hold before vstat may be read as a basis. The callers turn false into the
// data-not-available error, so a record without the LPW_BASIS flag is never reported as a basis.
bool hasbasisrecord(Model *model) {
  const LpWork *lp = model->lpwork;
  return model->pdata && lp && lp->vstat && model->status != 1 && lp->flags && (lp->flags & LPW_BASIS);
}

// The code of a fixed or otherwise marked column by the sign of its
// reduced cost, summed in binary128. A double sum whose magnitude is far
// above its rounding error already has the sign of the exact sum; only the
// others are summed again in binary128.
template <class T> int32_t fixedcode(LpWork *lp, int j, int32_t s, bool dualsknown, bool flipped) {
  // The sign can be computed only in the plain layout with valid duals. Otherwise the code is
  // derived from the status alone at the end of the function.
  if (dualsknown && !lpqplayout(lp)) {
    if constexpr (std::is_same_v<T, double>) {
      // r is the objective coefficient minus the row duals times the column's entries, and mag is
      // the sum of the magnitudes of the same terms. The rounding error of r grows with mag, not
      // with r, so cancellation shows up as a small r beside a large mag.
      double r = lp->obj[j], mag = std::fabs(r);
      for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) {
        double t = lprowdual<T>(lp, lp->rowind[e]) * lp->val[e];
        r -= t;
        mag += std::fabs(t);
      }
      // The bound grows with the number of terms. A column of two entries gets 4 * 4 * 2^-53 *
      // mag, about 1.8e-15 * mag, so with mag 1000 an |r| above roughly 1.8e-12 settles the sign.
      // An r of exactly zero never passes and goes on to the binary128 sum.
      double err = 4.0 * (static_cast<double>(lp->collen[j]) + 2) * 0x1p-53 * mag;
      if (std::fabs(r) > err && std::isfinite(r)) return (flipped ? -r : r) >= 0 ? -1 : -2;
    }
    quad d = Scalar<quad>::fromdouble(lp->obj[j]);
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) {
      quad y = static_cast<quad>(lprowdual<T>(lp, lp->rowind[e]));
      d -= y * Scalar<quad>::fromdouble(lp->val[e]);
    }
    if (flipped) d = -d;
    // Zero counts as non-negative and gives -1, in agreement with the test on the double sum
    // above.
    return Scalar<quad>::todouble(d) >= 0 ? -1 : -2;
  }
  // Without usable duals, -4 reads as the lower code and the other states as the upper one,
  // exchanged for a flipped column because its bounds have traded places.
  if (s == -4) return flipped ? -2 : -1;
  return flipped ? -1 : -2;
}

template <class T> int32_t columncode(Model *model, LpWork *lp, int j, bool dualsknown) {
  int32_t s = lp->vstat[j];
  // A flipped column is stored with its sign reversed, so its lower bound in the record is the
  // user's upper bound. That is why -1 and -2 trade places below while 0 and -3 do not.
  bool flipped = lpflipped(lp, j);
  int32_t code;
  if (s >= 0)
    code = 0;
  else if (s == -3 || s == -6)
    code = -3;
  else if (s == -1)
    code = flipped ? -2 : -1;
  else if (s == -2)
    code = flipped ? -1 : -2;
  else
    code = fixedcode<T>(lp, j, s, dualsknown, flipped);
  // A nonbasic column with a piecewise-linear objective that rests in an inner piece is at neither
  // of its outer bounds, so -1 or -2 would be misleading and -3 is given. With four pieces, pieces
  // 1 and 2 give -3, while 0 and 3 keep the code found above.
  const PwlWork *pw = lp->pwlwork;
  if (code < 0 && pw && pw->npieces && pw->piece) {
    int k = pw->npieces[j], p = pw->piece[j];
    if (k > 0 && p > 0 && p < k - 1) code = -3;
  }
  (void)model;
  return code;
}

// Slack status of row i: variable n + i, or after the stationarity part
// of a QP record.
int32_t rowstatus(Model *model, const LpWork *lp, int i) {
  const ProblemData *pd = model->pdata;
  return lprowstatus(lp, pd->numvars, pd->numconstrs, isqp(model))[i];
}

// Entries of a basis matrix column: calls f(row, value) for variable v.
template <class F> void basiscolumn(const LpWork *lp, int v, F f) {
  // Slack columns are unit vectors and are not read from the column arrays. With n = 3, variable 5
  // is the slack of row 2 and yields the single entry (2, 1.0).
  if (v >= lp->n) {
    f(v - lp->n, 1.0);
    return;
  }
  for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++) f(lp->rowind[e], lp->val[e]);
}

template <class T> T norm1(const SparseVecT<T> *v, int m) {
  T s = 0;
  // A negative count marks a dense vector of m entries. Otherwise val holds count packed entries,
  // and their order does not matter for a norm.
  int k = v->count < 0 ? m : v->count;
  for (int t = 0; t < k; t++) s += Scalar<T>::abs(v->val[t]);
  return s;
}

template <class T> void unitvec(SparseVecT<T> *v, int i) {
  v->count = 1;
  v->ind[0] = i;
  v->val[0] = T(1);
}

// Entry of an FTRAN or BTRAN result by index (dense or sparse).
template <class T> void eachentry(const SparseVecT<T> *v, int m, auto f) {
  if (v->count < 0) {
    for (int i = 0; i < m; i++) f(i, v->val[i]);
  } else {
    for (int t = 0; t < v->count; t++) f(v->ind[t], v->val[t]);
  }
}

bool trivialbasis(LpWork *lp, double *out) {
  if (lp->m == 0) {
    *out = 0.0;
    return true;
  }
  // Past the test for zero rows, one of the two factors must exist, since the binary128 one is
  // read whenever the double one is absent. An identity basis has condition 1 and needs no solves.
  bool identity = lp->lufactor ? lp->lufactor->identity != 0 : lp->lufactorquad->identity != 0;
  if (identity) {
    *out = 1.0;
    return true;
  }
  return false;
}

}  // namespace

namespace lpinst {

// Only the scaling is undone here. Flipped columns and '>' rows keep the record's signs, and
// getlpxslack reverses them after this call.
template <class T> int copylpxslack(LpWork *lp, double *x, double *slack) {
  if (lpqplayout(lp)) return copyqplpxslack(lp, x, slack);
  for (int j = 0; x && j < lp->n; j++) x[j] = lpvalue<T>(lp, j) * lpcolscale(lp, j);
  for (int i = 0; slack && i < lp->m; i++) slack[i] = lpvalue<T>(lp, lp->n + i) / lprowscale(lp, i);
  return 0;
}

template <class T> int copyqplpxslack(LpWork *lp, double *x, double *slack) {
  // The record handed in, which need not be its model's current one (the
  // presolved record during uncrush).
  const ProblemData *pd = lp->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  for (int j = 0; x && j < n; j++) x[j] = lpvalue<T>(lp, j) * pdcolscale(pd, j);
  // Slacks are numbered after all lp->n columns, those of the n stationarity rows first, which is
  // why n is added a second time.
  for (int i = 0; slack && i < m; i++) slack[i] = basicvalue<T>(lp, lp->n + n + i) / pdrowscale(pd, i);
  return 0;
}

template <class T> int getlpx(Model *model, int first, int count, const int *list, double *out) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  bool qp = lpqplayout(lp);
  lpeach(first, count, list, [&](int i, int j) {
    if (qp) {
      out[i] = lpvalue<T>(lp, j) * pdcolscale(pd, j);
      return;
    }
    double v = lpvalue<T>(lp, j) * lpcolscale(lp, j);
    out[i] = lpflipped(lp, j) ? -v : v;
  });
  return 0;
}

template <class T> int getlpslack(Model *model, int first, int count, const int *list, double *out) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  bool qp = lpqplayout(lp);
  lpeach(first, count, list, [&](int k, int i) {
    // For a QP record with 3 model columns and lp->n = 5, the slack of model row 1 is variable 5 +
    // 3 + 1 = 9. In the plain layout it would be 5 + 1 = 6.
    int v = qp ? lp->n + pd->numvars + i : lp->n + i;
    double w = basicvalue<T>(lp, v) / (qp ? pdrowscale(pd, i) : lprowscale(lp, i));
    bool gt = qp ? pd->sense[i] == '>' : lpgtrow(lp, i);
    // A '>' row is held negated in the record, so its slack changes sign on the way out.
    out[k] = gt ? -w : w;
  });
  return 0;
}

template <class T> int getlprcpi(Model *model, double *rc, double *pi) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  // Without a working record the stored arrays are copied as they stand. All requested arrays are
  // checked first, so a failure leaves both outputs untouched.
  if (!lp) {
    const InteriorSol *s = model->interiorsol;
    if (!s || (rc && !s->rc) || (pi && !s->pi)) return datanotavailable(model);
    for (int j = 0; rc && j < pd->numvars; j++) rc[j] = s->rc[j];
    for (int i = 0; pi && i < pd->numconstrs; i++) pi[i] = s->pi[i];
    return 0;
  }
  // The duals must be brought up to date before any value is read. The results stay in
  // minimisation form, with pi holding -y_i; the objective sense is applied by getlprc and
  // getlppi, not here.
  if (int r = syncduals<T>(lp)) return r;
  if (lpqplayout(lp)) {
    for (int j = 0; rc && j < pd->numvars; j++) rc[j] = qprc<T>(lp, pd, j);
    for (int i = 0; pi && i < pd->numconstrs; i++) pi[i] = qprowvalue<T>(lp, pd, i);
    return 0;
  }
  for (int j = 0; rc && j < lp->n; j++) rc[j] = columnrc<T>(lp, j);
  for (int i = 0; pi && i < lp->m; i++) pi[i] = rowvalue<T>(lp, i);
  return 0;
}

template <class T> int getlprc(Model *model, int first, int count, const int *list, double *out) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  if (int r = syncduals<T>(lp)) return r;
  // The record always minimises, so a maximisation model gets its reduced costs negated: 3 in the
  // record's form is reported as -3.
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  bool qp = lpqplayout(lp);
  lpeach(first, count, list,
         [&](int i, int j) { out[i] = sense * (qp ? qprc<T>(lp, pd, j) : columnrc<T>(lp, j)); });
  return 0;
}

template <class T> int getlppi(Model *model, int first, int count, const int *list, double *out) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  if (int r = syncduals<T>(lp)) return r;
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  bool qp = lpqplayout(lp);
  // rowvalue and qprowvalue return -y_i, hence the extra minus. A row value of -2 is reported as 2
  // for a minimisation and as -2 for a maximisation.
  lpeach(first, count, list,
         [&](int k, int i) { out[k] = -sense * (qp ? qprowvalue<T>(lp, pd, i) : rowvalue<T>(lp, i)); });
  return 0;
}

template <class T> int getlpvbasis(Model *model, int first, int count, const int *list, int *out) {
  // A checked or carried-over warm-start basis answers as it does for the
  // whole array.
  const WarmStart *ws = model->warmstart;
  if (ws && haswarmbasis(model)) {
    lpeach(first, count, list, [&](int i, int j) { out[i] = warmcode(ws->basis[j]); });
    return 0;
  }
  if (!hasbasisrecord(model)) return datanotavailable(model);
  LpWork *lp = model->lpwork;
  // Both the flag and the vector are needed. Without them columncode still answers, but takes the
  // code of marked columns from their status instead of the reduced cost's sign.
  bool dualsknown = (lp->flags & LPW_DUAL) != 0 && lpvecs<T>(lp).dj;
  if (dualsknown)
    if (int r = syncduals<T>(lp)) return r;
  lpeach(first, count, list, [&](int i, int j) { out[i] = columncode<T>(model, lp, j, dualsknown); });
  return 0;
}

template <class T>
void getlpdualnorm(Model *model, int first, int count, const int *list, double *out, int which, int mode,
                   WorkCounter *work) {
  LpWork *lp = model->lpwork;
  LuFactorT<T> *f = lpfactor<T>(lp);
  DualPricingT<T> *dp = lpdualpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  lpeach(first, count, list, [&](int i, int k) {
    // With which equal to 0 the index is a column, otherwise a row whose slack is meant. Nonbasic
    // variables have no row in the basis inverse and get 0.
    int var = which == 0 ? k : lp->n + k;
    int p = lp->vstat[var];
    if (p < 0) {
      out[i] = 0.0;
      return;
    }
    // Mode 2 reads kept weights, those of dual pricing first and then the primal record's. A
    // nonzero return of primalweight means that it supplied none, and the result is 0.
    if (mode == 2) {
      if (dp && dp->weight)
        out[i] = Scalar<T>::todouble(dp->weight[p]);
      else if (primalweight<T>(lp, p, &out[i]))
        out[i] = 0.0;
      return;
    }
    if (!f) {
      out[i] = 0.0;
      return;
    }
    // BTRAN of the unit vector of position p gives row p of the basis inverse, and the result is
    // its squared 2-norm. A row (0.5, -2) gives 4.25. Each basic variable asked for costs one
    // solve.
    unitvec(v.workvec1, p);
    btran(f, v.workvec1, v.workvec2, work);
    // A double sum: each square in the record's precision.
    double s = 0;
    eachentry<T>(v.workvec2, lp->m, [&](int, T x) { s = Scalar<T>::todouble(Scalar<T>::fromdouble(s) + x * x); });
    out[i] = s;
  });
}

// The largest row sum over the basis matrix of term(a) per coefficient a
// (a slack adds term(1)), accumulated in the record's precision in its
// zero-filled vector, which is left zero again.
template <class T, class F> T basisrowmax(LpWork *lp, const LuFactorT<T> *f, F term) {
  T *rows = lpvecs<T>(lp).zerofill;
  for (int k = 0; k < lp->m; k++) basiscolumn(lp, f->basishead[k], [&](int r, double a) { rows[r] += term(a); });
  T big = T(0);
  for (int r = 0; r < lp->m; r++) {
    if (rows[r] > big) big = rows[r];
    rows[r] = T(0);
  }
  return big;
}

template <class T> int kappaexact(Model *model, double *out, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (trivialbasis(lp, out)) return 0;
  int m = lp->m;
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  // The largest absolute row sum is the infinity norm of the basis matrix, so the inverse must be
  // measured in the same norm below, by the 1-norms of its rows. For the diagonal basis (2, 0.5)
  // the norms are 2 and 2, and the result is 4.
  T bnorm = basisrowmax<T>(lp, f, [](double a) { return Scalar<T>::fromdouble(std::fabs(a)); });
  T inorm = T(0);
  // One BTRAN per basis position, so the cost is m solves. basiskappa avoids this by estimating.
  for (int j = 0; j < m; j++) {
    unitvec(v.workvec1, j);
    btran(f, v.workvec1, v.workvec2, work);
    T s = norm1(v.workvec2, m);
    if (s > inorm) inorm = s;
  }
  *out = Scalar<T>::todouble(bnorm * inorm);
  return 0;
}

template <class T> int n2kappa(Model *model, double *out) {
  LpWork *lp = model->lpwork;
  if (trivialbasis(lp, out)) return 0;
  int m = lp->m;
  LuFactorT<T> *f = lpfactor<T>(lp);
  DualPricingT<T> *dp = lpdualpricing<T>(lp);
  // Each square is formed in double, the sums in the record's precision.
  T s = basisrowmax<T>(lp, f, [](double a) { return Scalar<T>::fromdouble(a * a); });
  T w = T(0);
  // The weights stand for the squared norms of the inverse's rows, so the root of the product
  // combines the largest row 2-norms of the matrix and its inverse. For the diagonal basis (2,
  // 0.5) this is sqrt(4 * 4) = 4. Without a weight array the result is 0.
  for (int k = 0; dp->weight && k < m; k++)
    if (dp->weight[k] > w) w = dp->weight[k];
  *out = std::sqrt(Scalar<T>::todouble(s * w));
  return 0;
}

// Objective coefficients and values are both taken in the record's own scale, and nothing is
// unscaled or added, so the sum is not yet the user's objective value.
template <class T> double primalobjsum(LpWork *lp) {
  double sum = 0.0;
  for (int j = 0; j < lp->n; j++) sum += lp->obj[j] * lpvalue<T>(lp, j);
  return sum;
}

}  // namespace lpinst

template <class T> int basiskappa(Model *model, double *out, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (trivialbasis(lp, out)) return 0;
  int m = lp->m;
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  T a = T(0);
  // The largest absolute column sum is the 1-norm of the basis matrix. kappaexact uses row sums
  // instead, so the two results need not agree even when the estimate is exact.
  for (int k = 0; k < m; k++) {
    T c = T(0);
    basiscolumn(lp, f->basishead[k], [&](int, double x) { c += Scalar<T>::fromdouble(std::fabs(x)); });
    if (c > a) a = c;
  }
  // The 1-norm of the inverse by at most five rounds of the
  // sign-vector estimate.
  SparseVecT<T> *in = v.workvec1, *y = v.workvec2;
  auto signbtran = [&]() {
    // xi = sign(y) by basis position, then z = B^-T xi over rows (in y).
    T *xi = v.scratch;
    // The ones must be filled in first, because a sparse y does not list its zero entries and
    // those count as positive. y is read completely before btran overwrites it.
    for (int k = 0; k < m; k++) xi[k] = T(1);
    eachentry<T>(y, m, [&](int k, T x) { xi[k] = x < T(0) ? T(-1) : T(1); });
    for (int k = 0; k < m; k++) in->val[k] = xi[k];
    in->count = -1;
    btran(f, in, y, work);
  };
  // The first trial vector spreads weight 1 evenly over all positions, so no single column of the
  // inverse is favoured at the start.
  T start = Scalar<T>::fromdouble(1.0 / m);
  for (int k = 0; k < m; k++) in->val[k] = start;
  in->count = -1;
  ftran(f, in, y, 0, work);
  T est = norm1(y, m);
  signbtran();
  int last = -1;
  for (int round = 2; round <= 5; round++) {
    int j = -1;
    T big = T(0);
    eachentry<T>(y, m, [&](int i, T z) {
      T az = Scalar<T>::abs(z);
      // Equal magnitudes go to the smallest index, so the column chosen does not depend on the
      // order in which a sparse result lists its entries.
      if (az > big || (az == big && az > T(0) && i < j)) {
        big = az;
        j = i;
      }
    });
    // Choosing the column just tried again would repeat the same solve, so the estimate has
    // settled.
    if (j == last) break;
    unitvec(in, j);
    ftran(f, in, y, 0, work);
    T s = norm1(y, m);
    // A round that fails to raise the estimate ends the search.
    if (s <= est) {
      est = s;
      break;
    }
    est = s;
    // The last round needs no new sign vector, as no later round would read it, and this saves a
    // BTRAN.
    if (round == 5) break;
    signbtran();
    last = j;
  }
  *out = Scalar<T>::todouble(a * est);
  return 0;
}

// The template bodies live in this file, so each reader needs an instance here for both
// precisions, matching its extern declaration in lpres.h. One added there without an instance
// fails at link time.
#define TVK_LPRES_INSTANCES(T)                                                                                  \
  template int lpinst::copylpxslack<T>(LpWork *, double *, double *);                                           \
  template int lpinst::copyqplpxslack<T>(LpWork *, double *, double *);                                         \
  template int lpinst::getlpx<T>(Model *, int, int, const int *, double *);                                     \
  template int lpinst::getlpslack<T>(Model *, int, int, const int *, double *);                                 \
  template int lpinst::getlprcpi<T>(Model *, double *, double *);                                               \
  template int lpinst::getlprc<T>(Model *, int, int, const int *, double *);                                    \
  template int lpinst::getlppi<T>(Model *, int, int, const int *, double *);                                    \
  template int lpinst::getlpvbasis<T>(Model *, int, int, const int *, int *);                                   \
  template void lpinst::getlpdualnorm<T>(Model *, int, int, const int *, double *, int, int, WorkCounter *);   \
  template int lpinst::kappaexact<T>(Model *, double *, WorkCounter *);                                         \
  template int lpinst::n2kappa<T>(Model *, double *);                                                           \
  template double lpinst::primalobjsum<T>(LpWork *);                                                            \
  template int basiskappa<T>(Model *, double *, WorkCounter *);
TVK_LPRES_INSTANCES(double)
TVK_LPRES_INSTANCES(quad)
#undef TVK_LPRES_INSTANCES

// ---- Whole vectors and the stored records -------------------------------

int getlpxslack(Model *model, double *x, double *slack) {
  if (!x && !slack) return 0;
  const ProblemData *pd = model ? model->pdata : nullptr;
  if (!pd) return model ? datanotavailable(model) : TVK_ERROR_DATA_NOT_AVAILABLE;
  if (LpWork *lp = model->lpwork) {
    // The copy comes first because it fills the outputs in the record's signs. The two loops after
    // it then reverse flipped columns and '>' rows in place.
    if (int r = copylpxslack(lp, x, slack)) return r;
    if (pd->colflipped == 1 && x)
      for (int j = 0; j < pd->numvars; j++)
        if (pd->boundstate && pd->boundstate[j] == 1) x[j] = -x[j];
    for (int i = 0; slack && i < pd->numconstrs; i++)
      if (pd->sense[i] == '>') slack[i] = -slack[i];
    return 0;
  }
  const InteriorSol *s = model->interiorsol;
  // Each requested vector must be stored. The test precedes both copies, so the outputs are not
  // left half filled.
  if (!s || (x && !s->x) || (slack && !s->slack)) return datanotavailable(model);
  for (int j = 0; x && j < pd->numvars; j++) x[j] = s->x[j];
  for (int i = 0; slack && i < pd->numconstrs; i++) slack[i] = s->slack[i];
  return 0;
}

int getlpbasis(Model *model, int *vbasis, int *cbasis) {
  if (!vbasis && !cbasis) return 0;
  const ProblemData *pd = model->pdata;
  const WarmStart *ws = model->warmstart;
  if (ws && haswarmbasis(model)) {
    // A warm-start basis without problem data has no known size, so nothing is written and the
    // call still succeeds.
    int n = pd ? pd->numvars : 0, m = pd ? pd->numconstrs : 0;
    for (int j = 0; vbasis && j < n; j++) vbasis[j] = warmcode(ws->basis[j]);
    for (int i = 0; cbasis && i < m; i++) cbasis[i] = ws->basis[n + i] < 0 ? -1 : 0;
    return 0;
  }
  if ((ws && !pd) || !hasbasisrecord(model)) return datanotavailable(model);
  if (vbasis)
    if (int r = getlpvbasis(model, 0, pd->numvars, nullptr, vbasis)) return r;
  // The row codes tell basic from nonbasic only: every negative status becomes -1, whichever side
  // of the row it stands for.
  for (int i = 0; cbasis && i < pd->numconstrs; i++) cbasis[i] = rowstatus(model, model->lpwork, i) < 0 ? -1 : 0;
  return 0;
}

int getbestintbasis(Model *model, int *count, int *vbasis, int *cbasis) {
  const LpWork *lp = model ? model->lpwork : nullptr;
  // A count of fractional columns above n cannot belong to a real basis, so it is treated like a
  // missing one. The 1 returned is a plain signal and not an error code.
  if (!lp || lp->intbasis <= 2 || !lp->intbasisarr || lp->bestfraciter < 0 || lp->bestfrac > lp->n) return 1;
  if (count) *count = lp->bestfrac;
  if (vbasis) std::memcpy(vbasis, lp->intbasisarr, sizeof(int) * static_cast<size_t>(lp->n));
  if (cbasis) std::memcpy(cbasis, lp->intbasisarr + lp->n, sizeof(int) * static_cast<size_t>(lp->m));
  return 0;
}

int getstoredcbasis(Model *model, int first, int count, const int *list, int *out) {
  const WarmStart *ws = model->warmstart;
  const ProblemData *pd = model->pdata;
  // The problem data is required because row codes follow the numvars column codes in the
  // warm-start array.
  if (ws && haswarmbasis(model) && pd) {
    lpeach(first, count, list, [&](int k, int i) { out[k] = ws->basis[pd->numvars + i] < 0 ? -1 : 0; });
    return 0;
  }
  if (!hasbasisrecord(model)) return datanotavailable(model);
  lpeach(first, count, list, [&](int k, int i) { out[k] = rowstatus(model, model->lpwork, i) < 0 ? -1 : 0; });
  return 0;
}

int getstoredx(Model *model, int first, int count, const int *list, double *out) {
  const InteriorSol *s = model->interiorsol;
  const SolQuality *q = model->solquality;
  const double *x = s && s->x ? s->x : q ? q->barx : nullptr;
  if (!x) return datanotavailable(model);
  lpeach(first, count, list, [&](int i, int j) { out[i] = x[j]; });
  return 0;
}

int getstoredslack(Model *model, int offset, int first, int count, const int *list, double *out) {
  const InteriorSol *s = model->interiorsol;
  if (!s || !s->slack) return datanotavailable(model);
  lpeach(first, count, list, [&](int k, int i) { out[k] = s->slack[offset + i]; });
  return 0;
}

int getstoredrc(Model *model, int first, int count, const int *list, double *out, WorkCounter *work) {
  InteriorSol *s = model->interiorsol;
  if (s && !s->rc)
    if (int r = computeqcpduals(model, work)) return r;
  // The record is fetched again because computeqcpduals may have changed what the model holds.
  s = model->interiorsol;
  if (!s || !s->rc) return datanotavailable(model);
  double sense = model->pdata && model->pdata->modelsense == -1 ? -1.0 : 1.0;
  lpeach(first, count, list, [&](int i, int j) { out[i] = sense * s->rc[j]; });
  return 0;
}

int getstoredpi(Model *model, int offset, int first, int count, const int *list, double *out, WorkCounter *work) {
  const InteriorSol *s = model->interiorsol;
  const SolQuality *q = model->solquality;
  const double *pi = s && s->pi ? s->pi : nullptr;
  // The fallback array keeps numvars entries ahead of the row duals, so the pointer is moved past
  // them. The caller's offset then means the same for either source.
  if (!pi && q && q->barpi && model->pdata) pi = q->barpi + model->pdata->numvars;
  // A null work counter tells this function not to derive duals, and a missing vector then ends in
  // data not available.
  if (!pi && work) {
    if (int r = computeqcpduals(model, work)) return r;
    s = model->interiorsol;
    pi = s && s->pi ? s->pi : nullptr;
  }
  if (!pi) return datanotavailable(model);
  double sense = model->pdata && model->pdata->modelsense == -1 ? -1.0 : 1.0;
  // The stored duals have the -y_i form of the working record's readers, so they take the same
  // sign change as in getlppi.
  lpeach(first, count, list, [&](int k, int i) { out[k] = -sense * pi[offset + i]; });
  return 0;
}

int savelpsolution(Model *model) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  if (!model->lpwork || !pd) return datanotavailable(model);
  int n = pd->numvars, m = pd->numconstrs;
  // The record starts zeroed, so release sees null pointers for the arrays that were not allocated
  // yet.
  InteriorSol *s = envzalloc<InteriorSol>(env, 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  auto release = [&](int rc) {
    envfree(env, s->x);
    envfree(env, s->slack);
    envfree(env, s->pi);
    envfree(env, s->rc);
    envfree(env, s);
    return rc;
  };
  bool ok = true;
  if (n > 0) ok = (s->x = envalloc<double>(env, n)) && (s->rc = envalloc<double>(env, n));
  if (ok && m > 0) ok = (s->slack = envalloc<double>(env, m)) && (s->pi = envalloc<double>(env, m));
  if (!ok) return release(TVK_ERROR_OUT_OF_MEMORY);
  const SolQuality *q = model->solquality;
  s->status = model->status;
  s->method = 2;
  if (q) {
    // The iteration count decides which method is recorded: a positive PDHG count gives 6,
    // otherwise the method stays 2 and the barrier count is kept.
    if (q->pdhgiter > 0) {
      s->pdhgiter = q->pdhgiter;
      s->method = 6;
    } else {
      s->bariter = static_cast<int32_t>(q->bariter);
    }
    s->objval = s->dualobj = q->objval;
    s->objbound = q->objbound;
    s->primalinf = q->constrresidual;
    s->dualinf = q->dualresidual;
  }
  s->threads = 1;
  int rc = 0;
  if (n + m > 0) rc = getlpxslack(model, s->x, s->slack);
  if (!rc && n + m > 0) rc = getlprcpi(model, s->rc, s->pi);
  if (rc) return release(rc);
  // The vectors just read are in the user's units and signs. These three calls take them to the
  // stored record's form: scaling first, then the row sign of the duals, then the flips.
  scalesol(model, s->x, s->slack, s->rc, s->pi);
  negaterowvec(model, s->pi);
  flipsolsigns(pd, s->x, s->slack, s->rc, s->pi);
  // The record is attached only after every step has succeeded, so a failure leaves the model as
  // it was. The old pointer is overwritten, so the model must not hold an interior solution on
  // entry.
  model->interiorsol = s;
  return 0;
}

int getdualnorms(int n, int m, Model *model, double *out) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  int kind = 0;
  if (int r = TVKgetintattr(h, "HasDualNorm", &kind)) return r;
  if (kind != 2) return 0;
  int r = TVKgetdblattrarray(h, "VDualNorm", 0, n, out);
  // The row norms are read only when the column norms succeeded, and they start at out + n. An
  // error here leaves the first n entries already written.
  if (!r) r = TVKgetdblattrarray(h, "CDualNorm", 0, m, out + n);
  return r;
}

int lpnotconverged(Model *model) {
  const LpWork *lp = model ? model->lpwork : nullptr;
  if (!lp) return 0;
  const Env *env = model->env;
  // One loosened tolerance is enough. With FeasibilityTol 1e-6 and a record that ended at 1e-5 the
  // answer is 1, even if the optimality tolerance was kept.
  return lp->opttol > env->OptimalityTol || lp->feastol > env->FeasibilityTol ? 1 : 0;
}

// ---- Availability --------------------------------------------------------

int lpdualnormkind(Model *model) {
  const LpWork *lp = model->lpwork;
  if (!model->pdata || !lp || !lphasfactor(lp)) return 0;
  // Dual pricing in mode 1 answers 2 whatever exactnorm says. Any other pricing record depends on
  // exactnorm, and a factor without a pricing record gives 0.
  if (lphasdualpricing(lp) && lp->pricemode == 1) return 2;
  if (!lphasdualpricing(lp) && !lphasprimalpricing(lp)) return 0;
  return lp->exactnorm == 1 ? 2 : 1;
}

}  // namespace tvk
