// Products with the constraint matrix, the residuals and measures of an
// iterate, the scaling diagonal and the Newton right-hand sides.
#include <algorithm>
#include <cmath>

#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// A null counter means the caller doesn't track effort, so the tally is skipped and the arithmetic
// goes ahead unchanged.
void charge(WorkCounter *counter, double units) {
  if (counter) counter->work += units;
}

bool isequality(const ProblemData *pd, int i) { return pd->sense[i] == '='; }

// A cone member with its own lower-bound pair (sc, zc): the head of its
// cone with a positive lower bound, another member with a finite one.
bool conelowerbounded(const BarrierWork *w, int j) {
  const bool head = w->conebeg[w->coneof[j]] == j;
  return head ? w->lb[j] > 0 : w->lb[j] > -1e30;
}

double sumsq(const double *v, int first, int end) {
  double s = 0;
  for (int i = first; i < end; i++) s += v[i] * v[i];
  return s;
}

}  // namespace

// Forms Ax in the extended space: x needs n + m entries, because an inequality row i adds its own
// slack x[n + i] with coefficient 1, while an equality row has no slack and ignores that entry. It
// reads the row-wise copy of the matrix, so buildrowmatrix must have run; newbarrierwork sees to
// that.
void rowproduct(Model *model, BarrierWork *work, const double *x, double *out, WorkCounter *counter) {
  const ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = pd->rowmatrix;
  const int n = work->cols, m = work->rows;
  for (int i = 0; i < m; i++) {
    double s = 0;
    for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) s += rm->rowval[k] * x[rm->rowind[k]];
    out[i] = isequality(pd, i) ? s : s + x[n + i];
  }
  charge(counter, 0.75 * work->matvecwork);
}

// The transpose of rowproduct: out receives n + m entries, the last m being the slack columns,
// where A'y is just y[i] for an inequality row and 0 for an equality row.
void colproduct(Model *model, BarrierWork *work, const double *y, double *out, WorkCounter *counter) {
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows;
  for (int j = 0; j < n; j++) {
    const int64_t b = pd->vbeg[j];
    const int len = pd->vlen[j];
    double s = 0;
    // A nonzero colcoef says all entries of the column share one value, so the y are summed first
    // and multiplied once. Zero means no shared value was recorded, and the general loop has to be
    // used.
    if (work->colcoef && work->colcoef[j] != 0) {
      for (int k = 0; k < len; k++) s += y[pd->vind[b + k]];
      s *= work->colcoef[j];
    } else {
      for (int k = 0; k < len; k++) s += pd->vval[b + k] * y[pd->vind[b + k]];
    }
    out[j] = s;
  }
  for (int i = 0; i < m; i++) out[n + i] = isequality(pd, i) ? 0 : y[i];
  charge(counter, 0.75 * work->matvecwork);
}

// Gets both products from one pass over the columns, without the row-wise matrix. It charges 1.5,
// the sum of the two separate products.
void bothproducts(Model *model, BarrierWork *work, const double *x, const double *y, double *ax, double *aty,
                  WorkCounter *counter) {
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows;
  // The slack part has to be stored first: the column loop below only adds to ax, so this line
  // also clears it.
  for (int i = 0; i < m; i++) ax[i] = isequality(pd, i) ? 0 : x[n + i];
  for (int j = 0; j < n; j++) {
    const int64_t b = pd->vbeg[j];
    const int len = pd->vlen[j];
    const double xj = x[j];
    double s = 0;
    if (work->colcoef && work->colcoef[j] != 0) {
      const double c = work->colcoef[j], cx = c * xj;
      for (int k = 0; k < len; k++) {
        const int i = pd->vind[b + k];
        s += y[i];
        ax[i] += cx;
      }
      s *= c;
    } else {
      for (int k = 0; k < len; k++) {
        const int i = pd->vind[b + k];
        const double a = pd->vval[b + k];
        s += a * y[i];
        ax[i] += a * xj;
      }
    }
    aty[j] = s;
  }
  for (int i = 0; i < m; i++) aty[n + i] = isequality(pd, i) ? 0 : y[i];
  charge(counter, 1.5 * work->matvecwork);
}

// Moves z toward mu / x and v toward mu / w, paid for out of the dual residual. Each change of a
// multiplier is mirrored in colres, so the residual still matches the multipliers, though dres and
// dinf keep the values computed earlier. Iterates with cones are left alone.
void balancecompl(BarrierWork *work) {
  if (work->nconecols > 0) return;
  const int n = work->cols, m = work->rows;
  const double mu = work->mu;
  double *r = work->colres;
  auto lower = [&](int j) {
    const double e = mu / work->x[j] - work->z[j];
    // The move goes no further than centring asks, and otherwise only as far as it shrinks the
    // residual. With mu / x = 5, z = 3 and r = 1.5, e is 2 and the move 1.5, giving z = 4.5 and r
    // = 0. With r = -1 the same pair moves by a mere 1e-20.
    const double move = e > 0 ? std::min(e, std::max(r[j], 1e-20)) : std::max(e, std::min(r[j], -1e-20));
    work->z[j] += move;
    r[j] -= move;
  };
  for (int j = 0; j < n; j++)
    if (work->boundtype[j] & 1) lower(j);
  for (int j = 0; j < n; j++) {
    if (!(work->boundtype[j] & 2)) continue;
    const double e = mu / work->w[j] - work->v[j];
    // The signs of r are reversed here because v enters the dual residual with the opposite sign
    // to z.
    const double move = e > 0 ? std::min(e, std::max(-r[j], 1e-20)) : std::max(e, std::min(-r[j], -1e-20));
    work->v[j] += move;
    r[j] += move;
  }
  for (int i = 0; i < m; i++)
    if (work->boundtype[n + i] == 1) lower(n + i);
}

namespace {

// The trial-step correction of a higher-order corrector for one pair.
double trialcorrection(double t, double p) {
  // Products between t / 10 and 10 t need no correction. For t = 1, p = 0.02 gives 0.08, p = 15
  // gives -5, and p = 50 gives -10, since the downward correction is limited to 10 t.
  if (p < t / 10) return t / 10 - p;
  if (p > 10 * t) return std::max(10 * t - p, -10 * t);
  return 0;
}

}  // namespace

// Builds the right-hand side for one solve. j = 0 is the predictor, j = 1 the second-order
// corrector, and a larger j a higher-order corrector that needs palpha, dalpha and the directions
// of the earlier solve. The complementarity terms are computed first and then eliminated into
// colrhs.
void correctorrhs(Model *model, BarrierWork *work, int j, WorkCounter *counter, double target) {
  (void)model;
  const int n = work->cols, m = work->rows, K = work->nconecols;
  const double t = target;
  const int64_t nm = int64_t{n} + m;
  for (int64_t k = 0; k < nm; k++) work->complrhs[k] = work->complrhsw[k] = 0;
  for (int k = 0; k < K; k++) work->complrhsc[k] = 0;
  work->kapparhs = 0;
  const int u0 = work->ubfirst, u1 = work->ublast;
  const int c0 = work->conelbfirst, c1 = work->conelblast;
  // Tries a step somewhat longer than the last one: palpha = 0.4 gives 0.9, and from about 0.47 on
  // the cap of 1.001 holds.
  const double e = std::min(1.5 * work->palpha + 0.3, 1.001);
  const double f = std::min(1.5 * work->dalpha + 0.3, 1.001);
  // One pair (a, b) with predictor directions (da, db).
  auto entry = [&](double a, double b, double da, double db) {
    // The predictor aims at a zero product and ignores target. The correctors leave out -a * b
    // because their right-hand side holds only what is to be added to the predictor.
    if (j == 0) return -a * b;
    if (j == 1) return t - da * db;
    return trialcorrection(t, (e * da + a) * (f * db + b));
  };
  for (int64_t k = K; k < nm; k++)
    if (work->boundtype[k] & 1) work->complrhs[k] = entry(work->x[k], work->z[k], work->dx[k], work->dz[k]);
  for (int k = u0; k < u1; k++)
    if (work->boundtype[k] & 2) work->complrhsw[k] = entry(work->w[k], work->v[k], work->dw[k], work->dv[k]);
  for (int k = c0; k < c1; k++)
    if (conelowerbounded(work, k))
      work->complrhsc[k] = entry(work->sc[k], work->zc[k], work->dsc[k], work->dzcone[k]);
  if (j == 0) work->kapparhs = -work->tau * work->kappa;
  else if (j == 1) work->kapparhs = t - work->dtau * work->dkappa;
  else work->kapparhs = trialcorrection(t, (e * work->dtau + work->tau) * (e * work->dkappa + work->kappa));
  if (K > 0) conecomplrhs(work, j, work->complrhs, t);

  // Only the predictor carries the residuals. A corrector starts from zeros, otherwise the same
  // infeasibility would be counted again when directions are added.
  const double *res = j == 0 ? work->colres : work->zerovec;
  const bool predictor = j == 0;
  for (int64_t k = 0; k < nm; k++) work->colrhs[k] = res[k];
  if (K > 0) {
    // dzc serves as scratch here, so its first K entries are lost on every call with cones.
    for (int k = 0; k < K; k++) work->dzc[k] = work->complrhs[k];
    applyconescale(work, 1, work->dzc);
    for (int k = 0; k < K; k++) work->colrhs[k] -= work->dzc[k];
  }
  // Eliminates dz: from z dx + x dz = complrhs, the constant part of dz is complrhs / x, which
  // moves to the right-hand side. Dividing needs x strictly positive, as the loops below need w
  // and sc.
  for (int64_t k = K; k < nm; k++)
    if (work->boundtype[k] & 1) work->colrhs[k] -= work->complrhs[k] / work->x[k];
  for (int k = u0; k < u1; k++)
    if (work->boundtype[k] & 2) {
      // The bound equation gives dw = r - dx, so r * v has to leave the complementarity term
      // before the division by w.
      const double r = predictor ? work->ubresvec[k] : 0;
      work->colrhs[k] += (work->complrhsw[k] - r * work->v[k]) / work->w[k];
    }
  for (int k = c0; k < c1; k++)
    if (conelowerbounded(work, k)) {
      const double r = predictor ? work->coneresvec[k] : 0;
      work->colrhs[k] -= (work->complrhsc[k] - r * work->zc[k]) / work->sc[k];
    }
  charge(counter, (13.0 * n + 3.0 * m + 3.0 * (u1 - u0)) * 0.75);
}

namespace {

// The primal, dual, upper-bound and cone-bound residuals, with
// their norms and largest infeasibilities.
void residuals(Model *model, BarrierWork *w, WorkCounter *counter) {
  // Everything is measured on the homogeneous iterate, so constants such as rhs, obj and the
  // bounds are multiplied by tau first. The raw norms keep that scale; the plain ones at the end
  // are divided by tau.
  const ProblemData *pd = currentpdata(model);
  const int n = w->cols, m = w->rows, K = w->nconecols;
  const double tau = w->tau;
  bothproducts(model, w, w->x, w->y, w->rowres, w->colres, counter);
  for (int i = 0; i < m; i++) w->rowres[i] = tau * w->rhs[i] - w->rowres[i];
  // presraw covers only the first baserows rows, presallraw all m of them.
  w->presraw = std::sqrt(sumsq(w->rowres, 0, w->baserows));
  w->presallraw = std::sqrt(sumsq(w->rowres, 0, m));
  for (int j = 0; j < n; j++) {
    // The residual is tau c + Qx - A'y - z + v, with zc also subtracted for cone members.
    // balancecompl and correctorrhs depend on these signs.
    double r = tau * w->obj[j] - (w->colres[j] + w->z[j] - w->v[j]);
    if (j < K) r -= w->zc[j];
    if (w->qdiag) r += w->qdiag[j] * w->x[j];
    w->colres[j] = r;
  }
  for (int i = 0; i < m; i++) w->colres[n + i] = -(w->z[n + i] + w->colres[n + i]);
  w->dresraw = std::sqrt(sumsq(w->colres, 0, n + m));
  const int u0 = w->ubfirst, u1 = w->ublast;
  double ub2 = 0;
  for (int j = u0; j < u1; j++) {
    // Columns without an upper bound get an explicit zero, so the norm and maximum loops can run
    // over the whole range without testing again.
    w->ubresvec[j] = (w->boundtype[j] & 2) ? tau * w->ub[j] - w->x[j] - w->w[j] : 0;
    ub2 += w->ubresvec[j] * w->ubresvec[j];
  }
  w->ubresraw = std::sqrt(ub2);
  const int c0 = w->conelbfirst, c1 = w->conelblast;
  double cone2 = 0;
  for (int j = c0; j < c1; j++) {
    w->coneresvec[j] = conelowerbounded(w, j) ? -tau * w->lb[j] + w->x[j] - w->sc[j] : 0;
    cone2 += w->coneresvec[j] * w->coneresvec[j];
  }
  w->coneresraw = std::sqrt(cone2);
  double pinf = 0;
  for (int i = 0; i < m; i++) pinf = std::max(pinf, std::fabs(w->rowres[i]));
  for (int j = u0; j < u1; j++) pinf = std::max(pinf, std::fabs(w->ubresvec[j]));
  for (int j = c0; j < c1; j++) pinf = std::max(pinf, std::fabs(w->coneresvec[j]));
  double dinf = 0;
  for (int j = 0; j < n; j++) {
    const double r = w->colres[j];
    double d;
    if (j < K) {
      if (conelowerbounded(w, j)) d = r < 0 ? std::max(0.0, -(r + w->zc[j])) : r;
      else d = std::fabs(r);
    } else if (w->boundtype[j] & 1) {
      // A negative residual can be absorbed by lowering z, but only down to zero: r = -3 with z =
      // 2 leaves an infeasibility of 1. A positive residual counts in full.
      d = r < 0 ? std::max(0.0, -(r + w->z[j])) : r;
    } else {
      d = std::fabs(r);
    }
    dinf = std::max(dinf, d);
  }
  // Multipliers of inequality rows must be nonpositive, so a positive y is itself a dual
  // infeasibility.
  for (int i = 0; i < m; i++)
    if (!isequality(pd, i) && w->y[i] > 0) dinf = std::max(dinf, w->y[i]);
  w->pres = w->presraw / tau;
  w->presall = w->presallraw / tau;
  w->dres = w->dresraw / tau;
  w->ubres = w->ubresraw / tau;
  w->coneres = w->coneresraw / tau;
  w->pinf = pinf / tau;
  w->dinf = dinf / tau;
}

// Complementarity and the two objectives.
void complandobjectives(Model *model, BarrierWork *w) {
  const ProblemData *pd = currentpdata(model);
  const int n = w->cols, m = w->rows, K = w->nconecols;
  const double tau = w->tau;
  double cc = 0;
  if (K > 0) cc = static_cast<double>(kahandotqq(K, w->conelambda, w->conelambda));
  double s = tau * w->kappa + cc;
  for (int j = w->conelbfirst; j < w->conelblast; j++)
    if (conelowerbounded(w, j)) s += w->sc[j] * w->zc[j];
  for (int k = K; k < n + m; k++)
    if (w->boundtype[k] & 1) s += w->x[k] * w->z[k];
  for (int j = w->ubfirst; j < w->ublast; j++)
    if (w->boundtype[j] & 2) s += w->w[j] * w->v[j];
  w->mu = w->nu < 1 ? 0 : s / static_cast<double>(w->nu);
  // Both factors of a product carry tau, hence the square: mu = 1e-8 at tau = 0.5 gives 4e-8.
  w->complval = w->mu / (tau * tau);

  double h = 0;
  if (w->qdiag) {
    for (int j = 0; j < n; j++) h += w->x[j] * w->x[j] * w->qdiag[j];
    // x holds a factor tau, so x'Qx holds two; dividing by one brings the term to the scale of
    // c'x. It is added to the primal objective and subtracted from the dual one.
    h = 0.5 * h / tau;
  }
  double cx = 0;
  for (int j = 0; j < n; j++) cx += w->obj[j] * w->x[j];
  w->pobjraw = cx + h + tau * w->shiftconst;
  // Undoes the objective scale and tau before adding the constant, which is kept in the user's
  // units.
  w->pobj = w->pobjraw / w->objscale / tau + pd->objcon;
  double g = 0;
  for (int j = w->conelbfirst; j < w->conelblast; j++)
    if (conelowerbounded(w, j)) g += w->zc[j] * w->lb[j];
  double by = 0;
  for (int i = 0; i < m; i++) by += w->rhs[i] * w->y[i];
  for (int j = w->ubfirst; j < w->ublast; j++)
    if (w->boundtype[j] & 2) by -= w->v[j] * w->ub[j];
  g += by - h + tau * w->shiftconst;
  w->taures = w->kappa - g + w->pobjraw;
  w->dobj = g / w->objscale / tau + pd->objcon;
  w->dobjraw = g;
}

// The diagonal D and its capped reciprocal.
void scalingdiagonal(Model *model, BarrierWork *w) {
  Env *env = model->env;
  const int n = w->cols, m = w->rows, K = w->nconecols;
  for (int j = 0; j < K; j++) {
    const quad s = w->conescal[w->coneof[j]];
    quad d = w->conebeg[w->coneof[j]] == j ? -s * s : s * s;
    if (w->boundtype[j] & 2) d += static_cast<quad>(w->v[j]) / w->w[j];
    if (conelowerbounded(w, j)) d += static_cast<quad>(w->zc[j]) / w->sc[j];
    // The head's -s * s can nearly cancel against its bound terms, so a tiny value of either sign
    // is replaced to keep the reciprocal finite.
    if (d > -1e-30 && d < 1e-30) {
      w->conediag[j] = 1e-30;
      w->conediaginv[j] = 1e30;
    } else {
      w->conediag[j] = d;
      w->conediaginv[j] = 1 / d;
    }
    w->diag[j] = static_cast<double>(w->conediag[j]);
    w->diaginv[j] = static_cast<double>(w->conediaginv[j]);
  }
  // 1 turns the perturbation on regardless, -1 only for models without cones.
  const bool perturb = env->TORV_PAR_BARFREEPERT == 1 || (env->TORV_PAR_BARFREEPERT == -1 && w->ncones == 0);
  for (int j = K; j < n; j++) {
    double t = 0;
    if (w->boundtype[j] & 1) t += w->z[j] / w->x[j];
    if (w->boundtype[j] & 2) t += w->v[j] / w->w[j];
    if (w->qdiag) t += w->qdiag[j];
    if (t > 0) {
      w->diag[j] = t;
      w->diaginv[j] = std::min(1 / t, 1e12);
      continue;
    }
    w->diag[j] = 0;
    if (perturb) {
      const double x2 = std::fabs(w->x[j]) <= 1e-10 ? 1e-20 : w->x[j] * w->x[j];
      // A free column has no barrier term, so its reciprocal comes from a small regularisation and
      // stays within 1e6 to 1e12. With pobj = 99, x = 10 gives p = 1e-8 and a reciprocal of 1e8,
      // while x = 0.1 gives p = 1e-4 and the limit 1e6.
      const double p = 1e-8 * (1 + std::fabs(w->pobj)) / x2;
      w->diaginv[j] = p <= 1e-12 ? 1e12 : p < 1e-6 ? 1 / p : 1e6;
    } else {
      w->diaginv[j] = 1 / w->freereg;
    }
  }
  for (int i = 0; i < m; i++) {
    const int k = n + i;
    if (w->boundtype[k] & 1) {
      w->diag[k] = w->z[k] / w->x[k];
      w->diaginv[k] = std::min(1 / w->diag[k], 1e12);
    } else {
      // An equality row has no slack; the zero reciprocal keeps it from contributing anything.
      w->diag[k] = 0;
      w->diaginv[k] = 0;
    }
  }
}

}  // namespace

// Refreshes all that depends on the current iterate and ends with the predictor's right-hand side.
// The order matters: the scaling diagonal uses pobj, mu's regularisation and any rebalanced
// multipliers, and correctorrhs reads the final colres.
void barrierresidual(Model *model, BarrierWork *work, int updatecones, WorkCounter *counter) {
  Env *env = model->env;
  BarrierWork *w = work;
  const int n = w->cols, m = w->rows;
  residuals(model, w, counter);
  if (updatecones && w->ncones > 0) updateconescaling(w);
  complandobjectives(model, w);
  // The dual objective is a bound only when the iterate is nearly dual feasible.
  // barriertermination compares the best one with the cutoff.
  if (w->dinf < 0.1 * env->FeasibilityTol) w->bestbound = std::max(w->bestbound, w->dobj);
  // Ties the regularisation of free columns to mu: mu = 1e-4 and freexnorm = 50 give 1e-7. The
  // zero tests guard the division and the first iterate.
  if (w->iter != 0 && w->nu != 0 && w->freexnorm != 0)
    w->freereg = std::clamp(w->mu / 20 / w->freexnorm, 1e-12, 1e-6);
  else
    w->freereg = 1e-6;
  // Rebalances only when the last recorded iteration cut complementarity by less than one percent.
  // It must precede scalingdiagonal, which divides the changed z and v.
  if (w->iter > 10 && w->histcompl[w->iter - 1] > 0.99 * w->histcompl[w->iter - 2]) balancecompl(w);
  scalingdiagonal(model, w);
  charge(counter, (6.0 * n + 4.0 * m) * 0.75);
  if (updatecones && w->ncones > 0) conerankone(model, w);
  charge(counter, (17.0 * n + 6.0 * m + 4.0 * (w->ublast - w->ubfirst)) * 0.75);
  correctorrhs(model, w, 0, counter, 0);
}

}  // namespace tvk
