// Search directions, steps to the boundary, corrector weights and the move
// of the iterate of the interior-point iteration.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/barsolve.h"
#include "barrier/bariter.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// The work units go to the counter only when one is given, so callers may pass null.
void charge(WorkCounter *counter, double units) {
  if (counter) counter->work += units;
}

// The cone already keeps its head at or above 0, so a head's lower bound adds a pair of its own
// only when it is positive. For the other members, which may be negative, a lower bound above
// -1e30 counts, 0 included.
bool conebounded(const BarrierWork *w, int j) {
  const bool head = w->conebeg[w->coneof[j]] == j;
  return head ? w->lb[j] > 0 : w->lb[j] > -1e30;
}

// The arrays and scalars of one direction slot.
struct Slot {
  // These point into BarrierWork and own nothing. cdx and cdz hold the cone part of dx and dz in
  // the scaled space, where x and z both map to conelambda.
  double *dx, *dy, *dz, *dw, *dv, *ds, *dt, *cdx, *cdz;
  double *dtau, *dtaud, *dkappa, *dkappad, *pres, *dres;
};

Slot slotof(BarrierWork *w, int k) {
  // Slot 0 is the main direction, which takestep finally moves along; other values of k select the
  // corrector arrays, which weightcorrector later adds onto slot 0.
  if (k == 0)
    return {w->dx,    w->dy,     w->dz,      w->dw,      w->dv,        w->dsc,       w->dzcone,   w->conedx,
            w->conedz, &w->dtau, &w->dtaud, &w->dkappa, &w->dkappad, &w->presstep, &w->dresstep};
  return {w->dxc,     w->dyc,     w->dzc,      w->dwc,      w->dvc,        w->dscc,       w->dzconec, w->conedxc,
          w->conedzc, &w->dtauc, &w->dtaudc, &w->dkappac, &w->dkappadc, &w->presstepc, &w->dresstepc};
}

// The step that keeps v + step * d >= 0.
inline void block(double v, double d, double *step) {
  // With v and step nonnegative the test can hold only for d < 0, so the division is defined. For
  // v = 2, d = -4 and step 1.001 it gives 0.5 - 1e-13. For v near 1e-30 the result can fall just
  // below 0, hence the clamps to 0 in steptoboundary.
  if (v + *step * d < 0) *step = -(v - 1e-30) / d - 1e-13;
}

int refine(Model *model, BarrierWork *w, BarrierFactor *factor, double *dx, double *dy, const double *rx,
           const double *ry, double *pnorm, double *dnorm, WorkCounter *counter) {
  // In other pivot modes the solution stays as solved and pnorm and dnorm are not written, so
  // callers set them to 0 beforehand.
  if (factor->pivotmode == 1) return refinenewton(model, w, factor, dx, dy, rx, ry, pnorm, dnorm, counter);
  if (factor->pivotmode == 2) return refinekrylov(model, w, factor, dx, dy, rx, ry, pnorm, dnorm, counter);
  return 0;
}

// Sum over the members of cone c of (lambda + a * p)(lambda + b * d), in
// binary128 per member and rounded to double after each one.
double conepairsum(const BarrierWork *w, int c, double a, const double *p, double b, const double *d) {
  // This is the cone's share of x'z after steps a and b. One cone yields one sum, as single
  // members may have negative products even inside the cone.
  double sum = 0;
  for (int i = w->conebeg[c]; i < w->conebeg[c + 1]; i++) {
    const quad l = w->conelambda[i];
    sum = static_cast<double>(static_cast<quad>(sum) + (l + static_cast<quad>(a * p[i])) *
                                                           (l + static_cast<quad>(b * d[i])));
  }
  return sum;
}

// (lambda0 + a p0)^2 - sum_{i>=1} (lambda_i + a p_i)^2 of cone c.
double conedet(const BarrierWork *w, int c, double a, const double *p) {
  // The value is positive inside the cone and 0 on its boundary. With lambda = (5, 3) and p = 0 it
  // is 25 - 9 = 16. The subtraction runs in binary128 because the squares nearly cancel close to
  // the boundary.
  const int b = w->conebeg[c], e = w->conebeg[c + 1];
  const quad h = w->conelambda[b] + static_cast<quad>(a * p[b]);
  double det = static_cast<double>(h * h);
  for (int i = b + 1; i < e; i++) {
    const quad t = w->conelambda[i] + static_cast<quad>(a * p[i]);
    det = static_cast<double>(static_cast<quad>(det) - t * t);
  }
  return det;
}

}  // namespace

double dotprod(int n, const double *a, const double *b) {
  double s = 0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

double maxabs(int n, const double *a) {
  // An empty array gives 0. A NaN entry is passed over, since std::max keeps m when the comparison
  // fails.
  double m = 0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(a[i]));
  return m;
}

// With pres = 3e-4, dres = 4e-4 and tau = 2 the norm is 5e-4, a tenth of it 5e-5, and the target
// 1e-4. The floor of 1e-8 applies before the factor tau.
double refinementtarget(const BarrierWork *work) {
  if (work->careful) return 0;
  // The measures are divided by tau, while the refinement measures the
  // residuals of Newton systems that carry the iterate as it stands (tau
  // times the scaled point in the homogeneous form): the target is taken
  // back to that scale.
  const double t = std::sqrt(work->pres * work->pres + work->dres * work->dres) / 10;
  return work->tau * std::max(t, 1e-8);
}

// The caller must have set colrhs and the complementarity right-hand sides. When kappa > 0,
// solvetaucolumn must have run first, as completedirection reads its columns and that solve uses
// dx as scratch. On a nonzero status the function returns before the remaining parts of the slot
// are computed.
int computedirection(Model *model, BarrierWork *work, BarrierFactor *factor, int slot, WorkCounter *counter) {
  Slot s = slotof(work, slot);
  *s.pres = *s.dres = 0;
  // The corrector is added to slot 0, which already carries the linear residuals, so it solves
  // with zero row residuals. The refinement must get the same right-hand side as the solve.
  const double *rb = slot == 0 ? work->rowres : work->zerovec;
  if (int st = solvenewton(model, work, factor, s.dx, s.dy, work->colrhs, rb, counter)) return st;
  if (int st = refine(model, work, factor, s.dx, s.dy, work->colrhs, rb, s.pres, s.dres, counter)) return st;
  completedirection(model, work, slot, counter);
  return 0;
}

// Recovers the eliminated parts of the direction from dx and dy. dtau comes first, because dw, ds,
// dkappa and dz all depend on it or on the dx it changes.
void completedirection(Model *, BarrierWork *work, int slot, WorkCounter *counter) {
  Slot s = slotof(work, slot);
  const int n = work->cols, m = work->rows, K = work->nconecols;
  const int nm = n + m;
  const int u0 = work->ubfirst, u1 = work->ublast, c0 = work->conelbfirst, c1 = work->conelblast;
  const double *ru = slot == 0 ? work->ubresvec : work->zerovec;
  const double *rl = slot == 0 ? work->coneresvec : work->zerovec;
  const double rhotau = slot == 0 ? work->taures : 0;
  const double *gx = work->complrhs, *gw = work->complrhsw, *gs = work->complrhsc;
  const unsigned char *type = work->boundtype;
  double dtau = 0;
  // kappa > 0 marks the homogeneous form. Otherwise dtau stays 0 and the tau column is not read.
  if (work->kappa > 0) {
    const double tau = work->tau;
    const double *x2 = work->taucolx, *y2 = work->taucoly, *wu = work->taucolw;
    auto slack = [&](int j) { return wu ? wu[j] : work->ub[j] - x2[j]; };
    // dtau solves dkappa + rhotau - b'dy + c'dx + sum u dv - sum l dt = 0. Putting in dx + dtau
    // x2, dy + dtau y2 and the formulas for dv, dt and dkappa leaves num - dtau * den = 0. Any
    // change to those formulas below has to be carried over into both sums.
    double num = work->kapparhs / tau + rhotau - dotprod(m, s.dy, work->rhs) + dotprod(n, s.dx, work->obj);
    double den = work->kappa / tau + dotprod(m, y2, work->rhs) - dotprod(n, x2, work->obj);
    for (int j = u0; j < u1; j++)
      if (type[j] & 2) {
        // This is u * dv without its dtau share; that share, with its sign turned, goes into den.
        num += (gw[j] - (ru[j] - s.dx[j]) * work->v[j]) * work->ub[j] / work->w[j];
        den += slack(j) * work->ub[j] * work->v[j] / work->w[j];
      }
    for (int j = c0; j < c1; j++)
      if (conebounded(work, j)) {
        num -= (gs[j] - (rl[j] + s.dx[j]) * work->zc[j]) * work->lb[j] / work->sc[j];
        den += (work->lb[j] - x2[j]) * work->zc[j] * work->lb[j] / work->sc[j];
      }
    // A vanishing denominator leaves tau where it is instead of producing a huge step.
    dtau = std::fabs(den) <= 1e-30 ? 0 : num / den;
    // dw = ru - (dx + dtau x2) + dtau u, formed with the slack u - x2 so
    // that the two terms of the size of dtau u do not cancel.
    for (int j = u0; j < u1; j++)
      if (type[j] & 2) s.dw[j] = ru[j] - s.dx[j] + dtau * slack(j);
    // This has to follow the dw loop, which needs dx before the tau column is added.
    for (int j = 0; j < nm; j++) s.dx[j] += dtau * x2[j];
    for (int i = 0; i < m; i++) s.dy[i] += dtau * y2[i];
    // The measures bound the residual norms of dx + dtau * x2, so the tau
    // column's share counts with |dtau|: a norm never shrinks below 0.
    *s.pres += std::fabs(dtau) * work->taucolres1;
    *s.dres += std::fabs(dtau) * work->taucolres2;
    charge(counter, (12.0 * n + 4.0 * m + 10.0 * (u1 - u0)) * 0.75);
  }
  *s.dtau = *s.dtaud = dtau;
  if (K > 0) {
    for (int j = 0; j < K; j++) s.cdx[j] = s.dx[j];
    // The scaled copy is taken once dx is final, so that it includes the tau share.
    applyconescale(work, 1, s.cdx);
  }
  for (int j = 0; j < n; j++) {
    if (j >= u0 && j < u1 && (type[j] & 2)) {
      // With dtau nonzero, dw was already formed above and must not be overwritten: dx now
      // contains dtau x2, and this formula lacks the dtau u term.
      if (dtau == 0) s.dw[j] = ru[j] - s.dx[j];
      // Solves w dv + v dw = gw. For w = 2, v = 3, gw = 1 and dw = -1 it gives dv = 2, and indeed
      // 2 * 2 - 3 = 1.
      s.dv[j] = (gw[j] - s.dw[j] * work->v[j]) / work->w[j];
    } else {
      s.dw[j] = s.dv[j] = 0;
    }
  }
  for (int j = 0; j < K; j++) s.ds[j] = s.dt[j] = 0;
  for (int j = c0; j < c1; j++)
    if (conebounded(work, j)) {
      // The cone-bound slack follows x - tau l, so a growing tau takes dtau * l away from it.
      s.ds[j] = rl[j] + s.dx[j] - dtau * work->lb[j];
      s.dt[j] = (gs[j] - s.ds[j] * work->zc[j]) / work->sc[j];
    }
  *s.dkappa = *s.dkappad = work->kappa > 0 ? (work->kapparhs - work->kappa * dtau) / work->tau : 0;
  for (int j = 0; j < nm; j++) s.dz[j] = 0;
  if (K > 0) {
    // In the scaled space the complementarity equation is cdx + cdz = gx, with no division by x.
    // Scaling cdz in the same direction as dx then yields dz, because x maps to lambda by the
    // scaling and z by its inverse.
    for (int j = 0; j < K; j++) s.cdz[j] = gx[j] - s.cdx[j];
    for (int j = 0; j < K; j++) s.dz[j] = s.cdz[j];
    applyconescale(work, 1, s.dz);
  }
  // Entries without a lower bound, such as free columns and equality rows, have no z pair and keep
  // dz = 0.
  for (int j = K; j < nm; j++)
    if (type[j] & 1) s.dz[j] = (gx[j] - work->z[j] * s.dx[j]) / work->x[j];
  charge(counter, (5.0 * n + 5.0 * m + 9.0 * (u1 - u0)) * 0.75);
}

int solvetaucolumn(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter) {
  const int n = work->cols, m = work->rows;
  // dx of slot 0 serves as scratch for the right-hand side, so this must run before that direction
  // is computed.
  double *r = work->dx;
  // The right-hand side is c - v u / w on upper bounds and - l zc / sc on cone bounds: the terms
  // that eliminating dv and dt leaves with the factor dtau.
  for (int j = 0; j < n; j++) r[j] = work->obj[j];
  for (int i = 0; i < m; i++) r[n + i] = 0;
  for (int j = work->ubfirst; j < work->ublast; j++)
    if (work->boundtype[j] & 2) r[j] -= work->v[j] * work->ub[j] / work->w[j];
  for (int j = work->conelbfirst; j < work->conelblast; j++)
    if (conebounded(work, j)) r[j] -= work->lb[j] * work->zc[j] / work->sc[j];
  work->taucolres1 = work->taucolres2 = 0;
  if (int st = solvenewton(model, work, factor, work->taucolx, work->taucoly, r, work->rhs, counter)) return st;
  if (int st = refine(model, work, factor, work->taucolx, work->taucoly, r, work->rhs, &work->taucolres1,
                      &work->taucolres2, counter))
    return st;
  // Must follow the refinement, since the slack is computed from the final y2.
  taucolslack(model, work, counter);
  return 0;
}

// The upper slack u - x2 of the tau column. At a column near its upper
// bound x2 is u up to rounding of the size of u, so the plain difference
// keeps no correct digit there, while the directions of dw and of tau need
// it to the size of w. With s = A'y2 the solve gave x2 = (s - c + v u/w)/D
// and D = z/x + v/w + q, so u - x2 = (u (z/x + q) + c - s)/D, a sum of
// terms of its own size.
void taucolslack(Model *model, BarrierWork *work, WorkCounter *counter) {
  const int n = work->cols, K = work->nconecols;
  const int u0 = work->ubfirst, u1 = work->ublast;
  const unsigned char *type = work->boundtype;
  const double *x2 = work->taucolx;
  double *wu = work->taucolw;
  // Without the array, completedirection falls back to the plain difference u - x2.
  if (!wu || u1 <= u0) return;
  double *s = work->refwork1;
  colproduct(model, work, work->taucoly, s, counter);
  for (int j = u0; j < u1; j++) {
    if (!(type[j] & 2)) continue;
    const double d = work->diag[j];
    // The formula needs a column that is eliminated by its own diagonal entry. Cone members are
    // coupled through the cone, and a tiny diagonal cannot be divided by, so both use the
    // difference.
    if (j < K || !(d > 1e-12)) {
      wu[j] = work->ub[j] - x2[j];
      continue;
    }
    double e = work->qdiag ? work->qdiag[j] : 0.0;
    if (type[j] & 1) e += work->z[j] / work->x[j];
    // For u = 1e6, e = 1e-6, c = 3, s = 2 and D = 1e12 the slack is (1 + 3 - 2) / 1e12 = 2e-12,
    // while doubles near 1e6 lie about 1e-10 apart, so u - x2 could not show it.
    wu[j] = (work->ub[j] * e + work->obj[j] - s[j]) * work->diaginv[j];
  }
  // The borrowed work array is handed back filled with zeros.
  for (int j = 0; j < n + work->rows; j++) s[j] = 0;
  charge(counter, 6.0 * (u1 - u0) * 0.75);
}

void steptoboundary(Model *, BarrierWork *work, double *primalstep, double *dualstep, WorkCounter *counter,
                    double weight) {
  const int n = work->cols, m = work->rows, K = work->nconecols;
  const int nm = n + m;
  const int u0 = work->ubfirst, u1 = work->ublast, c0 = work->conelbfirst, c1 = work->conelblast;
  const double o = weight;
  // Steps start slightly above 1, so that a full step can survive the later backing off: 1.001 *
  // 0.999999 still exceeds 1 and is capped there.
  double a = 1.001;
  for (int j = K; j < nm; j++)
    if (work->boundtype[j] & 1) block(work->x[j], work->dx[j] + o * work->dxc[j], &a);
  // No type test is needed here: completedirection writes zero directions for entries without a
  // bound, and a zero direction does not shorten the step of a nonnegative value.
  for (int j = u0; j < u1; j++) block(work->w[j], work->dw[j] + o * work->dwc[j], &a);
  for (int j = 0; j < K; j++) block(work->sc[j], work->dsc[j] + o * work->dscc[j], &a);
  block(work->tau, work->dtau + o * work->dtauc, &a);
  block(work->kappa, work->dkappa + o * work->dkappac, &a);
  a = std::max(a, 0.0);
  double b = 1.001;
  for (int j = K; j < nm; j++) block(work->z[j], work->dz[j] + o * work->dzc[j], &b);
  for (int j = u0; j < u1; j++) block(work->v[j], work->dv[j] + o * work->dvc[j], &b);
  for (int j = c0; j < c1; j++) block(work->zc[j], work->dzcone[j] + o * work->dzconec[j], &b);
  block(work->tau, work->dtaud + o * work->dtaudc, &b);
  block(work->kappa, work->dkappad + o * work->dkappadc, &b);
  b = std::max(b, 0.0);
  // The loops over x and z start at K, so the cone members are limited here. This must come before
  // the steps are made equal, or the common step could ignore a cone.
  if (K > 0) conesteplimit(work, &a, &b, weight);
  if (work->equalsteps) a = b = std::min(a, b);
  *primalstep = a;
  *dualstep = b;
  charge(counter, (7.0 * n + 7.0 * m + 6.0 * (u1 - u0)) * 0.75);
}

double trialmu(BarrierWork *work, const double *dx, const double *dz, const double *dw, const double *dv,
               const double *ds, const double *dt, double dtau, double dkappa, double primalstep, double dualstep,
               const double *conedx, const double *conedz) {
  const int n = work->cols, m = work->rows, K = work->nconecols;
  const double ap = primalstep, ad = dualstep;
  double sum = 0;
  if (K > 0) {
    for (int c = 0; c < work->ncones; c++) {
      for (int i = work->conebeg[c]; i < work->conebeg[c + 1]; i++) {
        const quad l = work->conelambda[i];
        sum = static_cast<double>(static_cast<quad>(sum) + (l + static_cast<quad>(ap * conedx[i])) *
                                                               (l + static_cast<quad>(ad * conedz[i])));
      }
    }
    // Rounding could leave the cone sum at or below 0 near the boundary; the floor keeps it
    // positive.
    sum = std::max(sum, work->ncones * 1e-60);
  }
  for (int j = K; j < n; j++)
    if (work->boundtype[j] & 1) sum += (ap * dx[j] + work->x[j]) * (ad * dz[j] + work->z[j]);
  for (int j = n; j < n + m; j++) sum += (ap * dx[j] + work->x[j]) * (ad * dz[j] + work->z[j]);
  for (int j = work->ubfirst; j < work->ublast; j++) sum += (ap * dw[j] + work->w[j]) * (ad * dv[j] + work->v[j]);
  for (int j = work->conelbfirst; j < work->conelblast; j++)
    sum += (ap * ds[j] + work->sc[j]) * (ad * dt[j] + work->zc[j]);
  // A model without any pairs has no average, and the division is avoided.
  if (work->nu < 1) return 0;
  const double mu = ((ap * dtau + work->tau) * (ad * dkappa + work->kappa) + sum) / static_cast<double>(work->nu);
  return std::max(mu, 1e-30);
}

// Tries several weights for the corrector, keeps the best one separately for the primal and the
// dual step, and merges the corrector into slot 0. palpha and dalpha must hold the steps of slot 0
// alone, since weight 0 stands for them.
int weightcorrector(Model *model, BarrierWork *work, int corrector, int trials, WorkCounter *counter) {
  const double p0 = work->palpha, d0 = work->dalpha;
  double low = 0;
  // The first two correctors keep a weight of at least the product of the steps, for example 0.8 *
  // 0.5 = 0.4, and never below 0.01. Later ones may drop to 0, which rejects the corrector.
  if (corrector < 2) low = p0 * d0 >= 1 ? 1 : std::max(p0 * d0, 0.01);
  double bestp = -1e100, bestd = -1e100, wp = 0, wd = 0;
  for (int i = 0; i < trials; i++) {
    // The weights fall evenly from 1 to low: three trials with low = 0.2 give 1, 0.6 and 0.2. A
    // single trial uses the full corrector.
    const double omega = trials > 1 ? (trials - 1 - i) * (1 - low) / (trials - 1) + low : 1;
    double ap = p0, ad = d0;
    if (omega != 0) steptoboundary(model, work, &ap, &ad, counter, omega);
    // Weights are tried from large to small, so a smaller one must lengthen the step by more than
    // 0.01 percent to replace a larger one.
    if (ap > bestp * 1.0001) {
      bestp = ap;
      wp = omega;
    }
    if (ad > bestd * 1.0001) {
      bestd = ad;
      wd = omega;
    }
  }
  work->palphatrial = bestp;
  work->dalphatrial = bestd;
  const int nogain = wp == 0 && wd == 0 ? 1 : 0;
  const int n = work->cols, m = work->rows, K = work->nconecols;
  for (int j = 0; j < n + m; j++) {
    work->dx[j] += wp * work->dxc[j];
    work->dz[j] += wd * work->dzc[j];
  }
  for (int j = work->ubfirst; j < work->ublast; j++) {
    work->dw[j] += wp * work->dwc[j];
    work->dv[j] += wd * work->dvc[j];
  }
  for (int j = work->conelbfirst; j < work->conelblast; j++) {
    work->dsc[j] += wp * work->dscc[j];
    work->dzcone[j] += wd * work->dzconec[j];
  }
  // dy belongs to the dual side and takes the dual weight, like dz, dv and dzcone.
  for (int i = 0; i < m; i++) work->dy[i] += wd * work->dyc[i];
  for (int j = 0; j < K; j++) {
    work->conedx[j] += wp * work->conedxc[j];
    work->conedz[j] += wd * work->conedzc[j];
  }
  work->dtau += wp * work->dtauc;
  work->dtaud += wd * work->dtaudc;
  work->dkappa += wp * work->dkappac;
  work->dkappad += wd * work->dkappadc;
  work->presstep = std::max(work->presstep, wp * work->presstepc);
  work->dresstep = std::max(work->dresstep, wd * work->dresstepc);
  return nogain;
}

namespace {

// Multiplier and steps for the backing-off amount L (capped at 0.5).
void backoff(double *L, double ap, double ad, double *O, double *N) {
  double M;
  // An amount of 0.001 with a step of 1.001 gives 0.999999. Writing the cap back into L matters,
  // because the loops in takestep end on L reaching 0.5.
  if (*L < 0.5) {
    M = 1 - *L;
  } else {
    *L = 0.5;
    M = 0.5;
  }
  *O = std::min(ap * M, 1.0);
  *N = std::min(ad * M, 1.0);
}

}  // namespace

// Predicts the pairs after a nearly full step, backs off further while some product is too small
// against the mean mu, then moves the iterate and restores a common tau. It returns the norm of
// the free columns if there are any, otherwise kappa.
double takestep(BarrierWork *work, const double *dx, const double *dy, const double *dz, const double *dw,
                const double *dv, const double *ds, const double *dt, double dtau, double dtaud, double dkappa,
                double primalstep, double dualstep, const double *conedx, const double *conedz) {
  const int n = work->cols, m = work->rows, K = work->nconecols, C = work->ncones;
  const int nm = n + m;
  const int u0 = work->ubfirst, u1 = work->ublast, c0 = work->conelbfirst, c1 = work->conelblast;
  const unsigned char *type = work->boundtype;
  const bool quadratic = work->equalsteps || work->qdiag;
  double f, phi;
  if (work->careful || work->iterativemode > 0) {
    f = 0.9;
    phi = 0.1;
  } else if (K > 0 || quadratic) {
    f = 0.999;
    phi = 0.001;
  } else {
    f = 0.999999;
    phi = 1e-6;
  }
  const double gamma = work->careful ? 0.1 : 0.01;
  const double E = std::min(f * primalstep, 1.0), F = std::min(f * dualstep, 1.0);
  // Steps of 0.01 and 0.01 count as progress with product 1e-4; 0.005 and 0.005 with 2.5e-5 do
  // not.
  if (E * F > 5e-5) work->lastgoodstep = work->iter + 1;

  double pmin = 1e300, S = 0;
  auto product = [&](double p) {
    pmin = std::min(pmin, p);
    S += p;
  };
  for (int c = 0; c < C; c++) product(conepairsum(work, c, E, conedx, F, conedz));
  for (int j = K; j < nm; j++)
    if (type[j] & 1) product((E * dx[j] + work->x[j]) * (F * dz[j] + work->z[j]));
  for (int j = u0; j < u1; j++)
    if (type[j] & 2) product((E * dw[j] + work->w[j]) * (F * dv[j] + work->v[j]));
  for (int j = c0; j < c1; j++)
    if (conebounded(work, j)) product((E * ds[j] + work->sc[j]) * (F * dt[j] + work->zc[j]));
  double mu = (work->tau + E * dtau) * (work->kappa + F * dkappa) + S;
  if (work->nu != 0) mu /= static_cast<double>(work->nu);

  double L = phi;
  // The further the smallest product lies below gamma * mu, the larger the back-off: phi = 0.001,
  // gamma * mu = 1e-4 and pmin = 1e-6 give 0.1.
  if (gamma * mu > pmin) L = std::max(phi, phi * gamma * mu / pmin);
  double O, N;
  backoff(&L, primalstep, dualstep, &O, &N);
  // A failing cone is tested again with a tenfold back-off, and c advances only once it passes.
  // The cap at 0.5 ends the loop.
  for (int c = 0; c < C && L < 0.5;) {
    const double P = conedet(work, c, O, conedx), Q = conedet(work, c, N, conedz);
    if (gamma * mu > std::sqrt(std::max(P * Q, 0.0))) {
      L *= 10;
      backoff(&L, primalstep, dualstep, &O, &N);
    } else {
      c++;
    }
  }
  if (work->kappa > 0)
    while (L < 0.5 && gamma * mu > (N * dkappa + work->kappa) * (O * dtau + work->tau)) {
      L *= 10;
      backoff(&L, primalstep, dualstep, &O, &N);
    }
  double ps = O, ds_ = N;
  if (K > 0) {
    // Cones get an extra margin from the boundary: O = 0.99 becomes 0.989, and O = 0.3 becomes
    // 0.27. The two formulas meet at 0.5, and a full step stays 1.
    ps = std::max(0.9 * O, 1 - 1.1 * (1 - O));
    ds_ = std::max(0.9 * N, 1 - 1.1 * (1 - N));
  }

  double x2 = 0, z2 = 0, xmax = 0, zmax = 0;
  for (int j = 0; j < nm; j++) {
    double xj = work->x[j] + ps * dx[j], zj = work->z[j] + ds_ * dz[j];
    // Only entries with a lower bound are kept positive, as later divisions by x need; free
    // columns may take either sign. The cone part written here is replaced further down.
    if (type[j] & 1) {
      xj = std::max(xj, 1e-30);
      zj = std::max(zj, 1e-30);
    }
    work->x[j] = xj;
    work->z[j] = zj;
    x2 += xj * xj;
    z2 += zj * zj;
    xmax = std::max(xmax, std::fabs(xj));
    zmax = std::max(zmax, std::fabs(zj));
  }
  for (int j = u0; j < u1; j++)
    if (type[j] & 2) {
      work->w[j] = std::max(work->w[j] + ps * dw[j], 1e-30);
      work->v[j] = std::max(work->v[j] + ds_ * dv[j], 1e-30);
    }
  for (int j = c0; j < c1; j++)
    if (conebounded(work, j)) {
      work->sc[j] = std::max(work->sc[j] + ps * ds[j], 1e-30);
      work->zc[j] = std::max(work->zc[j] + ds_ * dt[j], 1e-30);
    }
  for (int i = 0; i < m; i++) work->y[i] += ds_ * dy[i];
  const double taup = work->tau + ps * dtau, taud = work->tau + ds_ * dtaud;
  work->kappa += ps * dkappa;

  if (K > 0) {
    for (int j = 0; j < K; j++) {
      // Cone points are rebuilt from lambda plus the scaled step, not from the updated x and z.
      // The heads are corrected in the scaled space before mapping back, with the inverse scaling
      // for x and the forward one for z.
      work->conepnew[j] = static_cast<double>(work->conelambda[j] + static_cast<quad>(ps * conedx[j]));
      work->conednew[j] = static_cast<double>(work->conelambda[j] + static_cast<quad>(ds_ * conedz[j]));
    }
    for (int c = 0; c < C; c++) {
      const int b = work->conebeg[c], size = work->conebeg[c + 1] - b;
      pushheadintocone(size, work->conepnew + b);
      pushheadintocone(size, work->conednew + b);
    }
    for (int j = 0; j < K; j++) {
      work->x[j] = work->conepnew[j];
      work->z[j] = work->conednew[j];
    }
    applyconescale(work, -1, work->x);
    applyconescale(work, 1, work->z);
  }
  // The scaled dual point y / tau must not change: y = 4 with taud = 0.8 and taup = 1 becomes 5,
  // and both quotients are 5. conednew is rescaled too, so that it still matches z.
  if (taup != taud) {
    // The dual quantities moved with the dual tau; bring them to the primal one.
    const double r = taup / taud;
    for (int i = 0; i < m; i++) work->y[i] *= r;
    for (int j = 0; j < nm; j++) work->z[j] *= r;
    for (int j = 0; j < K; j++) work->conednew[j] *= r;
    for (int j = u0; j < u1; j++) work->v[j] *= r;
    for (int j = c0; j < c1; j++) work->zc[j] *= r;
  }
  work->tau = taup;
  work->xnorm2 = x2;
  work->znorm2 = z2;
  work->xmax = xmax;
  work->zmax = zmax;
  work->ynorm2 = dotprod(m, work->y, work->y);
  if (work->nfree > 0) {
    double f2 = 0;
    for (int j = 0; j < n; j++)
      if (type[j] == 0) f2 += work->x[j] * work->x[j];
    work->freexnorm = std::sqrt(f2);
    return work->freexnorm;
  }
  return work->kappa;
}

}  // namespace tvk
