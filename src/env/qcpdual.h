// Duals of the quadratic constraints of a barrier solution, derived on the
// first request from the stored interior solution.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Fills the reduced costs and quadratic-constraint duals of the model's
// interior solution; 0 or an error code.
int computeqcpduals(Model *model, WorkCounter *work);

}  // namespace tvk
