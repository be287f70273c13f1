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
// The same for a store taken out of its record.
void freesavedsols(Env *env, SavedSols *store);

}  // namespace tvk
