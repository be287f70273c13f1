// What presolve and the rest of the MIP search use of the cut separators.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct PresolveModel;
struct WorkCounter;

// The mod-k step of presolve with modulus k = 2, 3 or 5: the all-integer
// equations reduced modulo k. With mode set the elimination stops at the
// first row of more than 50 entries. 0, 3 (the model is infeasible), 10001
// or the first error of a reduction.
int presolvemodk(Env *env, PresolveModel *pm, int mode, int k, WorkCounter *counter);

// The pool limits of a record: cuts by rows, nonzeros by matrix size.
void getcutbudgets(MipWork *mip, int32_t *cutlimit, int64_t *nzlimit);

// The variable-bound choice of a separation round: for every column and then
// every model row, the index of the implication giving its tightest variable
// lower (lb) / upper (ub) bound at the point, -1 where none (filled by
// findbestimplbds).
struct VbChoice {
  const int32_t *lb;
  const int32_t *ub;
};

}  // namespace tvk
