/*
 * Sorts parallel arrays in place by one key, ascending or descending, and adds two related jobs:
 * applying a permutation and merging duplicate pairs. Most sorts pass from a wrapper that checks
 * the count to a ranged form taking bounds and a starting depth, which joins a key reader to the
 * arrays that move together and hands both to one quicksort. That quicksort splits three ways
 * around a median and leaves short or too deeply split ranges to a shell sort. Keys are read from
 * live memory while entries move, so whatever the reader looks through must be among the moved
 * arrays. Entries with equal keys may end up in any order.
 */
#include "runtime/sort.h"

#include <cstring>
#include <tuple>
#include <utility>

#include "runtime/export.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// ---- Entries: the arrays that move together --------------------------------

// Elements are moved with memcpy so that 8-byte values (doubles holding
// integers, pointers, signalling NaNs) travel as raw bytes.
template <class T> inline void movebytes(T *dst, const T *src) {
  std::memcpy(static_cast<void *>(dst), static_cast<const void *>(src), sizeof(T));
}

// One base pointer for each array that takes part; entry k is element k of every one of them. The
// methods are const because they change what the pointers refer to, not the pointers.
template <class... T> struct Cols {
  std::tuple<T *...> p;
  using Saved = std::tuple<T...>;

  void swap(int64_t i, int64_t j) const {
    // The fold over the comma operator runs the exchange for one array after the other, whatever
    // their element types, so an entry stays whole across arrays of different widths.
    std::apply([&](T *...a) { (swapone(a, i, j), ...); }, p);
  }
  void copy(int64_t dst, int64_t src) const {
    std::apply([&](T *...a) { (movebytes(a + dst, a + src), ...); }, p);
  }
  // Lifts entry k out of all arrays into a local tuple. Callers use it to keep an entry while its
  // slot is overwritten, then put it back with set.
  Saved get(int64_t k) const {
    Saved v;
    getall(k, v, std::index_sequence_for<T...>{});
    return v;
  }
  void set(int64_t k, const Saved &v) const { setall(k, v, std::index_sequence_for<T...>{}); }

 private:
  template <class U> static void swapone(U *a, int64_t i, int64_t j) {
    U t;
    movebytes(&t, a + i);
    movebytes(a + i, a + j);
    movebytes(a + j, &t);
  }
  template <size_t... I> void getall(int64_t k, Saved &v, std::index_sequence<I...>) const {
    (movebytes(&std::get<I>(v), std::get<I>(p) + k), ...);
  }
  template <size_t... I> void setall(int64_t k, const Saved &v, std::index_sequence<I...>) const {
    (movebytes(std::get<I>(p) + k, &std::get<I>(v)), ...);
  }
};

// ---- Keys: how the key of entry k is read ----------------------------------

template <class T> struct Direct {
  using K = T;
  // This array also has to be one of the moved columns; otherwise key(k) would go on describing
  // the entry that used to be at k.
  const T *a;
  K operator()(int64_t k) const { return a[k]; }
};

// Orders by magnitude without touching the data: the sign is dropped only in the value compared.
// Keys -3, 2, -1 sorted ascending become -1, 2, -3.
struct AbsDbl {
  using K = double;
  const double *a;
  K operator()(int64_t k) const {
    double x = a[k];
    return x < 0 ? -x : x;
  }
};

// Sign extension makes a negative value wrap to the top of the unsigned range: -1 becomes 2^64 -
// 1.
inline uint64_t widenint(int x) { return static_cast<uint64_t>(static_cast<int64_t>(x)); }
// Goes through signed char so that the result does not depend on whether plain char is signed on
// the platform.
inline uint64_t widenschar(char c) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
}
// The counterpart without sign extension: a byte contributes 0 to 255, so as the second part of a
// key it never disturbs the first part.
inline uint64_t widenuchar(char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); }

// K = (2^32 * first + second) mod 2^64, compared unsigned.
template <class F, class G, uint64_t (*WF)(F), uint64_t (*WG)(G)> struct Pair {
  using K = uint64_t;
  const F *first;
  const G *second;
  // With nonnegative parts this orders by first, then by second: (1, 5) gives 4294967301 and (2,
  // 0) gives 8589934592. A negative first lands in the upper half and so sorts after the
  // nonnegative ones. A negative int second borrows from the first part: (1, -1) gives 4294967295,
  // which is below (1, 0). Different pairs still get different keys, because the low 32 bits
  // determine second and the rest then determines first.
  K operator()(int64_t k) const { return (WF(first[k]) << 32) + WG(second[k]); }
};
using IntPair = Pair<int, int, widenint, widenint>;
using IntCharPair = Pair<int, char, widenint, widenuchar>;
using CharIntPair = Pair<char, int, widenschar, widenint>;

// The key of entry k is the base key at position idx[k].
template <class Base, class I> struct Indexed {
  using K = typename Base::K;
  Base base;
  const I *idx;
  // Only idx is rearranged by the sort; the array behind base stays put. Every idx value must
  // therefore be a valid position in that array.
  K operator()(int64_t k) const { return base(static_cast<int64_t>(idx[k])); }
};

// Lets the call sites have both template arguments deduced.
template <class Base, class I> Indexed<Base, I> indexed(Base base, const I *idx) {
  return {base, idx};
}

// ---- The sort procedure ----------------------------------------------------

template <class KeyOf, bool Desc, class... T> struct Entries {
  using K = typename KeyOf::K;
  // The reader and the columns usually refer to the same memory, so any move changes what key(k)
  // returns. The procedures below hold keys they still need, such as the pivot, by value.
  KeyOf key;
  Cols<T...> cols;
  // a comes strictly before b in the sort order.
  static bool before(K a, K b) {
    // Only the less-than operator is used in either direction. A NaN key is before nothing and
    // after nothing, so it is treated as equal to whatever it is compared with, and the order
    // around it is not defined.
    if constexpr (Desc)
      return b < a;
    else
      return a < b;
  }
};

// Only the direction is spelled out by callers. For a direct key the key array has to be repeated
// in the list of arrays, as the reader alone does not make it move.
template <bool Desc, class KeyOf, class... T>
Entries<KeyOf, Desc, T...> entries(KeyOf key, T *...arrays) {
  return {key, {std::tuple<T *...>(arrays...)}};
}

// Limit on the splits along one path. Past it a range goes to the finishing sort whatever its
// length, which bounds the work lost to bad pivots.
constexpr int kMaxDepth = 50;
// Ranges with fewer entries than this are not split but go straight to the finishing sort.
constexpr int kThreshold = 100;

template <class S> typename S::K median3(const S &s, int64_t lo, int64_t hi) {
  using K = typename S::K;
  // Samples the first, middle and last entry, so the range must not be empty. The result is a key
  // that occurs in the range, which guarantees the partition a band of equal entries and lets each
  // split shrink the problem. For keys 7, 3, 5 both tests against 7 fail, 3 is before 5, and 5 is
  // returned.
  K a = s.key(lo), b = s.key(lo + (hi - lo) / 2), c = s.key(hi - 1);
  if (S::before(a, b)) {
    if (S::before(b, c)) return b;
    return S::before(a, c) ? c : a;
  }
  if (S::before(a, c)) return a;
  return S::before(b, c) ? c : b;
}

// Splits [lo, hi) into [lo, lt) before p, [lt, gt) equal to p and [gt, hi)
// after p. Entries found after p are exchanged with the last entry, searched
// from the top, that is not after p.
template <class S>
void partition3(const S &s, int64_t lo, int64_t hi, typename S::K p, int64_t &lt,
                int64_t &gt) {
  // While the loop runs, [lo, lt) is before p, [lt, i) equals p, [i, gt) is unread and [gt, hi) is
  // after p. With p = 5, the keys 5 9 3 5 first become 5 5 3 9 by exchanging 9 with the last 5,
  // then 3 5 5 9, ending with lt = 1 and gt = 3.
  int64_t i = lo;
  lt = lo;
  gt = hi;
  while (i < gt) {
    typename S::K x = s.key(i);
    if (S::before(x, p)) {
      // Position lt holds the first entry equal to p, or is i itself if there is none yet. The
      // exchange puts the smaller entry at the end of the front part and moves the equal one to
      // the end of its band.
      s.cols.swap(i, lt);
      lt++;
      i++;
    } else if (!S::before(p, x)) {
      i++;
    } else {
      // Entries at the top that are already after p are skipped here without being moved. The scan
      // stops at i, whose key is known to be after p.
      int64_t j = gt - 1;
      while (j > i && S::before(p, s.key(j))) j--;
      // Nothing between i and gt belongs further forward, so the unread part is used up and the
      // last part starts at i.
      if (j == i) {
        gt = i;
        return;
      }
      // The entry found at j belongs in the front part, not in the equal band, so three places
      // change at once. With p = 5, the keys 5 9 3 become 3 5 9: 5 moves to i, 3 to lt and 9 to j.
      if (S::before(s.key(j), p)) {
        // Rotate: lt -> i, j -> lt, old i -> j.
        auto old = s.cols.get(i);
        // The order matters: slot i is free because its entry was saved, lt is free once copied to
        // i, and j is free once copied to lt.
        s.cols.copy(i, lt);
        s.cols.copy(lt, j);
        s.cols.set(j, old);
        lt++;
      } else {
        // The entry at j equals p, so one exchange puts it at the end of the equal band.
        s.cols.swap(i, j);
      }
      // Slot i now holds an entry equal to p, and j holds one after p, as do all the slots the
      // scan passed above it. Both bounds can move without reading these keys again.
      i++;
      gt = j;
    }
  }
}

// The special case for 2 keeps the closing pass with gap 1, since 2 / 2.2 would truncate to 0 and
// end the sort early. A gap of 1 does become 0, which stops the loop.
inline int64_t nextgap(int64_t gap) {
  // Dividing by 2.2 in double precision is part of the sequence: 99 -> 44.
  return gap == 2 ? 1 : static_cast<int64_t>(static_cast<double>(gap) / 2.2);
}

// Insertion sort over shrinking gaps. A range of 40 entries is passed with gaps 20, 9, 4 and 1;
// the last pass is a plain insertion sort and is what guarantees the final order.
template <class S> void shellsort(const S &s, int64_t lo, int64_t hi) {
  int64_t m = hi - lo;
  if (m <= 1) return;
  for (int64_t gap = m / 2; gap > 0; gap = nextgap(gap)) {
    for (int64_t k = lo + gap; k < hi; k++) {
      typename S::K x = s.key(k);
      // An entry already in order with its neighbour one gap down stays where it is, and so does
      // one with an equal key, which saves lifting it.
      if (!S::before(x, s.key(k - gap))) continue;
      // The first copy below overwrites slot k, so the whole entry is held aside; x keeps its key
      // for the comparisons.
      auto lifted = s.cols.get(k);
      int64_t j = k - gap;
      do {
        s.cols.copy(j + gap, j);
        j -= gap;
      } while (j >= lo && S::before(x, s.key(j)));
      // The loop has stepped j one gap past the last entry it moved, so the hole is at j + gap.
      s.cols.set(j + gap, lifted);
    }
  }
}

struct ShellFinish {
  template <class S> void operator()(const S &s, int64_t lo, int64_t hi) const {
    shellsort(s, lo, hi);
  }
};

// Recursion goes into the shorter side only and stops splitting at depth 50,
// so the stack stays small whatever the input.
template <int Threshold, class S, class Finish = ShellFinish>
void quick(const S &s, int64_t lo, int64_t hi, int depth, Finish finish = {}) {
  // A caller can pass a depth above 0 to leave fewer splits; at 50 or more the whole range goes to
  // the finishing sort at once.
  while (depth < kMaxDepth && hi - lo >= Threshold) {
    typename S::K p = median3(s, lo, hi);
    depth++;
    int64_t lt, gt;
    partition3(s, lo, hi, p, lt, gt);
    // Entries in [lt, gt) equal the pivot and are already in place, so neither side includes them;
    // a range of identical keys is done after one split. The recursive call covers the shorter
    // side and the loop carries on with the other, both from the same depth.
    if (lt - lo <= hi - gt) {
      quick<Threshold>(s, lo, lt, depth, finish);
      lo = gt;
    } else {
      quick<Threshold>(s, gt, hi, depth, finish);
      hi = lt;
    }
  }
  // Reached for short ranges, for empty ones left by a split, and for ranges of any length once
  // the depth is used up, so a finish has to cope with all three.
  finish(s, lo, hi);
}

// The descending int variants with int companions finish with their own
// shell routine, shared by both thresholds.
struct DescIntShell {
  // These must be the same arrays the quicksort is moving, because the entries passed to the call
  // are ignored and the routine works from these pointers.
  int *key, *other;
  template <class S> void operator()(const S &, int64_t lo, int64_t hi) const {
    sortintintdesc_shell(lo, hi, key, other);
  }
};
// The same arrangement for a key with two companions.
struct DescIntIntShell {
  int *key, *a, *b;
  template <class S> void operator()(const S &, int64_t lo, int64_t hi) const {
    sortintintintdesc_shell(lo, hi, key, a, b);
  }
};

template <bool Desc, class KeyOf, class... T>
void range(int64_t lo, int64_t hi, int depth, KeyOf key, T *...arrays) {
  // The common route for sorts that use the usual threshold and the default finish.
  quick<kThreshold>(entries<Desc>(key, arrays...), lo, hi, depth);
}

// The constants name the value of the Desc template flag, hence false for ascending.
constexpr bool ASC = false;
constexpr bool DESC = true;

// Buffer variants: gather the keys once so the direct sort reads them
// sequentially; the comparisons and moves are those of the indexed sort.
template <class T, class I, class Plain, class Gathered>
void sortbuf(int64_t n, const T *keys, I *idx, T *buf, Plain plain, Gathered gathered) {
  // For short inputs the gathering pass is skipped and buf is left untouched, so callers cannot
  // count on finding sorted keys in it.
  if (n < 32) {
    plain();
    return;
  }
  // From here on buf[k] equals keys[idx[k]], and the gathered sort keeps that true by moving both
  // together. buf needs room for n entries and must not overlap keys or idx.
  for (int64_t k = 0; k < n; k++) buf[k] = keys[idx[k]];
  gathered();
}

// Rearranges a so that a[k] becomes the old a[perm[k]], walking each cycle with exchanges instead
// of a second array. For a = 10 20 30 and perm = 2 0 1 the steps are 30 20 10 and then 30 10 20.
// perm must hold each of 0 to n - 1 exactly once, since the walk relies on coming back to its
// start.
template <class T> void permute(int n, T *a, int *perm) {
  if (n < 1) return;
  for (int s = 0; s < n; s++) {
    // A negative entry marks a position settled by an earlier cycle. The complement serves as the
    // mark because it also makes 0 negative, turning it into -1.
    if (perm[s] < 0) continue;
    int j = s;
    while (perm[j] != s) {
      int next = perm[j];
      T t;
      movebytes(&t, a + j);
      movebytes(a + j, a + next);
      movebytes(a + next, &t);
      perm[j] = ~next;
      j = next;
    }
    // The last position of the cycle already received the starting element through the exchanges,
    // so it only needs its mark.
    perm[j] = ~s;
  }
  // Each entry was complemented exactly once, so complementing again restores the caller's
  // permutation.
  for (int k = 0; k < n; k++) perm[k] = ~perm[k];
}

}  // namespace

// ---- Int keys --------------------------------------------------------------

void sortint_quick(int64_t lo, int64_t hi, int d, int *key) {
  // The key array appears twice, as in the other direct sorts here: once to be read and once to be
  // moved.
  range<ASC>(lo, hi, d, Direct<int>{key}, key);
}
void sortintint_quick(int64_t lo, int64_t hi, int d, int *key, int *other) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, other);
}
void sortintintdesc_shell(int64_t lo, int64_t hi, int *key, int *other) {
  // Serves both as a sort of its own and as the finish of the two descending quicksorts below; it
  // takes the same absolute bounds, not a pointer to the start of the range.
  shellsort(entries<DESC>(Direct<int>{key}, key, other), lo, hi);
}
void sortintintdesc_quick(int64_t lo, int64_t hi, int d, int *key, int *other) {
  quick<kThreshold>(entries<DESC>(Direct<int>{key}, key, other), lo, hi, d,
                    DescIntShell{key, other});
}
void sortintintdesc8_quick(int64_t lo, int64_t hi, int d, int *key, int *other) {
  // Splits down to ranges of fewer than 8 entries before the shell sort takes over. The keys come
  // out in the same order as with the larger threshold, but entries with equal keys may be
  // arranged differently.
  quick<8>(entries<DESC>(Direct<int>{key}, key, other), lo, hi, d, DescIntShell{key, other});
}
void sortintdbl_quick(int64_t lo, int64_t hi, int d, int *key, double *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, vals);
}
void sortintdbldbl_quick(int64_t lo, int64_t hi, int d, int *key, double *a, double *b) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b);
}
void sortintlong_quick(int64_t lo, int64_t hi, int d, int *key, int64_t *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, vals);
}
void sortintptr_quick(int64_t lo, int64_t hi, int d, int *key, void **ptrs) {
  // The pointers are carried along as plain values and never followed.
  range<ASC>(lo, hi, d, Direct<int>{key}, key, ptrs);
}
void sortintptrptr_quick(int64_t lo, int64_t hi, int d, int *key, void **a, void **b) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b);
}
void sortintintdbl_quick(int64_t lo, int64_t hi, int d, int *key, int *other, double *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, other, vals);
}
void sortintintlong_quick(int64_t lo, int64_t hi, int d, int *key, int *other, int64_t *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, other, vals);
}
void sortintintintdesc_shell(int64_t lo, int64_t hi, int *key, int *a, int *b) {
  shellsort(entries<DESC>(Direct<int>{key}, key, a, b), lo, hi);
}
void sortintintintdesc_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b) {
  quick<kThreshold>(entries<DESC>(Direct<int>{key}, key, a, b), lo, hi, d,
                    DescIntIntShell{key, a, b});
}
void sortintintintdesc8_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b) {
  quick<8>(entries<DESC>(Direct<int>{key}, key, a, b), lo, hi, d, DescIntIntShell{key, a, b});
}
void sortintintintdbl_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b,
                            double *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b, vals);
}
void sortintintdbldbl_quick(int64_t lo, int64_t hi, int d, int *key, int *other, double *a,
                            double *b) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, other, a, b);
}
void sortintintintintptr_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b, int *c,
                               void **ptrs) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b, c, ptrs);
}
void sortintintchar_quick(int64_t lo, int64_t hi, int d, int *key, int *other, char *chars) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, other, chars);
}
void sortintintintchardbl_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b,
                                char *chars, double *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b, chars, vals);
}
void sortintintintintchardbl_quick(int64_t lo, int64_t hi, int d, int *key, int *a, int *b,
                                   int *c, char *chars, double *vals) {
  range<ASC>(lo, hi, d, Direct<int>{key}, key, a, b, c, chars, vals);
}

void sortint(int64_t n, int *key) {
  // With no entry or one the arrays are not touched, so the other wrappers of this form may also
  // be given null arrays then. Starting at depth 0 allows the full number of splits.
  if (n > 1) sortint_quick(0, n, 0, key);
}
void sortintint(int64_t n, int *key, int *other) {
  if (n > 1) sortintint_quick(0, n, 0, key, other);
}
void sortintintdesc(int64_t n, int *key, int *other) {
  if (n > 1) sortintintdesc_quick(0, n, 0, key, other);
}
void sortintintdesc8(int64_t n, int *key, int *other) {
  if (n > 1) sortintintdesc8_quick(0, n, 0, key, other);
}
void sortintdbl(int64_t n, int *key, double *vals) {
  if (n > 1) sortintdbl_quick(0, n, 0, key, vals);
}
void sortintdbldbl(int64_t n, int *key, double *a, double *b) {
  if (n > 1) sortintdbldbl_quick(0, n, 0, key, a, b);
}
void sortintlong(int64_t n, int *key, int64_t *vals) {
  if (n > 1) sortintlong_quick(0, n, 0, key, vals);
}
void sortintptr(int64_t n, int *key, void **ptrs) {
  if (n > 1) sortintptr_quick(0, n, 0, key, ptrs);
}
void sortintptrptr(int64_t n, int *key, void **a, void **b) {
  if (n > 1) sortintptrptr_quick(0, n, 0, key, a, b);
}
void sortintintdbl(int64_t n, int *key, int *other, double *vals) {
  if (n > 1) sortintintdbl_quick(0, n, 0, key, other, vals);
}
void sortintintlong(int64_t n, int *key, int *other, int64_t *vals) {
  if (n > 1) sortintintlong_quick(0, n, 0, key, other, vals);
}
void sortintintintdesc(int64_t n, int *key, int *a, int *b) {
  if (n > 1) sortintintintdesc_quick(0, n, 0, key, a, b);
}
void sortintintintdesc8(int64_t n, int *key, int *a, int *b) {
  if (n > 1) sortintintintdesc8_quick(0, n, 0, key, a, b);
}
void sortintintintdbl(int64_t n, int *key, int *a, int *b, double *vals) {
  if (n > 1) sortintintintdbl_quick(0, n, 0, key, a, b, vals);
}
void sortintintdbldbl(int64_t n, int *key, int *other, double *a, double *b) {
  if (n > 1) sortintintdbldbl_quick(0, n, 0, key, other, a, b);
}
void sortintintintintptr(int64_t n, int *key, int *a, int *b, int *c, void **ptrs) {
  if (n > 1) sortintintintintptr_quick(0, n, 0, key, a, b, c, ptrs);
}
void sortintintchar(int64_t n, int *key, int *other, char *chars) {
  if (n > 1) sortintintchar_quick(0, n, 0, key, other, chars);
}
void sortintintintchardbl(int64_t n, int *key, int *a, int *b, char *chars, double *vals) {
  if (n > 1) sortintintintchardbl_quick(0, n, 0, key, a, b, chars, vals);
}
void sortintintintintchardbl(int64_t n, int *key, int *a, int *b, int *c, char *chars,
                             double *vals) {
  if (n > 1) sortintintintintchardbl_quick(0, n, 0, key, a, b, c, chars, vals);
}

// ---- Double, absolute double, binary128 and unsigned 64-bit keys ----------

void sortdbl_quick(int64_t lo, int64_t hi, int d, double *key) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key);
}
void sortdbldesc_quick(int64_t lo, int64_t hi, int d, double *key) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key);
}
void sortdblint_quick(int64_t lo, int64_t hi, int d, double *key, int *other) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key, other);
}
void sortdblintdesc_quick(int64_t lo, int64_t hi, int d, double *key, int *other) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, other);
}
void sortdbldbl_quick(int64_t lo, int64_t hi, int d, double *key, double *vals) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key, vals);
}
void sortdbldbldesc_quick(int64_t lo, int64_t hi, int d, double *key, double *vals) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, vals);
}
void sortdbldblint_quick(int64_t lo, int64_t hi, int d, double *key, double *vals, int *other) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key, vals, other);
}
void sortdbldblintdesc_quick(int64_t lo, int64_t hi, int d, double *key, double *vals,
                             int *other) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, vals, other);
}
void sortdblintdbl_quick(int64_t lo, int64_t hi, int d, double *key, int *other, double *vals) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key, other, vals);
}
void sortdblintintdesc_quick(int64_t lo, int64_t hi, int d, double *key, int *a, int *b) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, a, b);
}
void sortdblintchardesc_quick(int64_t lo, int64_t hi, int d, double *key, int *other,
                              char *chars) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, other, chars);
}
void sortdbldblintchar_quick(int64_t lo, int64_t hi, int d, double *key, double *vals,
                             int *other, char *chars) {
  range<ASC>(lo, hi, d, Direct<double>{key}, key, vals, other, chars);
}
void sortdbldblintchardesc_quick(int64_t lo, int64_t hi, int d, double *key, double *vals,
                                 int *other, char *chars) {
  range<DESC>(lo, hi, d, Direct<double>{key}, key, vals, other, chars);
}
void sortabsdblint_quick(int64_t lo, int64_t hi, int d, double *key, int *other) {
  // The key column keeps its signed values and only the comparison uses magnitudes, so 2 and -2
  // count as equal and may end up in either order.
  range<ASC>(lo, hi, d, AbsDbl{key}, key, other);
}
void sortabsdblintdesc_quick(int64_t lo, int64_t hi, int d, double *key, int *other) {
  range<DESC>(lo, hi, d, AbsDbl{key}, key, other);
}
void sortdblintdescquad_quick(int64_t lo, int64_t hi, int d, quad *key, int *other) {
  // Keys are compared in full binary128 precision and moved whole, without narrowing to double, so
  // values that differ only beyond double precision are still told apart.
  range<DESC>(lo, hi, d, Direct<quad>{key}, key, other);
}
void sortu64_quick(int64_t lo, int64_t hi, int d, uint64_t *key) {
  // The comparison is unsigned, so keys with the top bit set come last.
  range<ASC>(lo, hi, d, Direct<uint64_t>{key}, key);
}
void sortu64int_quick(int64_t lo, int64_t hi, int d, uint64_t *key, int *other) {
  range<ASC>(lo, hi, d, Direct<uint64_t>{key}, key, other);
}
void sortu64intdesc_quick(int64_t lo, int64_t hi, int d, uint64_t *key, int *other) {
  range<DESC>(lo, hi, d, Direct<uint64_t>{key}, key, other);
}
void sortu64long_quick(int64_t lo, int64_t hi, int d, uint64_t *key, int64_t *vals) {
  range<ASC>(lo, hi, d, Direct<uint64_t>{key}, key, vals);
}

void sortdbl(int64_t n, double *key) {
  if (n > 1) sortdbl_quick(0, n, 0, key);
}
void sortdbldesc(int64_t n, double *key) {
  if (n > 1) sortdbldesc_quick(0, n, 0, key);
}
void sortdblint(int64_t n, double *key, int *other) {
  if (n > 1) sortdblint_quick(0, n, 0, key, other);
}
void sortdblintdesc(int64_t n, double *key, int *other) {
  if (n > 1) sortdblintdesc_quick(0, n, 0, key, other);
}
void sortdbldbl(int64_t n, double *key, double *vals) {
  if (n > 1) sortdbldbl_quick(0, n, 0, key, vals);
}
void sortdbldbldesc(int64_t n, double *key, double *vals) {
  if (n > 1) sortdbldbldesc_quick(0, n, 0, key, vals);
}
void sortdbldblint(int64_t n, double *key, double *vals, int *other) {
  if (n > 1) sortdbldblint_quick(0, n, 0, key, vals, other);
}
void sortdbldblintdesc(int64_t n, double *key, double *vals, int *other) {
  if (n > 1) sortdbldblintdesc_quick(0, n, 0, key, vals, other);
}
void sortdblintdbl(int64_t n, double *key, int *other, double *vals) {
  if (n > 1) sortdblintdbl_quick(0, n, 0, key, other, vals);
}
void sortdblintintdesc(int64_t n, double *key, int *a, int *b) {
  if (n > 1) sortdblintintdesc_quick(0, n, 0, key, a, b);
}
void sortdblintchardesc(int64_t n, double *key, int *other, char *chars) {
  if (n > 1) sortdblintchardesc_quick(0, n, 0, key, other, chars);
}
void sortdbldblintchar(int64_t n, double *key, double *vals, int *other, char *chars) {
  if (n > 1) sortdbldblintchar_quick(0, n, 0, key, vals, other, chars);
}
void sortdbldblintchardesc(int64_t n, double *key, double *vals, int *other, char *chars) {
  if (n > 1) sortdbldblintchardesc_quick(0, n, 0, key, vals, other, chars);
}
void sortabsdblint(int64_t n, double *key, int *other) {
  if (n > 1) sortabsdblint_quick(0, n, 0, key, other);
}
void sortabsdblintdesc(int64_t n, double *key, int *other) {
  if (n > 1) sortabsdblintdesc_quick(0, n, 0, key, other);
}
void sortdblintdescquad(int64_t n, quad *key, int *other) {
  if (n > 1) sortdblintdescquad_quick(0, n, 0, key, other);
}
void sortu64(int64_t n, uint64_t *key) {
  if (n > 1) sortu64_quick(0, n, 0, key);
}
void sortu64int(int64_t n, uint64_t *key, int *other) {
  if (n > 1) sortu64int_quick(0, n, 0, key, other);
}
void sortu64intdesc(int64_t n, uint64_t *key, int *other) {
  if (n > 1) sortu64intdesc_quick(0, n, 0, key, other);
}
void sortu64long(int64_t n, uint64_t *key, int64_t *vals) {
  if (n > 1) sortu64long_quick(0, n, 0, key, vals);
}

// ---- Pair keys -------------------------------------------------------------

void sortintpair_quick(int64_t lo, int64_t hi, int d, int *first, int *second) {
  // Both halves of the key are moved columns, because the combined key is rebuilt from the two
  // arrays at every read.
  range<ASC>(lo, hi, d, IntPair{first, second}, first, second);
}
void sortintpairdbl_quick(int64_t lo, int64_t hi, int d, int *first, int *second,
                          double *vals) {
  range<ASC>(lo, hi, d, IntPair{first, second}, first, second, vals);
}
void sortintpairint_quick(int64_t lo, int64_t hi, int d, int *first, int *second, int *other) {
  range<ASC>(lo, hi, d, IntPair{first, second}, first, second, other);
}
void sortintpairintdesc_quick(int64_t lo, int64_t hi, int d, int *first, int *second,
                              int *other) {
  // Descending applies to the combined key, so ties in first are ordered by falling second as
  // well.
  range<DESC>(lo, hi, d, IntPair{first, second}, first, second, other);
}
void sortintpairchardbl_quick(int64_t lo, int64_t hi, int d, int *first, int *second,
                              char *chars, double *vals) {
  range<ASC>(lo, hi, d, IntPair{first, second}, first, second, chars, vals);
}
void sortintcharpair_quick(int64_t lo, int64_t hi, int d, int *first, char *second) {
  // The second part counts as an unsigned byte: among entries with equal first, a byte of 0xFF
  // sorts after 0x7F.
  range<ASC>(lo, hi, d, IntCharPair{first, second}, first, second);
}

void sortintpair(int64_t n, int *first, int *second) {
  if (n > 1) sortintpair_quick(0, n, 0, first, second);
}
void sortintpairdbl(int64_t n, int *first, int *second, double *vals) {
  if (n > 1) sortintpairdbl_quick(0, n, 0, first, second, vals);
}
void sortintpairint(int64_t n, int *first, int *second, int *other) {
  if (n > 1) sortintpairint_quick(0, n, 0, first, second, other);
}
void sortintpairintdesc(int64_t n, int *first, int *second, int *other) {
  if (n > 1) sortintpairintdesc_quick(0, n, 0, first, second, other);
}
void sortintpairchardbl(int64_t n, int *first, int *second, char *chars, double *vals) {
  if (n > 1) sortintpairchardbl_quick(0, n, 0, first, second, chars, vals);
}
void sortintcharpair(int64_t n, int *first, char *second) {
  if (n > 1) sortintcharpair_quick(0, n, 0, first, second);
}

// ---- Indexed keys ----------------------------------------------------------

void sortidxintbuf_quick(int64_t lo, int64_t hi, int d, const int *keys, int *idx) {
  // The only array moved is idx; keys is read through it and never written. No buffer is involved
  // at this level, unlike in the variants further down that take one.
  range<ASC>(lo, hi, d, indexed(Direct<int>{keys}, idx), idx);
}
void sortidxintdescbuf_quick(int64_t lo, int64_t hi, int d, const int *keys, int *idx) {
  range<DESC>(lo, hi, d, indexed(Direct<int>{keys}, idx), idx);
}
void sortidxu64buf_quick(int64_t lo, int64_t hi, int d, const uint64_t *keys, int *idx) {
  range<ASC>(lo, hi, d, indexed(Direct<uint64_t>{keys}, idx), idx);
}
void sortidxu64descbuf_quick(int64_t lo, int64_t hi, int d, const uint64_t *keys, int *idx) {
  range<DESC>(lo, hi, d, indexed(Direct<uint64_t>{keys}, idx), idx);
}
void sortlongidxu64buf_quick(int64_t lo, int64_t hi, int d, const uint64_t *keys,
                             int64_t *idx) {
  range<ASC>(lo, hi, d, indexed(Direct<uint64_t>{keys}, idx), idx);
}
void sortidxdblbuf_quick(int64_t lo, int64_t hi, int d, const double *keys, int *idx) {
  range<ASC>(lo, hi, d, indexed(Direct<double>{keys}, idx), idx);
}
void sortidxdbldescbuf_quick(int64_t lo, int64_t hi, int d, const double *keys, int *idx) {
  range<DESC>(lo, hi, d, indexed(Direct<double>{keys}, idx), idx);
}
void sortidxdbldblbuf_quick(int64_t lo, int64_t hi, int d, const double *keys, int *idx,
                            double *vals) {
  // The entries of vals travel with idx, so vals[k] belongs to the entry named by idx[k], not to
  // keys[k].
  range<ASC>(lo, hi, d, indexed(Direct<double>{keys}, idx), idx, vals);
}
void sortidxintpair_quick(int64_t lo, int64_t hi, int d, const int *first, const int *second,
                          int *idx) {
  range<ASC>(lo, hi, d, indexed(IntPair{first, second}, idx), idx);
}
void sortidxcharintpair_quick(int64_t lo, int64_t hi, int d, const char *first,
                              const int *second, int *idx) {
  // The first part is sign extended and then compared unsigned, so entries with a negative char
  // come after all those with a nonnegative one.
  range<ASC>(lo, hi, d, indexed(CharIntPair{first, second}, idx), idx);
}
void sortlongidxintpairdesc_quick(int64_t lo, int64_t hi, int d, const int *first,
                                  const int *second, int64_t *idx) {
  range<DESC>(lo, hi, d, indexed(IntPair{first, second}, idx), idx);
}

// The caller fills idx with the positions to be sorted. For keys 30 10 20 and idx 0 1 2 the result
// is idx 1 2 0, and keys is unchanged.
void sortidxint(int64_t n, const int *keys, int *idx) {
  if (n > 1) sortidxintbuf_quick(0, n, 0, keys, idx);
}
void sortidxintdesc(int64_t n, const int *keys, int *idx) {
  if (n > 1) sortidxintdescbuf_quick(0, n, 0, keys, idx);
}
void sortidxu64(int64_t n, const uint64_t *keys, int *idx) {
  if (n > 1) sortidxu64buf_quick(0, n, 0, keys, idx);
}
void sortidxu64desc(int64_t n, const uint64_t *keys, int *idx) {
  if (n > 1) sortidxu64descbuf_quick(0, n, 0, keys, idx);
}
void sortlongidxu64(int64_t n, const uint64_t *keys, int64_t *idx) {
  if (n > 1) sortlongidxu64buf_quick(0, n, 0, keys, idx);
}
void sortidxdbl(int64_t n, const double *keys, int *idx) {
  if (n > 1) sortidxdblbuf_quick(0, n, 0, keys, idx);
}
void sortidxdbldesc(int64_t n, const double *keys, int *idx) {
  if (n > 1) sortidxdbldescbuf_quick(0, n, 0, keys, idx);
}
void sortidxdbldbl(int64_t n, const double *keys, int *idx, double *vals) {
  if (n > 1) sortidxdbldblbuf_quick(0, n, 0, keys, idx, vals);
}
void sortidxintpair(int n, const int *first, const int *second, int *idx) {
  if (n > 1) sortidxintpair_quick(0, n, 0, first, second, idx);
}
void sortidxcharintpair(int n, const char *first, const int *second, int *idx) {
  if (n > 1) sortidxcharintpair_quick(0, n, 0, first, second, idx);
}
void sortlongidxintpairdesc(int64_t n, const int *first, const int *second, int64_t *idx) {
  if (n > 1) sortlongidxintpairdesc_quick(0, n, 0, first, second, idx);
}

void sortidxintbuf(int64_t n, const int *keys, int *idx, int *buf) {
  // The two closures hold copies of the pointers and the count, and exactly one of them is run.
  // The second treats the gathered keys as an ordinary key array with idx as its companion.
  sortbuf(n, keys, idx, buf, [=] { sortidxint(n, keys, idx); },
          [=] { sortintint(n, buf, idx); });
}
void sortidxintdescbuf(int64_t n, const int *keys, int *idx, int *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortidxintdesc(n, keys, idx); },
          [=] { sortintintdesc(n, buf, idx); });
}
void sortidxu64buf(int64_t n, const uint64_t *keys, int *idx, uint64_t *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortidxu64(n, keys, idx); },
          [=] { sortu64int(n, buf, idx); });
}
void sortidxu64descbuf(int64_t n, const uint64_t *keys, int *idx, uint64_t *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortidxu64desc(n, keys, idx); },
          [=] { sortu64intdesc(n, buf, idx); });
}
void sortlongidxu64buf(int64_t n, const uint64_t *keys, int64_t *idx, uint64_t *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortlongidxu64(n, keys, idx); },
          [=] { sortu64long(n, buf, idx); });
}
void sortidxdblbuf(int64_t n, const double *keys, int *idx, double *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortidxdbl(n, keys, idx); },
          [=] { sortdblint(n, buf, idx); });
}
void sortidxdbldescbuf(int64_t n, const double *keys, int *idx, double *buf) {
  sortbuf(n, keys, idx, buf, [=] { sortidxdbldesc(n, keys, idx); },
          [=] { sortdblintdesc(n, buf, idx); });
}
void sortidxdbldblbuf(int64_t n, const double *keys, int *idx, double *vals, double *buf) {
  // Either way vals moves along with idx, so the caller sees the same pairing whether or not the
  // buffer was used.
  sortbuf(n, keys, idx, buf, [=] { sortidxdbldbl(n, keys, idx, vals); },
          [=] { sortdblintdbl(n, buf, idx, vals); });
}

// ---- Permutations ----------------------------------------------------------

void permuteint(int n, int *a, int *perm) { permute(n, a, perm); }
// Since perm comes back as it was, one permutation can be applied to several arrays in turn.
void permutedbl(int n, double *a, int *perm) { permute(n, a, perm); }
void permutechar(int n, char *a, int *perm) { permute(n, a, perm); }

namespace {

// Compares the two parts as signed numbers, first k1 and then k2. Unlike the combined 64-bit keys
// above, negative values therefore sort before nonnegative ones.
bool pairless(const int32_t *k1, const int32_t *k2, int64_t a, int64_t b) {
  return k1[a] < k1[b] || (k1[a] == k1[b] && k2[a] < k2[b]);
}

// tag is optional; when it is null only the two key arrays are exchanged.
void swapentries(int32_t *k1, int32_t *k2, int64_t *tag, int64_t a, int64_t b) {
  std::swap(k1[a], k1[b]);
  std::swap(k2[a], k2[b]);
  if (tag) std::swap(tag[a], tag[b]);
}

// Restores the heap below root, with the largest pair on top. The children of r are 2r + 1 and 2r
// + 2, and entries from count on are outside the heap and are not read.
void siftdown(int32_t *k1, int32_t *k2, int64_t *tag, int64_t root, int64_t count) {
  for (int64_t child; (child = 2 * root + 1) < count; root = child) {
    // The larger child has to be the one that moves up, or it would end up below its smaller
    // sibling.
    if (child + 1 < count && pairless(k1, k2, child, child + 1)) child++;
    if (!pairless(k1, k2, root, child)) return;
    swapentries(k1, k2, tag, root, child);
  }
}

// Heap sort over the parallel arrays: in place, so the merge needs no
// memory beyond the caller's arrays.
void sortpairs(int64_t count, int32_t *k1, int32_t *k2, int64_t *tag) {
  // Starts at the last entry that has a child, as leaves are heaps already, and works back so that
  // both subtrees are in order when their root is sifted. A count of 0 or 1 gives r = -1 and no
  // step.
  for (int64_t r = count / 2 - 1; r >= 0; r--) siftdown(k1, k2, tag, r, count);
  for (int64_t end = count - 1; end > 0; end--) {
    // The largest remaining pair goes to the end of the shrinking heap, which leaves the arrays
    // ascending.
    swapentries(k1, k2, tag, 0, end);
    siftdown(k1, k2, tag, 0, end);
  }
}

}  // namespace

// Sorts the pairs, packs the distinct ones at the front and returns how many there are. The map
// entry of each tag receives the 1-based place of its pair. The pairs (3,1), (1,2), (3,1) with
// tags 0, 1, 2 become (1,2), (3,1); map is then 2, 1, 2 and the result is 2. Both tag and map may
// be null.
int64_t sortpairsunique(int64_t count, int32_t *key1, int32_t *key2, int64_t *tag, int64_t *map) {
  sortpairs(count, key1, key2, tag);
  int64_t p = -1;
  for (int64_t k = 0; k < count; k++) {
    // Sorting has made equal pairs adjacent, so comparing with the last one kept is enough. The
    // test on p comes first because there is nothing to compare with at the start.
    if (p < 0 || key1[k] != key1[p] || key2[k] != key2[p]) {
      p++;
      // p never runs ahead of k, so packing overwrites only entries that have been read.
      key1[p] = key1[k], key2[p] = key2[k];
    }
    // Duplicates get the number of the pair they were merged into. Every tag must be a valid
    // position in map. The tags themselves are not packed but stay in sorted order over all count
    // entries.
    if (tag && map) map[tag[k]] = p + 1;
  }
  return p + 1;
}

}  // namespace tvk

// A host's null array is refused rather than dereferenced; with one entry
// or none nothing is read, so null arrays are fine then.
TVK_API int TVKsortIDi(int n, int *keys, double *values) {
  if (n <= 1) return 0;
  if (!keys || !values) return TVK_ERROR_NULL_ARGUMENT;
  // Calls the ranged form directly, as the count has been checked above; values follow their keys
  // and equal keys may change places.
  tvk::sortintdbl_quick(0, n, 0, keys, values);
  return 0;
}
