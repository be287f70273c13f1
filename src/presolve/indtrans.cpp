// Indicator-type sides translated into the working model. A side reads
// "z = a implies sum c_k x_k (sense) beta" for a binary z; depending on the
// activity range of the expression it needs nothing, fixes z, becomes an
// ordinary row (z already at a), one or two big-M rows, or, when the big-M
// would be too large to be numerically safe, a slack column s with the row
// sum - s (sense) beta and an SOS1 set over the switching binary and s.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "mip/rowstrength.h"
#include "presolve/mipfinish.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Stands for "no range known": a lower limit at or below -1e100 or an upper limit at or above
// 1e100 counts as absent, so it is neither shifted nor scaled.
constexpr double UNKNOWN = 1e100;
constexpr double ZEROCOEF = 1e-13;
constexpr double BELOW1EM5 = 9.999999999999999e-6;  // the double just below 1e-5

void charge(WorkCounter *counter, const double *workscale, double k) {
  if (counter) counter->work += k * (workscale ? *workscale : 1.0);
}

// One row sum terms (+ zterm * z when zterm is given) (sense) side, with its
// activity record. sign -1 uses the terms negated.
int addrow(Env *env, PresolveModel *pm, int n, const int32_t *cols, const double *coefs, double sign, int z,
           bool withz, double zterm, char sense, double side, WorkCounter *counter) {
  int rc = prepgrowrows(env, pm, 1);
  if (rc) return rc;
  int r = pm->nrows - 1;
  pm->sense[r] = sense;
  pm->rhs[r] = side;
  for (int k = 0; k < n; k++)
    if ((rc = prepaddnz(env, pm, r, cols[k], nullptr, sign * coefs[k]))) return rc;
  if (withz && (rc = prepaddnz(env, pm, r, z, nullptr, zterm))) return rc;
  charge(counter, &pm->workscale, 2.0 * n);
  // The activity record is computed after the last entry, so that it covers the whole row,
  // including the z term.
  int32_t row = r;
  prepcomputeactivity(pm, env, 1, &row);
  return 0;
}

// The slack column s, its row and the SOS1 set over the switching binary
// and s (and, for a = 0, the complement z' of z with z + z' = 1).
int addsosform(Env *env, PresolveModel *pm, int z, int a, int n, const int32_t *cols, double *coefs, char rho,
               double beta, double v, double H, WorkCounter *counter) {
  // A '>' side is negated into '<', and its range [H, v] turns into [-v, -H]. With sum in [2, 9]
  // and sum >= 5, the row becomes -sum - s <= -5 with v = -2, so s may reach -2 + 5 = 3, the
  // largest shortfall.
  double sign = 1.0;
  if (rho == '>') {
    beta = -beta;
    sign = -1.0;
    rho = '<';
    double nv = -H, nh = -v;
    v = nv;
    H = nh;
  }
  int first = pm->ncols;
  int rc = prepgrowcols(env, pm, a == 0 ? 2 : 1);
  if (rc) return rc;
  int s = first, zc = first + 1;
  double inf = env->TORV_PAR_INFBOUND;
  // s takes up the whole violation of the side, so its upper bound is the largest excess v - beta.
  // An equation can also be missed from below, hence the lower bound H - beta. Without a known v
  // the upper bound stays as prepgrowcols left it.
  if (v < UNKNOWN) pm->ub[s] = v - beta;
  if (rho == '=') pm->lb[s] = H <= -UNKNOWN ? -inf : H - beta;
  // An SOS1 set lets at most one member be nonzero. For a = 1, z = 1 itself forces s = 0 and the
  // side holds. For a = 0 the side must hold at z = 0, so the set needs a binary that is 1 there,
  // which is zc.
  if (a == 0) {
    if (pm->coltype) pm->coltype[zc] = 'B';
    pm->lb[zc] = 0.0;
    pm->ub[zc] = 1.0;
  }
  if ((rc = prepgrowrows(env, pm, 1))) return rc;
  int r = pm->nrows - 1;
  pm->sense[r] = rho;
  pm->rhs[r] = beta;
  for (int k = 0; k < n; k++)
    if ((rc = prepaddnz(env, pm, r, cols[k], nullptr, sign * coefs[k]))) return rc;
  if ((rc = prepaddnz(env, pm, r, s, nullptr, -1.0))) return rc;
  int32_t row = r;
  prepcomputeactivity(pm, env, 1, &row);
  charge(counter, &pm->workscale, 2.0 * n);
  if (a == 0) {
    if ((rc = prepgrowrows(env, pm, 1))) return rc;
    int q = pm->nrows - 1;
    pm->sense[q] = '=';
    pm->rhs[q] = 1.0;
    if ((rc = prepaddnz(env, pm, q, z, nullptr, 1.0)) || (rc = prepaddnz(env, pm, q, zc, nullptr, 1.0))) return rc;
    row = q;
    prepcomputeactivity(pm, env, 1, &row);
  }
  int32_t type = 1, begins[2] = {0, 2}, members[2] = {a == 1 ? z : zc, s};
  return prepaddsos(env, pm, 1, &type, begins, members);
}

// Range of the expression g over the bounds restricted by the constraint
// sum h (sense) side, both directions for an equation.
void restrictedrange(PresolveModel *pm, int k, const double *g, double *h, const int32_t *cols, char sense,
                     double side, double *s1, double *s2, double inf, double *lo, double *hi) {
  // h is negated in place for the first call and restored before the second, so the caller gets
  // its coefficients back unchanged. Each call can only narrow [l, u]. A sense other than '=' is
  // read as '<'.
  double l = -UNKNOWN, u = UNKNOWN, hi1, lo1;
  // sum h <= side as -sum h >= -side.
  for (int i = 0; i < k; i++) h[i] = -h[i];
  preptworowbound(pm, k, g, h, cols, pm->lb, pm->ub, s1, s2, -side, inf, &hi1, &lo1);
  for (int i = 0; i < k; i++) h[i] = -h[i];
  l = std::max(l, lo1);
  u = std::min(u, hi1);
  if (sense == '=') {
    preptworowbound(pm, k, g, h, cols, pm->lb, pm->ub, s1, s2, side, inf, &hi1, &lo1);
    l = std::max(l, lo1);
    u = std::min(u, hi1);
  }
  *lo = l;
  *hi = u;
}

// The decision table of the pair: whether both sides are translated, from
// the classification P of side 0 and O of side 1.
bool translatepair(int P, int O, int mode) {
  // The codes come from prepaddindicator: 0 z gets fixed, 1 nothing to add, 2 ordinary row, 3
  // big-M with a range tightened by lam or ups, 4 plain big-M, 5 SOS1 form. Modes matter only when
  // both sides are 3 to 5: mode 1 refuses, mode 2 wants both tightened, mode 3 wants at least one
  // tightened and no SOS1 form. Elsewhere a 5 on either side refuses.
  if (P == 0) return O != 5;
  bool bigm = P >= 3 && P <= 5 && O >= 3 && O <= 5;
  if (bigm) {
    switch (mode) {
      case 1: return false;
      case 2: return P == 3 && O == 3;
      case 3: return P != 3 ? (O == 3 && P != 5) : O != 5;
      default: break;  // mode 4 reads as the general rule
    }
  }
  return P != 5 && O != 5;
}

}  // namespace

int prepnormlinexpr(Env *env, double *workscale, int *n, int32_t *cols, double *coefs, char sense, double *rhs,
                    double *lam, double *ups, const double *lb, const double *ub, const char *types,
                    WorkCounter *counter) {
  // strengthenrow is not given lam and ups, so it may rewrite the row only when neither carries a
  // value. Otherwise the steps below apply each shift and scaling to the range as well.
  if (sense != '=' && (!lam || *lam >= -UNKNOWN) && (!ups || *ups >= UNKNOWN)) {
    int changed = 0;
    return strengthenrow(env, n, cols, coefs, rhs, lb, ub, types, 0, 1, &changed,
                         counter ? &counter->work : nullptr);
  }
  double s = 0.0;
  int kept = 0, total = *n;
  for (int k = 0; k < total; k++) {
    int j = cols[k];
    double c = coefs[k];
    // A fixed column becomes a constant, taken at the midpoint of its bounds, and moves to the
    // right side. Entries are compacted in place, which works because kept never passes k.
    if (ub[j] - lb[j] <= ZEROCOEF) {
      s += c * (lb[j] + ub[j]) / 2;
    } else if (std::fabs(c) > ZEROCOEF) {
      cols[kept] = j;
      coefs[kept++] = c;
    }
  }
  charge(counter, workscale, 4.0 * total);
  *n = kept;
  *rhs -= s;
  // lam and ups bound the same expression as rhs, so they lose the same constant.
  if (lam && *lam > -UNKNOWN) *lam -= s;
  if (ups && *ups < UNKNOWN) *ups -= s;
  if (sense == '=' || kept == 0) return 0;
  int checked = 0;
  bool integral = types != nullptr;
  for (int k = 0; k < kept && integral; k++) {
    checked++;
    integral = types[cols[k]] != 'C';
  }
  charge(counter, workscale, 2.0 * checked);
  if (!integral) return 0;
  // With all columns integral, the row is divided by the common divisor and the right side rounded
  // down: 4x + 6y <= 9 with d = 2 becomes 2x + 3y <= 4. The 1e-5 margin keeps a quotient such as
  // 3.999999 at 4 instead of dropping it to 3.
  double d = gcddblvec(kept, coefs);
  if (d < 0.001 || d > 10000) return 0;
  for (int k = 0; k < kept; k++) coefs[k] = std::floor(coefs[k] / d + 0.5);
  charge(counter, workscale, kept);
  *rhs = std::floor(*rhs / d + BELOW1EM5);
  if (lam && *lam > -UNKNOWN) *lam = std::ceil(*lam / d - BELOW1EM5);
  if (ups && *ups < UNKNOWN) *ups = std::floor(*ups / d + BELOW1EM5);
  return 0;
}

// Returns 3, with z in the verdict marker, when the opposite bound already excludes the value. The
// bound and the activities have been moved by then, but nbndtight counts only successful fixings.
int prepfixbinary(Env *env, PresolveModel *pm, int z, int tozero) {
  if (pm->stacks) preppushcol(pm->stacks, z);
  double l = pm->lb[z], u = pm->ub[z], inf = env->TORV_PAR_INFBOUND;
  if (tozero) {
    prepupdateactivity(pm, z, l, u, l, 0.0, inf);
    pm->ub[z] = 0.0;
    if (l > 0.5) {
      pm->verdict[0] = z;
      return 3;
    }
  } else {
    prepupdateactivity(pm, z, l, u, 1.0, u, inf);
    pm->lb[z] = 1.0;
    if (u < 0.5) {
      pm->verdict[0] = z;
      return 3;
    }
  }
  pm->nbndtight++;
  return 0;
}

// Translates one side, given as '<' or '='. A non-null code makes it a trial run: the class is
// stored and the model is left alone, though cols and coefs are still normalised in place. lam and
// ups are limits on the expression that the caller knows to hold while z is not a.
int prepaddindicator(Env *env, PresolveModel *pm, int z, int a, int n, int32_t *cols, double *coefs, char sense,
                     double beta, double lam, double ups, double bigm, int *code, WorkCounter *counter) {
  auto classify = [&](int c) {
    if (code) *code = c;
    return code != nullptr;
  };
  // z cannot take the value a, so the implication is vacuous.
  if ((a == 1 && pm->ub[z] < 0.5) || (a == 0 && pm->lb[z] > 0.5)) {
    classify(1);
    return 0;
  }
  // The largest acceptable big-M: the argument if nonnegative, else the parameter if nonnegative,
  // else 1000.
  double b = bigm >= 0 ? bigm : env->PreSOS1BigM >= 0 ? env->PreSOS1BigM : 1000.0;
  int rc = prepnormlinexpr(env, &pm->workscale, &n, cols, coefs, sense, &beta, &lam, &ups, pm->lb, pm->ub,
                           pm->coltype, counter);
  if (rc) {
    classify(-1);
    return rc;
  }
  double f = env->FeasibilityTol;
  if (n == 0) {
    // With no terms left the side reads 0 (sense) beta. If that is false, z = a is impossible.
    // Passing a as tozero then fixes z to the other value: a = 1 gives z = 0, a = 0 gives z = 1.
    bool never = beta < -f || (sense == '=' && beta > f);
    if (!never) {
      classify(1);
      return 0;
    }
    if (classify(0)) return 0;
    return prepfixbinary(env, pm, z, a);
  }
  // The earlier test ruled out z fixed away from a, so a fixed z is at a here and the side holds
  // unconditionally.
  if (pm->lb[z] > 0.5 || pm->ub[z] < 0.5) {
    if (classify(2)) return 0;
    return addrow(env, pm, n, cols, coefs, 1.0, z, false, 0.0, sense, beta, counter);
  }
  double *work = counter ? &counter->work : nullptr;
  // The maximum is obtained as the negated minimum of the negated expression.
  double U = -minactivity(n, cols, coefs, pm->lb, pm->ub, work, -1.0);
  double L = minactivity(n, cols, coefs, pm->lb, pm->ub, work, 1.0);
  double t = 0.1 * f;
  char rho = sense;
  double v = UNKNOWN, H = -UNKNOWN;
  bool F = false;
  // The most by which the expression can exceed beta, which is the big-M the upper part needs.
  double Dup = U - beta;
  // Which of the items below the upper part hands over to.
  enum { LOWER, BOUNDS, BIGM } next = LOWER;
  // The upper part can't be violated. That settles a '<' side. An equation keeps only its lower
  // part and continues as '>', the one way rho becomes '>'.
  if (Dup <= t) {
    if (sense == '<') {
      classify(1);
      return 0;
    }
    if (U >= ups) {
      rho = '>';
      v = ups;
      Dup = ups - beta;
    } else if (beta - L <= t) {
      classify(1);
      return 0;
    } else {
      rho = '>';
      v = U;
      F = b >= Dup;
      next = BOUNDS;
    }
  } else {
    v = std::min(U, ups);
    if (U >= ups) Dup = ups - beta;
  }
  // F records whether the upper big-M fits within b. A '<' side has no lower part and goes
  // straight to the big-M choice, while an equation whose lower part is redundant is reduced to
  // '<'.
  if (next == LOWER) {
    F = b >= Dup;
    if (rho == '<') {
      if (L - beta > f) {
        if (classify(0)) return 0;
        return prepfixbinary(env, pm, z, a);
      }
      H = -UNKNOWN;
      next = BIGM;
    } else if (beta - L <= t) {
      if (rho == '>') {
        classify(1);
        return 0;
      }
      rho = '<';
    }
  }
  // The lower part needs a big-M of beta - H, and F survives only if that fits as well.
  if (next != BIGM) {
    H = std::max(L, lam);
    F = F && b >= beta - H;
    bool never = rho == '>' ? U - beta < -f : (L - beta > f || (rho == '=' && U - beta < -f));
    if (never) {
      if (classify(0)) return 0;
      return prepfixbinary(env, pm, z, a);
    }
  }
  if (!F) {
    if (classify(5)) return 0;
    return addsosform(env, pm, z, a, n, cols, coefs, rho, beta, v, H, counter);
  }
  // Class 3 means that lam or ups cut more than 0.01 off the range given by the bounds alone.
  if (classify(H - L > 0.01 || U - v > 0.01 ? 3 : 4)) return 0;
  // J is 1 for a = 1 and -1 for a = 0. With beta = 4 and v = 10, d is 6: a = 1 gives sum + 6z <=
  // 10, a = 0 gives sum - 6z <= 4. Either way the limit is 4 at z = a and 10 otherwise.
  double J = 2.0 * a - 1.0;
  if (rho != '>') {
    double d = v - beta;
    bool withz = std::fabs(d) > ZEROCOEF;
    if ((rc = addrow(env, pm, n, cols, coefs, 1.0, z, withz, J * d, '<', beta + a * d, counter))) return rc;
    if (rho == '<') return 0;
  }
  // The lower part is written negated. With a = 1, beta = 4 and H = 1 the row is -sum + 3z <= -1,
  // so sum >= 4 at z = 1 and sum >= 1 at z = 0.
  double d = beta - H;
  bool withz = std::fabs(d) > ZEROCOEF;
  return addrow(env, pm, n, cols, coefs, -1.0, z, withz, J * d, '<', withz ? a * d - beta : -beta, counter);
}

// z = 0 implies side 0 and z = 1 implies side 1. out becomes 1 only when both were translated; a
// refused pair returns 0 with out at 0 and no rows added, though its input arrays are already
// normalised and sorted. merged, val0 and val1 need room for n0 + n1 entries.
int prepaddindicatorpair(Env *env, PresolveModel *pm, int z, int n0, int32_t *cols0, double *coefs0, char sense0,
                         int n1, double rhs0, double rhs1, double bigm, int32_t *cols1, double *coefs1, char sense1,
                         double *val0, double *val1, int32_t *merged, double *s1, double *s2, int mode, int *out,
                         WorkCounter *counter) {
  if (out) *out = 0;
  int rc;
  if ((rc = prepnormlinexpr(env, &pm->workscale, &n0, cols0, coefs0, sense0, &rhs0, nullptr, nullptr, pm->lb,
                            pm->ub, pm->coltype, counter)) ||
      (rc = prepnormlinexpr(env, &pm->workscale, &n1, cols1, coefs1, sense1, &rhs1, nullptr, nullptr, pm->lb,
                            pm->ub, pm->coltype, counter)))
    return rc;
  // The merge below relies on both lists being in column order. It lists each column once and
  // stores 0 for a side that lacks it: columns {1, 4} and {4, 7} give {1, 4, 7}.
  sortintdbl(n0, cols0, coefs0);
  sortintdbl(n1, cols1, coefs1);
  int k = 0;
  for (int i = 0, j = 0; i < n0 || j < n1; k++) {
    if (j >= n1 || (i < n0 && cols0[i] < cols1[j])) {
      merged[k] = cols0[i];
      val0[k] = coefs0[i++];
      val1[k] = 0.0;
    } else if (i >= n0 || cols1[j] < cols0[i]) {
      merged[k] = cols1[j];
      val0[k] = 0.0;
      val1[k] = coefs1[j++];
    } else {
      merged[k] = cols0[i];
      val0[k] = coefs0[i++];
      val1[k] = coefs1[j++];
    }
  }
  charge(counter, &pm->workscale, 5.0 * k);
  double inf = env->TORV_PAR_INFBOUND;
  double lam0, ups0, lam1, ups1;
  // Side 0 is relaxed only at z = 1, where side 1 holds, so its big-M need only cover the range of
  // its expression under side 1, and vice versa. These ranges rely on the other side being
  // enforced, which is why the pair is translated as a whole or not at all.
  restrictedrange(pm, k, val0, val1, merged, sense1, rhs1, s1, s2, inf, &lam0, &ups0);
  restrictedrange(pm, k, val1, val0, merged, sense0, rhs0, s1, s2, inf, &lam1, &ups1);
  bool both = mode == 0 || mode > 4;
  if (!both) {
    // Classify on copies: the classification normalises in place.
    int total = std::max(n0 + n1, 1);
    // One pair of buffers serves both trial runs in turn, and the guards release it on every
    // return.
    int32_t *c = envalloc<int32_t>(env, total);
    double *v = envalloc<double>(env, total);
    EnvGuard gc(env, c), gv(env, v);
    if (!c || !v) return 10001;
    int P = -1, O = -1;
    if (n0 > 0) std::memcpy(c, cols0, sizeof(int32_t) * n0), std::memcpy(v, coefs0, sizeof(double) * n0);
    if ((rc = prepaddindicator(env, pm, z, 0, n0, c, v, sense0, rhs0, lam0, ups0, bigm, &P, counter))) return rc;
    if (n1 > 0) std::memcpy(c, cols1, sizeof(int32_t) * n1), std::memcpy(v, coefs1, sizeof(double) * n1);
    if ((rc = prepaddindicator(env, pm, z, 1, n1, c, v, sense1, rhs1, lam1, ups1, bigm, &O, counter))) return rc;
    both = translatepair(P, O, mode);
  }
  if (!both) return 0;
  // If side 0 fixes z here, the call for side 1 sees the new bounds and adds an ordinary row or
  // nothing.
  if ((rc = prepaddindicator(env, pm, z, 0, n0, cols0, coefs0, sense0, rhs0, lam0, ups0, bigm, nullptr, counter)))
    return rc;
  rc = prepaddindicator(env, pm, z, 1, n1, cols1, coefs1, sense1, rhs1, lam1, ups1, bigm, nullptr, counter);
  if (!rc && out) *out = 1;
  return rc;
}

}  // namespace tvk
