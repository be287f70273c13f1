// Symmetry cuts: images of the relaxation's cuts under the column
// permutations of the model's symmetry group.
#pragma once

#include <cstdint>

namespace tvk {

struct CutList;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Work arrays of one call: a permutation over all columns (the identity
// between permutations), one use counter per relaxation cut, a mark per
// cut and the touched-cut list of the sparse scan, and the image row.
struct SymmCutScratch {
  int32_t *perm;
  int32_t *uses;
  int32_t *mark;
  int32_t *touched;
  int32_t *imgind;
  double *imgval;
};

// Maps every cut of the node relaxation through the symmetry record's
// generators (transposition ones, then every power below the order of the
// cycle ones, from a deterministic random start) and queues each image that
// the point violates, with its source's type and rank. *ncuts grows by one
// per image queued. 0 or 10001 or an error of addsepcut.
int sepsymmcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// One permutation perm (the moved columns listed in moved) applied to the
// cuts of list; estimate is the number of (cut, moved column) incidences.
// Every source cut gives at most ten images over the uses of one call.
int applysymmtocuts(NodeHandle *node, const CutList *list, const double *x, int nmoved, int64_t estimate,
                    const int32_t *moved, const int32_t *perm, SymmCutScratch *S, int *ncuts, WorkCounter *counter);

// The order of a permutation made of the cycles first .. last - 1 (cycle k
// holds entries cycbeg[k] .. cycbeg[k + 1]): the least common multiple of
// their lengths, 1000 as soon as it would pass 1000 or overflow an int.
int symmcycleorder(const int32_t *cycbeg, int first, int last);

}  // namespace tvk
