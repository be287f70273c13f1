// Cardinality 2-opt (code 41): in rows over integer columns whose
// coefficients share one magnitude, one binary that adds to the row's
// activity is switched off and one that does not is switched on, so that
// the activity stays; the other rows the two touch are repaired through
// their single-entry columns. Exchanges that lower the objective are kept.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// Scheduler and root entry on the incumbent. *lastobj is the incumbent
// objective of the previous call (each incumbent is worked on once);
// *objout receives the objective of the submitted point, 1e100 none; cap
// bounds the work of this call. heurtimers are the caller's heuristic
// timers (the work spent under code 41 counts against the allowance).
int cardtwooptheur(NodeHandle *node, WorkerContext *worker, WorkTimer *heurtimers, double *lastobj,
                   double *objout, WorkCounter *counter, double cap);
// Improves point (within the global bounds) in place; *objective is moved
// with every applied exchange. node may be null (no callback polls).
int cardtwoopt(MipWork *mip, NodeHandle *node, double *objective, double *point, WorkCounter *counter,
               double budget);
// 1 when column j has a quadratic objective term, is in a quadratic
// constraint or is a member of an SOS constraint.
int cardexcluded(MipWork *mip, int j);
// 1 when the record's row classification has a row the 2-opt works on.
int hascardinalityrows(MipWork *mip);

}  // namespace tvk
