// Clique cuts and the clique services other parts of the search use:
// growing a clique by its common conflict partners and submitting it to the
// clique table, and counting the violated table cliques per literal.
// Literal l >= 0 is column l at 1, l < 0 is column -l-1 at 0.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct WorkerContext;
struct WorkCounter;

// Grows the clique lits[0..size) (when lift is 1) and submits it.
// order (may be null): per-column values that rank the candidates; counts
// (may be null): the table counts of the literals, 2n entries, positive
// literals first, then complements. 0, 10001 or the status of the
// submission.
int liftsubmitclique(WorkerContext *w, MipWork *mip, const double *x, const double *order, int32_t *counts, int size,
                     const int32_t *lits, int lift, WorkCounter *counter);

// counts (2n entries as above) receive the number of violated table
// cliques each literal lies in. 0 or 10001.
int countviolcliques(WorkerContext *w, MipWork *mip, const double *x, int32_t *counts, WorkCounter *counter);

}  // namespace tvk
