// Strengthening of one '<' row over column bounds and types: redundancy,
// clean-up, the small binary knapsack enumeration, coefficient tightening,
// slack-based raising, gcd and covering roundings, scaled roundings and the
// unit-range reduction; and the lifting of long binary knapsack rows.
//
// Every rewrite keeps every integer-feasible point of the row's box that
// satisfies the row (integer columns are assumed to carry integral bounds);
// no LP point is ever looked at.
#include "mip/rowstrength.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double STALE = 1e101;
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }
double sgn(double a) { return a > 0 ? 1.0 : -1.0; }

// The row of one call with its activity caches and continuous flag.
struct Row {
  Env *env;
  int *n;
  int32_t *ind;
  double *val;
  double *rhs;
  const double *lb, *ub;
  const char *types;
  double tol;
  double *work;
  double minact = STALE, maxact = STALE;
  int cont = -1;  // -1 unknown, 0 no continuous column, 1 some

  int count() const { return *n; }
  bool isint(int k) const { return types[ind[k]] != 'C'; }
  double range(int k) const { return ub[ind[k]] - lb[ind[k]]; }
  void add(double w) {
    if (work) *work += w;
  }
  void stale() { minact = maxact = STALE; }
  double getmin() {
    if (minact == STALE) minact = minactivity(*n, ind, val, lb, ub, work, 1.0);
    return minact;
  }
  double getmax() {
    if (maxact == STALE) maxact = -minactivity(*n, ind, val, lb, ub, work, -1.0);
    return maxact;
  }
  // The bound at which the term a x_j is smallest.
  double minbound(int k) const { return val[k] > 0 ? lb[ind[k]] : ub[ind[k]]; }
  // Lowers |a_k| by delta with its term at the maximum-activity bound kept.
  void lower(int k, double delta) {
    int j = ind[k];
    if (val[k] > 0) {
      val[k] -= delta;
      *rhs -= delta * ub[j];
    } else {
      val[k] += delta;
      *rhs += delta * lb[j];
    }
  }
  // Raises |a_k| by delta with its term at the minimum-activity bound kept.
  void raise(int k, double delta) {
    int j = ind[k];
    if (val[k] > 0) {
      val[k] += delta;
      *rhs += delta * lb[j];
    } else {
      val[k] -= delta;
      *rhs -= delta * ub[j];
    }
  }
  // Drops the entries with |a| <= eps, each term moved to the rhs at its
  // minimum-activity bound so the row only relaxes.
  void dropsmall(double eps) {
    int k = 0;
    for (int t = 0; t < *n; t++) {
      if (std::fabs(val[t]) <= eps) {
        if (val[t] != 0.0) *rhs -= val[t] * (val[t] > 0 ? lb[ind[t]] : ub[ind[t]]);
        continue;
      }
      ind[k] = ind[t];
      val[k++] = val[t];
    }
    *n = k;
  }
  // Settles the continuous flag by a scan.
  void settlecont(double perentry) {
    if (cont != -1) return;
    cont = 0;
    for (int k = 0; k < *n; k++)
      if (!isint(k)) {
        cont = 1;
        break;
      }
    add(perentry * *n);
  }
  // The smallest magnitude, 0 (and the flag 1) at a continuous column.
  double smallestmag(double perentry) {
    double m = 1e100;
    int k = 0;
    for (; k < *n; k++) {
      if (!isint(k)) {
        cont = 1;
        m = 0.0;
        k++;
        break;
      }
      m = std::min(m, std::fabs(val[k]));
    }
    add(perentry * k);
    return *n ? m : 0.0;
  }
};

bool redundant(Row &r, int *changed) {
  if (r.getmax() - *r.rhs > r.tol) return false;
  *r.n = 0;
  *r.rhs = 0.0;
  *changed = 1;
  return true;
}

// Removes fixed and negligible terms. A tiny coefficient goes only when
// the bound that relaxes the row is finite, with its term moved to the rhs:
// dropping it on an unbounded column would cut off points where the column
// takes large values.
void cleanrowterms(Row &r, int *changed) {
  int n0 = *r.n, k = 0;
  bool removed = false;
  for (int t = 0; t < n0; t++) {
    int j = r.ind[t];
    double a = r.val[t], rg = r.ub[j] - r.lb[j];
    bool drop = a == 0.0 || rg < 1e-10 || std::fabs(a) * rg * n0 < 0.01 * r.tol;
    if (!drop && std::fabs(a) < 1e-10) drop = std::fabs(a > 0 ? r.lb[j] : r.ub[j]) < 1e30;
    if (drop) {
      if (a != 0.0) *r.rhs -= a * (a > 0 ? r.lb[j] : r.ub[j]);
      removed = true;
      continue;
    }
    r.ind[k] = j;
    r.val[k++] = a;
  }
  r.add(4.0 * n0);
  *r.n = k;
  if (removed) {
    *changed = 1;
    r.stale();
    if (r.cont == 1) r.cont = -1;
  }
}

double minsubsetexcess(int k, const double *w, double target) {
  if (target < 0) return -target > 1e-6 ? -target : 0.0;
  if (target < 1e-6) return 0.0;
  if (k == 0) return 1e100;
  double take = minsubsetexcess(k - 1, w + 1, target - std::fabs(w[0]));
  if (take == 0.0) return 0.0;
  return std::min(take, minsubsetexcess(k - 1, w + 1, target));
}

// Scales the row by f and rounds it in the space of the distances from
// the minimum-activity bounds; a fractional part is rounded up only while
// the rounded-up ranges and the rhs fraction stay below 1, which keeps the
// rounded row valid, and the rounding is kept only when its loss against
// the scaled row is at most that room (so it dominates).
void roundscaledrow(Row &r, double f, double C, int *stage) {
  *stage = 0;
  int n = *r.n;
  if (n <= 1 || f < 1e-4 || f > 1000 || f * C >= 1) return;
  double g = f * (*r.rhs - r.getmin());
  if (!(g >= r.tol && g <= 1e8)) return;
  double b = std::floor(g + 1e-10), f0 = g - b;
  double h = f0, L = 0.0;
  int tested = 0;
  for (int k = 0; k < n && L < 1; k++, tested++) {
    double l = f * std::fabs(r.val[k]), rg = r.range(k);
    if (!r.isint(k)) {
      L += l * rg;
      continue;
    }
    double p = std::max(l - std::floor(l + 1e-10), 0.0);
    if (p < h + 1e-10) {
      if (p > 0) L += p * rg;
    } else {
      h += (1 - p) * rg;
      L += (1 - p) * rg;
    }
  }
  r.add(5.0 * tested);
  if (tested < n && L >= 1) return;  // the test stopped early: rejected
  if (!(h > 0.001 && h < 0.999)) return;
  if (!(h - L > (f > 1 ? -r.tol : -r.tol * f))) return;
  *stage = 1;
  *r.rhs = b;
  h = f0;
  for (int k = 0; k < n; k++) {
    if (!r.isint(k)) {
      r.val[k] = 0.0;
      continue;
    }
    double a = r.val[k], l = f * std::fabs(a), rg = r.range(k);
    double p = std::max(l - std::floor(l + 1e-10), 0.0);
    if (p < h + 1e-10) {
      r.val[k] = sgn(a) * (l - p);
    } else {
      r.val[k] = sgn(a) * (l + 1 - p);
      h += rg * (1 - p);
    }
  }
  for (int k = 0; k < n; k++)
    if (r.val[k] != 0.0) *r.rhs += r.val[k] * (r.val[k] > 0 ? r.lb[r.ind[k]] : r.ub[r.ind[k]]);
  r.dropsmall(1e-10);
  r.add(11.0 * n);
  r.cont = 0;
  r.stale();
}

// Rows of 3 to 10 binaries: every coefficient is lowered by the
// room the others always leave and raised by the room they leave beside it,
// both read from the sorted subset sums of the others.
int enumerateknapsack(Row &r, double cap, int *changed) {
  int n = *r.n;
  size_t len = size_t{1} << n;
  double *block = envalloc<double>(r.env, 3 * len + n);
  if (!block) return OOM;
  double *list = block, *shift = block + len, *merged = block + 2 * len, *mark = block + 3 * len;
  for (int k = 0; k < n; k++) mark[k] = 0;
  double t100 = 100 * r.tol;
  bool any = false;
  for (int j = 0; j < n; j++) {
    double aj = std::fabs(r.val[j]);
    if (mark[j] != 0 || aj <= 1e-13) continue;
    double target = cap - aj;
    bool noexact = true, nofill = true;
    size_t cnt = 1;
    list[0] = 0.0;
    for (int k = 0; k < n && (nofill || noexact); k++) {
      double ak = std::fabs(r.val[k]);
      if (k == j || ak <= 1e-13) continue;
      size_t ns = 0;
      for (size_t i = 0; i < cnt && list[i] + ak <= cap + t100; i++) shift[ns++] = list[i] + ak;
      if (ns == 0) continue;
      for (size_t i = 0; i < ns; i++)
        if (std::fabs(shift[i] - target) <= t100) noexact = false;
      if (shift[ns - 1] >= cap - t100) nofill = false;
      size_t a = 0, b = 0, m = 0;
      while (a < cnt || b < ns) {
        double v = b >= ns || (a < cnt && list[a] <= shift[b]) ? list[a++] : shift[b++];
        if (m == 0 || v - merged[m - 1] > 1e-10) merged[m++] = v;
      }
      r.add(5.0 * m);
      std::copy(merged, merged + m, list);
      cnt = m;
    }
    if (nofill) {
      double delta = std::min(aj, cap - list[cnt - 1]);
      if (delta > t100) {
        if (r.val[j] > 0) {
          r.val[j] -= delta;
          *r.rhs -= delta;
        } else {
          r.val[j] += delta;
        }
        cap -= delta;
        any = true;
        aj = std::fabs(r.val[j]);
        if (aj < 1e-13) {
          r.val[j] = 0.0;
          continue;
        }
      }
    }
    if (noexact) {
      double lim = cap - aj + t100;
      size_t i = cnt;
      while (i > 0 && list[i - 1] > lim) i--;
      if (i > 0) {
        double delta = cap - aj - list[i - 1];
        if (delta > t100) {
          if (r.val[j] > 0) {
            r.val[j] += delta;
          } else {
            r.val[j] -= delta;
            *r.rhs -= delta;
          }
          any = true;
          aj = std::fabs(r.val[j]);
        }
      }
    }
    for (int k = j + 1; k < n && k <= j + 9; k++)
      if (std::fabs(std::fabs(r.val[k]) - aj) <= 1e-10) mark[k] = 1;
  }
  envfreearray(r.env, block);
  if (any) {
    r.dropsmall(1e-10);
    r.stale();
    *changed = 1;
  }
  return 0;
}

// The binary knapsack forms. *done tells the caller to return.
int knapsackstep(Row &r, int mode, int *changed, bool *done) {
  *done = false;
  int n = *r.n;
  int L = 10;
  if (mode >= 2) L = r.env->TORV_PAR_PREKNAPLIFTLEN == -1 ? 512 : r.env->TORV_PAR_PREKNAPLIFTLEN;
  if (n < 3 || n > L || r.cont == 1) return 0;
  double cap = *r.rhs;
  for (int k = 0; k < n; k++) {
    r.add(5.0);
    if (!r.isint(k)) {
      r.cont = 1;
      return 0;
    }
    int j = r.ind[k];
    if (r.lb[j] != 0.0 || r.ub[j] != 1.0) return 0;
    if (r.val[k] < 0) cap -= r.val[k];
  }
  if (n > 10) {
    int chg = 0, stop = 0;
    if (int rc = liftlongknaprow(cap, r.env, r.n, r.ind, r.val, r.rhs, &r.minact, &r.maxact, &chg, &stop, r.work))
      return rc;
    if (chg) {
      *changed = 1;
      r.cont = 0;
    }
    *done = stop != 0;
    return 0;
  }
  *done = true;
  return enumerateknapsack(r, cap, changed);
}

// 6.1: a coefficient above the gap d = maxact - rhs comes down to d; one
// whose column, when moved off its maximum-activity bound, forces another
// move of at least m is lowered by what that second move covers.
bool tightencoefs(Row &r) {
  double d = r.getmax() - *r.rhs;
  if (!(d > 0)) return false;
  double m = r.cont != 1 ? r.smallestmag(3.0) : 0.0;
  if (r.cont == 1) m = 0.0;
  bool chg = false;
  for (int k = 0; k < *r.n; k++) {
    if (!r.isint(k)) continue;
    double a = std::fabs(r.val[k]), delta = 0.0;
    if (a > d) delta = a - d;
    else if (!(a >= d - 100 * r.tol || a + m <= d)) delta = std::min(a + m - d, a - d / 2);
    if (delta > 1e-10) {
      r.lower(k, delta);
      chg = true;
    }
  }
  r.add(3.0 * *r.n);
  if (chg) r.stale();
  return chg;
}

// 6.2: an integer column whose unit move leaves no room for any other is
// raised to the slack; when the small part of the row cannot use up the
// slack, the big coefficients are rescaled onto its range.
bool raisebyslack(Row &r) {
  int n = *r.n;
  if (n < 3) return false;
  r.settlecont(2.0);
  double minact = r.getmin();
  if (minact < -1e10) return false;
  double slack = *r.rhs - minact, tol = r.tol;
  if (!(slack >= 1000 * tol && slack <= 1e10)) return false;
  double m = 0.0, m2 = 0.0;
  if (r.cont != 1) m = r.smallestmag(3.0);
  if (r.cont != 1) {
    if (m > 0 && m < 1000 * tol) return false;
    m2 = 2 * m;
    for (int k = 0; k < n; k++) {
      double a = std::fabs(r.val[k]);
      if (a > m + tol) m2 = std::min(m2, a);
    }
    r.add(1.0 * n);
  } else {
    m = 0.0;
  }
  double R = 0.0;
  bool near = false, chg = false;
  for (int k = 0; k < n; k++) {
    double a = std::fabs(r.val[k]), rg = r.range(k);
    if (!r.isint(k)) {
      R += a * rg;
    } else if (a <= slack - tol) {
      if (a + m > slack + 100 * tol) {
        r.raise(k, slack - a);
        chg = true;
        continue;
      }
      if (a + m2 > slack + 100 * tol && a + m < slack - 100 * tol && a > m2 + tol) {
        r.raise(k, slack - m - a);
        chg = true;
      }
      R += std::fabs(r.val[k]) * rg;
    } else if (a > slack + tol && a < slack + 1000 * tol) {
      near = true;
    }
  }
  r.add(5.0 * n);
  if (!near && R > 10000 * tol && R < slack - 10 * tol) {
    for (int k = 0; k < n; k++) {
      if (!r.isint(k)) continue;
      double a = std::fabs(r.val[k]);
      if (a > slack + 10 * tol) r.val[k] = sgn(r.val[k]) * 2 * R;
      else if (a > slack - tol) r.val[k] = sgn(r.val[k]) * R;
    }
    double s = R;
    for (int k = 0; k < n; k++) s += r.val[k] * r.minbound(k);
    *r.rhs = s;
    r.add(3.0 * n);
    chg = true;
  }
  if (chg) r.stale();
  return chg;
}

// 6.3: an all-integer row whose coefficients share a divisor g rounds its
// rhs down to a multiple of g.
bool gcdround(Row &r) {
  r.settlecont(2.0);
  if (r.cont != 0) return false;
  int n = *r.n;
  double g = gcddblvec(n, r.val), tol = r.tol;
  if (g >= 0.001 && g <= 10000) {
    double q = *r.rhs / g, rr = std::floor(q + 100 * tol);
    if (!(q - tol > rr)) return false;
    *r.rhs = rr;
    if (std::fabs(g - 1) > 1e-10) {
      for (int k = 0; k < n; k++) r.val[k] = std::floor(r.val[k] / g + 0.5);
      r.add(1.0 * n);
    }
  } else if (g > 10000) {
    for (int k = 0; k < n; k++) {
      r.add(1.0);
      if (!integral(std::fabs(r.val[k]))) return false;
    }
    double rr = std::floor(*r.rhs + 100 * tol);
    if (!(*r.rhs - tol > rr)) return false;
    *r.rhs = rr;
  } else {
    return false;
  }
  r.stale();
  return true;
}

// 6.4: an all-integer row read as a covering of its gap by moves off the
// maximum-activity bounds, scaled so the gap lies just above an integer
// and rounded up; kept when the rounding dominates.
bool coverround(Row &r) {
  int n = *r.n;
  for (int k = 0; k < n; k++) {
    r.add(3.0);
    if (!r.isint(k) || r.lb[r.ind[k]] < 0) return false;
  }
  double maxact = r.getmax(), d = maxact - *r.rhs, tol = r.tol;
  if (!(d > 0) || n < 2) return false;
  double f = std::min(1000 * tol, 0.01);
  for (int k = 1; k <= 9; k++) {
    double t = (k + f) / d;
    if (t < 1e-4 || t > 1000) continue;
    double s = t * d;
    if (s < tol || s > 1e8) continue;
    double c = std::ceil(s);
    bool fail = false, gain = false;
    for (int e = 0; e < n; e++) {
      r.add(1.0);
      double mj = t * std::fabs(r.val[e]), rj = (s / c) * std::ceil(mj - 1e-10);
      if (rj > mj + tol) {
        fail = true;
        break;
      }
      if (rj < mj - tol) gain = true;
    }
    if (fail || !gain) continue;
    double nr = -c;
    for (int e = 0; e < n; e++) {
      double a = sgn(r.val[e]) * std::ceil(t * std::fabs(r.val[e]) - 1e-10);
      r.val[e] = a;
      if (a != 0.0) nr += a * (a > 0 ? r.ub[r.ind[e]] : r.lb[r.ind[e]]);
    }
    *r.rhs = nr;
    r.add(4.0 * n);
    r.add(3.0 * n);
    // A coefficient rounded to 0 sits at its maximum-activity bound in the
    // rhs above; the covering holds without it.
    int w = 0;
    for (int e = 0; e < n; e++)
      if (std::fabs(r.val[e]) > 1e-10) {
        r.ind[w] = r.ind[e];
        r.val[w++] = r.val[e];
      }
    *r.n = w;
    r.stale();
    return true;
  }
  return false;
}

// 6.5: scaled roundings with factors from the coefficient magnitudes.
bool scaledtrials(Row &r) {
  double minact = r.getmin();
  if (std::fabs(minact) >= 1e6) return false;
  int n = *r.n;
  double mn = 1e100, mx = 0.0, C = 0.0;
  for (int k = 0; k < n; k++) {
    double a = std::fabs(r.val[k]);
    mn = std::min(mn, a);
    mx = std::max(mx, a);
    if (!r.isint(k)) C += a * r.range(k);
  }
  r.add(1.0 * n);
  if (n == 0) return false;
  int stage = 0;
  roundscaledrow(r, 1.0, C, &stage);
  for (int i = 1; i <= 5 && !stage && mx > 0; i++) roundscaledrow(r, i / mx, C, &stage);
  for (int i = 1; i <= 10 && !stage && mn > 0; i++) roundscaledrow(r, i / (2 * mn), C, &stage);
  return stage != 0;
}

// An integer row all of whose coefficients but one share a divisor
// G > 1 is rounded at scale 1/G.
int leaveoneout(Row &r, int *changed) {
  int n = *r.n;
  if (n < 3) return 0;
  r.settlecont(2.0);
  if (r.cont != 0) return 0;
  bool alleq = true;
  for (int k = 0; k < n; k++) {
    r.add(3.0);
    double a = std::fabs(r.val[k]);
    if (!r.isint(k) || !integral(a) || a > 2e7) return 0;
    if (std::fabs(a - std::fabs(r.val[0])) > 1e-10) alleq = false;
  }
  if (alleq) return 0;
  double *G = envalloc<double>(r.env, static_cast<size_t>(n));
  if (!G) return OOM;
  int rc = gcdleaveoneout(r.env, n, r.val, G, r.work);
  if (rc == 0)
    for (int k = 0; k < n; k++)
      if (r.isint(k) && G[k] > 1) {
        int stage = 0;
        roundscaledrow(r, 1.0 / G[k], 0.0, &stage);
        if (stage) *changed = 1;
        break;
      }
  envfreearray(r.env, G);
  return rc;
}

// Columns of unit range read as a covering of the gap d; the
// small ones are dropped when together they cannot cover it, or lowered
// by the excess that covering without them always brings.
bool unitrange(Row &r) {
  int n = *r.n;
  r.settlecont(2.0);
  if (r.cont != 0) return false;
  double d = r.getmax() - *r.rhs, tol = r.tol;
  if (!(d > tol && d < 1e10)) return false;
  int s = 0;
  double S = 0.0, smin = 1e100, smax = 0.0;
  for (int k = 0; k < n; k++) {
    r.add(5.0);
    double a = std::fabs(r.val[k]), rg = r.range(k);
    if (!r.isint(k)) return false;
    if (rg != 1.0 && !(r.types[r.ind[k]] == 'I' && 2 * a > d - tol)) return false;
    if (a < d - tol) {
      s++;
      S += a;
      smin = std::min(smin, a);
      smax = std::max(smax, a);
    }
  }
  if (s == 0) return false;
  if (S < d - 10 * tol) {
    bool chg = false;
    for (int k = 0; k < n; k++) {
      double a = std::fabs(r.val[k]);
      if (a < d - tol && r.range(k) == 1.0) {
        r.lower(k, a);
        r.val[k] = 0.0;
        chg = true;
      }
    }
    r.add(5.0 * n);
    if (chg) r.stale();
    return chg;
  }
  if (!(s <= 10 && S > d + tol && smax - smin > tol)) return false;
  int f = 0;
  for (int k = 0; k < n; k++)
    if (std::fabs(r.val[k]) < d - tol) {
      std::swap(r.ind[k], r.ind[f]);
      std::swap(r.val[k], r.val[f]);
      f++;
    }
  r.add(2.0 * n);
  bool chg = false;
  double mags[10];
  for (int i = 0; i < s; i++) {
    double A = std::fabs(r.val[i]), rr = d - A;
    int q = 0;
    for (int k = 0; k < s; k++)
      if (k != i) mags[q++] = std::fabs(r.val[k]);
    double delta = rr < 1e-6 ? 0.0 : minsubsetexcess(q, mags, rr);
    if (delta < 1e-6) delta = 0.0;
    // A subset of the small ones is not the only way to cover the gap:
    // any big column, or two units of a wide one, covers it alone, so the
    // coefficient never goes below 0.
    delta = std::min(delta, A);
    if (r.range(i) > 1) delta = std::min(delta, A - d / 2);
    r.add(4.0);
    if (delta > tol) {
      r.lower(i, delta);
      chg = true;
    }
  }
  if (chg) r.stale();
  return chg;
}

}  // namespace

int strengthenrow(Env *env, int *n, int32_t *ind, double *val, double *rhs, const double *lb, const double *ub,
                  const char *types, int unitrangeon, int mode, int *changed, double *work) {
  *changed = 0;
  Row r{env, n, ind, val, rhs, lb, ub, types, env->FeasibilityTol, work};
  if (redundant(r, changed) || mode == -2) return 0;
  cleanrowterms(r, changed);
  if (redundant(r, changed) || mode == -1) return 0;
  // Integrality survey: an all-continuous row, or one with a single
  // magnitude dividing an integral rhs, has nothing to gain.
  {
    int k = 0;
    while (k < *n && !r.isint(k)) {
      r.cont = 1;
      k++;
    }
    r.add(3.0 * std::min(k + 1, *n));
    if (k == *n) return 0;
    if (integral(*rhs) && r.cont != 1) {
      double a0 = std::fabs(val[0]);
      int t = 0;
      for (; t < *n; t++) {
        if (!r.isint(t)) {
          r.cont = 1;
          break;
        }
        if (std::fabs(std::fabs(val[t]) - a0) > r.tol * a0) break;
      }
      r.add(2.0 * std::min(t + 1, *n));
      if (t == *n) {
        r.cont = 0;
        if (integral(*rhs / a0)) return 0;
      }
    }
  }
  if (mode >= 1) {
    bool done = false;
    if (int rc = knapsackstep(r, mode, changed, &done)) return rc;
    if (done) return 0;
  }
  int maxrounds = mode >= 1 ? 10 : 1;
  bool again = true;
  for (int round = 0; again && *n > 0 && round < maxrounds; round++) {
    again = false;
    if (tightencoefs(r)) again = true;
    if (raisebyslack(r)) again = true;
    if (gcdround(r)) again = true;
    if (mode >= 1 && *n > 0) {
      if (coverround(r)) again = true;
      if (*n > 0 && scaledtrials(r)) again = true;
    }
    if (again) *changed = 1;
  }
  if (mode >= 1) {
    if (*n > 0)
      if (int rc = leaveoneout(r, changed)) return rc;
    if (unitrangeon && *n > 0 && unitrange(r)) *changed = 1;
    if (*changed) cleanrowterms(r, changed);
  }
  if (*n > 0) {
    double d = r.getmax() - *rhs;
    if (d > r.tol && d < 1e10) {
      int stage = 0;
      roundscaledrow(r, 1.0 / d, 0.0, &stage);
      if (stage) *changed = 1;
    }
  }
  return 0;
}

}  // namespace tvk

namespace tvk {

namespace {

struct KnapItem {
  double w;    // magnitude (the complemented column's for a < 0)
  int pos;     // position in the row
  bool neg;    // coefficient negative
};

// Distinct subset sums in ascending order, at most 64, each with the mask
// of the items (among the 64 smallest) that every subset reaching it holds.
// Sums up to the limit are exact: every subset reaching one of them passes
// only through smaller sums, which the list keeps.
struct SumList {
  double s[64];
  uint64_t mask[64];
  int len;
  double limit;
};

// Adds an item of magnitude w (bit among the masks, 0 beyond the 64
// smallest) to every sum that stays within the limit; true when it can add
// nothing.
bool mergesubsetsums(SumList &L, double w, uint64_t bit, double *work) {
  if (w > L.limit || L.s[0] + w > L.limit) return true;
  double ns[64], os[128];
  uint64_t nm[64], om[128];
  int cnt = 0;
  for (int i = 0; i < L.len && L.s[i] + w <= L.limit; i++) {
    ns[cnt] = L.s[i] + w;
    nm[cnt++] = L.mask[i] | bit;
  }
  int a = 0, b = 0, m = 0;
  while (a < L.len || b < cnt) {
    bool left = b >= cnt || (a < L.len && L.s[a] <= ns[b]);
    double v = left ? L.s[a] : ns[b];
    uint64_t mk = left ? L.mask[a++] : nm[b++];
    if (m > 0 && v - os[m - 1] <= 1e-10) {
      om[m - 1] &= mk;
    } else {
      os[m] = v;
      om[m++] = mk;
    }
  }
  if (work) *work += 5.0 * m;
  if (m > 64) {
    m = 64;
    L.limit = os[63];
  }
  std::copy(os, os + m, L.s);
  std::copy(om, om + m, L.mask);
  L.len = m;
  return false;
}

// The largest sum at most lim that some subset without the item reaches;
// -1 when there is none.
double largestwithout(const SumList &L, double lim, uint64_t bit) {
  for (int i = L.len - 1; i >= 0; i--)
    if (L.s[i] <= lim && !(L.mask[i] & bit)) return L.s[i];
  return -1.0;
}

// Sequential lifting of the fitting items 0..end-1 (ascending) against the
// subset sums of the others: an item is lowered, with the capacity, by the
// room that the others always leave, and raised by the room they leave
// beside it. Only items among the 64 smallest carry a mask bit; the list
// decides only as far as its limit reaches.
void liftitems(double *nw, int end, double *cap, double tol, bool *any, double *work) {
  double t100 = 100 * tol;
  // The list holds the sums of all items, each with the items every subset
  // reaching it needs, so one list answers for every item; it is built
  // again only once an item or the capacity has changed.
  SumList L;
  bool stale = true;
  for (int i = std::min(end, 64) - 1; i >= 0; i--) {
    if (nw[i] <= 1e-13) continue;
    if (stale) {
      L.s[0] = 0.0;
      L.mask[0] = 0;
      L.len = 1;
      L.limit = *cap + t100;
      for (int e = 0; e < end; e++)
        if (nw[e] > 1e-13) mergesubsetsums(L, nw[e], e < 64 ? uint64_t{1} << e : 0, work);
      stale = false;
    }
    uint64_t bit = uint64_t{1} << i;
    if (L.limit >= *cap + t100) {
      double M = largestwithout(L, *cap + t100, bit);
      if (M >= 0 && *cap - M > t100) {
        double delta = std::min(nw[i], *cap - M);
        nw[i] -= delta;
        *cap -= delta;
        if (nw[i] <= 1e-13) nw[i] = 0.0;
        *any = true;
        stale = true;
      }
    }
    if (nw[i] > 0 && L.limit >= *cap - nw[i] + t100) {
      double s = largestwithout(L, *cap - nw[i] + t100, bit);
      if (s >= 0 && *cap - nw[i] - s > t100) {
        nw[i] = *cap - s;
        *any = true;
        stale = true;
      }
    }
  }
}

}  // namespace

int liftlongknaprow(double cap, Env *env, int *n, int32_t *ind, double *val, double *rhs, double *minact,
                    double *maxact, int *changed, int *stop, double *work) {
  *changed = 0;
  *stop = 0;
  if (cap < 0) {
    *stop = 1;
    return 0;
  }
  int cnt = *n;
  if (cnt < 3) return 0;
  KnapItem *it = envalloc<KnapItem>(env, static_cast<size_t>(cnt));
  double *nw = envalloc<double>(env, static_cast<size_t>(cnt));
  auto release = [&]() {
    envfreearray(env, it);
    envfreearray(env, nw);
  };
  if (!it || !nw) {
    release();
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  double tol = env->FeasibilityTol, t100 = 100 * tol, S = 0.0;
  for (int k = 0; k < cnt; k++) {
    it[k] = KnapItem{std::fabs(val[k]), k, val[k] < 0};
    S += it[k].w;
  }
  std::sort(it, it + cnt, [](const KnapItem &a, const KnapItem &b) { return a.w < b.w || (a.w == b.w && a.pos < b.pos); });
  if (work) *work += 3.0 * cnt;
  for (int k = 0; k < cnt; k++) nw[k] = it[k].w;
  double w0 = it[0].w, wmax = it[cnt - 1].w, newcap = cap;
  int end = cnt;
  bool lifted = false;
  auto setall = [&](int upto, double v) {
    for (int k = 0; k < upto; k++) nw[k] = v;
  };
  if (cap + tol >= S || wmax < t100 || wmax / w0 > 1e12) {
    release();
    return 0;
  }
  *stop = 1;
  if (wmax - w0 <= 1e-13 && std::fabs(w0 - 1) <= 1e-13 &&
      (std::fabs(cap - 1) <= 1e-10 || std::fabs(cap - (cnt - 1)) <= 1e-10)) {
    release();
    return 0;
  }
  if (cap + tol >= S - w0) {
    // Any cnt - 1 fit, all of them do not: a cardinality row.
    setall(cnt, 1.0);
    newcap = cnt - 1;
  } else if (w0 > cap + t100) {
    setall(cnt, 1.0);
    newcap = 0.0;
  } else {
    while (end > 0 && it[end - 1].w > cap + t100) end--;
    if (work) *work += cnt - end + 1;
    if (end < 2 || w0 + it[1].w > cap + t100) {
      // No two fit: a clique over the fitting items.
      setall(end, 1.0);
      newcap = 1.0;
    } else if (it[end - 1].w - w0 <= 1e-13 && cap > w0) {
      double u = std::floor(cap / w0 + tol);
      setall(end, 1.0);
      newcap = u;
    } else {
      int m = 0;
      while (m < end && it[m].w < cap - tol) m++;
      bool samesmall = m > 0 && it[m - 1].w - w0 <= 1e-10;
      double q = cap / w0;
      if (m == 0 || (samesmall && q - std::floor(q) <= tol) || w0 + it[1].w > cap + tol) {
        release();
        return 0;
      }
      int k = end;
      if (w0 + it[end - 1].w > cap + tol) {
        k = 2;
        while (k < end && w0 + it[k].w <= cap + tol) k++;
      }
      if (work) *work += end - k;
      double small = 0.0;
      for (int e = 0; e < k; e++) small += it[e].w;
      if (small <= cap + tol) {
        if (it[k - 1].w > cap / k + tol) {
          // Each big item can only stand alone: it takes the whole capacity.
          for (int e = k; e < end; e++) nw[e] = std::max(nw[e], cap);
        } else {
          setall(k, 1.0);
          for (int e = k; e < end; e++) nw[e] = k;
          newcap = k;
        }
      } else if (small - w0 <= cap + tol && (k == end || it[k].w <= it[k - 1].w / (k - 1) + tol)) {
        setall(k, 1.0);
        for (int e = k; e < end; e++) nw[e] = k - 1;
        newcap = k - 1;
      } else {
        bool any = false;
        liftitems(nw, end, &newcap, tol, &any, work);
        *stop = 0;
        lifted = any;
        if (!any) {
          release();
          return 0;
        }
      }
    }
  }
  // Items that cannot fit stay out at twice the new capacity.
  double out = newcap > 1e-9 ? 2 * newcap : 1.0;
  for (int e = end; e < cnt; e++) nw[e] = out;
  bool differs = lifted || std::fabs(newcap - cap) > 1e-10;
  for (int e = 0; e < cnt && !differs; e++) differs = std::fabs(nw[e] - it[e].w) > 1e-10;
  if (differs) {
    double r = newcap;
    for (int e = 0; e < cnt; e++) {
      double a = it[e].neg ? -nw[e] : nw[e];
      val[it[e].pos] = a;
      if (it[e].neg) r -= nw[e];
    }
    int w = 0;
    for (int k = 0; k < cnt; k++) {
      if (std::fabs(val[k]) <= 1e-10) {
        if (val[k] < 0) r -= val[k];  // its minimum-activity bound is 1
        continue;
      }
      ind[w] = ind[k];
      val[w++] = val[k];
    }
    *n = w;
    *rhs = r;
    *minact = *maxact = STALE;
    *changed = 1;
    if (work) *work += 3.0 * cnt;
  }
  release();
  return 0;
}

}  // namespace tvk
