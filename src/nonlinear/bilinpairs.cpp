/*
 * Collects a score for each unordered pair of columns that occur together in a set of products.
 * The pairs sit in parallel arrays, and a hash table of array indices finds a pair already stored,
 * its callbacks reading the arrays through the table's data pointer. Scoring a set empties the
 * table if needed, checks the input against the scratch arrays, adds weighted pairs product by
 * product, then sorts them by score. Sorting ends the adding phase: a reset must come before
 * further adds.
 */
#include "nonlinear/bilinpairs.h"

#include <cstdint>

#include "lp/lp.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MINCAPACITY = 128;
constexpr int TABLECAPACITY = 1024;
constexpr int MAXCAPACITY = 2000000000;
constexpr int MAXPAIRS = 1999999999;

void charge(WorkCounter *work, double units) {
  if (work) work->work += units;
}

int pairhash(void *data, int item, const void *) {
  const PairScores *t = static_cast<const PairScores *>(data);
  // Unsigned arithmetic lets large column indices wrap without undefined overflow.
  uint32_t h = static_cast<uint32_t>(t->pairhi[item]) + static_cast<uint32_t>(t->pairlo[item]) * 65535u;
  return static_cast<int>(h);
}

int pairequal(void *data, int stored, int item, const void *) {
  const PairScores *t = static_cast<const PairScores *>(data);
  // Follows the comparison convention of 0 for equal. Comparing position by position is enough
  // because the smaller column is stored first.
  return t->pairlo[stored] == t->pairlo[item] && t->pairhi[stored] == t->pairhi[item] ? 0 : 1;
}

int newtable(Env *env, PairScores *t) {
  return hashtablenew(env, &t->table, TABLECAPACITY, nextprime(TABLECAPACITY), t, pairhash, pairequal);
}

// Room for one more pair behind the stored ones (the search key slot).
int makeroom(Env *env, PairScores *t) {
  // The slot at count must exist even when the pair turns out to be known, since the key is
  // written there before the search.
  if (t->count < t->capacity) return 0;
  if (t->count >= MAXPAIRS) return TVK_ERROR_OUT_OF_MEMORY;
  // Grows by half, so 128 becomes 192 and then 288; the 64-bit product keeps the multiplication by
  // 3 from overflowing.
  int64_t grown = static_cast<int64_t>(t->capacity) * 3 / 2;
  int cap = grown > MAXCAPACITY ? MAXCAPACITY : static_cast<int>(grown);
  if (!envresize(env, &t->pairlo, static_cast<size_t>(cap)) || !envresize(env, &t->pairhi, static_cast<size_t>(cap)) ||
      !envresize(env, &t->score, static_cast<size_t>(cap)))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Set only after all three arrays have grown, so a partial failure never overstates the room in
  // any of them.
  t->capacity = cap;
  return 0;
}

}  // namespace

int pairscoresnew(Env *env, PairScores **out, int hint, int ncols, int ndistinct) {
  *out = nullptr;
  // Zeroed, so the failure path below can hand a half-built record to pairscoresfree.
  PairScores *t = envzalloc<PairScores>(env, 1);
  if (!t) return TVK_ERROR_OUT_OF_MEMORY;
  t->capacity = hint > MINCAPACITY ? hint : MINCAPACITY;
  t->pairlo = envalloc<int>(env, static_cast<size_t>(t->capacity));
  t->pairhi = envalloc<int>(env, static_cast<size_t>(t->capacity));
  t->score = envalloc<double>(env, static_cast<size_t>(t->capacity));
  bool ok = t->pairlo && t->pairhi && t->score;
  if (ok && ncols > 0) {
    t->mult = envzalloc<int>(env, static_cast<size_t>(ncols));
    t->multsize = ncols;
    ok = t->mult != nullptr;
  }
  if (ok && ndistinct > 0) {
    t->distinct = envalloc<int>(env, static_cast<size_t>(ndistinct));
    t->distinctsize = ndistinct;
    ok = t->distinct != nullptr;
  }
  if (!ok || newtable(env, t)) {
    pairscoresfree(env, &t);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = t;
  return 0;
}

void pairscoresfree(Env *env, PairScores **table) {
  if (!table || !*table) return;
  PairScores *t = *table;
  hashtablefree(env, &t->table);
  envfree(env, t->pairlo);
  envfree(env, t->pairhi);
  envfree(env, t->score);
  envfree(env, t->mult);
  envfree(env, t->distinct);
  envfreep(env, table);
}

int pairscoresreset(Env *env, PairScores *t) {
  t->count = 0;
  hashtablefree(env, &t->table);
  return newtable(env, t) ? TVK_ERROR_OUT_OF_MEMORY : 0;
}

int pairscoresadd(Env *env, PairScores *t, int a, int b, double x) {
  if (!t->table) return TVK_ERROR_OUT_OF_MEMORY;  // a reset that ran out of memory
  if (int rc = makeroom(env, t)) return rc;
  int k = t->count;
  t->pairlo[k] = a < b ? a : b;
  t->pairhi[k] = a < b ? b : a;
  // The search compares slot k with the stored pairs. On a hit count stays put, and the next add
  // overwrites the slot.
  int found = hashtablefind(t->table, k, nullptr);
  if (found != HASH_NOTFOUND) {
    t->score[found] += x;
    return 0;
  }
  if (hashtableinsert(env, t->table, k)) return TVK_ERROR_OUT_OF_MEMORY;
  t->score[k] = x;
  // Raised only once the insertion has succeeded, so a failed add leaves no counted pair that the
  // table lacks.
  t->count = k + 1;
  return 0;
}

namespace {

// The pairs of one product, weighted by the multiplicities of their columns.
int scoreproduct(Env *env, PairScores *t, const int *f, int n, WorkCounter *work) {
  int ndistinct = 0;
  for (int i = 0; i < n; i++)
    if (t->mult[f[i]]++ == 0) t->distinct[ndistinct++] = f[i];
  charge(work, 4.0 * n);
  int rc = 0;
  for (int i = 0; !rc && i < n; i++) {
    for (int j = i + 1; !rc && j < n; j++) {
      int a = f[i], b = f[j];
      int ma = t->mult[a], mb = t->mult[b];
      // Equal columns at two positions mean ma >= 2, so the divisor is at least 1. Summed over
      // positions, a mixed pair gets min(ma, mb) and a square ma / 2: for x*x*x*y*y, (x, y) gets 6
      // / 3 = 2 and (x, x) gets 3 / 2 = 1.5.
      double weight = a == b ? 1.0 / (ma - 1) : 1.0 / (ma > mb ? ma : mb);
      rc = pairscoresadd(env, t, a, b, weight);
    }
  }
  charge(work, 2.0 * n * (n - 1.0));
  // Runs after a failed add too, because the next product counts from an all-zero mult.
  for (int i = 0; i < ndistinct; i++) t->mult[t->distinct[i]] = 0;
  charge(work, 2.0 * ndistinct);
  return rc;
}

// Every factor inside mult and every product inside distinct.
bool fitsscratch(const PairScores *t, int nproducts, const int *factors, const int *prodstart, const int *prodcount) {
  for (int p = 0; p < nproducts; p++) {
    int n = prodcount[p];
    if (n > t->distinctsize) return false;
    for (int i = 0; i < n; i++) {
      int c = factors[prodstart[p] + i];
      if (c < 0 || c >= t->multsize) return false;
    }
  }
  return true;
}

}  // namespace

int scoreproductpairs(Env *env, PairScores *t, int nproducts, const int *factors, const int *prodstart,
                      const int *prodcount, int *npairs, WorkCounter *work) {
  *npairs = 0;
  if (t->count > 0 || !t->table) {
    if (int rc = pairscoresreset(env, t)) return rc;
  }
  // Checked for the whole set before any scoring, as scoreproduct indexes mult and distinct
  // without bounds tests.
  if (!fitsscratch(t, nproducts, factors, prodstart, prodcount)) return TVK_ERROR_INVALID_ARGUMENT;
  for (int p = 0; p < nproducts; p++) {
    if (int rc = scoreproduct(env, t, factors + prodstart[p], prodcount[p], work)) return rc;
  }
  charge(work, 2.0 * nproducts);
  // A square is preferred over a mixed pair of equal weight.
  for (int i = 0; i < t->count; i++)
    if (t->pairlo[i] == t->pairhi[i]) t->score[i] += 0.1;
  charge(work, 3.0 * t->count);
  // Moves pairs away from the indices held in the hash table, so an add now could raise another
  // pair's score. The nonzero count makes the next scoring call reset first.
  sortdblintintdesc(t->count, t->score, t->pairlo, t->pairhi);
  *npairs = t->count;
  return 0;
}

void pairscoresget(const PairScores *t, int i, int *lo, int *hi) {
  *lo = t->pairlo[i];
  *hi = t->pairhi[i];
}

// Truncation also drops the bonus of a square: a single x*x scores 1.1 and reads as 1.
int pairscoresvalue(const PairScores *t, int i) { return static_cast<int>(t->score[i]); }

}  // namespace tvk
