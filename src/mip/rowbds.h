// Bound propagation from a derived row (a cut, a cancellation row, an
// equation found at the root) into the global bounds of the search, and
// the strengthening of such a row by the objective cutoff and by the gcd
// of its coefficients.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Tightens the global bounds of the columns of s * sum(val x) <= s * rhs
// (s +1 for a <= row, -1 for a >= row) from its minimum activity; a row
// that cannot be met ends the search as infeasible. Without a node, outside
// a parallel round or on the main worker the changes go straight to the
// global bound set (flushed once); otherwise through the node's side
// effects. *propagated (may be null) receives the direct changes. 0 or the
// error of a submission.
int propagaterowbds(MipWork *mip, NodeHandle *node, int n, const int32_t *ind, const double *val, int *propagated,
                    WorkCounter *counter, double rhs, int s);
// Bounds of the columns of the all-integer equation sum(val x) = rhs by
// divisibility; an equation without integer solution ends the search as
// infeasible. 0, 10001 or the error of a submission.
int propagateinteq(MipWork *mip, NodeHandle *node, int n, const int32_t *ind, const double *val, int *propagated,
                   WorkCounter *counter, double rhs);
// Strengthens the <= row with the cutoff, the root relaxation objective and
// its reduced costs (kept by saverootredcosts); *changed tells whether the
// row changed. 0 or 10001.
int strengthenrowbycutoff(Env *env, MipWork *mip, int *n, int32_t *ind, double *val, double *rhs, int *changed,
                          double *work);
// The same on explicit data: column bounds lb, ub, types ('C' continuous),
// budget B = cutoff - relaxation objective and reduced costs c.
int strengthenbycutoff(Env *env, int *n, int32_t *ind, double *val, double *rhs, const double *lb, const double *ub,
                       const char *vtype, double budget, const double *c, int *changed, double *work);
// Divides an all-integer row by the real gcd g of its coefficients when
// 0.01 < g < 100 and g != 1; the rhs of a row that became integral is
// rounded down. *scaled is 1 when the row was divided.
void scalerowbygcd(int n, const int32_t *ind, double *val, double *rhs, const char *vtype, int *scaled);

}  // namespace tvk
