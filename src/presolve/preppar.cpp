// The parallel rows and columns engine: candidates are hashed by their
// pattern (blind to coefficients), runs of equal hashes are normalised and
// sorted by a second key, sub-runs are split into classes of parallel
// items by the comparison, and the pairs of each class go to the
// reduction of the mode. The operations come from the set of the working
// model's storage form.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// A sort key as an unsigned integer in the order of the doubles (both
// zeros alike, as they compare equal), with the item that breaks ties and
// the position the entry came from.
struct SortEntry {
  uint64_t bits;
  int32_t item;
  int32_t pos;
};

uint64_t orderbits(double x) {
  if (x == 0.0) x = 0.0;
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u >> 63 ? ~u : u | (uint64_t{1} << 63);
}

bool entryless(const SortEntry &p, const SortEntry &q) {
  return p.bits < q.bits || (p.bits == q.bits && p.item < q.item);
}

// Least significant digit first, items before keys, a byte a digit. The
// counts of all the digits come from one pass; a digit that every entry
// shares costs no pass, and neither do the item digits when the entries
// come in increasing item order (as they often do). The five low bytes of
// the keys get no pass: the entries come out ordered by the three high
// bytes (sign, exponent and the leading mantissa bits) and then by item,
// and the few that share them are put in order among themselves
// afterwards, by a comparison sort when they are many. Returns the buffer
// (a or b) that holds the sorted entries.
SortEntry *radixsort(SortEntry *a, SortEntry *b, int n) {
  constexpr int LOW = 5, DIGITS = 12;
  int count[DIGITS][256];
  std::memset(count, 0, sizeof count);
  bool itemorder = true;
  for (int i = 0; i < n; i++) {
    uint32_t item = static_cast<uint32_t>(a[i].item);
    uint64_t bits = a[i].bits;
    for (int d = 0; d < 4; d++) count[d][(item >> (8 * d)) & 255]++;
    for (int d = LOW; d < 8; d++) count[4 + d][(bits >> (8 * d)) & 255]++;
    if (i > 0 && a[i].item < a[i - 1].item) itemorder = false;
  }
  auto digit = [](const SortEntry &x, int d) -> uint32_t {
    if (d < 4) return (static_cast<uint32_t>(x.item) >> (8 * d)) & 255;
    return static_cast<uint32_t>(x.bits >> (8 * (d - 4))) & 255;
  };
  for (int d = itemorder ? 4 : 0; d < DIGITS; d++) {
    if (d == 4) d += LOW;
    int *c = count[d];
    if (c[digit(a[0], d)] == n) continue;
    int sum = 0;
    for (int k = 0; k < 256; k++) {
      int t = c[k];
      c[k] = sum;
      sum += t;
    }
    for (int i = 0; i < n; i++) b[c[digit(a[i], d)]++] = a[i];
    std::swap(a, b);
  }
  for (int s = 0; s < n;) {
    uint64_t high = a[s].bits >> (8 * LOW);
    int f = s + 1;
    while (f < n && a[f].bits >> (8 * LOW) == high) f++;
    if (f - s > 16) {
      std::sort(a + s, a + f, entryless);
    } else {
      for (int i = s + 1; i < f; i++)
        for (int k = i; k > s && entryless(a[k], a[k - 1]); k--) std::swap(a[k], a[k - 1]);
    }
    s = f;
  }
  return a;
}

struct Engine {
  PresolveModel *pm;
  Env *env;
  int mode;
  const ParOps *ops;
  ParContext ctx;
  bool pwl = false;            // the piecewise-linear merge of row classes
  bool colclasses = false;     // the aggregation of column classes
  int32_t *hidrows = nullptr;  // rows whose singleton entries are hidden
  int nhid = 0;
  bool qcprep = false;         // the quadratic constraints are prepared
  double qterms = 0;           // quadratic terms of the candidates
  int qchanged = 0;
  int ncand = 0;
  int32_t *cand = nullptr;    // candidates, sorted in place
  double *key = nullptr;      // per position: pattern key, then normalised key
  double *scale = nullptr;    // per position
  int32_t *classend = nullptr;  // end position of each class
  int nclass = 0;
  double comparisons = 0, lastcheck = 0;
  int64_t merges = 0;
  SortEntry *sortbuf = nullptr;  // two halves of sortcap entries
  double *sortvals = nullptr;    // keys and scales of the range sorted
  double *recip = nullptr;       // the hash terms, when tabled
  int sortcap = 0;

  int collect();
  int collectqc();
  void hidesingletons();
  void unhide();
  int pwlclasses();
  bool allinteger(int b, int e) const;
  int dropalone();
  void sortrange(int b, int e);
  int makeclasses();
  int shellsort(int b, int e);
  void orderclass(int b, int e);
  int merge(int x, int y, double sx, double sy);
  int schedule(int b, int e);
  int run();
};

bool rowmode(int mode) { return mode == 0 || mode == 2; }

// The model carries something for which a flagged column may not be
// merged with another.
bool specialcolumns(const PresolveModel *pm) {
  return pm->nsos > 0 || pm->nsemi > 0 || pm->ngenconstrs > 0 || pm->nmarked > 0 || pm->qdiag || pm->qbeg ||
         pm->nqc > 0 || pm->nnlconstrs > 0 || pm->nldag || pm->npwlcols > 0;
}

int Engine::collect() {
  if (mode >= 4) return collectqc();
  int count = 0;
  int32_t *list = nullptr;
  int m = pm->nrows;
  if (mode == 0) {
    prepdirtyrows2(pm->stacks, pm, &count, &list);
  } else if (mode == 2) {
    count = m;
  } else {
    prepdirtycols2(pm->stacks, pm, &count, &list);
  }
  cand = envalloc<int32_t>(env, static_cast<size_t>(count) + 1);
  if (!cand) return OOM;
  if (rowmode(mode)) {
    for (int t = 0; t < count; t++) {
      int i = list ? list[t] : t;
      if (pm->rowcnt[i] <= 1 || preprowisredundant(env, pm, i)) continue;
      if (mode == 2 && pm->sense[i] == '=') continue;
      cand[ncand++] = i;
    }
    if (mode == 0 && !pm->compressed && pm->mode == 1) {
      hidrows = envalloc<int32_t>(env, static_cast<size_t>(ncand) + 1);
      if (!hidrows) return OOM;
      hidesingletons();
    }
    return 0;
  }
  // Columns: the model's arrays and the count in locals, which the stores
  // into the list cannot change.
  const bool dropflagged = specialcolumns(pm), integers = mode == 3;
  const int32_t *cnt = pm->colcnt, *flags = pm->colflags;
  const auto *type = pm->coltype;
  int32_t *out = cand;
  int k = 0;
  for (int t = 0; t < count; t++) {
    int i = list ? list[t] : t;
    if (cnt[i] < 1) continue;
    if (dropflagged && flags[i] != 0) continue;
    if (integers && (!type || type[i] == 'C')) continue;
    out[k++] = i;
  }
  ncand = k;
  return 0;
}

// Quadratic constraints with at least one quadratic term, once their
// terms are sorted and the others marked empty.
int Engine::collectqc() {
  if (int rc = prepparqcbegin(pm, env)) return rc;
  qcprep = true;
  cand = envalloc<int32_t>(env, static_cast<size_t>(pm->nqc) + 1);
  if (!cand) return OOM;
  for (int k = 0; k < pm->nqc; k++) {
    int terms = pm->qcqend[k] - pm->qcqbeg[k];
    if (pm->qcqend[k] == 0 || terms <= 0) continue;
    qterms += terms;
    cand[ncand++] = k;
  }
  return 0;
}

// In the MIP presolve a row's singleton columns are hidden (their index c
// held as -c-2, the row's count lowered) so that rows which differ only in
// them fall into one class; the sense marks such a row: 'T' for an
// equation, 'P' otherwise. A row keeps its candidacy with one singleton
// column, or with several continuous ones when the piecewise-linear merge
// may take them; a flagged singleton, or no entry left beside the
// singletons, drops it.
void Engine::hidesingletons() {
  const bool dual = env->DualReductions != 0;
  int kept = 0, walked = 0;
  for (int t = 0; t < ncand; t++) {
    int r = cand[t];
    int single = 0;
    bool drop = false, integer = false;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col < 0 || pm->colcnt[z->col] != 1) continue;
      single++;
      if (pm->colflags[z->col] != 0) drop = true;
      if (pm->coltype && pm->coltype[z->col] != 'C') integer = true;
    }
    if (single > 0) {
      drop = drop || (single > 1 && (!pwl || integer)) || (!dual && pm->sense[r] != '=') ||
             pm->rowcnt[r] - single < 1;
    }
    if (drop) continue;
    cand[kept++] = r;
    if (single == 0) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && pm->colcnt[z->col] == 1) {
        z->col = -z->col - 2;
        pm->rowcnt[r]--;
      }
    pm->sense[r] = pm->sense[r] == '=' ? 'T' : 'P';
    hidrows[nhid++] = r;
  }
  ncand = kept;
  prepcharge(pm, walked);
}

// The hidden entries live again and the senses as they were.
void Engine::unhide() {
  for (int t = 0; t < nhid; t++) {
    int r = hidrows[t];
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col <= -2) {
        z->col = -z->col - 2;
        if (pm->rowcnt[r] >= 0) pm->rowcnt[r]++;
      }
    if (pm->sense[r] == 'T') pm->sense[r] = '=';
    else if (pm->sense[r] == 'P') pm->sense[r] = '<';
  }
  nhid = 0;
}

// Sorts positions [b, e) by key, ties by item index, moving the scales
// along. The order is total, so any sorting method gives the same result:
// very short ranges are sorted in place, short ones by a comparison sort
// on packed entries, long ones by a radix sort; the
// buffers grow with the longest range and live as long as the call.
void Engine::sortrange(int b, int e) {
  int n = e - b;
  if (n < 2) return;
  bool small = n <= 16;
  for (int i = b; i < e && small; i++) small = key[i] == key[i];
  if (n > sortcap && !small) {
    envfree(env, sortbuf);
    envfree(env, sortvals);
    sortbuf = envalloc<SortEntry>(env, 2 * static_cast<size_t>(n));
    sortvals = envalloc<double>(env, 2 * static_cast<size_t>(n));
    sortcap = sortbuf && sortvals ? n : 0;
  }
  if (small || sortcap == 0) {
    // Short ranges without NaN keys (and any range without room): the
    // insertion sort by the same order does the same job in place.
    for (int i = b + 1; i < e; i++)
      for (int k = i; k > b && (key[k] < key[k - 1] || (key[k] == key[k - 1] && cand[k] < cand[k - 1])); k--) {
        std::swap(key[k], key[k - 1]);
        std::swap(scale[k], scale[k - 1]);
        std::swap(cand[k], cand[k - 1]);
      }
    return;
  }
  SortEntry *tmp = sortbuf;
  for (int i = 0; i < n; i++) {
    tmp[i] = {orderbits(key[b + i]), cand[b + i], i};
    sortvals[i] = key[b + i];
    sortvals[n + i] = scale[b + i];
  }
  if (n < 256)
    std::sort(tmp, tmp + n, entryless);
  else
    tmp = radixsort(tmp, sortbuf + n, n);
  for (int i = 0; i < n; i++) {
    int from = tmp[i].pos;
    key[b + i] = sortvals[from];
    scale[b + i] = sortvals[n + from];
    cand[b + i] = tmp[i].item;
  }
}

// Gapped insertion sort of [b, e) by the comparison: gap size/2, then the
// gap divided by 2.2, a gap of 2 always followed by 1.
int Engine::shellsort(int b, int e) {
  int n = e - b;
  int gap = n / 2;
  if (gap < 1) gap = 1;
  for (;;) {
    for (int i = b + gap; i < e; i++) {
      int k = i;
      while (k - gap >= b) {
        comparisons++;
        if (ops->compare(&ctx, cand[k], cand[k - gap], scale[k], scale[k - gap]) >= 0) break;
        std::swap(cand[k], cand[k - gap]);
        std::swap(scale[k], scale[k - gap]);
        std::swap(key[k], key[k - gap]);
        k -= gap;
      }
    }
    if (gap == 1) break;
    gap = gap == 2 ? 1 : std::max(1, static_cast<int>(gap / 2.2));
  }
  return 0;
}

// Drops the candidates whose pattern key lies more than 1e-13 from every
// other key: each would form a run, and so a class, of its own, which no
// pair reaches; without them the sort has less to order, and the runs and
// classes of the others, and their order, stay as they were. Keys are
// binned by width 2e-13, so two keys within 1e-13 of each other share a
// bin or sit in neighbouring ones; a key alone in its bin with both
// neighbours empty is alone.
int Engine::dropalone() {
  constexpr double WIDTH = 2e-13;
  constexpr int AHEAD = 64;  // candidates whose slots are fetched in advance
  if (ncand < 3) return 0;
  size_t cap = 16;
  while (cap < 2 * static_cast<size_t>(ncand)) cap *= 2;
  const size_t mask = cap - 1;
  // A slot holds its bin shifted left by two and the bin's count (which
  // stops at 2: only "none", "one" and "more" matter) in the low bits, 0
  // when empty: bins stay below 4e18 < 2^62, and one word per slot makes
  // a probe a single memory access. The table is cleared by writing: a
  // zeroed block's pages would fault once on the first probe's read and
  // again on the first store.
  uint64_t *slots = envalloc<uint64_t>(env, cap);
  uint64_t *bins = envalloc<uint64_t>(env, static_cast<size_t>(ncand));
  EnvGuard g1(env, slots), g2(env, bins);
  if (!slots || !bins) return OOM;
  std::memset(slots, 0, sizeof(uint64_t) * cap);
  auto hash = [mask](uint64_t b) { return static_cast<size_t>(b * 0x9E3779B97F4A7C15ull >> 20) & mask; };
  auto countof = [&](uint64_t b) -> uint64_t {
    for (size_t h = hash(b);; h = (h + 1) & mask) {
      uint64_t w = slots[h];
      if (w == 0) return 0;
      if (w >> 2 == b) return w & 3;
    }
  };
  for (int t = 0; t < ncand; t++) {
    // A key out of the bins' range (never a hash of live entries) leaves
    // every candidate in.
    double q = key[t] / WIDTH;
    if (!(key[t] >= 0.0 && q < 4e18)) return 0;
    bins[t] = static_cast<uint64_t>(static_cast<int64_t>(q));
  }
  for (int t = 0; t < ncand; t++) {
    if (t + AHEAD < ncand) __builtin_prefetch(slots + hash(bins[t + AHEAD]), 1);
    uint64_t b = bins[t];
    size_t h = hash(b);
    while (slots[h] != 0 && slots[h] >> 2 != b) h = (h + 1) & mask;
    if (slots[h] == 0) slots[h] = b << 2 | 1;
    else if ((slots[h] & 3) == 1) slots[h]++;
  }
  int kept = 0;
  for (int t = 0; t < ncand; t++) {
    if (t + AHEAD < ncand) {
      uint64_t a = bins[t + AHEAD];
      __builtin_prefetch(slots + hash(a));
      __builtin_prefetch(slots + hash(a + 1));
      if (a > 0) __builtin_prefetch(slots + hash(a - 1));
    }
    uint64_t b = bins[t];
    bool alone = countof(b) == 1 && (b == 0 || countof(b - 1) == 0) && countof(b + 1) == 0;
    if (alone) continue;
    cand[kept] = cand[t];
    key[kept] = key[t];
    scale[kept] = scale[t];
    kept++;
  }
  ncand = kept;
  return 0;
}

// Hash runs, normalised sub-runs, then classes by comparison.
int Engine::makeclasses() {
  // The hash terms 1/(k+1) as a table when the candidates have more than
  // half as many entries as the table has slots: the same quotients, and
  // a look-up per entry costs much less than a test and a division.
  // A dead index k and a removed entry (k = -1) find 0 at k + 1, which
  // leaves the sum as it was, so the hash needs no test per entry.
  int slots = rowmode(mode) ? pm->ncols : pm->nrows;
  double entries = 0;
  for (int t = 0; t < ncand && entries <= 0.5 * slots && mode <= 3; t++)
    entries += rowmode(mode) ? pm->rowcnt[cand[t]] : pm->colcnt[cand[t]];
  if (mode <= 3 && entries > 0.5 * slots && (recip = envalloc<double>(env, static_cast<size_t>(slots) + 1))) {
    const int32_t *cnt = rowmode(mode) ? pm->colcnt : pm->rowcnt;
    recip[0] = 0.0;
    // Written without a branch so that the loop runs on vectors: the
    // division is made for every slot, and a dead one multiplies it by 0.
    for (int k = 0; k < slots; k++) recip[k + 1] = static_cast<double>(cnt[k] >= 0) * (1.0 / (k + 1.0));
    ctx.recip = recip;
  }
  ops->hash(&ctx, cand, ncand, key);
  for (int t = 0; t < ncand; t++) scale[t] = 1.0;
  if (int rc = dropalone()) return rc;
  sortrange(0, ncand);
  if (int rc = presolveprogress(env, pm)) return rc;
  for (int b = 0; b < ncand;) {
    int e = b + 1;
    while (e < ncand && key[e] <= key[b] + 1e-13) e++;
    if (e - b < 2) {
      classend[nclass++] = e;
      b = e;
      continue;
    }
    ops->key(&ctx, cand + b, e - b, key + b, scale + b);
    sortrange(b, e);
    for (int s = b; s < e;) {
      int f = s + 1;
      while (f < e && key[f] <= key[s] + 1e-10) f++;
      if (f - s == 2) {
        comparisons++;
        if (ops->compare(&ctx, cand[s], cand[s + 1], scale[s], scale[s + 1]) == 0) {
          classend[nclass++] = f;
        } else {
          classend[nclass++] = s + 1;
          classend[nclass++] = f;
        }
      } else if (f - s > 2) {
        shellsort(s, f);
        int first = s;
        for (int t = s + 1; t < f; t++) {
          comparisons++;
          if (ops->compare(&ctx, cand[first], cand[t], scale[first], scale[t]) != 0) {
            classend[nclass++] = t;
            first = t;
          }
        }
        classend[nclass++] = f;
      } else {
        classend[nclass++] = f;
      }
      if (comparisons - lastcheck >= 10000) {
        lastcheck = comparisons;
        if (int rc = presolveprogress(env, pm)) return rc;
      }
      s = f;
    }
    b = e;
  }
  return 0;
}

// Members of a class of more than two: by side per unit of scale, runs of
// more than two equal values by |scale|.
bool Engine::allinteger(int b, int e) const {
  if (!pm->coltype) return false;
  for (int t = b; t < e; t++)
    if (pm->coltype[cand[t]] == 'C') return false;
  return true;
}

void Engine::orderclass(int b, int e) {
  auto bymagnitude = [&](int s, int f, auto size) {
    // Insertion sort, stable.
    for (int i = s + 1; i < f; i++)
      for (int k = i; k > s && size(k) < size(k - 1); k--) {
        std::swap(cand[k], cand[k - 1]);
        std::swap(scale[k], scale[k - 1]);
        std::swap(key[k], key[k - 1]);
      }
  };
  if ((mode == 1 || mode == 3) && pm->mode == 1 && allinteger(b, e)) {
    // Integer columns: the smallest multiples first, and in mode 1 among
    // equal multiples the cheapest.
    bymagnitude(b, e, [&](int k) { return std::fabs(scale[k]); });
    if (mode != 1) return;
    for (int s = b; s < e;) {
      int f = s + 1;
      while (f < e && std::fabs(std::fabs(scale[f]) - std::fabs(scale[s])) <= 1e-10) f++;
      if (f - s > 2) bymagnitude(s, f, [&](int k) { return std::fabs(pm->obj[cand[k]]); });
      s = f;
    }
    return;
  }
  for (int t = b; t < e; t++) key[t] = ops->value(pm, cand[t]) / scale[t];
  sortrange(b, e);
  for (int s = b; s < e;) {
    int f = s + 1;
    while (f < e && std::fabs(key[f] - key[s]) <= 1e-10) f++;
    if (f - s > 2) bymagnitude(s, f, [&](int k) { return std::fabs(scale[k]); });
    s = f;
  }
}

int Engine::merge(int x, int y, double sx, double sy) {
  int rc = ops->reduce(&ctx, x, y, sx, sy);
  if (rc) return rc;
  if (++merges % 10000 == 0) {
    if ((rc = presolveprogress(env, pm))) return rc;
    if ((rc = presolvecheck(env, pm, nullptr))) return rc;
  }
  return 0;
}

int Engine::schedule(int b, int e) {
  int n = e - b;
  auto live = [&](int t) { return ops->live(pm, cand[t]) != 0; };
  int rc;
  if (n == 2) {
    if (live(b) && live(b + 1)) return merge(cand[b], cand[b + 1], scale[b], scale[b + 1]);
    return 0;
  }
  if (mode == 2) return 0;
  if (n <= 6) {
    for (int i = b; i < e; i++)
      for (int j = i + 1; j < e && live(i); j++)
        if (live(j) && (rc = merge(cand[i], cand[j], scale[i], scale[j]))) return rc;
    return 0;
  }
  // A sweep with a reference member that may hand over to a later one.
  auto takeover = [&](int R, int M) {
    if (mode != 0 || !live(R)) return true;
    double sr = std::fabs(scale[R]), sm = std::fabs(scale[M]);
    if (sr > 1e13) return true;
    if (sm > 1e13) return false;
    int rr = lpparsenserank(pm, cand[R]), rm = lpparsenserank(pm, cand[M]);
    return rm > rr || (rm == rr && sr >= sm);
  };
  int R = b;
  for (int t = b + 1; t < e; t++) {
    if (!live(t)) continue;
    if (live(R) && (rc = merge(cand[R], cand[t], scale[R], scale[t]))) return rc;
    if (live(t) && takeover(R, t)) R = t;
  }
  R = -1;
  for (int t = e - 1; t >= b; t--)
    if (live(t)) {
      R = t;
      break;
    }
  if (R < 0) return 0;
  for (int t = e - 2; t >= b + 1; t--) {
    if (t == R || !live(t)) continue;
    if (live(R) && (rc = merge(cand[R], cand[t], scale[R], scale[t]))) return rc;
    if (live(t) && takeover(R, t)) R = t;
  }
  return 0;
}

int Engine::run() {
  if (int rc = collect()) return rc;
  if (ncand < 2) return 0;
  size_t nn = static_cast<size_t>(ncand) + 1;
  key = envalloc<double>(env, nn);
  scale = envalloc<double>(env, nn);
  classend = envalloc<int32_t>(env, nn);
  // The comparisons scatter into the working model's zero array, which
  // holds a double per row and per column and which they leave zero.
  ctx.dense = pm->accum;
  if (!key || !scale || !classend || !ctx.dense) return OOM;
  if (mode == 1 || mode == 3) {
    size_t n1 = static_cast<size_t>(pm->ncols) + 1;
    ctx.implo = envalloc<double>(env, n1);
    ctx.imphi = envalloc<double>(env, n1);
    // The stamps live in the model's all-zero array: only candidates get
    // one, and theirs are zeroed again on the way out.
    ctx.stamp = pm->zero8;
    ctx.epoch = 1;
    if (!ctx.implo || !ctx.imphi || !ctx.stamp) return OOM;
  }
  if (mode == 2 && ncand > pm->splitcap) {
    if (!envresize(env, &pm->splitrow, static_cast<size_t>(ncand)) ||
        !envresize(env, &pm->splitlow, static_cast<size_t>(ncand)))
      return OOM;
    pm->splitcap = ncand;
  }
  if (mode >= 4) {
    prepcharge(pm, ncand * 20.0 * qterms / (pm->nqc + 1.0));
  } else {
    double n = rowmode(mode) ? pm->nrows : pm->ncols;
    prepcharge(pm, ncand * 20.0 * static_cast<double>(pm->nnz) / (n + 1.0));
  }
  int rc = makeclasses();
  if (rc) return rc;
  if ((rc = presolveprogress(env, pm))) return rc;
  for (int k = 0, b = 0; k < nclass; b = classend[k++])
    if (classend[k] - b > 2) orderclass(b, classend[k]);
  ParClasses classes{cand, scale, classend, nclass};
  if (mode == 5) {
    if ((rc = prepparquadshare(&ctx, &classes, &qchanged))) return rc;
    return presolveprogress(env, pm);
  }
  for (int k = 0, b = 0; k < nclass; b = classend[k++])
    if (classend[k] - b >= 2 && (rc = schedule(b, classend[k]))) return rc;
  if (pwl && nhid > 0 && (rc = pwlclasses())) return rc;
  if (colclasses && (rc = prepparcolclasses(&ctx, &classes))) return rc;
  return presolveprogress(env, pm);
}

// Each class with two or more live rows, one of them with a hidden
// singleton column, goes to the piecewise-linear merge.
int Engine::pwlclasses() {
  int largest = 0;
  for (int k = 0, b = 0; k < nclass; b = classend[k++]) largest = std::max(largest, classend[k] - b);
  if (largest < 2) return 0;
  ParPwlScratch sc{};
  sc.cap = pm->ncols + 2 * largest + 2;
  sc.rowcap = largest + 1;
  size_t cap = static_cast<size_t>(sc.cap);
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(largest));
  double *scales = envalloc<double>(env, static_cast<size_t>(largest));
  sc.rowstart = envalloc<int32_t>(env, static_cast<size_t>(sc.rowcap));
  sc.col = envalloc<int32_t>(env, cap);
  sc.coef = envalloc<double>(env, cap);
  sc.ratio = envalloc<double>(env, cap);
  sc.brk = envalloc<double>(env, cap);
  sc.slope = envalloc<double>(env, cap);
  EnvGuard g1(env, rows), g2(env, scales), g3(env, sc.rowstart), g4(env, sc.col), g5(env, sc.coef),
      g6(env, sc.ratio), g7(env, sc.brk), g8(env, sc.slope);
  if (!rows || !scales || !sc.rowstart || !sc.col || !sc.coef || !sc.ratio || !sc.brk || !sc.slope) return OOM;
  for (int k = 0, b = 0; k < nclass; b = classend[k++]) {
    int count = 0;
    bool withsingle = false;
    for (int t = b; t < classend[k]; t++) {
      int r = cand[t];
      if (pm->rowcnt[r] < 0) continue;
      withsingle = withsingle || pm->sense[r] == 'T' || pm->sense[r] == 'P';
      rows[count] = r;
      scales[count++] = scale[t];
    }
    if (count < 2 || !withsingle) continue;
    if (int rc = prepparpwlrows(env, pm, count, rows, scales, &sc)) return rc;
  }
  return 0;
}

}  // namespace

int prepparallel(PresolveModel *pm, Env *env, WorkTimer *, int mode, int extended, int quadflag) {
  int rc = presolveprogress(env, pm);
  if (rc) return rc;
  if (mode < 0 || mode > 5 || (pm->compressed && mode > 3)) return 0;
  const ParOps *ops = pm->compressed ? lpparallelops(mode)
                      : rowmode(mode)   ? linkedrowops(mode)
                      : mode <= 3       ? linkedcolops(mode)
                                        : linkedqcops(mode);
  if (!ops) return 0;
  int entry = pm->nsplit;
  if (mode == 0 || mode == 2) pm->nsplit = 0;
  Engine e{pm, env, mode, ops, {pm, env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr}};
  // The extended variants: linked form, no crush, dual reductions allowed.
  bool ext = extended && !pm->compressed && env->PreCrush == 0 && env->DualReductions == 1;
  e.pwl = ext && mode == 0 && env->TORV_PAR_PREPWLRED != 0;
  e.colclasses = ext && (mode == 1 || mode == 3) && env->TORV_PAR_PREOBJPWLRED != 0;
  rc = e.run();
  e.unhide();
  if (e.qcprep) prepparqcend(pm);
  if (rc == 0 && mode == 5 && e.qchanged) rc = presolvequad(env, pm, nullptr, nullptr, quadflag, 0);
  if (e.ctx.stamp)
    for (int t = 0; t < e.ncand; t++) e.ctx.stamp[e.cand[t]] = 0;
  envfree(env, e.cand);
  envfree(env, e.key);
  envfree(env, e.scale);
  envfree(env, e.classend);
  envfree(env, e.sortbuf);
  envfree(env, e.sortvals);
  envfree(env, e.recip);
  envfree(env, e.ctx.implo);
  envfree(env, e.ctx.imphi);
  envfree(env, e.hidrows);
  if (mode != 2) pm->nsplit = std::max(pm->nsplit, entry);
  return rc;
}

}  // namespace tvk
