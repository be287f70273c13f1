// Carrying the interior solution of an explicitly built dual (of a convex
// QP, or of a second-order-cone problem) back to the model it was built
// from, so that postsolve can treat it as if the barrier had solved that
// model itself.
#pragma once

namespace tvk {

struct Model;

// The dual QP model's record (as the barrier left it: scaled, internal
// signs) becomes the presolved model's record. 0 or an error code.
int mapqpdualsol(Model *dual, Model *presolved);
// The same for the dual of a cone problem.
int mapconedualsol(Model *dual, Model *presolved);

}  // namespace tvk
