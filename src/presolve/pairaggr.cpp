// The last two phases of the aggregator. Pair aggregation: an equation
// a1 x_P1 + a2 x_P2 - a1 x_N1 - a2 x_N2 = 0 over nonnegative columns whose
// pairs (P1, N1) and (P2, N2) can be lowered together without harm has an
// optimal solution with one member of each pair at 0, hence x_P1 = l x_N2
// and x_N1 = l x_P2 (l = a2 / a1); two columns go with the row. Doubleton
// equations: p x + q y = b loses x = (b - q y) / p after x's bounds moved
// onto y.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/aggregate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Both phases work on a linked sparse matrix in which a deleted entry keeps its node, marked by
// col = -1, until its list is unlinked. Each phase takes the row stack once and hands its rows to
// a row method, which tests the row, logs the reduction and folds the leaving columns into the
// ones that stay. They share a scratch array of node pointers indexed by row; it has to be all
// null between uses, so the code that fills it also clears it. A row that does not qualify returns
// 0 like a finished one, and a nonzero code ends the phase.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int32_t PAIR_FAILED = 4096;  // temporary flag of the pair phase

// Views the scratch zero8 as one node pointer per row. A null slot means that the loaded column
// has no entry there, so a slot left set would pass for an entry of the next column.
PresolveNz **rowslots(PresolveModel *pm) { return reinterpret_cast<PresolveNz **>(pm->zero8); }

// Adds delta to column keep's coefficient in row i (its node in slot[i],
// or none): cancellation below eps max(1, 10 |delta|) deletes the entry, a
// change below eps creates none.
int mergeentry(Env *env, PresolveModel *pm, int i, int keep, double delta, PresolveNz **slot, double eps) {
  if (PresolveNz *e = slot[i]) {
    double na = e->value + delta;
    // The threshold follows the size of the change: value 2 with delta -2 counts as cancelled up
    // to 20 eps, since rounding error grows with the terms.
    if (std::fabs(na) <= eps * std::max(1.0, 10.0 * std::fabs(delta))) {
      // The node stays linked, so walks over the list must skip it; the counts drop at once
      // because they cover live entries only.
      e->col = -1;
      pm->rowcnt[i]--;
      pm->colcnt[keep]--;
      slot[i] = nullptr;
    } else {
      e->value = na;
    }
    return 0;
  }
  if (std::fabs(delta) < eps) return 0;
  PresolveNz *z = nullptr;
  return prepaddnz(env, pm, i, keep, &z, delta);
}

// Column gone (x_gone = factor x_keep) folded into column keep.
int mergecolumn(Env *env, PresolveModel *pm, int gone, int keep, double factor, double eps) {
  PresolveNz **slot = rowslots(pm);
  int64_t placed = 0;
  for (PresolveNz *z = pm->colhead[keep]; z; z = z->nextincol)
    if (z->col >= 0) {
      slot[z->row] = z;
      placed++;
    }
  prepcharge(pm, 3.0 * static_cast<double>(placed));
  int64_t merged = 0;
  for (PresolveNz *z = pm->colhead[gone]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    merged++;
    // An entry a of the gone column becomes factor * a on keep: with factor 0.5 an entry 6 adds 3.
    if (int rc = mergeentry(env, pm, z->row, keep, factor * z->value, slot, eps)) return rc;
  }
  prepcharge(pm, 10.0 * static_cast<double>(merged));
  int64_t cleared = 0;
  // Clearing through keep's own list resets just the slots that were loaded, at the cost of the
  // column's length and not of the row count.
  for (PresolveNz *z = pm->colhead[keep]; z; z = z->nextincol) {
    cleared++;
    if (z->row >= 0) slot[z->row] = nullptr;
  }
  prepcharge(pm, 3.0 * static_cast<double>(cleared));
  prepdeletecolnzs(pm, gone);
  pm->colhead[gone] = nullptr;
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, keep)));
  return 0;
}

struct Pairs {
  AggrCall *c;
  PresolveModel *pm;
  Env *env;
  // Holds ncols entries, which suffices because markrow takes only columns whose flags are 0 and
  // so lists a column once.
  int32_t *failed = nullptr;  // columns given the temporary flag
  int nfailed = 0;

  ~Pairs() { envfreep(env, &failed); }

  // Flags the columns of a row that failed the pattern test. Later rows containing one of them
  // fail at their first look at it, which saves repeating the column walks of preppaircompatible.
  void markrow(int r) {
    int64_t walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col < 0 || pm->colflags[z->col] != 0) continue;
      pm->colflags[z->col] = PAIR_FAILED;
      failed[nfailed++] = z->col;
    }
    prepcharge(pm, 2.0 * static_cast<double>(walked));
  }
  int row(int r);
};

// Returns 0 for a row left alone. Only failures of the sign, bound, coefficient or compatibility
// tests mark the columns; the numeric, type and space refusals further down do not.
int Pairs::row(int r) {
  if (pm->rowcnt[r] != 4 || pm->sense[r] != '=' || std::fabs(pm->rhs[r]) > 1e-10) return 0;
  int P[2], N[2];
  double alpha[2], beta[2];
  int np = 0, nn = 0;
  bool ok = true;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    int k = z->col;
    if (k < 0) continue;
    // The argument lowers both members of a pair until one reaches 0, so lower bounds must be 0;
    // flagged and fixed columns are refused.
    if (pm->colflags[k] != 0 || std::fabs(pm->lb[k]) > 1e-10 || pm->ub[k] - pm->lb[k] < 1e-10) {
      ok = false;
      break;
    }
    if (z->value > 0) {
      if (np == 2) {
        ok = false;
        break;
      }
      P[np] = k;
      alpha[np++] = z->value;
    } else {
      if (nn == 2) {
        ok = false;
        break;
      }
      N[nn] = k;
      beta[nn++] = z->value;
    }
  }
  prepcharge(pm, 4.0 * static_cast<double>(walked));
  ok = ok && np == 2 && nn == 2;
  if (ok) {
    // A cheap look at the coefficients before the column walks: the first positive one needs a
    // negative partner of equal size.
    ok = std::fabs(alpha[0] + beta[0]) <= 1e-10 ||
         (std::fabs(alpha[0] + beta[1]) <= 1e-10 && std::fabs(alpha[1] + beta[0]) <= 1e-10);
    if (ok && pm->coltype && pm->coltype[P[0]] == 'B' && pm->coltype[P[1]] == 'B' && pm->coltype[N[0]] == 'B' &&
        pm->coltype[N[1]] == 'B')
      ok = false;
  }
  if (ok) {
    // Reorders N so that P[i] pairs with N[i]. For 2 u + 3 v - 3 w - 2 z = 0 the first try 2 - 3
    // fails, the swap puts z first, and lambda becomes 3 / 2, giving u = 1.5 w and z = 1.5 v.
    bool first = std::fabs(alpha[0] + beta[0]) <= 1e-10 && preppaircompatible(pm, P[0], N[0]);
    if (!first && std::fabs(alpha[0] + beta[1]) <= 1e-10 && preppaircompatible(pm, P[0], N[1])) {
      std::swap(N[0], N[1]);
      std::swap(beta[0], beta[1]);
      first = true;
    }
    ok = first && std::fabs(alpha[1] + beta[1]) <= 1e-10 && preppaircompatible(pm, P[1], N[1]);
  }
  if (!ok) {
    markrow(r);
    return 0;
  }
  double a1 = alpha[0], a2 = alpha[1], lambda = a2 / a1;
  auto inrange = [](double v) { return v >= 1e-6 && v <= 1e6; };
  if (!inrange(a1) || !inrange(a2) || !inrange(lambda)) return 0;
  bool mip = pm->mode == 1;
  bool merge = false;
  if (mip && pm->coltype) {
    bool allcont = pm->coltype[P[0]] == 'C' && pm->coltype[P[1]] == 'C' && pm->coltype[N[0]] == 'C' &&
                   pm->coltype[N[1]] == 'C';
    if (!allcont) {
      // With a ratio other than 1 integrality would not carry over: x_P1 = 2 x_N2 would force a
      // kept integer x_P1 to be even.
      if (std::fabs(lambda - 1.0) > 1e-10) return 0;
      merge = true;
    }
  }
  // Pair A (P1, N2) and pair B (N1, P2): the column with the larger scaled
  // upper bound stays.
  int goneA, keepA, goneB, keepB;
  // fa and fb give x_gone = f * x_keep; thetaA and thetaB are the gone columns' coefficients in
  // row r. With lambda = 2 and upper bounds 10 on P1 and 3 on N2, 10 > 6 keeps P1 and gives x_N2 =
  // 0.5 x_P1.
  double fa, fb, thetaA, thetaB;
  if (pm->ub[P[0]] > lambda * pm->ub[N[1]]) {
    goneA = N[1], keepA = P[0], fa = 1.0 / lambda, thetaA = beta[1];
  } else {
    goneA = P[0], keepA = N[1], fa = lambda, thetaA = alpha[0];
  }
  if (pm->ub[N[0]] >= lambda * pm->ub[P[1]]) {
    goneB = P[1], keepB = N[0], fb = 1.0 / lambda, thetaB = alpha[1];
  } else {
    goneB = N[0], keepB = P[1], fb = lambda, thetaB = beta[0];
  }
  const double M = c->M;
  // The multiplier range of a kept column, and that of a gone column scaled by its factor, must
  // lie within [1/M, M].
  auto keepok = [&](int k) { return pm->multlo[k] >= 1.0 / M && pm->multhi[k] <= M; };
  auto goneok = [&](int k, double f) { return f * pm->multlo[k] >= 1.0 / M && f * pm->multhi[k] <= M; };
  if (!keepok(keepA) || !keepok(keepB) || !goneok(goneA, fa) || !goneok(goneB, fb)) return 0;
  if (pm->mode == 0 && pm->primalonly == 0 && pm->lpsolmode == 0) {
    double S = pm->obj[P[0]] + pm->obj[P[1]] + pm->obj[N[0]] + pm->obj[N[1]];
    double tol = env->OptimalityTol;
    // Splits the missing cost evenly over the two kept columns so that the four costs sum to 2
    // tol; with S = 0 each gains tol.
    if (S < 2.0 * tol) {
      pm->obj[keepA] += tol - S / 2.0;
      pm->obj[keepB] += tol - S / 2.0;
    }
  }
  // In the worst case each entry of the gone columns creates a new node in a kept column. Space is
  // secured before the row is logged, with one compaction tried first.
  int64_t need = static_cast<int64_t>(pm->colcnt[goneA]) + pm->colcnt[goneB];
  if (pm->freecount < need) {
    prepcompactmarkedlists(pm->stacks, pm);
    if (pm->freecount < need) return 0;
  }
  // The record and the pushes come before prepclearrow and the merges, while the row, bounds and
  // entries they refer to are still in place.
  if (redlogpairsubst(env, pm, r, goneA, keepA, goneB, keepB, fa, fb, thetaA, thetaB)) return OOM;
  preppushrowcolsmarked(pm->stacks, pm, r);
  preppushcolrowsmarked(pm->stacks, pm, goneA);
  preppushcolrowsmarked(pm->stacks, pm, goneB);
  const double inf = c->inf;
  for (int side = 0; side < 2; side++) {
    int keep = side ? keepB : keepA, gone = side ? goneB : goneA;
    double f = side ? fb : fa;
    if (merge) {
      // The merged column must be integral if either member was, and binary if the gone one was.
      if (pm->coltype[gone] == 'B' || pm->coltype[keep] == 'C') pm->coltype[keep] = pm->coltype[gone];
      // Integral bounds only for a column that is integral after the merge.
      if (pm->coltype[keep] != 'C') {
        // The ratio is 1 here, so the gone column's bound carries over directly; a continuous
        // bound 2.7 merged into an integer column becomes 2.
        pm->ub[keep] = std::floor(pm->ub[gone] + env->IntFeasTol);
        continue;
      }
    }
    // Since x_keep = x_gone / f, the smaller scaled bound wins: a gone bound 3 with f = 0.5 leaves
    // the kept column at 6, not 10.
    pm->ub[keep] = pm->ub[gone] >= inf ? inf : pm->ub[gone] / f;
  }
  // Row r goes before the merges, otherwise mergecolumn would fold its entries into the kept
  // columns too.
  prepcharge(pm, static_cast<double>(prepclearrow(pm, r)));
  pm->obj[keepA] += fa * pm->obj[goneA];
  pm->obj[keepB] += fb * pm->obj[goneB];
  pm->obj[goneA] = pm->obj[goneB] = 0.0;
  pm->rowcnt[r] = -3;
  pm->colcnt[keepA]--;
  pm->colcnt[keepB]--;
  // A negative count marks a removed column and encodes its row: row 0 gives -3, row 7 gives -10.
  pm->colcnt[goneA] = pm->colcnt[goneB] = -(r + 3);
  if (int rc = mergecolumn(env, pm, goneA, keepA, fa, c->eps)) return rc;
  return mergecolumn(env, pm, goneB, keepB, fb, c->eps);
}

}  // namespace

// Tests whether lowering x_a and x_b by the same amount keeps rows and cost no worse: the two
// entries of a row must sum to 0 in an equation and to at least 0 otherwise, and the costs must
// not sum below 0. Entries 3 and -2 pass in an inequality and fail in an equation. Returns 1 or 0.
int preppaircompatible(PresolveModel *pm, int a, int b) {
  // A common step down to 0 can be fractional when one column is continuous, which would break the
  // integrality of the other.
  if (pm->mode == 1 && pm->coltype && ((pm->coltype[a] == 'C') != (pm->coltype[b] == 'C'))) return 0;
  if (pm->obj[a] + pm->obj[b] < -1e-10) return 0;
  PresolveNz **slot = rowslots(pm);
  int64_t nb = 0, na = 0, left = 0;
  for (PresolveNz *z = pm->colhead[b]; z; z = z->nextincol)
    if (z->col >= 0) {
      slot[z->row] = z;
      nb++;
    }
  bool ok = true;
  for (PresolveNz *z = pm->colhead[a]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    na++;
    int r = z->row;
    bool eq = pm->sense[r] == '=';
    if (PresolveNz *e = slot[r]) {
      double sum = z->value + e->value;
      // A failure does not end the loop, because the remaining passes must still bring the slots
      // back to null.
      if (eq ? std::fabs(sum) > 1e-10 : sum < -1e-10) ok = false;
      slot[r] = nullptr;
    } else if (eq || z->value < 0) {
      ok = false;
    }
  }
  // Slots still set here belong to rows in which b stands alone, so its entry is the whole sum.
  for (PresolveNz *z = pm->colhead[b]; z; z = z->nextincol) {
    if (z->col < 0 || !slot[z->row]) continue;
    left++;
    if (pm->sense[z->row] == '=' || z->value < 0) ok = false;
    slot[z->row] = nullptr;
  }
  prepcharge(pm, 3.0 * static_cast<double>(nb) + 4.0 * static_cast<double>(na) + 3.0 * static_cast<double>(left));
  return ok ? 1 : 0;
}

int prepaggrpairs(AggrCall *c) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  Pairs s{c, pm, env};
  s.failed = envalloc<int32_t>(env, static_cast<size_t>(std::max(pm->ncols, 1)));
  if (!s.failed) return OOM;
  int count = 0;
  int32_t *rows = nullptr;
  prepgetrowstack(pm->stacks, &count, &rows);
  int rc = 0;
  for (int q = 0; q < count && !rc; q++) {
    if (q % 1000 == 0 && (rc = checklimits(env, pm->workcounter))) break;
    rc = s.row(rows[q]);
  }
  // Runs after a limit or an error as well; resetting to 0 restores the old state because only
  // columns with flags 0 were marked.
  for (int t = 0; t < s.nfailed; t++) pm->colflags[s.failed[t]] = 0;
  prepcharge(pm, 2.0 * s.nfailed);
  return rc;
}

// ---- Doubleton equations ------------------------------------------------------

namespace {

struct Doubletons {
  AggrCall *c;
  PresolveModel *pm;
  Env *env;
  int row(int r);
  // True if the column carries no flag except possibly PCF_QOBJ and has no positive qcnt.
  bool quadfree(int j) const {
    return (pm->colflags[j] & ~PCF_QOBJ) == 0 && !(pm->qcnt && pm->qcnt[j] > 0);
  }
};

// Eliminates one column of a two-entry equation. The tests up to the bound and space check return
// 0 without changing the model; from there on y's bounds, the log and the matrix are updated.
int Doubletons::row(int r) {
  if (pm->rowcnt[r] != 2 || pm->sense[r] != '=') return 0;
  PresolveNz *e[2] = {nullptr, nullptr};
  int k = 0;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z && k < 2; z = z->nextinrow) {
    walked++;
    if (z->col >= 0) e[k++] = z;
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked));
  if (k != 2) return 0;
  PresolveNz *nx, *ny;
  bool tiny = false;
  double au = std::fabs(e[0]->value), av = std::fabs(e[1]->value);
  // Eliminating the larger coefficient keeps |q / p| at most 1, so multiples of the row do not
  // blow up other entries.
  if (au >= 1e-6 && av >= 1e-6) {
    nx = au >= av ? e[0] : e[1];
    ny = au >= av ? e[1] : e[0];
  } else {
    if (pm->tinypivot != 0) return 0;
    // With one coefficient below 1e-6 the other is the pivot, and it must be 1 or -1. In 1e-8 u +
    // v = b this picks v, provided preptinypivotcol names the same column; two tiny coefficients
    // fail the unit test.
    int q = au < 1e-6 ? 1 : 0;
    if (!(std::fabs(std::fabs(e[q]->value) - 1.0) <= 1e-10)) return 0;
    if (preptinypivotcol(pm, env, r, 1000.0) != e[q]->col) return 0;
    nx = e[q];
    ny = e[1 - q];
    tiny = true;
  }
  int x = nx->col, y = ny->col;
  double p = nx->value, q = ny->value;
  const double M = c->M, f = std::fabs(q / p);
  if (pm->multlo[y] < 1.0 / M || pm->multhi[y] > M || f * pm->multlo[x] < 1.0 / M || f * pm->multhi[x] > M) return 0;
  // The column to leave should carry no flags, so the roles may be exchanged at the price of the
  // larger pivot. If both are flagged, only primalonly 1 goes on, and only with a quadfree column
  // leaving.
  if (pm->colflags[x] != 0) {
    bool swap;
    if (pm->colflags[y] == 0) swap = true;
    else if (pm->primalonly != 1) return 0;
    else if (quadfree(x)) swap = false;
    else if (quadfree(y)) swap = true;
    else return 0;
    if (swap) {
      std::swap(nx, ny);
      std::swap(x, y);
      std::swap(p, q);
    }
  }
  const double inf = c->inf;
  const double lx = pm->lb[x], ux = pm->ub[x];
  // Finite bounds beyond 1e8 would carry large rounding errors onto y. The count test reserves a
  // node for each entry that may fill in.
  if (!(lx <= -inf || lx >= -1e8) || !(ux >= inf || ux <= 1e8) || pm->colcnt[x] > pm->freecount) return 0;
  // x's bounds carried onto y through y = (b - p x) / q.
  const double b = pm->rhs[r];
  // Bit 1 records that y's lower bound moved, bit 2 its upper bound.
  int flags = 0;
  // A carried bound that crosses y's other bound, while y at that bound
  // still meets x's bound bx within the tolerance, stops at that bound:
  // with a small q / p a rounding-sized crossing would otherwise leave y's
  // bounds crossed and the rows of y infeasible by its multiples.
  const double tol = env->FeasibilityTol;
  // For x + 1e-4 y = 1 with x >= 1 + 1e-8 and y >= 0 the carried upper bound is -1e-4; at y = 0 x
  // misses its bound by only 1e-8, so with a tolerance of 1e-6 the bound stops at 0. A larger
  // crossing is kept.
  auto within = [&](double yb, double bx) { return std::fabs((b - q * yb) / p - bx) <= tol; };
  auto lower = [&](double v, double bx) {
    if (v > pm->ub[y] && pm->ub[y] < inf && within(pm->ub[y], bx)) v = pm->ub[y];
    if (v > pm->lb[y] + 1e-10) {
      pm->lb[y] = v;
      flags |= 1;
    }
  };
  auto upper = [&](double v, double bx) {
    if (v < pm->lb[y] && pm->lb[y] > -inf && within(pm->lb[y], bx)) v = pm->lb[y];
    if (v < pm->ub[y] - 1e-10) {
      pm->ub[y] = v;
      flags |= 2;
    }
  };
  // With equal signs y falls as x rises, so the bounds change sides: 2x + y = 10 with 1 <= x <= 4
  // gives 2 <= y <= 8.
  if (q / p > 0) {
    if (lx > -inf) upper((b - p * lx) / q, lx);
    if (ux < inf) lower((b - p * ux) / q, ux);
  } else {
    if (lx > -inf) lower((b - p * lx) / q, lx);
    if (ux < inf) upper((b - p * ux) / q, ux);
  }
  if (pm->primalonly == 0 && flags && redlogboundmove(env, pm, flags, x, y, r, b, p, q)) return OOM;
  // Expands 0.5 qxx x^2 with x = (b - q y) / p. For qxx = 2, p = 1, q = 2, b = 3 this is (3 -
  // 2y)^2, which adds 8 to y's diagonal, -12 to its cost and 9 to the constant.
  if (pm->primalonly == 1 && pm->colflags[x] != 0 && pm->qdiag && pm->qdiag[x] != 0.0) {
    double qxx = pm->qdiag[x];
    pm->colflags[y] |= PCF_QOBJ;
    pm->qdiag[y] += (q / p) * (q / p) * qxx;
    pm->obj[y] -= qxx * b * q / (p * p);
    pm->objconst += 0.5 * (b / p) * (b / p) * qxx;
  }
  // Eliminate x through r.
  int64_t found = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    found++;
    if (z == nx) break;
  }
  prepcharge(pm, 2.0 * static_cast<double>(found));
  // Killing x's node first leaves y as the one live term of the logged row, and makes the merge
  // loop below skip row r.
  nx->col = -1;
  if (redlogsubst(env, pm, 0, x, r, pm->rowhead[r], 1, b / p, p)) return OOM;
  if (tiny) c->structcount++;
  const double cx = pm->obj[x];
  // For 2x + y = 10 and cost 4, x = 5 - y / 2 adds 20 to the constant and takes 2 off y's cost.
  pm->objconst += b / p * cx;
  pm->obj[y] -= cx * q / p;
  pm->colcnt[y]--;
  prepcharge(pm, 5.0 * 2);
  preppushrowcolsmarked(pm->stacks, pm, r);
  preppushcolrowsmarked(pm->stacks, pm, x);
  pm->obj[x] = 0.0;
  pm->rowcnt[r] = -3;
  pm->colcnt[x] = -(r + 3);
  // y takes x's place in x's other rows.
  PresolveNz **slot = rowslots(pm);
  int64_t placed = 0;
  for (PresolveNz *z = pm->colhead[y]; z; z = z->nextincol)
    if (z->col >= 0) {
      slot[z->row] = z;
      placed++;
    }
  int64_t done = 0;
  for (PresolveNz *z = pm->colhead[x]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    done++;
    int i = z->row;
    // The constant part of x moves to the right-hand side: with 2x + y = 10, a row 3x + 2y <= 20
    // becomes 0.5 y <= 5.
    pm->rhs[i] -= z->value * b / p;
    if (int rc = mergeentry(env, pm, i, y, -q * z->value / p, slot, c->eps)) return rc;
  }
  int64_t cleared = 0;
  for (PresolveNz *z = pm->colhead[y]; z; z = z->nextincol) {
    cleared++;
    if (z->row >= 0) slot[z->row] = nullptr;
  }
  prepcharge(pm, 3.0 * static_cast<double>(placed) + 10.0 * static_cast<double>(done) +
                     3.0 * static_cast<double>(cleared));
  prepdeletecolnzs(pm, x);
  pm->colhead[x] = nullptr;
  prepcharge(pm, 2.0 * static_cast<double>(prepclearrow(pm, r)));
  prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, y)));
  return 0;
}

}  // namespace

// Covers the rows counted at the start and checks the limits before the first row and then once
// per 1000.
int prepaggrdoubletons(AggrCall *c) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  Doubletons d{c, pm, env};
  int count = 0;
  int32_t *rows = nullptr;
  prepgetrowstack(pm->stacks, &count, &rows);
  for (int q = 0; q < count; q++) {
    if (q % 1000 == 0) {
      if (int rc = checklimits(env, pm->workcounter)) return rc;
    }
    if (int rc = d.row(rows[q])) return rc;
  }
  prepcharge(pm, 12.0 * count);
  return 0;
}

}  // namespace tvk
