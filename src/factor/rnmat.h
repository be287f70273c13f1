// Row-wise copy of the structural columns that are nonbasic and not fixed,
// kept current at every basis change, from which pivot rows are formed row
// by row. Rows whose entries nearly all share one magnitude store it once
// and keep only a sign bit per entry (compact part after the odd entries).
#pragma once

#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvk {

struct NonbasicRowMatrix {
  int32_t valid;      // 1 while the content is current
  int32_t nrow;
  int32_t ncol;
  double sign;        // factor of the entries of columns at upper bound (+1 or -1)
  int64_t *rowbeg;    // the working record's row starts (shared)
  int32_t *rowcount;  // entries stored per row
  int64_t *entryslot; // per column-wise entry: its slot
  int64_t *slotentry; // per slot: the column-wise entry it holds
  int32_t *slotcol;   // column of each slot; bit 31 = negative compact entry
  double *slotval;    // signed value; 0 in the compact part
  int32_t *oddcount;  // per row: entries with their own value (first in the row); null without compact rows
  double *rowmag;     // per row: magnitude of the compact entries, 0 for a plain row
};

constexpr int32_t NBM_NEGBIT = INT32_MIN;  // sign bit of a compact entry
constexpr int32_t NBM_COLMASK = INT32_MAX;

// Per pattern of kept entries in a block of four (bit k for entry k), for
// packing the kept ones without a branch on the pattern. pos: where each
// entry goes, counted from the block's first free output position (the
// number of kept entries before it); an entry that is not kept goes where
// the next kept one or the next block overwrites it. lane: the kept
// entries' numbers in order, 0 after them, to be added to the block's first
// index and stored as four at once (what lies past count is overwritten
// likewise). count: how many the block keeps.
struct alignas(16) KeptSlots {
  int32_t lane[4];
  uint8_t pos[4];
  uint8_t count;
  uint8_t pad[7];
};

constexpr KeptSlots keptslots(int keep) {
  KeptSlots k{};
  int c = 0;
  for (int t = 0; t < 4; t++) {
    k.pos[t] = static_cast<uint8_t>(c);
    if ((keep >> t) & 1) k.lane[c++] = t;
  }
  k.count = static_cast<uint8_t>(c);
  return k;
}

inline constexpr KeptSlots KEPTSLOTS[16] = {
    keptslots(0),  keptslots(1),  keptslots(2),  keptslots(3),  keptslots(4),  keptslots(5),
    keptslots(6),  keptslots(7),  keptslots(8),  keptslots(9),  keptslots(10), keptslots(11),
    keptslots(12), keptslots(13), keptslots(14), keptslots(15)};

#if defined(__SSE2__)
// Writes the kept ones of a block of four entries (pattern keep, indices
// first .. first + 3, values v01 and v23) at pi and pv as KEPTSLOTS lays
// them out, and moves both on past them.
inline void storekept(int32_t *&pi, double *&pv, int first, unsigned keep, __m128d v01, __m128d v23) {
  const KeptSlots &ks = KEPTSLOTS[keep];
  __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i *>(ks.lane));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(pi), _mm_add_epi32(_mm_set1_epi32(first), lanes));
  size_t p1 = ks.pos[1], p2 = ks.pos[2], p3 = ks.pos[3];
  _mm_storel_pd(pv, v01);
  _mm_storeh_pd(pv + p1, v01);
  _mm_storel_pd(pv + p2, v23);
  _mm_storeh_pd(pv + p3, v23);
  pi += ks.count;
  pv += ks.count;
}
#endif

// acc[idx[t]] += h * val[t] for t = from .. to - 1, the indices distinct
// (so the order of the entries does not matter), four a turn. In the double
// instance one load and one multiply give two products, and each sum is
// formed alone in its lane, as the plain loop forms it; the sums are read
// through acc and written through an alias of it the compiler cannot see
// through, so that each access takes its own indexed address instead of a
// shared one computed first.
template <class T> inline void addscaled(T *acc, const int32_t *idx, const T *val, int64_t from, int64_t to, T h) {
  int64_t t = from;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    double *sum = acc;
    asm("" : "+r"(sum));
    const __m128d hh = _mm_set1_pd(h);
    // x's low lane plus y, y read by the add itself: the compiler does not
    // fold the load into a scalar add that keeps the high lane.
    auto addlow = [](__m128d &x, const double &y) { asm("addsd %1, %0" : "+x"(x) : "m"(y)); };
    // The first sum is formed in a copy of the products, the second in the
    // products' own register once its high product is moved down: neither
    // reads a register of the pair before, so the pairs of a long row do
    // not wait on one another.
    auto pair = [&](int64_t u) {
      __m128d p = _mm_mul_pd(_mm_loadu_pd(val + u), hh);
      int i0 = idx[u];
      __m128d q = p;
      addlow(q, acc[i0]);
      _mm_store_sd(sum + i0, q);
      p = _mm_unpackhi_pd(p, p);
      int i1 = idx[u + 1];
      addlow(p, acc[i1]);
      _mm_store_sd(sum + i1, p);
    };
    if ((to - t) & 1) {
      sum[idx[t]] = h * val[t] + acc[idx[t]];
      t++;
    }
    if ((to - t) & 2) {
      pair(t);
      t += 2;
    }
    for (; t < to; t += 4) {
      pair(t);
      pair(t + 2);
    }
    return;
  }
#endif
  for (; t + 4 <= to; t += 4) {
    acc[idx[t]] += h * val[t];
    acc[idx[t + 1]] += h * val[t + 1];
    acc[idx[t + 2]] += h * val[t + 2];
    acc[idx[t + 3]] += h * val[t + 3];
  }
  for (; t < to; t++) acc[idx[t]] += h * val[t];
}

}  // namespace tvk
