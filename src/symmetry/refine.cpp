// Colour refinement of rows and columns into equitable classes.
//
// Every class carries a random 64-bit value and every item a hash: the sum
// of its integer coefficient keys times the values of its neighbours'
// classes. Each round pops the column classes queued for a look, splits
// those whose members' hashes differ, then does the same for the rows. A
// split touches only the entries of the members that change class: their
// neighbours' hashes move by (new value - old value) x key, and the
// neighbours' classes are queued. Equal coefficient sums give equal hashes
// and different ones differ with high probability; the verification on the
// real coefficients catches the rare collision, after which the rounds go
// on with fresh random values.
//
// Integer columns of one class must be interchangeable in an integer
// solution too: after a round that changed nothing, a class with members
// sharing a row is split, and a class with two members in one block (rows
// joined through any column, continuous ones included) falls apart into
// singletons; then the rounds go on.
#include "symmetry/refine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/envbuf.h"
#include "runtime/idxstack.h"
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

// The values the refinement compares: in approx mode the right-hand side
// of an inequality and the cost of a column with a finite bound go on the
// grid of 10 mantissa bits.
double comparedcost(double c, double lb, double ub, int approx) {
  bool lo = lb > -1e30, up = ub < 1e30;
  if (approx && (lo || up) && std::fabs(c) > 2.5e-10) c = roundbits(c, lo && up ? 0 : (lo ? 1 : -1));
  return c;
}

double comparedrhs(double b, char sense, int approx) {
  if (approx && sense != '=' && std::fabs(b) > 2.5e-10) b = roundbits(b, 1);
  return b;
}

// Whether the compared values are the values themselves.
bool unrounded(int n, int m, const double *cost, const double *lb, const double *ub, const double *rhs,
               const char *sense, int approx) {
  if (!approx) return true;
  for (int j = 0; j < n; j++) {
    double c = cost ? cost[j] : 0.0;
    if (comparedcost(c, lb[j], ub[j], approx) != c) return false;
  }
  for (int i = 0; i < m; i++)
    if (comparedrhs(rhs[i], sense[i], approx) != rhs[i]) return false;
  return true;
}

// The point of a recorded run at which a run with these limits on the same
// data ends with outcome 0, or -1 when it would leave the recorded path
// first: stopped by its iteration limit or budget, or verifying early.
int replaypoint(const RefineMemo &memo, double ratio, int maxiters, double budget, int checkiter) {
  for (int k = 0; k < memo.npoints; k++) {
    const RefineMemo::Point &p = memo.points[k];
    if (p.kind == RefineMemo::EXIT) return k;
    if (p.kind == RefineMemo::RATIO) {
      if (p.live <= ratio * p.classes) return k;
      continue;
    }
    if (checkiter > 0 && p.iter == checkiter && p.small) return -1;
    if (budget < 1e100 && p.work > budget) return -1;
    if (p.iter >= maxiters) return -1;
  }
  return -1;
}

uint64_t draw64(RandState *r) {
  uint64_t hi = static_cast<uint64_t>(randint(r));
  uint64_t lo = static_cast<uint64_t>(randint(r));
  return hi * 4294967296ull + lo;
}

// A sort key with its item: sorting these pairs keeps the keys next to the
// items instead of reaching into the key array for every comparison.
template <class K> struct KeyItem {
  K key;
  int item;
};

template <class K> void sortkeyitems(KeyItem<K> *a, int len) {
  std::sort(a, a + len, [](const KeyItem<K> &x, const KeyItem<K> &y) {
    return x.key != y.key ? x.key < y.key : x.item < y.item;
  });
}

// The sort work of one class, by a real key or by a 64-bit one: the two
// sorts never run at once, so one buffer serves both.
struct SortItem {
  union {
    double d;
    uint64_t u;
  } key;
  int item;
};

void sortreal(SortItem *a, int len) {
  std::sort(a, a + len, [](const SortItem &x, const SortItem &y) {
    return x.key.d != y.key.d ? x.key.d < y.key.d : x.item < y.item;
  });
}

void sortbits(SortItem *a, int len) {
  std::sort(a, a + len, [](const SortItem &x, const SortItem &y) {
    return x.key.u != y.key.u ? x.key.u < y.key.u : x.item < y.item;
  });
}

// Order-keeping image of an int key among the unsigned 64-bit ones.
inline uint64_t ordkey(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)) ^ (uint64_t{1} << 63); }
inline uint64_t ordkey(uint64_t v) { return v; }

// One side (rows or columns) of the partition. Removed items take no part
// in any sum; removed and pinned items sit in classes of their own. The
// whole-side sort work (perm, fresh, first) exists only while classes are
// split by plain keys; the hashes and random values only once the hashing
// starts.
struct Side {
  int count = 0;
  int classes = 0;  // numbered 0 .. classes - 1
  int removed = 0;
  int pinned = 0;
  Buf<int> cls;
  Buf<char> gone;   // 1: removed
  Buf<int> perm;    // sort work
  Buf<int> fresh;   // fill positions by class
  Buf<int> first;   // first position of each class in perm, and the end
  Buf<uint64_t> hash;
  Buf<uint64_t> rnd;  // random value per class

  bool make(Env *env, int n) {
    count = n;
    return cls.make(env, n) && gone.make(env, n) && makesortwork(env);
  }
  bool makesortwork(Env *env) {
    return perm.make(env, count) && fresh.make(env, count) && first.make(env, int64_t{count} + 1);
  }
  void freesortwork(Env *env) {
    perm.adopt(env, nullptr);
    fresh.adopt(env, nullptr);
    first.adopt(env, nullptr);
  }
  bool makehashes(Env *env) { return hash.make(env, count) && rnd.make(env, count); }
  int live() const { return count - removed - pinned; }
  int liveclasses() const { return classes - removed - pinned; }
  // Classes of the items that are not removed.
  int keptclasses() const { return classes - removed; }
  int kept() const { return count - removed; }
};

// The integer coefficient keys of one copy of the matrix: 32-bit when every
// key fits, which halves their memory and what the hashing reads.
struct Keys {
  Buf<int32_t> narrow;
  Buf<int64_t> wide;
  bool small = false;
  int64_t operator[](int64_t e) const { return small ? narrow[e] : wide[e]; }
  // f(keys) with the keys' own type.
  template <class F> void visit(F f) const {
    if (small) f(narrow.get());
    else f(wide.get());
  }
  bool make(Env *env, int64_t nz, bool fits) {
    small = fits;
    return fits ? narrow.make(env, nz) : wide.make(env, nz);
  }
};

// A work stack of class ids freed on every way out.
struct Stack {
  Env *env = nullptr;
  IndexStack *s = nullptr;
  ~Stack() { stackfree(env, &s); }
  int make(Env *e, int n) {
    env = e;
    stackfree(env, &s);
    return stacknew(env, 0, n > 0 ? n : 1, &s, nullptr);
  }
  void push(int v) { stackpush(s, v); }
  int pop() { return stackpop(s); }
  void block(int v) { stackblock(s, v); }
  void unblock(int v) { stackunblock(s, v); }
  void clear() {
    stackclear(s, nullptr);
    for (int v = s->lo; v < s->hi; v++) stackunblock(s, v);
  }
};

// The class layout of one side for the incremental refinement: class k
// holds order[start[k] .. start[k] + size[k]).
struct Layout {
  Buf<int> order, start, size;
  bool make(Env *env, int n) { return order.make(env, n) && start.make(env, n) && size.make(env, n); }
};

struct Refiner {
  Env *env = nullptr;
  PresolveModel *presolve = nullptr;
  WorkCounter *counter = nullptr;
  int n = 0, m = 0;
  double startwork = 0.0, lastpoll = 0.0, budget = 1e100, ratio = 1.1;
  int approx = 0;
  const double *qdiag = nullptr, *lb = nullptr, *ub = nullptr;
  const char *sense = nullptr;
  // The compared costs and right-hand sides: the caller's arrays, or
  // rounded copies in approx mode (and zero costs when none are given).
  const double *cost = nullptr, *rhs = nullptr;
  Buf<double> owncost, ownrhs;
  Buf<int64_t> cbeg, rbeg;
  Buf<int> cind, rind;
  Buf<double> cval, rval;
  Keys ckey, rkey;
  Side col, row;
  Layout clay, rlay;
  Stack cstack, rstack;   // classes to examine
  Stack istack;           // integer column classes still to test
  Stack prow, pcol;       // the integer phase's row and column classes
  Buf<char> isint;        // per column: live integer column
  Buf<char> accepted;     // per column class: integer class with disjoint supports
  Buf<uint64_t> sig;      // per column: bit r mod 64 of each row r
  Buf<uint64_t> splitkey; // per column: key of a forced split
  int nint = 0;           // live integer columns
  bool intphase = false;  // the model has integer columns in classes with others
  RandState rs{};

  void addwork(double w) {
    if (counter) counter->work += w;
  }
  bool budgetspent() const { return counter && budget < 1e100 && counter->work - startwork > budget; }
  // The limits, and for a presolve caller its progress line, callback and
  // stop test: -1 when presolve asks to stop (its step limit went to -1).
  int poll(bool force) {
    double w = counter ? counter->work : 0.0;
    if (!force && w - lastpoll < POLLWORK) return 0;
    lastpoll = w;
    if (!presolve) return checklimits(env, counter);
    int rc = presolveprogress(env, presolve);
    if (!rc) rc = presolvecheck(env, presolve, nullptr);
    if (presolve->steplimit < 0) return -1;
    return rc;
  }
  // The ratio test: too few items per class to be worth going on.
  bool giveup(const Side &s) {
    mark(RefineMemo::RATIO, s.live(), s.liveclasses());
    return s.live() <= ratio * s.liveclasses();
  }
  // A point of the run for a later refinement of the same data: a ratio
  // test, an unconditional end, or the end of a sweep.
  RefineMemo *rec = nullptr;
  void mark(char kind, int live, int classes, int iter = 0, bool small = false) {
    if (!rec) return;
    if (rec->npoints >= RefineMemo::MAXPOINTS) {
      rec = nullptr;  // too long to keep: nothing recorded
      return;
    }
    double w = counter ? counter->work - startwork : 0.0;
    rec->points[rec->npoints++] = {w, live, classes, iter, kind, static_cast<char>(small ? 1 : 0)};
  }

  // Splits every class of the side by a per-item key into runs that
  // same(first of run, value) accepts, the runs in ascending key order.
  // New ids follow the classes in id order and, within a class, the runs.
  // Only a class whose keys do not all pass same() against its smallest
  // key is sorted. Returns 1 when the class count grew, -1 when the sort
  // work cannot be had.
  template <class K, class Same> int split(Side &s, const K *key, Same same) {
    int *p = s.perm.get(), *f = s.fresh.get(), *c = s.cls.get(), *st = s.first.get();
    int old = s.classes;
    for (int k = 0; k <= old; k++) st[k] = 0;
    for (int i = 0; i < s.count; i++) st[c[i] + 1]++;
    for (int k = 0; k < old; k++) {
      st[k + 1] += st[k];
      f[k] = st[k];
    }
    for (int i = 0; i < s.count; i++) p[f[c[i]]++] = i;
    addwork(2.0 * s.count);
    int next = 0;
    for (int k = 0; k < old; k++) {
      int b = st[k], e = st[k + 1];
      if (e - b <= 1) {
        if (e > b) c[p[b]] = next++;
        continue;
      }
      K low = key[p[b]];
      for (int t = b + 1; t < e; t++)
        if (key[p[t]] < low) low = key[p[t]];
      bool one = true;
      for (int t = b; t < e && one; t++) one = same(low, key[p[t]]);
      if (one) {
        for (int t = b; t < e; t++) c[p[t]] = next;
        next++;
        continue;
      }
      if constexpr (std::is_same_v<K, double>) {
        int runs = e - b >= GROUPMIN ? groupbyvalue(p + b, e - b, key, f, same, c, next) : 0;
        if (runs > 0) {
          next += runs;
          continue;
        }
      }
      if (!sortwork(e - b)) return -1;
      SortItem *buf = sorted.get();
      for (int t = b; t < e; t++) {
        int i = p[t];
        if constexpr (std::is_same_v<K, double>) buf[t - b].key.d = key[i];
        else buf[t - b].key.u = ordkey(key[i]);
        buf[t - b].item = i;
      }
      if constexpr (std::is_same_v<K, double>) sortreal(buf, e - b);
      else sortbits(buf, e - b);
      K firstkey = key[buf[0].item];
      c[buf[0].item] = next;
      for (int t = 1; t < e - b; t++) {
        int i = buf[t].item;
        if (!same(firstkey, key[i])) {
          next++;
          firstkey = key[i];
        }
        c[i] = next;
      }
      next++;
    }
    s.classes = next;
    return s.classes != old ? 1 : 0;
  }
  // Sort work of one class, shared by both sides: sorted holds (key, item)
  // pairs, slotwork and outwork the per-member work of grouphashes. They
  // grow to the class at hand; once the hashing starts no class grows, so
  // they are then sized once to the largest class.
  Buf<SortItem> sorted;
  Buf<int> slotwork, outwork;
  int sortcap = 0, groupcap = 0;
  bool sortwork(int len) {
    if (len <= sortcap) return true;
    sortcap = 0;
    if (!sorted.make(env, len)) return false;
    sortcap = len;
    return true;
  }
  bool groupwork(int len) {
    if (len <= groupcap) return true;
    groupcap = 0;
    if (!slotwork.make(env, len) || !outwork.make(env, len)) return false;
    groupcap = len;
    return true;
  }
  // The distinct values of one class in a small open-addressing table, for
  // classes with few of them: the runs then follow from the sorted distinct
  // values alone.
  static constexpr int GROUPMIN = 256, GROUPCAP = 4096, GROUPSIZE = 8192;
  Buf<uint64_t> gbits;
  Buf<int> gstamp, grun;
  Buf<KeyItem<double>> gvals;
  int ggen = 0;
  bool makegroups() {
    return gbits.make(env, GROUPSIZE) && gstamp.make(env, GROUPSIZE) && grun.make(env, GROUPSIZE) &&
           gvals.make(env, GROUPCAP) && hvals.make(env, GROUPCAP) && hcount.make(env, GROUPCAP);
  }
  // Gives the len members mem[] the ids first + their run among the values,
  // the runs as the sorted path makes them; slot[] is work space. The number
  // of runs, or 0 when the class has too many distinct values (or a NaN).
  // Empties the table of distinct values for the next class.
  void newgroups() {
    if (++ggen == INT32_MAX) {
      for (int h = 0; h < GROUPSIZE; h++) gstamp[h] = 0;
      ggen = 1;
    }
  }
  // The slot of value v in the table, entered when new (*fresh set) while
  // fewer than GROUPCAP values are held (nd); -1 when it would be one more.
  int groupslot(uint64_t v, int nd, bool *fresh) {
    int h = static_cast<int>((v * 0x9E3779B97F4A7C15ull) >> 51);
    while (gstamp[h] == ggen && gbits[h] != v) h = (h + 1) & (GROUPSIZE - 1);
    *fresh = gstamp[h] != ggen;
    if (*fresh) {
      if (nd == GROUPCAP) return -1;
      gstamp[h] = ggen;
      gbits[h] = v;
    }
    return h;
  }
  template <class Same>
  int groupbyvalue(const int *mem, int len, const double *key, int *slot, Same same, int *c, int first) {
    newgroups();
    int nd = 0;
    for (int t = 0; t < len; t++) {
      double v = key[mem[t]];
      if (v != v) return 0;
      v += 0.0;  // -0 and +0 alike
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      bool fresh = false;
      int h = groupslot(bits, nd, &fresh);
      if (h < 0) return 0;
      if (fresh) gvals[nd++] = {v, h};
      slot[t] = h;
    }
    sortkeyitems(gvals.get(), nd);
    int run = 0;
    double lead = gvals[0].key;
    for (int k = 0; k < nd; k++) {
      if (k > 0 && !same(lead, gvals[k].key)) {
        run++;
        lead = gvals[k].key;
      }
      grun[gvals[k].item] = run;
    }
    for (int t = 0; t < len; t++) c[mem[t]] = first + grun[slot[t]];
    return run + 1;
  }

  // Orders the members of one class by (key, item) when the class has few
  // distinct keys: the members of every class are kept in ascending order
  // (the layout starts so and every split keeps it within each run), so a
  // stable distribution by key gives the order of the sort. buf receives
  // (key, item) in that order; slot and out are work space. False when the
  // keys are too many.
  Buf<KeyItem<uint64_t>> hvals;
  Buf<int> hcount;
  bool grouphashes(int *mem, int len, const uint64_t *by, int *slot, int *out, SortItem *buf) {
    newgroups();
    int nd = 0;
    for (int t = 0; t < len; t++) {
      assert(t == 0 || mem[t - 1] < mem[t]);
      if (t + 32 < len) __builtin_prefetch(by + mem[t + 32]);
      uint64_t v = by[mem[t]];
      bool fresh = false;
      int h = groupslot(v, nd, &fresh);
      if (h < 0) return false;
      if (fresh) hvals[nd++] = {v, h};
      slot[t] = h;
    }
    sortkeyitems(hvals.get(), nd);
    for (int k = 0; k < nd; k++) {
      grun[hvals[k].item] = k;
      hcount[k] = 0;
    }
    for (int t = 0; t < len; t++) hcount[grun[slot[t]]]++;
    for (int k = 0, at = 0; k < nd; k++) {
      int c = hcount[k];
      hcount[k] = at;
      at += c;
    }
    for (int t = 0; t < len; t++) {
      int q = hcount[grun[slot[t]]]++;
      out[q] = mem[t];
      buf[q].key.u = by[mem[t]];
      buf[q].item = mem[t];
    }
    for (int t = 0; t < len; t++) mem[t] = out[t];
    return true;
  }

  int splitdbl(Side &s, const double *key) {
    if (!key) return 0;
    return split(s, key, [](double a, double b) { return std::fabs(b - a) <= TOL; });
  }

  void drawrandom(Side &s) {
    for (int k = 0; k < s.classes; k++) s.rnd[k] = draw64(&rs);
  }

  // Hash of every item of one side over the classes of the other.
  template <class K>
  static void hashside(Side &s, const Side &other, const int64_t *beg, const int *ind, const K *key) {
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
  int buildrows();
  int initialrows(const int *rowstat);
  int initialcols(const int *colstat, const char *vtype, const uint32_t *colflags);
  bool verifyside(const Side &s, const Side &other, const int64_t *beg, const int *ind, const double *val,
                  double *acc, double *acc2, int *list, int *list2, char *mark, int *ref,
                  bool (*sameitem)(const Refiner &, int, int));
  bool verify();
  int prepare();
  int splitintcounts();
  void buildlayout(Side &s, Layout &l);
  void restart();
  int splitclass(bool colside, int k, const uint64_t *by);
  void newintclass(int k, int id);
  bool processstack(bool colside);
  int integerphase();
  bool testintclasses();
  void supports(int k, bool *disjoint, bool *allrow);
  int checkphaserows();
  bool splitlinked();
  int fallback();

  // Hashing views: the first hlen[i] entries of item i still lead to a
  // class that may split; the rest lead to singletons and are skipped.
  // The entry count of one row or column fits in 32 bits.
  Buf<int> chlen, rhlen;
  double cleft = 0.0, rleft = 0.0;  // entries in the views
  double cdead = 0.0, rdead = 0.0;  // of them, entries leading to singletons
  void resetviews();
  void singleton(bool colside, int item);
  void compact(bool colside);

  // Phase work arrays (models with integer columns).
  Buf<int> rmark, rcnt, ccnt, parent, seen;
  Buf<int64_t> keyref;
  Buf<int> touched, touched2;
};

// The gap-free column-wise copy and the compared right-hand sides and
// costs. The work charged covers the row-wise copy and the keys too, which
// buildrows makes only once the hashing needs them.
int Refiner::setup(const int64_t *colbeg, const int *colentries, const int *rowind, const double *values,
                   const double *costin, const double *rhsin) {
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz += colentries ? colentries[j] : colbeg[j + 1] - colbeg[j];
  // Columns handed over are already in the layout the copy would give.
  bool taken = cbeg.get() != nullptr;
  if (!taken && (!cbeg.make(env, n + 1) || !cind.make(env, nz) || !cval.make(env, nz)))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (!taken) {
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
  }
  addwork(4.0 * static_cast<double>(nz) + 2.0 * (n + m));
  cost = costin;
  rhs = rhsin;
  if (approx || !costin) {
    if (!owncost.make(env, n)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) owncost[j] = comparedcost(costin ? costin[j] : 0.0, lb[j], ub[j], approx);
    cost = owncost.get();
  }
  if (approx) {
    if (!ownrhs.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < m; i++) ownrhs[i] = comparedrhs(rhsin[i], sense[i], approx);
    rhs = ownrhs.get();
  }
  return 0;
}

// The integer coefficient keys of the column-wise copy and the row-wise
// copy with its keys.
int Refiner::buildrows() {
  int64_t nz = cbeg[n];
  if (!ckey.make(env, nz, false)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = coefintkeys(env, nz, cval.get(), ckey.wide.get(), nullptr)) return rc;
  bool fits = true;
  for (int64_t e = 0; e < nz && fits; e++) fits = ckey.wide[e] >= INT32_MIN && ckey.wide[e] <= INT32_MAX;
  if (fits) {
    Buf<int32_t> keys;
    if (!keys.make(env, nz)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int64_t e = 0; e < nz; e++) keys[e] = static_cast<int32_t>(ckey.wide[e]);
    ckey.wide.adopt(env, nullptr);
    ckey.narrow.adopt(env, keys.release());
    ckey.small = true;
  }
  if (!rbeg.make(env, m + 1) || !rind.make(env, nz) || !rval.make(env, nz) || !rkey.make(env, nz, fits))
    return TVK_ERROR_OUT_OF_MEMORY;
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
      if (fits) rkey.narrow[t] = ckey.narrow[e];
      else rkey.wide[t] = ckey.wide[e];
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
  if (splitdbl(row, rhs) < 0) return -1;
  return giveup(row) ? 1 : 0;
}

// Live continuous columns in one class and live integer columns in
// another; removed and excluded columns alone. Then split by cost,
// quadratic diagonal and bounds.
int Refiner::initialcols(const int *colstat, const char *vtype, const uint32_t *colflags) {
  if (!isint.make(env, n)) return -1;
  int next = 2;
  nint = 0;
  for (int j = 0; j < n; j++) {
    bool removed = colstat && colstat[j] < 0;
    bool alone = removed || (colflags && colflags[j]);
    if (removed) {
      col.gone[j] = 1;
      col.removed++;
    } else if (alone) {
      col.pinned++;
    }
    isint[j] = !alone && vtype && vtype[j] != 'C' ? 1 : 0;
    nint += isint[j];
    col.cls[j] = alone ? next++ : isint[j];
  }
  col.classes = next;
  addwork(4.0 * n);
  if (split(col, col.cls.get(), [](int a, int b) { return a == b; }) < 0) return -1;  // dense ids
  int kinds = (nint > 0 ? 1 : 0) + (nint < col.live() ? 1 : 0);
  if (col.live() <= kinds) {
    mark(RefineMemo::EXIT, 0, 0);
    return 1;
  }
  const double *keys[] = {cost, qdiag, lb, ub};
  for (const double *key : keys) {
    if (splitdbl(col, key) < 0) return -1;
    if (giveup(col)) return 1;
  }
  return 0;
}

// With integer columns: columns apart by their entry count when integer,
// rows by their number of entries in integer columns.
int Refiner::splitintcounts() {
  if (nint == 0) return 0;
  Buf<int> ckeys, rkeys;
  if (!ckeys.make(env, n) || !rkeys.make(env, m)) return -1;
  for (int j = 0; j < n; j++) {
    if (!isint[j]) continue;
    ckeys[j] = static_cast<int>(cbeg[j + 1] - cbeg[j]);
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++) rkeys[cind[e]]++;
  }
  addwork(2.0 * (n + m) + 2.0 * static_cast<double>(cbeg[n]));
  auto same = [](int a, int b) { return a == b; };
  if (split(col, ckeys.get(), same) < 0) return -1;
  if (giveup(col)) return 1;
  if (split(row, rkeys.get(), same) < 0) return -1;
  return giveup(row) ? 1 : 0;
}

// Items grouped by class, in item order within each class.
void Refiner::buildlayout(Side &s, Layout &l) {
  int *st = l.start.get(), *sz = l.size.get();
  for (int k = 0; k < s.count; k++) sz[k] = 0;
  for (int i = 0; i < s.count; i++) sz[s.cls[i]]++;
  int p = 0;
  for (int k = 0; k < s.classes; k++) {
    st[k] = p;
    p += sz[k];
    sz[k] = 0;  // counts the members placed, back to the size at the end
  }
  for (int i = 0; i < s.count; i++) {
    int k = s.cls[i];
    l.order[st[k] + sz[k]++] = i;
  }
  addwork(2.0 * s.count);
}

// The largest class of either side.
int largestclass(const Layout &cl, int ncls, const Layout &rl, int nrcls) {
  int big = 1;
  for (int k = 0; k < ncls; k++) big = std::max(big, cl.size[k]);
  for (int k = 0; k < nrcls; k++) big = std::max(big, rl.size[k]);
  return big;
}

// Work arrays of the incremental refinement, the integer columns and their
// row signatures. What only the splits by plain keys used goes first, and
// the sort work shrinks to the largest class, which no later split exceeds.
int Refiner::prepare() {
  col.freesortwork(env);
  row.freesortwork(env);
  if (!clay.make(env, n) || !rlay.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
  intphase = nint > 0;
  buildlayout(col, clay);
  buildlayout(row, rlay);
  int big = largestclass(clay, col.classes, rlay, row.classes);
  if (sortcap > big) {
    sorted.adopt(env, nullptr);
    sortcap = 0;
  }
  if (!sortwork(big) || (big >= GROUPMIN && !groupwork(big))) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = buildrows()) return rc;
  if (!col.makehashes(env) || !row.makehashes(env) || !chlen.make(env, n) || !rhlen.make(env, m))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = cstack.make(env, n)) return rc;
  if (int rc = rstack.make(env, m)) return rc;
  if (nint == 0) return 0;
  // Integer columns: their classes' standing, the row signatures and the
  // phase's work.
  if (!accepted.make(env, n) || !sig.make(env, n) || !splitkey.make(env, n)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = istack.make(env, n)) return rc;
  for (int j = 0; j < n; j++)
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++)
      if (!row.gone[cind[e]]) sig[j] |= uint64_t{1} << (cind[e] & 63);
  if (!rmark.make(env, m) || !rcnt.make(env, m) || !parent.make(env, m) || !seen.make(env, n) ||
      !ccnt.make(env, n) || !keyref.make(env, n) || !touched.make(env, std::max(n, m)) ||
      !touched2.make(env, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = prow.make(env, m)) return rc;
  if (int rc = pcol.make(env, n)) return rc;
  for (int i = 0; i < m; i++) rmark[i] = -1;
  for (int j = 0; j < n; j++) seen[j] = -1;
  buildlayout(col, clay);
  buildlayout(row, rlay);
  return 0;
}

// Fresh random values per class, every hash from scratch, every class to
// be examined (singletons blocked), every integer class to be tested.
void Refiner::restart() {
  drawrandom(col);
  drawrandom(row);
  ckey.visit([&](auto *key) { hashside(col, row, cbeg.get(), cind.get(), key); });
  rkey.visit([&](auto *key) { hashside(row, col, rbeg.get(), rind.get(), key); });
  addwork(8.0 * static_cast<double>(cbeg[n]));
  cstack.clear();
  rstack.clear();
  if (nint > 0) istack.clear();
  for (int k = 0; k < col.classes; k++) {
    bool many = clay.size[k] > 1;
    if (many) cstack.push(k);
    else cstack.block(k);
    if (nint == 0) continue;
    accepted[k] = 0;
    if (many && isint[clay.order[clay.start[k]]]) istack.push(k);
    else istack.block(k);
  }
  for (int k = 0; k < row.classes; k++) {
    if (rlay.size[k] > 1) rstack.push(k);
    else rstack.block(k);
  }
  resetviews();
}

// Full views; the entries that already lead to singletons are counted dead.
void Refiner::resetviews() {
  for (int j = 0; j < n; j++) chlen[j] = static_cast<int>(cbeg[j + 1] - cbeg[j]);
  for (int i = 0; i < m; i++) rhlen[i] = static_cast<int>(rbeg[i + 1] - rbeg[i]);
  cleft = rleft = static_cast<double>(cbeg[n]);
  cdead = rdead = 0.0;
  for (int i = 0; i < m; i++)
    if (rlay.size[row.cls[i]] == 1) cdead += static_cast<double>(rbeg[i + 1] - rbeg[i]);
  for (int j = 0; j < n; j++)
    if (clay.size[col.cls[j]] == 1) rdead += static_cast<double>(cbeg[j + 1] - cbeg[j]);
}

// Item of one side now alone in its class: its entries in the other side's
// views are dead (none of them was dropped yet, as it was not alone).
void Refiner::singleton(bool colside, int item) {
  if (colside) rdead += static_cast<double>(cbeg[item + 1] - cbeg[item]);
  else cdead += static_cast<double>(rbeg[item + 1] - rbeg[item]);
}

// Drops from one side's views the entries that lead to singleton classes
// of the other side, once they make up a fifth of what is left.
void Refiner::compact(bool colside) {
  double &left = colside ? cleft : rleft, &dead = colside ? cdead : rdead;
  if (dead <= 0.2 * left) return;
  int count = colside ? n : m;
  const int64_t *beg = colside ? cbeg.get() : rbeg.get();
  int *hlen = colside ? chlen.get() : rhlen.get();
  int *ind = colside ? cind.get() : rind.get();
  double *val = colside ? cval.get() : rval.get();
  const Keys &keys = colside ? ckey : rkey;
  const Side &o = colside ? row : col;
  const Layout &ol = colside ? rlay : clay;
  double kept = 0.0;
  keys.visit([&](auto *key) {
    for (int i = 0; i < count; i++) {
      int64_t end = beg[i] + hlen[i];
      for (int64_t e = beg[i]; e < end;) {
        if (ol.size[o.cls[ind[e]]] > 1) {
          e++;
          continue;
        }
        end--;
        std::swap(ind[e], ind[end]);
        std::swap(val[e], val[end]);
        std::swap(key[e], key[end]);
      }
      addwork(2.0 * hlen[i]);
      hlen[i] = static_cast<int>(end - beg[i]);
      kept += static_cast<double>(end - beg[i]);
    }
  });
  left = kept;
  dead = 0.0;
}

// A new class id split off class k of the columns: an integer class keeps
// the standing of its parent (accepted and blocked, or still to test).
// Without integer columns there is no standing to keep.
void Refiner::newintclass(int k, int id) {
  if (nint == 0) return;
  accepted[id] = 0;
  if (!isint[clay.order[clay.start[id]]]) {
    istack.block(id);
    return;
  }
  if (accepted[k] || clay.size[id] <= 1) {
    accepted[id] = accepted[k];
    istack.block(id);
  } else {
    istack.push(id);
  }
}

// Splits class k by the key by[] of its members: one class per run of
// equal keys; the run with the most entries (the first on ties) keeps the
// id. The hash of every neighbour of a member that changes class moves by
// (new random value - old) x key, and the neighbour's class is examined
// again. Returns the number of new classes.
int Refiner::splitclass(bool colside, int k, const uint64_t *by) {
  Side &s = colside ? col : row, &o = colside ? row : col;
  Layout &l = colside ? clay : rlay;
  Stack &own = colside ? cstack : rstack, &other = colside ? rstack : cstack;
  const int64_t *beg = colside ? cbeg.get() : rbeg.get();
  const int *ind = colside ? cind.get() : rind.get();
  int base = l.start[k], len = l.size[k];
  int *mem = l.order.get() + base;
  SortItem *buf = sorted.get();
  if (len < GROUPMIN || !grouphashes(mem, len, by, slotwork.get(), outwork.get(), buf)) {
    for (int t = 0; t < len; t++) {
      buf[t].key.u = by[mem[t]];
      buf[t].item = mem[t];
    }
    sortbits(buf, len);
    for (int t = 0; t < len; t++) mem[t] = buf[t].item;
  }
  addwork(2.0 * len);
  int best = 0, runs = 0;
  int64_t bestw = -1;
  for (int t = 0; t < len;) {
    int u = t;
    int64_t w = 0;
    for (; u < len && buf[u].key.u == buf[t].key.u; u++) {
      if (u + 32 < len) __builtin_prefetch(beg + mem[u + 32]);
      w += beg[mem[u] + 1] - beg[mem[u]];
    }
    if (w > bestw) {
      bestw = w;
      best = t;
    }
    runs++;
    t = u;
  }
  if (runs <= 1) return 0;
  // The new classes first; each member that changes class then gets its
  // class id and the change of its random value in place of its sort key.
  uint64_t oldrnd = s.rnd[k];
  int bestend = best;
  for (int t = 0; t < len;) {
    int u = t;
    while (u < len && buf[u].key.u == buf[t].key.u) u++;
    if (t == best) {
      l.start[k] = base + t;
      l.size[k] = u - t;
      bestend = u;
    } else {
      int id = s.classes++;
      l.start[id] = base + t;
      l.size[id] = u - t;
      s.rnd[id] = draw64(&rs);
      uint64_t delta = s.rnd[id] - oldrnd;
      for (int v = t; v < u; v++) {
        buf[v].key.u = delta;
        buf[v].item = id;
      }
      if (u - t == 1) {
        own.block(id);
        singleton(colside, mem[t]);
      }
      if (colside) newintclass(k, id);
    }
    t = u;
  }
  // The members that change class, in one sweep across the runs (which are
  // mostly short), so that the fetches ahead reach over run ends.
  const int *hlen = colside ? chlen.get() : rhlen.get();
  auto move = [&](const auto *key, int from, int to) {
    for (int v = from; v < to; v++) {
      // The members lie anywhere in the item arrays: fetch the starts of
      // a later member and the entries of a nearer one ahead of use.
      if (v + 16 < to) {
        __builtin_prefetch(beg + mem[v + 16]);
        __builtin_prefetch(hlen + mem[v + 16]);
        __builtin_prefetch(s.cls.get() + mem[v + 16], 1);
      }
      if (v + 8 < to) {
        int64_t a = beg[mem[v + 8]];
        __builtin_prefetch(ind + a);
        __builtin_prefetch(key + a);
      }
      if (v + 4 < to) {
        int w = mem[v + 4];
        for (int64_t e = beg[w]; e < beg[w] + std::min(hlen[w], 4); e++) {
          __builtin_prefetch(o.hash.get() + ind[e], 1);
          __builtin_prefetch(o.gone.get() + ind[e]);
          __builtin_prefetch(o.cls.get() + ind[e]);
        }
      }
      int i = mem[v];
      uint64_t delta = buf[v].key.u;
      s.cls[i] = buf[v].item;
      for (int64_t e = beg[i], end = beg[i] + hlen[i]; e < end; e++) {
        int q = ind[e];
        if (o.gone[q]) continue;
        o.hash[q] += delta * static_cast<uint64_t>(key[e]);
        other.push(o.cls[q]);
      }
      addwork(4.0 * hlen[i]);
    }
  };
  (colside ? ckey : rkey).visit([&](const auto *key) {
    move(key, 0, best);
    move(key, bestend, len);
  });
  if (l.size[k] == 1) {
    own.block(k);
    if (colside && nint > 0) istack.block(k);
    singleton(colside, l.order[l.start[k]]);
  }
  return runs - 1;
}

// Pops every class of one side's stack and splits those whose members'
// hashes differ. True when a class was split.
bool Refiner::processstack(bool colside) {
  Side &s = colside ? col : row;
  Layout &l = colside ? clay : rlay;
  Stack &own = colside ? cstack : rstack;
  bool changed = false;
  compact(colside);
  for (int k = own.pop(); k != IDX_NONE; k = own.pop()) {
    int len = l.size[k];
    if (len <= 1) {
      own.block(k);
      continue;
    }
    const int *mem = l.order.get() + l.start[k];
    uint64_t h = s.hash[mem[0]];
    bool differ = false;
    for (int t = 1; t < len && !differ; t++) differ = s.hash[mem[t]] != h;
    addwork(2.0 * len);
    if (differ && splitclass(colside, k, s.hash.get()) > 0) changed = true;
  }
  return changed;
}

// Whether the members of integer class k have pairwise disjoint supports,
// and whether one row holds them all; splitkey[j] = 1 for the members with
// a row of an earlier member.
void Refiner::supports(int k, bool *disjoint, bool *allrow) {
  int len = clay.size[k];
  const int *mem = clay.order.get() + clay.start[k];
  uint64_t acc = 0;
  bool overlap = false;
  for (int t = 0; t < len && !overlap; t++) {
    overlap = (acc & sig[mem[t]]) != 0;
    acc |= sig[mem[t]];
  }
  addwork(len);
  *disjoint = !overlap;
  *allrow = false;
  if (!overlap) return;
  *disjoint = true;  // the signatures may collide: the marks decide
  int nt = 0;
  for (int t = 0; t < len; t++) {
    int j = mem[t];
    bool meets = false;
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++) {
      int r = cind[e];
      if (row.gone[r]) continue;
      if (rmark[r] < 0) {
        rmark[r] = t;
        rcnt[r] = 1;
        touched[nt++] = r;
      } else if (rmark[r] != t) {
        meets = true;
        rcnt[r]++;
      }
    }
    addwork(2.0 * static_cast<double>(cbeg[j + 1] - cbeg[j]));
    splitkey[j] = meets ? 1 : 0;
    if (meets) *disjoint = false;
  }
  for (int t = 0; t < nt; t++) {
    if (rcnt[touched[t]] == len) *allrow = true;
    rmark[touched[t]] = -1;
    rcnt[touched[t]] = 0;
  }
}

// The row classes met by accepted integer classes: a column class with
// some but not all of its members in one of their rows, or with different
// coefficient keys across them, is tested again when it is an integer
// class. A continuous one in a model with few integer columns asks for the
// fallback (returns 1).
int Refiner::checkphaserows() {
  for (int c = prow.pop(); c != IDX_NONE; c = prow.pop()) {
    const int *rows = rlay.order.get() + rlay.start[c];
    int nseen = 0;
    bool fallbackwanted = false;
    auto flag = [&](int d) {
      if (isint[clay.order[clay.start[d]]]) istack.push(d);
      else if (clay.size[d] > 1 && 20.0 * nint < col.live()) fallbackwanted = true;
    };
    for (int t = 0; t < rlay.size[c]; t++) {
      int i = rows[t], nd = 0;
      for (int64_t e = rbeg[i]; e < rbeg[i + 1]; e++) {
        int j = rind[e];
        if (col.gone[j]) continue;
        int d = col.cls[j];
        if (ccnt[d]++ == 0) touched2[nd++] = d;
        if (seen[d] < 0) {
          seen[d] = 1;
          keyref[d] = rkey[e];
          touched[nseen++] = d;
        } else if (keyref[d] != rkey[e]) {
          flag(d);
        }
      }
      addwork(4.0 * static_cast<double>(rbeg[i + 1] - rbeg[i]));
      for (int u = 0; u < nd; u++) {
        int d = touched2[u];
        if (ccnt[d] != clay.size[d]) flag(d);
        ccnt[d] = 0;
      }
    }
    for (int u = 0; u < nseen; u++) seen[touched[u]] = -1;
    if (fallbackwanted) {
      prow.clear();
      return 1;
    }
  }
  return 0;
}

int findroot(int *parent, int r) {
  while (parent[r] != r) {
    parent[r] = parent[parent[r]];
    r = parent[r];
  }
  return r;
}

// Blocks: rows joined through every live column, continuous ones and
// singletons included. A class with two members in one block is split into
// singletons: merging them would force one value on columns that a
// solution may need apart (a fixed charge on each arc of one network), and
// only members in separate blocks can all take the value of the best
// block. True when a class was split.
bool Refiner::splitlinked() {
  if (stacksize(pcol.s) == 0) return false;
  for (int i = 0; i < m; i++) parent[i] = i;
  for (int j = 0; j < n; j++) {
    if (col.gone[j]) continue;
    int first = -1;
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++) {
      int r = cind[e];
      if (row.gone[r]) continue;
      if (first < 0) first = findroot(parent.get(), r);
      else {
        int q = findroot(parent.get(), r);
        if (q != first) parent[q] = first;
      }
    }
  }
  addwork(2.0 * static_cast<double>(cbeg[n]));
  bool split = false;
  for (int k = pcol.pop(); k != IDX_NONE; k = pcol.pop()) {
    if (!accepted[k] || clay.size[k] <= 1) continue;
    int len = clay.size[k];
    const int *mem = clay.order.get() + clay.start[k];
    bool linked = false;
    int nt = 0;
    for (int t = 0; t < len && !linked; t++) {
      int j = mem[t];
      for (int64_t e = cbeg[j]; e < cbeg[j + 1]; e++) {
        if (row.gone[cind[e]]) continue;
        int b = findroot(parent.get(), cind[e]);
        if (rmark[b] >= 0) linked = true;
        else {
          rmark[b] = t;
          touched[nt++] = b;
        }
        break;  // all rows of a member lie in one block
      }
    }
    for (int t = 0; t < nt; t++) rmark[touched[t]] = -1;
    if (!linked) continue;
    accepted[k] = 0;
    for (int t = 0; t < len; t++) splitkey[mem[t]] = static_cast<uint64_t>(mem[t]);
    splitclass(true, k, splitkey.get());
    split = true;
  }
  return split;
}

// After an iteration that changed nothing: integer classes stay together
// only with disjoint supports in distinct blocks. Returns 0 nothing
// changed, 1 a class was split, 2 the fallback is wanted.
int Refiner::integerphase() {
  bool split = false;
  do {
    if (testintclasses()) split = true;
    if (checkphaserows()) {
      pcol.clear();
      return 2;
    }
  } while (stacksize(istack.s) > 0);
  if (splitlinked()) split = true;
  return split ? 1 : 0;
}

// Tests every class on the integer stack: disjoint supports are accepted,
// a row holding every member makes them singletons, else the members that
// meet an earlier member's rows go apart and both parts are tested again.
// True when a class was split.
bool Refiner::testintclasses() {
  bool split = false;
  for (int k = istack.pop(); k != IDX_NONE; k = istack.pop()) {
    if (clay.size[k] <= 1) {
      istack.block(k);
      continue;
    }
    bool disjoint = false, allrow = false;
    supports(k, &disjoint, &allrow);
    if (disjoint) {
      accepted[k] = 1;
      istack.block(k);
      pcol.push(k);
      const int *mem = clay.order.get() + clay.start[k];
      for (int t = 0; t < clay.size[k]; t++)
        for (int64_t e = cbeg[mem[t]]; e < cbeg[mem[t] + 1]; e++)
          if (!row.gone[cind[e]]) prow.push(row.cls[cind[e]]);
      continue;
    }
    split = true;
    if (allrow) {
      const int *mem = clay.order.get() + clay.start[k];
      for (int t = 0; t < clay.size[k]; t++) splitkey[mem[t]] = static_cast<uint64_t>(mem[t]);
      splitclass(true, k, splitkey.get());
    } else {
      splitclass(true, k, splitkey.get());
      if (clay.size[k] > 1) istack.push(k);
    }
  }
  return split;
}

// Every integer column in a class of its own; the refinement then starts
// again from fresh random values.
int Refiner::fallback() {
  Buf<int> key;
  if (!key.make(env, n) || !col.makesortwork(env)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) key[j] = isint[j] ? j + 1 : 0;
  if (split(col, key.get(), [](int a, int b) { return a == b; }) < 0) return TVK_ERROR_OUT_OF_MEMORY;
  col.freesortwork(env);
  buildlayout(col, clay);
  intphase = false;
  restart();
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
  rec = nullptr;  // a run that verifies is not kept
  // Indexed by class (ref by a class of its own side, the rest by one of
  // the other side), and a list holds distinct classes.
  int big = std::max(col.classes, row.classes);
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

void refinememoidentity(RefineMemo *memo, const ProblemData *pd) {
  const void *ids[9] = {pd->vbeg, pd->vlen, pd->vind, pd->vval, pd->obj, pd->lb, pd->ub, pd->rhs, pd->sense};
  for (int k = 0; k < 9; k++) memo->data[k] = ids[k];
  memo->n = pd->numvars;
  memo->m = pd->numconstrs;
  memo->nz = pd->numnz;
}

bool refinememomatches(const RefineMemo *memo, const ProblemData *pd) {
  if (!memo || !memo->identified || pd->colscale || pd->colflipped != 0) return false;
  RefineMemo now;
  refinememoidentity(&now, pd);
  for (int k = 0; k < 9; k++)
    if (now.data[k] != memo->data[k]) return false;
  return now.n == memo->n && now.m == memo->m && now.nz == memo->nz;
}

int refinesymmclasses(Env *env, PresolveModel *presolve, int ncols, int nrows, const int64_t *colbeg, const int *colentries,
                      const int *rowind, const double *values, double ratio, double budget, const double *cost,
                      const double *qdiag, const double *lb, const double *ub, const double *rhs, const char *sense,
                      const int *colstat, const int *rowstat, const char *vtype, const uint32_t *colflags,
                      int approx, int maxiters, int checkiter, int *ncolclasses, int **colclass, int **colorder,
                      int *nrowclasses, int **rowclass, int **roworder, int *outcome, WorkCounter *counter) {
  return refinesymmclassesmemo(env, presolve, ncols, nrows, colbeg, colentries, rowind, values, ratio, budget, cost,
                               qdiag, lb, ub, rhs, sense, colstat, rowstat, vtype, colflags, approx, maxiters,
                               checkiter, ncolclasses, colclass, colorder, nrowclasses, rowclass, roworder, outcome,
                               counter, nullptr, 0, nullptr);
}

int refinesymmclassesmemo(Env *env, PresolveModel *presolve, int ncols, int nrows, const int64_t *colbeg,
                          const int *colentries, const int *rowind, const double *values, double ratio,
                          double budget, const double *cost, const double *qdiag, const double *lb,
                          const double *ub, const double *rhs, const char *sense, const int *colstat,
                          const int *rowstat, const char *vtype, const uint32_t *colflags, int approx, int maxiters,
                          int checkiter, int *ncolclasses, int **colclass, int **colorder, int *nrowclasses,
                          int **rowclass, int **roworder, int *outcome, WorkCounter *counter, RefineMemo *memo,
                          int record, int *reused, RefineColumns *taken) {
  if (outcome) *outcome = SYMM_NONE;
  if (ncolclasses) *ncolclasses = 0;
  if (nrowclasses) *nrowclasses = 0;
  if (colclass) *colclass = nullptr;
  if (colorder) *colorder = nullptr;
  if (rowclass) *rowclass = nullptr;
  if (roworder) *roworder = nullptr;
  if (reused) *reused = 0;
  Refiner r;
  if (taken) {
    // Owned from here on, whichever way the refinement ends.
    r.cbeg.adopt(env, taken->beg);
    r.cind.adopt(env, taken->ind);
    r.cval.adopt(env, taken->val);
    *taken = RefineColumns{};
  }
  r.env = env;
  r.presolve = presolve;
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
  if (memo && !record) {
    // The same data and starting classes take this run down the recorded
    // steps: it ends where its own limits first end it.
    int k = -1;
    if (memo->identified && memo->recorded && memo->plain && memo->n == ncols && memo->m == nrows &&
        unrounded(ncols, nrows, cost, lb, ub, rhs, sense, approx))
      k = replaypoint(*memo, ratio, maxiters, budget, checkiter);
    memo->identified = memo->recorded = memo->npoints = 0;
    if (k >= 0) {
      if (int rc = r.poll(true)) return rc < 0 ? 0 : rc;
      r.addwork(memo->points[k].work);
      if (reused) *reused = 1;
      return 0;
    }
  }
  if (memo && record) {
    memo->npoints = memo->recorded = 0;
    memo->n = ncols;
    memo->m = nrows;
    memo->plain = unrounded(ncols, nrows, cost, lb, ub, rhs, sense, approx) ? 1 : 0;
    r.rec = memo;
  }
  // A give-up with every point of the run kept.
  auto gaveup = [&r]() {
    if (r.rec) r.rec->recorded = 1;
    return 0;
  };
  if (!r.col.make(env, ncols) || !r.row.make(env, nrows) || !r.makegroups()) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = r.poll(true)) return rc < 0 ? 0 : rc;
  if (int rc = r.setup(colbeg, colentries, rowind, values, cost, rhs)) return rc;
  int st = r.initialrows(rowstat);
  if (st < 0) return TVK_ERROR_OUT_OF_MEMORY;
  if (st > 0) return gaveup();
  st = r.initialcols(colstat, vtype, colflags);
  if (st < 0) return TVK_ERROR_OUT_OF_MEMORY;
  if (st > 0) return gaveup();
  st = r.splitintcounts();
  if (st < 0) return TVK_ERROR_OUT_OF_MEMORY;
  if (st > 0) return gaveup();
  if (int rc = r.prepare()) return rc;
  r.restart();

  int result = SYMM_UNVERIFIED, retries = RETRIES, iter = 0;
  bool stable = false, done = false;
  while (!done) {
    stable = false;
    while (iter < maxiters) {
      if (int rc = r.poll(iter == 0)) return rc < 0 ? 0 : rc;
      bool changed = r.processstack(true);
      if (r.giveup(r.col)) return gaveup();
      if (r.processstack(false)) changed = true;
      if (r.giveup(r.row)) return gaveup();
      iter++;
      if (!changed) {
        int phase = r.intphase ? r.integerphase() : 0;
        if (phase == 0) {
          stable = true;
          break;
        }
        if (phase == 2) {
          if (int rc = r.fallback()) return rc;
        }
        if (r.giveup(r.col) || r.giveup(r.row)) return gaveup();
      }
      r.mark(RefineMemo::SWEEP, 0, 0, iter, r.nint == 0 && smallpartition(r.col, r.row));
      if (checkiter > 0 && r.nint == 0 && iter == checkiter && smallpartition(r.col, r.row) && r.verify()) {
        stable = true;
        break;
      }
      if (r.budgetspent()) break;
    }
    if (r.col.liveclasses() >= r.col.live()) {  // every column alone
      if (!stable) return 0;  // where the limits stopped it: not kept
      r.mark(RefineMemo::EXIT, 0, 0);
      return gaveup();
    }
    if (!stable && r.nint > 0) {
      if (outcome) *outcome = SYMM_UNVERIFIED;
      return 0;
    }
    if (r.verify()) {
      bool fifth = 5.0 * r.col.keptclasses() < r.col.kept() && 5.0 * r.row.liveclasses() < r.row.live();
      result = fifth ? SYMM_VERIFIED_SMALL : SYMM_VERIFIED;
      done = true;
    } else if ((env && env->TORV_PAR_PRESYMMPASSES > 0) || smallpartition(r.col, r.row)) {
      result = SYMM_UNVERIFIED_SMALL;
      done = true;
    } else if (stable && iter < maxiters - 1 && retries > 0) {
      retries--;
      r.restart();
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
