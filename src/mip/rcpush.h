// Reduced costs strengthened by moving row duals within their
// sign-preserving ranges: the input of the dual-push stages of reduced-cost
// fixing at the root and at the nodes.
#pragma once

#include <cstdint>

namespace tvk {

struct NodeData;
struct MipRelax;
struct WorkCounter;

// P (columns, then model rows, then the relaxation's cuts) receives the
// strengthened reduced costs, signed like reduced costs; F (may be null,
// one per column) 1 where the best value came from a row that is not tight
// at the bound point. 0 or 10001.
int pushdualredcost(NodeData **data, MipRelax *relax, double *P, int32_t *F, WorkCounter *counter);

// The range [lo, hi] (lo <= 0 <= hi) by which the dual y[i] of the row
// (count entries ind, val; sense '<' or '=') may move, every reduced cost
// d_j of its unfixed columns moving by the step times a_j, with all of them
// keeping the sign their bound asks for (L, U, x over the columns). limlo
// and limhi (may be null) receive the column that limits each end, -1 when
// none does.
void rowdualrange(const double *L, const double *U, const double *x, const double *d, const double *y, int i,
                  int count, const int32_t *ind, const double *val, char sense, double *lo, double *hi,
                  int *limlo, int *limhi, WorkCounter *counter);

}  // namespace tvk
