// What the search makes of the infeasibility proof of a node whose
// relaxation is infeasible: a stronger proof that leans on fewer bounds
// changed along the node's path, and cuts separated from the proof row.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// Where the node's proof relies on a bound changed below the root, adds
// multiples of the relaxation rows that hold the column so that its
// coefficient vanishes, as long as the proof stays violated by at least
// min(violation, 1e-4); an improved proof is normalised again. 0, 10001,
// or an error of reading the relaxation's rows; on any other outcome the
// proof is improved or left as it was.
int pushinfproof(MipRelax *relax, NodeHandle *node, WorkCounter *counter);

// Cuts for the rest of the search from the proof of an infeasible node: a
// mixed-integer rounding cut of the proof row over the global bounds and a
// lifted cover cut of it, both of type 13, queued through the node's side
// effects. Nothing without a proof, with the infeasibility-proof cuts off,
// when the cut's rank would exceed what GomoryPasses allows, or after more
// than 30 calls in a row that found nothing. 0 or an error code.
int infeascutnode(NodeHandle *node, MipRelax *relax, WorkCounter *counter);

// The largest cut rank the effective GomoryPasses value allows.
int maxinfcutrank(int gomorypasses);

}  // namespace tvk
