// Implied-bound cuts (cut type 4) and projected implied-bound cuts (cut
// type 5). Both read the variable-bound implications of the record's
// BoundSet; the projected cuts also read its two clique tables.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Cuts from the implications that give a column or a model-row slack its
// tightest variable bound at x (columns, then model-row slacks), where x
// violates that bound by more than 0.001; each cut is lifted with further
// binaries that imply a bound on the same variable and share a clique with
// the first. Cuts are queued on node; *ncuts grows by their number. 0,
// 10001 or the status of addsepcut (cuts queued before stay queued).
int sepimplbds(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// For every candidate binary column b (cand, ncand entries; others are
// skipped) the bounds the columns take with b = 0 and with b = 1 from the
// implications and the clique tables, and from these a cut of every model
// row that two recorded columns, one of them not binary, reach. Returns as
// sepimplbds.
int sepprojimplbds(NodeHandle *node, MipWork *mip, const double *x, int ncand, const int32_t *cand, int *ncuts,
                   WorkCounter *counter);

// The cut of the row sign * sum(val x) <= sign * rhs (sign +1 or -1; len
// entries over the columns) and the disjunction b = 0 / b = 1, whose column
// bounds are lb[0], ub[0] (b = 0) and lb[1], ub[1] (b = 1), each over the
// columns and each valid on its side. Every column of the row is either kept
// with its coefficient or replaced by the bound at which its term is
// smallest on the branch tried; the cut holds on both sides. *cutlen 0 when
// no branch gives a cut violated at x (columns); else the cut is
// cutval[0..*cutlen) on the columns cutind <= *cutrhs. cutind and cutval
// must have room for len + 1 entries. Returns 0.
int projimplbdcut(MipWork *mip, int b, const double *x, const double *const lb[2], const double *const ub[2],
                  int len, const int32_t *ind, const double *val, double rhs, int sign, int *cutlen,
                  int32_t *cutind, double *cutval, double *cutrhs);

}  // namespace tvk
