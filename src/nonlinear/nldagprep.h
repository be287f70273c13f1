// What presolve uses of the nonlinear constraints and their expression DAG.
#pragma once

namespace tvk {

struct Env;
struct NlConstr;
struct PresolveModel;

// Copies the model's nonlinear constraints into the working model. 0 or an
// error code.
int prepcopynlconstrs(Env *env, PresolveModel *pm, int count, NlConstr *const *records);
// Free the working model's nonlinear-constraint records and its DAG.
void freeprepnlconstrs(Env *env, PresolveModel *pm);
void freeprepnldag(Env *env, PresolveModel *pm);

}  // namespace tvk
