// TEMPORARY: the two calls of the MPS reader that no area provides yet.
// Delete this header and zz_pending_mpsread.cpp when the general-constraint
// store declares genconstrtypefromname and the nonlinear-constraint area
// declares addnlconstr; mpsgencons.cpp and mpsmodel.cpp then include those
// headers instead.
#pragma once

namespace tvk {

struct Model;

// The type code of an upper-case kind name: 0..18 in the order of
// genconsnames, 19 for "SIGNPOW", -1 for any other text.
int genconstrtypefromname(const char *name);

// Queues a nonlinear-constraint record stating that the resultant relates
// to the function by sense ('=', '<', '>'). For an expression (type 6,
// argument -1) count is the node count, intdata the opcodes followed by the
// parent positions and dbldata the node data; for a function type (9..19)
// count and dbldata are the coefficients and param the parameter a.
int addnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar, int count,
                const int *intdata, const double *dbldata, double param);

}  // namespace tvk
