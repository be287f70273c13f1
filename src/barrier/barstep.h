// The starting iterate of the interior-point method (barstart.cpp) and the
// numerics of one iteration once its factor exists (bardir.cpp): Newton
// directions of the predictor and the correctors, the tau column of the
// homogeneous form, the step to the boundary, the trial complementarity,
// the weighting of a corrector and the damped move of the iterate.
//
// A direction has two slots in the working record: slot 0 (dx, dy, dz, dw,
// dv, dsc, dzcone, conedx, conedz, dtau, dtaud, dkappa, dkappad, presstep,
// dresstep) holds the predictor and later the combined direction, slot 1
// (the same names ending in c) the corrector.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// ---- starting point (barstart.cpp) ----

// Rewrites the whole iterate with the start point; tau = 1, kappa = 0.
// 0 or an error; a reached limit sets the model status and returns 0.
int barrierstart(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// Sets tau and kappa of the homogeneous form once the run has left its
// first iterations. 0 or 10001.
int homogeneousstart(Model *model, BarrierWork *work, WorkCounter *counter);
// y, z, v from the costs alone.
void simpledualstart(BarrierWork *work);
// The primal and the dual shift of the current point.
void startshifts(Model *model, BarrierWork *work, double *primalshift, double *dualshift);
// Moves one cone vector into the interior of its second-order cone.
void pushintocone(int size, double *values, double shift);
// The scaling diagonal of the start (diag, diaginv, the cone block
// diagonal): cones by their identity scaling, columns by their bounds,
// rows by their sense.
void startdiagonal(BarrierWork *work);
// The steps of the start between the solves, on the record's x, y, colres:
// the bound slacks of the least-norm primal point (w, sc; zc cleared) ...
void startslacks(BarrierWork *work);
// ... the least-squares dual point from the residual colres of the dual
// solve (y already set) ...
void leastsquaresdual(BarrierWork *work);
// ... and the cone push, the shift by (P, D), the clamps, startscaleused
// and xnorm2.
void shiftstart(Model *model, BarrierWork *work, double primalshift, double dualshift);

// ---- directions and steps (bardir.cpp) ----

// Target of the iterative refinement of this iteration's solves: a tenth
// of the iterate's residual norms (at least 1e-8) on the scale of its
// Newton systems; 0 with conservative steps.
double refinementtarget(const BarrierWork *work);
// Direction of slot 0 or 1 from its right-hand sides. 0 or the status of
// the solve or of the refinement.
int computedirection(Model *model, BarrierWork *work, BarrierFactor *factor, int slot, WorkCounter *counter);
// The part of computedirection after the solve: with (dx, dy) of the slot
// solved, the tau step, dw, dv, ds, dt, dkappa, dz and the scaled cone
// directions.
void completedirection(Model *model, BarrierWork *work, int slot, WorkCounter *counter);
// Homogeneous form: the solve for the tau column into taucolx, taucoly and
// taucolres1 (primal), taucolres2 (dual). 0 or the status of the solve.
int solvetaucolumn(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// The upper slack u - x2 of the tau column solution into taucolw, over the
// upper-bound range, formed from the solve's equations instead of as the
// difference (which cancels where x2 is near u).
void taucolslack(Model *model, BarrierWork *work, WorkCounter *counter);
// Largest steps (at most 1.001) along slot 0 + weight * slot 1 that keep
// every bound slack and dual non-negative.
void steptoboundary(Model *model, BarrierWork *work, double *primalstep, double *dualstep, WorkCounter *counter,
                    double weight);
// Average complementarity after the trial steps.
double trialmu(BarrierWork *work, const double *dx, const double *dz, const double *dw, const double *dv,
               const double *ds, const double *dt, double dtau, double dkappa, double primalstep, double dualstep,
               const double *conedx, const double *conedz);
// Line search over the weights of corrector k (trials trials) starting from
// the steps palpha, dalpha; the best steps go to palphatrial, dalphatrial
// and the weighted corrector is added into slot 0. 1 when the corrector
// brought no gain in either step, else 0.
int weightcorrector(Model *model, BarrierWork *work, int corrector, int trials, WorkCounter *counter);
// Moves the iterate along the given directions with damped steps kept away
// from the boundary; the norm of x over the free columns when the record
// counts free columns, else kappa.
double takestep(BarrierWork *work, const double *dx, const double *dy, const double *dz, const double *dw,
                const double *dv, const double *ds, const double *dt, double dtau, double dtaud, double dkappa,
                double primalstep, double dualstep, const double *conedx, const double *conedz);
// Sum of a[i] * b[i] in index order; 0 for n < 1.
double dotprod(int n, const double *a, const double *b);
// Largest |a[i]|; 0 for n < 1.
double maxabs(int n, const double *a);

}  // namespace tvk
