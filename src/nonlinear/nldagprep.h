// What presolve uses of the nonlinear constraints and their expression DAG.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct NlConstr;
struct PresolveModel;
struct WorkCounter;

// Copies the model's nonlinear constraints into the working model. 0 or an
// error code.
int prepcopynlconstrs(Env *env, PresolveModel *pm, int count, NlConstr *const *records);
// Free the working model's nonlinear-constraint records and its DAG.
void freeprepnlconstrs(Env *env, PresolveModel *pm);
void freeprepnldag(Env *env, PresolveModel *pm);
// The nonlinear constraints of the working model split into simpler forms
// (mode 0 or 1); the expression DAG over them built, and turned back into
// constraints. 0 or an error code.
int prepsplitnlexprs(Env *env, PresolveModel *pm, int mode, WorkCounter *counter);
int buildnldag(Env *env, PresolveModel *pm, WorkCounter *counter);
// The rewriting passes over the DAG, the linear rows its passes collected,
// its bound propagation and its presolve. 0 or an error code.
int rewritenldag(Env *env, PresolveModel *pm, WorkCounter *counter);
int flushnldagpairs(Env *env, PresolveModel *pm, WorkCounter *counter);
int propagatenldag(Env *env, PresolveModel *pm, WorkCounter *counter);
int presolvenldagadv(Env *env, PresolveModel *pm, WorkCounter *counter);
// Removes nonlinear constraints that repeat another. 0 or an error code.
int removeduplicatenlconstrs(Env *env, PresolveModel *pm, WorkCounter *counter);
int nldagtonlconstrs(Env *env, PresolveModel *pm, WorkCounter *counter);
// The DAG's pending links as linear rows a - b (sense) 0 of the working
// model. 0 or the error of a row or nonzero insertion.
int nldaglinkrows(Env *env, PresolveModel *pm, WorkCounter *counter);
// Fills undefined (1e101) entries of the presolved vector x from the
// nonlinear constraints of the model, through the column map. 0 or an
// error code.
int nlcompletesol(Env *env, Model *model, double *x, const int32_t *colmap);

}  // namespace tvk
