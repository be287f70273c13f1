// The interior-point run: set-up, iteration loop, result.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// Runs the interior-point method on the model: builds the working record
// (handed back in *work; the caller frees it), iterates to a termination
// status and leaves the result in the model's interior solution.
// 0 or an error code.
int runbarrier(Model *model, BarrierWork **work, WorkCounter *counter);
// Brings the model's stored interior solution from user scale and signs to
// the scaled working form of its problem data (the inverse of
// unscaleinteriorsol): the form a solution leaves the barrier in.
void scaleinteriorsol(Model *model);
// Logs the progress line of a basis-building solve nested in the barrier
// crossover when enough time has passed since *lastseconds (updated).
void logbasisprogress(Env *env, double *lastseconds, WorkCounter *counter);

// The predictor-corrector iterations on a prepared record and factor,
// from the iteration after work->iter, until the termination test (or a
// step) leaves a status other than 1 on the model. 0 or the error that
// ends the run.
int barrieriterations(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// The iterations and the settling of their end: the final iterate or the
// best one becomes the result and the status is settled; a run that ends
// in numerical trouble, or stalls at a point that is not feasible, goes on
// once in the homogeneous form when BarHomogeneous leaves the choice to the
// barrier. 0 or the error that ends the run.
int runbarrierloop(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// The end of the loop: the rows go back to the problem's order (when
// symbolic is set), a ray found without a feasible point (status 4) is
// settled by the model's rows without the objective, the closing lines are
// logged and the factor is freed (*factor null). Returns err or the error
// of the settling solve.
int endbarrierloop(Model *model, BarrierWork *work, BarrierFactor **factor, WorkCounter *counter, int err,
                   int symbolic);

}  // namespace tvk
