// Services of the structural MIP presolve that the presolve framework and
// the LP presolve call: the parallel rows and columns engine and the
// two-row bound.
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

// The largest (*hi) and smallest (*lo) value of sum g_k x_k over the box
// lb <= x <= ub of the k listed columns intersected with sum h_k x_k >= c:
// -1e100 largest and 1e100 smallest when the intersection is empty, +-1e100
// for an unbounded direction. Bounds at or beyond inf are infinite; s1 and
// s2 are scratch arrays of k doubles; work is charged to pm (unscaled).
void preptworowbound(PresolveModel *pm, int k, const double *g, const double *h, const int32_t *cols,
                     const double *lb, const double *ub, double *s1, double *s2, double c, double inf, double *hi,
                     double *lo);

}  // namespace tvk
