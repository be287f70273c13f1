// Bound propagation from derived rows and their strengthening by the
// cutoff and by the gcd of their coefficients.
#include "mip/rowbds.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/node.h"
#include "presolve/euclid.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Where the bound changes of one call go: straight to the global bound
// set, or, for a worker of a parallel round, to its side effects.
struct BdSink {
  MipWork *mip;
  NodeHandle *node;
  WorkCounter *counter;
  bool deferred;
  // Only direct submissions are counted; a deferred sink keeps this at 0.
  int changes;

  int submit(int j, char sense, double v) {
    if (deferred) return submitglobalbdchg(node, j, sense, counter, v);
    changes++;
    return addglobalbdchg(mip, j, sense, counter, v);
  }
  // A row that cannot be met: the search is infeasible, or, deferred, the
  // round learns it through contradictory bounds of column 0.
  int infeasible(const double *lb, const double *ub) {
    if (!deferred) {
      setmipstatus(mip, 3);
      return 0;
    }
    // An upper bound one below a finite lower bound, such as -1 against 0, leaves column 0 no
    // value. With both of its bounds infinite it takes two submissions, x <= 0 and x >= 1, to get
    // the same contradiction.
    if (lb[0] > -1e30) return submitglobalbdchg(node, 0, '<', counter, lb[0] - 1.0);
    if (ub[0] < 1e30) return submitglobalbdchg(node, 0, '>', counter, ub[0] + 1.0);
    if (int rc = submitglobalbdchg(node, 0, '<', counter, 0.0)) return rc;
    return submitglobalbdchg(node, 0, '>', counter, 1.0);
  }
  // The propagation's answer is the domain's infeasibility flag, which the
  // domain keeps: it is a finding of the search, not a status to return.
  int flush() {
    if (!deferred && changes > 0) flushglobalbdchgs(mip, counter);
    return 0;
  }
};

BdSink makesink(MipWork *mip, NodeHandle *node, WorkCounter *counter) {
  // In a parallel round every worker defers, the one on the main thread
  // too: the others read the global bounds while the round runs.
  bool deferred = node && isparallelsearch(mip);
  return BdSink{mip, node, counter, deferred, 0};
}

void addwork(WorkCounter *counter, double w) {
  if (counter) counter->work += w;
}

// The shift before the floor accepts values just below an integer as well as just above:
// 2.99999999999 floors to 3 and gives a negative difference.
bool isintegral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// a modulo g in [0, g) for g > 0.
double posmod(double a, double g) { return a - g * std::floor(a / g); }

}  // namespace

int propagaterowbds(MipWork *mip, NodeHandle *node, int n, const int32_t *ind, const double *val, int *propagated,
                    WorkCounter *counter, double rhs, int s) {
  if (propagated) *propagated = 0;
  Env *env = mipenv(mip);
  if (env->TORV_PAR_MIPBDSTRENGTH == 0) return 0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const char *vtype = mip->vtype;
  double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  int ninf = 0;
  double w = 0.0;
  double minact = minactivitycount(n, ind, val, lb, ub, &ninf, &w, static_cast<double>(s));
  addwork(counter, w);
  // With two or more infinite terms, the rest of the row is unbounded below for every column, so
  // nothing can be derived.
  if (ninf > 1) return 0;
  BdSink sink = makesink(mip, node, counter);
  double srhs = s * rhs;
  if (ninf == 0 && minact > srhs + 1000.0 * tol) {
    if (int rc = sink.infeasible(lb, ub)) return rc;
    if (!sink.deferred) return 0;
  }
  // The room a single column may use up beyond its minimum term. It stays valid through the loop:
  // a positive coefficient enters minact through the lower bound and changes only the upper one,
  // and a negative coefficient the reverse.
  double slack = srhs - minact;
  // Large slacks are rounded up so that the derived bounds err outward.
  if (slack > 1e12) slack *= 1.0 + 2.220446049250313e-16;
  for (int k = 0; k < n; k++) {
    int j = ind[k];
    double t = s * val[k];
    double r = ub[j] - lb[j];
    double lbase = lb[j], ubase = ub[j];
    // With one infinite term, only the column that causes it sees a finite rest. Its base becomes
    // 0 because minact is taken to hold the finite terms alone, and the huge range lets it pass
    // the next test.
    if (ninf == 1) {
      bool inf = (t > 0 && lb[j] <= -1e30) || (t < 0 && ub[j] >= 1e30);
      if (!inf) continue;
      r = 1e100;
      lbase = ubase = 0.0;
    }
    // A column whose whole range fits into the slack cannot be tightened. The comparison is
    // negated so that a NaN also skips the column.
    if (!(std::fabs(t) * r - slack > 100.0 * tol * std::max(std::fabs(t), 0.01))) continue;
    bool isint = vtype[j] != 'C';
    if (t > 100.0 * tol) {
      // For t = 2, bounds [0, 10] and slack 6, the column may rise by 3 from its lower bound, so u
      // = 3.
      double u = slack / t + lbase;
      if (!(u < ub[j] - 1e-6 && u < 1e10)) continue;
      if (isint) {
        // The tolerance keeps a value that is integral up to noise from losing a whole unit. It
        // can also lift u back to the present bound, hence the second test.
        u = std::floor(u + itol);
        if (!(u < ub[j])) continue;
      }
      if (int rc = sink.submit(j, '<', u)) return rc;
    } else if (t < -100.0 * tol) {
      // Here slack / t is negative and measured from the upper bound: t = -2, bounds [0, 10] and
      // slack 6 give l = 10 - 3 = 7.
      double l = slack / t + ubase;
      if (!(l > lb[j] + 1e-6 && l > -1e10)) continue;
      if (isint) {
        l = std::ceil(l - itol);
        if (!(l > lb[j])) continue;
      }
      if (int rc = sink.submit(j, '>', l)) return rc;
    }
  }
  addwork(counter, 4.0 * n);
  if (int rc = sink.flush()) return rc;
  if (propagated) *propagated = sink.deferred ? 0 : sink.changes;
  return 0;
}

// Fixed columns move to the rhs and the rest is divided by its gcd. Then a column is sought whose
// companions share a divisor G > 1: modulo G only that column remains, which fixes its residue,
// and its bounds move inward to that residue. For 6x + 4y = 14 the reduced row is 3x + 2y = 7, G
// is 2 for x, and x must be odd, so [0, 10] becomes [1, 9].
int propagateinteq(MipWork *mip, NodeHandle *node, int n, const int32_t *ind, const double *val, int *propagated,
                   WorkCounter *counter, double rhs) {
  if (propagated) *propagated = 0;
  Env *env = mipenv(mip);
  if (env->TORV_PAR_MIPBDSTRENGTH == 0 || n <= 1) return 0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const char *vtype = mip->vtype;
  double a0 = std::fabs(val[0]);
  bool same = true;
  for (int k = 0; k < n; k++) {
    int j = ind[k];
    // The fixed test comes before the type test, so a fixed continuous column does not rule the
    // row out.
    if (lb[j] == ub[j]) continue;
    if (vtype[j] == 'C') return 0;
    if (std::fabs(std::fabs(val[k]) - a0) > 1e-10) same = false;
  }
  addwork(counter, 3.0 * n);
  // Equal magnitudes with a divisible rhs say nothing by divisibility.
  if (same && a0 > 0 && std::fabs(rhs / a0 - std::floor(rhs / a0 + 0.5)) <= 1e-4) return 0;
  MipBuf<int32_t> cols(env);
  MipBuf<double> coef(env), gout(env);
  if (!cols.alloc(static_cast<size_t>(n), 0) || !coef.alloc(static_cast<size_t>(n), 0.0) ||
      !gout.alloc(static_cast<size_t>(n), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int kept = 0;
  for (int k = 0; k < n; k++) {
    int j = ind[k];
    if (lb[j] == ub[j]) {
      rhs -= val[k] * lb[j];
    } else {
      cols[kept] = j;
      coef[kept++] = val[k];
    }
  }
  if (kept < 2) return 0;
  double g = gcddblvec(kept, coef.p);
  if (!(g >= 0.001 && g <= 10000.0)) return 0;
  // Rounding removes the noise of the division, so the divisor search below works on exact
  // integers.
  for (int k = 0; k < kept; k++) coef[k] = std::floor(coef[k] / g + 0.5);
  double r = rhs / g;
  if (std::fabs(r) > 1e6) return 0;
  BdSink sink = makesink(mip, node, counter);
  double ri = std::floor(r + 0.5);
  // Every integer point gives the reduced left side an integer value, so a fractional rhs has no
  // solution: 6x + 4y = 7 reduces to 3.5.
  if (std::fabs(r - ri) > 1e-4) return sink.infeasible(lb, ub);
  double w = 0.0;
  if (int rc = gcdleaveoneout(env, kept, coef.p, gout.p, &w)) return rc;
  addwork(counter, w);
  int t = -1;
  // The first column with a usable divisor is taken, and it is the only one tightened in this
  // call. A divisor of 1 would carry no information.
  for (int k = 0; k < kept && t < 0; k++)
    if (gout[k] != 0.0 && gout[k] != 1.0) t = k;
  if (t < 0 || std::fabs(gout[t]) > 1e8) return 0;
  int G = static_cast<int>(gout[t]);
  int at = static_cast<int>(coef[t]);
  // x_t = B r (mod G) with B the inverse of a_t modulo G.
  double B = extgcd(std::abs(at), G);
  // The inverse of -a is the negated inverse of a. For a_t = -3 and G = 5, the inverse of 3 is 2,
  // so B = 3, and -3 * 3 = -9 is 1 modulo 5.
  if (at < 0) B = G - B;
  if (std::fabs(B * ri) > 1e8) return 0;
  double q = posmod(B * ri, G);
  int j = cols[t];
  int changed = 0;
  if (std::fabs(lb[j]) < 2e9) {
    // The smallest value not below the bound with residue q: lb = 4, G = 5, q = 2 gives 4 + 3 = 7.
    double v = lb[j] + posmod(q - lb[j], G);
    if (v > lb[j]) {
      if (int rc = sink.submit(j, '>', v)) return rc;
      changed++;
    }
  }
  if (std::fabs(ub[j]) < 2e9) {
    // The largest value not above the bound with residue q: ub = 10, G = 5, q = 2 gives 10 - 3 =
    // 7. When no such value lies between the bounds, the two results cross.
    double v = ub[j] - posmod(ub[j] - q, G);
    if (v < ub[j]) {
      if (int rc = sink.submit(j, '<', v)) return rc;
      changed++;
    }
  }
  if (int rc = sink.flush()) return rc;
  // This count is kept apart from the sink's, so deferred submissions are included.
  if (propagated) *propagated = changed;
  return 0;
}

int strengthenrowbycutoff(Env *env, MipWork *mip, int *n, int32_t *ind, double *val, double *rhs, int *changed,
                          double *work) {
  *changed = 0;
  double cutoff = getcutoff(mip);
  if (!mip->rcvalues || !mip->rootlpdone || !(cutoff < 5e99)) return 0;
  // A point better than the cutoff can spend at most this difference on moving columns off the
  // bounds their reduced costs prefer. The strengthened row therefore holds for improving points,
  // not for every feasible one.
  return strengthenbycutoff(env, n, ind, val, rhs, getgloballb(mip), getglobalub(mip), mip->vtype,
                            cutoff - mip->rootlpobj, mip->rcvalues, changed, work);
}

namespace {

// A view of the caller's row that the three stages rewrite in place. Only n is a copy, which
// strengthenbycutoff writes back at the end.
struct CutoffRow {
  int n;
  int32_t *ind;
  double *val;
  double *rhs;
  const double *lb, *ub;
  const char *vtype;
  // The budget: each unit a column moves away from its preferred bound (lower for c > 0, upper for
  // c < 0) costs |c|.
  double B;
  const double *c;
  double *work;

  void addw(double w) const {
    if (work) *work += w;
  }
  double maxact() const {
    double s = 0.0;
    for (int k = 0; k < n; k++) {
      int j = ind[k];
      double b = val[k] > 0 ? ub[j] : lb[j];
      // The huge result pushes the gap d past 1e8, so the first two stages give up on a row with
      // an unbounded maximum.
      if (std::fabs(b) >= 1e30) return 1e100;
      s += val[k] * b;
    }
    return s;
  }
  bool isint(int j) const { return vtype[j] != 'C'; }
};

// Stage 1: when the budget cannot move the opposing columns far enough to
// use the room of the small entries, those entries go to the rhs at their
// largest contribution.
int dropunusable(Env *env, CutoffRow &R, int *changed) {
  if (R.B < 1e-4) return 0;
  // The row holds when moves off the maximum-activity bounds take away at least d. A big entry
  // does that with one unit. The stage assumes no big entry moves and shows that the others then
  // cannot reach d, so some big entry must move and the small ones are not needed. Take 5x + 3y +
  // 3z <= 7 over binaries with costs 2, -3, -3 and budget 4: d = 4, holding x at 1 costs 2, and
  // the remaining 2 buys activity 2 < 4. The row becomes 5x <= 1.
  double d = R.maxact() - *R.rhs;
  if (!(d >= 0.001 && d <= 1e8)) return 0;
  MipBuf<int> opp(env);
  MipBuf<double> key(env);
  if (!opp.alloc(static_cast<size_t>(R.n), 0) || !key.alloc(static_cast<size_t>(R.n), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  double E = 0.0, G = 0.0, F = 0.0;
  int nopp = 0;
  for (int k = 0; k < R.n; k++) {
    int j = R.ind[k];
    double a = R.val[k], c = R.c[j], r = R.ub[j] - R.lb[j];
    bool big = R.isint(j) && std::fabs(a) >= d - 1e-6;
    if (big && ((a > 0 && c > 0) || (a < 0 && c < 0))) {
      // This column prefers the other bound, so holding it at its maximum-activity bound already
      // uses up budget.
      E += std::fabs(c) * r;
    } else if ((a > 0 && c < -1e-6) || (a < 0 && c > 1e-6)) {
      G += std::fabs(c) * r;
      key[nopp] = std::fabs(c / a);
      opp[nopp++] = k;
    } else {
      // These entries can give up their whole range without being charged.
      F += std::fabs(a) * r;
    }
  }
  R.addw(6.0 * R.n);
  // Nothing is gained when no move costs anything, when the free moves already close the gap, or
  // when the budget pays for everything.
  if (nopp == 0 || (E <= R.B + 1e-4 && F >= d - 1e-4) || E + G <= R.B + 1e-6) return 0;
  // Cheapest cost per unit of activity first. With fractional moves allowed, this greedy order
  // makes F an upper bound on what the budget can buy.
  std::stable_sort(opp.p, opp.p + nopp, [&](int x, int y) {
    return std::fabs(R.c[R.ind[x]] / R.val[x]) < std::fabs(R.c[R.ind[y]] / R.val[y]);
  });
  for (int t = 0; t < nopp && E < R.B - 1e-10; t++) {
    int k = opp[t], j = R.ind[k];
    double cj = std::fabs(R.c[j]);
    double mv = std::min((R.B - E) / cj, R.ub[j] - R.lb[j]);
    E += cj * mv;
    F += std::fabs(R.val[k]) * mv;
  }
  if (!(F < d - 1e-4)) return 0;
  int w = 0;
  for (int k = 0; k < R.n; k++) {
    int j = R.ind[k];
    double a = R.val[k];
    // This must be the same test as in the first loop, with the d computed before the rhs starts
    // to change.
    bool big = R.isint(j) && std::fabs(a) >= d - 1e-6;
    if (big) {
      R.ind[w] = j;
      R.val[w++] = a;
    } else {
      *R.rhs -= a * (a > 0 ? R.ub[j] : R.lb[j]);
    }
  }
  R.addw(6.0 * R.n);
  if (w != R.n) *changed = 1;
  R.n = w;
  return 0;
}

// Stage 2: the largest activity the budget allows, spent first on the
// cheapest opposing column and then at the second cheapest rate.
void lowerrhs(CutoffRow &R, int *changed) {
  double d = R.maxact() - *R.rhs;
  if (!(d >= 1e-6 && d <= 1e8)) return;
  double s0 = 0.0;
  double best = 1e100, cbest = 0, abest = 0, rbest = 0, second = 1e100, csecond = 0, asecond = 0;
  bool allint = true;
  for (int k = 0; k < R.n; k++) {
    int j = R.ind[k];
    double a = R.val[k], c = R.c[j], r = R.ub[j] - R.lb[j];
    R.addw(6.0);
    // A fixed column has no choice to make and enters at the middle of its bounds.
    if (r <= 1e-10) {
      if (std::fabs(R.lb[j]) >= 1e8 || std::fabs(R.ub[j]) >= 1e8) return;
      s0 += a * (R.lb[j] + R.ub[j]) / 2;
      continue;
    }
    if (!R.isint(j) || !isintegral(a)) allint = false;
    double bmax = a > 0 ? R.ub[j] : R.lb[j], bmin = a > 0 ? R.lb[j] : R.ub[j];
    // Reaching the maximum costs nothing here, so the full term is counted. The remaining columns
    // start at their minimum and pay to rise.
    if ((a > 0 && c < 1e-6) || (a < 0 && c > -1e-6)) {
      if (std::fabs(bmax) >= 1e8) return;
      s0 += a * bmax;
      continue;
    }
    if (std::fabs(bmin) >= 1e8) return;
    s0 += a * bmin;
    double ratio = std::fabs(c) / std::fabs(a);
    // Only the two lowest costs per unit of activity are kept, and the range only for the
    // cheapest, because the second rate is applied without a limit.
    if (ratio < best) {
      second = best;
      csecond = cbest;
      asecond = abest;
      best = ratio;
      cbest = std::fabs(c);
      abest = std::fabs(a);
      rbest = r;
    } else if (ratio < second) {
      second = ratio;
      csecond = std::fabs(c);
      asecond = std::fabs(a);
    }
  }
  if (!(second < 1e100) || !(s0 < *R.rhs - 1e-4)) return;
  double N = std::min(R.B / cbest, rbest);
  // An upper bound on the activity of improving points. For 4x + 2y + 2z <= 7 over binaries with
  // costs 1, 1, 2 and budget 2, x takes one unit for 4 and the remaining 1 buys 2 at y's rate, so
  // the rhs drops to 6.
  double U = (R.B - cbest * N) / csecond * asecond + abest * N + s0;
  if (U < *R.rhs - 1e-4) {
    *R.rhs = allint ? std::floor(U + 1e-5) : U;
    *changed = 1;
  }
}

// Stage 3: lowering coefficients of binaries whose move away from their
// preferred bound leaves too little budget to use the row's room.
int lowercoefs(Env *env, CutoffRow &R, int *changed) {
  if (R.n < 2) return 0;
  // Becomes the room left when each column sits at its preferred bound, and columns of negligible
  // cost at their largest term.
  double o = *R.rhs, A = 0.0;
  MipBuf<int> movers(env);
  if (!movers.alloc(static_cast<size_t>(R.n), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int nm = 0;
  for (int k = 0; k < R.n; k++) {
    int j = R.ind[k];
    double a = R.val[k], c = R.c[j], r = R.ub[j] - R.lb[j];
    if (std::fabs(c) <= 1e-6)
      o -= a * (a > 0 ? R.ub[j] : R.lb[j]);
    else if (r <= 1e-10)
      o -= a * R.lb[j];
    else
      o -= a * (c > 0 ? R.lb[j] : R.ub[j]);
    // Movers raise the activity when they leave their preferred bound. The other branch finds the
    // largest drop a unit-range integer column can cause.
    if (r > 1e-10 && a * c > 0 && std::fabs(c) > 1e-6) {
      movers[nm++] = k;
    } else if (a * c <= 0 && R.isint(j) && r == 1.0) {
      A = std::max(A, std::fabs(a));
    }
  }
  R.addw(4.0 * R.n + 2.0 * nm);
  // Without a mover, or a drop larger than the room, no coefficient can be lowered.
  if (nm == 0 || !(o - A < -1e-6)) return 0;
  auto ratio = [&](int k) { return std::fabs(R.val[k] / R.c[R.ind[k]]); };
  // Most activity per unit of cost first, so the greedy fill below overestimates what the rest of
  // the budget can add.
  std::stable_sort(movers.p, movers.p + nm, [&](int x, int y) { return ratio(x) > ratio(y); });
  R.addw(5.0 * nm);
  bool allint = isintegral(o);
  for (int k = 0; k < R.n && allint; k++)
    if (!R.isint(R.ind[k]) || std::fabs(R.val[k] - std::floor(R.val[k] + 0.5)) > 1e-10) allint = false;
  // The room o stays right while coefficients change, since each change keeps the term at the
  // preferred bound. Movers have a * c > 0 and are never altered here.
  for (int k = 0; k < R.n; k++) {
    int j = R.ind[k];
    double a = R.val[k], c = R.c[j];
    if (!R.isint(j) || R.ub[j] - R.lb[j] != 1.0 || std::fabs(c) <= 1e-6 || !(a * c < 0) ||
        !(std::fabs(a) > o + 1e-6))
      continue;
    // Suppose column k leaves its preferred bound: it pays |c| and frees |a|, and the movers
    // refill what the remaining budget allows. For 5x + 6y <= 7 with costs -2 and 2 and budget 3,
    // o = 2, Q goes from -5 to -2, and 4 units stay unused. The row becomes x + 6y <= 3, unchanged
    // at x = 1 and tighter at x = 0.
    double P = R.B - std::fabs(c), Q = -std::fabs(a);
    for (int t = 0; t < nm && !(Q >= o - 1e-6 || P <= 1e-10); t++) {
      int q = movers[t], jq = R.ind[q];
      double cq = std::fabs(R.c[jq]);
      double mv = std::min(P / cq, R.ub[jq] - R.lb[jq]);
      Q += mv * std::fabs(R.val[q]);
      P -= mv * cq;
      R.addw(5.0);
    }
    double Rv = o - Q;
    // In an all-integer row the true activity cannot exceed the floor of Q, so the unused room may
    // be rounded up.
    if (allint) Rv = std::ceil(Rv - 1e-6);
    if (Rv > 1e-4) {
      if (c <= 0) {
        R.val[k] -= Rv;
        *R.rhs -= Rv * R.ub[j];
      } else {
        R.val[k] += Rv;
        *R.rhs += Rv * R.lb[j];
      }
      *changed = 1;
    }
  }
  int w = 0;
  for (int k = 0; k < R.n; k++) {
    if (std::fabs(R.val[k]) <= 1e-13) continue;
    R.ind[w] = R.ind[k];
    R.val[w++] = R.val[k];
  }
  R.addw(6.0 * R.n);
  R.n = w;
  return 0;
}

}  // namespace

int strengthenbycutoff(Env *env, int *n, int32_t *ind, double *val, double *rhs, const double *lb, const double *ub,
                       const char *vtype, double budget, const double *c, int *changed, double *work) {
  *changed = 0;
  if (*n < 2) return 0;
  CutoffRow R{*n, ind, val, rhs, lb, ub, vtype, budget, c, work};
  // The order matters, as each stage reads the row the previous one left. Stages allocate before
  // their first write, so an out-of-memory return leaves a consistent row.
  int rc = dropunusable(env, R, changed);
  if (!rc) lowerrhs(R, changed);
  if (!rc) rc = lowercoefs(env, R, changed);
  *n = R.n;
  return rc;
}

void scalerowbygcd(int n, const int32_t *ind, double *val, double *rhs, const char *vtype, int *scaled) {
  *scaled = 0;
  if (n < 2) return;
  for (int k = 0; k < n; k++)
    if (vtype[ind[k]] == 'C') return;
  double g = gcddblvec(n, val);
  if (!(g > 0.01 && g < 100.0) || g == 1.0) return;
  bool allint = true;
  for (int k = 0; k < n; k++) {
    double v = val[k] / g, r = std::floor(v + 0.5);
    // A quotient that is not integral within 1e-10 is kept as it is and rules out rounding the
    // rhs.
    if (std::fabs(v - r) <= 1e-10)
      v = r;
    else
      allint = false;
    val[k] = v;
  }
  *rhs /= g;
  // An integral left side cannot reach a fractional rhs: 6x + 4y <= 9 becomes 3x + 2y <= 4.5, then
  // <= 4. The small shift keeps 4.99995 at 5.
  if (allint) *rhs = std::floor(*rhs + 1e-4);
  *scaled = 1;
}

}  // namespace tvk
