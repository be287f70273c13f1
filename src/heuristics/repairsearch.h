// Greedy repair by single-column moves: after a move broke some
// constraints, find for each broken one in turn the first move that fixes
// it, breaks nothing else and keeps the total objective change an
// improvement.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct WorkCounter;

// Items number the constraints in one range: linear rows, quadratic rows
// (quadratic then bilinear constraints), SOS constraints, nonlinear
// records. The move state (see heuristics/movekernel.h) is restored
// before return; the move log (movecount, movecols, movesteps) holds the
// repair moves found and *objacc, on entry the change of the move that
// broke the items, gains theirs. grad, diag (one double per column, zero
// on entry and left zero) and idx (one int per column) are scratch; the
// move log needs room for one move per linear and quadratic row item and
// one per member of a listed SOS. 0 when every item was repaired, else 1
// with *movecount = -1.
int repairmoves(MipWork *mip, int nitems, const int32_t *items, double *x, double *rowslack, double *qslack,
                double *nlres, int32_t *counts, double budget, int32_t *firsts, double *grad, double *diag,
                int32_t *idx, int *movecount, int32_t *movecols, double *movesteps, double *objacc,
                WorkCounter *work);

}  // namespace tvk
