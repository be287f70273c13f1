// Coefficient tightening and integer reasoning on the rows of the MIP
// presolve working model (linked form), and the modular substitution of a
// column by its residue class.
#include "presolve/prepcoef.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "env/env.h"
#include "presolve/euclid.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Beyond this size a coefficient is lowered only when the bound that enters the side is zero,
// since bound times excess would swamp the digits of the side.
constexpr double BIGCOEF = 1e10;
// Below 2^31 - 1, so that a value checked against it still fits the casts to int used for the gcd
// and the modular inverse.
constexpr double INTRANGE = 2e9;

bool nearint(double v, double tol) { return std::fabs(v - std::round(v)) <= tol; }

// The node stays linked and only its column is cleared, so a caller may keep walking the row or
// column from it. Counters and stacks need z->col and therefore come first.
void deletenz(PresolveModel *pm, PresolveNz *z) {
  pm->rowcnt[z->row]--;
  pm->colcnt[z->col]--;
  preppushrow(pm->stacks, z->row);
  preppushcol(pm->stacks, z->col);
  z->col = -1;
}

// A row verdict carries -1 in place of the column; the column verdicts below set verdict[0] to the
// column instead.
void rowverdict(PresolveModel *pm, int r) {
  pm->verdict[0] = -1;
  pm->verdict[2] = r;
}

// Lowers a > d (or raises a < -d) of one row to +-d; the new coefficient,
// rhs and minimum-excess changes go into the arguments. True when it did.
bool tightenone(PresolveNz *z, double d, double lb, double ub, double inf, double tol, double *rhs,
                double *mindelta, bool *big) {
  // Sound for an integer column: one step away from the bound that gives the maximum already makes
  // the row redundant, before and after. Example: 5x + y <= 6 with x binary and y in [0, 3] has
  // maximum 8, so d = 2 and excess = 3; the result is 2x + y <= 3. At x = 1 both say y <= 1, at x
  // = 0 both allow y = 3.
  double a = z->value;
  double excess = std::fabs(a) - d;
  if (excess <= tol) return false;
  if (a > 0) {
    if (a > BIGCOEF && ub != 0) return false;
    *rhs -= ub * excess;
    // The minimum uses lb: its term moves by -excess lb, the side by -excess ub.
    *mindelta += lb > -inf ? excess * (ub - lb) : excess * ub;
    z->value = d;
  } else {
    // Mirror case: a negative coefficient takes its maximum at lb, so lb moves the side and ub
    // drives the minimum.
    if (a < -BIGCOEF && lb != 0) return false;
    *rhs += lb * excess;
    *mindelta += ub < inf ? excess * (ub - lb) : -excess * lb;
    z->value = -d;
  }
  if (std::fabs(a) > BIGCOEF) *big = true;
  return true;
}

}  // namespace

// Tightens integer coefficients of inequality rows whose maximal activity exceeds the side by a
// finite d. Each change lowers the maximum and the side by the same amount, so d holds for the
// whole walk and maxrel needs no update.
void preptightencoefs(PresolveModel *pm, Env *env) {
  const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    // With an infinite contribution to the maximum there is no finite d; rows already removed or
    // emptied have a count below 1.
    if (pm->rowcnt[r] < 1 || pm->sense[r] != '<' || pm->maxinf[r] != 0) continue;
    double d = pm->maxrel[r];
    // Such a row can hardly be violated; going on would shrink its coefficients to about zero.
    if (d < tol) continue;
    prepcharge(pm, 7.0 * pm->rowcnt[r]);
    int changed = 0;
    bool big = false;
    double rhs = pm->rhs[r], mindelta = 0.0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      int j = z->col;
      // A continuous column can lie arbitrarily close to its bound, where the row still matters,
      // so the argument needs integer steps. A range below 0.5 means the column is fixed.
      if (j < 0 || pm->coltype[j] == 'C' || pm->ub[j] - pm->lb[j] < 0.5) continue;
      if (!tightenone(z, d, pm->lb[j], pm->ub[j], inf, tol, &rhs, &mindelta, &big)) continue;
      preppushcol(pm->stacks, j);
      changed++;
    }
    if (!changed) continue;
    preppushrow(pm->stacks, r);
    pm->rhs[r] = rhs;
    pm->ncoefmod += changed;
    // After a huge coefficient an incremental update would keep its rounding error, so the
    // activities are summed afresh; otherwise only the minimum has moved.
    if (big) prepcomputeactivity(pm, env, 1, &r);
    else prepaddoutward(&pm->minrel[r], 0, mindelta);
  }
  prepcharge(pm, 8.0 * count);
}

// ---- Nearest achievable values over classes ------------------------------------

double preptwovarnearest(int i, int j, int side, CoefClassTable *t, double *value, int *unreachable,
                         double target) {
  // Finds the sum ci x + cj y closest to target from above (side > 0) or from below, over the
  // current class ranges; stores it in *value and returns its capped distance from target.
  // Example: 3x + 5y, x in 0..1, y in 0..2, target 7, side 1: x = 0 needs y = 2 and gives 10, x =
  // 1 needs y = 1 and gives 8, so the value is 8 and the result 1.
  const double tau = t->tol;
  const CoefClass &a = t->cls[i], &b = t->cls[j];
  double ci = a.mag, cj = b.mag;
  // The tolerance keeps a bound such as 2.9999999 at 3. Flooring a fractional lower bound only
  // widens the range, which keeps the result valid as a relaxation.
  double loi = std::floor(a.newlo + tau), hii = std::floor(a.newhi + tau);
  double loj = std::floor(b.newlo + tau), hij = std::floor(b.newhi + tau);
  auto capped = [&](double s) { return std::clamp(s - target, -INTRANGE, INTRANGE); };
  *unreachable = 0;
  double big = std::max({std::fabs(ci * loi), std::fabs(ci * hii), std::fabs(cj * loj), std::fabs(cj * hij),
                         std::fabs(target)});
  // Handing back the target itself makes movebound compute the bound the class already has, so
  // nothing is tightened.
  if (big > INTRANGE || loi > hii || loj > hij) {
    *value = target;  // no information
    return 0.0;
  }
  double g = static_cast<double>(gcdint(static_cast<int>(ci), static_cast<int>(cj)));
  // Keeps the divisions by g below defined.
  if (g < 1) g = 1;
  double base = std::floor(target + tau);
  // Every sum is a multiple of g, so no sum lies between target and this value: with g = 2 and
  // target 7 it is 8 upward and 6 downward.
  double nearest = side > 0 ? g * std::ceil(base / g) : g * std::floor(base / g);
  // A fractional target must be rounded up before the multiple is taken: for 6.5 and g = 2, base 6
  // would give 6, which lies below the target.
  if (side > 0 && base < target - tau) nearest = g * std::ceil(std::ceil(target - tau) / g);
  double extreme = side > 0 ? ci * hii + cj * hij : ci * loi + cj * loj;
  // Even the largest (or smallest) sum misses the nearest candidate, so no pair of values reaches
  // the target.
  if ((extreme - nearest) * side < 0) {
    *unreachable = 1;
    *value = extreme;
    return capped(extreme);
  }
  // Enumerate the class of the smaller range, the partner rounded toward
  // the target; a range too wide to walk keeps the nearest multiple of g.
  bool ismall = hii - loi <= hij - loj;
  double cx = ismall ? ci : cj, cy = ismall ? cj : ci;
  double lox = ismall ? loi : loj, hix = ismall ? hii : hij;
  double loy = ismall ? loj : loi, hiy = ismall ? hij : hii;
  // The multiple of g may not be attainable, but no attainable sum is closer, so a bound derived
  // from it is valid, just weaker.
  if (hix - lox > 10000) {
    *value = nearest;
    return capped(nearest);
  }
  // The extreme is attainable and on the right side, so it is a valid start.
  double best = extreme;
  for (double v = lox; v <= hix; v += 1) {
    t->steps += 1;
    double rest = nearest - cx * v;
    // The partner takes the value that just reaches the candidate, or its own bound if that
    // already overshoots; 1e-9 absorbs the division error.
    double y = side > 0 ? std::max(std::ceil(rest / cy - 1e-9), loy) : std::min(std::floor(rest / cy + 1e-9), hiy);
    if (y < loy || y > hiy) continue;
    double s = cx * v + cy * y;
    if ((s - nearest) * side < 0) continue;
    if ((best - s) * side > 0) best = s;
    // Nothing can be closer than the nearest multiple of g.
    if (best == nearest) break;
  }
  *value = best;
  return capped(best);
}

namespace {

// Target of class k at its bound on the side: the other classes must sum to T.
double sidetarget(const CoefClassTable *t, int side, int k) {
  // At its upper bound the class leaves the least for the others, so their sum must be at least T;
  // at its lower bound it must be at most T. With q = 10, mag 3 and upper bound 2, T = 4. J folds
  // both roundings into one ceil.
  const CoefClass &c = t->cls[k];
  int J = side ? 1 : -1;
  double beta = side ? c.newhi : c.newlo;
  return J * std::ceil(J * (t->q - c.mag * beta) - t->tol);
}

// Turns the others' nearest sum s into a bound of class k, rounded inward. With q = 10, mag 3 and
// s = 5, v = 5/3 and the upper bound becomes 1. A bound is never loosened.
void movebound(CoefClassTable *t, int side, int k, double s, int *changed) {
  CoefClass &c = t->cls[k];
  double v = (t->q - s) / c.mag;
  double &beta = side ? c.newhi : c.newlo;
  if (std::fabs(v - beta) <= t->tol) return;
  if (side ? v >= beta : v <= beta) return;
  beta = side ? std::floor(v + t->tol) : std::ceil(v - t->tol);
  (*changed)++;
}

}  // namespace

void prepthreeclassbound(CoefClassTable *t, int side, int k, int i, int j, int *changed) {
  int J = side ? 1 : -1, unreachable = 0;
  double s = 0.0, T = sidetarget(t, side, k);
  preptwovarnearest(i, j, J, t, &s, &unreachable, T);
  // At the bound most favourable to the row the others still cannot make up the rest, so no value
  // of class k can satisfy the equality.
  if (unreachable) {
    t->infeasible = 1;
    return;
  }
  movebound(t, side, k, s, changed);
}

void prepfourclassbound(CoefClassTable *t, int side, int k, int i, int j, int l, int *changed) {
  int J = side ? 1 : -1;
  double T = sidetarget(t, side, k);
  // Walk the values of the first class with fewer than four, the two others
  // searched exactly for each.
  int others[3] = {i, j, l}, pick = -1;
  // At most three values means at most three pair searches; if all three classes are wider, the
  // bound is left alone.
  for (int p = 0; p < 3 && pick < 0; p++) {
    const CoefClass &c = t->cls[others[p]];
    if (std::floor(c.newhi + t->tol) - std::floor(c.newlo + t->tol) < 3) pick = p;
  }
  if (pick < 0) return;
  const CoefClass &w = t->cls[others[pick]];
  int u = others[(pick + 1) % 3], v = others[(pick + 2) % 3];
  bool found = false;
  double best = 0.0;
  for (double x = std::floor(w.newlo + t->tol); x <= std::floor(w.newhi + t->tol); x += 1) {
    t->steps += 1;
    double s = 0.0;
    int unreachable = 0;
    double rest = T - w.mag * x;
    // Giving up on the whole bound is required here: skipping just this x could miss the closest
    // sum and cut off solutions.
    if (std::fabs(rest) > INTRANGE) return;
    preptwovarnearest(u, v, J, t, &s, &unreachable, rest);
    if (unreachable) continue;
    s += w.mag * x;
    // Among sums on the proper side of T the one closest to it wins: the smallest for the upper
    // bound, the largest for the lower.
    if (!found || (best - s) * J > 0) best = s;
    found = true;
  }
  if (!found) {
    t->infeasible = 1;
    return;
  }
  movebound(t, side, k, best, changed);
}

// ---- Modular substitution -----------------------------------------------------------

int prepmodsubst(PresolveModel *pm, Env *env, int j, int a, int m, int b, int *done) {
  // From a x = b modulo m with a and m coprime follows x = shift + m y, and column j is rewritten
  // in place to stand for y. *done stays 0 when the substitution does not apply or y has no value.
  const double inf = env->TORV_PAR_INFBOUND;
  *done = 0;
  // Without a common factor of 1 the residue of x is not unique. A multiple of m is passed as m
  // itself, so it fails the test.
  if (m < 2 || a == 0 || gcdint(std::abs(a) % m == 0 ? m : std::abs(a) % m, m) != 1) return 0;
  long long c = b % m, r = 0;
  if (c != 0) {
    // Example: 3x = 5 modulo 7 has inverse 5, and 25 % 7 = 4, so x = 4 + 7y; for a = -3 the
    // residue is -4. The product is formed in long long because two factors near m can exceed int.
    long long inv = extgcd(std::abs(a) % m, m);
    r = ((c < 0 ? c + m : c) * inv) % m;
    if (a < 0) r = -r;
  }
  double lb = pm->lb[j], ub = pm->ub[j], dm = m;
  double shift = static_cast<double>(r);
  // Moves the shift by whole multiples of m so that y starts at 0: with lb = 10, m = 7 and residue
  // 4, l = 1 and x = 11 + 7y. Higher NumericFocus accepts smaller moves, and level 3 none.
  if (lb > -inf && ub < inf) {
    static const double limits[4] = {1e6, 1e4, 100, 0};
    double l = std::ceil((lb - shift) / dm - 1e-10);
    if (std::fabs(l * dm) < limits[std::clamp(env->NumericFocus, 0, 3)]) shift += l * dm;
  }
  // Logged before the first change, so a failure here leaves the column as it was.
  if (int rc = redlogcolxform(env, pm, j, shift, dm)) return rc;
  preppushcolrows(pm->stacks, pm, j);
  preppushcol(pm->stacks, j);
  double nlb = lb > -inf ? std::ceil((lb - shift) / dm - 1e-10) : lb;
  double nub = ub < inf ? std::floor((ub - shift) / dm + 1e-10) : ub;
  // Activities move to the x bounds the new y bounds stand for; the shift
  // and the scaling below then leave every excess as it is.
  prepupdateactivity(pm, j, lb, ub, nlb > -inf ? dm * nlb + shift : lb, nub < inf ? dm * nub + shift : ub, inf);
  int walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0) continue;
    if (shift != 0) pm->rhs[z->row] -= z->value * shift;
    z->value *= dm;
  }
  prepcharge(pm, (shift != 0 ? 6.0 : 2.0) * walked);
  // The constant needs the cost of x, so it is taken before the cost is scaled.
  pm->objconst += shift * pm->obj[j];
  pm->obj[j] *= dm;
  pm->lb[j] = nlb;
  pm->ub[j] = nub;
  // The type 'B' goes with the bounds 0 and 1 exactly; any other range becomes general integer.
  if (pm->coltype[j] == 'B' && (nlb != 0 || nub != 1)) pm->coltype[j] = 'I';
  if (nlb > nub + env->FeasibilityTol) {
    pm->verdict[0] = j;
    return 3;
  }
  *done = 1;
  if (nlb == nub) return prepfixcol(env, pm, j, 1, nlb, inf);
  return 0;
}

// ---- Integer equality rows ------------------------------------------------------------

namespace {

// Working state for equality rows handled one after another. collect resets the per-row fields;
// recompute gathers rows over the whole run. For each row, row() drops fixed columns and collects,
// then either scales the single continuous column or divides, analyses the classes and tries the
// smallest coefficient.
struct EqRow {
  PresolveModel *pm;
  Env *env;
  double inf, ftol, itol;
  int32_t *recompute;
  int nrecompute;
  CoefClassTable tab;
  // Cleared by an entry that fits no class; this turns off the class analysis alone, while gcd
  // division and smallestsubst still run.
  bool classes;
  int cont;            // the continuous column, -1 none
  PresolveNz *contnz;
  int nmag;
  PresolveNz *smallest;  // smallest normalised coefficient

  // Side and activity lose the same term, so the row's excesses stay as they are.
  void dropfixed(int r) {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      int j = z->col;
      if (j < 0 || pm->ub[j] - pm->lb[j] > 1e-13) continue;
      pm->rhs[r] -= pm->lb[j] * z->value;
      deletenz(pm, z);
    }
  }

  // Columns with equal coefficient magnitude act as one integer variable whose range is the sum of
  // theirs; only a class with one member can pass a bound back to its column.
  void addclass(int j, double a) {
    double mag = std::fabs(a);
    double lo = pm->lb[j], hi = pm->ub[j];
    bool ok = (pm->coltype[j] == 'B' || pm->coltype[j] == 'I') && lo > -1e30 && hi < 1e30 && lo <= hi + itol &&
              mag >= 0.001 && mag <= 2e9;
    if (!ok) {
      classes = false;
      return;
    }
    // A negative coefficient is read as a positive one on -x: -2x with x in [0, 3] joins class 2
    // with range [-3, 0].
    if (a < 0) std::swap(lo, hi), lo = -lo, hi = -hi;
    for (int k = 0; k < tab.n; k++) {
      CoefClass &c = tab.cls[k];
      if (std::fabs(mag - c.mag) <= 1.6e-9 * std::max(mag, c.mag)) {
        c.count++;
        c.lo += lo;
        c.hi += hi;
        return;
      }
    }
    if (tab.n == 5) {
      classes = false;
      return;
    }
    tab.cls[tab.n++] = CoefClass{mag, 1, j, a < 0 ? 1 : 0, lo, hi, lo, hi};
  }

  // False when the row is left alone (two continuous columns).
  bool collect(int r, double *mags) {
    cont = -1;
    contnz = nullptr;
    nmag = 0;
    tab.n = 0;
    tab.infeasible = 0;
    tab.steps = 0;
    classes = true;
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      int j = z->col;
      if (j < 0) continue;
      if (pm->coltype[j] == 'C') {
        // With two continuous columns neither has its values fixed by the integer part, so nothing
        // can be concluded.
        if (cont >= 0) {
          prepcharge(pm, 5.0 * walked);
          return false;
        }
        cont = j;
        contnz = z;
        continue;
      }
      mags[nmag++] = std::fabs(z->value);
      if (classes) addclass(j, z->value);
    }
    prepcharge(pm, 5.0 * walked);
    return true;
  }

  // The row forces the continuous column onto multiples of rho, so it is replaced by rho times an
  // integer. Example: 0.5c + 2x + 4y = 6 has g = 2 and rho = 4, and c = 12 - 4x - 8y is indeed a
  // multiple of 4; its new coefficient is 2.
  int scalecontinuous(double g) {
    int c = cont;
    double rho = g / std::fabs(contnz->value);
    double lb = pm->lb[c], ub = pm->ub[c];
    if (rho < 1e-8 || rho > 1e8 || pm->colflags[c] != 0) return 0;
    // A two-entry equation is left to the aggregation, which removes the
    // column outright; scaling it first turns the pair into two integer
    // columns that the aggregation and probing then handle less well.
    if (pm->rowcnt[contnz->row] == 2) return 0;
    if ((lb > -inf && lb < -1e8 * rho) || (ub < inf && ub > 1e8 * rho)) return 0;
    if (int rc = redlogcolxform(env, pm, c, 0.0, rho)) return rc;
    preppushcolrows(pm->stacks, pm, c);
    preppushcol(pm->stacks, c);
    // Bounds are rounded inward in the new unit: c in [1, 10] with rho = 4 becomes [1, 2].
    double nlb = lb > -inf ? std::ceil(lb / rho - itol) : lb;
    double nub = ub < inf ? std::floor(ub / rho + itol) : ub;
    prepupdateactivity(pm, c, lb, ub, nlb > -inf ? nlb * rho : lb, nub < inf ? nub * rho : ub, inf);
    pm->lb[c] = nlb;
    pm->ub[c] = nub;
    int walked = 0;
    // The successor is read first because the call below receives the node's column slot and may
    // drop the entry.
    for (PresolveNz *z = pm->colhead[c], *next; z; z = next) {
      next = z->nextincol;
      walked++;
      if (z->col < 0) continue;
      z->value *= rho;
      prepdropsmallnz(pm, z->row, &z->col, c, pm->lb, pm->ub, z->value, z->value, inf);
    }
    prepcharge(pm, 2.0 * walked);
    pm->obj[c] *= rho;
    if (env->TORV_PAR_IMPLIEDINT != 0) {
      pm->coltype[c] = 'I';
      pm->ntypechg++;
    }
    if (nlb > nub + ftol) {
      pm->verdict[0] = c;
      return 3;
    }
    return 0;
  }

  // Divides the all-integer row by g; 3 when its side is not divisible.
  int divide(int r, double g) {
    // The tolerance grows as g shrinks, since dividing by a small g magnifies the error of the
    // side; 0.1 caps it so that a clear fraction still counts. A side of 7 with g = 2 gives 3.5
    // and proves infeasibility.
    double t = std::min(0.1, g < 1 ? ftol / g : ftol);
    double bq = pm->rhs[r] / g;
    if (bq - std::floor(bq + t) > t) {
      rowverdict(pm, r);
      return 3;
    }
    pm->rhs[r] = std::floor(bq + t);
    smallest = nullptr;
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col < 0) continue;
      z->value = std::floor(z->value / g + 0.5);
      if (z->value == 0) {
        deletenz(pm, z);
        continue;
      }
      if (!smallest || std::fabs(z->value) < std::fabs(smallest->value)) smallest = z;
    }
    prepcharge(pm, 5.0 * walked);
    // Division by 1 leaves the activities usable.
    if (std::fabs(g - 1) > 1e-10) mark(r);
    return 0;
  }

  void mark(int r) {
    // Rows are examined one at a time, so a repeat can only be the last entry.
    if (nrecompute > 0 && recompute[nrecompute - 1] == r) return;
    recompute[nrecompute++] = r;
  }

  // Class analysis; *subst set when a modular substitution was made.
  int analyse(int r, double g, bool *subst) {
    *subst = false;
    // Brings the classes to coprime integer magnitudes and the side to an integer q, then tries a
    // modular substitution before bound tightening.
    int n = tab.n, singles = 0;
    for (int k = 0; k < n; k++) singles += tab.cls[k].count == 1;
    if (!classes || n < 2 || singles < 1) return 0;
    double mags[5];
    // The table still holds magnitudes from before divide, while the side is already divided by g;
    // hence g here and only G below.
    for (int k = 0; k < n; k++) mags[k] = tab.cls[k].mag / g;
    double G = gcddblvec(n, mags);
    if (G < 0.001) return 0;
    double q = pm->rhs[r] / G;
    // An integral q is accepted, a clearly fractional one proves infeasibility, and one in between
    // is too uncertain for either conclusion.
    if (nearint(q, 1e-10)) q = std::round(q);
    else if (nearint(q, 0.01)) return 0;
    else {
      rowverdict(pm, r);
      return 3;
    }
    for (int k = 0; k < n; k++) {
      double v = mags[k] / G;
      if (!nearint(v, 1e-10)) return 0;
      CoefClass &c = tab.cls[k];
      c.mag = std::round(v);
      if (c.lo <= -1e9 || c.hi >= 1e9) return 0;
      c.newlo = c.lo;
      c.newhi = c.hi;
    }
    double mn = 0, mx = 0;
    for (int k = 0; k < n; k++) mn += tab.cls[k].mag * tab.cls[k].lo, mx += tab.cls[k].mag * tab.cls[k].hi;
    // Keeps later sums and differences within the range that the pair search can handle.
    if (std::fabs(mn) > INTRANGE || std::fabs(mx) > INTRANGE || std::fabs(mn - q) > INTRANGE ||
        std::fabs(mx - q) > INTRANGE)
      return 0;
    tab.q = q;
    if (std::fabs(q) < 1e8) {
      if (int rc = modular(r, q, subst)) return rc;
      // The substituted column has a new coefficient and range, so the table no longer describes
      // the row.
      if (*subst) return 0;
    }
    return exactbounds(r);
  }

  // Modulo the gcd d of the other magnitudes, only the single column is left. Example: 3x + 4y +
  // 8z = 5 gives d = 4 and 3x = 1 modulo 4, so x = 3 + 4t.
  int modular(int r, double q, bool *subst) {
    int n = tab.n;
    for (int k = 0; k < n; k++) {
      CoefClass &c = tab.cls[k];
      if (c.count != 1 || pm->colflags[c.col] != 0) continue;
      double others[5];
      int no = 0;
      for (int l = 0; l < n; l++)
        if (l != k) others[no++] = tab.cls[l].mag;
      double d = gcddblvec(no, others);
      if (d < 1 + itol || d >= 99999999) continue;
      int j = c.col;
      if ((pm->lb[j] > -inf && pm->lb[j] < -1e8 * d) || (pm->ub[j] < inf && pm->ub[j] > 1e8 * d)) continue;
      double s = c.neg ? -1 : 1;
      double qq = q - (d - 1) * s * c.mag;
      if (!nearint((qq - std::floor(qq + itol)) / d, 1e-10)) continue;
      int done = 0;
      int rc = prepmodsubst(pm, env, j, static_cast<int>(std::lround(s * c.mag)), static_cast<int>(std::lround(d)),
                            static_cast<int>(std::lround(q)), &done);
      if (rc) return rc;
      if (done) {
        mark(r);
        *subst = true;
        return 0;
      }
    }
    return 0;
  }

  int exactbounds(int r) {
    int n = tab.n, order[5], changed = 0;
    for (int k = 0; k < n; k++) order[k] = k;
    // Small magnitudes go first; their tightened ranges then serve the classes that follow. Five
    // classes get no bounds here.
    std::stable_sort(order, order + n, [&](int x, int y) { return tab.cls[x].mag < tab.cls[y].mag; });
    for (int p = 0; p < n && !tab.infeasible; p++) {
      int k = order[p];
      if (tab.cls[k].count != 1) continue;
      int o[4], no = 0;  // up to five classes: the others of k
      for (int l = 0; l < n; l++)
        if (l != k) o[no++] = l;
      if (n == 2) twoclass(k, o[0], &changed);
      else if (n == 3) {
        prepthreeclassbound(&tab, 0, k, o[0], o[1], &changed);
        if (!tab.infeasible) prepthreeclassbound(&tab, 1, k, o[0], o[1], &changed);
      } else if (n == 4) {
        prepfourclassbound(&tab, 0, k, o[0], o[1], o[2], &changed);
        if (!tab.infeasible) prepfourclassbound(&tab, 1, k, o[0], o[1], o[2], &changed);
      }
    }
    prepcharge(pm, tab.steps);
    for (int k = 0; k < n; k++)
      if (tab.cls[k].newlo > tab.cls[k].newhi + itol) tab.infeasible = 1;
    if (tab.infeasible) {
      rowverdict(pm, r);
      return 3;
    }
    if (changed) apply();
    return 0;
  }

  // Bounds the partner from class k, then class k from that range. Example: 3x + 5y = 11 with both
  // in 0..10 gives y in 0..2 and then x in 1..3. The partner's range is used locally and not
  // stored.
  void twoclass(int k, int o, int *changed) {
    CoefClass &a = tab.cls[k], &b = tab.cls[o];
    double q = tab.q;
    double olo = std::max(b.newlo, std::ceil((q - a.mag * a.newhi) / b.mag - itol));
    double ohi = std::min(b.newhi, std::floor((q - a.mag * a.newlo) / b.mag + itol));
    double lo = std::ceil((q - b.mag * ohi) / a.mag - itol);
    double hi = std::floor((q - b.mag * olo) / a.mag + itol);
    if (hi < a.newhi - itol) a.newhi = hi, (*changed)++;
    if (lo > a.newlo) a.newlo = lo, (*changed)++;
  }

  void apply() {
    for (int k = 0; k < tab.n; k++) {
      const CoefClass &c = tab.cls[k];
      if (c.count != 1 || (c.newlo == c.lo && c.newhi == c.hi)) continue;
      int j = c.col;
      // For a class read as -x the bounds swap places and sign on the way back.
      double lo = c.neg ? -c.newhi : c.newlo, hi = c.neg ? -c.newlo : c.newhi;
      double olb = pm->lb[j], oub = pm->ub[j];
      double nlb = std::max(olb, lo), nub = std::min(oub, hi);
      if (nlb == olb && nub == oub) continue;
      // Needs the old and new bounds together, and runs before the new ones are stored.
      prepupdateactivity(pm, j, olb, oub, nlb, nub, inf);
      pm->lb[j] = nlb;
      pm->ub[j] = nub;
      pm->nbndtight += (nlb != olb) + (nub != oub);
      preppushcol(pm->stacks, j);
    }
  }

  // x = w t + residue for the unique smallest coefficient of an all-integer row.
  int smallestsubst(int r, double *mags) {
    // Works without the class table, on the integers left by divide. Example: 2x + 3y + 9z = 7 has
    // w = 3, so 2x = 1 modulo 3 and x = 2 + 3t.
    if (!smallest) return 0;
    double a = smallest->value, am = std::fabs(a);
    int n = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0 || z == smallest) continue;
      // Coefficients are integers here, so this rejects a tie for the smallest.
      if (std::fabs(z->value) < am + 0.5) return 0;
      mags[n++] = std::fabs(z->value);
    }
    prepcharge(pm, n);
    double w = gcddblvec(n, mags), b = pm->rhs[r];
    if (w < 1.5 || w >= 1e8 || !nearint(b, 1e-10) || std::fabs(b) > 1e8) return 0;
    int j = smallest->col;
    if (pm->colflags[j] != 0) return 0;
    if ((pm->lb[j] > -inf && pm->lb[j] < -1e8 * w) || (pm->ub[j] < inf && pm->ub[j] > 1e8 * w)) return 0;
    int done = 0;
    int rc = prepmodsubst(pm, env, j, static_cast<int>(std::lround(a)), static_cast<int>(std::lround(w)),
                          static_cast<int>(std::lround(b)), &done);
    if (!rc && done) mark(r);
    return rc;
  }

  int row(int r, double *mags) {
    dropfixed(r);
    if (!collect(r, mags)) return 0;
    if (cont >= 0) {
      double ac = std::fabs(contnz->value);
      if (ac < 0.01 || ac > 100) return 0;
      // The continuous term equals the side minus integer terms, so its
      // lattice is spanned by the integer coefficients and the side.
      if (std::fabs(pm->rhs[r]) > 1e-10) mags[nmag++] = std::fabs(pm->rhs[r]);
      double g = gcddblvec(nmag, mags);
      return g > 0.001 ? scalecontinuous(g) : 0;
    }
    double g = gcddblvec(nmag, mags);
    if (g <= 0.001) return 0;
    if (int rc = divide(r, g)) return rc;
    bool subst = false;
    if (int rc = analyse(r, g, &subst)) return rc;
    if (subst) return 0;
    return smallestsubst(r, mags);
  }
};

}  // namespace

// Runs the integer reasoning over the equality rows on the row stack. Returns 0, 3 when
// infeasible, 10001 without memory, or the code of a called service.
int prepinteqrows(PresolveModel *pm, Env *env) {
  int count = 0;
  int32_t *list = nullptr;
  prepgetrowstack(pm->stacks, &count, &list);
  if (count <= 0) return 0;
  EqRow e{};
  e.pm = pm;
  e.env = env;
  e.inf = env->TORV_PAR_INFBOUND;
  e.ftol = env->FeasibilityTol;
  e.itol = env->IntFeasTol;
  e.tab.tol = e.itol;
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(count));
  // One slot per listed row is enough, as mark skips an immediate repeat.
  e.recompute = envalloc<int32_t>(env, static_cast<size_t>(count));
  // The extra slot is for the side, which row() appends to the magnitudes of a row with a
  // continuous column.
  double *mags = envalloc<double>(env, static_cast<size_t>(pm->ncols) + 1);
  int rc = rows && e.recompute && mags ? 0 : 10001;
  // Processing pushes rows onto the same stacks, so the walk uses its own copy of the list.
  if (!rc) std::copy(list, list + count, rows);
  for (int t = 0; !rc && t < count; t++) {
    int r = rows[t];
    // Checked at the visit, because work on earlier rows can delete entries in this one.
    if (pm->rowcnt[r] > 1 && pm->sense[r] == '=') rc = e.row(r, mags);
  }
  prepcharge(pm, 10.0 * count);
  // Also runs after a nonzero code, so rows changed before the stop do not keep outdated
  // activities.
  if (e.nrecompute) prepcomputeactivity(pm, env, e.nrecompute, e.recompute);
  envfree(env, rows);
  envfree(env, e.recompute);
  envfree(env, mags);
  return rc;
}

}  // namespace tvk
