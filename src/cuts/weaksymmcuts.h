// Weak symmetry cuts: cuts of the model in which every class of like
// columns (and of like rows) is merged into one, mapped back to the
// members.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Refines the MIP model into classes of like columns and rows, solves the
// root of the aggregated model (each column class one column, the sum of
// its members; each row class one row, the sum of its rows) and queues its
// relaxation cuts with every class column spread over its members, unless
// a cut is nearly parallel to the objective (cosine 0.9 or more). *ncuts
// grows by the cuts queued. 0, 10001 or an error of the model interface
// or of the sub-solve; a refinement stopped by a limit is no error.
int sepweaksymmcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// 1 when a cut a is queued against the objective c: ||a|| ||c|| tiny, or
// |a.c| / (||a|| ||c||) below 0.9.
int weaksymmcutkept(double dot, double anorm2, double cnorm2);

}  // namespace tvk
