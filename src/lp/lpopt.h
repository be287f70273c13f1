// The LP optimisation entry of a model: warm starts, presolve, method
// dispatch, crossover and the LP result.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Solves the model's LP with the method that Method holds for the call;
// the outcome is the model's status and LP result. 0 or an error code.
int optimizelp(Model *model, WorkCounter *counter);
// The barrier alone, as the learned method choice picks it for an LP
// whose solution need not be basic. 0 or an error code.
int learnedbarrier(Model *model, WorkCounter *counter);

}  // namespace tvk
