// The irreducible inconsistent subsystem of an infeasible model, as the
// file writers use it.
#pragma once

namespace tvk {

struct Model;

// A new model of the members of the model's computed IIS; 10005 when the
// model holds none.
int iismodel(Model *model, Model **submodel);
// Computes an IIS of the (infeasible) model. 0 or an error code.
int computeiis(Model *model);

}  // namespace tvk
