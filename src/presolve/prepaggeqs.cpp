// Equality aggregation on the linked form. The first phase walks the
// candidate rows and decides substitutions x_j = s x_k + t into a map,
// removing each row that defined one at once; the second phase moves every
// eliminated column onto its final target, so a column folded through a
// chain moves only once.
#include "presolve/prepaggeqs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

// Two row handlers feed a shared substitution map, and one final pass rewrites the matrix from it.
// prepaggregateeqs sends equality rows with two live entries to doubleton and longer ones to
// binarysplit; what they accept goes through record into map, scale and shift. Until apply runs,
// the matrix still names eliminated columns, so doubleton resolves its entries through the map
// first and binarysplit skips rows that hold one. apply then relabels entries, merges the
// duplicates this creates and passes the same map to the quadratic parts. Activities, bounds and
// multiplier ranges in the model are updated along the way, because later rows of the same sweep
// read them.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double BIGCOEF = 1e8;

// The tolerance is added before the floor so that values just below an integer pass too: with tol
// 1e-6, 2.9999999 gives 2.9999999 - 3, which is negative and accepted, while 2.5 leaves 0.5 and
// fails.
bool integral(double v, double tol) { return v - std::floor(v + tol) <= tol; }

// State of one sweep. map holds target + 1 per column with 0 for a column still standing, scale
// and shift belong to its nonzero entries, and elim lists the eliminated columns in the order they
// were decided. chain is scratch space for resolve, while kept and touched are filled only by
// apply.
struct Sweep {
  PresolveModel *pm;
  Env *env;
  int mode;
  double inf, ftol, itol, limit;
  int qsubst;
  EnvBuf<int32_t> map, elim, chain, kept, touched;
  EnvBuf<double> scale, shift;
  int nelim = 0, ntouched = 0;

  // The mask names the flags that forbid elimination, so a higher mode clears bits from it. Flags
  // outside the three quadratic ones block a column in every mode.
  int32_t blockmask() const {
    if (mode == 0) return ~0;
    if (mode == 1) return ~PCF_QCLIN;
    return ~(PCF_QOBJ | PCF_QCQUAD | PCF_QCLIN);
  }
  bool blocked(int j) const { return (pm->colflags[j] & blockmask()) != 0; }
  // An eliminated column's entries are multiplied by the scale and added into the target's, so a
  // column with an entry above 1e8 is refused. The walk goes on after a hit because the full
  // length is what gets charged.
  bool bigcoef(int j) {
    double len = 0;
    bool big = false;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0) {
        len++;
        if (std::fabs(z->value) > BIGCOEF) big = true;
      }
    prepcharge(pm, 3.0 * len);
    return big;
  }
  bool isint(int j) const { return pm->coltype[j] != 'C'; }

  void resolve(int *col, double *coef, double *adjust) {
    prepaggresolve(pm->workscale, pm->workcounter, chain.get(), map.get(), scale.get(), shift.get(), col, coef,
                   adjust);
  }
  // The target inherits the widest scaling seen along its chain: if j already carries multhi 10
  // and s is 5, k's multhi becomes at least 50. Callers test these products against the limit
  // first. k must have no map entry of its own at this moment, which keeps the map free of cycles.
  void record(int j, int k, double s, double t) {
    map[j] = k + 1;
    scale[j] = s;
    shift[j] = t;
    elim[nelim++] = j;
    pm->multlo[k] = std::min(pm->multlo[k], std::fabs(s) * pm->multlo[j]);
    pm->multhi[k] = std::max(pm->multhi[k], std::fabs(s) * pm->multhi[j]);
  }
  // Deletes every nonzero of row r and the row itself.
  void removerow(int r) {
    double len = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) {
        pm->colcnt[z->col]--;
        preppushcol(pm->stacks, z->col);
        // The entry stays linked in both its lists with column -1; this is why walks over rows and
        // columns test for a negative column.
        z->col = -1;
        len++;
      }
    pm->rowcnt[r] = -1;
    pm->nrowsdel++;
    prepcharge(pm, 2.0 * len);
    deleted += static_cast<int64_t>(len);
    // Dead entries are unlinked only once their number exceeds nnz, which spreads the cost of
    // compaction. It happens after the walk over the row, so no list pointer is held across it.
    if (deleted > pm->nnz) {
      prepcompactnzlists(pm, 1);
      deleted = 0;
    }
  }
  int64_t deleted = 0;

  // New bounds of column k, infeasible when they cross.
  int setbounds(int k, double lo, double hi, double tau, int r, int *status) {
    double ol = pm->lb[k], ou = pm->ub[k];
    double nl = ol, nu = ou;
    if (isint(k)) {
      // Integer bounds round inward, but itol is taken off first so that noise does not cost a
      // whole unit: 1.0000001 stays 1 with itol 1e-5, while 0.3 becomes 1.
      lo = std::ceil(lo - itol);
      hi = std::floor(hi + itol);
    }
    // A bound moves only when it gains more than tau + 1e-10; smaller gains would trigger activity
    // updates and pushes for rounding noise.
    if (lo > ol + tau + 1e-10) {
      nl = lo;
      pm->nbndtight++;
    }
    if (hi < ou - tau - 1e-10) {
      nu = hi;
      pm->nbndtight++;
    }
    if (nl - nu > itol) {
      pm->verdict[0] = pm->verdict[2] = r;
      *status = 3;
      return 0;
    }
    // A crossing of at most itol counts as a point, not as infeasibility, and both bounds take the
    // upper value.
    if (nl > nu) nl = nu;
    if (nl != ol || nu != ou) {
      pm->lb[k] = nl;
      pm->ub[k] = nu;
      prepupdateactivity(pm, k, ol, ou, nl, nu, inf);
      preppushcol(pm->stacks, k);
    }
    return 0;
  }

  int doubleton(int r, int *status);
  int binarysplit(int r, int *status);
  int apply();
};

// a_j x_j + a_k x_k = b with both columns live and resolved.
int Sweep::doubleton(int r, int *status) {
  PresolveNz *e[2];
  int n = 0;
  for (PresolveNz *z = pm->rowhead[r]; z && n < 2; z = z->nextinrow)
    if (z->col >= 0) e[n++] = z;
  prepcharge(pm, 14.0);
  double b = pm->rhs[r];
  if (b != 0.0 && std::fabs(b) < 1e-6) return 0;
  for (PresolveNz *z : e)
    if (pm->ub[z->col] - pm->lb[z->col] < 1e-10) return 0;
  int c[2] = {e[0]->col, e[1]->col};
  double a[2] = {e[0]->value, e[1]->value}, adj = 0;
  // Either column may have been eliminated earlier in this sweep, so the row is rewritten on final
  // targets. For x1 + x2 = 5 with x1 = 2 x3 + 1 recorded, the coefficient becomes 2, adj becomes 1
  // and the row reads 2 x3 + x2 = 4.
  resolve(&c[0], &a[0], &adj);
  resolve(&c[1], &a[1], &adj);
  b -= adj;
  if (a[0] == 0.0 || a[1] == 0.0) return 0;
  // A target settled since (fixed and removed) leaves the row to others.
  for (int c1 : c)
    if (pm->colcnt[c1] < 0 || pm->ub[c1] - pm->lb[c1] < 1e-10) return 0;
  // One blocked column can still serve as the target; with two, neither may be eliminated.
  bool bl[2] = {blocked(c[0]), blocked(c[1])};
  if (bl[0] && bl[1]) return 0;
  double L = limit, r01 = std::fabs(a[0] / a[1]);
  // Written as a negated range test so that a NaN also counts as out of range.
  auto out = [&](double v) { return !(v >= 1.0 / L && v <= L); };
  if (out(r01) || out(std::fabs(a[0])) || out(std::fabs(a[1]))) return 0;
  if (b != 0.0 && !(std::fabs(b) >= 1e-6 && std::fabs(b) <= 1e6)) return 0;
  // Both entries can resolve to the same column, which turns the row into an equation in that
  // column alone.
  bool same = c[0] == c[1];
  int pick;  // index of the eliminated column
  bool i0 = isint(c[0]), i1 = isint(c[1]);
  double m0 = std::fabs(a[0]), m1 = std::fabs(a[1]);
  if (i0 != i1) {
    // With one integer and one continuous column the continuous one goes. Eliminating the integer
    // column would lose its integrality, since the continuous target does not enforce it.
    pick = i0 ? 1 : 0;
  } else {
    // For two integer columns the larger coefficient and b must be multiples of the smaller, so
    // that integral values of k give integral values of j. 2x + 6y = 8 passes with ratios 3 and 4
    // and yields x = -3y + 4.
    if (i0) {
      double lo = std::min(m0, m1);
      if (!integral(std::max(m0, m1) / lo, 1e-10) || !integral(b / lo, 1e-10)) return 0;
    }
    if (i0 && m0 != m1) {
      // Only dividing by the smaller coefficient gives an integral scale, so the choice is forced
      // here even when that column is blocked; the later blocked test then drops the row.
      pick = m0 < m1 ? 0 : 1;
    } else if (bl[0] != bl[1]) {
      return 0;
    } else {
      // With a free choice, a flagged column goes before an unflagged one, then the one with fewer
      // entries, as there is less to relabel. A binary is kept over a general integer.
      bool f0 = pm->colflags[c[0]] != 0, f1 = pm->colflags[c[1]] != 0;
      if (f0 != f1) pick = f0 ? 0 : 1;
      else if (pm->coltype[c[0]] == pm->coltype[c[1]]) pick = pm->colcnt[c[0]] < pm->colcnt[c[1]] ? 0 : 1;
      else pick = pm->coltype[c[0]] != 'B' ? 0 : 1;
    }
  }
  int j = c[pick], k = c[1 - pick];
  double aj = a[pick], ak = a[1 - pick];
  double s = -ak / aj, t = b / aj;
  if (blocked(j)) return 0;
  // A nonzero shift on a column in quadratic constraints would also change their linear and
  // constant parts, so it needs qsubst of at least 2.
  if (qsubst < 2 && t != 0.0 && (pm->colflags[j] & (PCF_QCQUAD | PCF_QCLIN))) return 0;
  if (std::fabs(std::fabs(s) - 1.0) > 1e-10 &&
      ((pm->lb[j] > -1e30 && std::fabs(pm->lb[j]) > 1e6) || (pm->ub[j] < 1e30 && std::fabs(pm->ub[j]) > 1e6)))
    return 0;
  if (std::fabs(s) * pm->multlo[j] < 1.0 / L || std::fabs(s) * pm->multhi[j] > L) return 0;
  if (!(std::fabs(s) >= 1e-6 && std::fabs(s) <= 1e6)) return 0;
  if (bigcoef(j)) return 0;
  if (same) {
    int done = 0, refused = 0;
    // The row is dropped only if it was settled, either by fixing the column or as an identity. A
    // refused equation still restricts the column and must stay.
    if (int rc = prepselfsubst(pm, env, j, status, &done, &refused, s, t)) return rc;
    if (*status || refused) return 0;
    removerow(r);
    return 0;
  }
  // Bounds of j carried over to k through x_k = (x_j - t) / s.
  double lo = -inf, hi = inf;
  // An infinite bound of j lands on the side given by the sign of s, and min and max then put the
  // two ends in order. With s = -2, t = 4 and j in [0, 6], the ends map to 2 and -1, so k lies in
  // [-1, 2].
  double bl1 = pm->lb[j] > -inf ? (pm->lb[j] - t) / s : (s > 0 ? -inf : inf);
  double bu1 = pm->ub[j] < inf ? (pm->ub[j] - t) / s : (s > 0 ? inf : -inf);
  lo = std::min(bl1, bu1);
  hi = std::max(bl1, bu1);
  // A tolerance of 1e-6 on j is worth 1e-6 / |s| on k, and |aj / ak| is that factor; the cap keeps
  // it from exceeding 1e-6.
  double tau = 1e-6 * std::min(std::fabs(aj / ak), 1.0);
  if (int rc = setbounds(k, lo, hi, tau, r, status)) return rc;
  if (*status) return 0;
  // A binary j may only be replaced by another binary. The bounds just carried over to k are valid
  // anyway and remain.
  bool keepok = pm->coltype[k] == 'B' || pm->coltype[j] != 'B';
  // k has shrunk to a point, so j has a single possible value. Nothing is recorded: j's bounds
  // close on that value and the row goes if keepok allows it.
  if (pm->ub[k] - pm->lb[k] <= 1e-10) {
    double v = s * pm->lb[k] + t;
    if (isint(j)) {
      if (!integral(v, 1e-6)) {
        pm->verdict[0] = j;
        *status = 3;
        return 0;
      }
      v = std::floor(v + 0.5);
    }
    // A value outside j's bounds by more than ftol leaves the row in place, so the conflict stays
    // in the model.
    if (v < pm->lb[j] - ftol || v > pm->ub[j] + ftol) return 0;
    double ol = pm->lb[j], ou = pm->ub[j];
    double nl = std::min(v, ou), nu = std::max(nl, v);
    if (std::fabs(nl - ol) > 1e-6) pm->lb[j] = nl;
    if (std::fabs(nu - ou) > 1e-6) pm->ub[j] = nu;
    if (pm->lb[j] != ol || pm->ub[j] != ou) {
      prepupdateactivity(pm, j, ol, ou, pm->lb[j], pm->ub[j], inf);
      preppushcol(pm->stacks, j);
    }
    if (keepok) removerow(r);
    return 0;
  }
  if (!keepok) return 0;
  // j's bounds must follow from k's.
  double tol = 1000.0 * ftol;
  for (double xk : {pm->lb[k], pm->ub[k]}) {
    if (std::fabs(xk) >= inf) {
      if (pm->lb[j] > -inf || pm->ub[j] < inf) return 0;
      continue;
    }
    double xj = s * xk + t;
    if (pm->lb[j] > -inf && xj <= pm->lb[j] - tol) return 0;
    if (pm->ub[j] < inf && xj >= pm->ub[j] + tol) return 0;
  }
  record(j, k, s, t);
  removerow(r);
  return 0;
}

// A row whose other columns all sit at a bound once binary d is fixed.
int Sweep::binarysplit(int r, int *status) {
  (void)status;
  // Activities here are relative to the right-hand side. In 5d - x - y = 0 with x in [0, 3] and y
  // in [0, 2] they run from -5 to 5, and the binary's coefficient 5 equals that half width. d = 0
  // then forces x and y to their lower bounds and d = 1 to their upper ones, giving x = 3d and y =
  // 2d.
  if (pm->mininf[r] > 0 || pm->maxinf[r] > 0) return 0;
  if (!(std::fabs(pm->minrel[r] + pm->maxrel[r]) < 1e-4)) return 0;
  // The range is summed afresh from the bounds, since the stored activities only serve as a 1e-4
  // filter and the decision below uses 1e-6.
  double mn = -pm->rhs[r], mx = -pm->rhs[r], len = 0;
  PresolveNz *d = nullptr;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    int j = z->col;
    len++;
    // A column already eliminated in this sweep keeps the row out.
    if (map[j] != 0) return prepcharge(pm, 7.0 * len), 0;
    double a = z->value;
    mn += a * (a > 0 ? pm->lb[j] : pm->ub[j]);
    mx += a * (a > 0 ? pm->ub[j] : pm->lb[j]);
    if (pm->coltype[j] == 'B' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0 && std::fabs(std::fabs(a) + pm->minrel[r]) < 1e-4)
      d = z;
  }
  prepcharge(pm, 7.0 * len);
  if (!d) return 0;
  double ad = std::fabs(d->value);
  if (std::fabs(mn + mx) > 1e-6 || std::fabs(ad + mn) > 1e-6) return 0;
  int dc = d->col, need = 0, got = 0;
  double L = limit;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0 || z == d) continue;
    int p = z->col;
    need++;
    double ap = std::fabs(z->value), range = pm->ub[p] - pm->lb[p];
    if (blocked(p) || range < 1e-8 || range > 1e6) continue;
    double lim = isint(p) ? 0.5 : 1e-10;
    // With d fixed, this is how far column p could still move off its bound. An integer column may
    // have up to half a unit, as it cannot use it; a continuous one must have practically none.
    if ((-mn - ad) / ap > lim || (mx - ad) / ap > lim) continue;
    if (range * pm->multhi[p] > L || range * pm->multlo[p] < 1.0 / L) continue;
    bool opposite = (z->value > 0) != (d->value > 0);
    // With opposite signs d = 1 lifts p to its upper bound, with equal signs it pushes p down to
    // its lower one. In 5d + x + y = 5, x starts at its upper bound 3 and becomes -3d + 3.
    double s = opposite ? range : -range, t = opposite ? pm->lb[p] : pm->ub[p];
    if (qsubst < 2 && t != 0.0 && (pm->colflags[p] & (PCF_QCQUAD | PCF_QCLIN))) continue;
    if (bigcoef(p)) continue;
    record(p, dc, s, t);
    got++;
  }
  prepcharge(pm, 8.0 * len);
  // If some column was passed over, the row is still what ties it to d. It stays, and apply
  // rewrites it with the recorded substitutions.
  if (got == need) removerow(r);
  return 0;
}

// Takes coefficient a of column j over [l, u] out of (sign -1) or into
// (+1) row r's activities.
void term(PresolveModel *pm, int r, double a, double l, double u, double inf, int sign) {
  if (a == 0.0) return;
  // The sign of a decides which bound gives the maximum. Infinite bounds are counted instead of
  // summed, so the finite part remains usable when they are taken out again.
  double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
  if (std::fabs(hi) >= inf) pm->maxinf[r] += sign;
  else pm->maxrel[r] += sign * a * hi;
  if (std::fabs(lo) >= inf) pm->mininf[r] += sign;
  else pm->minrel[r] += sign * a * lo;
}

// Relabelling runs over all eliminated columns before any merging, so a row touched by several of
// them is cleaned once. A failure in the first loop is held back until the shared mark and slot
// arrays are zero again.
int Sweep::apply() {
  int n = pm->ncols;
  int32_t *rowmark = pm->marks;  // all zero between calls; rows fit (M >= m)
  int nkept = 0, failed = 0;
  int32_t qflags = 0;
  double work = 0;
  for (int e = 0; e < nelim; e++) {
    int j = elim[e], k = j;
    double S = 1.0, T = 0.0;
    resolve(&k, &S, &T);
    if (pm->colcnt[k] < 0) {
      // The target was fixed in the first phase: j takes its value.
      work += 4;
      if ((failed = prepfixcol(env, pm, j, 1, S * pm->lb[k] + T, inf))) break;
      continue;
    }
    // The record first: when it cannot be written, j is left as it was
    // and the rows touched so far are still cleaned below.
    if ((failed = redlogsubst1(env, pm, j, k, S, T))) break;
    double lj = pm->lb[j], uj = pm->ub[j], lk = pm->lb[k], uk = pm->ub[k];
    auto eq = [&](double x, double y) { return x == y || (std::fabs(x) >= 1e30 && std::fabs(y) >= 1e30 && x * y > 0); };
    // If j's bounds are exactly S times k's, the relabelled entry contributes the same to the
    // activities and both term calls can be skipped. The shift T is accounted for separately, so
    // it plays no part here.
    bool samebounds = S > 0 ? eq(lj, S * lk) && eq(uj, S * uk) : eq(lj, S * uk) && eq(uj, S * lk);
    PresolveNz *z = pm->colhead[j], *keep = nullptr, *tail = nullptr;
    double len = 0;
    while (z) {
      // Read before relinking, because moving the entry onto k's list overwrites nextincol.
      PresolveNz *next = z->nextincol;
      if (z->col >= 0) {
        int r = z->row;
        double a = z->value;
        len++;
        if (!samebounds) term(pm, r, a, lj, uj, inf, -1);
        // The entry changes column in place and keeps its position in the row list, so the row may
        // name k twice until the merge below.
        z->col = k;
        z->value = S * a;
        z->nextincol = pm->colhead[k];
        pm->colhead[k] = z;
        pm->colcnt[k]++;
        if (!samebounds) term(pm, r, S * a, lk, uk, inf, 1);
        if (T != 0.0) {
          // The constant T a moves to the right-hand side. Since minrel and maxrel are activity
          // minus right-hand side, they rise by the same amount that rhs falls.
          pm->maxrel[r] += T * a;
          pm->minrel[r] += T * a;
          pm->rhs[r] -= T * a;
        }
        if (!rowmark[r]) {
          rowmark[r] = 1;
          touched[ntouched++] = r;
        }
      } else {
        // Dead entries stay behind on j's list in their old order; only live ones move to k.
        z->nextincol = nullptr;
        (tail ? tail->nextincol : keep) = z;
        tail = z;
      }
      z = next;
    }
    pm->colhead[j] = keep;
    work += 16.0 * len + 1;
    // The cost c of j becomes c (S x_k + T), so S c joins k's cost and T c the objective constant.
    pm->obj[k] += S * pm->obj[j];
    pm->objconst += T * pm->obj[j];
    pm->obj[j] = 0.0;
    pm->colcnt[j] = -3;
    pm->ncolsdel++;
    qflags |= pm->colflags[j];
    kept[nkept++] = k;
  }
  prepcharge(pm, work);
  // Merge repeated columns of the touched rows and drop zeros.
  PresolveNz **slot = reinterpret_cast<PresolveNz **>(pm->zero8);  // all null between calls, n + 1 long
  work = 0;
  for (int t = 0; t < ntouched; t++) {
    int r = touched[t];
    rowmark[r] = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      int c = z->col;
      work += 3;
      if (PresolveNz *f = slot[c]) {
        // Both old contributions leave before the sum enters, because they may have used opposite
        // bounds. Entries 3 and -1 on one column become 2; 2 and -2 become exactly 0 and nothing
        // is added back, which the next loop relies on.
        term(pm, r, f->value, pm->lb[c], pm->ub[c], inf, -1);
        term(pm, r, z->value, pm->lb[c], pm->ub[c], inf, -1);
        f->value += z->value;
        if (std::fabs(f->value) <= 1e-13) f->value = 0.0;
        else term(pm, r, f->value, pm->lb[c], pm->ub[c], inf, 1);
        z->col = -1;
        pm->rowcnt[r]--;
        pm->colcnt[c]--;
        deleted++;
        work += 11;
      } else {
        slot[c] = z;
      }
    }
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      // The slot is cleared while the entry still names its column; after the deletion below the
      // index would be gone.
      slot[z->col] = nullptr;
      work += 2;
      if (std::fabs(z->value) <= 1e-13) {
        // A zero left by a merge has no contribution any more; one that
        // was relabelled to a tiny value still has it.
        if (z->value != 0.0) term(pm, r, z->value, pm->lb[z->col], pm->ub[z->col], inf, -1);
        pm->colcnt[z->col]--;
        pm->rowcnt[r]--;
        z->col = -1;
        deleted++;
        work += 5;
      }
    }
    preppushrow(pm->stacks, r);
    work += 2;
  }
  prepcharge(pm, work);
  // Returned only now, as rowmark and slot belong to the model and other users expect them to be
  // zero.
  if (failed) return failed;
  if (int rc = presolveprogress(env, pm)) return rc;
  int32_t *map1 = map.get();
  if (qflags & PCF_QOBJ)
    if (int rc = prepsubstqobj(pm, env, 1, map1, scale.get(), shift.get())) return rc;
  if (qflags & (PCF_QCQUAD | PCF_QCLIN))
    if (int rc = prepsubstqconstrs(pm, env, 1, map1, scale.get(), shift.get())) return rc;
  for (int t = 0; t < nkept; t++)
    if (pm->colcnt[kept[t]] > 0) preppushcol(pm->stacks, kept[t]);
  prepcharge(pm, 2.0 * nkept);
  if (deleted > 1000000) {
    prepcompactnzlists(pm, 1);
    deleted = 0;
  }
  (void)n;
  return presolveprogress(env, pm);
}

}  // namespace

// The first walk composes from the front, the second from the back. With x0 = 2 x1 + 1 and x1 = 3
// x2 + 4 it ends at S = 6 and T = 1 + 2 * 4 = 9, and column 0 then points at column 2 with 6 and 9
// while column 1 keeps 3 and 4. The scratch array needs room for the longest chain, and the map
// must be free of cycles.
void prepaggresolve(double workscale, WorkCounter *counter, int32_t *scratch, int32_t *map, double *scales,
                    double *shifts, int *col, double *coef, double *adjust) {
  int j = *col, steps = 0;
  double S = 1.0, T = 0.0;
  while (map[j] != 0) {
    scratch[steps++] = j;
    // T must grow before S does, since this shift is scaled only by the steps before it.
    T += S * shifts[j];
    S *= scales[j];
    j = map[j] - 1;
  }
  // Point every column met straight at the final target: walking back,
  // the suffix from position i composes to (Si, Ti).
  double s = 1.0, t = 0.0;
  for (int i = steps - 1; i >= 0; i--) {
    int c = scratch[i];
    t = shifts[c] + scales[c] * t;
    s = scales[c] * s;
    map[c] = j + 1;
    scales[c] = s;
    shifts[c] = t;
  }
  if (counter) counter->work += (2.0 * steps + 4.0 * steps) * workscale;
  *adjust += *coef * T;
  *coef *= S;
  *col = j;
}

// Works on (1 - a) x = b. With a = -1 and b = 4 this is 2x = 4, so the column is fixed at 2 if its
// bounds admit it. A zero b gives either an identity or x = 0, and a zero factor with b clearly
// nonzero cannot hold.
int prepselfsubst(PresolveModel *pm, Env *env, int col, int *status, int *done, int *refused, double a, double b) {
  *done = *refused = 0;
  double alpha = 1.0 - a, ftol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  auto fix = [&](double v) {
    if (pm->lb[col] == v && pm->ub[col] == v) return 0;
    return prepfixcol(env, pm, col, 1, v, inf);
  };
  auto infeasible = [&] {
    pm->verdict[0] = col;
    *status = 3;
    return 0;
  };
  if (std::fabs(b) <= 1e-13) {
    if (std::fabs(alpha) <= ftol) {
      *done = 1;
      return 0;
    }
    if (pm->lb[col] <= ftol && pm->ub[col] >= -ftol) {
      *done = 1;
      return fix(0.0);
    }
    return infeasible();
  }
  if (alpha != 0.0) {
    double v = b / alpha;
    // A near-zero alpha gives a huge root that rests on rounding error: alpha 1e-9 with b = 1
    // would give 1e9. Such roots, and tiny ones, are refused.
    if (!(std::fabs(v) >= 1e-6 && std::fabs(v) <= 1e6)) {
      *refused = 1;
      return 0;
    }
    // An integer column needs an integral root; rounding a fractional one
    // would put the column at a value the equation does not allow.
    if (pm->coltype[col] != 'C') {
      if (std::fabs(v - std::round(v)) > env->IntFeasTol) return infeasible();
      v = std::round(v);
    }
    if (v >= pm->lb[col] - ftol && v <= pm->ub[col] + ftol) {
      *done = 1;
      return fix(v);
    }
    return infeasible();
  }
  // Here the equation reads 0 = b. A b this small may be noise, so neither infeasibility nor an
  // identity is claimed.
  if (std::fabs(b) < 1e-6) {
    *refused = 1;
    return 0;
  }
  return infeasible();
}

int prepaggregateeqs(PresolveModel *pm, Env *env, int mode, int nrows, const int32_t *rows, int *status) {
  *status = 0;
  int n = pm->ncols;
  Sweep s;
  s.pm = pm;
  s.env = env;
  s.mode = env->TORV_PAR_PREQSUBST != 0 ? mode : 0;
  s.inf = env->TORV_PAR_INFBOUND;
  s.ftol = env->FeasibilityTol;
  s.itol = env->IntFeasTol;
  s.limit = env->TORV_PAR_AGGMULTLIMIT;
  s.qsubst = env->TORV_PAR_PREQSUBST;
  int sz = std::max(n, 1);
  if (!s.map.make(env, sz) || !s.elim.make(env, sz) || !s.chain.make(env, sz) || !s.scale.make(env, sz) ||
      !s.shift.make(env, sz) || !s.touched.make(env, std::max(pm->nrows, 1)) || !s.kept.make(env, sz))
    return OOM;
  for (int j = 0; j < n; j++) s.map[j] = 0;
  for (int t = 0; t < nrows; t++) {
    if (t > 0 && t % 10000 == 0) {
      if (int rc = presolveprogress(env, pm)) return rc;
      if (int rc = presolvecheck(env, pm, nullptr)) return rc;
    }
    int r = rows ? rows[t] : t;
    // Also skips rows deleted earlier in the sweep, whose count is -1.
    if (pm->rowcnt[r] <= 1 || pm->sense[r] != '=') continue;
    int rc = pm->rowcnt[r] == 2 ? s.doubleton(r, status) : s.binarysplit(r, status);
    if (rc) return rc;
    // Once infeasibility is shown, the recorded substitutions are not applied.
    if (*status) return 0;
  }
  prepcharge(pm, 10.0 * nrows);
  if (s.nelim == 0) return 0;
  return s.apply();
}

int prepaggregateeqsdirty(PresolveModel *pm, Env *env, int mode, int *status) {
  int count = 0;
  int32_t *list = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &list);
  *status = 0;
  if (count == 0) return 0;
  // The list belongs to the stacks, which the sweep pushes onto.
  EnvBuf<int32_t> rows;
  if (!rows.make(env, count)) return OOM;
  std::copy(list, list + count, rows.get());
  return prepaggregateeqs(pm, env, mode, count, rows.get(), status);
}

}  // namespace tvk
