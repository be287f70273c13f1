// Stand-ins for barrier routines that no branch builds yet.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// The iterative (conjugate-residual) solve of the Newton system, used in
// place of the factor while the record is in iterative-solve mode.
int iterativesolve(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                   const double *ry, WorkCounter *counter);

}  // namespace tvk
