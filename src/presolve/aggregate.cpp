// The aggregator: free and implied-free columns substituted out through the
// equations they lie in, shortest acceptable pivot row first and columns in
// the order of their estimated fill-in, then the slack substitution, the
// pair aggregation and the doubleton equations (slacksubst.cpp,
// pairaggr.cpp). Also the services the phases share: the row pivot
// statistics and the pivot test against the multiplier limit, the implied
// bound test of one column, and the implied bounds of a set of rows.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/aggregate.h"
#include "presolve/prepfetch.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool isint(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] != 'C'; }
bool nearunit(double a) { return std::fabs(std::fabs(a) - 1.0) <= 1e-10; }

}  // namespace

// ---- Column walks ahead -------------------------------------------------------

void prepprefetchcols(const PresolveModel *pm, const int32_t *cols, int q, int n) {
  if (q + 36 < n) prepfetch(pm->colhead[cols[q + 36]]);
  if (q + 24 < n) {
    if (const PresolveNz *z = pm->colhead[cols[q + 24]]) prepfetch(z->nextincol);
  }
  if (q + 12 < n) {
    const PresolveNz *z = pm->colhead[cols[q + 12]];
    if (z && (z = z->nextincol)) prepfetch(z->nextincol);
  }
}

// ---- Row pivot statistics and the pivot test -------------------------------

int prepallocpivotstats(Env *env, PresolveModel *pm, int rows, PrepPivotStats *st) {
  *st = PrepPivotStats{};
  size_t m = static_cast<size_t>(std::max(rows, 1));
  // The double arrays share one zeroed block: the aggregator takes them on
  // every call, and on small models the allocations would cost more than
  // their use.
  size_t k = pm->coltype ? 6 : 5;
  st->block = envzalloc<double>(env, k * m);
  bool ok = st->block != nullptr;
  if (ok) {
    st->himult = st->block;
    st->lomult = st->block + m;
    st->maxabs = st->block + 2 * m;
    st->minabs = st->block + 3 * m;
    st->rowmax = st->block + 4 * m;
    if (pm->coltype) st->divisor = st->block + 5 * m;
  }
  if (ok && pm->nqc > 0 && pm->mode == 0 && env->Presolve <= 1) {
    ok = (st->qcount = envalloc<int32_t>(env, m)) != nullptr;
    if (ok)
      for (size_t i = 0; i < m; i++) st->qcount[i] = -1;
  }
  if (!ok) {
    prepfreepivotstats(env, st);
    return OOM;
  }
  return 0;
}

void prepfreepivotstats(Env *env, PrepPivotStats *st) {
  envfreep(env, &st->block);
  envfreep(env, &st->qcount);
  st->himult = st->lomult = st->maxabs = st->minabs = st->divisor = st->rowmax = nullptr;
}

void preprowpivotstats(PresolveModel *pm, Env *env, int r, PrepPivotStats *st) {
  const double M = std::max(1.0, env->TORV_PAR_AGGMULTLIMIT);
  double mx = 0.0, mn = 1e101, g = 1e100, lo = 1.0, hi = 1.0;
  int q = 0;
  int64_t walked = 0;
  bool extreme = false;
  // The divisor candidate matters only with a type array (which the
  // divisor array comes with), the quadratic count only with its array.
  const bool typed = pm->coltype != nullptr, quad = st->qcount != nullptr;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    int k = z->col;
    if (k < 0) continue;
    double t = std::fabs(z->value);
    mx = std::max(mx, t);
    mn = std::min(mn, t);
    if (typed && g != -1.0) g = pm->coltype[k] == 'C' ? -1.0 : std::min(g, t);
    lo = std::min(lo, pm->multlo[k]);
    if (lo < 1.0 / M) {
      extreme = true;
      break;
    }
    hi = std::max(hi, pm->multhi[k]);
    if (hi > M) {
      extreme = true;
      break;
    }
    if (quad && (pm->colflags[k] & (PCF_QCQUAD | PCF_QCLIN))) q++;
  }
  prepcharge(pm, 4.0 * static_cast<double>(walked));
  st->maxabs[r] = mx;
  st->minabs[r] = mn;
  if (extreme) {
    st->himult[r] = 2.0 * M;
    st->lomult[r] = 1.0 / (2.0 * M);
    if (st->divisor) st->divisor[r] = -1.0;
    if (st->qcount) st->qcount[r] = 1;
    return;
  }
  st->himult[r] = hi;
  st->lomult[r] = lo;
  if (st->qcount) st->qcount[r] = q;
  if (!st->divisor) return;
  double d = -1.0;
  if (g > 0 && prepisintegral(pm->rhs[r] / g)) {
    d = g;
    int64_t tested = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      tested++;
      if (!prepisintegral(z->value / g)) {
        d = -1.0;
        break;
      }
    }
    prepcharge(pm, 3.0 * static_cast<double>(tested));
  }
  st->divisor[r] = d;
}

int preppivotacceptable(PresolveModel *pm, Env *env, const PresolveNz *pivot, int integer, PrepPivotStats *st) {
  const double M = std::max(1.0, env->TORV_PAR_AGGMULTLIMIT);
  int r = pivot->row, j = pivot->col;
  double p = std::fabs(pivot->value);
  if (st->himult[r] == 0.0) preprowpivotstats(pm, env, r, st);
  if (st->himult[r] > M || st->lomult[r] < 1.0 / M) return 0;
  if (st->maxabs[r] * pm->multhi[j] / p > M || st->minabs[r] * pm->multlo[j] / p < 1.0 / M) return 0;
  int result = 1;
  if (integer) {
    if (st->divisor && st->divisor[r] == 0.0) preprowpivotstats(pm, env, r, st);
    double d = st->divisor ? st->divisor[r] : -1.0;
    if (!(std::fabs(p - d) <= 1e-10)) {
      if (pm->rowcnt[r] != 2 || !(std::fabs(pm->rhs[r]) < 1e-10)) return 0;
      const PresolveNz *other = nullptr;
      int64_t walked = 0;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        walked++;
        if (z->col >= 0 && z != pivot) {
          other = z;
          break;
        }
      }
      prepcharge(pm, 2.0 * static_cast<double>(walked));
      if (!other || pm->colflags[other->col] == 0 || !(std::fabs(std::fabs(other->value / pivot->value) - 1.0) < 1e-10))
        return 0;
      result = 2;
    }
  }
  if (st->qcount && pm->colcnt[j] >= 2 && st->qcount[r] != 0) return 0;
  return result;
}

// ---- Implied bounds ----------------------------------------------------------

int prepcolboundimplied(PresolveModel *pm, Env *env, int j, int side, WorkCounter *counter, double floor,
                        int32_t *row) {
  const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  double f, B, T, sign;
  if (side == 1) {
    f = pm->ub[j] < inf ? 1.0 : 0.0;
    B = pm->ub[j] < inf ? pm->ub[j] : 0.0;
    T = pm->lb[j] - tol;
    sign = 1.0;
  } else {
    f = pm->lb[j] > -inf ? 1.0 : 0.0;
    B = pm->lb[j] > -inf ? -pm->lb[j] : 0.0;
    T = -pm->ub[j] - tol;
    sign = -1.0;
  }
  int examined = 0, found = 0;
  if (row) *row = 0;
  // A row implies the bound when its infinite count plus f is 1.
  const int32_t need = f == 1.0 ? 0 : 1;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    double a = sign * z->value;
    if (std::fabs(a) < floor) continue;
    examined++;
    int r = z->row;
    if (a >= 0) {
      if (pm->sense[r] == '=' && pm->maxinf[r] == need && T <= B - pm->maxrel[r] / a) found = 1;
    } else if (pm->mininf[r] == need && T <= B - pm->minrel[r] / a) {
      found = 1;
    }
    if (found) {
      if (row) *row = r + 1;
      break;
    }
  }
  chargecounter(counter, 8.0 * examined * pm->workscale);
  return found;
}

namespace {

bool passable(const PresolveModel *pm, const PrepInfCounts *counts, int r) {
  return counts->kinf[r] >= 2 && (pm->sense[r] != '=' || counts->ninf[r] >= 2);
}

// Column t's copy got a finite lower (side 0) or upper (side 1) bound where
// it was infinite: one infinite contribution less in each of its rows, to
// the minimum where the coefficient and the side agree in sign. The upkeep
// stops for good (no row is passed over after) once its walks outrun the
// walks that the passed rows saved by the allowance.
__attribute__((noinline)) void dropinfinite(const PresolveModel *pm, int t, int side, PrepInfCounts *counts) {
  int32_t *down[2] = {side == 0 ? counts->ninf : counts->kinf, side == 0 ? counts->kinf : counts->ninf};
  int64_t walked = 0;
  for (const PresolveNz *z = pm->colhead[t]; z; z = z->nextincol) {
    walked++;
    if (z->col >= 0) down[z->value > 0][z->row]--;
  }
  counts->allowance -= walked;
  if (counts->allowance < 0) counts->live = false;
}

#ifndef NDEBUG
int64_t rowlistlength(const PresolveModel *pm, int r) {
  int64_t k = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) k++;
  return k;
}

// The infinite contributions of row r with the copies as bounds.
void copycounts(const PresolveModel *pm, int r, const double *lo, const double *hi, double inf, int *kinf,
                int *ninf) {
  *kinf = *ninf = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int t = z->col;
    if (t < 0) continue;
    bool up = z->value > 0;
    *kinf += up ? lo[t] <= -inf : hi[t] >= inf;
    *ninf += up ? hi[t] >= inf : lo[t] <= -inf;
  }
}
#endif

// The sums of one row for its implied bounds, with the copies as bounds:
// g = -rhs plus the finite minimum contributions, mx = -rhs plus the
// finite maximum ones (both rounded outward), the counts of infinite
// ones, the last entry with an infinite minimum (maximum) contribution
// and its place in the row (the only one that can get a bound from that
// side when it is the row's single infinite contribution there), and,
// with Q, the largest range term |a| (u - l).
struct RowSums {
  double g, mx, qmax;
  int kinf, ninf;
  int64_t walked, pmin, pmax;
  const PresolveNz *zmin, *zmax;
};

// A side whose contributions the counts show all finite (LOFIN for the
// minimum, HIFIN for the maximum) sums without finiteness tests.
template <bool Q, bool LOFIN, bool HIFIN>
RowSums sumrow(const PresolveModel *pm, int r, const double *lo, const double *hi, double inf) {
  RowSums rs{-pm->rhs[r], -pm->rhs[r], 0.0, 0, 0, 0, 0, 0, nullptr, nullptr};
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    rs.walked++;
    int t = z->col;
    if (t < 0) continue;
    double a = z->value, l = lo[t], u = hi[t];
    if (Q) rs.qmax = std::max(rs.qmax, std::fabs(a) * (u - l));
    bool up = a > 0;
    double bmin = up ? l : u, bmax = up ? u : l;
    bool lofin = LOFIN || (up ? l > -inf : u < inf), hifin = HIFIN || (up ? u < inf : l > -inf);
    assert(!LOFIN || (up ? l > -inf : u < inf));
    assert(!HIFIN || (up ? u < inf : l > -inf));
    if (lofin) {
      rs.g = prepsumdown(rs.g, a * bmin);
    } else {
      rs.kinf++;
      rs.zmin = z;
      rs.pmin = rs.walked;
    }
    if (hifin) {
      rs.mx = prepsumup(rs.mx, a * bmax);
    } else {
      rs.ninf++;
      rs.zmax = z;
      rs.pmax = rs.walked;
    }
  }
  if (!Q) rs.qmax = HUGE_VAL;
  return rs;
}

template <bool Q>
RowSums sumrowsides(const PresolveModel *pm, int r, const double *lo, const double *hi, double inf, bool lofin,
                    bool hifin) {
  if (lofin) return hifin ? sumrow<true, true, true>(pm, r, lo, hi, inf) : sumrow<Q, true, false>(pm, r, lo, hi, inf);
  return hifin ? sumrow<Q, false, true>(pm, r, lo, hi, inf) : sumrow<Q, false, false>(pm, r, lo, hi, inf);
}

}  // namespace

int prepimpliedfreebounds(PresolveModel *pm, Env *env, const int32_t *rows, int nrows, double *lo, double *hi,
                          int *count, PrepInfCounts *counts) {
  *count = 0;
  if (env->TORV_PAR_PREBOUND == 0) return 0;
  const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  int tightened = 0;
  // Copies only tighten, so the counts stay at or above the true ones
  // after their upkeep stops: a side they show without infinite
  // contributions has none.
  const PrepInfCounts *caps = counts;
  for (int q = 0; q < nrows; q++) {
    int r = rows[q];
    if (pm->rowcnt[r] <= 0) continue;
    // A row with two or more infinite contributions on each usable side
    // gives no bound and no infeasibility: it is passed over, charged as
    // the walk of its live entries (its list holds no dead node after the
    // aggregator's compaction).
    if (counts && !counts->live) counts = nullptr;
    if (counts && passable(pm, counts, r)) {
#ifndef NDEBUG
      int kc = 0, nc = 0;
      copycounts(pm, r, lo, hi, inf, &kc, &nc);
      assert(kc == counts->kinf[r] && nc == counts->ninf[r]);
      assert(rowlistlength(pm, r) == pm->rowcnt[r]);
#endif
      prepcharge(pm, 5.0 * pm->rowcnt[r]);
      prepcharge(pm, 6.0 * pm->rowcnt[r]);
      counts->allowance += 2 * int64_t{pm->rowcnt[r]};
      continue;
    }
    // Where the row's slack may cover every range term |a| (u - l) (no
    // infinite contribution on a usable side), also the largest of them:
    // the test below then spares the walk of the entries, each of which
    // takes the same test. The caps tell when that can hold.
    const bool eq = pm->sense[r] == '=';
    const bool lofin = caps && caps->kinf[r] == 0, hifin = caps && caps->ninf[r] == 0;
    const bool ranges = !caps || (lofin && (!eq || hifin));
    RowSums rs = ranges ? sumrowsides<true>(pm, r, lo, hi, inf, lofin, hifin)
                        : sumrowsides<false>(pm, r, lo, hi, inf, lofin, hifin);
    double g = rs.g, mx = rs.mx, qmax = rs.qmax;
    int kinf = rs.kinf, ninf = rs.ninf;
    int64_t walked = rs.walked, pmin = rs.pmin, pmax = rs.pmax;
    const PresolveNz *zmin = rs.zmin, *zmax = rs.zmax;
    prepcharge(pm, 5.0 * static_cast<double>(walked));
    double D = mx - g;
    if (D > 1e13) {
      prepcharge(pm, 6.0 * pm->rowcnt[r]);
      continue;
    }
    double s = D > 1 ? std::min(D, 1e6) : 1.0;
    if ((kinf == 0 && g > tol) || (eq && ninf == 0 && mx < -tol)) {
      pm->verdict[0] = r;
      return 3;
    }
    // The bounds that entry z gets from the row; 3 when one crosses the
    // column's other bound. Entries are independent: each changes only
    // the bounds of its own column, which the row holds once.
    auto entry = [&](const PresolveNz *z) __attribute__((always_inline)) {
      int t = z->col;
      double a = z->value;
      if (std::fabs(a) < 1e-10 * s) return 0;
      double l = lo[t], u = hi[t];
      double L = l, U = u;
      if (a > 1e-8) {
        if (kinf == 0) U = std::min(U, l - std::min(g, 0.0) / a);
        else if (kinf == 1 && l <= -inf) U = std::min(U, -g / a);
        if (eq) {
          if (ninf == 0) L = std::max(L, u - std::max(mx, 0.0) / a);
          else if (ninf == 1 && u >= inf) L = std::max(L, -mx / a);
        }
      } else if (a < -1e-8) {
        if (kinf == 0) L = std::max(L, u - std::min(g, 0.0) / a);
        else if (kinf == 1 && u >= inf) L = std::max(L, -g / a);
        if (eq) {
          if (ninf == 0) U = std::min(U, l - std::max(mx, 0.0) / a);
          else if (ninf == 1 && l <= -inf) U = std::min(U, -mx / a);
        }
      } else {
        return 0;
      }
      if (L > -1e8 && L > l + 1000.0 * tol) {
        if (isint(pm, t) && L - std::floor(L + 1e-9) <= 1e-9) L = std::floor(L + 1e-9);
        if (L > u + tol) {
          pm->verdict[0] = t;
          return 3;
        }
        if (pm->colflags[t] & PCF_PWL) preppwltrimbelow(pm, t, L);
        if (counts && counts->live && l <= -inf) dropinfinite(pm, t, 0, counts);
        lo[t] = L;
        tightened++;
      }
      if (U < 1e8 && U < u - 1000.0 * tol) {
        if (isint(pm, t) && U - std::floor(U + 1e-9) <= 1e-9) U = std::floor(U + 1e-9);
        if (U < lo[t] - tol) {
          pm->verdict[0] = t;
          return 3;
        }
        if (pm->colflags[t] & PCF_PWL) preppwltrimabove(pm, t, U);
        if (counts && counts->live && u >= inf) dropinfinite(pm, t, 1, counts);
        hi[t] = U;
        tightened++;
      }
      return 0;
    };
    // Without an infinite contribution on a usable side every entry may
    // get a bound. Otherwise only an entry that is the single infinite
    // contribution of a side can (the row bounds it by the other entries'
    // finite sum); the rest keep their bounds, and their walk is skipped,
    // its charge is not. With two or more on each usable side none can.
    if (kinf == 0 || (eq && ninf == 0)) {
      // With no infinite contribution on any usable side, an entry gets a
      // bound from a side only where its range term |a| (u - l) exceeds
      // the slack of that side: else the bound, u - slack / |a| or
      // l + slack / |a|, lies at or beyond its other bound (with room for
      // the roundings of the range term). A row whose slack covers its
      // largest range term gets none. An equation with infinite
      // contributions on one side bounds its entries from the other side
      // by the same rule; from the infinite side it bounds at most the
      // single infinite contribution there, whose range is infinite. So
      // the finite side's slack, when finite, screens the entries alike.
      const bool cover = kinf == 0 && (!eq || ninf == 0);
      const double slack1 = -std::min(g, 0.0), slack2 = std::max(mx, 0.0);
      const double slack = cover ? (eq ? std::min(slack1, slack2) : slack1) : kinf == 0 ? slack1 : slack2;
      if (cover && slack >= qmax * (1.0 + 1e-12)) {
        prepcharge(pm, 6.0 * pm->rowcnt[r]);
        continue;
      }
      const bool screen = cover || slack < HUGE_VAL;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        int t = z->col;
        if (t < 0) continue;
        if (screen && slack >= std::fabs(z->value) * (hi[t] - lo[t]) * (1.0 + 1e-12)) continue;
        if (int rc = entry(z)) return rc;
      }
    } else {
      const PresolveNz *first = kinf == 1 ? zmin : nullptr, *second = eq && ninf == 1 ? zmax : nullptr;
      if (first && second && pmax < pmin) std::swap(first, second);
      if (first == second) second = nullptr;
      if (first) {
        if (int rc = entry(first)) return rc;
      }
      if (second) {
        if (int rc = entry(second)) return rc;
      }
    }
    prepcharge(pm, 6.0 * pm->rowcnt[r]);
  }
  prepcharge(pm, 4.0 * nrows);
  if (pm->mode == 0 && pm->nqc > 0) {
    if (int rc = presolvequad(env, pm, lo, hi, 0, 0)) return rc;
  }
  *count = tightened;
  return 0;
}

// ---- The tiny-pivot structure ------------------------------------------------

int preptinypivotcol(PresolveModel *pm, Env *env, int r, double big) {
  const double inf = env->TORV_PAR_INFBOUND;
  if (pm->rowcnt[r] != 2 || pm->sense[r] != '=') return -1;
  PresolveNz *e[2] = {nullptr, nullptr};
  int k = 0;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z && k < 2; z = z->nextinrow) {
    walked++;
    if (z->col >= 0) e[k++] = z;
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked));
  if (k != 2) return -1;
  int x = -1;
  if (std::fabs(e[0]->value) < 1e-6 && nearunit(e[1]->value)) x = e[1]->col;
  else if (std::fabs(e[1]->value) < 1e-6 && nearunit(e[0]->value)) x = e[0]->col;
  if (x < 0 || pm->colcnt[x] != 3) return -1;
  int others[2], nothers = 0;
  walked = 0;
  for (PresolveNz *z = pm->colhead[x]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0 || z->row == r) continue;
    if (nothers == 2) return -1;
    others[nothers++] = z->row;
  }
  prepcharge(pm, 5.0 * static_cast<double>(walked));
  if (nothers != 2) return -1;
  int y = -1;
  for (int q = 0; q < 2; q++) {
    int i = others[q];
    if (pm->rowcnt[i] != 2 || pm->sense[i] != '<') return -1;
    int other = -1;
    double a = 0.0;
    walked = 0;
    for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0 && z->col != x) {
        other = z->col;
        a = z->value;
      }
    }
    prepcharge(pm, 3.0 * static_cast<double>(walked));
    if (other < 0 || !nearunit(a) || (y >= 0 && other != y)) return -1;
    y = other;
  }
  if (pm->colcnt[y] != 3 || pm->lb[y] > -inf || pm->ub[y] < inf) return -1;
  PresolveNz *first = pm->colhead[y];
  while (first && first->col < 0) first = first->nextincol;
  if (!first || !nearunit(first->value)) return -1;
  int above = 0;
  walked = 0;
  for (PresolveNz *z = pm->rowhead[first->row]; z; z = z->nextinrow) {
    walked++;
    if (z->col >= 0 && z != first && std::fabs(z->value) > big) above++;
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked));
  return pm->rowcnt[first->row] == 1 + above ? x : -1;
}

namespace {

// ---- One aggregator call -----------------------------------------------------

// Implied-free states of the columns.
enum : char { IF_BOUNDED = 0, IF_NOLOWER = 1, IF_NOUPPER = 2, IF_FREE = 3 };

// The per-call arrays of the equality substitution.
struct Substitution {
  AggrCall &c;
  PresolveModel *pm;
  Env *env;
  int32_t *order = nullptr, *count0 = nullptr, *buckets = nullptr;  // count0 lives in order's block
  int32_t *reckey = nullptr;
  void **recptr = nullptr;
  int32_t *elimrows = nullptr;
  double *elimcoefs = nullptr;
  PresolveNz **elimnodes = nullptr;
  // The five arrays of row length live in one allocation: small models
  // pay more for separate ones than for their use.
  char *rowblock = nullptr;

  ~Substitution() {
    envfreep(env, &order);
    envfreep(env, &buckets);
    envfreep(env, &rowblock);
  }

  int candidates(int *ncand);
  int run();
  int substituteone(int j, int c, int c0);
  void partnerrule(int r, int j, double p);
  double rowmax(int r);
};

// Tolerances from the tiny-pivot structure: detected in the current rows
// of an LP build the first time, remembered in the working model after.
int detecttinypivot(AggrCall &c) {
  PresolveModel *pm = c.pm;
  Env *env = c.env;
  int count = 0;
  int32_t *rows = nullptr;
  prepgetrowstack(pm->stacks, &count, &rows);
  bool found = false;
  int scanned = 0;
  if (pm->mode == 0 && pm->tinypivot == 0) {
    for (int q = 0; q < count && !found; q++) {
      if (q % 1000 == 0) {
        if (int rc = checklimits(env, pm->workcounter)) return rc;
      }
      scanned++;
      found = preptinypivotcol(pm, env, rows[q], 10000.0) >= 0;
    }
    prepcharge(pm, 5.0 * scanned);
  }
  if (found) {
    c.pivmin = c.impmin = 1e-8;
    c.structcount = 1;
    return 0;
  }
  if (pm->tinypivot == 0) pm->tinypivot = -1;
  if (pm->tinypivot > 0) {
    c.pivmin = c.impmin = 1e-8;
  } else {
    c.pivmin = 1e-6;
    c.impmin = env->FeasibilityTol;
  }
  c.structcount = 0;
  return 0;
}

// The implied-free states of the columns to examine, and the list of them.
int classify(AggrCall &c, int ncols) {
  PresolveModel *pm = c.pm;
  Env *env = c.env;
  const int n = pm->ncols, m = pm->nrows;
  const double inf = c.inf;
  PresolveStacks *s = pm->stacks;
  int mode = prepgetstackmode(s);
  c.cls = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  if (!c.cls) return OOM;
  bool full = ncols == n && !(env->Presolve <= 1 && pm->matclass == PMC_NETWORK) && pm->mode == 0 &&
              pm->lpsolmode == 0 && pm->npwlcols == 0 && (mode == 0 || mode == 1);
  char *state = pm->colbyte;
  if (full) {
    size_t nn = static_cast<size_t>(std::max(n, 1)), mm = static_cast<size_t>(std::max(m, 1));
    // The bound copies, the row list and the copies' infinite counts in
    // one allocation.
    double *lo = envalloc<double>(env, 2 * nn + 3 * ((mm + 1) / 2));
    EnvGuard g1(env, lo);
    if (!lo) return OOM;
    double *hi = lo + nn;
    int32_t *allrows = reinterpret_cast<int32_t *>(hi + nn);
    PrepInfCounts counts{allrows + mm, allrows + 2 * mm};
    // The aggregator's callers keep the row activities current, and the
    // copies start as the bounds: their counts start as the rows'.
    if (m > 0) {
      std::memcpy(counts.kinf, pm->mininf, sizeof(int32_t) * mm);
      std::memcpy(counts.ninf, pm->maxinf, sizeof(int32_t) * mm);
    }
    // The upkeep walks a column for every copy that turns finite: it may
    // spend an eighth of the entries beyond twice what the passed rows save.
    int64_t livenz = 0;
    bool any = false;
    for (int r = 0; r < m; r++) {
      if (pm->rowcnt[r] <= 0) continue;
      livenz += pm->rowcnt[r];
      any = any || passable(pm, &counts, r);
    }
    // The quadratic bound propagation that ends each walk moves copies
    // behind the counts' back.
    counts.live = any && !(pm->mode == 0 && pm->nqc > 0);
    counts.allowance = livenz / 8;
    if (n > 0) {
      std::memcpy(lo, pm->lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(hi, pm->ub, sizeof(double) * static_cast<size_t>(n));
    }
    for (int r = 0; r < m; r++) allrows[r] = r;
    prepcharge(pm, m);
    // The counts are kept exact while rows are passed over, and serve as
    // caps of the true ones in any case (they start exact: the callers
    // keep the activities current); the quadratic bound propagation that
    // ends each walk moves copies behind their back.
    PrepInfCounts *cp = pm->mode == 0 && pm->nqc > 0 ? nullptr : &counts;
    auto walk = [&](PrepInfCounts *wc) {
      int tightened = 0;
      if (int rc = prepimpliedfreebounds(pm, env, allrows, m, lo, hi, &tightened, wc)) return rc;
      if (tightened > 0 && env->NumericFocus == 0) return prepimpliedfreebounds(pm, env, allrows, m, lo, hi, &tightened, wc);
      return 0;
    };
    if (int rc = walk(cp)) return rc;
    for (int j = 0; j < n; j++) c.cls[j] = j;
    c.ncls = n;
    prepcharge(pm, n);
    auto plain = [&](int j) {
      bool linf = pm->lb[j] <= -inf, uinf = pm->ub[j] >= inf;
      return linf && uinf ? IF_FREE : linf ? IF_NOLOWER : uinf ? IF_NOUPPER : IF_BOUNDED;
    };
    auto implied = [&](int j) {
      double l = pm->lb[j], u = pm->ub[j];
      return (l <= -inf || lo[j] > l + 0.01) && (u >= inf || hi[j] < u - 0.01);
    };
    int dropped = 0;
    for (int j = 0; j < n; j++) {
      if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0) continue;
      state[j] = implied(j) ? IF_FREE : plain(j);
      if (state[j] == IF_FREE && plain(j) != IF_FREE) dropped++;
    }
    prepcharge(pm, 7.0 * n);
    // The copies of that walk hold with every bound in place, the very
    // bounds they now call redundant among them: a chain of rows may carry
    // a column's own bound round to a tighter copy of it, which proves
    // nothing once the bound goes. The bounds called redundant are tested
    // again by a walk without all of them; what that walk still implies
    // holds without them, so they may go together, and the rest stay.
    if (dropped > 0) {
      if (n > 0) {
        std::memcpy(lo, pm->lb, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(hi, pm->ub, sizeof(double) * static_cast<size_t>(n));
      }
      for (int j = 0; j < n; j++) {
        if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0 || state[j] != IF_FREE) continue;
        lo[j] = -inf;
        hi[j] = inf;
      }
      prepcharge(pm, 3.0 * n);
      // The infinite counts of the rows no longer match these copies.
      if (int rc = walk(nullptr)) return rc;
      for (int j = 0; j < n; j++) {
        if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0 || state[j] != IF_FREE) continue;
        if (!implied(j)) state[j] = plain(j);
      }
      prepcharge(pm, 7.0 * n);
    }
    if (mode != 0) prepunmarkstacked(s, pm);
    return 0;
  }
  int k = 0;
  int32_t *list = nullptr;
  if (mode != 0) prepcollectmarkedcols(s, pm, &k, &list);
  else prepdirtycols2(s, pm, &k, &list);
  if (k > 0) std::memcpy(c.cls, list, sizeof(int32_t) * static_cast<size_t>(k));
  c.ncls = k;
  for (int q = 0; q < k; q++) {
    int j = c.cls[q];
    if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0) continue;
    bool linf = pm->lb[j] <= -inf, uinf = pm->ub[j] >= inf;
    state[j] = linf && uinf ? IF_FREE : linf ? IF_NOLOWER : uinf ? IF_NOUPPER : IF_BOUNDED;
  }
  prepcharge(pm, 6.0 * k);
  return 0;
}

// Candidates of the equality substitution in the order of their score.
int Substitution::candidates(int *ncand) {
  *ncand = 0;
  const int n = pm->ncols, m = pm->nrows;
  const double M = c.M;
  int32_t *score = pm->colint;
  size_t kk = static_cast<size_t>(std::max(c.ncls, 1)), nn = static_cast<size_t>(std::max(n, 1));
  order = envalloc<int32_t>(env, 2 * kk + nn);
  buckets = envzalloc<int32_t>(env, static_cast<size_t>(m) + 2);
  if (!order || !buckets) return OOM;
  count0 = order + kk;
  bool binmix = pm->coltype && pm->nbincols > 0 && pm->nbincols < n;
  // A column whose row-length limit does not exceed the length of its
  // shortest usable equation has no equation to go through, and without
  // the binary rule its walk finds nothing: the shortest live equation
  // overall, and per column the shortest usable one among the equations
  // shorter than any limit of a column with three or more entries.
  int mineq = n + 2;
  for (int r = 0; r < m; r++)
    if (pm->sense[r] == '=' && pm->rowcnt[r] >= 1) mineq = std::min(mineq, pm->rowcnt[r]);
  const double Lcap = std::max(3.0, c.aggfill + 5.0);
  int32_t *eqmin = count0 + kk;
  if (!binmix && mineq < Lcap) {
    std::fill(eqmin, eqmin + nn, n + 2);
    for (int r = 0; r < m; r++) {
      if (pm->sense[r] != '=' || pm->rowcnt[r] < 1 || !(pm->rowcnt[r] < Lcap)) continue;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0 && std::fabs(z->value) >= c.pivmin) eqmin[z->col] = std::min(eqmin[z->col], pm->rowcnt[r]);
    }
  } else {
    eqmin = nullptr;
  }
  int found = 0;
  for (int q = 0; q < c.ncls; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    prepprefetchcols(pm, c.cls, q, c.ncls);
    int j = c.cls[q];
    score[j] = -1;
    int cnt = pm->colcnt[j];
    if (cnt < 1 || pm->colflags[j] != 0 || pm->multlo[j] < 1.0 / M || pm->multhi[j] > M) continue;
    double L = n + 1.0;
    if (cnt > 2) L = std::min(L, std::floor((c.aggfill + 2.0) / (cnt - 2) + 3.0001));
    double L0 = L;
    if (!binmix && (L <= mineq || (eqmin && L <= Lcap && eqmin[j] >= L))) {
      prepcharge(pm, 7.0 * cnt);
      continue;
    }
    int I = isint(pm, j) ? 1 : 0;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col < 0) continue;
      double a = z->value;
      if (std::fabs(a) < c.pivmin) continue;
      int r = z->row, len = pm->rowcnt[r];
      if (pm->sense[r] == '=' && len < L) {
        if (len == 1) {
          L = L0;
          break;
        }
        if (preppivotacceptable(pm, env, z, I, &c.st)) L = len;
        continue;
      }
      // A binary that bounds another column from above in a two-entry
      // row may only go through a two-entry equation.
      if (binmix && L > 2 && pm->coltype[j] == 'B' && a < 0 && pm->sense[r] == '<' && len == 2 &&
          std::fabs(pm->rhs[r]) <= 1e-10 && pm->mininf[r] == 0 && pm->maxinf[r] == 0 &&
          pm->minrel[r] - a >= -1e-10 && a + pm->maxrel[r] <= 1e-10 && std::fabs(a + 1.0) <= 1e-10) {
        int other = -1;
        int64_t walked = 0;
        for (PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
          walked++;
          if (w->col >= 0 && w->col != j) other = w->col;
        }
        prepcharge(pm, 2.0 * static_cast<double>(walked));
        if (other < 0 || pm->coltype[other] != 'B') L = L0 = 3;
      }
    }
    prepcharge(pm, 7.0 * cnt);
    if (!(L < L0) || (L - 2) * (cnt - 2) > c.aggfill + 2.0) continue;
    double sc = cnt == 1 ? 0.0 : I ? (cnt - 2.0) * L + 1 : (cnt - 2.0) * (L - 1) + 1;
    if (sc > m) continue;
    score[j] = static_cast<int32_t>(sc);
    buckets[score[j] + 1]++;
    found++;
  }
  prepcharge(pm, 6.0 * c.ncls);
  // Counting sort over the scores; ties keep the list order.
  for (int b = 0; b <= m; b++) buckets[b + 1] += buckets[b];
  prepcharge(pm, m + 1.0);
  for (int q = 0; q < c.ncls; q++) {
    int j = c.cls[q];
    if (pm->colcnt[j] < 1 || score[j] < 0) continue;
    int at = buckets[score[j]]++;
    order[at] = j;
    count0[at] = pm->colcnt[j];
  }
  prepcharge(pm, 5.0 * c.ncls);
  *ncand = found;
  return 0;
}

double Substitution::rowmax(int r) {
  if (c.st.rowmax[r] == 0.0) {
    double mx = 0.0;
    int64_t walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0) mx = std::max(mx, std::fabs(z->value));
    }
    prepcharge(pm, 3.0 * static_cast<double>(walked));
    c.st.rowmax[r] = mx;
  }
  return c.st.rowmax[r];
}

// x_j = +-x_k through a two-entry equation with a zero side: k takes the
// integrality and the bounds of j.
void Substitution::partnerrule(int r, int j, double p) {
  if (pm->rowcnt[r] != 2 || !(std::fabs(pm->rhs[r]) < 1e-10)) return;
  PresolveNz *o = pm->rowhead[r];
  while (o && o->col < 0) o = o->nextinrow;
  if (!o) return;
  int k = o->col;
  double ratio = o->value / p;
  double tol = env->IntFeasTol;
  double ol = pm->lb[k], ou = pm->ub[k], nl, nu;
  char oldtype = pm->coltype[k];
  if (std::fabs(ratio - 1.0) <= 1e-10) {
    if (pm->coltype[k] == 'C') pm->coltype[k] = 'I';
    nl = std::max(std::ceil(ol - tol), -pm->ub[j]);
    nu = std::min(std::floor(ou + tol), -pm->lb[j]);
  } else if (std::fabs(ratio + 1.0) <= 1e-10) {
    pm->coltype[k] = pm->coltype[j];
    nl = std::max(std::ceil(ol - tol), pm->lb[j]);
    nu = std::min(std::floor(ou + tol), pm->ub[j]);
  } else {
    prepcharge(pm, 20);
    return;
  }
  pm->lb[k] = nl;
  pm->ub[k] = nu;
  // The activities hold k's terms with its bounds; the fill that follows
  // takes them out again with the new ones.
  prepupdateactivity(pm, k, ol, ou, nl, nu, c.inf);
  int64_t walked = 0;
  bool retyped = pm->coltype[k] != oldtype;
  for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0 || !retyped || !c.st.divisor) continue;
    c.st.divisor[z->row] = 0.0;
    c.st.himult[z->row] = 0.0;
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked) + 20);
}

int Substitution::substituteone(int j, int cnt, int c0) {
  if (cnt < 1 || pm->colflags[j] != 0 || cnt - c0 >= 2.0 * (c0 + 5000.0)) return 0;
  // The rows implying j's lower and upper bound go into j's record.
  int32_t bnd[2] = {0, 0};
  switch (pm->colbyte[j]) {
    case IF_BOUNDED:
      if (!prepcolboundimplied(pm, env, j, 0, pm->workcounter, c.impmin, &bnd[1]) ||
          !prepcolboundimplied(pm, env, j, 1, pm->workcounter, c.impmin, &bnd[0]))
        return 0;
      break;
    case IF_NOLOWER:
      if (!prepcolboundimplied(pm, env, j, 0, pm->workcounter, c.impmin, &bnd[1])) return 0;
      break;
    case IF_NOUPPER:
      if (!prepcolboundimplied(pm, env, j, 1, pm->workcounter, c.impmin, &bnd[0])) return 0;
      break;
    default:
      break;
  }
  const int n = pm->ncols;
  double L = cnt < 3 ? n + 1.0 : std::min(n + 1.0, std::floor((c.aggfill + 2.0) / (cnt - 2) + 3.0001));
  int I = isint(pm, j) ? 1 : 0;
  double colmax = 0.0;
  int nrec = 0;
  int64_t walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0) continue;
    double t = std::fabs(z->value);
    colmax = std::max(colmax, t);
    int r = z->row, len = pm->rowcnt[r];
    if (t < c.pivmin || pm->sense[r] != '=' || len > L) continue;
    if (len == 1) {
      prepcharge(pm, 6.0 * static_cast<double>(walked) + 2.0 * nrec);
      return 0;
    }
    reckey[nrec] = len;
    recptr[nrec++] = z;
  }
  prepcharge(pm, 6.0 * static_cast<double>(walked) + 2.0 * nrec);
  if (nrec == 0) return 0;
  if (nrec > 1) sortintptr(nrec, reckey, recptr);
  double B = L, R = 0.0;
  PresolveNz *pivot = nullptr;
  int code = 0, examined = 0;
  for (int q = 0; q < nrec && reckey[q] <= B; q++) {
    examined++;
    auto *z = static_cast<PresolveNz *>(recptr[q]);
    int len = reckey[q];
    double p = std::fabs(z->value), rm = rowmax(z->row);
    if (!(len != B || rm / p < R)) continue;
    bool big = (!I && p >= c.rho * colmax) || p >= c.rho * rm || (!I && len < 3 && p >= 0.01 * c.rho * rm);
    if (!big) continue;
    int acc = preppivotacceptable(pm, env, z, I, &c.st);
    if (!acc) continue;
    pivot = z;
    B = len;
    R = rm / p;
    code = acc;
  }
  prepcharge(pm, 4.0 * examined);
  if (!pivot) return 0;
  if (B + cnt + c.aggfill >= static_cast<double>(pm->freecount)) {
    prepcompactmarkedlists(pm->stacks, pm);
    if (B + cnt + c.aggfill >= static_cast<double>(pm->freecount)) return 0;
  }
  int r = pivot->row;
  double p = pivot->value;
  pivot->col = -1;
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadrow(pm, r)));
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, j)));
  if (code == 2) partnerrule(r, j, p);
  pm->substbndrow[0] = bnd[0];
  pm->substbndrow[1] = bnd[1];
  if (int rc = prepeliminatecol(env, pm, c.st.divisor, c.st.himult, c.st.rowmax, elimrows, elimcoefs, elimnodes, p,
                                r, j))
    return rc;
  prepcharge(pm, 2.0 * static_cast<double>(prepclearrow(pm, r)));
  return 0;
}

int Substitution::run() {
  int ncand = 0;
  if (int rc = candidates(&ncand)) return rc;
  size_t mm = static_cast<size_t>(std::max(pm->nrows, 1)) + 1;
  rowblock = envalloc<char>(env, mm * (sizeof(void *) + sizeof(double) + sizeof(PresolveNz *) + 2 * sizeof(int32_t)));
  if (!rowblock) return OOM;
  recptr = reinterpret_cast<void **>(rowblock);
  elimcoefs = reinterpret_cast<double *>(recptr + mm);
  elimnodes = reinterpret_cast<PresolveNz **>(elimcoefs + mm);
  reckey = reinterpret_cast<int32_t *>(elimnodes + mm);
  elimrows = reckey + mm;
  for (int q = 0; q < ncand; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    prepprefetchcols(pm, order, q, ncand);
    int j = order[q];
    if (int rc = substituteone(j, pm->colcnt[j], count0[q])) return rc;
  }
  prepcharge(pm, 10.0 * (ncand + 1));
  return 0;
}

}  // namespace

int prepaggrbegin(PresolveModel *pm, Env *env, AggrCall *c) {
  *c = AggrCall{};
  c->pm = pm;
  c->env = env;
  c->inf = env->TORV_PAR_INFBOUND;
  c->eps = env->TORV_PAR_ZERO;
  c->feastol = env->FeasibilityTol;
  c->M = std::max(1.0, env->TORV_PAR_AGGMULTLIMIT);
  c->rho = env->NumericFocus == 0 ? 0.01 : env->NumericFocus == 1 ? 0.5 : 0.9;
  c->aggfill = env->AggFill;
  int ncols = 0;
  int32_t *cols = nullptr;
  prepgetcolstack(pm->stacks, &ncols, &cols);
  if (int rc = detecttinypivot(*c)) return rc;
  if (int rc = classify(*c, ncols)) return rc;
  return prepallocpivotstats(env, pm, pm->nrows, &c->st);
}

void prepaggrend(AggrCall *c) {
  envfreep(c->env, &c->cls);
  prepfreepivotstats(c->env, &c->st);
}

int prepaggrsubstitute(AggrCall *c) {
  Substitution s{*c, c->pm, c->env};
  return s.run();
}

int prepaggregate(PresolveModel *pm, Env *env) {
  AggrCall c;
  int rowsbefore = pm->nrowsdel, colsbefore = pm->ncolsdel;
  int rc = prepaggrbegin(pm, env, &c);
  if (!rc) rc = prepaggrsubstitute(&c);
  if (!rc && env->DualReductions != 0 && env->PreCrush <= 1) rc = prepaggrslacks(&c);
  int pair = env->TORV_PAR_PREPAIRAGG;
  if (!rc && env->DualReductions != 0 && (pair == 3 || (pair == 1 && pm->mode == 0) || (pair == 2 && pm->mode == 1)))
    rc = prepaggrpairs(&c);
  // The doubleton equations settle the tiny-pivot memory.
  if (!rc && pm->mode == 0 && !(pm->primalonly == 1 && pm->nnz > 2 * static_cast<int64_t>(pm->ncols))) {
    rc = prepaggrdoubletons(&c);
    if (!rc) {
      if (c.structcount > 0) pm->tinypivot += c.structcount;
      if (pm->tinypivot == 0) pm->tinypivot = -1;
    }
  }
  if (!rc && (pm->ncolsdel != colsbefore || pm->nrowsdel != rowsbefore)) prepcompactmarkedlists(pm->stacks, pm);
  prepaggrend(&c);
  return rc;
}

}  // namespace tvk
