// Services of the structural MIP presolve that the presolve framework and
// the LP presolve call.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;

// The parallel rows and columns engine: mode 0 rows, 1 and 3 columns, 2
// rows for the range split that keeps split-row slack columns. 0 or a
// status that ends presolve (3 with the two rows in verdict[0] and
// verdict[2], 5 with the two columns in verdict[0] and verdict[1]).
int prepparallel(PresolveModel *pm, Env *env, WorkTimer *timer, int mode, int variant, int restarts);

}  // namespace tvk
