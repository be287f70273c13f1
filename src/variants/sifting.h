// Sifting: a wide LP (many more columns than rows) solved through a
// sequence of sub-problems over all rows and a working set of columns,
// priced against all columns with the duals of each sub-problem. The
// entry siftingsolve<T> is declared with the other simplex variants in
// lp/variants.h; this header holds what the two instances share.
#pragma once

namespace tvk {

struct Env;
struct WorkCounter;

// The rounds stop after this many sub-problems.
constexpr int SIFT_MAXROUNDS = 50;

// One line of the sifting log; round 0 first prints the start banner with
// the sub-problem method (-1 simplex, 0 primal, 1 dual, 2 barrier) and the
// header. The time is the seconds since the counter's start (0 without).
void siftinglogline(Env *env, int method, int round, const WorkCounter *timer, double pivots, double primalobj,
                    double dualobj);

}  // namespace tvk
