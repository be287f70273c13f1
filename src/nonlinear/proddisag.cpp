/*
 * Breaks products of many columns into products of two, gives each pair a result column and writes
 * the pairs to the model as quadratic equations. Callers first register products in a store: two
 * factors go straight to the pair list, longer ones wait in a shared factor array. The split then
 * moves known or newly chosen pairs to the front of the waiting products and replaces them by
 * their result columns, until two factors are left and the product joins the pair list itself.
 * Hash tables over both lists let equal products share one column. New columns are numbered before
 * they exist, so they are added to the model ahead of the equations.
 */
#include "nonlinear/proddisag.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lp.h"
#include "model/adds.h"
#include "model/model.h"
#include "model/update.h"
#include "nonlinear/bilinpairs.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MINCAPACITY = 128;
constexpr int TABLECAPACITY = 1024;
constexpr int MAXSIZE = 2000000000;
constexpr int MAXPAIRS = 1999999999;
constexpr int MAXDIRECT = 20;  // longer products are registered in groups
constexpr int KNOWNPAIRROUNDS = 10;
// A sequential round turns J factors into ceil(J/2), so a product of 20 goes 20, 10, 5, 3, 2 and
// is done after four rounds.
constexpr int SEQUENTIALROUNDS = 10;
constexpr int SCOREDMAXPRODUCTS = 100000;
constexpr int SCOREDMAXFACTORS = 1000000;

void charge(WorkCounter *work, double units) {
  if (work) work->work += units;
}

// The order of the factors enters the hash, so a product has to be sorted before it is looked up.
// For the factors 0, 2, 3 the value runs 1, 34, 1058.
int producthash(void *data, int item, const void *) {
  const ProductStore *s = static_cast<const ProductStore *>(data);
  const int *f = s->factors + s->prodstart[item];
  uint32_t h = 0;
  for (int i = 0; i < s->prodcount[item]; i++) h = 31u * h + static_cast<uint32_t>(f[i]) + 1u;
  return static_cast<int>(h);
}

// 0 means equal, as in memcmp. The counts are compared first, so that memcmp reads the same length
// from both.
int productequal(void *data, int stored, int item, const void *) {
  const ProductStore *s = static_cast<const ProductStore *>(data);
  int n = s->prodcount[stored];
  if (n != s->prodcount[item]) return 1;
  const int *a = s->factors + s->prodstart[stored], *b = s->factors + s->prodstart[item];
  return std::memcmp(a, b, sizeof(int) * static_cast<size_t>(n)) == 0 ? 0 : 1;
}

// Relies on findpair having put the smaller column into pairlo; a * b and b * a then hash alike.
int pairhash(void *data, int item, const void *) {
  const ProductStore *s = static_cast<const ProductStore *>(data);
  uint32_t h = static_cast<uint32_t>(s->pairlo[item]) * 65535u + static_cast<uint32_t>(s->pairhi[item]);
  return static_cast<int>(h);
}

int pairequal(void *data, int stored, int item, const void *) {
  const ProductStore *s = static_cast<const ProductStore *>(data);
  return s->pairlo[stored] == s->pairlo[item] && s->pairhi[stored] == s->pairhi[item] ? 0 : 1;
}

// The product arrays (and the equal-column arrays) get room for needed
// entries; a partial failure leaves the capacity as it was.
int growproducts(Env *env, ProductStore *s, int64_t needed) {
  // One capacity covers the factors, the products and the equal-column entries, so each of these
  // counts is checked against it separately.
  if (needed <= s->capacity) return 0;
  int64_t cap = static_cast<int64_t>(s->capacity) * 3 / 2;
  if (cap < needed) cap = needed;
  if (cap >= MAXSIZE) return TVK_ERROR_OUT_OF_MEMORY;
  size_t n = static_cast<size_t>(cap);
  if (!envresize(env, &s->factors, n) || !envresize(env, &s->prodstart, n) || !envresize(env, &s->prodcount, n) ||
      !envresize(env, &s->prodresult, n) || !envresize(env, &s->prodplaced, n) || !envresize(env, &s->equala, n) ||
      !envresize(env, &s->equalb, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  s->capacity = static_cast<int>(cap);
  return 0;
}

// Room for the search key behind the stored pairs.
int makepairroom(Env *env, ProductStore *s) {
  // Slot npairs holds the key of the current search, so one entry beyond the stored pairs must
  // exist even when the search stores nothing.
  if (s->npairs < s->paircap) return 0;
  if (s->npairs >= MAXPAIRS) return TVK_ERROR_OUT_OF_MEMORY;
  // Growth by half needs a capacity of at least 2 to make progress; productstorenew starts at 128
  // or more, and 128 becomes 192.
  int64_t grown = static_cast<int64_t>(s->paircap) * 3 / 2;
  int cap = grown > MAXSIZE ? MAXSIZE : static_cast<int>(grown);
  size_t n = static_cast<size_t>(cap);
  if (!envresize(env, &s->pairlo, n) || !envresize(env, &s->pairhi, n) || !envresize(env, &s->pairresult, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  s->paircap = cap;
  return 0;
}

// Puts the pair a * b into the key slot and looks it up: *found is the
// stored pair or HASH_NOTFOUND.
int findpair(Env *env, ProductStore *s, int a, int b, int *found) {
  if (int rc = makepairroom(env, s)) return rc;
  // A square a * a gives the same column in both places.
  s->pairlo[s->npairs] = a < b ? a : b;
  s->pairhi[s->npairs] = a < b ? b : a;
  *found = hashtablefind(s->pairtable, s->npairs, nullptr);
  return 0;
}

// Stores the pair in the key slot with the given result column.
int storekeypair(Env *env, ProductStore *s, int result) {
  // Must directly follow a findpair that found nothing, since the table entry refers to the key
  // slot that call filled. The slot becomes a stored pair when npairs moves past it; a failed
  // insertion leaves npairs unchanged.
  if (hashtableinsert(env, s->pairtable, s->npairs)) return TVK_ERROR_OUT_OF_MEMORY;
  s->pairresult[s->npairs] = result;
  s->npairs++;
  return 0;
}

// Notes that two result columns stand for the same product; writepairs later turns the entry into
// a - b = 0.
int recordequal(Env *env, ProductStore *s, int a, int b) {
  if (int rc = growproducts(env, s, static_cast<int64_t>(s->nequal) + 1)) return rc;
  s->equala[s->nequal] = a;
  s->equalb[s->nequal] = b;
  s->nequal++;
  return 0;
}

// A product of at most 20 factors, k >= 3.
int addshortproduct(Env *env, ProductStore *s, int k, int *factors, int *target, int threshold, int *newcount,
                    WorkCounter *work) {
  // The arrays may move here, so pointers into them are taken after both calls.
  if (int rc = growproducts(env, s, static_cast<int64_t>(s->nfactors) + k + 1)) return rc;
  if (int rc = growproducts(env, s, static_cast<int64_t>(s->nproducts) + 2)) return rc;
  sortint(k, factors);
  int p = s->nproducts;
  // The candidate is written behind the stored products, where the table callbacks can read it as
  // item p. If an equal product is found, nproducts and nfactors stay as they are and the next
  // candidate overwrites it.
  std::memcpy(s->factors + s->nfactors, factors, sizeof(int) * static_cast<size_t>(k));
  s->prodstart[p] = s->nfactors;
  s->prodcount[p] = k;
  charge(work, 2.0 * k);
  int found = hashtablefind(s->producttable, p, nullptr);
  // The caller's proposed column is dropped for the one the equal product already has, and
  // *newcount does not change.
  if (found != HASH_NOTFOUND) {
    *target = s->prodresult[found];
    return 0;
  }
  if (hashtableinsert(env, s->producttable, p)) return TVK_ERROR_OUT_OF_MEMORY;
  s->prodresult[p] = *target;
  s->prodplaced[p] = 0;
  s->nproducts = p + 1;
  s->nfactors += k;
  // A column below threshold exists already and is not counted as new.
  if (*target >= threshold) ++*newcount;
  return 0;
}

// A product of more than 20 factors: groups of consecutive factors, each a
// product with a column of its own, then the product of the group columns.
int addlongproduct(Env *env, ProductStore *s, int k, int *factors, int *target, int threshold, int *newcount,
                   WorkCounter *work) {
  // The group count is k / 20 rounded up, and d spreads the factors evenly: k = 50 gives g = 3, d
  // = 17 and rest = 16, hence groups of 17, 17 and 16.
  int g = (k + MAXDIRECT - 1) / MAXDIRECT;
  int d = (k + g - 1) / g;
  int rest = k - (g - 1) * d;
  charge(work, g - 1.0);
  int *groupcols = envalloc<int>(env, static_cast<size_t>(g));
  if (!groupcols) return TVK_ERROR_OUT_OF_MEMORY;
  EnvArrayGuard<int> guard(env, groupcols);
  int next = threshold;
  int start = 0;
  for (int q = 0; q < g; q++) {
    int size = q < g - 1 ? d : rest;
    // With k = 381, g and d are both 20 and rest is 1. The group before the last gives up a
    // factor, so the last two have 19 and 2 factors.
    if (rest <= 1 && q == g - 2) size = d - 1;  // a group of one factor is no product
    if (rest <= 1 && q == g - 1) size = rest + 1;
    int col = next;
    // next is both the proposed column and the threshold, so a group that is new counts once in
    // *newcount.
    if (int rc = productstoreadd(env, s, size, factors + start, &col, next, newcount, work)) return rc;
    groupcols[q] = col;
    // A group equal to a stored product comes back with that product's column, and next stays free
    // for the following group.
    if (col == next) next++;
    start += size;
    charge(work, 2.0);
  }
  int col = next;
  // More than 20 groups are grouped again by the recursion. For 21 new factors the groups of 11
  // and 10 take columns threshold and threshold + 1, and their product takes threshold + 2.
  if (int rc = productstoreadd(env, s, g, groupcols, &col, next, newcount, work)) return rc;
  *target = col;
  return 0;
}

}  // namespace

int productstorenew(Env *env, ProductStore **out, int hint) {
  *out = nullptr;
  // Zeroed memory starts the counts at 0 and leaves the table pointers null if the arrays fail
  // before the tables are made.
  ProductStore *s = envzalloc<ProductStore>(env, 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  int cap = hint > MINCAPACITY ? hint : MINCAPACITY;
  size_t n = static_cast<size_t>(cap);
  s->factors = envalloc<int>(env, n);
  s->prodstart = envalloc<int>(env, n);
  s->prodcount = envalloc<int>(env, n);
  s->prodresult = envalloc<int>(env, n);
  s->prodplaced = envalloc<int>(env, n);
  s->equala = envalloc<int>(env, n);
  s->equalb = envalloc<int>(env, n);
  s->pairlo = envalloc<int>(env, n);
  s->pairhi = envalloc<int>(env, n);
  s->pairresult = envalloc<int>(env, n);
  s->capacity = cap;
  s->paircap = cap;
  bool ok = s->factors && s->prodstart && s->prodcount && s->prodresult && s->prodplaced && s->equala &&
            s->equalb && s->pairlo && s->pairhi && s->pairresult;
  int nbuckets = nextprime(TABLECAPACITY);
  // The tables get the store itself as callback data and hold item indexes, not addresses, so the
  // arrays may be moved by a later resize without rebuilding the tables.
  if (!ok || hashtablenew(env, &s->producttable, TABLECAPACITY, nbuckets, s, producthash, productequal) ||
      hashtablenew(env, &s->pairtable, TABLECAPACITY, nbuckets, s, pairhash, pairequal)) {
    productstorefree(env, &s);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = s;
  return 0;
}

void productstorefree(Env *env, ProductStore **store) {
  if (!store || !*store) return;
  ProductStore *s = *store;
  hashtablefree(env, &s->producttable);
  hashtablefree(env, &s->pairtable);
  envfree(env, s->factors);
  envfree(env, s->prodstart);
  envfree(env, s->prodcount);
  envfree(env, s->prodresult);
  envfree(env, s->prodplaced);
  envfree(env, s->equala);
  envfree(env, s->equalb);
  envfree(env, s->pairlo);
  envfree(env, s->pairhi);
  envfree(env, s->pairresult);
  envfreep(env, store);
}

// *target proposes a column on entry and holds the pair's actual column on return. These differ
// when the pair was stored before; in that case *newcount is untouched too.
int productstoreaddpair(Env *env, ProductStore *s, int a, int b, int *target, int threshold, int *newcount) {
  int found;
  if (int rc = findpair(env, s, a, b, &found)) return rc;
  if (found != HASH_NOTFOUND) {
    *target = s->pairresult[found];
    return 0;
  }
  if (int rc = storekeypair(env, s, *target)) return rc;
  if (*target >= threshold) ++*newcount;
  return 0;
}

int productstoreadd(Env *env, ProductStore *s, int k, int *factors, int *target, int threshold, int *newcount,
                    WorkCounter *work) {
  // Fewer than two factors is refused. From three factors on, the caller's array is sorted in
  // place.
  if (k < 2) return TVK_ERROR_INVALID_ARGUMENT;
  if (k == 2) return productstoreaddpair(env, s, factors[0], factors[1], target, threshold, newcount);
  if (k <= MAXDIRECT) return addshortproduct(env, s, k, factors, target, threshold, newcount, work);
  // Sorted first, so that equal long products make equal groups.
  sortint(k, factors);
  return addlongproduct(env, s, k, factors, target, threshold, newcount, work);
}

namespace {

// Places the pair in one product; the number of matches.
int placepair(ProductStore *s, int p, int lo, int hi, WorkCounter *work) {
  int *f = s->factors + s->prodstart[p];
  int n = s->prodcount[p];
  // The first 2 * prodplaced factors are pairs placed earlier and are not searched again; the next
  // pair goes to slots j and j + 1.
  int j = 2 * s->prodplaced[p];
  int lastlo = j - 1, lasthi = j - 1;  // last matched positions
  int poslo = -1, poshi = -1;
  int matches = 0;
  int i = j;
  for (; i < n; i++) {
    // The else keeps one position from serving as both lo and hi. For lo = hi = 4 and the factors
    // 4, 4, 4, positions 0 and 1 form a match and the third 4 is left over.
    if (poslo < 0 && f[i] == lo && i > lastlo) poslo = i;
    else if (poshi < 0 && f[i] == hi && i > lasthi) poshi = i;
    if (poslo < 0 || poshi < 0) continue;
    int resume = poslo < poshi ? poslo : poshi;
    lastlo = poslo;
    lasthi = poshi;
    // lo to slot j, hi to slot j + 1; the second swap follows the factor
    // that the first one moved.
    if (poshi < poslo) {
      // For lo = 3, hi = 9 and the factors 9, 3, this swap already gives 3, 9 and moves lo to
      // position 0. Without the update of poslo the second swap would undo it.
      std::swap(f[j + 1], f[poshi]);
      if (poslo == j + 1) poslo = poshi;
      std::swap(f[j], f[poslo]);
    } else {
      std::swap(f[j], f[poslo]);
      if (poshi == j) poshi = poslo;
      std::swap(f[j + 1], f[poshi]);
    }
    j += 2;
    matches++;
    // The search goes back to the earlier of the two matched positions, because factors passed
    // while waiting for a partner may belong to the next match, but not into the placed slots. In
    // 3, 3, 5, 5 the first match leaves 3, 5, 3, 5 and the second is found from position 2.
    if (resume < j) resume = j;
    poslo = poshi = -1;
    i = resume - 1;
  }
  // Placing reorders factors but does not shorten the product; replaceplacedpairs does that later,
  // so other pairs can still be placed behind this one.
  s->prodplaced[p] += matches;
  charge(work, 4.0 * matches + i);
  return matches;
}

}  // namespace

void applypairtoproducts(ProductStore *s, int lo, int hi, int *matched, WorkCounter *work) {
  *matched = 0;
  for (int p = 0; p < s->nproducts; p++) {
    if (s->prodcount[p] > 1 && placepair(s, p, lo, hi, work) > 0) *matched = 1;
  }
  charge(work, 4.0 * s->nproducts);
}

int replaceplacedpairs(Env *env, ProductStore *s, int *ntwo, WorkCounter *work) {
  *ntwo = 0;
  for (int p = 0; p < s->nproducts; p++) {
    int *f = s->factors + s->prodstart[p];
    int n = s->prodcount[p];
    // Going from the last placed pair to the first keeps the remaining pairs intact while the last
    // factor fills each gap. With pairs (a, b) and (c, d) giving r and q, the factors a, b, c, d
    // become a, b, q and then r, q. Going forward, d would be torn from its pair.
    for (int j = 2 * (s->prodplaced[p] - 1); j >= 0; j -= 2) {
      int found;
      if (int rc = findpair(env, s, f[j], f[j + 1], &found)) return rc;
      // A placed pair must have been stored by now, since its result column is read from the pair
      // list.
      if (found == HASH_NOTFOUND) return TVK_ERROR_INVALID_ARGUMENT;
      f[j] = s->pairresult[found];
      f[j + 1] = f[n - 1];
      n--;
      s->prodplaced[p]--;
      charge(work, 5.0);
    }
    s->prodcount[p] = n;
    if (n == 2) ++*ntwo;
  }
  charge(work, 3.0 * s->nproducts);
  return 0;
}

int applyknownpairs(Env *env, ProductStore *s, int *changed, int *ntwo, char *pairflags, WorkCounter *work) {
  *changed = 0;
  *ntwo = 0;
  for (int i = 0; i < s->npairs; i++) {
    if (i % 10000 == 0) {
      if (int limit = checklimits(env, work)) return limit;
    }
    charge(work, 3.0);
    // A flag stays set across rounds. Unmatched pairs are tried again, as a replacement can bring
    // in their factors: with 1 * 2 = 10 and 3 * 10 = 11, the product 1, 2, 3, 4 becomes 10, 4, 3
    // in one round and 11, 4 in the next.
    if (pairflags[i]) continue;
    int matched;
    applypairtoproducts(s, s->pairlo[i], s->pairhi[i], &matched, work);
    if (matched) {
      pairflags[i] = 1;
      *changed = 1;
    }
  }
  return replaceplacedpairs(env, s, ntwo, work);
}

int finishtwofactorproducts(Env *env, ProductStore *s, int count, WorkCounter *work) {
  if (count <= 0) return 0;
  if (count > s->nproducts) return TVK_ERROR_INVALID_ARGUMENT;
  // Descending factor counts bring the two-factor products to the end. prodplaced is not carried
  // along, so it must be 0 for all products here, as replaceplacedpairs leaves it. The sort also
  // changes which product an index in producttable means, so no long product may be registered
  // afterwards.
  sortintintintdesc(s->nproducts, s->prodcount, s->prodstart, s->prodresult);
  int first = s->nproducts - count;
  // All of them are checked before the first pair is stored, so a wrong count adds no pairs.
  for (int p = first; p < s->nproducts; p++) {
    if (s->prodcount[p] != 2) return TVK_ERROR_INVALID_ARGUMENT;
  }
  for (int p = first; p < s->nproducts; p++) {
    const int *f = s->factors + s->prodstart[p];
    int result = s->prodresult[p];
    int found;
    if (int rc = findpair(env, s, f[0], f[1], &found)) return rc;
    int rc = 0;
    // A product whose pair is known under another column needs no second pair: if the pair has
    // column 8 and the product has column 9, the two are recorded as equal.
    if (found == HASH_NOTFOUND) rc = storekeypair(env, s, result);
    else if (s->pairresult[found] != result) rc = recordequal(env, s, s->pairresult[found], result);
    if (rc) return rc;
    charge(work, 3.0);
  }
  // The finished products are cut off the end. Their factors stay in the array and nfactors keeps
  // its value, which later serves as an upper bound.
  s->nproducts = first;
  return 0;
}

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Registers a pair made by the split; a new pair takes the column *count.
int makesplitpair(Env *env, ProductStore *s, int a, int b, int *count, int *result) {
  // The proposed column is also the threshold, so newcount becomes 1 for a new pair and 0 for a
  // known one, whose older column is returned.
  int newcount = 0;
  *result = *count;
  if (int rc = productstoreaddpair(env, s, a, b, result, *count, &newcount)) return rc;
  *count += newcount;
  return 0;
}

// Rounds of placing the stored pairs in the products; each round with a
// change finishes the products it left with two factors. The limit check
// follows every round with a change, or every round when alwayscheck.
int applystoredpairs(Env *env, ProductStore *s, int rounds, bool alwayscheck, WorkCounter *work) {
  if (s->npairs == 0) return 0;
  // Finishing products adds pairs between rounds, at most one per product. As there are no more
  // products than factors, nfactors extra flags cover them, and the zeroed memory marks them as
  // not yet placed.
  char *flags = envzalloc<char>(env, static_cast<size_t>(s->nfactors) + static_cast<size_t>(s->npairs));
  if (!flags) return TVK_ERROR_OUT_OF_MEMORY;
  EnvArrayGuard<char> guard(env, flags);
  for (int round = 0; round < rounds; round++) {
    int changed, ntwo;
    if (int rc = applyknownpairs(env, s, &changed, &ntwo, flags, work)) return rc;
    if (changed || alwayscheck) {
      if (int limit = checklimits(env, work)) return limit;
    }
    // Without a match the products are unchanged, so another round would find nothing either.
    if (!changed) break;
    if (int rc = finishtwofactorproducts(env, s, ntwo, work)) return rc;
    if (s->npairs == 0 || s->nproducts == 0) break;
  }
  return 0;
}

int largestfactor(const ProductStore *s) {
  int largest = -1;
  for (int p = 0; p < s->nproducts; p++)
    for (int i = 0; i < s->prodcount[p]; i++)
      if (s->factors[s->prodstart[p] + i] > largest) largest = s->factors[s->prodstart[p] + i];
  return largest;
}

// One scoring round: the best-scored pairs are placed first, each placed
// pair becomes a stored pair, and the products shrink by their placed pairs.
int scoredround(Env *env, ProductStore *s, PairScores *scores, int *count, WorkCounter *work) {
  int n;
  if (int rc = scoreproductpairs(env, scores, s->nproducts, s->factors, s->prodstart, s->prodcount, &n, work))
    return rc;
  for (int i = 0; i < n; i++) {
    if (i % 1000 == 0) {
      if (int limit = checklimits(env, work)) return limit;
    }
    int lo, hi, matched, result;
    pairscoresget(scores, i, &lo, &hi);
    // Pairs placed earlier in the round may have used up the factors of this one. It gets a column
    // only if it still matches somewhere.
    applypairtoproducts(s, lo, hi, &matched, work);
    if (matched) {
      // The pair has to be stored before replaceplacedpairs below looks up its result.
      if (int rc = makesplitpair(env, s, lo, hi, count, &result)) return rc;
    }
    charge(work, 2.0);
  }
  int ntwo;
  if (int rc = replaceplacedpairs(env, s, &ntwo, work)) return rc;
  return finishtwofactorproducts(env, s, ntwo, work);
}

int splitscored(Env *env, ProductStore *s, int firstnew, int *count, WorkCounter *work) {
  // Pairs that already have a column are used first, which saves new columns.
  if (int rc = applystoredpairs(env, s, KNOWNPAIRROUNDS, false, work)) return rc;
  if (s->nproducts == 0) return 0;
  // Every pair made below is a factor of later rounds: at most one column
  // per factor beyond the columns there are.
  int largest = largestfactor(s);
  // With firstnew = 10, largest = 7 and 6 factors the bound is 16.
  int64_t ncols = static_cast<int64_t>(largest >= firstnew ? largest + 1 : firstnew) + s->nfactors;
  if (ncols >= MAXSIZE) return TVK_ERROR_OUT_OF_MEMORY;
  PairScores *scores = nullptr;
  if (int rc = pairscoresnew(env, &scores, s->npairs, static_cast<int>(ncols), s->nfactors)) return rc;
  int rc = 0;
  int rounds = s->nfactors + 1;
  for (int round = 0; !rc && round < rounds; round++) {
    rc = scoredround(env, s, scores, count, work);
    if (rc || s->nproducts == 0) break;
    // The scores describe the factors before this round's replacements and have to be cleared
    // before the next scoring.
    rc = pairscoresreset(env, scores);
    if (!rc) rc = checklimits(env, work);
  }
  // The loop leaves with rc set instead of returning, so the scores are released on errors as
  // well.
  pairscoresfree(env, &scores);
  if (!rc && s->nproducts > 0) {  // cannot happen: every round shortens every product
    seterror(env, TVK_ERROR_NUMERIC, 1, "Internal Error: n-ary product terms too large");
    rc = TVK_ERROR_NUMERIC;
  }
  return rc;
}

// One sequential round over one product: J factors make floor(J/2) pairs,
// (f0, f1), (f(J-1), f2), (f(J-2), f3), ...
int sequentialproduct(Env *env, ProductStore *s, int p, int *count, WorkCounter *work) {
  // For a, b, c, d, e the pair (a, b) gives p and e moves into the gap: p, e, c, d. Then (e, c)
  // gives q and d moves up, leaving p, q, d for the next round.
  int *f = s->factors + s->prodstart[p];
  int n = s->prodcount[p];
  if (n <= 2) return 0;  // finished as a pair
  int pairs = n / 2;
  for (int k = 0; k < pairs; k++) {
    int result;
    if (int rc = makesplitpair(env, s, f[k], f[k + 1], count, &result)) return rc;
    f[k] = result;
    f[k + 1] = f[n - 1];
    n--;
  }
  s->prodcount[p] = n;
  charge(work, 5.0 * pairs);
  return 0;
}

int splitsequential(Env *env, ProductStore *s, int *count, WorkCounter *work) {
  if (int rc = applystoredpairs(env, s, 1, true, work)) return rc;
  // The products are halved in step, and those down to two factors leave the store at the end of
  // the round.
  for (int round = 0; round < SEQUENTIALROUNDS && s->nproducts > 0; round++) {
    int ntwo = 0;
    for (int p = 0; p < s->nproducts; p++) {
      if (p % 1000 == 0) {
        if (int limit = checklimits(env, work)) return limit;
      }
      if (int rc = sequentialproduct(env, s, p, count, work)) return rc;
      // Counted after the split, as finishtwofactorproducts needs the exact number of products
      // with two factors.
      if (s->prodcount[p] == 2) ntwo++;
      charge(work, 3.0);
    }
    if (int rc = finishtwofactorproducts(env, s, ntwo, work)) return rc;
  }
  if (s->nproducts == 0) return 0;
  seterror(env, TVK_ERROR_NUMERIC, 1, "Internal Error: n-ary product terms too large");
  return TVK_ERROR_NUMERIC;
}

int addpaircolumns(Model *model, int ncols) {
  // The lower bound is passed explicitly because a product of columns can be negative.
  double lb = -1e100;
  for (int j = 0; j < ncols; j++) {
    if (int rc = TVKaddvars(handle(model), 1, 0, nullptr, nullptr, nullptr, nullptr, &lb, nullptr, nullptr, nullptr))
      return rc;
  }
  return 0;
}

// result - lo * hi = 0 for every pair, a - b = 0 for every equal pair.
int writepairs(Model *model, const ProductStore *s, WorkCounter *work) {
  const double one = 1.0, minusone = -1.0;
  // Covers the pairs registered by the caller as well as those made by the split.
  for (int i = 0; i < s->npairs; i++) {
    if (int rc = TVKaddqconstr(handle(model), 1, &s->pairresult[i], &one, 1, &s->pairlo[i], &s->pairhi[i],
                               &minusone, '=', 0.0, nullptr))
      return rc;
    charge(work, 3.0);
  }
  const int64_t beg = 0;
  const double val[2] = {1.0, -1.0};
  const char sense = '=';
  const double rhs = 0.0;
  for (int i = 0; i < s->nequal; i++) {
    // The columns match val in order: the first gets 1 and the second -1, with right-hand side 0.
    int ind[2] = {s->equala[i], s->equalb[i]};
    if (int rc = addconstrsinternal(model, 1, 2, &beg, ind, val, &sense, nullptr, &rhs, nullptr)) return rc;
    charge(work, 4.0);
  }
  return 0;
}

}  // namespace

int disaggregateproducts(Model *model, ProductStore *s, int firstnew, WorkCounter *work) {
  Env *env = model->env;
  // An empty store leaves the model untouched and does not apply pending changes.
  if (s->nproducts == 0 && s->npairs == 0) return 0;
  int count = firstnew;
  if (s->nproducts > 0) {
    // Scoring pairs is used up to 100000 products and 1000000 factors when the parameter is 0;
    // otherwise the products are halved in sequence.
    bool scored = env->TORV_PAR_PRODDISAGSIMPLE == 0 && s->nproducts <= SCOREDMAXPRODUCTS &&
                  s->nfactors <= SCOREDMAXFACTORS;
    int rc = scored ? splitscored(env, s, firstnew, &count, work) : splitsequential(env, s, &count, work);
    if (rc) return rc;
    // The split numbered its columns firstnew, firstnew + 1 and so on, so firstnew must be the
    // index that the next added column receives. Columns proposed during registration lie outside
    // this count and are not added here.
    if ((rc = addpaircolumns(model, count - firstnew))) return rc;
  }
  // Runs even without waiting products, since pairs registered directly still need their
  // equations.
  if (int rc = writepairs(model, s, work)) return rc;
  return applypendingchanges(model);
}

}  // namespace tvk
