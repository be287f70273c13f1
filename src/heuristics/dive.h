// The diving heuristics the scheduler calls: the RINS dive, which dives
// from the node relaxation toward the incumbent, and the fix-and-dive
// heuristics, one dive rule per code (19, 20, 21).
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 18: dives from the node toward the incumbent (or the guide point),
// fixing the integer columns on which the relaxation agrees with it and,
// when none agrees, the least fractional one; tries the roundings on the
// way and ends with a sub-MIP on the dive bounds. Without incumbent and
// guide it does nothing. *objout (may be null) the best objective
// submitted, 1e100 none. 0 or an error code.
int rinsdiveheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double budget);
// Codes 19, 20 and 21 on the relaxation; stats is the caller's statistics
// array. *objout as above. 0 or an error code.
int fixanddiveheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *stats, int code, double *objout,
                   WorkCounter *counter, double budget);

}  // namespace tvk
