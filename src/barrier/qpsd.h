// The convexity test of a quadratic objective, as the barrier method runs
// it before a solve.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// 0 when the quadratic part of the model's objective is positive
// semi-definite, 10020 when it is not, another error code otherwise;
// *count receives the number of variables the factorisation kept.
int checkobjqpsd(Model *model, int *count, WorkCounter *counter);

}  // namespace tvk
