// Newton-system solves the barrier iteration calls; stand-ins until the
// normal-equation solves are in the library.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

int solvenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                const double *ry, WorkCounter *counter);
int refinenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter);
int refinekrylov(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter);

}  // namespace tvk
