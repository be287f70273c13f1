// The saved-solution store of a model's MIP result: the solutions a MIP
// solve keeps for the user.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct SavedSols;

// Frees every stored solution and the store's arrays; counts become 0.
// Nothing without a MipResult.
void clearsavedsols(Model *model);
// Clears the store and gives it room for 100 solutions (and a slot per
// scenario). 0 or 10001.
int initsavedsols(Model *model);
// The same for a store taken out of its record.
void freesavedsols(Env *env, SavedSols *store);

}  // namespace tvk
