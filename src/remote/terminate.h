// Termination requests for a model of a remote environment.
#pragma once

namespace tvk {

struct Env;

// Forwards a termination request to the server of a remote environment.
int remoteterminate(Env *env);

}  // namespace tvk
