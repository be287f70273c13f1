// Presolve and postsolve as the solve dispatch and the MIP path call them.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

// Presolves the model's LP, leaving the presolved model and its record on
// the model (none when presolve decided everything); *outcome is 0 or the
// status presolve found. 0 or an error code.
int presolvelp(Model *model, WorkCounter *counter, int *outcome, int flags);
// Presolves the model for the MIP path with the given probing level;
// *outcome as for presolvelp. 0 or an error code.
int presolvemip(Model *model, int probing, int flags, WorkCounter *counter, int *outcome);
// Maps a presolved solution (null: values from the reductions alone) back
// to the model's n columns. 0 or an error code.
int uncrushsol(Model *model, const double *presolved, double *out, int n);
// Final clean-up of the incumbent of a MIP, and of a model with nonlinear
// parts. 0 or an error code.
int cleanupmipsol(Model *model, WorkCounter *counter);
int cleanupnlsol(Model *model, WorkCounter *counter);
// Polishes the barrier solution x of a pure QCP. 0 or an error code.
int qcpcleanup(Model *model, double *x, WorkCounter *counter);

}  // namespace tvk
