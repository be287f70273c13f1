// The interior-point run: set-up, iteration loop, result.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct BarrierWork;
struct WorkCounter;

// Runs the interior-point method on the model: builds the working record
// (handed back in *work; the caller frees it), iterates to a termination
// status and leaves the result in the model's interior solution.
// 0 or an error code.
int runbarrier(Model *model, BarrierWork **work, WorkCounter *counter);
// Logs the progress line of a basis-building solve nested in the barrier
// crossover when enough time has passed since *lastseconds (updated).
void logbasisprogress(Env *env, double *lastseconds, WorkCounter *counter);

}  // namespace tvk
