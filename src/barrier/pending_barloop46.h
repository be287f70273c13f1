// Entries of the barrier that later work provides; stand-ins until then.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// Decides whether the Newton systems of the run are solved iteratively
// (BarrierWork::iterativemode) instead of by the factor.
void updateiterativemode(Model *model, BarrierWork *work, BarrierFactor *factor);
// The equivalent model of a quadratic objective with off-diagonal terms
// whose Q is replaced by its factor (*split, owned by the caller), and the
// mapping of its solution back to the model. 0 or an error code.
int buildfactoredqmodel(Model *model, Model **split, WorkCounter *counter);
int mapfactoredqsol(Model *model, Model *split, WorkCounter *counter);

}  // namespace tvk
