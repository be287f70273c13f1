// The barrier method as the solve dispatch calls it.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Solves the model by the interior-point method; the result is the
// model's InteriorSol. 0 or an error code.
int solvebarrier(Model *model, WorkCounter *counter);
// Tests the quadratic objective for positive semi-definiteness. With
// adjustment given, *adjustment receives the diagonal shift that would make
// it so; without it a non-PSD objective fails with 10020. deferred marks
// the test after a solve that ended Numeric. 0 or an error code.
int checkobjqpsd(Model *model, int deferred, double *adjustment, WorkCounter *counter);

}  // namespace tvk
