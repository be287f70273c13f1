// Postsolve of LP results: bases, warm starts, results of a model solved
// as its dual, and the violation check after an uncrush. uncrushsol and
// postsolvelp are declared with the other entries in presolve/presolve.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct LpWork;
struct ProblemData;
struct PresolveRec;

// Basis, primal values with slacks, and reduced costs with duals of the
// original LP from the presolved LP's working record (null when presolve
// removed everything: the presolved solution is then empty). basis, xs and
// dy hold mapcols + maprows entries (columns first, then rows); dy is in
// minimisation form with the user's sign of the duals. 0 or 10001.
int uncrushlpbasis(Model *model, const ProblemData *orig, LpWork *prelp, int maprows, int mapcols,
                   const PresolveRec *rec, int32_t *basis, double *xs, double *dy, const ProblemData *prepd);
// Replaces the model's warm-start vectors by the uncrushed ones of its
// presolved model. 0 or 10001.
int uncrushwarmstart(Model *model);
// Status, objective values and vectors of a model solved as its dual (or
// as the dual of a conic model), mapped to the primal. 0 or 10001.
int mapdualresult(Model *dual, Model *primal);
int mapdualconeresult(Model *dual, Model *primal);
// Lowers an optimal status to suboptimal when the uncrushed solution of the
// model violates its bounds or rows by much more than FeasibilityTol. 0 or
// the error of the violation computation.
int checkuncrushviolation(Model *model);

}  // namespace tvk
