// The MIP search and the root services as the MIP path of the solve
// dispatch calls them.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct WorkCounter;

// Branch-and-cut on the model's presolved model; the outcome is the
// presolved model's MipResult. 0 or an error code.
int solvemip(Model *model, WorkCounter *counter);
// The improvement phase a search asked for. 0 or an error code.
int solvemipimprove(Model *model, WorkCounter *counter);
// Completes, checks and installs the model's MIP starts (forcestart: the
// value of TORV_PAR_FORCESTART the solve began with). 0 or an error code.
int processmipstarts(Model *model, int forcestart, WorkCounter *counter);
// Adds x (n values of the model's columns) to the saved-solution store,
// kept in order (objective, fingerprint, elements) and within PoolSolutions
// and the pool gap; *added (optional) is 0 for a duplicate. 0 or 10001.
int addsavedsol(Model *model, const double *x, int *added = nullptr);
// Removes the stored solution equal to x element by element, when there is
// one (a cleaned copy then takes its place instead of standing beside it).
void removesavedsol(Model *model, const double *x);
// The row statuses and row values of the relaxation the MIP working record
// holds (both null when it holds none). 0 or an error code.
int relaxrowbasis(Env *env, MipWork *mw, const int **status, const double **values);

}  // namespace tvk
