// Termination requests as the callback invoker reads them.
#pragma once

namespace tvk {

struct Env;

// 1 when any termination request linked to the environment is set.
int checkterminate(Env *env);
// 1 when the environment's own termination flag is set.
int ownterminate(Env *env);

}  // namespace tvk
