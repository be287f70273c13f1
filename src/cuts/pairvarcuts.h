// Cuts from the pair-variable record: group sums, odd cycles of
// conditional equalities and sequence cuts (cut type 22).
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;
struct PairVars;

constexpr int CUT_PAIRVAR = 22;

// Separates the three families at x in this order; *ncuts grows by one per
// cut handed to addsepcut. 0, 10001 or the status of addsepcut.
int seppairvarcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// Sequence cuts of one group (members[0 .. size)) and one side (-1 lower,
// +1 upper). mark (n ints, zero) and o (n doubles) are work arrays.
int sepsequencecuts(NodeHandle *node, MipWork *mip, const double *x, const int32_t *members, int size,
                    const PairVars *pv, double K, int side, int32_t *mark, double *o, int32_t *cutind,
                    double *cutval, int *ncuts, WorkCounter *counter);

}  // namespace tvk
