// TEMPORARY: the one call of the MPS reader that no area provides yet.
// Delete this header and zz_pending_mpsread.cpp when the nonlinear-
// constraint area declares addnlconstr; mpsmodel.cpp then includes that
// header instead.
#pragma once

namespace tvk {

struct Model;

// Queues a nonlinear-constraint record stating that the resultant relates
// to the function by sense ('=', '<', '>'). For an expression (type 6,
// argument -1) count is the node count, intdata the opcodes followed by the
// parent positions and dbldata the node data; for a function type (9..19)
// count and dbldata are the coefficients and param the parameter a.
int addnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar, int count,
                const int *intdata, const double *dbldata, double param);

}  // namespace tvk
