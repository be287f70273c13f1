// Reduced-cost fixing at the root: the reduced costs and duals of a solved
// root relaxation and the objective cutoff of the search turned into
// cutoff-dependent bounds and reduced-cost records of the bound set (so that
// every later cutoff improvement tightens the global bounds again), slack
// bounds, equation thresholds of cuts, and bounds propagated from
// reduced-cost rows; Driebeek penalties of basic columns; and the clique of
// binaries of which at most one can leave its bound under the cutoff.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// count (may be null) receives the number of markedly stronger records.
// 0, 10001 or the status of a called service.
int rcfixroot(NodeHandle *node, MipRelax *relax, int *count, WorkCounter *counter);
// Bounds from the objective increase of moving basic columns off their
// value by one dual ratio test (only on a fresh factor of an optimal LP).
int driebeekbds(NodeHandle *node, MipRelax *relax, int *count, WorkCounter *counter);
// The binaries at a bound whose reduced costs pairwise exceed the gap form a
// clique, handed to the clique table. 0, 10001 or the submission's status.
int redcostclique(NodeHandle *node, WorkCounter *counter);

}  // namespace tvk
