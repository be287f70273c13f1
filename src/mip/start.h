// MIP starts: turning user starts, the previous solve's solution and other
// given points into saved solutions, completing partial points by a
// sub-MIP on a copy of the model with the given values fixed.
#pragma once

#include "torvek_c.h"

namespace tvk {

struct MipWork;
struct Model;
struct WorkCounter;

// Value of a start entry that has no value.
constexpr double START_UNSET = 1e101;

// Start codes: i >= 0 user start i of several, -1 the only user start, -2
// the previous solve's solution, -3 a callback solution, -4 a point in the
// presolved space, -5 a guide solution.
int processstart(Model *model, const double *start, int complete, int code, WorkCounter *counter);
// *objective (minimisation form) is 1e100 when no solution results, else
// result holds it; *status 2 accepted as given, 3 infeasible, 6 not below
// limit, or the Status of the completion sub-MIP (0 when none ran).
int completestartsol(Model *model, const double *start, double *result, int complete, double *objective, int *status,
                     int code, WorkCounter *counter, double limit);
// User callback of the completion sub-MIP: passes its solutions to the
// original model, reports progress and polls the caller's environment.
int startsubmipcb(TVKmodel *copy, void *cbdata, int where, void *usrdata);
// Rounds integer entries and snaps semi-variable entries of values; with
// dropcont the continuous entries become unset. *undefined: any entry unset.
void roundstartvalues(double *values, const double *lb, const double *ub, const char *vtype, int count, int dropcont,
                      int *undefined);
// A second try of the model's first user start at the root of the search
// of its presolved model, once the root relaxation is known: the start
// mapped into the presolved space, its discrete values rounded, and the
// rounding core of the heuristics fixing them towards it, those the
// relaxation agrees with first. Nothing when the record's model is not the
// presolved model of one with user starts, or when the start does not beat
// an existing incumbent clearly. 0 or an error code.
int retrystartatroot(MipWork *mip, WorkCounter *counter);

}  // namespace tvk
