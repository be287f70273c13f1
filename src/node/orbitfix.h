// Root strengthening with symmetry: lower bounds raised from orbit sums of
// rows, and the columns of an objective orbit fixed when the best bound
// lies one objective step below the incumbent.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct SearchCtx;
struct WorkCounter;

// Orbit-sum strengthening on private copies of the global bounds, written
// into the global domain at the end. When a row side needs the orbit of
// one of its columns to reach a share, a solution exists in which that
// column is the orbit's largest member, so its lower bound may rise to the
// share; the change is propagated, the orbits are split by the new lower
// bounds, and the scan goes on. Runs only with a feasible global domain, a
// symmetry record oriented toward 0 and at least 3 rows. detect is handed
// to symmetry detection between sweeps. An infeasibility found sets the
// root's status to infeasible. 0 or 10001 (global bounds unchanged).
int rootorbitstrengthen(NodeHandle *root, int detect, WorkCounter *counter);

// When the objective counts the binaries of one orbit, the incumbent has
// them all at 1 (or all at 0) and the best bound lies exactly one step
// below it, an improving solution flips exactly one of them, which may be
// the first: all of them are fixed. The symmetry record is freed, and with
// Cuts at -1 it becomes 1 and a restart is asked for. 0 always.
int objorbitfix(NodeHandle *root, WorkCounter *counter);

// 1 when a limit is reached (the callback is polled first when cb is
// given), else 0.
int checklimitspoll(MipWork *mip, SearchCtx *cb, WorkCounter *counter);

}  // namespace tvk
