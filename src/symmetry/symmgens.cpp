// Generators of a detection run: support reduction, splitting by cycle
// lengths, classification and the assembly of the symmetry record.
#include "symmetry/symmgens.h"

#include <array>

#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmgraph.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

// Shapes the column permutations found by the automorphism search into a chain of generators and
// then into a flat record. A new permutation arrives as an image map plus a list of moved columns;
// it can be composed with earlier generators to move fewer columns, and split into independent
// powers before it is appended to the chain. Classification then refines the kinds in that chain,
// and only after it can the record be built, since the kind decides both the order and the layout
// of the entries. Maps, flags and marks are work arrays shared with the caller, so each step
// relies on the state the previous one leaves in them.
constexpr int PRIME_LIMIT = 104730;  // the 10000th prime is 104729

struct PrimeTable {
  std::array<int32_t, SYMM_NPRIMES> p{};
};

// Sieve of Eratosthenes run at compile time; it stops as soon as the table is full.
constexpr PrimeTable makeprimes() {
  PrimeTable t;
  std::array<bool, PRIME_LIMIT> composite{};
  int count = 0;
  for (int i = 2; i < PRIME_LIMIT && count < SYMM_NPRIMES; i++) {
    if (composite[i]) continue;
    t.p[count++] = i;
    // The square is taken in 64 bits because it passes the int range long before i reaches the
    // limit: 46349 squared is already above 2^31.
    for (int64_t k = int64_t{i} * i; k < PRIME_LIMIT; k += i) composite[k] = true;
  }
  return t;
}

constexpr PrimeTable PRIMES = makeprimes();
// Ties the table size to the sieve limit. A larger table would keep zeros at its end, and the
// modulo by a prime in splitsymmgenerator would then divide by zero.
static_assert(PRIMES.p[SYMM_NPRIMES - 1] == 104729);

int64_t gcd64(int64_t a, int64_t b) {
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Number of columns moved: an involution lists each swapped pair once, a cycle generator has one
// entry per moved column. This holds for the kinds used before symmclassify, which gives pair
// lists other kinds.
int support(const SymmGenerator *g) { return g->kind == SYMM_INVOLUTION ? 2 * g->ncols : g->ncols; }

// The flag keeps the list free of duplicates, so a column touched by several compositions is
// entered once.
void addmoved(int32_t j, int32_t *flags, int32_t *moved, int *nmoved) {
  if (flags[j] & SYMMF_MOVED) return;
  flags[j] |= SYMMF_MOVED;
  moved[(*nmoved)++] = j;
}

}  // namespace

const int32_t *symmprimes() { return PRIMES.p.data(); }

// Appends the permutation to the chain. A negative kind means that kind and count are derived
// here; otherwise count bounds the entries and must be in pairs for an involution, in columns for
// cycles. The identity gives count 0 and stores nothing, which is a success. *tail must be null
// when the chain is empty.
int storesymmgenerator(Env *env, SymmGenerator **head, SymmGenerator **tail, int kind, int count, const int32_t *map,
                       int nlist, const int32_t *list, WorkCounter *counter) {
  if (kind < 0) {
    int moved = 0;
    bool inv = true;
    for (int t = 0; t < nlist; t++) {
      int32_t j = list[t];
      if (map[j] == j) continue;
      moved++;
      // One column that does not return after two steps makes the whole permutation a cycle
      // generator.
      if (map[map[j]] != j) inv = false;
    }
    kind = inv ? SYMM_INVOLUTION : SYMM_CYCLES;
    count = inv ? moved / 2 : moved;
  }
  if (count <= 0) return 0;
  SymmGenerator *gen = newsymmgenerator(env, count, 0);
  if (!gen) return 10001;
  gen->kind = kind;
  int k = 0;
  for (int t = 0; t < nlist && k < count; t++) {
    int32_t j = list[t];
    int32_t im = map[j];
    // A pair is taken only from its smaller column: with 3 and 7 swapped, (3, 7) is stored at
    // column 3 and column 7 is skipped.
    if (im == j || (kind == SYMM_INVOLUTION && im < j)) continue;
    gen->colfrom[k] = j;
    gen->colto[k] = im;
    k++;
  }
  gen->ncols = k;
  workcounteradd(counter, 6.0 * k + 2.0 * nlist);
  gen->next = nullptr;
  if (*tail) (*tail)->next = gen;
  else *head = gen;
  *tail = gen;
  return 0;
}

// Tries to shrink the new permutation by composing it with chain generators. The product can
// replace the original, since together with the chain it generates the same group. On entry moved
// and flags must describe the columns map moves; map, moved, flags and *count are updated
// together. Failing to shrink is no error.
int symmreducesupport(int n, SymmGenerator *chain, int kind, int *count, int32_t *map, int32_t *flags,
                      int32_t *moved, int *nmoved, int32_t *scratch, WorkCounter *counter) {
  const bool newinv = kind == SYMM_INVOLUTION;
  // d tracks the columns currently moved. A permutation moving two columns is a single swap and
  // cannot get smaller without vanishing.
  int d = newinv ? 2 * *count : *count;
  if (d <= 2 || !chain) return 0;
  const double budget = 100.0 * d + n;
  double spent = 0.0;
  bool composed = false;
  SymmGenerator *first = chain;
  SymmGenerator **link = &first;
  while (*link) {
    SymmGenerator *g = *link;
    if (newinv && g->kind != SYMM_INVOLUTION) {
      // Jump to the next involution, shortening the link for later walks.
      SymmGenerator **nx = g->skipnoninv;
      while (*nx && (*nx)->kind != SYMM_INVOLUTION) nx = (*nx)->skipnoninv;
      g->skipnoninv = nx;
      spent += 2.0;
      link = nx;
      continue;
    }
    // A product moves at least support(g) - d columns, so with support(g) >= 2d it cannot move
    // fewer than d. When d reaches 0 this test skips every remaining generator.
    if (support(g) >= 2 * d) {
      SymmGenerator **nx = g->skiplarge;
      while (*nx && support(*nx) >= 2 * d) nx = (*nx)->skiplarge;
      g->skiplarge = nx;
      spent += 2.0;
      link = nx;
      continue;
    }
    const bool ginv = g->kind == SYMM_INVOLUTION;
    const int elems = ginv ? 2 * g->ncols : g->ncols;
    int change = 0, seen = 0;
    bool reject = false;
    for (int t = 0; t < g->ncols && !reject; t++) {
      for (int side = 0; side < (ginv ? 2 : 1); side++) {
        int32_t a = side == 0 ? g->colfrom[t] : g->colto[t];
        int32_t b = side == 0 ? g->colto[t] : g->colfrom[t];
        // The product sends a to map[b]. If that is a, column a becomes fixed; if b was fixed by
        // map, b becomes moved; otherwise the number of moved columns stays the same.
        if (map[b] == a) change--;
        else if (map[b] == b) change++;
        else if (newinv) {
          // An involution must stay one: each pair of g has to cancel a pair of map or lie wholly
          // on fixed columns. Any overlap of another form could create longer cycles.
          reject = true;
          break;
        }
        seen++;
      }
      // Each entry still unread lowers change by at most 1. With 10 elements, 6 seen and change at
      // 4, the best end is 0, which gains nothing.
      if (!reject && change >= elems - seen) reject = true;  // the rest cannot make it negative
    }
    spent += 4.0 * seen;
    if (!reject && change < 0) {
      if (ginv) {
        for (int t = 0; t < g->ncols; t++) {
          int32_t a = g->colfrom[t], b = g->colto[t];
          // Swapping the two images composes in place, because the pairs of an involution are
          // disjoint.
          int32_t x = map[a];
          map[a] = map[b];
          map[b] = x;
          addmoved(a, flags, moved, nmoved);
          addmoved(b, flags, moved, nmoved);
        }
      } else {
        // All images are read before any is written: colto of one entry is colfrom of another, so
        // writing directly would use images already replaced.
        for (int t = 0; t < g->ncols; t++) scratch[t] = map[g->colto[t]];
        for (int t = 0; t < g->ncols; t++) {
          map[g->colfrom[t]] = scratch[t];
          addmoved(g->colfrom[t], flags, moved, nmoved);
        }
      }
      spent += 6.0 * g->ncols;
      d += change;
      composed = true;
    }
    if (spent >= budget) break;
    link = &g->next;
  }
  workcounteradd(counter, spent);
  if (composed) {
    int k = 0;
    for (int t = 0; t < *nmoved; t++) {
      int32_t j = moved[t];
      // Columns that became fixed were kept in the list during the walk; they leave it here and
      // lose their flag, so list, flags and map agree again.
      if (map[j] == j) flags[j] &= ~SYMMF_MOVED;
      else moved[k++] = j;
    }
    *nmoved = k;
    workcounteradd(counter, 2.0 * k);
    *count = newinv ? k / 2 : k;
  }
  return 0;
}

// Splits a permutation with several cycle lengths into separate generators, one for each length
// coprime to all others, plus one for the rest. list must hold every moved column, or scan flags
// would be left set. scratch holds four consecutive arrays: cycle starts, cycle lengths, distinct
// lengths and their states. The cycles split off are erased from map.
int splitsymmgenerator(Env *env, SymmGenerator **head, SymmGenerator **tail, int count, int32_t *map,
                       int32_t *flags, int nlist, const int32_t *list, int32_t *scratch, WorkCounter *counter) {
  // Cycles: first column and length of each; distinct lengths after them.
  int32_t *cycfirst = scratch;
  int32_t *cyclen = scratch + nlist + 1;
  int32_t *lens = cyclen + nlist + 1;
  int ncyc = 0;
  for (int t = 0; t < nlist; t++) {
    int32_t j = list[t];
    if (map[j] == j || (flags[j] & SYMMF_SCAN1)) continue;
    int len = 0;
    for (int32_t c = j; !(flags[c] & SYMMF_SCAN1); c = map[c]) {
      flags[c] |= SYMMF_SCAN1;
      len++;
    }
    cycfirst[ncyc] = j;
    cyclen[ncyc++] = len;
  }
  for (int t = 0; t < nlist; t++) flags[list[t]] &= ~SYMMF_SCAN1;
  workcounteradd(counter, 3.0 * nlist);
  int nlens = 0;
  for (int c = 0; c < ncyc; c++) {
    int k = 0;
    while (k < nlens && lens[k] != cyclen[c]) k++;
    if (k == nlens) lens[nlens++] = cyclen[c];
  }
  // One length: stored whole (as pairs when every cycle is a 2-cycle).
  if (nlens <= 1) return storesymmgenerator(env, head, tail, -1, 0, map, nlist, list, counter);
  // Sieve: 0 active, 1 kept, 2 dropped. A length is kept when it shares no
  // prime factor with any other cycle length.
  int32_t *state = lens + nlens;
  for (int k = 0; k < nlens; k++) state[k] = 0;
  int nactive = nlens;
  const int32_t *primes = symmprimes();
  for (int q = 0; q < SYMM_NPRIMES && nactive > 0; q++) {
    const int32_t p = primes[q];
    int ndiv = 0;
    for (int k = 0; k < nlens; k++) {
      if (state[k] != 0) continue;
      // All primes up to this length have been tried without a conflict, so it is coprime to the
      // others.
      if (lens[k] < p) {
        state[k] = 1;
        nactive--;
      } else if (lens[k] % p == 0) {
        ndiv++;
      }
    }
    if (ndiv == 0) continue;
    bool droppedshares = false;
    // A lone active length can still share p with one dropped earlier. For lengths 6, 10 and 15,
    // the prime 2 drops 6 and 10; at 3 only 15 is active, but 6 is divisible by 3, so 15 goes too.
    if (ndiv == 1)
      for (int k = 0; k < nlens && !droppedshares; k++) droppedshares = state[k] == 2 && lens[k] % p == 0;
    if (ndiv >= 2 || droppedshares)
      for (int k = 0; k < nlens; k++)
        if (state[k] == 0 && lens[k] % p == 0) {
          state[k] = 2;
          nactive--;
        }
    workcounteradd(counter, 2.0 * nlens);
  }
  // Lengths with a prime factor beyond the table: compare directly.
  for (int k = 0; k < nlens; k++) {
    if (state[k] != 0) continue;
    bool coprime = true;
    for (int l = 0; l < nlens && coprime; l++) coprime = l == k || gcd64(lens[k], lens[l]) == 1;
    state[k] = coprime ? 1 : 2;
  }
  bool anykept = false;
  for (int k = 0; k < nlens; k++) anykept = anykept || state[k] == 1;
  if (!anykept) return storesymmgenerator(env, head, tail, SYMM_CYCLES, count, map, nlist, list, counter);
  // Each kept length: its cycles form a power of the permutation.
  for (int k = 0; k < nlens; k++) {
    // With L coprime to the other lengths, some power of the permutation is 1 modulo L and 0
    // modulo each other length. For lengths 2 and 3, the third power keeps just the 2-cycles and
    // the fourth just the 3-cycles, so each part is a symmetry by itself.
    if (state[k] != 1) continue;
    const int L = lens[k];
    int ncols = 0;
    for (int c = 0; c < ncyc; c++)
      if (cyclen[c] == L) ncols += L;
    SymmGenerator *gen = newsymmgenerator(env, L == 2 ? ncols / 2 : ncols, 0);
    if (!gen) return 10001;
    gen->kind = L == 2 ? SYMM_INVOLUTION : SYMM_CYCLES;
    int e = 0;
    for (int c = 0; c < ncyc; c++) {
      if (cyclen[c] != L) continue;
      int32_t j = cycfirst[c];
      if (L == 2) {
        int32_t a = j, b = map[j];
        gen->colfrom[e] = a < b ? a : b;
        gen->colto[e] = a < b ? b : a;
        e++;
      } else {
        for (int s = 0; s < L; s++, j = map[j]) {
          gen->colfrom[e] = j;
          gen->colto[e] = map[j];
          e++;
        }
      }
    }
    // Turning the finished cycles into fixed points leaves only the dropped lengths for the final
    // store, which adds nothing if none remain.
    for (int c = 0; c < ncyc; c++) {
      if (cyclen[c] != L) continue;
      int32_t j = cycfirst[c];
      for (int s = 0; s < L; s++) {
        int32_t nx = map[j];
        map[j] = j;
        j = nx;
      }
    }
    workcounteradd(counter, 4.0 * ncols);
    gen->next = nullptr;
    if (*tail) (*tail)->next = gen;
    else *head = gen;
    *tail = gen;
  }
  return storesymmgenerator(env, head, tail, -1, 0, map, nlist, list, counter);
}

// Refines the generator kinds in place and counts the columns moved per refined kind. rowmark and
// colmark must be zero on entry and are zero again on return. An involution is separable when its
// pairs can be oriented so that the first columns and the second columns share no row.
int symmclassify(const SymmGraph *g, SymmGenerator *chain, int32_t *rowmark, int32_t *colmark, int moved[3],
                 WorkCounter *counter) {
  const ProblemData *pd = g->work->pdata;
  moved[0] = moved[1] = moved[2] = 0;
  auto rowsof = [&](int32_t j, auto &&fn) {
    const int64_t b = pd->vbeg[j];
    const int32_t len = pd->vlen[j];
    for (int64_t p = b; p < b + len; p++)
      if (!fn(pd->vind[p])) return false;
    return true;
  };
  for (SymmGenerator *gen = chain; gen; gen = gen->next) {
    if (gen->kind == SYMM_INVOLUTION) {
      bool separable = true;
      for (int t = 0; t < gen->ncols && separable; t++) {
        int32_t a = gen->colfrom[t], b = gen->colto[t];
        // The first marked row of a (else of b) orients the pair.
        int decide = 0;
        // Orientation is greedy: a pair is flipped when its first column meets a row of side 2,
        // or, if that column meets no marked row, when its second meets a row of side 1. Earlier
        // pairs are not revisited, so a conflict simply leaves the generator an involution.
        bool found = false;
        rowsof(a, [&](int32_t r) {
          if (!rowmark[r]) return true;
          found = true;
          decide = rowmark[r] == 2;
          return false;
        });
        if (!found)
          rowsof(b, [&](int32_t r) {
            if (!rowmark[r]) return true;
            decide = rowmark[r] == 1;
            return false;
          });
        if (decide) {
          gen->colfrom[t] = b;
          gen->colto[t] = a;
          a = gen->colfrom[t];
          b = gen->colto[t];
        }
        auto mark = [&](int32_t j, int32_t side) {
          return rowsof(j, [&](int32_t r) {
            // Rows from firstqrow on rule separability out, as does a row already held by the
            // other side. A row common to both columns of a pair fails here too.
            if (r >= g->firstqrow || rowmark[r] == 3 - side) return false;
            rowmark[r] = side;
            return true;
          });
        };
        separable = mark(a, 1) && mark(b, 2);
        workcounteradd(counter, 3.0 * (pd->vlen[a] + pd->vlen[b]));
      }
      // Clear the marks of every row the pairs reach.
      for (int t = 0; t < gen->ncols; t++) {
        // The marks go back to zero even after a failed attempt, since the next generator starts
        // from clean rows.
        rowsof(gen->colfrom[t], [&](int32_t r) { return rowmark[r] = 0, true; });
        rowsof(gen->colto[t], [&](int32_t r) { return rowmark[r] = 0, true; });
      }
      if (separable) gen->kind = SYMM_SEPARABLE;
    }
    bool allcont = true;
    for (int t = 0; t < gen->ncols && allcont; t++) allcont = pd->vtype[gen->colfrom[t]] == 'C';
    // A cycle generator on continuous columns also becomes SYMM_CONTOTHER, so symmbuildrecord
    // stores it as from/to pairs, not as cycles.
    if (allcont) gen->kind = gen->kind == SYMM_SEPARABLE ? SYMM_CONTSEP : SYMM_CONTOTHER;
    if (gen->kind >= SYMM_SEPARABLE) {
      int32_t &cnt = moved[gen->kind - SYMM_SEPARABLE];
      for (int t = 0; t < gen->ncols; t++) {
        for (int side = 0; side < 2; side++) {
          int32_t j = side == 0 ? gen->colfrom[t] : gen->colto[t];
          // One flag serves all three counters: a column moved by several generators counts only
          // for the first of them in the chain.
          if (colmark[j] & SYMMF_COUNTED) continue;
          colmark[j] |= SYMMF_COUNTED;
          cnt++;
        }
      }
    }
  }
  for (SymmGenerator *gen = chain; gen; gen = gen->next)
    if (gen->kind >= SYMM_SEPARABLE)
      for (int t = 0; t < gen->ncols; t++) {
        colmark[gen->colfrom[t]] = 0;
        colmark[gen->colto[t]] = 0;
      }
  return 0;
}

// Flattens the chain into one record, sized by a first pass over it. Generators are laid out as
// cycles first, then involutions and separable ones, then the continuous kinds. The chain is only
// read; on failure *out stays null.
int symmbuildrecord(Env *env, const SymmGenerator *chain, int n, const int32_t *labels, int onebigorbit,
                    const SymmRecInfo *info, SymmetryRec **out, WorkCounter *counter) {
  *out = nullptr;
  int ngens = 0, nsimple = 0, ncyclegens = 0;
  int64_t nentries = 0, ncycles = 0;
  for (const SymmGenerator *g = chain; g; g = g->next) {
    ngens++;
    if (g->kind <= SYMM_SEPARABLE) nsimple++;
    if (g->kind == SYMM_CYCLES) {
      ncyclegens++;
      nentries += g->ncols;
      // An upper bound, as the number of cycles is not known yet; ncycles gets the true value
      // after the walk.
      ncycles += g->ncols;
    } else {
      nentries += 2 * int64_t{g->ncols};
    }
  }
  SymmetryRec *rec = newsymmetryrec(env, ngens, nsimple, ncyclegens, nentries, ncycles, n);
  if (!rec) return 10001;
  int32_t *map = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!map) {
    freesymmetry(env, &rec);
    return 10001;
  }
  for (int j = 0; j < n; j++) map[j] = -1;
  int gi = 0, ci = 0;
  int64_t e = 0;
  for (const SymmGenerator *g = chain; g; g = g->next) {
    if (g->kind != SYMM_CYCLES) continue;
    rec->kinds[gi] = SYMM_CYCLES;
    rec->genbeg[gi] = static_cast<int32_t>(e);
    rec->gencycbeg[gi] = ci;
    for (int t = 0; t < g->ncols; t++) map[g->colfrom[t]] = g->colto[t];
    for (int t = 0; t < g->ncols; t++) {
      int32_t j = g->colfrom[t];
      // A column already consumed by an earlier walk has -1. The arcs 2 to 5, 5 to 9 and 9 to 2
      // give the entries 2, 5, 9; the step back to 2 is implied. Each walk leaves map at -1 for
      // the next generator.
      if (map[j] < 0) continue;
      rec->cycbeg[ci++] = static_cast<int32_t>(e);
      while (map[j] >= 0) {
        rec->entries[e++] = j;
        int32_t nx = map[j];
        map[j] = -1;
        j = nx;
      }
    }
    gi++;
  }
  // End marks: the last generator and the last cycle also find their end in the following start
  // entry.
  rec->gencycbeg[gi] = ci;
  rec->cycbeg[ci] = static_cast<int32_t>(e);
  rec->ncycles = ci;
  for (int pass = 0; pass < 2; pass++)
    for (const SymmGenerator *g = chain; g; g = g->next) {
      const bool simple = g->kind == SYMM_INVOLUTION || g->kind == SYMM_SEPARABLE;
      const bool cont = g->kind == SYMM_CONTSEP || g->kind == SYMM_CONTOTHER;
      if (pass == 0 ? !simple : !cont) continue;
      rec->kinds[gi] = g->kind;
      rec->genbeg[gi] = static_cast<int32_t>(e);
      for (int t = 0; t < g->ncols; t++) {
        rec->entries[e++] = g->colfrom[t];
        rec->entries[e++] = g->colto[t];
      }
      gi++;
    }
  rec->genbeg[gi] = static_cast<int32_t>(e);
  rec->nentries = e;
  workcounteradd(counter, 4.0 * static_cast<double>(e) + 2.0 * n);
  // Orbits: columns grouped by label, ascending (a counting sort, since
  // labels are positions below n).
  if (onebigorbit) {
    for (int j = 0; j < n; j++) {
      rec->orbitstart[j] = 0;
      rec->orbitcols[j] = j;
    }
  } else {
    for (int j = 0; j <= n; j++) map[j] = 0;
    // Counting one slot higher turns the prefix sums into starts. Labels 0, 1, 0, 1 give starts 0
    // and 2 and the column order 0, 2, 1, 3.
    for (int j = 0; j < n; j++) map[labels[j] + 1]++;
    for (int l = 0; l < n; l++) map[l + 1] += map[l];
    // map[l] is now the start of label l's run.
    for (int j = 0; j < n; j++) rec->orbitstart[j] = map[labels[j]];
    // This advances the starts while placing columns, so orbitstart has to be filled before it.
    for (int j = 0; j < n; j++) rec->orbitcols[map[labels[j]]++] = j;
  }
  envfree(env, map);
  rec->movedkind3 = info->moved[0];
  rec->movedkind4 = info->moved[1];
  rec->movedkind5 = info->moved[2];
  rec->searchabandons = info->searchabandons;
  rec->incomplete = info->incomplete;
  rec->lbmode = info->lbmode;
  rec->binsym = info->binsym;
  rec->work = info->work;
  *out = rec;
  return 0;
}

}  // namespace tvk
