// Rows of the bilinear block of a model, kept with the auxiliary row blocks
// built beside this code; until they exist no row belongs to the block.
#pragma once

namespace tvk {

struct ProblemData;

// [*first, *end): the rows of the bilinear block of the problem data.
void bilinblockrows(const ProblemData *pd, int *first, int *end);

}  // namespace tvk
