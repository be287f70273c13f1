// Routines the barrier entry calls that are not built yet; stand-ins until
// then.
#pragma once

namespace tvk {

struct Model;

// Carry the solution of an explicitly built dual cone problem, or dual QP,
// to the presolved model it was built from. 0 or an error code.
int mapconedualsol(Model *dual, Model *presolved);
int mapqpdualsol(Model *dual, Model *presolved);

}  // namespace tvk
