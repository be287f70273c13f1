// Second-order-cone structure of a quadratic form: classification of its
// terms, the shifts and factorisations that bring a constraint to a cone,
// and the hyperbolic shape x*(1 + |d*z|) <= |d*z|.
#include "presolve/prepqccone.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "env/env.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int NOTCONVEX = TVK_ERROR_Q_NOT_PSD;
// Bounds of this size or beyond count as infinite, and the range helpers report an unbounded end
// as exactly this value.
constexpr double INF = 1e30;
// One unit in the last place below 1e-5.
constexpr double NEARTENTHOUSANDTH = 9.999999999999999e-6;

// A term lives in three parallel arrays, so every reordering has to move all three entries
// together.
void swapterm(int *rows, int *cols, double *vals, int a, int b) {
  std::swap(rows[a], rows[b]);
  std::swap(cols[a], cols[b]);
  std::swap(vals[a], vals[b]);
}

// The transform steps turn some terms round to put a shared column first; this restores row <=
// column before the terms go back to the caller.
void ordercols(int count, int *rows, int *cols) {
  for (int k = 0; k < count; k++)
    if (rows[k] > cols[k]) std::swap(rows[k], cols[k]);
}

// Range of a column shifted by s; infinite ends stay infinite.
void shiftedrange(double lb, double ub, double s, double *lo, double *hi) {
  *lo = lb > -INF ? lb - s : -INF;
  *hi = ub < INF ? ub - s : INF;
}

// Minimum and maximum of sum c_k * x_k + constant over the bounds.
void linearrange(int n, const int *idx, const double *coef, double constant, const double *lb, const double *ub,
                 double *lo, double *hi) {
  double l = constant, h = constant;
  // Infinite ends are flagged instead of added, since c * 1e30 is an ordinary number that could
  // cancel against another term.
  bool linf = false, hinf = false;
  for (int k = 0; k < n; k++) {
    double c = coef[k];
    // A negligible coefficient is skipped before its bounds are read, or an infinite bound would
    // make the whole range infinite.
    if (std::fabs(c) < 1e-13) continue;
    double a = lb[idx[k]], b = ub[idx[k]];
    double atlo = c > 0 ? a : b, athi = c > 0 ? b : a;
    if (atlo <= -INF || atlo >= INF) linf = true;
    else l += c * atlo;
    if (athi <= -INF || athi >= INF) hinf = true;
    else h += c * athi;
  }
  *lo = linf ? -INF : l;
  *hi = hinf ? INF : h;
}

}  // namespace

void freeconeform(Env *env, ConeForm **form) {
  if (!*form) return;
  envfreep(env, &(*form)->shifts);
  envfree(env, *form);
  *form = nullptr;
}

// Capacity and count go to zero with the arrays, so that a later leftover() sees no room and
// allocates again.
void freehomogterms(Env *env, HomogTerms *h) {
  envfreep(env, &h->rows);
  envfreep(env, &h->cols);
  envfreep(env, &h->vals);
  h->cap = h->count = 0;
}

// Counts in occ how many terms each column is in, moves isolated terms (their columns occur
// nowhere else) behind the others and names the shape of what stays in front. An isolated product
// or negative square is a head, and a cone can have only one. occ must be zero for these columns
// on entry and is zero again on return. The result 1 refuses the form; 0 can still come with
// QFORM_GENERAL, and *front then keeps the split between front and isolated terms.
int classifyqterms(int strict, int count, int *rows, int *cols, double *vals, int *occ, int *sqcount, int *front,
                   int *headpos, int *kind) {
  for (int k = 0; k < count; k++) {
    occ[rows[k]]++;
    if (cols[k] != rows[k]) occ[cols[k]]++;
  }
  int end = count, heads = 0, mixed = 0;
  for (int p = 0; p < end;) {
    int r = rows[p], c = cols[p];
    bool square = r == c;
    if (occ[r] == 1 && occ[c] == 1) {
      if (square && sqcount) sqcount[r]++;
      if (!square || vals[p] < 0) heads++;
      // The term that arrives at p from the end has not been examined yet, so p stays. With x*y,
      // z^2, x^2 the z^2 at position 1 trades places with x^2, which is looked at next.
      swapterm(rows, cols, vals, p, --end);
      continue;
    }
    // A front term is mixed when it is a negative square or a product with exactly one column that
    // occurs in no other term.
    if (square ? vals[p] < 0 : (occ[r] == 1) != (occ[c] == 1)) mixed++;
    p++;
  }
  const int F = end;
  auto reset = [&]() {
    for (int k = 0; k < count; k++) occ[rows[k]] = occ[cols[k]] = 0;
  };
  auto general = [&]() {
    reset();
    ordercols(count, rows, cols);
    *front = count;
    *headpos = -1;
    *kind = QFORM_GENERAL;
    return 1;
  };
  if (heads > 1) return general();
  // In strict mode a head or a mixed term alone refuses the form; otherwise only the two together
  // do.
  if (strict ? (heads || mixed) : (heads && mixed)) return general();
  if (heads) {
    // Exactly one isolated term is a head here, so the scan over the nonnegative squares is bound
    // to stop.
    int h = F;
    while (rows[h] == cols[h] && vals[h] >= 0) h++;
    swapterm(rows, cols, vals, F, h);
    *front = F;
    *headpos = F;
    *kind = rows[F] == cols[F] ? QFORM_STANDARD : QFORM_ROTATED;
    reset();
    return 0;
  }
  *front = F;
  *headpos = -1;
  auto named = [&](int k) {
    reset();
    *kind = k;
    return 0;
  };
  // The two terms share a column, since otherwise they would have been isolated. The product goes
  // to position 0, the order kind3() relies on.
  if (F == 2 && (rows[0] == cols[0]) != (rows[1] == cols[1])) {
    if (rows[0] == cols[0]) swapterm(rows, cols, vals, 0, 1);
    return named(QFORM_TWOVAR);
  }
  if (F == 3) {
    bool twice = true;
    for (int k = 0; k < 3; k++)
      if (occ[rows[k]] != 2 || occ[cols[k]] != 2) twice = false;
    int squares = (rows[0] == cols[0]) + (rows[1] == cols[1]) + (rows[2] == cols[2]);
    if (twice && squares == 2) {
      int b = rows[0] != cols[0] ? 0 : rows[1] != cols[1] ? 1 : 2;
      swapterm(rows, cols, vals, 0, b);
      // The smaller square coefficient goes to position 1, so a positive value there tells kind3()
      // that both squares are positive.
      if (vals[2] < vals[1]) swapterm(rows, cols, vals, 1, 2);
      double h = vals[0], o = vals[1], Y = vals[2];
      // Only an indefinite form qualifies: x^2 + 3xy + y^2 has 9 > 4 and is taken, x^2 + xy + y^2
      // has 1 < 4 and is not.
      if (h * h > 4.0000000001 * o * Y) return named(QFORM_TWOVAR);
    } else if (twice && squares == 0 && vals[0] * vals[1] * vals[2] < 0) {
      // The negative product of the coefficients is what gives the square split off in kind5() a
      // positive coefficient.
      return named(QFORM_TRIANGLE);
    }
  }
  if (F >= 2) {
    // A star is g * (sum of c_k * y_k): g is in every front term and each y_k in just one. The
    // first term offers two choices for g; its column entry is g when that one is in all F terms
    // and the row entry is in one.
    int g = rows[0];
    if (occ[cols[0]] == F && occ[rows[0]] == 1) g = cols[0];
    bool star = true;
    for (int k = 0; k < F && star; k++) {
      int other = rows[k] == g ? cols[k] : cols[k] == g ? rows[k] : -1;
      if (other < 0 || other == g || occ[other] != 1) star = false;
    }
    if (star) {
      for (int k = 0; k < F; k++)
        if (rows[k] != g) std::swap(rows[k], cols[k]);
      return named(QFORM_STAR);
    }
  }
  if (F < 3 || mixed == 0) return named(QFORM_GENERAL);
  return general();
}

void twotermrange(double a0, double a1, double lb0, double lb1, double ub0, double ub1, double *lo, double *hi) {
  int idx[2] = {0, 1};
  double coef[2] = {a0, a1}, l[2] = {lb0, lb1}, u[2] = {ub0, ub1};
  linearrange(2, idx, coef, 0.0, l, u, lo, hi);
}

// Decides whether a * P0 * P1 <= 0 leaves one connected branch, given the ranges of both factors.
// It returns 0 when a factor has a known sign, or when P0 - P1 (a > 0) or P0 + P1 (a < 0) cannot
// take both signs, and 1 otherwise. With cut set the ranges are trimmed in place: for a = -1, P0
// in [1, 5] and P1 in [-3, 4], lo of P1 rises to 0.
int productsigncheck(int p0, int p1, double *lo, double *hi, int cut, double a, double tol) {
  bool fixed = false;
  // Each factor with a fixed sign fixes the sign the other must take.
  for (int side = 0; side < 2; side++) {
    int f = side ? p1 : p0, o = side ? p0 : p1;
    if (lo[f] >= tol) {
      fixed = true;
      if (a > 0) {
        if (cut && hi[o] > 0) hi[o] = 0;
      } else if (cut && lo[o] < 0) {
        lo[o] = 0;
      }
    }
    if (hi[f] <= -tol) {
      fixed = true;
      if (a > 0) {
        if (cut && lo[o] < 0) lo[o] = 0;
      } else if (cut && hi[o] > 0) {
        hi[o] = 0;
      }
    }
  }
  if (fixed) return 0;
  if (a > 0) return lo[p0] - hi[p1] < 0 && lo[p1] - hi[p0] < 0 ? 1 : 0;
  return lo[p0] + lo[p1] < 0 && hi[p0] + hi[p1] > 0 ? 1 : 0;
}

// Matches x + d*z - d*x*z with side 0, x >= 0 and d*z <= 0, trying both linear terms as x. For
// example x - 2z + 2xz <= 0 with z >= 0 is x*(1 + 2z) <= 2z. Returns 1 on a match, 0 when the term
// counts differ or the single term is a square that is not clearly negative, and -1 for the rest.
int ishyperbolicqc(int lincount, const int *lincols, const double *linvals, int count, const int *rows,
                   const int *cols, const double *vals, const double *lb, double rhs, const double *ub) {
  if (count != 1 || lincount != 2) return 0;
  double q = vals[0];
  if (rows[0] == cols[0] && !(q < -1e-10)) return 0;
  if (std::fabs(rhs) > 1e-10) return -1;
  for (int k = 0; k < 2; k++) {
    if (std::fabs(linvals[k] - 1) > 1e-10) continue;
    int x = lincols[k], z = lincols[1 - k];
    double d = linvals[1 - k];
    if (std::fabs(d + q) > 1e-10) continue;
    // The product must be stored with its smaller column first; a reversed pair does not match.
    if (rows[0] != std::min(x, z) || cols[0] != std::max(x, z)) continue;
    if (lb[x] < -1e-10) continue;
    if (d < 0 ? lb[z] < -1e-10 : ub[z] > 1e-10) continue;
    return 1;
  }
  return -1;
}

namespace {

// The working state of one conetransformqc call.
struct Transform {
  Env *env;
  int kind, head, count, front;
  // The side of the constraint; completing a square or a product moves the constant it leaves over
  // into it.
  double b;
  double *lb, *ub;
  const char *vtype;
  int *sqcount;
  int *rows, *cols;
  double *vals;
  int lincount;
  int *lincols;
  double *linvals;
  // Linear coefficients per column that are not absorbed yet. Each step removes what it uses, and
  // leftover() has to deal with whatever remains.
  double *dense;
  ConeForm *cf;
  HomogTerms *homog;
  bool handedon = false;  // a three-term kind 3 handed on as kind 2

  bool binary(int j) const { return vtype && vtype[j] == 'B'; }
  double take(int j) {
    double d = dense[j];
    dense[j] = 0;
    // Zero coefficients are not counted, so an unshifted standard or rotated form can still pass
    // the plain test in conetransformqc().
    if (d != 0) cf->shiftcount++;
    return d;
  }
  // Returns 0 because this is no error: conetransformqc() then drops the cone form and the
  // constraint keeps its linear terms.
  int generalform() {
    kind = QFORM_GENERAL;
    head = -1;
    front = count;
    return 0;
  }
  int kind1();
  int kind2();
  int kind3();
  int kind4();
  int kind5();
  int squares();
  int leftover();
  int signcheck();
};

// Completes the square of the negative head: q*t^2 + d*t becomes q*(t - s)^2, and its value at s
// leaves the side. For -x^2 + 4x <= 3, s is 2, the value there is 4, and -(x - 2)^2 <= -1 remains.
int Transform::kind1() {
  int t = rows[head];
  double q = vals[head], d = take(t), s = 0;
  if (d != 0) {
    s = -d / (2 * q);
    b -= q * s * s + d * s;
    if (sqcount) sqcount[t]--;
  }
  double lo, hi;
  shiftedrange(lb[t], ub[t], s, &lo, &hi);
  // With zero strictly inside the shifted range both signs of the head are possible, which gives
  // two separate branches. A shift of 2 accepts x in [2, 5] but refuses x in [0, 5].
  if (lo + 1e-10 < hi - 1e-10 && (lo + 1e-10) * (hi - 1e-10) < 0) return NOTCONVEX;
  cf->var1 = t;
  cf->shift1 = s;
  cf->lo1 = lo;
  cf->hi1 = hi;
  return 0;
}

// Centres the product head. The shift of each column comes from the linear coefficient of the
// other one: -x*y + 2x + 3y has shifts 3 for x and 2 for y and equals -(x - 3)*(y - 2) + 6, so 6
// leaves the side.
int Transform::kind2() {
  int t = rows[head], u = cols[head];
  double q = vals[head], dt = take(t), du = take(u);
  double st = -du / q, su = -dt / q;
  b -= q * st * su + dt * st + du * su;
  cf->var1 = t;
  cf->var2 = u;
  cf->shift1 = st;
  cf->shift2 = su;
  shiftedrange(lb[t], ub[t], st, &cf->lo1, &cf->hi1);
  shiftedrange(lb[u], ub[u], su, &cf->lo2, &cf->hi2);
  return 0;
}

// Front: h*x*y at 0, o*x^2 at 1, Y*y^2 at 2 when there are three terms.
int Transform::kind3() {
  const bool three = front == 3;
  int x = rows[1], y = rows[0] == x ? cols[0] : rows[0];
  double h = vals[0], o = vals[1], Y = three ? vals[2] : 0.0;
  // A three-term front that does not work out stays a general quadratic, whereas a two-term one is
  // refused.
  auto fail = [&]() { return three ? generalform() : NOTCONVEX; };
  double sx = 0, sy = 0;
  if (dense[x] != 0 || dense[y] != 0) {
    // The shifts divide by the determinant, so a nearly singular three-term form is given up
    // before any coefficient is taken.
    if (three && 0.001 * h * h >= std::fabs(h * h - 4 * o * Y)) return fail();
    double dx = take(x), dy = take(y), det = 4 * o * Y - h * h;
    // (sx, sy) is the point where both partial derivatives of the front with its linear terms
    // vanish.
    sx = -(2 * dx * Y - dy * h) / det;
    sy = -(2 * dy * o - dx * h) / det;
    b -= o * sx * sx + Y * sy * sy + h * sx * sy + dx * sx + dy * sy;
  }
  double lx, hx, ly, hy;
  shiftedrange(lb[x], ub[x], sx, &lx, &hx);
  shiftedrange(lb[y], ub[y], sy, &ly, &hy);
  if (o > 0 && Y >= 0) {
    // A rotated cone: the product is the head, the squares are members.
    handedon = three;
    kind = QFORM_ROTATED;
    head = 0;
    front = 0;
    if (rows[0] != x) std::swap(rows[0], cols[0]);
    // The shifts are indexed by term position, so 1 and 2 belong to x^2 and y^2. squares() passes
    // over both, as their linear coefficients are already zero.
    cf->shifts[1] = sx;
    if (three) cf->shifts[2] = sy;
    cf->var1 = x;
    cf->var2 = y;
    cf->shift1 = sx;
    cf->shift2 = sy;
    cf->lo1 = lx, cf->hi1 = hx, cf->lo2 = ly, cf->hi2 = hy;
    return 0;
  }
  double lo[2], hi[2], lead, r = 0;
  if (!three) {
    // Two terms factor as x * (o*x + h*y), three as o times two factors x + w*y with w = (h +
    // r)/(2o) and (h - r)/(2o). These are the ranges of the two factors.
    twotermrange(1, 0, lx, ly, hx, hy, &lo[0], &hi[0]);
    twotermrange(o, h, lx, ly, hx, hy, &lo[1], &hi[1]);
    lead = 1;
  } else {
    r = std::sqrt(h * h - 4 * o * Y);
    twotermrange(1, (r + h) / (2 * o), lx, ly, hx, hy, &lo[0], &hi[0]);
    twotermrange(1, (h - r) / (2 * o), lx, ly, hx, hy, &lo[1], &hi[1]);
    lead = o;
  }
  if (productsigncheck(0, 1, lo, hi, 1, lead, 1e-6)) return fail();
  // The sign makes form1 the nonnegative side of the cone on the branch that the ranges allow.
  double sigma = lo[0] + hi[0] >= 0 ? 1.0 : -1.0;
  if (!three) {
    // The front equals form2^2 - form1^2, with form2 half the sum and form1 half the difference of
    // the factors. For -x^2 + 2xy these are y and x - y, up to sigma.
    cf->form2[0] = (o + 1) / 2;
    cf->form2[1] = h / 2;
    cf->form1[0] = sigma * (1 - o) / 2;
    cf->form1[1] = -sigma * h / 2;
  } else {
    // The same difference of squares for three terms: -x^2 + 2xy + 3y^2 has r = 4, form2 = 2y and
    // form1 = x - y, and 4y^2 - (x - y)^2 gives the front back.
    double so = std::sqrt(-o);
    cf->form2[0] = 0;
    cf->form2[1] = r / (2 * so);
    cf->form1[0] = sigma * so;
    cf->form1[1] = -sigma * h / (2 * so);
  }
  cf->var1 = x;
  cf->var2 = y;
  cf->shift1 = sx;
  cf->shift2 = sy;
  cf->lo1 = lo[0], cf->hi1 = hi[0], cf->lo2 = lo[1], cf->hi2 = hi[1];
  return 0;
}

// Front g*y_k (g the row column of every front term).
int Transform::kind4() {
  int g = rows[0];
  // The front factors only if the linear coefficients of the y_k are one multiple u of their
  // coefficients in the front. Then g*(2y + 3z) + 4y + 6z + 5g is (g + 2)*(2y + 3z + 5) - 10, and
  // 10 is added to the side.
  double c0 = vals[0], u = dense[cols[0]] / c0;
  for (int k = 1; k < front; k++)
    if (std::fabs(dense[cols[k]] - u * vals[k]) > 1e-10) return NOTCONVEX;
  for (int k = 0; k < front; k++) take(cols[k]);
  double dg = take(g);
  cf->shiftcount++;
  b += u * dg;
  cf->var1 = g;
  cf->var2 = -1;
  cf->shift1 = -u;
  // Unlike the other kinds, this is the constant added to the sum of the y_k, not the shift of a
  // column; signcheck() therefore uses 0 in its place.
  cf->shift2 = dg;
  shiftedrange(lb[g], ub[g], -u, &cf->lo1, &cf->hi1);
  int *ys = envalloc<int>(env, static_cast<size_t>(front));
  EnvGuard gy(env, ys);
  if (!ys) return OOM;
  for (int k = 0; k < front; k++) ys[k] = cols[k];
  linearrange(front, ys, vals, dg, lb, ub, &cf->lo2, &cf->hi2);
  return 0;
}

int Transform::kind5() {
  // No linear term at all may be present here, not even one on an isolated square.
  for (int k = 0; k < lincount; k++)
    if (dense[lincols[k]] != 0) return NOTCONVEX;
  if (b >= 1e-10) return NOTCONVEX;
  int pos = 0, neg = 0;
  for (int k = 0; k < 3; k++) (vals[k] > 0 ? pos : neg)++;
  const bool odd = pos == 1 || neg == 1;
  // The one coefficient whose sign differs from the other two goes to position 1; three negative
  // ones keep their order.
  if (odd) {
    int k = 0;
    while ((vals[k] > 0) != (pos == 1)) k++;
    swapterm(rows, cols, vals, 1, k);
    if (vtype && (binary(rows[0]) || binary(cols[0])) && !binary(rows[2]) && !binary(cols[2]))
      swapterm(rows, cols, vals, 0, 2);
  }
  int x = rows[0], y = cols[0];
  if (rows[1] != x && cols[1] != x) std::swap(x, y);
  int z = rows[1] == x ? cols[1] : rows[1];
  // The front is q0*(x + a*z)*(y + bp*z) plus a square of z with coefficient -q1*q2/q0. For xy -
  // 2xz + 3yz that is (x + 3z)*(y - 2z) + 6z^2.
  double q0 = vals[0], q1 = vals[1], q2 = vals[2], a = q2 / q0, bp = q1 / q0;
  bool symmetric = false;
  // With a > 0 > bp these are the least values of the first factor and of the difference of the
  // factors. When neither is known to be nonnegative, the split into half sum and half difference
  // is used, and only if column types are given.
  if (odd && a * lb[z] + lb[x] < NEARTENTHOUSANDTH && lb[x] - ub[y] + (a - bp) * lb[z] < -1e-10) {
    if (!vtype) return generalform();
    symmetric = true;
  }
  // The factor ranges rest on nonnegative columns. Lower bounds that are negative by less than the
  // tolerance are raised to 0 in the caller's array.
  if (lb[x] <= -1e-10 || lb[y] <= -1e-10 || lb[z] <= -1e-10) return generalform();
  for (int j : {x, y, z}) lb[j] = std::max(lb[j], 0.0);
  if (sqcount) sqcount[z]++;
  int idx[3] = {x, y, z};
  cf->symmetric = symmetric;
  cf->var1 = x;
  cf->var2 = y;
  cf->var3 = z;
  cf->shift1 = a;
  cf->shift2 = bp;
  if (symmetric) {
    double c = std::sqrt(std::fabs(q0)) / 2;
    double A[3] = {c, -c, c * (a - bp)}, B[3] = {c, c, c * (a + bp)};
    linearrange(3, idx, A, 0, lb, ub, &cf->lo1, &cf->hi1);
    linearrange(3, idx, B, 0, lb, ub, &cf->lo2, &cf->hi2);
  } else {
    int i0[2] = {x, z}, i1[2] = {y, z};
    double f0[2] = {1, a}, f1[2] = {1, bp};
    linearrange(2, i0, f0, 0, lb, ub, &cf->lo1, &cf->hi1);
    linearrange(2, i1, f1, 0, lb, ub, &cf->lo2, &cf->hi2);
    // A positive first factor fixes the sign of the second, because the product with q0 must not
    // be positive.
    if (bp < 0 && cf->lo1 > NEARTENTHOUSANDTH) {
      if (q0 < 0) cf->lo2 = std::max(cf->lo2, 0.0);
      else cf->hi2 = std::min(cf->hi2, 0.0);
    }
  }
  return 0;
}

// Shifts of the isolated squares behind the head (or the front).
int Transform::squares() {
  int first = head >= 0 ? head + 1 : front;
  for (int k = first; k < count; k++) {
    int j = rows[k];
    if (j != cols[k] || dense[j] == 0) continue;
    double q = vals[k], d = take(j), s = -d / (2 * q);
    // q*j^2 + d*j is q*(j - s)^2 - q*s^2, so 2x^2 - 8x has s = 2 and adds 8 to the side.
    b += q * s * s;
    cf->shifts[k] = s;
    if (sqcount) sqcount[j]--;
  }
  return 0;
}

// Handles the linear terms that no shift absorbed, provided that all of them fit one pattern:
// binaries outside every quadratic term become squares, and columns of the front are homogenised.
// A mix of the two is not handled.
int Transform::leftover() {
  int left = 0, onbin = 0, onfront = 0;
  double negsum = 0;
  const int n = count;
  for (int k = 0; k < lincount; k++) {
    int j = lincols[k];
    double d = dense[j];
    if (d == 0) continue;
    left++;
    bool interm = false, infront = false;
    for (int t = 0; t < n; t++)
      if (rows[t] == j || cols[t] == j) {
        interm = true;
        if (t < front) infront = true;
      }
    if (binary(j) && !interm) {
      onbin++;
      if (d < 0) negsum -= d;
    }
    if (infront) onfront++;
  }
  // A cone needs a side that is not positive; a positive one would lie on the side of the head.
  if (left == 0) return b > 1e-10 ? NOTCONVEX : 0;
  // Each negative coefficient raises the side by its absolute value below, so the test is made on
  // the side as it will be afterwards.
  if (onbin == left && b + negsum <= 1e-10) {
    // A binary x has x = x^2: d*x becomes d*x^2, or |d|*(x - 1)^2 - |d|.
    for (int k = 0; k < lincount; k++) {
      int j = lincols[k];
      double d = dense[j];
      if (d == 0) continue;
      dense[j] = 0;
      rows[count] = cols[count] = j;
      vals[count] = std::fabs(d);
      cf->shifts[count] = d < 0 ? 1.0 : 0.0;
      if (d < 0) b += -d;
      count++;
    }
    return 0;
  }
  // Multiplying by homcol makes every term quadratic: 2xy + 3x <= -4 turns into 2xy + 3x*h + 4h^2
  // <= 0, which is the same constraint at h = 1.
  if (onfront == left && b <= -1e-10) {
    const int need = front + left + 1;
    if (homog->cap < need) {
      if (!envresize(env, &homog->rows, static_cast<size_t>(need)) ||
          !envresize(env, &homog->cols, static_cast<size_t>(need)) ||
          !envresize(env, &homog->vals, static_cast<size_t>(need)))
        return OOM;
      // Raised only after all three arrays have grown, so the capacity is never more than what
      // each of them holds.
      homog->cap = need;
    }
    int m = 0;
    for (int t = 0; t < front; t++, m++) {
      homog->rows[m] = std::min(rows[t], cols[t]);
      homog->cols[m] = std::max(rows[t], cols[t]);
      homog->vals[m] = vals[t];
    }
    for (int k = 0; k < lincount; k++) {
      int j = lincols[k];
      if (dense[j] == 0) continue;
      homog->rows[m] = j;
      homog->cols[m] = homog->homcol;
      homog->vals[m++] = dense[j];
      dense[j] = 0;
    }
    homog->rows[m] = homog->cols[m] = homog->homcol;
    homog->vals[m++] = -b;
    homog->count = m;
    cf->homogenised = 1;
    b = 0;
    return 0;
  }
  // A three-term front that kind3() turned into a rotated cone falls back to the general form, as
  // its other failures do.
  if (handedon) return generalform();
  return NOTCONVEX;
}

int Transform::signcheck() {
  if (kind != QFORM_ROTATED && kind != QFORM_STAR) return 0;
  double lo[2] = {cf->lo1, cf->lo2}, hi[2] = {cf->hi1, cf->hi2};
  double lead = kind == QFORM_STAR ? 1.0 : vals[head];
  // With a clearly negative side a factor cannot be zero in a pure product head, so a range that
  // merely touches zero, such as [0, 5], already fixes its sign.
  double tol = b < -1e-6 && !cf->homogenised ? 0.0 : 1e-6;
  if (productsigncheck(0, 1, lo, hi, 1, lead, tol)) return NOTCONVEX;
  cf->lo1 = lo[0], cf->lo2 = lo[1], cf->hi1 = hi[0], cf->hi2 = hi[1];
  // Beside front terms the trimmed ranges are only recorded in the form; the column bounds stay as
  // they are.
  if (front > 0 && head >= 0) {
    cf->applybounds = 1;
    return 0;
  }
  int vars[2] = {cf->var1, cf->var2};
  double shift[2] = {cf->shift1, kind == QFORM_STAR ? 0.0 : cf->shift2};
  for (int i = 0; i < 2; i++) {
    int j = vars[i];
    if (j < 0) continue;
    // The ranges belong to the shifted factors, so the shift is added back before they tighten the
    // caller's bounds. The second factor of a star has no column and is skipped.
    double l = std::max(lb[j], lo[i] > -INF ? lo[i] + shift[i] : -INF);
    double u = std::min(ub[j], hi[i] < INF ? hi[i] + shift[i] : INF);
    if (vtype && vtype[j] != 'C') {
      double tol2 = env->IntFeasTol;
      // Integer columns round inward, with the tolerance keeping a bound such as 3 + 1e-9 at 3
      // instead of 4.
      if (l > -INF) l = std::ceil(l - tol2);
      if (u < INF) u = std::floor(u + tol2);
    }
    lb[j] = l;
    ub[j] = u;
  }
  return 0;
}

}  // namespace

// Brings a classified constraint to a cone. dense must be zero for the linear columns on entry and
// is zero again on return, and the term arrays need room for one more term per linear binary.
// Terms may come back reordered and bounds tightened whatever the result.
int conetransformqc(Env *env, int *kind, int *headpos, double *lb, double *ub, const char *vtype, int *count,
                    int *front, double rhs, int *sqcount, int *rows, int *cols, double *vals, int *lincount,
                    int *lincols, double *linvals, double *dense, ConeForm **form, HomogTerms *homog) {
  *form = nullptr;
  int nbin = 0;
  for (int k = 0; k < *lincount; k++) {
    dense[lincols[k]] += linvals[k];
    if (vtype && vtype[lincols[k]] == 'B') nbin++;
  }
  auto cleardense = [&]() {
    for (int k = 0; k < *lincount; k++) dense[lincols[k]] = 0;
  };
  ConeForm *cf = envzalloc<ConeForm>(env, 1);
  // leftover() may append one square per linear binary, each with its own shift.
  const int nshifts = *count + std::max(nbin, *lincount);
  if (cf) cf->shifts = envzalloc<double>(env, static_cast<size_t>(std::max(nshifts, 1)));
  if (!cf || !cf->shifts) {
    freeconeform(env, &cf);
    cleardense();
    return OOM;
  }
  cf->nshifts = nshifts;
  cf->var1 = cf->var2 = cf->var3 = -1;
  Transform t{env,     *kind,   *headpos, *count,  *front, rhs,      lb,    ub, vtype, sqcount, rows,
              cols,    vals,    *lincount, lincols, linvals, dense, cf,   homog};
  int rc = 0;
  switch (t.kind) {
    case QFORM_STANDARD: rc = t.kind1(); break;
    case QFORM_ROTATED: rc = t.kind2(); break;
    case QFORM_TWOVAR: rc = t.kind3(); break;
    case QFORM_STAR: rc = t.kind4(); break;
    case QFORM_TRIANGLE: rc = t.kind5(); break;
    default: break;
  }
  // The order matters: squares() changes the side that leftover() tests, and signcheck() needs
  // both the final side and the homogenised flag. The kind is tested each time because a step may
  // have fallen back to the general form.
  if (!rc && t.kind != QFORM_GENERAL) rc = t.squares();
  if (!rc && t.kind != QFORM_GENERAL) rc = t.leftover();
  if (!rc && t.kind != QFORM_GENERAL) rc = t.signcheck();
  if (!rc && t.kind != QFORM_GENERAL) {
    bool all = env->TORV_PAR_PREQTOCONVEX == 1 || (env->TORV_PAR_PREQTOCONVEX == -1 && env->Presolve != 0);
    // Without the full conversion only an unshifted, unhomogenised standard or rotated cone
    // passes; front terms are then allowed just for a standard one without column types.
    bool plain = cf->shiftcount == 0 && (t.kind == QFORM_STANDARD || t.kind == QFORM_ROTATED) &&
                 !cf->homogenised && ((t.kind != QFORM_ROTATED && !vtype) || t.front == 0);
    if (!all && !plain) rc = NOTCONVEX;
  }
  cleardense();
  ordercols(t.count, rows, cols);
  // After an error the caller's kind and counts stay as they were; a general result is a success
  // without a form, and the linear terms remain.
  if (rc || t.kind == QFORM_GENERAL) {
    freeconeform(env, &cf);
    if (!rc) {
      *kind = QFORM_GENERAL;
      *headpos = -1;
      *front = t.count;
      *count = t.count;
    }
    return rc;
  }
  // Every linear term was absorbed by a shift, turned into a square of a
  // binary or moved into the homogenised form; any other one was refused.
  *lincount = 0;
  cf->kind = t.kind;
  cf->constant = t.b;
  // Members are the squares behind the head, or behind the front when there is no head.
  int members = t.count - (t.head >= 0 ? t.head + 1 : t.front);
  switch (t.kind) {
    case QFORM_STANDARD: cf->entrycount = 1 + members; break;
    case QFORM_ROTATED:
    case QFORM_TWOVAR: cf->entrycount = 2 + members; cf->newcolcount = 2; break;
    case QFORM_STAR: cf->entrycount = 2 + members; cf->newcolcount = 3; break;
    case QFORM_TRIANGLE: cf->entrycount = 3 + members; cf->newcolcount = 2; break;
    default: break;
  }
  // A negative constant needs an entry and a new column of its own in the cone.
  if (cf->constant < -1e-10) {
    cf->entrycount++;
    cf->newcolcount++;
  }
  *kind = t.kind;
  *headpos = t.head;
  *count = t.count;
  *front = t.front;
  *form = cf;
  return 0;
}

}  // namespace tvk
