// Linear envelopes of the graph of a nonlinear constraint's function.
#pragma once

namespace tvk {

struct Model;
struct NlConstr;
struct WorkCounter;

// Up to 8 inequalities (sense '<') enclosing the graph over the current
// bounds lb, ub (mlb, mub: the model's bounds).
int nlenvelopes(Model *model, const NlConstr *rec, const double *mlb, const double *mub, const double *lb,
                const double *ub, int *x, int *y, int *valid, double *xcoef, double *ycoef, double *relief,
                double *rhs, WorkCounter *counter);

}  // namespace tvk
