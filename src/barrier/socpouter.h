// Second-order cone programs solved by outer approximation: a sequence of
// LPs with linear cuts on a private copy of the model.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Solves the cone model by a sequence of LPs whose linear cuts approximate
// the cones from outside, until the cones hold within tolerance; the result
// is left in the model's InteriorSol as the barrier leaves it. 0 or an error
// code.
int solvesocpouter(Model *model, WorkCounter *counter);

// Test hook: sees the status of every LP the outer approximation solves
// (with the pass number) and returns the status the pass acts on; null
// restores the plain reading.
using SocpOuterStatusHook = int (*)(int pass, int status);
void setsocpouterstatushook(SocpOuterStatusHook hook);

}  // namespace tvk
