/*
 * Derives cutting planes from single rows by rounding each to an integer knapsack and searching
 * coefficient patterns for the one with the best score at the point. The separator over model rows
 * and the entry for aggregated rows both go through genmasterknapsackcut, which substitutes
 * bounds, scales, sorts and hands the items to Search. The dense array acc must hold MIR_EMPTY
 * everywhere on entry, and a call restores that. Search reads items through the sorted order, so
 * sorting comes before run, and run before coefat.
 */
#include "cuts/masterknap.h"

#include <algorithm>
#include <cmath>

#include "cuts/mir.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/adaptmap.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int CUT_MASTER = 32;
// The master-knapsack meter among the second meter block (meter 38).
constexpr int METER2_MASTERKNAP = 15;
constexpr int MAX_ROW = 5000;
constexpr int EXT_ITEMS = 100;
// Stands in for the gap above the window when no item is left there, so the comparison picks
// lowering.
constexpr double UNBOUNDED = 1e300;

// The search over coefficient patterns of the knapsack sum w_k d_k <= P
// (items sorted by ascending weight, read through ord).
struct Search {
  int n;
  const int32_t *ord;
  const double *w, *d;
  double P;
  double wt(int i) const { return w[ord[i]]; }
  double dist(int i) const { return d[ord[i]]; }
  // The best pattern: kind 2 (1/2 on [lo, hi], 1 above) or t = 3, 4 (also
  // 1/t on [L, lo) and 1 - 1/t on (hi, H]).
  int kind = 0, L = 0, lo = 0, hi = -1, H = -1;
  double best = -1e100;
  double work = 0.0;

  // Only a strictly better score replaces the stored pattern, so on a tie the one found first
  // stays.
  void record(int k, double score, int l, int a, int b, int h) {
    if (score > best) {
      best = score;
      kind = k;
      L = l;
      lo = a;
      hi = b;
      H = h;
    }
  }
  // The end of the run of items of weight wt(i) from i upward / downward.
  int runup(int i) const {
    int k = i;
    while (k + 1 < n && wt(k + 1) == wt(i)) k++;
    return k;
  }
  // Exact comparison works because the weights are floored integers. Runs move whole so that items
  // of equal weight share a coefficient.
  int rundown(int i) const {
    int k = i;
    while (k > 0 && wt(k - 1) == wt(i)) k--;
    return k;
  }
  double sum(int a, int b) const {
    double s = 0.0;
    for (int i = a; i <= b; i++) s += dist(i);
    return s;
  }

  // The 1/t extension from the window [lo, hi] with its score.
  void extend(int t, int lo, int hi, double score) {
    // The lighter of the lightest half item and the smallest integer weight that no longer fits
    // beside the heaviest half item.
    double q = std::min(wt(lo), P + 1 - wt(hi));
    // The lightest weight that may take 1/t. For P = 10 and q = 5, t = 3 gives floor(7/2) = 3, and
    // 3 + 3 + 5 = 11 exceeds P, so 1/3 + 1/3 + 1/2 cannot occur. For q = 4, t = 4 gives max(3, 2)
    // = 3, and 4 + 4 + 3 = 11 again exceeds P.
    double thr = t == 3 ? std::floor((P + 2 - q) / 2) : std::max(P + 1 - 2 * q, std::floor((q + 1) / 2));
    int L = lo, H = hi;
    for (;;) {
      bool raise = false, lower = false;
      if (L >= 1 && wt(L - 1) >= thr) {
        // Twice the distances from P/2 of the next items above and below; the nearer moves first.
        // With P = 10, weights 3 and 7 give v = h = 4 and both move, so this pair, which fits,
        // scores 1/3 + 2/3 = 1.
        double v = H == n - 1 ? UNBOUNDED : 2 * wt(H + 1) - P;
        double h = P - 2 * wt(L - 1);
        raise = v <= h;
        lower = v >= h;
      } else if (H < n - 1 && wt(H + 1) <= P - thr) {
        raise = true;
      } else {
        return;
      }
      if (raise) {
        int e = runup(H + 1);
        // These items go from 1 to 1 - 1/t, so the score is updated by their distances alone.
        score -= sum(H + 1, e) / t;
        H = e;
        work += 3;
        record(t, score, L, lo, hi, H);
      }
      if (lower) {
        int s = rundown(L - 1);
        score += sum(s, L - 1) / t;
        L = s;
        work += 3;
        record(t, score, L, lo, hi, H);
      }
    }
  }

  // Starts with 1 on the items heavier than P/2, no two of which fit together, then widens the
  // window of halves outward from P/2 and records each stage.
  void run() {
    int lo = n;
    while (lo > 0 && 2 * wt(lo - 1) > P) lo--;
    work += 3.0 * (n - lo);
    int hi = lo - 1;
    double score = sum(lo, n - 1);
    record(2, score, lo, lo, hi, hi);
    for (;;) {
      bool raise = false, lower = false;
      // Three halves must not fit together, so an item joins from below only when 3w > P. With P =
      // 10, weight 4 qualifies (12) and weight 3 does not (9).
      if (lo >= 1 && 3 * wt(lo - 1) > P) {
        double v = hi == n - 1 ? UNBOUNDED : 2 * wt(hi + 1) - P;
        double h = P - 2 * wt(lo - 1);
        raise = v <= h;
        lower = v >= h;
      } else {
        // An item of at least 2P/3 cannot fit beside one heavier than P/3, so it keeps 1 and the
        // window stops growing.
        if (hi == n - 1 || 3 * wt(hi + 1) >= 2 * P) break;
        raise = true;
      }
      if (raise) {
        int e = runup(hi + 1);
        score -= sum(hi + 1, e) / 2;
        hi = e;
      }
      if (lower) {
        int s = rundown(lo - 1);
        score += sum(s, lo - 1) / 2;
        lo = s;
      }
      record(2, score, lo, lo, hi, hi);
      if (n <= EXT_ITEMS && hi >= lo) {
        extend(3, lo, hi, score);
        extend(4, lo, hi, score);
      }
    }
    work += 3.0 * std::max(hi - lo + 1, 0);
  }
  // The coefficient of the item at sorted position i in the best pattern.
  double coefat(int i) const {
    if (i < L) return 0.0;
    if (kind == 2) return i < lo ? 0.0 : i <= hi ? 0.5 : 1.0;
    double t = kind;
    if (i < lo) return 1.0 / t;
    if (i <= hi) return 0.5;
    if (i <= H) return 1.0 - 1.0 / t;
    return 1.0;
  }
};

}  // namespace

int genmasterknapsackcut(MipWork *mip, const double *x, const VbChoice *vb, int cnt, const int32_t *ind,
                         const double *val, const char *types, const double *lb, double rhs, const double *ub,
                         const MasterKnapWork *work, int *outcnt, double *outrhs, int32_t *outind, double *outval,
                         WorkCounter *counter) {
  *outcnt = 0;
  *outrhs = 0.0;
  const MasterKnapWork &W = *work;
  const int ncols = mip->model->pdata->numvars;
  double wk = 0.0;
  auto done = [&] {
    if (counter) counter->work += wk;
    return 0;
  };
  int k = 0;
  auto put = [&](int j, double a) {
    if (W.acc[j] == MIR_EMPTY) {
      W.col[k++] = j;
      W.acc[j] = a;
    } else {
      W.acc[j] += a;
    }
  };
  // Bound substitution; the merged coefficients are collected at the end
  // so that acc is empty again on every path.
  double b = rhs;
  bool ok = true;
  for (int t = 0; t < cnt && ok; t++) {
    int j = ind[t];
    double a = val[t];
    wk += 7;
    if (ub[j] - lb[j] <= 1e-10) {
      b -= a * lb[j];
      continue;
    }
    if (types[j] == 'C') {
      wk += 4;
      // At this bound the simple substitution loses almost nothing at the point, so no variable
      // bound is looked up.
      if (a > 0 && x[j] <= lb[j] + 1e-6) {
        b -= a * lb[j];
        continue;
      }
      if (a < 0 && x[j] >= ub[j] - 1e-6) {
        b -= a * ub[j];
        continue;
      }
      // A positive coefficient needs a lower bound and a negative one an upper bound, since only
      // those replacements weaken a <= row.
      int impl = vb && j < ncols ? (a > 0 ? vb->lb[j] : vb->ub[j]) : -1;
      int bin = -1;
      double slope = 0.0, icpt = 0.0;
      if (impl >= 0) getvbdfromimpl(mip, impl, &bin, &slope, &icpt);
      if (bin >= 0) {
        // With x_j >= 2y + 1 and a = 3, y gains coefficient 6 and b drops by 3.
        put(bin, a * slope);
        b -= a * icpt;
      } else if (a <= 0) {
        if (ub[j] > 1e10) ok = false;
        else b -= a * ub[j];
      } else {
        if (lb[j] < -1e10) ok = false;
        else b -= a * lb[j];
      }
      continue;
    }
    if ((a < 0 && ub[j] > 10000) || (a > 0 && lb[j] < -10000)) {
      ok = false;
      break;
    }
    put(j, a);
  }
  // Small and fixed entries leave the row.
  int m = 0;
  // Runs to k even when ok is false, since every touched entry of acc must be reset. Writing col
  // in place works because m never passes t.
  for (int t = 0; t < k; t++) {
    int j = W.col[t];
    double a = W.acc[j];
    W.acc[j] = MIR_EMPTY;
    wk += 2;
    if (!ok || std::fabs(a) <= 1e-13) continue;
    // A binary brought in by a variable bound may itself be fixed, so the test is repeated on the
    // merged entries.
    if (ub[j] - lb[j] <= 1e-10) {
      b -= a * lb[j];
      continue;
    }
    wk += 2;
    W.col[m] = j;
    W.coef[m++] = a;
  }
  if (!ok || m < 2) return done();

  // Scaling by the gcd and measuring from the bound on the side of each
  // coefficient's sign.
  double g = gcddblvec(m, W.coef);
  if (g <= 1e-8 || g >= 1e8) return done();
  // For example 6x + 4y <= 10 has gcd 2 and becomes 3x + 2y <= 5.
  double lambda = std::min(1.0 / g, 1e5);
  double bs = lambda * b;
  int big = 0;
  for (int t = 0; t < m; t++) {
    int j = W.col[t];
    double a = lambda * W.coef[t];
    wk += 5;
    if (a > 0) {
      W.comp[t] = 0;
      W.dist[t] = x[j] - lb[j];
      bs -= a * lb[j];
    } else {
      W.comp[t] = 1;
      W.dist[t] = ub[j] - x[j];
      // With a = -3 and ub = 1 the capacity rises by 3, leaving weight 3 on the distance 1 - x.
      bs -= a * ub[j];
    }
    W.coef[t] = std::fabs(a);
    if (W.coef[t] > 1e-10) big++;
  }
  // Written as a negated range, so a NaN capacity is turned away too.
  if (!(bs > 2.5000000001 && bs <= 1000) || big < 2) return done();
  // A quick estimate of the best pattern's value at the point.
  double est = 0.0;
  for (int t = 0; t < m && est <= 1.01; t++) {
    double v = W.coef[t], xv = x[W.col[t]];
    wk += 5;
    if (v > bs / 2) est += xv;
    else if (v > bs / 3) est += xv / 2;
    else if (v > bs / 4) est += xv / 3;
    else if (v > bs / 5) est += xv / 4;
  }
  if (est <= 1.01) return done();

  Env *env = mipenv(mip);
  for (int t = 0; t < m; t++) {
    // Rounding weights down keeps the row valid because the distances are nonnegative. The small
    // addend keeps 2.99999999999 at 3.
    W.wt[t] = std::floor(W.coef[t] + 1e-10);
    W.order[t] = t;
  }
  sortidxdbl(m, W.wt, W.order);
  // With integer weights and distances the left side is an integer, so the capacity may be rounded
  // down as well.
  Search S{m, W.order, W.wt, W.dist, std::floor(bs + std::min(env->IntFeasTol, 1e-5))};
  S.run();
  wk += S.work;
  // A best pattern with an empty window of halves gives no cut, whatever its score.
  if (S.kind == 0 || S.hi < S.lo || S.best <= 1.01) return done();

  // Rewrites pattern . distance <= 1 in the columns themselves: c(x - lb) adds c lb to the right
  // side, and c(ub - x) subtracts c ub.
  double crhs = 1.0;
  int oc = 0;
  for (int i = 0; i < m; i++) {
    double c = S.coefat(i);
    if (c == 0.0) continue;
    int t = W.order[i];
    int j = W.col[t];
    wk += 4;
    if (W.comp[t] == 0) {
      outind[oc] = j;
      outval[oc++] = c;
      crhs += c * lb[j];
    } else {
      outind[oc] = j;
      outval[oc++] = -c;
      crhs -= c * ub[j];
    }
  }
  *outcnt = oc;
  *outrhs = crhs;
  return done();
}

int genknapsackfromagg(MipWork *mip, WorkerContext *worker, const char *types, const double *lb, const double *ub,
                       const double *x, const VbChoice *vb, int cnt, double rhs, const int32_t *ind,
                       const double *dense, const MasterKnapWork *work, int *outcnt, double *outrhs,
                       int32_t *outind, double *outval, WorkCounter *counter) {
  *outcnt = 0;
  *outrhs = 0.0;
  if (cnt > MAX_ROW || cnt <= 0) return 0;
  // The packed coefficients live in dist, which the generator fills only
  // after it has read the row.
  double *vals = work->dist;
  for (int t = 0; t < cnt; t++) vals[t] = dense[ind[t]];
  if (counter) counter->work += 3.0 * cnt;
  // Gathering the coefficients is charged before the meter starts, so the meter spans only the
  // generator.
  WorkTimer *meter = worker ? &worker->meters2[METER2_MASTERKNAP] : &mip->meters2[METER2_MASTERKNAP];
  worktimerstart(meter, counter);
  int rc = genmasterknapsackcut(mip, x, vb, cnt, ind, vals, types, lb, rhs, ub, work, outcnt, outrhs, outind,
                                outval, counter);
  worktimerstop(meter, counter);
  return rc;
}

int sepknapsackcuts(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                    WorkCounter *counter) {
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (m <= 0 || n <= 0) return 0;
  Env *env = mipenv(mip);
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  // Twice the longest accepted row, since each continuous entry may bring in another column.
  const size_t E = 2 * static_cast<size_t>(std::min(n, MAX_ROW)) + 2;
  const size_t N = static_cast<size_t>(n) + 1;
  int32_t *ib = envalloc<int32_t>(env, 4 * E);
  double *db = envalloc<double>(env, 4 * E + N);
  if (!ib || !db) {
    envfreep(env, &ib);
    envfreep(env, &db);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Each block is cut into four stretches of E. The fourth holds the cut's indices or
  // coefficients, and acc follows the doubles.
  MasterKnapWork W{ib, ib + E, ib + 2 * E, db, db + E, db + 2 * E, db + 4 * E};
  int32_t *cutind = ib + 3 * E;
  double *coefs = db + 3 * E;
  std::fill(W.acc, W.acc + N, MIR_EMPTY);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const int relief = getreliefcolumn(mip);
  double wk = 0.0;
  int rc = 0;
  for (int i = 0; i < m && !rc; i++) {
    wk += 2;
    if (mip->rowclass && (mip->rowclass[i] & 0x4)) continue;
    // Equations pass as well, used through their <= side.
    if (pd->sense[i] == '>') continue;
    double rhs = pd->rhs[i];
    wk += 4;
    // The tolerance grows with the right-hand side: for rhs = 500 an entry up to 0.5 is accepted.
    if (x[n + i] > std::max(1e-6, 0.001 * std::fabs(rhs))) continue;
    int64_t beg = rm->rowbeg[i];
    int len = static_cast<int>(rm->rowend[i] - beg);
    if (len > MAX_ROW || len < 2) continue;
    bool hasrelief = false;
    for (int t = 0; t < len && relief >= 0; t++) hasrelief |= rm->rowind[beg + t] == relief;
    if (hasrelief) continue;
    int oc = 0;
    double orhs = 0.0;
    // The status is not read because the generator returns 0 on every path; oc tells whether there
    // is a cut.
    genmasterknapsackcut(mip, x, vb, len, rm->rowind + beg, rm->rowval + beg, mip->vtype, lb, rhs, ub, &W, &oc,
                         &orhs, cutind, coefs, counter);
    if (oc <= 0) continue;
    // A failure here ends the loop through rc, but the work is still charged and both blocks are
    // freed below.
    rc = addsepcut(node, oc, cutind, coefs, '<', CUT_MASTER, 1, 0, orhs, 1.0, 0, counter);
    if (!rc) (*ncuts)++;
  }
  if (counter) counter->work += wk;
  envfreep(env, &ib);
  envfreep(env, &db);
  return rc;
}

}  // namespace tvk
