// Services of other subsystems that node probing and the domain store's
// handlers call, until those subsystems are in place.
#pragma once

namespace tvk {

struct Env;
struct NlConstr;

// Tightens the copies of the bounds of a function constraint's resultant
// (ly, uy) and argument (lx, ux) by the function; *infeasible when no pair
// of values qualifies. 0 or an error code.
int propagatenlconstr(Env *env, const NlConstr *rec, const char *types, double *ly, double *uy, double *lx,
                      double *ux, int *infeasible);

}  // namespace tvk
