// Removing rows that other rows imply: the plain removal of one redundant
// row, which the subsumption reductions and the coefficient reductions
// share. The subsumption reductions themselves (prepsubsume,
// prepcliquesubsume) are declared with the other structural steps in
// presolve/prepstruct.h.
#pragma once

namespace tvk {

struct PresolveModel;

// Removes row `row` of the linked form without a reduction record: every
// live node gets column -1 and its column one entry fewer, the row's count
// becomes -2 and the removed-row counter grows by one. Nothing is pushed on
// the work stacks, no work is charged and rowsdropped is left alone. A row
// already removed is left as it is.
void prepremoveredundantrow(PresolveModel *pm, int row);

}  // namespace tvk
