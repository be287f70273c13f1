// The exact solve of a working model reduced to one row of integer columns
// with integral coefficients (prepknapsack in presolve/prepstruct.h), and
// the two-variable linear Diophantine solve its three-column case uses.
#pragma once

namespace tvk {

// Integers y in [ly, uy] and z in [lz, uz] with c1 y + c2 z = w, for
// coprime c1, c2 > 0 and integral w; W is the inverse of c1 modulo c2 and X
// that of c2 modulo c1 (extgcd). 1 with out = (y, z); -1 when no solution
// lies within the bounds; 0 when no integral solution exists.
int knappairsolve(int W, int X, double *out, double c1, double c2, double ly, double lz, double uy, double uz,
                  double w, double tol);

}  // namespace tvk
