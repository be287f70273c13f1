// The linear outer approximation of a model's nonlinear constraints in the
// MIP search: envelope rows of one record over a box, the rows added to
// the model before presolve, tangent cuts at a relaxation point, and the
// points where a record's function changes character, which branching
// prefers as split values.
#pragma once

namespace tvk {

struct Model;
struct MipWork;
struct NodeHandle;
struct NlConstr;
struct NlPoly;
struct WorkCounter;

// The envelope rows (sense '<') of record rec over the box lb, ub, with the
// slots reserved from the bounds slotlb, slotub. *x and *y are the
// argument and resultant columns; flags[k] is 1 for a reserved slot; a slot
// with relaxcoef 0 is a row xcoef x + ycoef y <= rhs, any other a
// placeholder. 0 or the error of the bound propagation.
int nlconstrenvelope(Model *model, const NlConstr *rec, const double *slotlb, const double *slotub,
                     const double *lb, const double *ub, int *x, int *y, int *flags, double *xcoef, double *ycoef,
                     double *relaxcoef, double *rhs, WorkCounter *counter);

// Adds the envelope rows of every record to the model as rows over the
// relaxation column, remembering the first row of each record in the
// problem data's block array. Nothing for a model without records or for a
// local optimality target. 0 or an error code.
int addnlenveloperows(Model *model, WorkCounter *counter);

// Tangent cuts (type CUT_NLOUTER) of the records of the MIP's model at
// point x: queued on the node when one is given, else filed in the cut
// pool; store is handed on as the cuts' lazy flag. *ncuts grows by the cuts
// added. 0 or the error of the cut store.
int separatenlcuts(NodeHandle *node, MipWork *mip, const double *x, int store, int *ncuts, WorkCounter *counter,
                   double tol);

// The nearest point at or beyond x in direction dir (+1 up, -1 down)
// where the function becomes steep (slope 1e6) or flat (1e-6) or changes
// curvature; poly is read for POLY and a for the parametrised types.
double nlconstrbreakpoint(int type, double a, const NlPoly *poly, int dir, double *work, double x);

// Moves the branching value *v of column j within [lb, ub] to the nearest
// breakpoint of a record that has j as its argument, when that keeps both
// children at least 5% of the range away from their bounds.
void adjustnlbranchpoint(MipWork *mip, int j, double *v, WorkCounter *counter, double lb, double ub);

// Analyses the polynomial of every POLY record of the model; *visited is
// the number of records looked at. 0 or the first error.
int analysenlpolys(Model *model, WorkCounter *counter, int *visited);

}  // namespace tvk
