// Reformulation-linearization cuts of the cut loop (cut type 23).
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct ProductSet;
struct RltWork;
struct WorkCounter;

// Separates the cuts at the node's LP point x, queues the selected ones
// with addsepcut and raises *ncuts by their number. 0 or 10001.
int seprltcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// The entry of the product set giving the smallest upper ('<') or largest
// lower ('>') estimate of x_p x_q at x, with that value; -1 and 1e100 or
// -1e100 when none. W (may be null) caches the answer per column p.
int findbestestimate(MipWork *mip, RltWork *W, const ProductSet *set, const double *x, int p, int q, char sense,
                     double *value, WorkCounter *counter);

}  // namespace tvk
