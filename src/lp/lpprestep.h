// The presolve and interior-solution steps of the LP entry: the infinity
// threshold of LP presolve, the presolve of an LP with the optional symmetry
// reduction of the presolved LP, the symmetry-reduced model itself, and the
// mapping back of interior solutions of a presolved LP.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// The bound magnitude from which LP presolve treats bounds as infinite.
double preinfbound(Model *model);
// Presolves the model's LP (from unscaled data) and, for a large presolved
// LP, builds its symmetry-reduced model. *presolvestatus is 0, or the
// status with which presolve or the reduction ended the solve. 0 or an
// error code.
int presolvelpstep(Model *model, int *presolvestatus, WorkCounter *timer);
// 1 when the symmetry reduction is worth trying on the presolved model.
int presolvedlarge(Model *model, Model *presolved);
// Builds the symmetry-reduced LP into the model's symmodel and records the
// outcome in symstate; a limit that stops the reduction becomes the model's
// status. flag 1 lets an automatic TORV_PAR_PRESYMMPASSES run as -2.
// 0 or an error code.
int makesymmodel(Model *model, int flag, WorkCounter *timer);
// Maps an interior solution of the presolved model back into the model's
// InteriorSol; with a null presolved model (presolve removed everything)
// it also logs the zero-iteration report. 0 or an error code.
int postsolveinterior(Model *model, Model *presolved, WorkCounter *timer);
// Finishes the model from its optimal presolved model when SolutionTarget
// asks for no basic solution; *done is 1 when the model is then optimal.
// 0 or an error code.
int finishinterior(Model *model, int *done, WorkCounter *timer);

// Presolves the model on this thread and, on a pool thread, its LP dual,
// and keeps the dual (in dualpdata, presolved and presolverec) when the
// dualize test says it pays. *status as for presolvelpstep; a decided
// model has its status and result attributes set. 0 or an error code.
int presolvethread(Model *model, int *status, WorkCounter *timer);

}  // namespace tvk
