// MIP form of piecewise-linear relations.
//
// y = f(x) is modelled only over x's bounds: the bounds cut the breakpoint
// list into a left end, the breakpoints strictly inside and a right end; an
// unbounded side becomes a ray along the outermost segment. Depending on
// how many breakpoints lie inside, the relation is one row, two bounds on
// y, a choice between two values (x fixed on a jump), a two-ray form or a
// lambda form with an SOS2 set; breakpoints that share an x value (jumps)
// are kept apart by SOS1 sets.
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "model/gctranslate.h"
#include "model/pending.h"
#include "presolve/prepmodel.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Breakpoints closer than this in x count as one x (a jump).
constexpr double JUMPTOL = 1e-6;

// One end of the modelled relation. For a ray (unbounded side) x is
// meaningless and y holds the slope of the outermost segment.
struct PwlEnd {
  bool ray;
  double x, y;
};

double lineat(const double *xs, const double *ys, int a, int b, double x) {
  return ys[a] + (ys[b] - ys[a]) * (x - xs[a]) / (xs[b] - xs[a]);
}

double slope(const double *xs, const double *ys, int a, int b) { return (ys[b] - ys[a]) / (xs[b] - xs[a]); }

bool vertical(const double *xs, int a, int b) { return xs[b] - xs[a] <= JUMPTOL; }

// The left end; *o receives the first breakpoint inside. A vertical
// first segment has no slope to extend: that side then ends at the first
// breakpoint (the caller raises x's bound onto it).
PwlEnd leftend(int n, const double *xs, const double *ys, double lb, bool lbinf, int *o) {
  *o = 1;
  bool vert = vertical(xs, 0, 1);
  if (lbinf && !vert) return {true, 0.0, slope(xs, ys, 0, 1)};
  if (lbinf || lb < xs[0] + JUMPTOL) return vert ? PwlEnd{false, xs[0], ys[0]} : PwlEnd{false, lb, lineat(xs, ys, 0, 1, lb)};
  int k = 1;
  while (k < n && !(xs[k] > lb - JUMPTOL)) k++;
  if (k < n && std::fabs(lb - xs[k]) < JUMPTOL) {
    *o = k + 1;
    return {false, xs[k], ys[k]};
  }
  if (k == n) k = n - 1;  // beyond the last breakpoint: extend the last segment
  *o = k;
  if (vertical(xs, k - 1, k)) return {false, xs[k], ys[k]};
  return {false, lb, lineat(xs, ys, k - 1, k, lb)};
}

// The right end, the mirror image; *v receives the last breakpoint inside.
PwlEnd rightend(int n, const double *xs, const double *ys, double ub, bool ubinf, int *v) {
  *v = n - 2;
  bool vert = vertical(xs, n - 2, n - 1);
  if (ubinf && !vert) return {true, 0.0, slope(xs, ys, n - 2, n - 1)};
  if (ubinf || ub >= xs[n - 1] - JUMPTOL)
    return vert ? PwlEnd{false, xs[n - 1], ys[n - 1]} : PwlEnd{false, ub, lineat(xs, ys, n - 2, n - 1, ub)};
  int j = n - 2;
  while (j >= 0 && !(xs[j] < ub + JUMPTOL)) j--;
  if (j < 0) {  // before the first breakpoint: extend the first segment
    *v = 0;
    if (vertical(xs, 0, 1)) return {false, xs[0], ys[0]};
    return {false, ub, lineat(xs, ys, 0, 1, ub)};
  }
  if (std::fabs(ub - xs[j]) < JUMPTOL) {
    *v = j - 1;
    return {false, xs[j], ys[j]};
  }
  *v = j;
  return {false, ub, lineat(xs, ys, j, j + 1, ub)};
}

// Keeps the one-time warning about tiny coefficients quiet for the rows of
// this relation: the zero coefficients they carry are expected.
struct QuietSmall {
  PendingConstrs *q;
  int32_t saved;
  explicit QuietSmall(PendingConstrs *c) : q(c), saved(c->smallwarned) { q->smallwarned = 1; }
  ~QuietSmall() { q->smallwarned = saved; }
};

// No breakpoint inside: the relation is one segment, a value range of y,
// or (x fixed on a jump) a choice between the two end values.
int pwlsegment(GcTranslate &t, int x, int y, int n, const double *xs, const double *ys, const PwlEnd &l,
               const PwlEnd &r) {
  double h = l.ray ? -INFINITY : l.x, hh = r.ray ? INFINITY : r.x;
  if (hh - h > JUMPTOL) {
    double s, c;
    if (l.ray) {
      s = l.y;
      c = ys[0] - s * xs[0];
    } else if (r.ray) {
      s = r.y;
      c = ys[n - 1] - s * xs[n - 1];
    } else {
      s = (r.y - l.y) / (r.x - l.x);
      c = l.y - l.x * s;
    }
    if (std::fabs(s) < 1e-13) s = 0.0;
    int cnt = 0;
    t.ia[cnt] = y;
    t.da[cnt++] = x == y ? 1.0 - s : 1.0;
    if (x != y && s != 0.0) {
      t.ia[cnt] = x;
      t.da[cnt++] = -s;
    }
    return gcaddrow(t, cnt, t.ia, t.da, '=', c);
  }
  if (std::fabs(l.y - r.y) < JUMPTOL) {
    if (int rc = gcraiselb(t.env, t.wm, y, &t.infeasible, std::fmin(l.y, r.y))) return rc;
    if (t.infeasible) return 0;
    return gclowerub(t.env, t.wm, y, &t.infeasible, std::fmax(l.y, r.y));
  }
  int mu = 0;
  if (int rc = gcaddcols(t, 2, 'C', nullptr, nullptr, &mu)) return rc;
  int ind[3] = {y, mu, mu + 1};
  double val[3] = {1.0, -l.y, -r.y};
  if (int rc = gcaddrow(t, 3, ind, val, '=', 0.0)) return rc;
  double one[2] = {1.0, 1.0};
  if (int rc = gcaddrow(t, 2, ind + 1, one, '=', 1.0)) return rc;
  return gcaddsos(t, 1, 2, ind + 1);
}

// Both sides unbounded around the one breakpoint o: x = x_o - l + r and
// y = y_o - t l + w r with at most one of the two rays in use.
int pwltworays(GcTranslate &t, int x, int y, const double *xs, const double *ys, int o, const PwlEnd &l,
               const PwlEnd &r) {
  int lam = 0;
  if (int rc = gcaddcols(t, 2, 'C', nullptr, nullptr, &lam)) return rc;
  int ind[3] = {x, lam, lam + 1};
  double val[3] = {1.0, 1.0, -1.0};
  if (int rc = gcaddrow(t, 3, ind, val, '=', xs[o])) return rc;
  ind[0] = y;
  val[1] = l.y;
  val[2] = -r.y;
  if (int rc = gcaddrow(t, 3, ind, val, '=', ys[o])) return rc;
  return gcaddsos(t, 1, 2, ind + 1);
}

// SOS1 sets over the columns that share an x: at a jump only one of them
// may carry weight, so y cannot slide along the vertical segment.
int pwljumps(GcTranslate &t, const double *xs, int o, int v, int lam, const PwlEnd &l, const PwlEnd &r) {
  int k = v - o + 1;
  int start = 0;  // position of the group's first column (0 = the left end)
  double first = l.ray ? -INFINITY : l.x;
  auto close = [&](int end) -> int {  // group = positions start .. end - 1
    int size = end - start;
    if (size < 2) return 0;
    int members[3];
    for (int i = 0; i < 3 && i < size; i++) members[i] = lam + start + i;
    return gcaddsos(t, 1, size < 3 ? size : 3, members);
  };
  for (int i = 0; i < k; i++) {
    double xj = xs[o + i];
    if (xj > first + JUMPTOL) {
      if (int rc = close(i + 1)) return rc;
      start = i + 1;
      first = xj;
    }
  }
  bool joins = !r.ray && r.x <= first + JUMPTOL;
  return close(joins ? k + 2 : k + 1);
}

// k + 2 columns lambda_L, lambda_o .. lambda_v, lambda_R, one SOS2 set
// over them in order; a ray column takes no part in the convexity row.
int pwllambda(GcTranslate &t, int x, int y, const double *xs, const double *ys, int o, int v, const PwlEnd &l,
              const PwlEnd &r) {
  int k = v - o + 1;
  int lam = 0;
  if (int rc = gcaddcols(t, k + 2, 'C', nullptr, nullptr, &lam)) return rc;
  int *ind = t.ia;
  double *val = t.da;
  // x row: x + a_L lambda_L - sum x_j lambda_j + a_R lambda_R = 0.
  ind[0] = x;
  val[0] = 1.0;
  for (int i = 0; i < k + 2; i++) ind[i + 1] = lam + i;
  val[1] = l.ray ? 1.0 : -l.x;
  for (int i = 0; i < k; i++) val[i + 2] = -xs[o + i];
  val[k + 2] = r.ray ? -1.0 : -r.x;
  if (int rc = gcaddrow(t, k + 3, ind, val, '=', 0.0)) return rc;
  // y row: y + b_L lambda_L - sum y_j lambda_j - w lambda_R = 0.
  ind[0] = y;
  val[1] = l.ray ? l.y : -l.y;
  for (int i = 0; i < k; i++) val[i + 2] = -ys[o + i];
  val[k + 2] = -r.y;
  if (int rc = gcaddrow(t, k + 3, ind, val, '=', 0.0)) return rc;
  // Convexity over the columns that are not rays.
  int cnt = 0;
  for (int i = 0; i < k + 2; i++) {
    if ((i == 0 && l.ray) || (i == k + 1 && r.ray)) continue;
    ind[cnt] = lam + i;
    val[cnt++] = 1.0;
  }
  if (int rc = gcaddrow(t, cnt, ind, val, '=', 1.0)) return rc;
  for (int i = 0; i < k + 2; i++) ind[i] = lam + i;
  if (int rc = gcaddsos(t, 2, k + 2, ind)) return rc;
  return pwljumps(t, xs, o, v, lam, l, r);
}

}  // namespace

int gctranslatepwl(GcTranslate &t, int x, int y, int n, const double *xs, const double *ys, double lb, double ub) {
  PresolveModel *wm = t.wm;
  if (!wm->globalopt) {
    setmodelerror(t.model, TVK_ERROR_NOT_FOR_MIP, 1, "PWL functions cannot be handled in local optimization");
    return TVK_ERROR_NOT_FOR_MIP;
  }
  if (n < 2) return TVK_ERROR_INVALID_ARGUMENT;
  QuietSmall quiet(t.cons);
  double inf = t.env->TORV_PAR_INFBOUND;
  bool lbinf = lb <= -inf, ubinf = ub >= inf;
  int o = 0, v = 0;
  PwlEnd l = leftend(n, xs, ys, lb, lbinf, &o);
  PwlEnd r = rightend(n, xs, ys, ub, ubinf, &v);
  // An end placed on a breakpoint beyond x's bound (a vertical outermost
  // segment) narrows x's range to the modelled part; every form below
  // assumes x lies between the ends.
  if (!l.ray && l.x > lb + JUMPTOL) {
    if (int rc = gcraiselb(t.env, wm, x, &t.infeasible, l.x)) return rc;
    if (t.infeasible) return 0;
  }
  if (!r.ray && r.x < ub - JUMPTOL) {
    if (int rc = gclowerub(t.env, wm, x, &t.infeasible, r.x)) return rc;
    if (t.infeasible) return 0;
  }
  if (v < o) return pwlsegment(t, x, y, n, xs, ys, l, r);
  if (v == o && l.ray && r.ray) return pwltworays(t, x, y, xs, ys, o, l, r);
  return pwllambda(t, x, y, xs, ys, o, v, l, r);
}

}  // namespace tvk
