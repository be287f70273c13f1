// The irreducible inconsistent subsystem (IIS) of an infeasible model: the
// entry, the drivers, and the IIS submodel the file writers use.
//
// Elements are numbered columns first (a column stands for its two
// bounds), then linear, SOS, quadratic and general constraints; the
// drivers leave their answer in the model's IisResult (iis/iisresult.h).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

// A new model of the members of the model's computed IIS; 10005 when the
// model holds none.
int iismodel(Model *model, Model **submodel);
// Computes an IIS of the (infeasible) model. 0 or an error code.
int computeiis(Model *model);

// The IIS of a continuous model read off the Farkas row of the final dual
// simplex basis. 0 (also when a limit stopped it: no IIS then), 10014,
// 10015 for a feasible model, or the error of a step.
int computelpiis(Model *model, WorkCounter *counter);
// The IIS of every other model, by feasibility tests of reduced copies.
int computemipiis(Model *model, WorkCounter *counter);

// The IIS that a single sweep finds without a solver: crossed or
// integer-free bounds, an infinite right-hand side, or one row that the
// column bounds (tightened by single-entry rows) cannot satisfy. members
// (columns, then rows; zero on entry) receives the IIS: for a column bit 1
// lower and bit 2 upper bound, for a row 1, or -1 for a row that can take
// part in no IIS (only with usetypes and when nothing was found).
// candidates (same layout, or null for all) restricts what may be used.
// usetypes 0 treats every column as continuous. The model's status becomes
// 3 when something was found.
int trivialiis(Env *env, Model *model, int usetypes, int32_t *members, const int32_t *candidates, int *nb, int *nc);

}  // namespace tvk
