// A minimal cover of a complemented binary knapsack at the point and its
// sequential lifting by an exact dynamic program over the coefficients.
//
// The knapsack is sum a_j y_j <= b over y_j in {0, 1} (y_j = x_j, or 1 - x_j
// for a complemented item). Items at one (C2) are fixed at one first, the
// cover C1 is taken from the residual capacity, then the items above zero
// are lifted up, the items at one lifted down and the items at zero lifted
// up. The table T[v] holds the least weight of a set of lifted items whose
// coefficients sum to exactly v, so every lifting step is a search in T.
#include <algorithm>
#include <cmath>

#include "cuts/cover.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double NOSET = 1e100;
constexpr double HUGEWEIGHT = 1e12;

inline void charge(WorkCounter *c, double k) {
  if (c) c->work += k;
}

// The lifting table, grown on demand up to LIFT_TABLE_CAP cells. A table
// that cannot grow (over the cap, or memory refused) makes the call end
// without a cut; that is no failure of the caller.
struct LiftTable {
  Env *env;
  double *T = nullptr;
  int64_t len = 0;
  explicit LiftTable(Env *e) : env(e) {}
  LiftTable(const LiftTable &) = delete;
  LiftTable &operator=(const LiftTable &) = delete;
  ~LiftTable() { envfreearray(env, T); }
  bool init(int64_t n) {
    if (n > LIFT_TABLE_CAP) return false;
    T = envalloc<double>(env, static_cast<size_t>(n));
    if (!T) return false;
    len = n;
    std::fill(T, T + n, NOSET);
    T[0] = 0.0;
    return true;
  }
  // Index idx usable afterwards.
  bool reach(int64_t idx) {
    if (idx < len) return true;
    if (idx + 1 > LIFT_TABLE_CAP) return false;
    int64_t want = std::min<int64_t>(std::max<int64_t>(2 * len, idx + 1), LIFT_TABLE_CAP);
    if (!envresize(env, &T, static_cast<size_t>(want))) return false;
    std::fill(T + len, T + want, NOSET);
    len = want;
    return true;
  }
  // The item (weight a, value alpha) joins the sets of values up to top.
  void add(int64_t top, int64_t alpha, double a, WorkCounter *counter) {
    if (alpha <= 0) return;
    for (int64_t v = top; v >= alpha; v--) T[v] = std::min(T[v], T[v - alpha] + a);
    charge(counter, 2.0 * static_cast<double>(top - alpha + 1));
  }
};

// Up-lifting coefficient of an item of weight a at capacity c with rhs L.
int64_t uplift(const LiftTable &tab, int64_t L, double a, double c, double feastol, WorkCounter *counter) {
  double room = c - a + feastol;
  if (tab.T[L] <= room) {
    charge(counter, 1.0);
    return 0;
  }
  int64_t v = L - 1;
  while (v >= 0 && !(tab.T[v] <= room)) v--;
  charge(counter, static_cast<double>(L - v + 1));
  return v >= 0 ? L - v : L + 1;
}

}  // namespace

int liftcover(Env *env, int n, int k, const int32_t *items, const double *weights, const int32_t *compl_,
              const double *points, const double *tieweights, double b, double feastol, double inttol, int *cutcnt,
              double *cutrhs, int32_t *cutind, double *cutval, int32_t *scratch1, int32_t *scratch2,
              WorkCounter *counter) {
  *cutcnt = 0;
  *cutrhs = 0.0;
  if (k <= 0) return 0;
  int32_t *ord = scratch1;
  std::copy(items, items + k, ord);
  sortidxdbldesc(k, points, ord);
  charge(counter, 2.0 * k);

  // Items at one, then the residual capacity.
  int c2end = 0;
  double rho = b;
  while (c2end < k && points[ord[c2end]] >= 1.0 - inttol) {
    double a = weights[ord[c2end]];
    if (!(std::fabs(a) <= HUGEWEIGHT)) return 0;
    rho -= a;
    c2end++;
  }
  charge(counter, 3.0 * c2end);
  if (rho < 0) return 0;

  // The cover: items in point order until the weight exceeds rho.
  int end = c2end;
  double u = 0.0;
  while (end < k && u <= rho + feastol) {
    double a = weights[ord[end]];
    if (!(std::fabs(a) <= HUGEWEIGHT)) return 0;
    u += a;
    end++;
  }
  if (u <= rho + feastol) return 0;
  if (points[ord[end - 1]] <= inttol) return 0;

  // Minimal: drop from the back what the cover does not need; dropped items
  // follow the cover (in point order) and are lifted with those above zero.
  int32_t *drop = scratch2;
  int ndrop = 0, keep = c2end;
  for (int p = end - 1; p >= c2end; p--) {
    double a = weights[ord[p]];
    if (u - a > rho + feastol) {
      u -= a;
      drop[ndrop++] = ord[p];
      ord[p] = -1;
    }
  }
  for (int p = c2end; p < end; p++)
    if (ord[p] >= 0) ord[keep++] = ord[p];
  for (int q = ndrop - 1; q >= 0; q--) ord[keep++] = drop[q];
  int c1end = end - ndrop;
  int64_t c1 = c1end - c2end;

  // The lifting costs about (cover end) x items table updates; beyond 1e9
  // the row is not worth it. The table itself starts small and grows as
  // the coefficient sums need, up to the cap.
  if (static_cast<double>(c1end) * k > 1e9) return 0;
  LiftTable tab(env);
  if (!tab.init(std::min<int64_t>(std::min(n, k), LIFT_TABLE_CAP - 1) + 1)) return 0;
  charge(counter, static_cast<double>(tab.len));
  if (!tab.reach(c1)) return 0;

  // The cover inequality sum_{C1} y <= |C1| - 1.
  int cnt = 0;
  int64_t L = c1 - 1;
  for (int p = c2end; p < c1end; p++) {
    int j = ord[p];
    int64_t have = p - c2end + 1;
    for (int64_t v = have; v >= 1; v--) tab.T[v] = std::min(tab.T[v], tab.T[v - 1] + weights[j]);
    cutind[cnt] = j;
    cutval[cnt++] = 1.0;
  }
  charge(counter, static_cast<double>(c1 * (c1 + 1)));
  int64_t top = c1;

  // Items above zero, lifted up at the residual capacity.
  int fend = c1end;
  double lhs = 0.0;
  for (int p = c2end; p < c1end; p++) lhs += points[ord[p]];
  while (fend < k && points[ord[fend]] >= inttol) {
    int j = ord[fend++];
    int64_t alpha = uplift(tab, L, weights[j], rho, feastol, counter);
    charge(counter, 7.0);
    if (alpha == 0) continue;
    if (!tab.reach(top + alpha)) return 0;
    top += alpha;
    tab.add(top, alpha, weights[j], counter);
    cutind[cnt] = j;
    cutval[cnt++] = static_cast<double>(alpha);
    lhs += static_cast<double>(alpha) * points[j];
  }
  if (lhs < static_cast<double>(L) + 0.01) return 0;

  // Items at one, lifted down (by increasing tie weight when given).
  if (tieweights && c2end > 1) sortidxdbl(c2end, tieweights, ord);
  for (int p = 0; p < c2end; p++) {
    int j = ord[p];
    rho += weights[j];
    int64_t v = top;
    while (v > 0 && !(tab.T[v] <= rho + feastol)) v--;
    charge(counter, static_cast<double>(top - v + 1));
    int64_t alpha = std::max<int64_t>(v - L, 0);
    if (alpha == 0) continue;
    if (!tab.reach(top + alpha)) return 0;
    L += alpha;
    top += alpha;
    tab.add(top, alpha, weights[j], counter);
    cutind[cnt] = j;
    cutval[cnt++] = static_cast<double>(alpha);
  }

  // Items at zero, lifted up at the full capacity with the table top at L.
  int rcount = k - fend;
  if (tieweights && rcount > 1) sortidxdbl(rcount, tieweights, ord + fend);
  if (rcount > 0 && !tab.reach(L)) return 0;
  for (int p = fend; p < k; p++) {
    int j = ord[p];
    int64_t alpha = uplift(tab, L, weights[j], b, feastol, counter);
    charge(counter, 3.0);
    if (alpha == 0) continue;
    tab.add(L, alpha, weights[j], counter);
    cutind[cnt] = j;
    cutval[cnt++] = static_cast<double>(alpha);
  }

  // Back to the columns: alpha (1 - x) = alpha - alpha x.
  double rhs = static_cast<double>(L);
  for (int q = 0; q < cnt; q++)
    if (compl_[cutind[q]]) {
      rhs -= cutval[q];
      cutval[q] = -cutval[q];
    }
  *cutcnt = cnt;
  *cutrhs = rhs;
  return 0;
}

}  // namespace tvk
