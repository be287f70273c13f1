// Lift-and-project cuts (cut type 28). For a fractional integer column
// x_k a small LP, the membership LP, asks whether the point is a
// combination of a point with x_k at or below its floor and one with x_k
// at or above its ceiling; when it is not, the LP's row duals aggregate the
// relaxation's rows into one row from which a mixed-integer rounding cut
// is derived.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LapWork;
struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// The separator of the cut loop on the node relaxation's point x (columns
// first). cand (ncand columns) is the Gomory separator's leftover list when
// preselected is set, else the loop's fractional columns. Global bounds
// are tightened against the cutoff only at the root of the record. *ncuts
// grows by the cuts queued; the record's lift-and-project level may be
// set to 0 when the cuts stop paying. A membership LP that fails or ends
// other than optimal ends the separation without error. 0, 10001 or the
// error of a model call.
int seplapcuts(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int32_t *cand, int preselected,
               int *ncuts, WorkCounter *counter);

void freelapwork(LapWork **work);

// Cleans the cut sum a_j x_j <= *rhs (ind, dense a by column, *cnt
// entries) in place: emptied (*cnt 0) when its range cannot be repaired,
// tiny coefficients moved into the right-hand side with their bounds.
void cleanlapcut(int32_t *ind, double *a, int *cnt, double *rhs, const double *lb, const double *ub,
                 double *work);

// Drops from the remaining candidates (model column numbers, *count of
// them; vals their shifted point values) those that the membership
// solution mx of the candidate with shifted value f0 already settles: both
// points of the combination lie on the two sides of their disjunction.
// pos maps a model column to its membership column.
void droplapresolved(double f0, const double *vals, const double *mx, const int32_t *pos, int32_t *list,
                     int *count, double *work);

}  // namespace tvk
