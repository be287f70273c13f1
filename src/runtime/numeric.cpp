/*
 * Provides the arithmetic that other code builds on: random draws, common divisors, rational
 * approximation, lower limits of linear and quadratic expressions, and the SOS test. The divisor
 * routines work in layers: gcddblvec() tries cheap integer scalings through gcdscaled() and
 * gcdint() before real Euclid and ratapprox(). The activity functions are thin wrappers that
 * choose counting and rounding for linactivity() or quadactivity(). No state is kept between calls
 * except the RandState the caller passes in.
 */
#include "runtime/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// One below INT_INFINITY, so every rounded value is either finite or exactly that infinity, and
// both fit an int.
constexpr int INT_FINITE_MAX = 1999999999;
constexpr double BOUND_INF = 1e30;

// Euclid's algorithm on positive values, truncating remainders.
int64_t euclid(int64_t a, int64_t b) {
  // The arguments may come in either order, because the first round swaps them when a < b: (4, 6)
  // becomes (6, 4), then (4, 2), then (2, 0), giving 2.
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// round(x) as an int of the integer gcd rules: values above 1999999999
// (and NaN) are infinite.
int roundtoint(double x) {
  double y = std::floor(x + 0.5);
  // The negated comparison sends NaN to infinity as well. Only the upper end is tested, so callers
  // pass magnitudes.
  if (!(y <= INT_FINITE_MAX)) return INT_INFINITY;
  return static_cast<int>(y);
}

bool nearint(double y, double tol) { return std::fabs(y - std::floor(y + 0.5)) <= tol; }

// Whether every |v[i]| * scale lies within tol of an integer.
bool allnearint(int n, const double *v, double scale, double tol) {
  for (int i = 0; i < n; i++)
    if (!nearint(std::fabs(v[i]) * scale, tol)) return false;
  return true;
}

}  // namespace

int randint(RandState *r) {
  // The state advances modulo 2^64 by unsigned wrap-around. The draw starts from the upper half
  // because the low bits of such a generator repeat with short periods; the shifts then mix it,
  // and dropping the top bit keeps the result non-negative.
  r->state = r->state * 6364136223846793005ULL + 1442695040888963407ULL;
  uint32_t x = static_cast<uint32_t>(r->state >> 32);
  x ^= x >> 11;
  x ^= (x << 7) & 0x9d2c5680u;
  x ^= (x << 15) & 0xefc60000u;
  x ^= x >> 18;
  return static_cast<int>(x & 0x7fffffffu);
}

// At most 2147483647 / 2^31, which a double holds exactly, so 1 is never reached.
double randdbl(RandState *r) { return randint(r) * 0x1p-31; }

double vecmaxabs(int n, const double *v) {
  double m = 0.0;
  // A NaN element is passed over, since the comparison inside max is false for it; an empty vector
  // gives 0.
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(v[i]));
  return m;
}

int gcdint(int a, int b) {
  // Zero is tested before infinity, so it absorbs everything, and loops that accumulate a gcd can
  // stop at 0.
  if (a == 0 || b == 0) return 0;
  if (a > INT_FINITE_MAX) return b;
  if (b > INT_FINITE_MAX) return a;
  int m = std::min(a, b);
  int big = std::max(a, b);
  if (m <= 0) return big;
  return static_cast<int>(euclid(big, m));
}

// Works on magnitudes in 64 bits, so that negative arguments cannot
// overflow the product; a zero argument gives 0.
int lcmint(int a, int b) {
  if (a > INT_FINITE_MAX || b > INT_FINITE_MAX) return INT_INFINITY;
  if (a == 0 || b == 0) return 0;
  // Widening comes before the absolute value, as the magnitude of the smallest int does not fit an
  // int.
  int64_t x = std::llabs(static_cast<int64_t>(a));
  int64_t y = std::llabs(static_cast<int64_t>(b));
  if (x > INT_FINITE_MAX || y > INT_FINITE_MAX) return INT_INFINITY;
  int64_t q = x / euclid(x, y);
  // The product is formed only when it stays below infinity. For 4 and 6 the gcd is 2, q = 2, and
  // 2000000000 / 6 > 2, so the result is 12.
  return INT_INFINITY / y > q ? static_cast<int>(y * q) : INT_INFINITY;
}

// Real Euclid: near-multiples (within 1e-10) count as multiples.
double gcddbl(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  if (a < 1e-10 || b < 1e-10) return 0.0;
  if (a >= 1e100) return b;
  if (b >= 1e100) return a;
  double d = std::min(a, b);
  double c = std::max(a, b);
  for (;;) {
    // The 1e-10 lets a value just short of a multiple count as one, which makes r zero or slightly
    // negative and ends the loop. For 7.5 and 5, r = 2.5; then 5 is a multiple of 2.5, so the
    // result is 2.5.
    double r = c - std::floor((c + 1e-10) / d) * d;
    if (r <= 0.0 || r <= 1e-10) break;
    if (!(r <= d)) return 0.0;  // also ends a NaN input
    c = d;
    d = r;
  }
  return d < 1e-9 ? 0.0 : d;
}

double gcdscaled(int n, const double *v, double scale) {
  if (n <= 0) return 0.0;
  int g = roundtoint(std::fabs(v[0]) * scale);
  // For 0.5 and 0.75 at scale 600 the integers are 300 and 450, their gcd is 150, and the result
  // is 0.25. An element that rounds to 0 makes the whole result 0.
  for (int i = 1; i < n && g != 0; i++) g = gcdint(g, roundtoint(std::fabs(v[i]) * scale));
  return g / scale;
}

double gcddblvec(int n, const double *v) {
  if (n == 0) return 0.0;
  if (n < 0) return 1e100;
  if (n == 1) return std::fabs(v[0]);
  double mn = std::fabs(v[0]), mx = mn;
  for (int i = 0; i < n; i++) {
    double a = std::fabs(v[i]);
    if (std::isnan(a)) return 0.0;
    mn = std::min(mn, a);
    mx = std::max(mx, a);
  }
  // From here on 0 means that no usable common divisor was found, either for the range of
  // magnitudes or for lack of a fit.
  if (mx > 2e9 || mn < 1e-5) return 0.0;
  if (mx - mn <= 1e-10) return mn;
  double k = 1.0 / mn;
  // The smallest magnitude is the largest divisor possible, so it is tried first.
  if (allnearint(n, v, k, std::max(k * 1e-10, 1e-10))) return mn;
  // The limit on mx keeps the scaled values within the finite integer range, where they would
  // otherwise round to infinity and drop out of the gcd.
  if (mx * 600.0 <= 2e9 && allnearint(n, v, 600.0, 6.000000000000001e-08)) return gcdscaled(n, v, 600.0);
  if (mn >= 1.9999999999 && allnearint(n, v, 1.0, 1e-10)) return gcdscaled(n, v, 1.0);
  double g = std::fabs(v[0]);
  for (int i = 1; i < n; i++) {
    g = gcddbl(g, v[i]);
    if (g == 0.0) return 0.0;
  }
  if (g <= 1e-10) return 0.0;
  double ig = 1.0 / g;
  // The candidate from real Euclid carries rounding error, so it is checked against every element.
  // For 2/7 and 3/7 it is 1/7, the inverse is 7, and the scaled values 2 and 3 confirm it.
  if (nearint(ig, 1e-11) && allnearint(n, v, ig, std::max(ig * 1e-10, 1e-10))) return g;
  int p, q;
  // Reached when 1/g is not an integer or does not fit. For 4/7 and 6/7, g is 2/7; the fraction 2
  // over 7 gives m = 3.5, which scales the values to 2 and 3, so 2/7 is returned.
  if (!ratapprox(1000, &p, &q, g, -1e-13, 1e-13) || p <= 0) return 0.0;
  double m = static_cast<double>(q) / p;
  if (allnearint(n, v, m, std::max(m * 1e-10, 1e-10))) return static_cast<double>(p) / q;
  return 0.0;
}

// Convergents are kept in doubles (exact integers here) so that a value
// beyond the int range fails instead of overflowing.
int ratapprox(int limit, int *p, int *q, double x, double lo, double hi) {
  auto inrange = [lo, hi](double e) { return e >= lo && e <= hi; };
  // Half the smaller tolerance, added before each floor, so that a quotient just below an integer
  // through rounding is not taken one too low.
  double shift = hi > -lo ? -lo / 2 : hi / 2;
  double y = x;
  double a = std::floor(y + shift);
  double pc = a, qc = 1.0, pprev = 1.0, qprev = 0.0;
  double f = x - pc / qc;
  // Besides the convergent itself, the neighbouring numerator on the side of the error is tried
  // over the same denominator.
  double g = x - (f < 0 ? pc - 1 : pc + 1) / qc;
  while (!inrange(f) && !inrange(g)) {
    double rest = y - a;
    if (!(rest != 0.0)) return 0;  // the expansion ended without a fit
    y = 1.0 / rest;
    a = std::floor(y + shift);
    double pn = a * pc + pprev, qn = a * qc + qprev;
    // Written as a negation so that a NaN denominator fails too and the loop ends.
    if (!(qn <= limit)) return 0;
    pprev = pc;
    qprev = qc;
    pc = pn;
    qc = qn;
    f = x - pc / qc;
    g = x - (f < 0 ? pc - 1 : pc + 1) / qc;
  }
  // The loop ended because the neighbour fits when f does not, so the numerator moves to it: down
  // when p/q is too large, up when it is too small.
  if (f < lo) pc -= 1;
  else if (f > hi) pc += 1;
  if (!(std::fabs(pc) <= INT_MAX)) return 0;
  *p = static_cast<int>(pc);
  *q = static_cast<int>(qc);
  return 1;
}

int gcdleaveoneout(Env *env, int n, const double *values, double *out, double *work) {
  if (n <= 0) return 0;
  if (n == 1) {
    out[0] = values[0];
    return 0;
  }
  // A value that is not an integer within 1e-10 ends the routine with success and all outputs 0.
  for (int i = 0; i < n; i++) out[i] = 0.0;
  for (int i = 0; i < n; i++) {
    double a = std::fabs(values[i]);
    if (!nearint(a, 1e-10)) return 0;
  }
  int64_t leaves = 2;
  while (leaves < n) leaves *= 2;
  int *tree = envalloc<int>(env, static_cast<size_t>(4 * leaves));
  if (!tree) return TVK_ERROR_OUT_OF_MEMORY;
  // One allocation holds both trees, so freeing tree releases outside as well. Node 1 is the root
  // and the leaves start at index leaves.
  int *outside = tree + 2 * leaves;  // gcd of all leaves outside each subtree
  for (int64_t i = 0; i < leaves; i++)
    tree[leaves + i] = i < n ? roundtoint(std::fabs(values[i])) : INT_INFINITY;
  for (int64_t j = leaves - 1; j >= 1; j--) tree[j] = gcdint(tree[2 * j], tree[2 * j + 1]);
  outside[1] = INT_INFINITY;
  // Each child combines what lies outside its parent with its sibling's subtree. For 4, 6, 12 the
  // inner nodes are 2 and 12, outside them lie 12 and 2, and the outputs are 6, 4 and 2. Parents
  // come before children, so outside[j / 2] is ready.
  for (int64_t j = 2; j < 2 * leaves; j += 2) {
    outside[j] = gcdint(outside[j / 2], tree[j + 1]);
    outside[j + 1] = gcdint(outside[j / 2], tree[j]);
  }
  for (int i = 0; i < n; i++) out[i] = outside[leaves + i];
  envfree(env, tree);
  // Leaves (padded to a power of two), inner nodes, then the second sweep.
  if (work) *work += 2.0 * leaves + 2.0 * leaves + 4.0 * leaves;
  return 0;
}

namespace {

// sum + term rounded towards minus infinity whenever the addition was not
// exact, so a chain of these never exceeds the exact sum.
double safeadd(double sum, double term) {
  double t = sum + term;
  // Subtracting the larger operand from the rounded sum gives back the smaller one only when
  // nothing was lost.
  bool exact = std::fabs(sum) >= std::fabs(term) ? term == t - sum : sum == t - term;
  if (!exact) t *= t < 0 ? 1.0 + 0x1p-52 : 1.0 - 0x1p-52;
  return t;
}

// The minimum of c * x over the bounds of x; false when the bound it needs
// is infinite.
bool termmin(double c, int j, const double *lb, const double *ub, double *term) {
  if (c > 0) {
    if (lb[j] <= -BOUND_INF) return false;
    *term = c * lb[j];
  } else {
    if (ub[j] >= BOUND_INF) return false;
    *term = c * ub[j];
  }
  return true;
}

struct Activity {
  double sum;
  int ninf;
  bool unbounded;  // an infinite term ended a form that does not count
};

// The factor s is applied to each coefficient before its bound is chosen, so s = -1 yields minus
// the maximum. For 2x - 3y with x in [1, 4] and y in [0, 5], s = 1 gives 2 - 15 = -13, and s = -1
// gives -8 + 0 = -8.
Activity linactivity(int n, const int *ind, const double *val, const double *lb, const double *ub,
                     double s, bool count, bool safe, double *work) {
  Activity act{0.0, 0, false};
  int k = 0;
  for (; k < n; k++) {
    double term;
    if (!termmin(s * val[k], ind[k], lb, ub, &term)) {
      if (!count) {
        act.unbounded = true;
        // The term that stops the loop was examined too, so it is included in the work count.
        k++;
        break;
      }
      act.ninf++;
      continue;
    }
    act.sum = safe ? safeadd(act.sum, term) : act.sum + term;
  }
  if (work) *work += 3.0 * k;
  return act;
}

double linresult(const Activity &act, int *ninf) {
  if (ninf) *ninf = act.ninf;
  // In the count forms unbounded is never set and the sum covers only the finite terms; it is a
  // true minimum only when ninf is 0.
  return act.unbounded ? UNBOUNDED_ACTIVITY : act.sum;
}

Activity quadactivity(int nq, const int *qrow, const int *qcol, const double *qval, int nl,
                      const int *ind, const double *val, const double *lb, double s, const double *ub,
                      bool count, double *work) {
  // The linear part is always summed with outward rounding, and an unbounded one makes the
  // quadratic terms needless.
  Activity act = linactivity(nl, ind, val, lb, ub, s, count, true, work);
  if (act.unbounded) return act;
  int k = 0;
  for (; k < nq; k++) {
    double t = mintermquad(qrow[k], qcol[k], lb, ub, s * qval[k], BOUND_INF);
    // A quadratic term clamped for being at or below -1e20 arrives here as unbounded too, so it is
    // counted in ninf even if its bounds are finite.
    if (t <= UNBOUNDED_ACTIVITY) {
      if (!count) {
        act.unbounded = true;
        k++;
        break;
      }
      act.ninf++;
      continue;
    }
    act.sum = safeadd(act.sum, t);
  }
  if (work) *work += 7.0 * k;
  return act;
}

// Results at or below -1e20 are treated as unbounded.
double clampunbounded(double r) { return r <= -1e20 ? UNBOUNDED_ACTIVITY : r; }

}  // namespace

double minactivity(int n, const int *ind, const double *val, const double *lb, const double *ub,
                   double *work, double s) {
  return linresult(linactivity(n, ind, val, lb, ub, s, false, false, work), nullptr);
}

double minactivitysafe(int n, const int *ind, const double *val, const double *lb, const double *ub,
                       double *work, double s) {
  return linresult(linactivity(n, ind, val, lb, ub, s, false, true, work), nullptr);
}

double minactivitycount(int n, const int *ind, const double *val, const double *lb, const double *ub,
                        int *ninf, double *work, double s) {
  return linresult(linactivity(n, ind, val, lb, ub, s, true, false, work), ninf);
}

double minactivitycountsafe(int n, const int *ind, const double *val, const double *lb,
                            const double *ub, int *ninf, double *work, double s) {
  return linresult(linactivity(n, ind, val, lb, ub, s, true, true, work), ninf);
}

double mintermlin(int j, const double *lb, const double *ub, double a, double inf) {
  if (a > 0) return lb[j] <= -inf ? UNBOUNDED_ACTIVITY : a * lb[j];
  return ub[j] >= inf ? UNBOUNDED_ACTIVITY : a * ub[j];
}

double mintermsqr(int j, const double *lb, const double *ub, double a, double inf) {
  double l = lb[j];
  double u = std::max(lb[j], ub[j]);
  if (a <= 0) {
    if (l <= -inf || u >= inf) return UNBOUNDED_ACTIVITY;
    // A negative factor wants the largest magnitude. On [-3, 2] with a = -1, u = 2 is not above 3,
    // so the lower end gives -9.
    return clampunbounded(u > -l ? a * (u * u) : a * (l * l));
  }
  // A positive factor wants the point nearest zero, so an infinite far end does not matter: [2, 5]
  // gives 4a, and a range containing zero gives 0.
  if (l >= 0) return clampunbounded(a * (l * l));
  if (u < 0) return clampunbounded(a * (u * u));
  return 0.0;
}

double mintermbilin(int i, int j, const double *lb, const double *ub, double a, double inf) {
  double li = lb[i], ui = std::max(lb[i], ub[i]);
  double lj, uj;
  if (a < 0) {
    // a x_i x_j = |a| x_i (-x_j)
    lj = -ub[j];
    uj = std::max(-ub[j], -lb[j]);
    a = -a;
  } else {
    lj = lb[j];
    uj = std::max(lb[j], ub[j]);
  }
  // An infinite end makes the product fall without limit only if the other variable can take the
  // sign that turns it negative, hence the strict comparisons with 0.
  if ((lj <= -inf && ui > 0) || (uj >= inf && li < 0) || (li <= -inf && uj > 0) || (ui >= inf && lj < 0))
    return UNBOUNDED_ACTIVITY;
  // A bilinear form has its minimum at a corner of the box. With a = -2, x_i in [1, 3] and x_j in
  // [0, 4], the negated range is [-4, 0], the least corner is -12 and the result is -24.
  double m = std::min(std::min(li * lj, ui * lj), std::min(li * uj, ui * uj));
  return clampunbounded(a * m);
}

double mintermquad(int i, int j, const double *lb, const double *ub, double a, double inf) {
  // A square needs its own rule: treated as two independent variables, x * x over [-1, 1] would
  // give -1 instead of 0.
  return i == j ? mintermsqr(i, lb, ub, a, inf) : mintermbilin(i, j, lb, ub, a, inf);
}

double minactivityquad(int nq, const int *qrow, const int *qcol, const double *qval, int nl,
                       const int *ind, const double *val, const double *lb, double s,
                       const double *ub, double *work) {
  Activity act = quadactivity(nq, qrow, qcol, qval, nl, ind, val, lb, s, ub, false, work);
  return linresult(act, nullptr);
}

double minactivityquadcount(int nq, const int *qrow, const int *qcol, const double *qval, int nl,
                            const int *ind, const double *val, const double *lb, double s,
                            const double *ub, int *ninf, double *work) {
  Activity act = quadactivity(nq, qrow, qcol, qval, nl, ind, val, lb, s, ub, true, work);
  return linresult(act, ninf);
}

int sossatisfiedraw(double tol, int type, int n, const int *members, const double *lo,
                    const double *hi) {
  int first = -1, last = -1;
  for (int p = 0; p < n; p++) {
    int j = members[p];
    // A member counts as non-zero when its range reaches beyond the tolerance on either side, even
    // if it also contains 0.
    if (!(hi[j] > tol || lo[j] < -tol)) continue;
    if (first < 0)
      first = p;
    else
      last = p;
  }
  if (type == 1) return last < 0 ? 1 : 0;
  // Positions in member order decide adjacency: 1 and 2 pass, 1 and 3 do not, and three non-zero
  // members always span at least 2.
  if (type == 2) return last < 0 || last - first < 2 ? 1 : 0;
  return 1;
}

int sossatisfied(Model *model, int k, const double *lo, const double *hi) {
  const ProblemData *pd = model->pdata;
  // The members of set k lie between consecutive entries of sosbeg, so that array needs an entry
  // past the last set. The model and its environment are used unchecked.
  int b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
  return sossatisfiedraw(model->env->IntFeasTol, pd->sostype[k], e - b, pd->sosind + b, lo, hi);
}

}  // namespace tvk
