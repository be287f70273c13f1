// The starting iterate of the interior-point method: a least-norm primal
// point, a dual point from the costs or a least-squares solve, and one
// positive shift for all primal and one for all dual bound pairs.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/numeric.h"
#include "barrier/barsolve.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// A cone's head entry can't be negative inside the cone, so a lower bound of 0 or less on it adds
// nothing and doesn't count; for the other members a lower bound above -1e30 does.
bool conebounded(const BarrierWork *w, int j) {
  const bool head = w->conebeg[w->coneof[j]] == j;
  return head ? w->lb[j] > 0 : w->lb[j] > -1e30;
}

// Signed root of twice the half-determinant of a cone vector.
double detroot(int size, const double *v) {
  // The sign is kept so that a vector outside the cone gives a negative value, which the shift
  // computation can read as a violation like a negative x.
  const double h = static_cast<double>(conehalfdet(size, v));
  return h > 0 ? std::sqrt(2 * h) : -std::sqrt(-2 * h);
}

double clampbig(double v) { return std::min(std::max(v, -1e10), 1e10); }

}  // namespace

void startdiagonal(BarrierWork *w) {
  const int n = w->cols, m = w->rows, K = w->nconecols;
  for (int j = 0; j < K; j++) {
    // With w = (1, 0, ...), the cone scaling 2ww' - J is the identity. This diagonal is its -J
    // part, -1 on the head and 1 elsewhere, and each entry is its own inverse. barrierstart sets
    // the matching conew.
    const double d = w->conebeg[w->coneof[j]] == j ? -1.0 : 1.0;
    w->diag[j] = w->diaginv[j] = d;
    w->conediag[j] = d;
    w->conediaginv[j] = static_cast<quad>(d);
  }
  for (int j = K; j < n; j++) {
    // Bit 1 marks a lower bound and bit 2 an upper one. Each adds 1 to the diagonal, so a boxed
    // column gets 2.
    const int t = w->boundtype[j] & 3;
    if (t == 3) {
      w->diag[j] = 2;
      w->diaginv[j] = 0.5;
    } else if (t != 0) {
      w->diag[j] = w->diaginv[j] = 1;
    } else {
      // A free column has no bound term; the large weight holds it near zero in the least-norm
      // solve and keeps the diagonal invertible.
      w->diag[j] = 1e6;
      w->diaginv[j] = 1e-6;
    }
  }
  // The slack of an '=' row gets 0 in both arrays, so diaginv is not a reciprocal there: the slack
  // drops out of the solves.
  for (int i = 0; i < m; i++) w->diag[n + i] = w->diaginv[n + i] = (w->boundtype[n + i] & 1) ? 1 : 0;
}

// Needs x when there is a quadratic diagonal, since the gradient is taken at x. With y = 0, z - v
// equals the gradient g on bounded columns: g = 6 on a boxed column gives z = 3, v = -3. Wrong
// signs are left for the shift to repair; a free column keeps g as dual residual.
void simpledualstart(BarrierWork *w) {
  const int n = w->cols, m = w->rows, K = w->nconecols;
  for (int i = 0; i < m; i++) w->y[i] = 0;
  for (int j = 0; j < n + m; j++) w->z[j] = 0;
  for (int j = 0; j < n; j++) w->v[j] = 0;
  for (int j = 0; j < K; j++) w->z[j] = w->obj[j];
  for (int j = K; j < n; j++) {
    const double g = w->obj[j] + (w->qdiag ? w->qdiag[j] * w->x[j] : 0);
    switch (w->boundtype[j] & 3) {
      case 3:
        w->z[j] = 0.5 * g;
        w->v[j] = -0.5 * g;
        break;
      case 1: w->z[j] = g; break;
      case 2: w->v[j] = -g; break;
      default: break;
    }
  }
}

void startshifts(Model *, BarrierWork *w, double *primalshift, double *dualshift) {
  const int n = w->cols, m = w->rows, K = w->nconecols, C = w->ncones;
  const unsigned char *type = w->boundtype;
  double pmin = 1e100, dmin = 1e100;
  auto see = [&](double p, double d) {
    pmin = std::min(pmin, p);
    dmin = std::min(dmin, d);
  };
  for (int c = 0; c < C; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    // The determinant doesn't change when the vector is negated, so the head entry is checked as
    // well.
    see(w->x[b], w->z[b]);
    see(detroot(size, w->x + b), detroot(size, w->z + b));
  }
  for (int j = K; j < n + m; j++)
    if (type[j] & 1) see(w->x[j], w->z[j]);
  for (int j = 0; j < n; j++)
    if (type[j] & 2) see(w->w[j], w->v[j]);
  for (int j = 0; j < K; j++)
    if (conebounded(w, j)) see(w->sc[j], w->zc[j]);
  // Example: pairs (x, z) = (-2, 1) and (4, 3) give pmin = -2 and dp = 3, so the smallest x
  // becomes 1. Without a violation, or without pairs, the shift is 1e-4.
  const double dp = std::max(-1.5 * pmin, 1e-4), dd = std::max(-1.5 * dmin, 1e-4);
  double S = 0, A = 0, B = 0;
  auto add = [&](double a, double b) {
    S += (dp + a) * (dd + b);
    A += dp + a;
    B += dd + b;
  };
  // The sums take one term per cone, plus the bounds of the other columns and the rows; bounds on
  // cone members count only in the minima above.
  for (int c = 0; c < C; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    add(detroot(size, w->x + b), detroot(size, w->z + b));
  }
  for (int j = K; j < n; j++) {
    if (type[j] & 1) add(w->x[j], w->z[j]);
    if (type[j] & 2) add(w->w[j], w->v[j]);
  }
  for (int i = 0; i < m; i++)
    if (type[n + i] & 1) add(w->x[n + i], w->z[n + i]);
  // Continuing the example with dd near 0: the shifted pairs (1, 1) and (7, 3) give S = 22, A = 8,
  // B = 4, hence P = 0.5 * 22 / 4 + 3 = 5.75 and D about 1.375.
  double P = B <= 0 ? 100 : 0.5 * S / B + dp;
  double D = A <= 0 ? 100 : 0.5 * S / A + dd;
  // For a pure LP the shift is raised to about the geometric mean of itself and the data size: P =
  // 4 with bmax = 100 becomes about 20.
  if (!w->qdiag && C == 0) {
    P = std::max(P, std::sqrt(1.0001 * P * w->bmax));
    D = std::max(D, std::sqrt(1.0001 * D * w->cmax));
  }
  double floor = w->startscale;
  // A startscale of 0 means the floor is chosen here; cones take precedence over a quadratic
  // diagonal.
  if (floor == 0) floor = w->careful ? 1000 : C > 0 ? 0.1 : w->qdiag ? 1000 : 0.1;
  *primalshift = std::max(P, floor);
  *dualshift = std::max(D, floor);
}

void pushintocone(int size, double *values, double shift) {
  for (int i = 0; i < size; i++) values[i] = clampbig(values[i]);
  const double h = static_cast<double>(conehalfdet(size, values));
  const double r = h > 0 ? std::sqrt(2 * h) : -std::sqrt(-2 * h);
  // A vector already deeper than the shift keeps its depth. For (5, 3) the root is 4, so shift 2
  // leaves the head at 5, while shift 6 raises it to sqrt(36 + 9), about 6.71.
  if (shift < r) shift = std::sqrt(2 * std::fabs(h));
  double s = shift * shift;
  for (int i = 1; i < size; i++) s += values[i] * values[i];
  values[0] = std::max(values[0], std::sqrt(std::max(s, 1e-30)));
  // With a tail near 1e10 a small shift is lost in rounding and the vector lands exactly on the
  // boundary; this nudge makes the determinant positive.
  if (conehalfdet(size, values) == 0) values[0] *= 1.0000000000001;
}

void startslacks(BarrierWork *w) {
  const int n = w->cols, K = w->nconecols;
  // May be negative at this stage: x = 7 with bound 5 gives -2, which startshifts then sees as a
  // violation.
  for (int j = 0; j < n; j++) w->w[j] = (w->boundtype[j] & 2) ? w->ub[j] - w->x[j] : 0;
  for (int j = 0; j < K; j++) {
    w->sc[j] = conebounded(w, j) ? w->x[j] - w->lb[j] : 0;
    w->zc[j] = 0;
  }
}

void leastsquaresdual(BarrierWork *w) {
  const int n = w->cols, m = w->rows, K = w->nconecols;
  const double *r = w->colres;
  for (int j = 0; j < n + m; j++) w->z[j] = 0;
  for (int j = 0; j < n; j++) w->v[j] = 0;
  for (int j = 0; j < K; j++) {
    w->z[j] = -r[j];
    if (w->boundtype[j] & 2) w->v[j] = r[j];
  }
  // The dual solve leaves g - A''*y = -D*r, with g the gradient. A boxed column has D = 2, so z =
  // -r and v = r give z - v = -2r exactly; with one bound D = 1 and a single dual carries it.
  for (int j = K; j < n; j++) {
    if (w->boundtype[j] & 1) w->z[j] = -r[j];
    if (w->boundtype[j] & 2) w->v[j] = r[j];
  }
  for (int i = 0; i < m; i++) w->z[n + i] = -r[n + i];
}

void shiftstart(Model *model, BarrierWork *w, double P, double D) {
  const int n = w->cols, m = w->rows, K = w->nconecols, C = w->ncones;
  if (C > 0) {
    if (model->env->TORV_PAR_SOCPBOUNDS != 3 && P == D) P *= 1.10323;
    for (int c = 0; c < C; c++) {
      const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
      pushintocone(size, w->x + b, P);
      pushintocone(size, w->z + b, D);
    }
  }
  // P and D must come from startshifts on this same point: they exceed its worst violation, so
  // every shifted entry ends positive and needs only the upper cap.
  for (int j = K; j < n + m; j++) {
    if (w->boundtype[j] & 1) {
      w->x[j] = std::min(w->x[j] + P, 1e10);
      w->z[j] = std::min(w->z[j] + D, 1e10);
    } else {
      w->x[j] = clampbig(w->x[j]);
    }
  }
  for (int j = 0; j < n; j++)
    if (w->boundtype[j] & 2) {
      // x and w both move up by P, so on a boxed column x + w exceeds the bound by 2P; the
      // iterations remove this as a residual.
      w->w[j] = std::min(w->w[j] + P, 1e10);
      w->v[j] = std::min(w->v[j] + D, 1e10);
    }
  for (int j = 0; j < K; j++)
    if (conebounded(w, j)) {
      w->sc[j] = std::min(w->sc[j] + P, 1e10);
      w->zc[j] = std::min(w->zc[j] + D, 1e10);
    }
  for (int i = 0; i < m; i++) w->y[i] = clampbig(w->y[i]);
  w->startscaleused = std::min(P, D);
  w->xnorm2 = dotprod(n + m, w->x, w->x);
}

int barrierstart(Model *model, BarrierWork *w, BarrierFactor *factor, WorkCounter *counter) {
  Env *env = model->env;
  const int n = w->cols, m = w->rows, K = w->nconecols, C = w->ncones;
  w->tau = 1;
  w->kappa = 0;
  startdiagonal(w);
  if (C > 0) {
    for (int j = 0; j < K; j++) w->conew[j] = 0;
    for (int c = 0; c < C; c++) {
      w->conescal[c] = 1;
      w->conew[w->conebeg[c]] = 1;
    }
    conerankone(model, w);
  }
  if (w->iterativemode <= 0) {
    worktimerstart(&w->timers[0], counter);
    const int st = numericfactor(model, w, factor, counter);
    worktimerstop(&w->timers[0], counter);
    if (st) return st;
    if (model->status != 1) return 0;
  }
  if (int limit = checklimits(env, counter)) {
    model->status = limit;
    return 0;
  }

  for (int j = 0; j < n + m; j++) w->colrhs[j] = 0;
  // With D = 2 and right-hand side -ub, a boxed column that no row pulls on solves to ub / 2, the
  // middle of its range, instead of 0.
  for (int j = w->ubfirst; j < w->ublast; j++)
    if (w->boundtype[j] & 2) w->colrhs[j] = -w->ub[j];
  if (int st = solvenewton(model, w, factor, w->x, w->dy, w->colrhs, w->rhs, counter)) return st;
  // Order matters: the slacks and the cost-based dual read the x just solved for, and the shifts
  // read all of them.
  startslacks(w);
  simpledualstart(w);
  double P, D;
  startshifts(model, w, &P, &D);

  const int mode = env->TORV_PAR_BARSTART;
  if (mode != 1) {
    for (int j = 0; j < n; j++) w->colrhs[j] = w->obj[j] + (w->qdiag ? w->qdiag[j] * w->x[j] : 0);
    for (int i = 0; i < m; i++) w->colrhs[n + i] = 0;
    if (int st = solvenewton(model, w, factor, w->colres, w->dy, w->colrhs, w->zerovec, counter)) return st;
    for (int i = 0; i < m; i++) w->y[i] = w->dy[i];
    leastsquaresdual(w);
    double P2, D2;
    startshifts(model, w, &P2, &D2);
    // Mode 2 forces the least-squares dual; otherwise it must need a smaller dual shift. P is
    // replaced too, because it depends on the duals through S and B.
    if (mode == 2 || D2 < D) {
      P = P2;
      D = D2;
    } else {
      // leastsquaresdual overwrote y, z and v, so the point that P and D belong to is rebuilt.
      simpledualstart(w);
    }
  }
  shiftstart(model, w, P, D);
  // Must follow the shift, which puts the cone vectors into the interior that the scaling needs.
  if (C > 0) initconescaling(w);
  worktimerstart(&w->timers[5], counter);
  barrierresidual(model, w, 1, counter);
  worktimerstop(&w->timers[5], counter);
  balancecompl(w);
  return 0;
}

int homogeneousstart(Model *model, BarrierWork *w, WorkCounter *counter) {
  // All these conditions together mean an early run still at its best residuals, so tau and kappa
  // stay untouched.
  if (w->pres <= w->minpres && w->dres <= w->mindres && w->complval <= 10 * w->mincompl && w->mu >= 10 &&
      w->iter <= 2)
    return 0;
  const int n = w->cols, m = w->rows;
  Env *env = model->env;
  if (!w->taucolx) w->taucolx = envzalloc<double>(env, static_cast<size_t>(n) + m);
  if (!w->taucoly) w->taucoly = envzalloc<double>(env, static_cast<size_t>(n) + m);
  if (!w->taucolw) w->taucolw = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!w->taucolx || !w->taucoly || !w->taucolw) return 10001;
  w->tau = 1;
  // Primal minus dual objective from the linear terms, including the bound duals; the floor of 1
  // below also covers a negative gap.
  double g = dotprod(n, w->obj, w->x) - dotprod(m, w->rhs, w->y);
  for (int j = w->ubfirst; j < w->ublast; j++)
    if (w->boundtype[j] & 2) g += w->v[j] * w->ub[j];
  for (int j = w->conelbfirst; j < w->conelblast; j++)
    if (conebounded(w, j)) g -= w->zc[j] * w->lb[j];
  g = std::max(g, 1.0);
  // Geometric mean of mu and the gap: mu = 4 and g = 9 give kappa = 6.
  w->kappa = w->mu > 0 ? std::sqrt(w->mu * g) : g;
  // The pair tau, kappa counts as one more complementarity pair.
  w->nu += 1;
  worktimerstart(&w->timers[5], counter);
  barrierresidual(model, w, 0, counter);
  worktimerstop(&w->timers[5], counter);
  return 0;
}

}  // namespace tvk
