// Entries of the barrier that later work provides; stand-ins until then.
#pragma once

namespace tvk {

struct Env;

// 1 while the barrier's nested basis-building solve (crossover start)
// runs in the environment.
int nestedbasisbuild(Env *env);

}  // namespace tvk
