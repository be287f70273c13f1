// The Lazy values a model keeps for its linear constraints, and the lazy
// constraints and user cuts of a MIP search: set-up moves the lazy rows
// out of the presolved model into the cut pool and files the user cuts as
// pool cuts; the cut loop and the solution checks bring violated lazy rows
// into the relaxation.
//
// Lazy values: 0 an ordinary row; 1, 2 and 3 a lazy row (1 and 2 enter
// the relaxation one at a time, the most violated first, 2 all at once
// when a candidate solution violates it, 3 all at once whenever a point
// violates it); -1 a user cut, which the search may use but need not keep.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct MipWork;
struct WorkCounter;

// Copies the Lazy value of each requested constraint (list, or first on;
// a negative count: all); 0 for every element when the model keeps none.
void getlazyvalues(Model *model, int first, int count, const int *list, int32_t *out);

// Releases the model's Lazy array when every value in it is 0.
void trimlazyattr(Model *model);

// 1 when some constraint has a Lazy value of 1 or more; with a presolve
// record that maps rows, only the constraints presolve kept count.
int haslazycons(const Model *model);

// For every row of model (the model the record's presolve starts from)
// with Lazy 1 to 3 that presolve kept: the presolved row leaves the
// record's model and enters the pool's model-lazy list with its level;
// every row with Lazy -1 is crushed into the presolved space and filed as
// a user cut (a row presolve cannot express is passed over). After an
// extraction the record's row copies, senses, slack types and bound set
// follow the smaller model. 0, 10001 or the status of the model and pool
// services.
int setuplazycons(MipWork *mip, Model *model, WorkCounter *counter);

// Tests the pool's lazy rows not yet in the relaxation at point; a row
// counts as violated by more than 1e-6 in the row as given. Violated rows
// of level 3 (and of level 2 when keeplevel2 is 0) are copied into the
// pool's lazy list for the relaxation; when none of those is violated, the
// most violated row of any level is. Until the record's root relaxation is
// solved rows are only reported, unless force is set. *violated (may be
// null) tells whether a violated lazy row was found. 0 or 10001.
int seplazyconstrs(MipWork *mip, const double *point, int keeplevel2, int force, int *violated);

// Copies every lazy row not yet in the relaxation into the pool's lazy
// list; for a relaxation that is unbounded without them, which proves
// nothing about the model. *copied the rows copied. 0 or 10001.
int copyalllazyconstrs(MipWork *mip, int *copied);

}  // namespace tvk
