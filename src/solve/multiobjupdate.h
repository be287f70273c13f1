// Multiple objectives and scenarios as the model update applies them.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

// The queued multi-objective (scenario) changes into the problem data; the
// queued record is freed, also on failure. 0 or 10001.
int applypendingmultiobj(Model *model);
int applypendingscenarios(Model *model);
// Objective 0 of the objective store takes the queued objective
// coefficients (flag 0x4 of the queue) in the model's terms.
int setobjnzero(Model *model);
// The constant of one objective of the store.
int setobjnconstant(Model *model, int objective, double value);
// Recounts the distinct objective priorities into the problem data.
int countobjpriorities(Model *model);
// Frees every multi-objective field; the counts become 0.
void freemultiobjdata(Env *env, ProblemData *pd);

}  // namespace tvk
