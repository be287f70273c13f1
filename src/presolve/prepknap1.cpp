// When a single row of integer columns with integral coefficients is all
// that is left of a working model, the model is a knapsack: solve it here
// and fix every column of the row at the optimum. A three-column equality
// with at most one costed column is solved by walking the costed column
// and solving the two-variable Diophantine equation that remains; every
// other row by dynamic programming over its capacity.
#include "presolve/prepknap1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "presolve/euclid.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "runtime/envbuf.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr double UNREACHED = -1e100;

bool integral(double v, double tol) { return std::fabs(v - std::round(v)) <= tol; }

int fixat(Env *env, PresolveModel *pm, int j, double v) {
  return pm->compressed ? prepfixcolarr(env, pm, j, 1, v, env->TORV_PAR_INFBOUND)
                        : prepfixcol(env, pm, j, 1, v, env->TORV_PAR_INFBOUND);
}

// The live entries of row r in the form the working model is in.
struct RowView {
  MipBuf<int32_t> col;
  MipBuf<double> val;
  int len = 0;
  explicit RowView(Env *env) : col(env), val(env) {}
  bool read(const PresolveModel *pm, int r) {
    int cap = std::max(pm->rowcnt[r], 0);
    if (pm->compressed) cap = std::max<int>(cap, pm->rowlen[r]);
    if (!col.alloc(cap, 0) || !val.alloc(cap, 0.0)) return false;
    auto take = [&](int j, double a) {
      if (j >= 0 && pm->colcnt[j] >= 0 && len < cap) {
        col[len] = j;
        val[len++] = a;
      }
    };
    if (pm->compressed) {
      for (int64_t p = pm->rowbeg[r]; p < pm->rowbeg[r] + pm->rowlen[r]; p++) take(pm->rowind[p], pm->rowval[p]);
    } else {
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) take(z->col, z->value);
    }
    return true;
  }
};

// One knapsack item: a column that moves up from lb (a > 0) or down from ub.
struct Item {
  int32_t col;
  int32_t up;
  double weight;  // |round(a)|
  double limit;   // trunc(ub - lb)
  double profit;
};

// The three-column equality a0 x0 + c1 y + c2 z = rhs with only x0 costed:
// the first x0 from its lower bound for which the pair has a solution is
// optimal. 1 when it fixed the columns (*rc holds the fixing code), -1 when
// a found point failed the check with the stored coefficients (nothing may
// be done), 0 when the general method should decide.
int threecolumns(Env *env, PresolveModel *pm, const RowView &row, double rhs, int *rc) {
  const double *lb = pm->lb, *ub = pm->ub, *obj = pm->obj;
  int k[3] = {0, 1, 2};
  int costed = 0;
  for (int t = 0; t < 3; t++) {
    int j = row.col[t];
    if (std::fabs(row.val[t]) <= 1e-9 || pm->coltype[j] == 'C' || obj[j] < 0 || lb[j] < 0) return 0;
    costed += obj[j] != 0;
  }
  if (costed > 1 || !integral(rhs, 1e-10)) return 0;
  if (obj[row.col[0]] <= 0) {
    for (int t = 1; t < 3; t++)
      if (obj[row.col[t]] > 0) {
        std::swap(k[0], k[t]);
        break;
      }
  }
  int j0 = row.col[k[0]], jy = row.col[k[1]], jz = row.col[k[2]];
  double a0 = row.val[k[0]], c1 = row.val[k[1]], c2 = row.val[k[2]];
  double lb0 = lb[j0], ub0 = ub[j0], top = std::min(ub0, 1e6);
  if ((rhs - a0 * top) * (rhs - a0 * lb0) < 0) return 0;
  double s = rhs < (lb0 + 1) * a0 ? -1.0 : 1.0;
  if (s * c1 < 0 || s * c2 < 0) return 0;
  a0 = std::round(s * a0);
  c1 = std::round(s * c1);
  c2 = std::round(s * c2);
  double side = std::round(s * rhs);
  if (c1 < 1 || c2 < 1) return 0;
  double pair[2] = {c1, c2};
  double t = gcddblvec(2, pair);
  if (t > 1.01) {
    a0 /= t;
    c1 /= t;
    c2 /= t;
    side /= t;
  }
  int W = extgcd(static_cast<int>(c1), static_cast<int>(c2));
  int X = extgcd(static_cast<int>(c2), static_cast<int>(c1));
  double x0 = lb0, last = lb0;
  for (; x0 <= top; x0 += 1) {
    last = x0;
    double w = side - x0 * a0;
    if (!integral(w, 1e-10)) continue;
    double out[2];
    if (knappairsolve(W, X, out, c1, c2, lb[jy], lb[jz], ub[jy], ub[jz], std::round(w), env->FeasibilityTol) != 1)
      continue;
    prepchargeraw(pm, 20 * x0);
    double act = row.val[k[0]] * x0 + row.val[k[1]] * out[0] + row.val[k[2]] * out[1];
    if (std::fabs(act - rhs) > env->FeasibilityTol) return -1;
    if (!(*rc = fixat(env, pm, j0, x0)) && !(*rc = fixat(env, pm, jy, out[0]))) *rc = fixat(env, pm, jz, out[1]);
    return 1;
  }
  prepchargeraw(pm, 20 * last);
  return 0;
}

// The DP over capacities 0..C with decision entries of type T (take flags
// or counts, one row of C + 1 per item): fills value and table.
template <class T> void knapdp(const Item *items, int n, int64_t C, bool flags, double *value, T *table) {
  for (int i = 0; i < n; i++) {
    const Item &it = items[i];
    int64_t w = static_cast<int64_t>(it.weight);
    T *dec = table + static_cast<int64_t>(i) * (C + 1);
    for (int64_t k = C; k >= w; k--) {
      if (flags) {
        double v = value[k - w];
        if (v > -1e97 && value[k] < v + it.profit) {
          value[k] = v + it.profit;
          dec[k] = 1;
        }
        continue;
      }
      int64_t most = std::min<int64_t>(static_cast<int64_t>(it.limit), k / w);
      double best = value[k];
      int64_t count = 0;
      for (int64_t l = 1; l <= most; l++) {
        double v = value[k - l * w];
        if (v <= -1e97) continue;
        double cand = v + static_cast<double>(l) * it.profit;
        if (cand > best) {
          best = cand;
          count = l;
        }
      }
      value[k] = best;
      dec[k] = static_cast<T>(count);
    }
  }
}

template <class T> void knapwalk(const Item *items, int n, int64_t C, int64_t target, const T *table, int64_t *count) {
  for (int i = n - 1; i >= 0; i--) {
    count[i] = table[static_cast<int64_t>(i) * (C + 1) + target];
    target -= count[i] * static_cast<int64_t>(items[i].weight);
  }
}

// The dynamic program. 0 (solved, or skipped: too large for the limits or
// no memory for its optional table), 3 (the '=' row cannot be met) or the
// code of the fixing.
int knapgeneral(Env *env, PresolveModel *pm, int r, const Item *items, int n, double c, double e, double tablelimit,
                double worklimit) {
  double phi = 3.0 * n * e * c;
  if (phi > worklimit || n * c > tablelimit) return 0;
  bool eq = pm->sense[r] == '=';
  // An equality whose capacity is not integral has no integer point; leave
  // it to the later passes rather than rounding it into a wrong one.
  if (eq && !integral(c, 1e-9)) return 0;
  int64_t C = static_cast<int64_t>(eq ? std::round(c) : std::floor(c + 1e-9));
  bool flags = true;
  for (int i = 0; i < n; i++) flags = flags && items[i].limit == 1;
  int entry = flags || e <= 63 ? 1 : 4;
  double bytes = static_cast<double>(n) * static_cast<double>(C + 1) * entry;
  if (bytes > tablelimit) return 0;
  prepchargeraw(pm, phi);
  MipBuf<double> value(env);
  MipBuf<int64_t> count(env);
  EnvBuf<uint8_t> table;
  if (!value.alloc(C + 1, UNREACHED) || !count.alloc(n, 0) ||
      !table.make(env, static_cast<int64_t>(bytes)))
    return 0;  // the solve is optional: without memory it is skipped
  value[0] = 0;
  if (entry == 1) knapdp(items, n, C, flags, value.p, reinterpret_cast<uint8_t *>(table.get()));
  else knapdp(items, n, C, flags, value.p, reinterpret_cast<int32_t *>(table.get()));
  int64_t target = 0;
  if (eq) {
    if (value[C] < -1e97) {
      pm->verdict[0] = r;
      return 3;
    }
    target = C;
  } else {
    double best = 0;
    for (int64_t k = 1; k <= C; k++)
      if (value[k] > best) {
        best = value[k];
        target = k;
      }
  }
  if (entry == 1) knapwalk(items, n, C, target, reinterpret_cast<const uint8_t *>(table.get()), count.p);
  else knapwalk(items, n, C, target, reinterpret_cast<const int32_t *>(table.get()), count.p);
  for (int i = 0; i < n; i++) {
    const Item &it = items[i];
    double v = it.up ? pm->lb[it.col] + count[i] : pm->ub[it.col] - count[i];
    if (int rc = fixat(env, pm, it.col, v)) return rc;
  }
  return 0;
}

}  // namespace

int knappairsolve(int W, int X, double *out, double c1, double c2, double ly, double lz, double uy, double uz,
                  double w, double tol) {
  int64_t a = static_cast<int64_t>(c1), b = static_cast<int64_t>(c2), rhs = static_cast<int64_t>(w);
  double y0 = static_cast<double>(((rhs % b) * W) % b);
  double z0 = static_cast<double>(((rhs % a) * X) % a);
  double B = (w - c1 * y0 - c2 * z0) / (c1 * c2);
  if (!integral(B, 1e-10)) return 0;
  double rb = std::round(B);
  double E = std::ceil((ly - y0) / c2 - tol), F = std::floor((uy - y0) / c2 + tol);
  double G = std::ceil((lz - z0) / c1 - tol), H = std::floor((uz - z0) / c1 + tol);
  if (E > F || G > H || rb < E + G || rb > F + H) return -1;
  double sigma = rb - E <= H ? E : F;
  double tau = rb - sigma;
  out[0] = y0 + c2 * sigma;
  out[1] = z0 + c1 * tau;
  return 1;
}

int prepknapsack(Env *env, PresolveModel *pm, double tablelimit, double worklimit) {
  if (pm->nrows - pm->nrowsdel != 1 || pm->ncols < 2 || pm->nsos > 0 || pm->qdiag || pm->nsemi > 0 || pm->nqc > 0 ||
      pm->ngenconstrs > 0)
    return 0;
  int r = 0;
  while (r < pm->nrows && pm->rowcnt[r] < 0) r++;
  if (r == pm->nrows || pm->rowcnt[r] <= 0) return 0;
  RowView row(env);
  if (!row.read(pm, r)) return 0;
  bool three = pm->rowcnt[r] == 3 && row.len == 3 && pm->sense[r] == '=';
  double K = three && env->submiplevel == 0 ? std::min(worklimit, 1e7)
                                            : std::min(worklimit / (pm->rowcnt[r] + 10), 1e7);
  MipBuf<Item> items(env);
  if (!items.alloc(row.len, Item{})) return 0;
  int n = 0;
  double c = pm->rhs[r], d = 0, e = 0;
  for (int t = 0; t < row.len; t++) {
    int j = row.col[t];
    double a = row.val[t];
    if (std::fabs(a) <= 1e-9) continue;
    c -= a * pm->lb[j];
    if (pm->ub[j] - pm->lb[j] < 1e-10) continue;
    if (std::fabs(a) > K || a - std::floor(a + 1e-9) > 1e-9 || pm->coltype[j] == 'C' || pm->colflags[j] != 0)
      return 0;
    Item &it = items[n++];
    it.col = j;
    it.up = a > 0;
    it.weight = std::fabs(std::round(a));
    it.limit = std::trunc(pm->ub[j] - pm->lb[j]);
    it.profit = a > 0 ? -pm->obj[j] : pm->obj[j];
    if (a < 0) c -= a * (pm->ub[j] - pm->lb[j]);
    d = std::max(d, std::fabs(a));
    e = std::max(e, it.limit);
  }
  if (n == 0 || (n > 3 && e > K) || c < d) return 0;
  if (three) {
    int rc = 0;
    int done = threecolumns(env, pm, row, pm->rhs[r], &rc);
    if (done == 1) return rc;
    if (done < 0) return 0;
  }
  return knapgeneral(env, pm, r, items.p, n, c, e, tablelimit, worklimit);
}

}  // namespace tvk
