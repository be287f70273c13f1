// Outer approximation of quadratic rows. A row g(x) <= b violated at a
// point gets the tangent of g there (or of sqrt g for a pure convex
// quadratic part), or, when its first term is a concave square or a
// product, the tangent at a point of the row's boundary; the cut is then
// moved along its normal onto the boundary while that deepens it. Rows of
// a recognised form get their own secants and tangents.
#include "cuts/qcouter.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int CUT_QC = CUT_QCOUTER;

// A sparse accumulator: QC_EMPTY marks a column not yet seen, and each column enters touched once,
// on its first hit. A list of one slot per column is therefore long enough.
inline void accadd(double *acc, int32_t *touched, int *nt, int j, double v) {
  if (acc[j] == QC_EMPTY) {
    touched[(*nt)++] = j;
    acc[j] = v;
  } else {
    acc[j] += v;
  }
  // A sum that lands exactly on the marker is set to 0, otherwise the next hit would list the
  // column a second time.
  if (acc[j] == QC_EMPTY) acc[j] = 0;
}

// Reads the accumulator out into the cut (entries above 1e-10) and resets
// it; the sum of every touched coefficient times p.
double readout(double *acc, const int32_t *touched, int nt, const double *p, QcCut *cut) {
  double s = 0;
  cut->cnt = 0;
  for (int k = 0; k < nt; k++) {
    int j = touched[k];
    double c = acc[j];
    acc[j] = QC_EMPTY;
    // The product is summed before the size filter, so a coefficient too small to be stored still
    // counts in the returned right-hand side.
    s += c * p[j];
    if (std::fabs(c) > 1e-10) {
      cut->ind[cut->cnt] = j;
      cut->val[cut->cnt++] = c;
    }
  }
  return s;
}

double maxabs(const QcCut *cut) {
  double m = 0;
  for (int k = 0; k < cut->cnt; k++) m = std::max(m, std::fabs(cut->val[k]));
  return m;
}

double activity(const QcCut *cut, const double *x) {
  double a = 0;
  for (int k = 0; k < cut->cnt; k++) a += cut->val[k] * x[cut->ind[k]];
  return a;
}

// Dividing by the largest coefficient makes the violation independent of the cut's scale. It is
// positive when x breaks the cut, and the floor 1e-10 keeps an empty cut from dividing by zero.
void setrelviol(QcCut *cut, const double *x) {
  cut->relviol = (activity(cut, x) - cut->rhs) / std::max(1e-10, maxabs(cut));
}

// Adds v to the coefficient of column j, appending it when absent.
void mergeentry(QcCut *cut, int j, double v) {
  for (int k = 0; k < cut->cnt; k++)
    if (cut->ind[k] == j) {
      cut->val[k] += v;
      return;
    }
  cut->ind[cut->cnt] = j;
  cut->val[cut->cnt++] = v;
}

// Compacts in place: the write position w never passes the read position k, so no entry is
// overwritten before it is read.
void dropsmall(QcCut *cut) {
  int w = 0;
  for (int k = 0; k < cut->cnt; k++)
    if (std::fabs(cut->val[k]) > 1e-10) {
      cut->ind[w] = cut->ind[k];
      cut->val[w++] = cut->val[k];
    }
  cut->cnt = w;
}

// Squared Euclidean distance from x to the cut's hyperplane. The sign is lost, so a point that
// satisfies the cut also gets a positive value; an empty cut gives 0.
double sqdist(const QcCut *cut, const double *x) {
  double n2 = 0;
  for (int k = 0; k < cut->cnt; k++) n2 += cut->val[k] * cut->val[k];
  double v = activity(cut, x) - cut->rhs;
  return n2 > 0 ? v * v / n2 : 0;
}

// Column c of a concave first term on the wrong side of zero at p.
bool wrongside(int c, const double *p, const double *lb, const double *ub) {
  return (p[c] <= 0 && lb[c] >= 0) || (p[c] >= 0 && ub[c] <= 0);
}

// Moves the cut along its normal onto the row's boundary and takes the
// tangent there while it is at least 5% deeper in squared distance.
void refinecut(Env *env, const double *lb, const double *ub, const QRowView &row, int kind, const double *xbar,
               double *wpt, double *acc, int32_t *touched, QcCut *cut, QcCut *trial) {
  double D = sqdist(cut, xbar);
  for (int step = 0; step < 5 && cut->cnt > 0; step++) {
    // Along xbar + lam * a the row's value is g(xbar) + lam T + lam^2 S, so the boundary lies at
    // the roots of S lam^2 + T lam + K = 0. For x^2 <= 1 at xbar = 2 with a = 4: K = 3, T = 16, S
    // = 16, disc = 64, lam = -0.25, and the point is 2 - 0.25 * 4 = 1.
    double K = qrowvalue(row, xbar) - row.b;
    // T = grad g(xbar) . d and S = sum q d_i d_j for d = a.
    int nt = 0;
    qrowgradient(row.nlin, row.lind, row.lval, row.nq, row.qi, row.qj, row.qv, xbar, acc, touched, &nt);
    double T = 0;
    for (int k = 0; k < cut->cnt; k++)
      if (acc[cut->ind[k]] != QC_EMPTY) T += acc[cut->ind[k]] * cut->val[k];
    // The gradient has to leave the accumulator before the cut's coefficients go in, since both
    // use the same array and dof would otherwise read gradient values for columns the cut lacks.
    for (int k = 0; k < nt; k++) acc[touched[k]] = QC_EMPTY;
    // d on the row's columns through the accumulator.
    for (int k = 0; k < cut->cnt; k++) acc[cut->ind[k]] = cut->val[k];
    auto dof = [&](int j) { return acc[j] == QC_EMPTY ? 0.0 : acc[j]; };
    double S = 0;
    for (int t = 0; t < row.nq; t++) S += row.qv[t] * dof(row.qi[t]) * dof(row.qj[t]);
    double disc = T * T - 4 * S * K;
    // Besides a missing real root, this stops where S hardly matters: sqrt(disc) is then almost
    // |T|, and the root formula would divide a cancelled difference by a tiny number.
    bool stop = disc < 0 || std::fabs(S) < 1e-10 || std::fabs(K * S) < 1e-10 * T * T;
    double lam = 0;
    if (!stop) {
      lam = S > 0 ? (std::sqrt(disc) - T) / (2 * S) : -(T + std::sqrt(disc)) / (2 * S);
      // Only a negative step goes on, because the normal points towards growing violation. The
      // negated comparison also stops on a NaN.
      stop = !(lam < 0);
    }
    if (!stop && kind != 0)
      stop = wrongside(row.qi[0], xbar, lb, ub) || wrongside(row.qj[0], xbar, lb, ub);
    if (!stop) {
      // Only the row's own columns of wpt are written; the other entries keep whatever an earlier
      // row left there, so wpt may be read through this row alone.
      for (int k = 0; k < row.nlin; k++) wpt[row.lind[k]] = xbar[row.lind[k]] + lam * dof(row.lind[k]);
      for (int t = 0; t < row.nq; t++) {
        wpt[row.qi[t]] = xbar[row.qi[t]] + lam * dof(row.qi[t]);
        wpt[row.qj[t]] = xbar[row.qj[t]] + lam * dof(row.qj[t]);
      }
    }
    // The accumulator is emptied before any of the returns below, as the caller's next use expects
    // every entry to be QC_EMPTY.
    for (int k = 0; k < cut->cnt; k++) acc[cut->ind[k]] = QC_EMPTY;
    if (stop) return;
    if (kind != 0 && (wrongside(row.qi[0], wpt, lb, ub) || wrongside(row.qj[0], wpt, lb, ub))) return;
    // The trial's right-hand side is grad . wpt, which is the tangent of g <= b only where g(wpt)
    // = b. A point that rounding left further off than a tenth of the tolerance is therefore
    // refused.
    if (!(std::fabs(row.b - qrowvalue(row, wpt)) <= env->FeasibilityTol / 10)) return;
    nt = 0;
    qrowgradient(row.nlin, row.lind, row.lval, row.nq, row.qi, row.qj, row.qv, wpt, acc, touched, &nt);
    trial->rhs = readout(acc, touched, nt, wpt, trial);
    double n2 = 0;
    for (int k = 0; k < trial->cnt; k++) n2 += trial->val[k] * trial->val[k];
    if (trial->cnt == 0 || n2 < 1e-10) return;
    double D2 = sqdist(trial, xbar);
    if (D2 < 1.05 * D) return;
    // The entries are copied rather than the pointers exchanged, because the result must end up in
    // the arrays the caller handed in.
    std::copy(trial->ind, trial->ind + trial->cnt, cut->ind);
    std::copy(trial->val, trial->val + trial->cnt, cut->val);
    cut->cnt = trial->cnt;
    cut->rhs = trial->rhs;
    D = D2;
  }
}

}  // namespace

double qrowvalue(const QRowView &row, const double *x) {
  double g = 0;
  for (int k = 0; k < row.nlin; k++) g += row.lval[k] * x[row.lind[k]];
  // Each stored term counts once, as q * x_i * x_j; an off-diagonal product is not doubled.
  for (int t = 0; t < row.nq; t++) g += row.qv[t] * x[row.qi[t]] * x[row.qj[t]];
  return g;
}

void qrowgradient(int nlin, const int32_t *lind, const double *lval, int nq, const int32_t *qi, const int32_t *qj,
                  const double *qv, const double *x, double *acc, int32_t *touched, int *ntouched) {
  for (int k = 0; k < nlin; k++) accadd(acc, touched, ntouched, lind[k], lval[k]);
  for (int t = 0; t < nq; t++) {
    accadd(acc, touched, ntouched, qi[t], qv[t] * x[qj[t]]);
    // A square term hits the same column twice, which yields the factor 2 of its derivative: q = 3
    // at x = 2 adds 6 and 6, in all 12.
    accadd(acc, touched, ntouched, qj[t], qv[t] * x[qi[t]]);
  }
}

int qctangentcut(Env *env, const double *lb, const double *ub, const QRowView &row, double tau, const double *xbar,
                 double *wpt, double *acc, int32_t *touched, QcCut *cut) {
  cut->cnt = 0;
  if (row.nq == 0) return 0;
  // e is the row's slack, negative when violated; 1 and 2 below are the kinds whose first term is
  // a concave square or a product.
  double e = row.b - qrowvalue(row, xbar);
  if (!(e <= -tau)) return 0;
  int i0 = row.qi[0], j0 = row.qj[0];
  double q0 = row.qv[0];
  int kind = i0 == j0 ? (q0 >= 0 ? 0 : 1) : 2;
  // The first term of those two kinds stays out of the gradient at xbar. Its own coefficients are
  // merged in later, taken at a boundary point instead of at xbar.
  int skip = kind == 0 ? 0 : 1;
  int nt = 0;
  qrowgradient(row.nlin, row.lind, row.lval, row.nq - skip, row.qi + skip, row.qj + skip, row.qv + skip, xbar, acc,
               touched, &nt);
  double s = readout(acc, touched, nt, xbar, cut);
  if (kind == 0) {
    cut->rhs = s + e;
    if (row.nlin == 0 && row.b >= 1e-10) {
      double t = std::sqrt(row.b - e);
      // Linearises sqrt(g) <= sqrt(b) and multiplies by 2t, which keeps the coefficients and
      // lowers the right-hand side. For x^2 <= 1 at 2 the plain tangent is 4x <= 5, this one 4x <=
      // 8 + 4 * (1 - 2) = 4.
      cut->rhs = s + 2 * t * (std::sqrt(row.b) - t);
    }
  } else if (kind == 1) {
    double xj = xbar[j0], h;
    if (xj >= 0) {
      // Moves the column alone until the row is tight, with the other columns left at xbar. For
      // -x^2 + y^2 <= 0 at x = 3, y = 5: e = -16, h = sqrt(16 + 9) = 5, and the cut becomes 10y -
      // 10x <= 50 - 50 = 0.
      h = std::sqrt(e / q0 + xj * xj);
    } else {
      double e2 = e - q0 * xj * xj;
      if (!(e2 <= -1e-10)) return cut->cnt = 0;
      h = std::sqrt(e2 / q0);
    }
    mergeentry(cut, j0, 2 * q0 * h);
    dropsmall(cut);
    cut->rhs = s + 2 * q0 * h * h;
  } else {
    // A column with a negative lower bound is mirrored, so the work below is done on u = s * x in
    // the non-negative quadrant; a point on the other side is clipped to 0.
    double si = lb[i0] < -1e-10 ? -1 : 1, sj = lb[j0] < -1e-10 ? -1 : 1;
    double ui = std::max(si * xbar[i0], 0.0), uj = std::max(sj * xbar[j0], 0.0);
    double w = q0 * si * sj;
    // The slack with the true product replaced by that of the clipped point. If clipping alone
    // removes the violation, no cut is made.
    double f = e + q0 * xbar[i0] * xbar[j0] - w * ui * uj;
    if (f > -1e-10) return cut->cnt = 0;
    // From here f is the value the product pi * pj must take to make the row tight with the other
    // terms at xbar.
    f = f / w + ui * uj;
    if (f < 0) return cut->cnt = 0;
    double pi, pj;
    if (ui < 0.001 && uj < 0.001) {
      pi = pj = std::sqrt(f);
    } else if (ui >= 0.001 && uj >= 0.001) {
      // Scales both factors alike. For -x y + z^2 <= 0 at x = 1, y = 4, z = 3: f = 9, k = 1.5, so
      // the point is (1.5, 6) and the cut 6z - 6x - 1.5y <= 0, violated by 6.
      double k = std::sqrt(f / (ui * uj));
      pi = ui * k;
      pj = uj * k;
    } else if (ui <= uj) {
      // With one factor near zero scaling would not do, so both grow by about the same amount: pj
      // solves pj (pj - uj) = f. For uj = 3, f = 4 this gives pj = 4 and pi = 1.
      pj = uj / 2 + std::sqrt(uj * uj / 4 + f);
      pi = f / pj;
    } else {
      pi = ui / 2 + std::sqrt(ui * ui / 4 + f);
      pj = f / pi;
    }
    mergeentry(cut, i0, si * w * pj);
    mergeentry(cut, j0, sj * w * pi);
    cut->rhs = s + 2 * w * pi * pj;
    dropsmall(cut);
  }
  if (cut->cnt == 0) return 0;
  // The trial cut lives past the end of the cut's own arrays' first half.
  int n = 0;
  // n is one more than the row's highest column, hence a bound on the cut's entries. The caller's
  // ind and val must hold 2n entries, as the trial cut starts at n.
  for (int k = 0; k < row.nlin; k++) n = std::max(n, row.lind[k] + 1);
  for (int t = 0; t < row.nq; t++) n = std::max({n, row.qi[t] + 1, row.qj[t] + 1});
  QcCut trial{0, cut->ind + n, cut->val + n, 0, 0};
  refinecut(env, lb, ub, row, kind, xbar, wpt, acc, touched, cut, &trial);
  setrelviol(cut, xbar);
  return 1;
}

int qcspecialcut(const double *lb, const char *types, const int32_t *linked, const QRowView &row, const double *x,
                 int code, int root, QcCut *cut) {
  cut->cnt = 0;
  cut->rhs = 0;
  // Appends without looking for duplicates, so the columns of one special cut must be distinct.
  auto put = [&](int j, double v) {
    cut->ind[cut->cnt] = j;
    cut->val[cut->cnt++] = v;
  };
  switch (code) {
    case 1:
    case 2: {
      if (row.nlin < 2) return 0;
      int y = row.lind[0], w = row.lind[1];
      double h = -row.lval[1], a, r;
      if (types[w] == 'C') {
        double m = 1 + h * x[w];
        if (m == 0) return 0;
        // Slope and intercept of the tangent of phi(w) = h w / (1 + h w) at x[w], as y + a w <= r.
        a = -h / (m * m);
        r = h * x[w] / m - h * x[w] / (m * m);
      } else {
        auto phi = [h](double v) { return h * v / (1 + h * v); };
        double k = std::max(std::floor(x[w]), 0.0);
        // For an integer w the secant through k and k + 1 replaces the tangent. With h = 1 and
        // x[w] = 1.5: phi(1) = 1/2, phi(2) = 2/3, so a = -1/6, r = 1/3, and the cut meets phi at
        // both integers.
        a = phi(k) - phi(k + 1);
        r = phi(k) + a * k;
      }
      put(y, 1);
      put(w, a);
      if (code == 2) {
        int z = linked ? linked[y] : -1;
        if (z < 0) return 0;
        // The constant moves onto the linked column, which turns y + a w <= r into y + a w <= r z.
        // Without a link the 0 returned is what counts, as cut->cnt is no longer 0 by then.
        put(z, -r);
        r = 0;
      }
      cut->rhs = r;
      break;
    }
    case 4: {
      // x y >= r > 0: the secant of r / x through the integers around x.
      // Both columns must be non-negative, else x y >= r also holds with
      // both negative and neither x >= 1 nor the secant is valid.
      if (row.nq < 1) return 0;
      int xc = row.qi[0], yc = row.qj[0];
      // The integer column has to act as x. The product's coefficient is not read, so this code
      // relies on its being -1.
      if (types[xc] == 'C') std::swap(xc, yc);
      double r = -row.b;
      if (types[xc] == 'C' || !(r > 0) || lb[xc] < 0 || lb[yc] < 0) return 0;
      double k = x[xc];
      if (k < 1) {
        // An integer x >= 0 with a positive product cannot be 0, hence x >= 1.
        put(xc, -1);
        cut->rhs = -1;
      } else {
        k = std::floor(k);
        put(yc, -1);
        // For r = 6 and x = 2.5, k = 2 and the cut is -y - x <= -5: it asks y >= 3 at x = 2 and y
        // >= 2 at x = 3, exactly 6 / x at both.
        put(xc, r * (1 / (k + 1) - 1 / k));
        cut->rhs = -r * (1 / (k + 1) + 1 / k);
      }
      break;
    }
    case 5:
    case 6: {
      if (row.nq < 1 || row.nlin < 1) return 0;
      int xc = row.qi[0], y = row.lind[0];
      double m = row.qv[0], o = x[xc];
      if (root) {
        if (x[xc] < 1e-6 || x[y] < 1e-6) return 0;
        // The ray from the origin through (x, y) meets y = m x^2 at this x, so the cut is taken
        // there instead of at the point's own x.
        o = x[y] / (m * x[xc]);
      }
      double a, r;
      if (types[xc] == 'C') {
        a = 2 * m * o;
        r = m * o * o;
      } else {
        double k = std::floor(o);
        // Secant of m x^2 through k and k + 1. For m = 2, k = 1 it is y >= 6x - 4, which gives 2
        // at x = 1 and 8 at x = 2.
        a = m * (2 * k + 1);
        r = m * k * (k + 1);
      }
      put(y, -1);
      put(xc, a);
      if (code == 6) {
        int z = linked ? linked[xc] : -1;
        if (z < 0) return 0;
        put(z, -r);
        r = 0;
      }
      cut->rhs = r;
      break;
    }
    case 8: {
      if (row.nq < 2) return 0;
      int xc = row.qi[0], yc = row.qj[0], z = row.qj[1];
      double u = row.qv[1];
      double t = std::max(lb[xc], 0.0), l = std::max(lb[yc], 0.0);
      double X = std::max(x[xc], t), Y = std::max(x[yc], l), P, Q;
      // (P, Q) is put on the curve P Q = u, by scaling both coordinates or else by keeping the
      // larger one and solving for the other.
      if (X >= 0.001 && Y >= 0.001 && u > std::max(X, Y)) {
        double k = std::sqrt(u / (X * Y));
        P = X * k;
        Q = Y * k;
      } else if (X < Y) {
        P = u / Y;
        Q = Y;
      } else {
        if (X <= 0) return 0;  // both at zero: no tangent point
        P = X;
        Q = u / X;
      }
      put(xc, -Q);
      put(yc, -P);
      // At z = 1 the cut reads Q x + P y >= 2u, the tangent of x y = u at (P, Q); at z = 0 it
      // reads Q x + P y >= Q t + P l, which the lower bounds imply. With u = 4, x = y = 1 and zero
      // bounds, P = Q = 2 and the cut is 2x + 2y >= 8z.
      put(z, 2 * u - Q * t - P * l);
      cut->rhs = -(Q * t + P * l);
      break;
    }
    default:
      return 0;
  }
  dropsmall(cut);
  if (cut->cnt == 0) return 0;
  setrelviol(cut, x);
  return 1;
}

namespace {

struct QcSep {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  const double *lb, *ub;
  int flag;
  double *work;
  WorkCounter *counter;
  int added = 0;
};

// The view points into the problem data and copies nothing, so it is usable only while those
// arrays stand.
QRowView rowof(const ProblemData *pd, int r) {
  int lb0 = pd->qclbeg[r], q0 = pd->qcqbeg[r];
  return QRowView{pd->qclbeg[r + 1] - lb0, pd->qclind + lb0, pd->qclval + lb0, pd->qcqbeg[r + 1] - q0,
                  pd->qcqrow + q0,         pd->qcqcol + q0, pd->qcqval + q0, pd->qcrhs[r]};
}

// Cuts go to the node when there is one and to the cut pool otherwise. Only the node route counts
// in added; the caller gets the pool's number from its size.
int handover(QcSep &S, const QcCut &cut) {
  if (S.node) {
    if (int rc = addsepcut(S.node, cut.cnt, cut.ind, cut.val, '<', CUT_QC, 1, 0, cut.rhs, 1.0, S.flag, S.counter))
      return rc;
    S.added++;
    return 0;
  }
  return addpoolcut(S.mip, cut.cnt, cut.ind, cut.val, '<', CUT_QC, 1, 0, cut.rhs, S.flag, 0, 0, nullptr, S.counter);
}

// The multiplier mu that puts mu x on the row's value b + 1000 (1000 when
// b < 0).
double scaledpoint(const QRowView &row, const double *x) {
  double L = 0, Q = 0;
  for (int k = 0; k < row.nlin; k++) L += row.lval[k] * x[row.lind[k]];
  for (int t = 0; t < row.nq; t++) Q += row.qv[t] * x[row.qi[t]] * x[row.qj[t]];
  // Solves Q mu^2 + L mu + F = 0. For x^2 <= 10 at x = 1e6, mu is about 3.18e-5 and mu x about
  // 31.8, whose square is 1010: still violated, but with moderate coefficients.
  double F = row.b >= 0 ? -row.b - 1000 : -1000;
  if (row.nq == 0 || std::fabs(Q) < 1e-10) return -F / L;
  double R = L * L - 4 * Q * F;
  if (R < 0) return 1;
  double mu = (std::sqrt(R) - L) / (2 * Q);
  if (mu < 0 || mu > 1) mu = (-L - std::sqrt(R)) / (2 * Q);
  return mu;
}

bool badlyscaled(const Env *env, const QcCut &cut) {
  if (std::fabs(cut.rhs) > 1e10) return true;
  double lim = env->NumericFocus == 0 ? 1e8 : env->NumericFocus == 1 ? 1e7 : 1e6;
  return maxabs(&cut) > lim;
}

// from and to must be different arrays: a column that occurs in several terms is written several
// times, and in place it would be multiplied by mu each time.
void setrowpoint(const QRowView &row, const double *from, double mu, double *to) {
  for (int k = 0; k < row.nlin; k++) to[row.lind[k]] = mu * from[row.lind[k]];
  for (int t = 0; t < row.nq; t++) {
    to[row.qi[t]] = mu * from[row.qi[t]];
    to[row.qj[t]] = mu * from[row.qj[t]];
  }
}

// The boundary point of mode 3: lambda x plus an optional shift on the
// first term's columns; false when the row is to be skipped.
bool boundarypoint(const QRowView &row, const double *x, const double *lb, const double *ub, double *p) {
  double Q = 0, L = 0;
  for (int k = 0; k < row.nlin; k++) L += row.lval[k] * x[row.lind[k]];
  for (int t = 0; t < row.nq; t++) Q += row.qv[t] * x[row.qi[t]] * x[row.qj[t]];
  // The row's value has to grow along the ray through x, by its quadratic part or, where that is
  // about zero, by its linear part.
  bool go = Q > 1e-6 || ((row.nq == 0 || (Q >= -1e-10 && Q <= 1e-6)) && L > 1e-6);
  if (!go) return false;
  double A = Q, B = L, C = -row.b, b = row.b;
  bool shift = false, check = false;
  int ci = -1, cj = -1;
  double di = 0, dj = 0;
  // Picks the direction in which the column has more room, +1 if ub exceeds -lb.
  auto dir = [&](int c) { return ub[c] > -lb[c] ? 1.0 : -1.0; };
  if (row.nq > 0) {
    int i0 = row.qi[0], j0 = row.qj[0];
    double q0 = row.qv[0];
    if (i0 == j0 && q0 < 0) {
      if (ub[i0] - lb[i0] >= 1e-10) {
        check = shift = true;
        ci = i0;
        double sg = dir(i0), rt = std::sqrt(std::max(b / q0, 0.0));
        // Sized so that the shift alone lies strictly inside the row, which makes C negative and,
        // for A > 0, gives the equation below a positive root. For q0 = -1, b = -4: rt = 2, di = 4
        // in size, C = -16 + 4 = -12.
        di = (b > 0 || 2 * rt < 1) ? sg : 2 * sg * rt;
        C = q0 * di * di - b;
        B = L + 2 * q0 * x[i0] * di;
      }
    } else if (i0 != j0) {
      if (ub[i0] - lb[i0] >= 1e-10 && ub[j0] - lb[j0] >= 1e-10) {
        check = true;
        double aii = 0, ajj = 0;
        for (int t = 1; t < row.nq; t++)
          if (row.qi[t] == row.qj[t]) {
            if (row.qi[t] == i0) aii += row.qv[t];
            if (row.qi[t] == j0) ajj += row.qv[t];
          }
        if (aii == 0 && ajj != 0) {
          std::swap(i0, j0);
          std::swap(aii, ajj);
        }
        double si = dir(i0), sj = dir(j0), c = q0 * si * sj;
        // No shift if the two columns' own quadratic block cannot go negative in the chosen
        // direction, or if one of their squares is concave.
        if (!(aii < 0 || ajj < 0 || c >= 0 || q0 * q0 <= 4 * aii * ajj)) {
          shift = true;
          di = si;
          dj = sj;
          // The unit shift is kept if its value is already below b by more than 0.001; otherwise
          // the branches resize it so that its value becomes b - 1. With c = -1, b = -4 and no
          // squares, k = sqrt(5) gives -5.
          if (c + aii + ajj - b >= -0.001) {
            if (aii == 0) {
              double k = std::sqrt(std::max((b - 1) / c, 0.0));
              di = si * k;
              dj = sj * k;
            } else if (ajj == 0) {
              dj = sj * (b - 1 - aii) / c;
            } else {
              double D = c / std::sqrt(aii * ajj) + 2;
              if (D > -1e-10) {
                shift = false;
              } else {
                double k = std::sqrt(std::max((b - 1) / D, 0.0));
                di = si * k / std::sqrt(aii);
                dj = sj * k / std::sqrt(ajj);
              }
            }
          }
          if (shift) {
            ci = i0;
            cj = j0;
            C = aii * di * di + ajj * dj * dj + q0 * di * dj - b;
            B = L + 2 * aii * x[i0] * di + 2 * ajj * x[j0] * dj + q0 * (x[i0] * dj + x[j0] * di);
          }
        }
      }
    }
  }
  double lam;
  if (A <= 1e-6) {
    double v = B != 0 ? -C / B : 0;
    if (shift && v > 1e-10) {
      lam = v;
    } else {
      shift = false;
      // Goes past the boundary on purpose, v = 2 giving 2.9. For a convex row the tangent at p
      // with right-hand side grad . p still holds when g(p) >= b; it is only looser.
      lam = std::max(1.0, 1.2 * v + 0.5);
    }
  } else {
    double R = B * B - 4 * A * C;
    double l1 = R >= 0 ? (std::sqrt(R) - B) / (2 * A) : -1;
    if (R >= 0 && shift && l1 >= 0 && l1 <= 1e6) {
      lam = l1;
    } else {
      shift = false;
      if (B > 0) {
        lam = (R < 0 || l1 < 0) ? 1 : (l1 < 0.5 ? 1 : l1);
      } else {
        double v = -B / A;
        if (R < 0 || l1 < v) lam = v < 1 ? 1 : v;
        else lam = l1 < 0.5 ? 1 : l1;
      }
    }
  }
  setrowpoint(row, x, lam, p);
  if (shift) {
    if (ci >= 0) p[ci] += di;
    if (cj >= 0) p[cj] += dj;
  }
  // A, B and C cover the first product and the squares on its columns, not linear or other product
  // terms the shift touches. The finished point is therefore tested against the row itself.
  return !check || std::fabs(b - qrowvalue(row, p)) <= 1e-6;
}

}  // namespace

int sepqcouter(NodeHandle *node, MipWork *mip, const double *x, int mode, int flag, int *ncuts, double *work,
               double tau, double rho, double nu, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, nqc = pd->numqconstrs;
  if (nqc <= 0 || (mode != 2 && mode != 3)) return 0;
  QcSep S{node, mip, env, pd, getgloballb(mip), getglobalub(mip), flag, work, counter};
  size_t N = static_cast<size_t>(n) > 0 ? static_cast<size_t>(n) : 1;
  MipBuf<double> xc(env), acc(env), pt(env), val(env);
  MipBuf<int32_t> ind(env), touched(env);
  // ind and val get 2N entries for the trial cut of qctangentcut, and acc starts out entirely
  // QC_EMPTY as accadd requires.
  if (!xc.alloc(N, 0.0) || !acc.alloc(N, QC_EMPTY) || !pt.alloc(N, 0.0) || !val.alloc(2 * N, 0.0) ||
      !ind.alloc(2 * N, 0) || !touched.alloc(N, 0))
    return 10001;
  std::copy(x, x + n, xc.p);
  int poolbefore = mip->cutpool ? mip->cutpool->poollist.count : 0;
  int rc = 0;
  for (int r = 0; r < nqc && !rc; r++) {
    QRowView row = rowof(pd, r);
    int code = mip->qcspecial ? mip->qcspecial[r] : 0;
    QcCut cut{0, ind.p, val.p, 0, 0};
    if (mode == 2) {
      if (!(row.b - qrowvalue(row, xc.p) <= -tau)) continue;
      int made;
      if (code != 0) {
        made = qcspecialcut(S.lb, pd->vtype, mip->qclinked, row, xc.p, code, 0, &cut);
      } else {
        made = qctangentcut(env, S.lb, S.ub, row, tau, xc.p, pt.p, acc.p, touched.p, &cut);
        double slack = row.b - qrowvalue(row, xc.p);
        // Only a huge violation, beyond 1e10, together with extreme coefficients leads to a second
        // tangent at a scaled-down point. That cut's relviol is then measured at the scaled point,
        // not at x.
        if (made && cut.relviol >= rho && slack < std::min(-1e10, 1.1 * row.b) && badlyscaled(env, cut)) {
          double mu = scaledpoint(row, xc.p);
          MipBuf<double> sp(env);
          if (!sp.alloc(N, 0.0)) return 10001;
          setrowpoint(row, xc.p, mu, sp.p);
          made = qctangentcut(env, S.lb, S.ub, row, tau, sp.p, pt.p, acc.p, touched.p, &cut);
        }
      }
      // Longer cuts must be violated more: with nu = 0.01, a cut of 30 entries needs a relative
      // violation of 0.3.
      if (made && cut.relviol >= rho && cut.relviol >= cut.cnt * nu) rc = handover(S, cut);
    } else {
      // Mode 3 does not ask whether x violates the row; it places tangents where the ray through x
      // points.
      if (code != 0) {
        if (qcspecialcut(S.lb, pd->vtype, mip->qclinked, row, xc.p, code, 1, &cut)) rc = handover(S, cut);
        continue;
      }
      if (!boundarypoint(row, xc.p, S.lb, S.ub, pt.p)) continue;
      int nt = 0;
      qrowgradient(row.nlin, row.lind, row.lval, row.nq, row.qi, row.qj, row.qv, pt.p, acc.p, touched.p, &nt);
      cut.rhs = readout(acc.p, touched.p, nt, pt.p, &cut);
      if (cut.cnt > 0) rc = handover(S, cut);
    }
  }
  if (work) {
    double nz = pd->qcqbeg[nqc] + pd->qclbeg[nqc];
    *work += 5.0 * (nqc + n + nz);
  }
  if (!node && flag) *ncuts += (mip->cutpool ? mip->cutpool->poollist.count : 0) - poolbefore;
  else *ncuts += S.added;
  return rc;
}

int squarebilincut(double c, char sense, int nlin, const int32_t *lind, const double *lval, int xk, double r,
                   const double *x, double *work, QcCut *cut) {
  cut->cnt = 0;
  double sg;
  // sg turns the row into G x^2 + sg * lin <= H with G = |c|. An inequality whose square is
  // concave in that form has no valid tangent and is left; an equation can be read in the
  // direction that suits.
  if (sense == '<' && c > 0) sg = 1;
  else if (sense == '>' && c < 0) sg = -1;
  else if (sense == '=') sg = c > 0 ? 1 : -1;
  else return 0;
  double G = std::fabs(c), H = sg * r;
  double lin = 0;
  for (int e = 0; e < nlin; e++) lin += lval[e] * x[lind[e]];
  if (work) *work += 3.0 * nlin;
  if (!(G * x[xk] * x[xk] + sg * lin - H > 0.1)) return 0;
  // Tangent of G x^2 at x[xk], with the constant moved to the right. For x^2 - y <= 0 at x = 3, y
  // = 1 the violation is 8 and the cut is 6x - y <= 9.
  cut->rhs = G * x[xk] * x[xk] + H;
  for (int e = 0; e < nlin; e++) mergeentry(cut, lind[e], sg * lval[e]);
  // Merged rather than appended, since the squared column may also stand in the linear part.
  mergeentry(cut, xk, sg * 2 * c * x[xk]);
  dropsmall(cut);
  if (cut->cnt == 0) return 0;
  double amax = 0, amin = 1e300;
  for (int t = 0; t < cut->cnt; t++) {
    amax = std::max(amax, std::fabs(cut->val[t]));
    amin = std::min(amin, std::fabs(cut->val[t]));
  }
  // A cut whose coefficients span more than a factor 1e5 is given up for numerical reasons; the
  // assignment also clears the count.
  if (amax > 1e5 * amin) return cut->cnt = 0;
  setrelviol(cut, x);
  return 1;
}

int sepsquarebilincuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, double *work,
                       WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, nb = pd->numbilinear;
  if (nb <= 0) return 0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  MipBuf<double> val(env);
  MipBuf<int32_t> ind(env);
  // One entry more than the columns, for the squared column on top of a linear part.
  if (!val.alloc(static_cast<size_t>(n) + 1, 0.0) || !ind.alloc(static_cast<size_t>(n) + 1, 0)) return 10001;
  for (int k = 0; k < nb; k++) {
    int xk = pd->bilinvar1[k];
    if (xk != pd->bilinvar2[k]) continue;
    // The bilinear rows follow the quadratic ones in qcsense, hence the offset; without that array
    // the sense of the problem data applies.
    char sense = mip->qcsense ? mip->qcsense[pd->numqconstrs + k] : pd->bilinsense[k];
    int b0 = pd->bilinbeg[k];
    QcCut cut{0, ind.p, val.p, 0, 0};
    if (!squarebilincut(pd->bilincoef[k], sense, pd->bilinbeg[k + 1] - b0, pd->bilinind + b0, pd->bilinval + b0, xk,
                        pd->bilinrhs[k], x, work, &cut))
      continue;
    if (!iscutviolated(cut.cnt, cut.ind, cut.val, '<', lb, ub, x, cut.rhs, 0.001, 0)) continue;
    if (int rc = addsepcut(node, cut.cnt, cut.ind, cut.val, '<', CUT_QC, 1, 0, cut.rhs, 1.0, 0, counter)) return rc;
    (*ncuts)++;
  }
  return 0;
}

}  // namespace tvk
