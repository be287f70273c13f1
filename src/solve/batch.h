// Batch optimisation on a cluster manager, as the environment uses it.
#pragma once

namespace tvk {

struct Env;

// Builds the environment's name map of the batch attributes.
int buildbatchattrmap(Env *env);

}  // namespace tvk
