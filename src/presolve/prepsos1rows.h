// SOS1 constraints and big-M rows, in both directions: variable-bound rows
// that an SOS1 of a binary and a column implies are added to strengthen the
// relaxation, and rows in which one binary's coefficient dwarfs every other
// are rewritten with an SOS1, so that the search does not lean on the huge
// coefficient. Both work on the linked form of the working model and do
// nothing on the compressed form.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// For each SOS1 {x, z} of a binary z and a column x with 0 in its bounds,
// the rows x + ub_x z <= ub_x and -x - lb_x z <= -lb_x (finite bounds up
// to 1e6), each unless a row already implies it. Runs only when
// TORV_PAR_PRESOS1VUB is 1, PreSOS1BigM automatic and NumericFocus 0.
// 0 or 10001.
int prepsos1vubrows(Env *env, PresolveModel *pm, WorkCounter *counter);
// Adds the row b x + o z <= r unless a row of the model implies it over
// the column bounds. 0 or 10001.
int addvubrowunlessimplied(Env *env, PresolveModel *pm, int x, int z, double b, double o, WorkCounter *counter,
                           double r);
// Rows with one binary whose coefficient is at least T times every other
// (T from TORV_PAR_PREBIGMSOS1 and a positive PreSOS1BigM) lose the binary
// to a bounded column tied to it by an SOS1. 0 or 10001.
int prepbigmtosos1(Env *env, PresolveModel *pm, WorkCounter *counter);

}  // namespace tvk
