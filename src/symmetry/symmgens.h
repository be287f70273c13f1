// Processing of the automorphisms that detection finds: support reduction
// against earlier generators, splitting into powers with fewer cycle
// lengths, the private generator chain of a detection run, and, at the end
// of a store-mode run, the classification into the record's kinds and the
// assembly of the SymmetryRec.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct SymmGenerator;
struct SymmGraph;
struct SymmetryRec;
struct WorkCounter;

// Number of primes in symmprimes (2 .. 104729).
constexpr int SYMM_NPRIMES = 10000;
// The first SYMM_NPRIMES primes, ascending.
const int32_t *symmprimes();

// Appends the permutation map (restricted to the listed columns) to the
// chain as a generator without rows. kind -1: computed (kind 1 with count
// pairs when map is an involution on the list, else kind 2 with count
// moved columns). Kind 1 stores the pairs (j, map[j]) with j < map[j]; kind
// 2 every moved (j, map[j]) in list order. Nothing is stored when count is
// 0. 0 or 10001.
int storesymmgenerator(Env *env, SymmGenerator **head, SymmGenerator **tail, int kind, int count, const int32_t *map,
                       int nlist, const int32_t *list, WorkCounter *counter);

// Shrinks the support of the permutation (map over n columns, moved list
// with SYMMF_MOVED marks in flags) by composing it with generators of the
// chain where that lowers the support. kind 1: map is an involution and
// stays one; 2: a general permutation. *count: pairs (kind 1) or moved
// columns (kind 2), updated. scratch: n ints. Returns 0.
int symmreducesupport(int n, SymmGenerator *chain, int kind, int *count, int32_t *map, int32_t *flags,
                      int32_t *moved, int *nmoved, int32_t *scratch, WorkCounter *counter);

// Stores a general permutation, split into the cycles of each length that
// shares no prime factor with another cycle length (each such group a
// generator of its own) and the rest. map is left with the split-off
// columns as fixed points. scratch: 3 * n + 2 ints. 0 or 10001.
int splitsymmgenerator(Env *env, SymmGenerator **head, SymmGenerator **tail, int count, int32_t *map,
                       int32_t *flags, int nlist, const int32_t *list, int32_t *scratch, WorkCounter *counter);

// Classifies the generators of a compact chain into kinds 1 to 5 on the
// working model of g (row separation, continuous columns only) and counts
// the columns moved by kinds 3, 4 and 5 (each once, over the three). rowmark
// (m) and colmark (n) are zero on entry and on return. Returns 0.
int symmclassify(const SymmGraph *g, SymmGenerator *chain, int32_t *rowmark, int32_t *colmark, int moved[3],
                 WorkCounter *counter);

// What the record takes beside the generators.
struct SymmRecInfo {
  int32_t moved[3];        // movedkind3 .. movedkind5
  int32_t searchabandons;
  int32_t incomplete;
  int32_t lbmode;
  int32_t binsym;
  double work;
};

// Builds the record from a classified compact chain and the orbit labels
// (n): generators in the record's block order, orbits sorted by label (or,
// when onebigorbit, all columns in one orbit). 0 or 10001 (*out null).
int symmbuildrecord(Env *env, const SymmGenerator *chain, int n, const int32_t *labels, int onebigorbit,
                    const SymmRecInfo *info, SymmetryRec **out, WorkCounter *counter);

}  // namespace tvk
