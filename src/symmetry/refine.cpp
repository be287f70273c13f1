// Colour refinement of rows and columns into equitable classes.
//
// The refinement sweeps: every sweep hashes each column over the current
// row classes and splits the column classes by hash, then does the same for
// the rows over the new column classes, until a sweep changes no class
// count. Hash sums of integer keys times random class values agree for
// equal coefficient sums and differ for different ones with high
// probability; the verification on the real coefficients catches the rare
// collision, after which the sweeps go on with fresh random values.
#include "symmetry/refine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double TOL = 1e-9;
constexpr double POLLWORK = 1e7;
constexpr int RETRIES = 2;

template <class T> using Buf = EnvBuf<T>;

// v on a grid of 10 mantissa bits: mode 1 up, -1 down, 0 to nearest.
double roundbits(double v, int mode) {
  int e = 0;
  double t = std::frexp(v, &e) * 2048.0;  // |frexp| in [0.5, 1): 1024 x a value in [1, 2)
  t = mode > 0 ? std::ceil(t) : (mode < 0 ? std::floor(t) : std::nearbyint(t));
  return std::ldexp(t / 1024.0, e - 1);
}

uint64_t draw64(RandState *r) {
  uint64_t hi = static_cast<uint64_t>(randint(r));
  uint64_t lo = static_cast<uint64_t>(randint(r));
  return hi * 4294967296ull + lo;
}

// One side (rows or columns) of the partition. Removed items take no part
// in any sum; removed and pinned items sit in classes of their own.
struct Side {
  int count = 0;
  int classes = 0;  // numbered 0 .. classes - 1
  int removed = 0;
  int pinned = 0;
  Buf<int> cls;
  Buf<char> gone;   // 1: removed
  Buf<int> perm;    // sort work
  Buf<int> fresh;   // new ids by sorted position
  Buf<uint64_t> hash;
  Buf<uint64_t> rnd;  // random value per class

  bool make(Env *env, int n) {
    count = n;
    return cls.make(env, n) && gone.make(env, n) && perm.make(env, n) && fresh.make(env, n) &&
           hash.make(env, n) && rnd.make(env, n);
  }
  int live() const { return count - removed - pinned; }
  int liveclasses() const { return classes - removed - pinned; }
  // Classes of the items that are not removed.
  int keptclasses() const { return classes - removed; }
  int kept() const { return count - removed; }
};

struct Refiner {
  Env *env = nullptr;
  WorkCounter *counter = nullptr;
  int n = 0, m = 0;
  double startwork = 0.0, lastpoll = 0.0, budget = 1e100, ratio = 1.1;
  int approx = 0;
  const double *qdiag = nullptr, *lb = nullptr, *ub = nullptr;
  const char *sense = nullptr;
  Buf<double> cost, rhs;  // rounded in approx mode
  Buf<int64_t> cbeg, rbeg;
  Buf<int> cind, rind;
  Buf<double> cval, rval;
  Buf<int64_t> ckey, rkey;
  Side col, row;
  RandState rs{};

  void addwork(double w) {
    if (counter) counter->work += w;
  }
  bool budgetspent() const { return counter && budget < 1e100 && counter->work - startwork > budget; }
  int poll(bool force) {
    double w = counter ? counter->work : 0.0;
    if (!force && w - lastpoll < POLLWORK) return 0;
    lastpoll = w;
    return checklimits(env, counter);
  }
  // The ratio test: too few items per class to be worth going on.
  bool giveup(const Side &s) const { return s.live() <= ratio * s.liveclasses(); }

  // Splits every class of the side by a per-item key into runs that
  // same(first of run, value) accepts, the runs in ascending key order.
  // New ids follow the sorted order. Returns 1 when the class count grew.
  template <class K, class Same> int split(Side &s, const K *key, Same same) {
    int *p = s.perm.get(), *f = s.fresh.get(), *c = s.cls.get();
    for (int i = 0; i < s.count; i++) p[i] = i;
    std::sort(p, p + s.count, [&](int a, int b) {
      if (c[a] != c[b]) return c[a] < c[b];
      if (key[a] != key[b]) return key[a] < key[b];
      return a < b;
    });
    addwork(2.0 * s.count);
    int old = s.classes, next = -1, runclass = -1;
    K first{};
    for (int t = 0; t < s.count; t++) {
      int i = p[t];
      if (t == 0 || c[i] != runclass || !same(first, key[i])) {
        next++;
        runclass = c[i];
        first = key[i];
      }
      f[t] = next;
    }
    for (int t = 0; t < s.count; t++) c[p[t]] = f[t];
    s.classes = next + 1;
    return s.classes != old ? 1 : 0;
  }
  int splitdbl(Side &s, const double *key) {
    if (!key) return 0;
    return split(s, key, [](double a, double b) { return std::fabs(b - a) <= TOL; });
  }
  int splithash(Side &s) {
    return split(s, s.hash.get(), [](uint64_t a, uint64_t b) { return a == b; });
  }

  void drawrandom(Side &s) {
    for (int k = 0; k < s.classes; k++) s.rnd[k] = draw64(&rs);
  }

  // Hash of every item of one side over the classes of the other.
  static void hashside(Side &s, const Side &other, const int64_t *beg, const int *ind, const int64_t *key) {
    for (int i = 0; i < s.count; i++) {
      uint64_t h = 0;
      if (!s.gone[i]) {
        for (int64_t e = beg[i]; e < beg[i + 1]; e++) {
          int k = ind[e];
          if (other.gone[k]) continue;
          h += static_cast<uint64_t>(key[e]) * other.rnd[other.cls[k]];
        }
      }
      s.hash[i] = h;
    }
  }

  int setup(const int64_t *colbeg, const int *colentries, const int *rowind, const double *values,
            const double *costin, const double *rhsin);
  int initialrows(const int *rowstat);
  int initialcols(const int *colstat, const char *vtype, const uint32_t *colflags);
  bool verifyside(const Side &s, const Side &other, const int64_t *beg, const int *ind, const double *val,
                  double *acc, double *acc2, int *list, int *list2, char *mark, int *ref,
                  bool (*sameitem)(const Refiner &, int, int));
  bool verify();
};

// Gap-free column-wise and row-wise copies with their keys, and the rounded
// right-hand sides and costs.
int Refiner::setup(const int64_t *colbeg, const int *colentries, const int *rowind, const double *values,
                   const double *costin, const double *rhsin) {
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz += colentries ? colentries[j] : colbeg[j + 1] - colbeg[j];
  if (!cbeg.make(env, n + 1) || !cind.make(env, nz) || !cval.make(env, nz) || !ckey.make(env, nz) ||
      !rbeg.make(env, m + 1) || !rind.make(env, nz) || !rval.make(env, nz) || !rkey.make(env, nz) ||
      !cost.make(env, n) || !rhs.make(env, m))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t k = 0;
  for (int j = 0; j < n; j++) {
    cbeg[j] = k;
    int64_t len = colentries ? colentries[j] : colbeg[j + 1] - colbeg[j];
    for (int64_t e = colbeg[j]; e < colbeg[j] + len; e++, k++) {
      cind[k] = rowind[e];
      cval[k] = values[e];
    }
  }
  cbeg[n] = k;
  if (int rc = coefintkeys(env, nz, cval.get(), ckey.get(), nullptr)) return rc;
  for (int64_t e = 0; e < nz; e++) rbeg[cind[e] + 1]++;
  for (int i = 0; i < m; i++) rbeg[i + 1] += rbeg[i];
  Buf<int64_t> fill;
  if (!fill.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) fill[i] = rbeg[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++) {
      int64_t t = fill[cind[e]]++;
      rind[t] = j;
      rval[t] = cval[e];
      rkey[t] = ckey[e];
    }
  addwork(4.0 * static_cast<double>(nz) + 2.0 * (n + m));
  for (int j = 0; j < n; j++) {
    double c = costin ? costin[j] : 0.0;
    bool lo = lb[j] > -1e30, up = ub[j] < 1e30;
    if (approx && (lo || up) && std::fabs(c) > 2.5e-10) c = roundbits(c, lo && up ? 0 : (lo ? 1 : -1));
    cost[j] = c;
  }
  for (int i = 0; i < m; i++) {
    double b = rhsin[i];
    if (approx && sense[i] != '=' && std::fabs(b) > 2.5e-10) b = roundbits(b, 1);
    rhs[i] = b;
  }
  return 0;
}

// Equality rows in one class, inequality rows in another, removed rows
// alone; then split by right-hand side.
int Refiner::initialrows(const int *rowstat) {
  int next = 2;
  for (int i = 0; i < m; i++) {
    if (rowstat && rowstat[i] < 0) {
      row.gone[i] = 1;
      row.removed++;
      row.cls[i] = next++;
    } else {
      row.cls[i] = sense[i] == '=' ? 0 : 1;
    }
  }
  row.classes = next;
  addwork(3.0 * m);
  // Drop the ids of kinds without rows: a split renumbers densely.
  splitdbl(row, rhs.get());
  return giveup(row) ? 1 : 0;
}

// Continuous live columns in one class; removed, excluded and integer
// columns alone (the integer phase that would let integer columns with
// disjoint supports share a class is not part of this refinement).
int Refiner::initialcols(const int *colstat, const char *vtype, const uint32_t *colflags) {
  int next = 1;
  for (int j = 0; j < n; j++) {
    bool removed = colstat && colstat[j] < 0;
    bool alone = removed || (colflags && colflags[j]) || (vtype && vtype[j] != 'C');
    if (removed) {
      col.gone[j] = 1;
      col.removed++;
    } else if (alone) {
      col.pinned++;
    }
    col.cls[j] = alone ? next++ : 0;
  }
  col.classes = next;
  addwork(4.0 * n);
  split(col, col.cls.get(), [](int a, int b) { return a == b; });  // dense ids
  if (col.live() <= 1) return 1;
  const double *keys[] = {cost.get(), qdiag, lb, ub};
  for (const double *key : keys) {
    splitdbl(col, key);
    if (giveup(col)) return 1;
  }
  return 0;
}

bool samerow(const Refiner &r, int a, int b) {
  bool ea = r.sense[a] == '=', eb = r.sense[b] == '=';
  return ea == eb && std::fabs(r.rhs[a] - r.rhs[b]) <= TOL;
}

bool samecol(const Refiner &r, int a, int b) {
  auto near = [](double x, double y) { return x == y || std::fabs(x - y) <= TOL; };
  return near(r.cost[a], r.cost[b]) && (!r.qdiag || near(r.qdiag[a], r.qdiag[b])) && near(r.lb[a], r.lb[b]) &&
         near(r.ub[a], r.ub[b]);
}

// Every item of a class against the class's first item: the same data and,
// per class of the other side, the same coefficient sum.
bool Refiner::verifyside(const Side &s, const Side &other, const int64_t *beg, const int *ind, const double *val,
                         double *acc, double *acc2, int *list, int *list2, char *mark, int *ref,
                         bool (*sameitem)(const Refiner &, int, int)) {
  for (int k = 0; k < s.classes; k++) ref[k] = -1;
  for (int i = 0; i < s.count; i++)
    if (ref[s.cls[i]] < 0) ref[s.cls[i]] = i;
  // Sums of item i per class of the other side into a, the classes listed
  // in l and flagged with bit in mark.
  auto sums = [&](int i, double *a, int *l, int *len, char bit) {
    *len = 0;
    for (int64_t e = beg[i]; e < beg[i + 1]; e++) {
      int k = ind[e];
      if (other.gone[k]) continue;
      int c = other.cls[k];
      if (!(mark[c] & bit)) {
        mark[c] = static_cast<char>(mark[c] | bit);
        l[(*len)++] = c;
      }
      a[c] += val[e];
    }
    addwork(4.0 * static_cast<double>(beg[i + 1] - beg[i]));
  };
  bool ok = true;
  int cached = -1, n1 = 0;
  for (int i = 0; i < s.count && ok; i++) {
    int r = ref[s.cls[i]];
    if (r == i || s.gone[i]) continue;
    if (!sameitem(*this, r, i)) {
      ok = false;
      break;
    }
    if (cached != r) {
      for (int t = 0; t < n1; t++) {
        acc[list[t]] = 0.0;
        mark[list[t]] = static_cast<char>(mark[list[t]] & ~1);
      }
      sums(r, acc, list, &n1, 1);
      cached = r;
    }
    int n2 = 0;
    sums(i, acc2, list2, &n2, 2);
    for (int t = 0; t < n1 && ok; t++) {
      int c = list[t];
      ok = std::fabs(acc[c] - acc2[c]) <= TOL * std::max(1.0, std::fabs(acc[c]));
    }
    for (int t = 0; t < n2 && ok; t++) {
      int c = list2[t];
      ok = std::fabs(acc[c] - acc2[c]) <= TOL * std::max(1.0, std::fabs(acc[c]));
    }
    for (int t = 0; t < n2; t++) {
      acc2[list2[t]] = 0.0;
      mark[list2[t]] = static_cast<char>(mark[list2[t]] & ~2);
    }
  }
  for (int t = 0; t < n1; t++) {
    acc[list[t]] = 0.0;
    mark[list[t]] = static_cast<char>(mark[list[t]] & ~1);
  }
  return ok;
}

bool Refiner::verify() {
  int big = std::max(n, m);
  Buf<double> acc, acc2;
  Buf<int> list, list2, ref;
  Buf<char> mark;
  // Out of memory here counts as a failed verification: no reduction.
  if (!acc.make(env, big) || !acc2.make(env, big) || !list.make(env, big) || !list2.make(env, big) ||
      !ref.make(env, big) || !mark.make(env, big))
    return false;
  return verifyside(row, col, rbeg.get(), rind.get(), rval.get(), acc.get(), acc2.get(), list.get(), list2.get(),
                    mark.get(), ref.get(), samerow) &&
         verifyside(col, row, cbeg.get(), cind.get(), cval.get(), acc.get(), acc2.get(), list.get(), list2.get(),
                    mark.get(), ref.get(), samecol);
}

// A partition small enough to be worth taking even unverified, and to be
// verified early: many rows per row class and few classes.
bool smallpartition(const Side &col, const Side &row) {
  return 20.0 * row.liveclasses() <= row.live() && col.keptclasses() <= 100 && row.liveclasses() <= 100 &&
         20.0 * col.keptclasses() <= col.kept();
}

// Classes renumbered in the order of their smallest member, and the items
// grouped by class, members ascending.
int numberclasses(Env *env, Side &s, int **clsout, int **orderout) {
  Buf<int> id, start, order;
  if (!id.make(env, s.classes) || !start.make(env, s.classes + 1) || !order.make(env, s.count))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < s.classes; k++) id[k] = -1;
  int next = 0;
  for (int i = 0; i < s.count; i++) {
    int &v = id[s.cls[i]];
    if (v < 0) v = next++;
    s.cls[i] = v;
    start[v + 1]++;
  }
  for (int k = 0; k < s.classes; k++) start[k + 1] += start[k];
  for (int i = 0; i < s.count; i++) order[start[s.cls[i]]++] = i;
  if (orderout) *orderout = order.release();
  if (clsout) *clsout = s.cls.release();
  return 0;
}

}  // namespace

int coefintkeys(Env *env, int64_t n, const double *values, int64_t *keys, double *scale) {
  bool integral = true;
  double largest = 0.0;
  for (int64_t k = 0; k < n; k++) {
    double a = std::fabs(values[k]);
    largest = std::max(largest, a);
    if (std::fabs(a - std::nearbyint(a)) > TOL) integral = false;
  }
  double s = 1.0;
  if (!integral) {
    Buf<double> mags;
    if (!mags.make(env, n)) return TVK_ERROR_OUT_OF_MEMORY;
    int64_t d = 0;
    for (int64_t k = 0; k < n; k++)
      if (values[k] != 0.0) mags[d++] = std::fabs(values[k]);
    std::sort(mags.get(), mags.get() + d);
    int64_t u = 0;
    for (int64_t k = 0; k < d; k++)
      if (u == 0 || mags[k] - mags[u - 1] > TOL) mags[u++] = mags[k];
    double g = u > 99999 ? 0.0 : gcddblvec(static_cast<int>(u), mags.get());
    s = g > 0.0 && g < 1e100 ? 1.0 / g : std::ldexp(1.0, 48) / largest;
  }
  if (scale) *scale = s;
  uint64_t any = 0;
  for (int64_t k = 0; k < n; k++) {
    double t = std::nearbyint(s * values[k]);
    int64_t key = t >= 9.2e18 ? INT64_MAX : (t <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(t));
    keys[k] = key;
    any |= static_cast<uint64_t>(key);
  }
  if (any && !(any & 1)) {
    int64_t div = int64_t{1} << __builtin_ctzll(any);
    for (int64_t k = 0; k < n; k++) keys[k] /= div;
  }
  return 0;
}

int refinesymmclasses(Env *env, PresolveModel *, int ncols, int nrows, const int64_t *colbeg, const int *colentries,
                      const int *rowind, const double *values, double ratio, double budget, const double *cost,
                      const double *qdiag, const double *lb, const double *ub, const double *rhs, const char *sense,
                      const int *colstat, const int *rowstat, const char *vtype, const uint32_t *colflags,
                      int approx, int maxiters, int checkiter, int *ncolclasses, int **colclass, int **colorder,
                      int *nrowclasses, int **rowclass, int **roworder, int *outcome, WorkCounter *counter) {
  if (outcome) *outcome = SYMM_NONE;
  if (ncolclasses) *ncolclasses = 0;
  if (nrowclasses) *nrowclasses = 0;
  if (colclass) *colclass = nullptr;
  if (colorder) *colorder = nullptr;
  if (rowclass) *rowclass = nullptr;
  if (roworder) *roworder = nullptr;
  Refiner r;
  r.env = env;
  r.counter = counter;
  r.n = ncols;
  r.m = nrows;
  r.startwork = r.lastpoll = counter ? counter->work : 0.0;
  r.budget = budget;
  r.ratio = ratio;
  r.approx = approx;
  r.qdiag = qdiag;
  r.lb = lb;
  r.ub = ub;
  r.sense = sense;
  r.rs.state = 20090626;
  if (ncols <= 0 || nrows <= 0) return 0;
  if (!r.col.make(env, ncols) || !r.row.make(env, nrows)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = r.poll(true)) return rc;
  if (int rc = r.setup(colbeg, colentries, rowind, values, cost, rhs)) return rc;
  if (r.initialrows(rowstat) || r.initialcols(colstat, vtype, colflags)) return 0;

  int result = SYMM_UNVERIFIED, retries = RETRIES, iter = 0;
  bool stable = false, done = false;
  while (!done) {
    stable = false;
    while (iter < maxiters) {
      if (int rc = r.poll(iter == 0)) return rc;
      int changed = 0;
      r.drawrandom(r.row);
      r.hashside(r.col, r.row, r.cbeg.get(), r.cind.get(), r.ckey.get());
      r.addwork(4.0 * static_cast<double>(r.cbeg[ncols]));
      changed |= r.splithash(r.col);
      if (r.giveup(r.col)) return 0;
      r.drawrandom(r.col);
      r.hashside(r.row, r.col, r.rbeg.get(), r.rind.get(), r.rkey.get());
      r.addwork(4.0 * static_cast<double>(r.rbeg[nrows]));
      changed |= r.splithash(r.row);
      if (r.giveup(r.row)) return 0;
      iter++;
      if (!changed) {
        stable = true;
        break;
      }
      if (checkiter > 0 && iter == checkiter && smallpartition(r.col, r.row) && r.verify()) {
        stable = true;
        break;
      }
      if (r.budgetspent()) break;
    }
    if (r.col.liveclasses() >= r.col.live()) return 0;  // every column alone
    if (r.verify()) {
      bool fifth = 5.0 * r.col.keptclasses() < r.col.kept() && 5.0 * r.row.liveclasses() < r.row.live();
      result = fifth ? SYMM_VERIFIED_SMALL : SYMM_VERIFIED;
      done = true;
    } else if ((env && env->TORV_PAR_PRESYMMPASSES > 0) || smallpartition(r.col, r.row)) {
      result = SYMM_UNVERIFIED_SMALL;
      done = true;
    } else if (stable && iter < maxiters - 1 && retries > 0) {
      retries--;  // the next sweeps draw fresh random values
    } else {
      if (outcome) *outcome = SYMM_UNVERIFIED;
      return 0;
    }
  }
  int ncc = r.col.classes, nrc = r.row.classes;
  int *cc = nullptr, *co = nullptr, *rc_ = nullptr, *ro = nullptr;
  int rc = numberclasses(env, r.col, &cc, &co);
  if (!rc) rc = numberclasses(env, r.row, &rc_, &ro);
  if (rc) {
    envfree(env, cc);
    envfree(env, co);
    return rc;
  }
  if (ncolclasses) *ncolclasses = ncc;
  if (nrowclasses) *nrowclasses = nrc;
  auto hand = [env](int *p, int **out) {
    if (out) *out = p;
    else envfree(env, p);
  };
  hand(cc, colclass);
  hand(co, colorder);
  hand(rc_, rowclass);
  hand(ro, roworder);
  if (outcome) *outcome = result;
  return 0;
}

}  // namespace tvk
