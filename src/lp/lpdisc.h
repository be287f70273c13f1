// An LP whose constraint matrix falls apart into independent blocks, solved
// block by block: one small model per piece, solved in turn by the LP entry,
// then the pieces' optimal bases combined into the model's basis, from which
// the simplex only computes the solution.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// *solved is 1 when the model was handled here (optimal through its pieces,
// or a piece's non-optimal status taken over), 0 when it was not split.
// 0 or an error code.
int disconnectedlp(Model *model, int *solved, WorkCounter *timer);

}  // namespace tvk
