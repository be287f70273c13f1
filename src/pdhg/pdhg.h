// The PDHG method as the solve dispatch calls it.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Solves the model's LP by the first-order PDHG method; the result is the
// model's InteriorSol. 0 or an error code.
int solvepdhg(Model *model, WorkCounter *counter);

}  // namespace tvk
