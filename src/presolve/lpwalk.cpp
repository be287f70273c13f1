// The walks of postsolve over the reduction log, newest record first: the
// primal walk, the bound walk, and the LP walk of values, duals and basis
// statuses. Reduced costs follow d_j = c_j + sum_r y_r a_rj over the
// working model's '<' and '=' rows; basis statuses are >= 0 basic, -1 at
// lower, -2 at upper, -3 between bounds.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/gceval.h"
#include "nonlinear/nlexpr.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/quad.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Bounds at or beyond plus or minus 1e30 count as infinite in the interval, derived-range and fill
// code; the merge split takes its own threshold I, which the walks pass from rec->infinity.
constexpr double INF = 1e30;

// ---- Type 4: the split of a merged value -----------------------------------

struct Split {
  // xk belongs to the kept column and xj to the gone one; the split holds xk + alpha * xj equal to
  // the merged value.
  double xk, xj;
  // -1 and -2 put the gone column at its lower or upper bound, -3 and -4 do so for the kept
  // column, 0 means no finite bound existed. The first two equal the basis statuses, so lpmerge
  // stores them directly.
  int outcome;
};

double violation(double x, double lo, double hi) { return std::max({0.0, lo - x, x - hi}); }

// Puts one column at a finite bound and solves for the other. With v = 7, alpha = 2, gone in [0,3]
// and keep in [0,5], the first try (7, 0) misses keep by 2, the second (1, 3) fits and is
// returned. The order of the tries decides when several fit.
Split splitmerged(const RedMergeCols &p, double v, double I) {
  Split tried[4];
  int k = 0;
  if (p.lbgone > -I) tried[k++] = {v - p.alpha * p.lbgone, p.lbgone, -1};
  if (p.ubgone < I) tried[k++] = {v - p.alpha * p.ubgone, p.ubgone, -2};
  if (p.lbkeep > -I) tried[k++] = {p.lbkeep, (v - p.lbkeep) / p.alpha, -3};
  if (p.ubkeep < I) tried[k++] = {p.ubkeep, (v - p.ubkeep) / p.alpha, -4};
  // With no finite bound on either column the kept one takes the whole value.
  if (k == 0) return {v, 0.0, 0};
  int best = 0;
  double bestvio = 0.0;
  for (int i = 0; i < k; i++) {
    // The column that was not put at a bound must land inside its own.
    double vio = tried[i].outcome >= -2 ? violation(tried[i].xk, p.lbkeep, p.ubkeep)
                                        : violation(tried[i].xj, p.lbgone, p.ubgone);
    if (vio == 0.0) return tried[i];
    // If no try fits, the least violation wins; the strict comparison lets the earlier try win a
    // tie.
    if (i == 0 || vio < bestvio) best = i, bestvio = vio;
  }
  return tried[best];
}

// Moves a fractional xj to an integer and lets xk absorb the change, so that xk + a * xj still
// gives v. The LP walk does not call this, as it has no integrality to restore.
void integralsplit(const RedMergeCols &p, double v, Split *s) {
  double a = p.alpha;
  if (p.intmode == 1) {
    // Mode 1 acts when v is within 1e-4 of an integer from above, or just below one, and xj is
    // fractional by more than 1e-5; otherwise the split stays as it is.
    if (!(v - std::floor(v + 1e-4) <= 1e-4 && s->xj - std::floor(s->xj + 1e-5) > 1e-5)) return;
    // A is the bound of the gone column that makes a * xj largest and B the one that makes it
    // smallest, so B * a + lbkeep and a * A + ubkeep are the ends of the reachable sums.
    double A = a > 0 ? p.ubgone : p.lbgone, B = a > 0 ? p.lbgone : p.ubgone;
    double r;
    if (B * a + p.lbkeep > v) {
      r = v - std::ceil(v);
    } else {
      r = v - std::floor(v);
      // r is the offset of v from its floor, or from its ceiling when that is at least as near and
      // v does not exceed the largest reachable sum.
      if (v <= a * A + p.ubkeep && std::fabs(v - std::ceil(v)) <= std::fabs(v - std::floor(v))) r = v - std::ceil(v);
    }
    s->xj = std::max(p.lbgone, std::floor(s->xj));
    s->xk = v - a * s->xj;
    // If rounding down pushes xk out of its bounds, one unit more of xj is tried. With v = -3, a =
    // -2 and keep in [0,4], xj = 1.5 drops to 1 and xk becomes -1; the step gives xj = 2, xk = 1,
    // and 1 - 4 is still -3.
    if (s->xk < p.lbkeep - 1e-5 || s->xk > p.ubkeep + 1e-5) {
      s->xj += 1.0;
      s->xk -= a;
    }
    if (r != 0.0) {
      // Spreads r over both columns: rr on xk and rr on xj, signed like a, add rr * (1 + |a|) = r
      // to the sum.
      double rr = r / (1.0 + std::fabs(a));
      s->xk = std::floor(s->xk + 0.5) + rr;
      s->xj = a > 0 ? s->xj + rr : s->xj - rr;
    }
  } else if (p.intmode == 2) {
    if (!(s->xj - std::floor(s->xj + 1e-5) > 1e-5)) return;
    // Mode 2 rounds xj to the nearest integer whatever v is; the two tests below then shift xj by
    // one unit in the direction that brings xk back towards the bound it broke.
    double rounded = std::floor(s->xj + 0.5);
    s->xk -= (rounded - s->xj) * a;
    s->xj = rounded;
    if (s->xk > p.ubkeep + 1e-4) {
      if (a <= 0) s->xj -= 1.0, s->xk += a;
      else s->xj += 1.0, s->xk -= a;
    }
    if (s->xk < p.lbkeep - 1e-4) {
      if (a > 0) s->xj -= 1.0, s->xk += a;
      else s->xj += 1.0, s->xk -= a;
    }
  }
}

// ---- Intervals -----------------------------------------------------------

struct Ival {
  // lo and hi sum the finite contributions alone; an infinite one sets its flag, so that 1e30 is
  // never added to or cancelled against real terms.
  double lo = 0.0, hi = 0.0;
  bool loinf = false, hiinf = false;
  void constant(double c) {
    lo += c;
    hi += c;
  }
  // A negative coefficient swaps the ends: a = -2 on [1,3] adds [-6,-2]. A zero coefficient adds
  // nothing, even when the bounds are infinite.
  void term(double a, double l, double u) {
    if (a > 0) {
      if (l <= -INF) loinf = true; else lo += a * l;
      if (u >= INF) hiinf = true; else hi += a * u;
    } else if (a < 0) {
      if (u >= INF) loinf = true; else lo += a * u;
      if (l <= -INF) hiinf = true; else hi += a * l;
    }
  }
  // Once an end is flagged its finite sum means nothing and must not be read directly; low() and
  // high() also cap finite sums at the infinity value.
  double low() const { return loinf ? -INF : std::max(lo, -INF); }
  double high() const { return hiinf ? INF : std::min(hi, INF); }
};

double clampinf(double v) { return std::min(INF, std::max(-INF, v)); }

// ---- Row-set records (types 3 and 18) --------------------------------------

double blockvalue(const RedRows &p, int b, const double *x) {
  // Block b occupies entries beg[b] up to beg[b + 1], so beg needs nblocks + 1 elements.
  double e = p.consts[b];
  for (int k = p.beg[b]; k < p.beg[b + 1]; k++) e += p.coefs[k] * x[p.cols[k]];
  return e;
}

// Takes the terms as independent, so a column that occurs twice in a block can widen the interval
// but never make it too narrow.
Ival blockinterval(const RedRows &p, int b, const double *lb, const double *ub) {
  Ival iv;
  iv.constant(p.consts[b]);
  for (int k = p.beg[b]; k < p.beg[b + 1]; k++) iv.term(p.coefs[k], lb[p.cols[k]], ub[p.cols[k]]);
  return iv;
}

// f = min (kind 0) or max (kind 1) of v and the blocks; *attain the block
// that sets it (strictly tighter than v and the blocks before), -1 none.
double minmaxblocks(const RedRows &p, int kind, const double *x, int *attain) {
  double f = p.val;
  if (attain) *attain = -1;
  for (int b = 0; b < p.nblocks; b++) {
    double e = blockvalue(p, b, x);
    // A tie with val leaves attain at -1, which lpcolbyrows takes to mean that the column rests on
    // its own bound and not on a row.
    if (kind == 0 ? e < f : e > f) {
      f = e;
      if (attain) *attain = b;
    }
  }
  return f;
}

// Min and max rise with their arguments, so the ends can be combined separately. For kind 0, val =
// 10 and blocks in [2,12] and [5,8], the result is [2,8].
void minmaxbounds(const RedRows &p, int kind, const double *lb, const double *ub, double *lo, double *hi) {
  double a = p.val, c = p.val;
  for (int b = 0; b < p.nblocks; b++) {
    Ival iv = blockinterval(p, b, lb, ub);
    if (kind == 0) {
      a = std::min(a, iv.low());
      c = std::min(c, iv.high());
    } else {
      a = std::max(a, iv.low());
      c = std::max(c, iv.high());
    }
  }
  *lo = clampinf(a);
  *hi = clampinf(c);
}

struct Buffers {
  // Scratch space for the expression case of defvalue, owned by uncrushsolrec; both pointers are
  // null when rec->maxexprlen is not positive.
  double *stack;
  int32_t *childcount;
};

double defvalue(const RedRows &p, const double *x, double intfeastol, const Buffers &buf) {
  // The low three bits of kind choose the function and the bits above them the relation, which
  // primaldefvar decodes as g.
  int fn = p.kind & 7;
  double f = 0.0;
  switch (fn) {
    case 0:
    case 1:
      return minmaxblocks(p, fn, x, nullptr);
    case 2:
      // Values within the integrality tolerance of zero count as zero, so numerical noise does not
      // add its coefficient.
      for (int k = 0; k < p.nentries; k++)
        if (std::fabs(x[p.cols[k]]) > intfeastol) f += p.coefs[k];
      return f;
    case 3:
      for (int k = 0; k < p.nentries; k++) f += p.coefs[k] * std::fabs(x[p.cols[k]]);
      return f;
    case 4:
      for (int k = 0; k < p.nentries; k++) f += p.coefs[k] * x[p.cols[k]] * x[p.cols[k]];
      return std::sqrt(f);
    case 5:
      for (int k = 0; k < p.nentries; k++) f = std::max(f, std::fabs(x[p.cols[k]]));
      return f;
    case 6:
      // An empty expression, or a missing stack buffer, gives the value 0.
      if (p.nblocks > 0 && buf.stack)
        evalnlexprbuf(p.nblocks, p.cols, p.coefs, p.beg, x, &f, buf.stack, buf.childcount);
      return f;
    default:
      return p.val;
  }
}

// For functions 3 to 6, g = 0 caps the column at f and g = 1 lifts it to f, leaving a value that
// already satisfies the relation: with f = 4 and g = 0, 6 becomes 4 but 3 stays. Combinations
// without a branch of their own set the column equal to f.
void primaldefvar(const RedRows &p, double *x, double intfeastol, const Buffers &buf) {
  int fn = p.kind & 7, g = p.kind >> 3;
  double f = defvalue(p, x, intfeastol, buf);
  double &xj = x[p.col];
  if (fn == 0 && g == 1) {
    // A value from f up to 1e-5 above it is kept, so a presolved solution is not disturbed for a
    // tiny difference; the next branch mirrors this below f.
    if (!(f <= xj && xj <= f + 1e-5)) xj = f;
  } else if (fn == 1 && g == 0) {
    if (!(f - 1e-5 <= xj && xj <= f)) xj = f;
  } else if (fn >= 3 && fn <= 6 && g == 0) {
    xj = std::min(xj, f);
  } else if (fn >= 3 && fn <= 6 && g == 1) {
    xj = std::max(xj, f);
  } else {
    xj = f;
  }
}

void boundsdefvar(Env *env, const RedRows &p, double *lb, double *ub) {
  int fn = p.kind & 7;
  // Functions without a case below, such as 6, leave this infinite range in place.
  double lo = -INF, hi = INF;
  switch (fn) {
    case 0:
    case 1:
      minmaxbounds(p, fn, lb, ub, &lo, &hi);
      break;
    case 2:
      gcnorm0range(env, lb, ub, p.nentries, p.cols, p.coefs, &lo, &hi);
      break;
    case 3:
      gcnorm1range(lb, ub, p.nentries, p.cols, p.coefs, &lo, &hi);
      break;
    case 4:
      gcnorm2range(lb, ub, p.nentries, p.cols, p.coefs, &lo, &hi);
      break;
    case 5:
      gcnorminfrange(lb, ub, p.nentries, p.cols, &lo, &hi);
      break;
    default:
      break;
  }
  lb[p.col] = clampinf(lo);
  ub[p.col] = clampinf(hi);
}

// ---- Type 24 -------------------------------------------------------------

struct Derived {
  double L, U;
  int Lrow, Urow;  // block rows that set them, -1 none
};

// Returns 0 when the block does not contain the column; callers must skip such a block, since they
// divide by the result.
double owncoef(const RedDerived &p, int b) {
  for (int k = p.beg[b]; k < p.beg[b + 1]; k++)
    if (p.cols[k] == p.col) return p.coefs[k];
  return 0.0;
}

// Solves each row for the column with the others at their values. For 2 xj + x1 <= 10 and x1 = 4,
// w = 3 is an upper limit; a negative coefficient makes w a lower limit, and an '=' row gives
// both.
Derived derivedrange(const RedDerived &p, const double *x) {
  Derived d{p.lb, p.ub, -1, -1};
  for (int b = 0; b < p.nblocks; b++) {
    double aj = owncoef(p, b);
    if (aj == 0.0) continue;
    double rest = p.sides[b];
    for (int k = p.beg[b]; k < p.beg[b + 1]; k++)
      if (p.cols[k] != p.col) rest -= p.coefs[k] * x[p.cols[k]];
    double w = rest / aj;
    bool eq = p.senses[b] == '=';
    // The strict test keeps Urow at -1 when a row merely equals the column's own bound, so the
    // bound is credited before the row; the lower side does the same.
    if ((aj > 0 || eq) && w < d.U) d.U = w, d.Urow = p.rows[b];
    if ((aj < 0 || eq) && w > d.L) d.L = w, d.Lrow = p.rows[b];
  }
  return d;
}

// Shrinks the range of a non-continuous column to integers, with tol forgiving values just off
// one: [1.2, 3.9] becomes [2, 3].
void roundderived(char type, double tol, double *L, double *U) {
  if (type == 'C') return;
  if (*U < INF) {
    *U = std::floor(*U + tol);
    // The ends must not cross. [1.2, 1.8] holds no integer: U falls to 1 and is lifted back to
    // 1.2, then L rises to 2 and is pulled back to 1.2.
    if (!(*U > *L)) *U = std::max(*U, *L);
  }
  if (*L > -INF) {
    *L = std::ceil(*L - tol);
    if (!(*L < *U)) *L = std::min(*L, *U);
  }
}

void primalderived(const RedDerived &p, double *x, double tol) {
  Derived d = derivedrange(p, x);
  roundderived(p.type, tol, &d.L, &d.U);
  double &xj = x[p.col];
  // Zero is preferred when the range admits it, then the lower end, and the upper end when the
  // lower is -1e6 or less: [2,5] gives 2, a range open below that ends at -3 gives -3.
  if (d.L <= 1e-10 && d.U >= -1e-10) xj = 0.0;
  else if (d.L > -1e6) xj = d.L;
  else xj = d.U;
}

// Interval form of derivedrange: a row limits the column by the loosest value it allows over the
// others' bounds, so the result holds for all of their values.
void boundsderived(const RedDerived &p, double *lb, double *ub, double tol) {
  double L = p.lb, U = p.ub;
  for (int b = 0; b < p.nblocks; b++) {
    double aj = owncoef(p, b);
    if (aj == 0.0) continue;
    // w = (side - sum of the others) / aj over the others' bounds.
    Ival r;
    r.constant(p.sides[b]);
    // The other terms move to the side of the row, hence the negated coefficients. For 2 xj + x1
    // <= 10 with x1 in [0,4], r is [6,10], w is [3,5] and U becomes at most 5.
    for (int k = p.beg[b]; k < p.beg[b + 1]; k++)
      if (p.cols[k] != p.col) r.term(-p.coefs[k], lb[p.cols[k]], ub[p.cols[k]]);
    double wlo, whi;
    if (aj > 0) {
      wlo = r.loinf ? -INF : r.lo / aj;
      whi = r.hiinf ? INF : r.hi / aj;
    } else {
      // Division by a negative coefficient reverses the interval, so the upper end and its
      // infinity flag supply the lower limit.
      wlo = r.hiinf ? -INF : r.hi / aj;
      whi = r.loinf ? INF : r.lo / aj;
    }
    bool eq = p.senses[b] == '=';
    if (aj > 0 || eq) U = std::min(U, whi);
    if (aj < 0 || eq) L = std::max(L, wlo);
  }
  roundderived(p.type, tol, &L, &U);
  // A crossing of up to 1e-4 is taken as rounding noise and collapsed to 0 if that lies between
  // the ends, else to the midpoint. A larger crossing is stored as it is.
  if (L > U && L - U <= 1e-4) {
    if (L > 0 && 0 > U) L = U = 0.0;
    else L = U = 0.5 * (L + U);
  }
  lb[p.col] = L;
  ub[p.col] = U;
}

// ---- Type 20 -------------------------------------------------------------

// Where a moving entry starts: at the bound that minimises its term, or,
// when that bound is infinite, at 0 moved inside its other bound.
double fillstart(const RedRowFill &p, int i, bool *infinite) {
  // cols and coefs list the nstart settled entries first and the moving ones after them, while lbs
  // and ubs hold the moving ones alone; hence the offset on one side.
  double a = p.coefs[p.nstart + i];
  *infinite = a > 0 ? p.lbs[i] <= -INF : p.ubs[i] >= INF;
  // For a > 0 and bounds open below with upper bound -2, the start is min(0, -2) = -2.
  if (*infinite) return a > 0 ? std::min(0.0, p.ubs[i]) : std::max(0.0, p.lbs[i]);
  return a > 0 ? p.lbs[i] : p.ubs[i];
}

// Settles the moving entries at their starts, then raises the row sum to target by moving them one
// after another until the gap is closed or the entries run out.
void primalrowfill(const RedRowFill &p, double *x) {
  // The sums are kept in quad precision because the gap is a difference of possibly large, nearly
  // equal numbers.
  quad L = 0;
  for (int i = 0; i < p.nstart; i++)
    if (p.cols[i] >= 0) L += static_cast<quad>(p.coefs[i]) * x[p.cols[i]];
  int q = p.nstart;
  for (int i = 0; i < p.cnt; i++) {
    bool infinite;
    double start = fillstart(p, i, &infinite);
    L += static_cast<quad>(p.coefs[q + i]) * start;
    // A negative column index marks an entry with no place in x; its term still counts in the row
    // sum.
    if (p.cols[q + i] >= 0) x[p.cols[q + i]] = start;
  }
  quad g = static_cast<quad>(p.target) - L;
  // The starts minimise the terms with finite bounds; if the sum already reaches target, nothing
  // needs to move.
  if (g <= 0) return;
  // Close the gap entry by entry, each moving towards its other bound.
  quad moved = 0;
  for (int i = 0; i < p.cnt && moved < g; i++) {
    double a = p.coefs[q + i];
    if (a == 0.0) continue;
    bool infinite;
    // The start is computed again and not read from x, since an entry with a negative index was
    // never stored there.
    double start = fillstart(p, i, &infinite);
    double other = a > 0 ? p.ubs[i] : p.lbs[i];
    // Dividing by a gives the right direction for either sign. With a gap of 6, a = 2, start 0 and
    // upper bound 2, next is 3, is cut to 2 and moves 4, leaving 2 for the entries after it.
    quad next = static_cast<quad>(start) + (g - moved) / a;
    if (a > 0 && other < INF && next > other) next = other;
    if (a < 0 && other > -INF && next < other) next = other;
    moved += (next - start) * a;
    if (p.cols[q + i] >= 0) x[p.cols[q + i]] = static_cast<double>(next);
  }
}

// ---- Type 25 -------------------------------------------------------------

void primalxor(const RedXor &p, double *x, double tol) {
  // The first listed column is the one to restore; the rest supply the parity, which stays 0 if
  // there are none.
  int j = p.list[0];
  int pi = 0;
  if (p.m >= 2) {
    double s = 0.0;
    for (int i = 1; i < p.m; i++) s += x[p.list[i]];
    long long t = static_cast<long long>(std::floor(s + 0.5));
    // The % operator keeps the sign of a negative t, so the extra step maps -1 to 1.
    pi = static_cast<int>(((t % 2) + 2) % 2);
  }
  if (p.mode == 0) {
    // The column becomes 1 when the parities differ: others 1, 1, 1 give pi = 1, so x[j] is 0 for
    // parity 1 and 1 for parity 0.
    x[j] = std::fabs(static_cast<double>(pi - p.parity));
    return;
  }
  double excess = 0.0;
  for (int b = 0; b < p.k; b++) {
    double a = 0.0;
    for (int e = p.beg[b]; e < p.beg[b + 1]; e++) a += p.coefs[e] * x[p.cols[e]];
    // excess starts at 0 and so is the largest violation of the stored '<' rows at the present
    // point; x[j] is flipped only if it exceeds tol, up for a negative mode and down for a
    // positive one.
    excess = std::max(excess, a - p.sides[b]);
  }
  if (p.mode < 0 && x[j] <= 0.5 && excess > tol) x[j] = 1.0;
  if (p.mode > 0 && x[j] >= 0.5 && excess > tol) x[j] = 0.0;
}

// ---- One record of the primal walk -----------------------------------------

void primalrec(const ReductionRec *r, double *x, double I, double tol, const Buffers &buf) {
  // Undoes one record in place. The columns it reads must already hold their values from the newer
  // records; a type without a case leaves x untouched.
  switch (r->type) {
    case RED_FIXCOL: {
      auto *p = static_cast<const RedFixCol *>(r->payload);
      x[p->col] = p->val;
      break;
    }
    case RED_SUBST: {
      auto *p = static_cast<const RedSubst *>(r->payload);
      double v = p->constant;
      for (int k = 0; k < p->cnt; k++) v += p->vals[k] * x[p->cols[k]];
      x[p->col] = v;
      break;
    }
    case RED_COLBYROWS: {
      auto *p = static_cast<const RedRows *>(r->payload);
      double f = minmaxblocks(*p, p->kind, x, nullptr);
      // Rounding goes inward, down from the minimum of upper limits and up from the maximum of
      // lower ones, so the integer value still respects the rows.
      x[p->col] = p->kind == 0 ? std::floor(f) : std::ceil(f);
      break;
    }
    case RED_MERGECOLS: {
      auto *p = static_cast<const RedMergeCols *>(r->payload);
      // The merged value sits in the kept column's slot, so it must be read before the split
      // overwrites it.
      double v = x[p->keep];
      Split s = splitmerged(*p, v, I);
      integralsplit(*p, v, &s);
      x[p->keep] = s.xk;
      x[p->gone] = s.xj;
      break;
    }
    case RED_COLXFORM: {
      auto *p = static_cast<const RedColXform *>(r->payload);
      // The same slot holds the transformed value before and the restored one after: with scale 2
      // and shift 1, 3 becomes 7.
      x[p->col] = p->scale * x[p->col] + p->shift;
      break;
    }
    case RED_COLXFORM2: {
      auto *p = static_cast<const RedColXform2 *>(r->payload);
      x[p->col] = p->a * x[p->col] + p->b * x[p->partner] + p->c;
      break;
    }
    case RED_QUADDEF: {
      auto *p = static_cast<const RedQuadDef *>(r->payload);
      double v = p->constant;
      for (int k = 0; k < p->nlin; k++) v += p->linvals[k] * x[p->lincols[k]];
      for (int k = 0; k < p->nquad; k++) v += p->qval[k] * x[p->qrow[k]] * x[p->qcol[k]];
      x[p->col] = v;
      break;
    }
    case RED_COMPLPAIR: {
      auto *p = static_cast<const RedComplPair *>(r->payload);
      if (x[p->a] > 0 && x[p->b] > 0) {
        // Subtracting the smaller value makes one of the pair 0 and keeps their difference: 5 and
        // 3 become 2 and 0.
        double m = std::min(x[p->a], x[p->b]);
        x[p->a] -= m;
        x[p->b] -= m;
      }
      break;
    }
    case RED_DEFVAR:
      primaldefvar(*static_cast<const RedRows *>(r->payload), x, tol, buf);
      break;
    case RED_ROWFILL:
      primalrowfill(*static_cast<const RedRowFill *>(r->payload), x);
      break;
    case RED_DERIVED:
      primalderived(*static_cast<const RedDerived *>(r->payload), x, tol);
      break;
    case RED_XOR:
      primalxor(*static_cast<const RedXor *>(r->payload), x, tol);
      break;
    default:
      break;
  }
}

// x -> g x + h on an interval, infinite ends kept infinite.
void xformbounds(double g, double h, double *lo, double *hi) {
  // Infinite ends are mapped by sign alone, because scaling 1e30 could leave a finite-looking
  // number.
  auto map = [&](double v) {
    if (v <= -INF) return g > 0 ? -INF : INF;
    if (v >= INF) return g > 0 ? INF : -INF;
    return g * v + h;
  };
  double a = map(*lo), b = map(*hi);
  // A negative factor reverses the interval: g = -2, h = 1 maps [0,3] to 1 and -5, swapped to
  // [-5,1].
  if (g < 0) std::swap(a, b);
  *lo = a;
  *hi = b;
}

// Bound counterpart of primalrec: restores recorded bounds where the record has them and otherwise
// derives a range from the bounds of the columns it refers to.
void boundsrec(Env *env, const ReductionRec *r, double *lb, double *ub, double tol) {
  switch (r->type) {
    case RED_FIXCOL: {
      auto *p = static_cast<const RedFixCol *>(r->payload);
      lb[p->col] = ub[p->col] = p->val;
      break;
    }
    case RED_SUBST: {
      auto *p = static_cast<const RedSubst *>(r->payload);
      Ival iv;
      iv.constant(p->constant);
      for (int k = 0; k < p->cnt; k++) iv.term(p->vals[k], lb[p->cols[k]], ub[p->cols[k]]);
      lb[p->col] = iv.low();
      ub[p->col] = iv.high();
      break;
    }
    case RED_COLBYROWS: {
      auto *p = static_cast<const RedRows *>(r->payload);
      double lo, hi;
      minmaxbounds(*p, p->kind, lb, ub, &lo, &hi);
      lb[p->col] = p->kind == 0 ? std::floor(lo) : std::ceil(lo);
      ub[p->col] = p->kind == 0 ? std::floor(hi) : std::ceil(hi);
      break;
    }
    case RED_MERGECOLS: {
      auto *p = static_cast<const RedMergeCols *>(r->payload);
      // The merged bounds in the kept slot are dropped, as the record carries the bounds of both
      // columns.
      lb[p->keep] = p->lbkeep;
      ub[p->keep] = p->ubkeep;
      lb[p->gone] = p->lbgone;
      ub[p->gone] = p->ubgone;
      break;
    }
    case RED_COLXFORM: {
      auto *p = static_cast<const RedColXform *>(r->payload);
      xformbounds(p->scale, p->shift, &lb[p->col], &ub[p->col]);
      break;
    }
    case RED_COLXFORM2: {
      auto *p = static_cast<const RedColXform2 *>(r->payload);
      // The column is both operand and result, so the interval is completed before either of its
      // bounds is written.
      Ival iv;
      iv.constant(p->c);
      iv.term(p->a, lb[p->col], ub[p->col]);
      iv.term(p->b, lb[p->partner], ub[p->partner]);
      lb[p->col] = iv.low();
      ub[p->col] = iv.high();
      break;
    }
    case RED_QUADDEF: {
      auto *p = static_cast<const RedQuadDef *>(r->payload);
      Ival iv;
      iv.constant(p->constant);
      for (int k = 0; k < p->nlin; k++) iv.term(p->linvals[k], lb[p->lincols[k]], ub[p->lincols[k]]);
      for (int k = 0; k < p->nquad; k++) {
        int a = p->qrow[k], b = p->qcol[k];
        double c = p->qval[k];
        double mn = a == b ? mintermsqr(a, lb, ub, c, INF) : mintermbilin(a, b, lb, ub, c, INF);
        // The maximum of a term is minus the minimum of its negation, which is why mx is
        // subtracted from hi below.
        double mx = a == b ? mintermsqr(a, lb, ub, -c, INF) : mintermbilin(a, b, lb, ub, -c, INF);
        if (mn <= -1e100) iv.loinf = true; else iv.lo += mn;
        if (mx <= -1e100) iv.hiinf = true; else iv.hi -= mx;
      }
      lb[p->col] = iv.low();
      ub[p->col] = iv.high();
      break;
    }
    case RED_COMPLPAIR: {
      auto *p = static_cast<const RedComplPair *>(r->payload);
      // Mirrors the primal shift when both lower bounds are positive: lower bounds 2 and 5 become
      // 0 and 3, and the upper bounds move by the same 2.
      if (lb[p->a] > 0 && lb[p->b] > 0) {
        double m = std::min(lb[p->a], lb[p->b]);
        for (int c : {p->a, p->b}) {
          lb[c] -= m;
          ub[c] -= m;
        }
      }
      break;
    }
    case RED_DEFVAR:
      boundsdefvar(env, *static_cast<const RedRows *>(r->payload), lb, ub);
      break;
    case RED_ROWFILL: {
      auto *p = static_cast<const RedRowFill *>(r->payload);
      for (int i = 0; i < p->cnt; i++) {
        int c = p->cols[p->nstart + i];
        if (c < 0) continue;
        lb[c] = p->lbs[i];
        ub[c] = p->ubs[i];
      }
      break;
    }
    case RED_DERIVED:
      boundsderived(*static_cast<const RedDerived *>(r->payload), lb, ub, tol);
      break;
    default:
      break;
  }
}

// ---- The LP walk -----------------------------------------------------------

struct LpState {
  const PresolveRec *rec;
  // Column values and reduced costs, then row duals and slacks; the walk updates the caller's
  // arrays in place.
  double *x, *d, *y, *s;
  int32_t *B;                // null without a basis
  const int32_t *presbasis;  // presolved column statuses, or null
  int n;                     // mapped columns (offset of the row statuses)
  // Row statuses follow the column statuses in B: with n = 10, row 3 is B[13]. It must not be
  // called while B is null.
  int32_t &row(int r) { return B[n + r]; }
};

void lpfixcol(LpState &w, const RedFixCol &p) {
  w.x[p.col] = p.val;
  // A record without the column's stored data can restore the value alone.
  if (!p.full) return;
  double dj = p.obj;
  // Uses the duals as they stand at this point of the walk, so newer records must have settled
  // these rows first.
  for (int k = 0; k < p.cnt; k++) dj += w.y[p.rows[k]] * p.vals[k];
  w.d[p.col] = dj;
  if (!w.B) return;
  int st = p.status;
  // The sign of the reduced cost picks the side for a fixed column; zero counts as lower.
  if (st == BS_FIXED) st = dj >= 0 ? BS_LOWER : BS_UPPER;
  w.B[p.col] = st;
}

// nside selects the dual recovery: a nonnegative value recomputes the row's dual from the stored
// column, while -1 or -2 is itself the status the column takes if the row was not basic.
void lpsubst(LpState &w, const RedSubst &p) {
  double v = p.constant;
  for (int k = 0; k < p.cnt; k++) v += p.vals[k] * w.x[p.cols[k]];
  int j = p.col;
  w.x[j] = v;
  w.d[j] = 0.0;
  if (!p.full) return;
  int r = p.row;
  if (p.nside >= 0) {
    double t = p.obj;
    for (int k = 0; k < p.nsidestored; k++) t += w.y[p.siderows[k]] * p.sidevals[k];
    // Solves for a zero reduced cost of the column: cost 3, side rows adding 1 and pivot 2 give y
    // = -2, as 3 + 1 - 4 = 0.
    w.y[r] = -t / p.pivot;
    return;
  }
  if (w.B && w.row(r) >= 0) {
    // The column takes over the row's basic place and the row turns nonbasic, which keeps the
    // number of basic entries unchanged.
    w.B[j] = w.row(r);
    w.row(r) = BS_LOWER;
    return;
  }
  if (w.B) w.B[j] = p.nside;
  // Given a nonnegative dual, the flip makes d[j] nonnegative at the lower bound and nonpositive
  // at the upper. For nside = -1, y = 3 and pivot = -2, y becomes -3 and d[j] is 6.
  if ((p.nside == -1 && p.pivot < 0) || (p.nside == -2 && p.pivot > 0)) w.y[r] = -w.y[r];
  w.d[j] = w.y[r] * p.pivot;
}

void lpcolbyrows(LpState &w, const RedRows &p) {
  int attain = -1;
  double f = minmaxblocks(p, p.kind, w.x, &attain);
  w.x[p.col] = f;
  if (attain >= 0) {
    int r = p.rows[attain];
    if (r >= 0) {
      // The row that sets the column's value is tight, so its slack is 0 and it passes its status
      // on to the column.
      w.s[r] = 0.0;
      if (w.B) {
        w.B[p.col] = w.row(r);
        w.row(r) = BS_LOWER;
      }
    }
  } else if (w.B) {
    // No row was tighter than val, so the column rests on its own bound: the upper for a minimum,
    // the lower for a maximum.
    w.B[p.col] = p.kind == 0 ? BS_UPPER : BS_LOWER;
  }
}

void lpmerge(LpState &w, const RedMergeCols &p) {
  Split s = splitmerged(p, w.x[p.keep], w.rec->infinity);
  w.x[p.keep] = s.xk;
  w.x[p.gone] = s.xj;
  // The gone column acts as alpha times the kept one, so its reduced cost scales in the same way.
  w.d[p.gone] = w.d[p.keep] * p.alpha;
  if (!w.B) return;
  int &bj = w.B[p.gone], &bk = w.B[p.keep];
  if (s.outcome == 0) {
    bj = BS_BETWEEN;
  } else if (s.outcome >= -2) {
    bj = s.outcome;
    // A kept column between its merged bounds may now touch one of its own, and its status has to
    // say so.
    if (bk == BS_BETWEEN) {
      if (std::fabs(s.xk - p.lbkeep) <= 1e-13) bk = BS_LOWER;
      else if (std::fabs(s.xk - p.ubkeep) <= 1e-13) bk = BS_UPPER;
    }
  } else {
    int st = bk;
    // With the kept column at a bound, the gone one inherits the merged status. For negative alpha
    // a rise of v means a fall of xj, so lower and upper change places.
    if (p.alpha < 0 && st == BS_LOWER) st = BS_UPPER;
    else if (p.alpha < 0 && st == BS_UPPER) st = BS_LOWER;
    bj = st;
    bk = s.outcome == -3 ? BS_LOWER : BS_UPPER;
  }
}

// Only a negative dual on r0 moves. With y[r0] = -4 and factor -0.5, r1 gets 2 and r0 gets 0, and
// the two rows trade statuses.
void lpparineq(LpState &w, const RedParIneq &p) {
  if (!(w.y[p.r0] < 0)) return;
  if (w.B) std::swap(w.row(p.r0), w.row(p.r1));
  w.y[p.r1] = w.y[p.r0] * p.factor;
  w.y[p.r0] = 0.0;
}

void lpboundmove(LpState &w, const RedBoundMove &p) {
  int b = p.b;
  double db = w.d[b];
  bool lower, upper;
  if (w.B) {
    // A move can leave b fixed; then its reduced cost tells the side.
    if (w.B[b] == BS_FIXED) w.B[b] = db < 0 ? BS_UPPER : BS_LOWER;
    // Flag bits 1 and 2 say which bounds of b may pass their dual on. Without a basis the sign of
    // db stands in for the status, and bit 8 also demands that x lies on the recorded bound.
    lower = (p.flags & 1) && w.B[b] == BS_LOWER;
    upper = (p.flags & 2) && w.B[b] == BS_UPPER;
  } else {
    lower = (p.flags & 1) && db > 1e-6;
    upper = (p.flags & 2) && db < -1e-6;
    if (p.flags & 8) {
      lower = lower && std::fabs(w.x[b] - p.lbb) <= 1e-6;
      upper = upper && std::fabs(w.x[b] - p.ubb) <= 1e-6;
    }
  }
  if (!lower && !upper) return;
  // The change of -db / gamma cancels b's reduced cost, and a receives beta times it: db = 6,
  // gamma = 2, beta = -1 lowers y by 3 and gives d[a] = 3.
  w.y[p.row] -= db / p.gamma;
  w.d[p.a] = -(db * p.beta) / p.gamma;
  w.d[b] = 0.0;
  if (!w.B) return;
  // b takes a's former status, so this must come before B[a] is overwritten. With beta and gamma
  // of one sign, b low in the row means a high, hence the opposite side for a.
  w.B[b] = w.B[p.a];
  bool same = p.beta * p.gamma > 0;
  w.B[p.a] = lower ? (same ? BS_UPPER : BS_LOWER) : (same ? BS_LOWER : BS_UPPER);
}

void lpsingleton(LpState &w, const RedSingleton &p) {
  int j = p.col;
  double dj = w.d[j];
  bool carries;
  bool near = std::fabs(w.x[j] - p.bound) <= 1e-6;
  if (w.B) {
    carries = ((p.flags & 1) && w.B[j] == BS_LOWER) || ((p.flags & 2) && w.B[j] == BS_UPPER);
    // Flag bit 8 requires the value to lie on the recorded bound too, so that a status from
    // another bound is not charged to this row.
    if (p.flags & 8) carries = carries && near;
  } else if (p.flags & 8) {
    carries = near && (((p.flags & 1) && dj > 1e-6) || ((p.flags & 2) && dj < -1e-6));
  } else {
    carries = ((p.flags & 1) && dj > 1e-6) || ((p.flags & 2) && dj < -1e-6);
  }
  if (!carries) return;
  // The row's dual takes over the reduced cost: dj = 4 and coef = 2 give y = -2, and 4 - 2 * 2 =
  // 0.
  w.y[p.row] = -dj / p.coef;
  w.d[j] = 0.0;
  if (!w.B) return;
  w.B[j] = w.row(p.row);
  w.row(p.row) = BS_LOWER;
}

// Finds the one multiplier for the row that repairs all wrong-signed reduced costs. For t = 1, 2
// and costs -2, -6 the ratios are -2 and -3; lambda = -3 turns the costs into 1 and 0.
void lpforcing(LpState &w, const RedForcing &p) {
  double lambda = 0.0;
  int win = -1;
  for (int k = 0; k < p.cnt; k++) {
    int c = p.cols[k];
    double t = p.sigma * p.vals[k];
    if (w.B) w.B[c] = t > 0 ? BS_LOWER : BS_UPPER;
    double dc = w.d[c];
    if (!((t > 0 && dc < 0) || (t < 0 && dc > 0))) continue;
    double ratio = dc / t;
    if (ratio < lambda) lambda = ratio, win = k;
  }
  // Every reduced cost already has the right sign, so the row's dual and status stay unchanged.
  if (win < 0) return;
  w.y[p.row] = -p.sigma * lambda;
  for (int k = 0; k < p.cnt; k++) w.d[p.cols[k]] -= p.sigma * p.vals[k] * lambda;
  if (!w.B) return;
  // The column whose reduced cost reached 0 goes into the basis in the row's place.
  w.B[p.cols[win]] = w.row(p.row);
  w.row(p.row) = BS_LOWER;
}

void lpslackcol(LpState &w, const RedSlackCol &p) {
  w.s[p.row] = w.x[p.col] * p.factor;
  if (!w.B) return;
  w.row(p.row) = w.B[p.col];
  w.B[p.col] = 0;
}

void lpqterms(LpState &w, const RedQTerms &p) {
  double add = 0.0;
  // The stored terms are evaluated at the current point, so the referenced columns must have their
  // values by now.
  for (int k = 0; k < p.cnt; k++) add += p.vals[k] * w.x[p.cols[k]];
  w.d[p.col] += add;
  if (w.B) w.B[p.col] = p.status;
}

void lpparrow(LpState &w, const RedParRow &p) {
  int r = p.row, k = p.other;
  if (!w.B) {
    // Without a basis the sign decides: a negative dual belongs to the other row and moves there
    // scaled by rho.
    if (w.y[r] < 0) {
      w.y[k] = p.rho * w.y[r];
      w.y[r] = 0.0;
    }
    return;
  }
  // The slack's status sits after the kept columns in the presolved basis; without that basis it
  // is taken as at lower.
  int sigma = w.presbasis ? w.presbasis[w.rec->keptcols + p.slack] : BS_LOWER;
  // A basic slack means neither row is tight, so both become basic, stored as their own index,
  // with zero duals. At lower, r keeps its dual and status; at upper, k receives them.
  if (sigma >= 0) {
    w.row(r) = r;
    w.row(k) = k;
    w.y[r] = w.y[k] = 0.0;
  } else if (sigma == BS_LOWER) {
    w.row(k) = k;
    w.y[k] = 0.0;
  } else {
    // Read before r's status is overwritten, since k becomes nonbasic only if r was.
    bool rnonbasic = w.row(r) < 0;
    w.y[k] = p.rho * w.y[r];
    w.y[r] = 0.0;
    w.row(r) = r;
    if (rnonbasic) w.row(k) = BS_LOWER;
  }
}

int pairstatus(double x, double ub) {
  if (x < 1e-6) return BS_LOWER;
  if (x > ub - 1e-6) return BS_UPPER;
  return BS_BETWEEN;
}

void lppairsubst(LpState &w, const RedPairSubst &p) {
  double *x = w.x, *d = w.d;
  x[p.c1] = p.a * x[p.c3];
  x[p.c2] = p.b * x[p.c4];
  // B1 and B2 are the reduced costs of c1 and c2 without the term theta * y[r], so choosing y[r]
  // fixes both.
  double B1 = p.obj1, B2 = p.obj2;
  for (int k = 0; k < p.k1; k++) B1 += w.y[p.rows[k]] * p.vals[k];
  for (int k = p.k1; k < p.k1 + p.k2; k++) B2 += w.y[p.rows[k]] * p.vals[k];
  int r = p.row;
  // A kept column held at the upper bound it took over from its
  // eliminated partner lies inside its own bounds: the partner holds the
  // bound, with the reduced cost that makes the kept column's zero, and
  // the kept column takes the partner's basic place.
  auto atmoved = [&](int gone, int kept, double ub) {
    if (!(ub < w.rec->infinity) || x[gone] < ub - 1e-6) return false;
    return w.B ? w.B[kept] == BS_UPPER : d[kept] < 0;
  };
  auto fromc1 = [&] {
    bool moved = atmoved(p.c1, p.c3, p.ub1);
    double t = moved ? d[p.c3] / p.a : 0.0;
    // Solves B1 + theta1 * y = t. t is 0 unless c1 holds the bound; then t = d[c3] / a, which
    // makes c3's reduced cost 0 two lines below. fromc2 does the same with the pairs exchanged.
    w.y[r] = (t - B1) / p.theta1;
    d[p.c1] = t;
    d[p.c3] -= p.a * t;
    d[p.c2] = w.y[r] * p.theta2 + B2;
    d[p.c4] -= p.b * d[p.c2];
    if (!w.B) return;
    w.B[p.c2] = pairstatus(x[p.c2], p.ub2);
    if (moved) std::swap(w.B[p.c1], w.B[p.c3]);
  };
  auto fromc2 = [&] {
    bool moved = atmoved(p.c2, p.c4, p.ub2);
    double t = moved ? d[p.c4] / p.b : 0.0;
    w.y[r] = (t - B2) / p.theta2;
    d[p.c2] = t;
    d[p.c4] -= p.b * t;
    d[p.c1] = w.y[r] * p.theta1 + B1;
    d[p.c3] -= p.a * d[p.c1];
    if (!w.B) return;
    w.B[p.c1] = pairstatus(x[p.c1], p.ub1);
    if (moved) std::swap(w.B[p.c2], w.B[p.c4]);
  };
  // A column away from zero cannot rest at its lower bound, so the one with the larger scaled
  // value determines the dual.
  if (x[p.c1] >= 1e-6 || x[p.c2] >= 1e-6) {
    if (x[p.c2] * std::fabs(p.b) <= x[p.c1] * std::fabs(p.a)) fromc1();
    else fromc2();
    return;
  }
  if (d[p.c3] < 1e-6) return fromc1();
  if (d[p.c4] < 1e-6) return fromc2();
  // Both columns are at 0 here. The four candidate duals bring the reduced cost of c1, c2, c3 or
  // c4 to exactly 0; the smallest ratio is taken, and the earlier candidate wins a tie.
  double r3 = (d[p.c3] - p.a * B1) / p.a, r4 = (d[p.c4] - p.b * B2) / p.b;
  double best = B1 / std::fabs(p.theta1), t = -B1 / p.theta1;
  int win = p.c1;
  auto consider = [&](double ratio, double dual, int col) {
    if (ratio < best) best = ratio, t = dual, win = col;
  };
  consider(B2 / std::fabs(p.theta2), -B2 / p.theta2, p.c2);
  consider(r3 / std::fabs(p.theta1), r3 / p.theta1, p.c3);
  consider(r4 / std::fabs(p.theta2), r4 / p.theta2, p.c4);
  w.y[r] = t;
  d[p.c1] = t * p.theta1 + B1;
  d[p.c2] = t * p.theta2 + B2;
  d[p.c3] -= p.a * d[p.c1];
  d[p.c4] -= p.b * d[p.c2];
  if (w.B) {
    w.B[p.c1] = BS_LOWER;
    w.B[p.c2] = BS_LOWER;
    // Must follow the two lines above, as the winner may be c1 or c2 and has to end basic in row
    // r.
    w.B[win] = r;
  }
}

// r1 keeps its own dual; r0 alone collects the scaled share.
void lprowcombine(LpState &w, const RedRowCombine &p) { w.y[p.r0] += p.factor * w.y[p.r1]; }

void lpderived(LpState &w, const RedDerived &p) {
  Derived dr = derivedrange(p, w.x);
  double v;
  int from;
  // L starts at the column's own bound and can only rise, so this test finds that no row raised it
  // noticeably. The upper end is tried next, then the end nearer to zero.
  if (dr.L > -INF && dr.L < p.lb + 1e-10) v = dr.L, from = dr.Lrow;
  else if (dr.U < INF && dr.U > p.ub - 1e-10) v = dr.U, from = dr.Urow;
  else if (std::fabs(dr.L) <= std::fabs(dr.U)) v = dr.L, from = dr.Lrow;
  else v = dr.U, from = dr.Urow;
  w.x[p.col] = v;
  w.d[p.col] = 0.0;
  if (p.objrow >= 0) {
    // The cost moved through the equation comes back as its dual: the other
    // columns' reduced costs keep their presolved values and j's own is 0,
    // so j is basic in that row (a basic column may rest on a bound).
    w.y[p.objrow] += p.mult;
    w.s[p.objrow] = 0.0;
    if (!w.B) return;
    w.B[p.col] = w.row(p.objrow);
    w.row(p.objrow) = BS_LOWER;
    return;
  }
  // On its own bound the column is nonbasic and no row has to give up its place.
  bool atlower = std::fabs(v - p.lb) <= 1e-10, atupper = std::fabs(v - p.ub) <= 1e-10;
  if (atlower || atupper) {
    if (w.B) w.B[p.col] = atlower ? BS_LOWER : BS_UPPER;
    return;
  }
  if (from < 0) {
    if (w.B) w.B[p.col] = BS_BETWEEN;
    return;
  }
  // A row fixes the value, so it is tight and exchanges its status with the column.
  w.s[from] = 0.0;
  if (!w.B) return;
  w.B[p.col] = w.row(from);
  w.row(from) = BS_LOWER;
}

}  // namespace

// Returns 0 or TVK_ERROR_OUT_OF_MEMORY. Records may refer to any of the M mapped columns, so a
// shorter out is replaced by a temporary and its first n entries are copied at the end.
int uncrushsolrec(Env *env, const PresolveRec *rec, const double *presolved, double *out, int n) {
  int M = rec->mapcols;
  int L = rec->maxexprlen;
  double *stack = nullptr;
  int32_t *childcount = nullptr;
  if (L > 0) {
    stack = envalloc<double>(env, static_cast<size_t>(L));
    childcount = envzalloc<int32_t>(env, static_cast<size_t>(L));
    // The guards do not exist yet, so a failure of one allocation has to release the other by
    // hand.
    if (!stack || !childcount) {
      envfree(env, stack);
      envfree(env, childcount);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  EnvGuard gs(env, stack), gc(env, childcount);
  double *x = out;
  double *tmp = nullptr;
  if (n < M) {
    tmp = envzalloc<double>(env, static_cast<size_t>(std::max(M, 1)));
    if (!tmp) return TVK_ERROR_OUT_OF_MEMORY;
    x = tmp;
  }
  EnvGuard gt(env, tmp);
  for (int j = 0; j < M; j++) {
    int k = rec->colmap[j];
    // A negative map entry marks a column with no presolved counterpart; a null presolved vector
    // stands for all zeros.
    if (k >= 0) x[j] = presolved ? presolved[k] : 0.0;
  }
  Buffers buf{stack, childcount};
  double tol = env ? env->IntFeasTol : 1e-5;
  // The head is the newest record. Undoing in this order matters, since an older record may read a
  // column that a newer one restores.
  for (const ReductionRec *r = rec->head; r; r = r->next) primalrec(r, x, rec->infinity, tol, buf);
  if (tmp)
    for (int j = 0; j < n; j++) out[j] = tmp[j];
  return 0;
}

int uncrushbounds(Env *env, const PresolveRec *rec, const double *prelb, const double *preub, double *outlb,
                  double *outub, int n) {
  int M = rec->mapcols;
  double *lb = outlb, *ub = outub, *tmp = nullptr;
  if (n < M) {
    // One block serves both arrays, lower bounds in the first M entries and upper bounds in the
    // next M, so one guard frees it.
    tmp = envzalloc<double>(env, 2 * static_cast<size_t>(std::max(M, 1)));
    if (!tmp) return TVK_ERROR_OUT_OF_MEMORY;
    lb = tmp;
    ub = tmp + M;
  }
  EnvGuard gt(env, tmp);
  for (int j = 0; j < M; j++) {
    int k = rec->colmap[j];
    if (k < 0) continue;
    lb[j] = prelb[k];
    ub[j] = preub[k];
  }
  double tol = env ? env->IntFeasTol : 1e-5;
  for (const ReductionRec *r = rec->head; r; r = r->next) boundsrec(env, r, lb, ub, tol);
  if (tmp)
    for (int j = 0; j < n; j++) outlb[j] = lb[j], outub[j] = ub[j];
  return 0;
}

// Works in place and allocates nothing: x, d, y and s must already hold the presolved results at
// their working-model positions. basis may be null, which turns off the status updates; otherwise
// it holds mapcols column statuses followed by the row statuses.
void lpwalk(const PresolveRec *rec, double *x, double *d, double *y, double *s, int32_t *basis,
            const int32_t *presbasis) {
  LpState w{rec, x, d, y, s, basis, presbasis, rec->mapcols};
  for (const ReductionRec *r = rec->head; r; r = r->next) {
    const void *p = r->payload;
    switch (r->type) {
      case RED_FIXCOL: lpfixcol(w, *static_cast<const RedFixCol *>(p)); break;
      case RED_SUBST: lpsubst(w, *static_cast<const RedSubst *>(p)); break;
      case RED_COLBYROWS: lpcolbyrows(w, *static_cast<const RedRows *>(p)); break;
      case RED_MERGECOLS: lpmerge(w, *static_cast<const RedMergeCols *>(p)); break;
      case RED_PARINEQ: lpparineq(w, *static_cast<const RedParIneq *>(p)); break;
      case RED_BOUNDMOVE: lpboundmove(w, *static_cast<const RedBoundMove *>(p)); break;
      case RED_SINGLETON: lpsingleton(w, *static_cast<const RedSingleton *>(p)); break;
      case RED_FORCING: lpforcing(w, *static_cast<const RedForcing *>(p)); break;
      case RED_SLACKCOL: lpslackcol(w, *static_cast<const RedSlackCol *>(p)); break;
      case RED_QTERMS: lpqterms(w, *static_cast<const RedQTerms *>(p)); break;
      case RED_PARROW: lpparrow(w, *static_cast<const RedParRow *>(p)); break;
      case RED_PAIRSUBST: lppairsubst(w, *static_cast<const RedPairSubst *>(p)); break;
      case RED_ROWCOMBINE: lprowcombine(w, *static_cast<const RedRowCombine *>(p)); break;
      case RED_DERIVED: lpderived(w, *static_cast<const RedDerived *>(p)); break;
      // Types without a case here change none of the values, duals or statuses.
      default: break;
    }
  }
}

}  // namespace tvk
