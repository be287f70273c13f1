// Services of the structural MIP presolve that the presolve framework
// calls.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;

// The parallel rows and columns engine: mode 0 rows, 1 and 3 columns, 2
// rows for the range split that keeps split-row slack columns. 0 or a
// status that ends presolve.
int prepparallel(PresolveModel *pm, Env *env, WorkTimer *timer, int mode, int variant, int restarts);

}  // namespace tvk
