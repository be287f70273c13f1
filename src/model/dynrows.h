// Dynamic rows: linear constraints that the MIP search takes out of the LP
// relaxation without deleting them from the model. While an LP is solved
// the set's rows are hidden: their entries move to the end of every column,
// the column lengths stop before them and their right-hand sides read 0, so
// the rows keep their indices but look empty to the LP.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

struct DynamicRowSet {
  int32_t count;        // rows in the set
  int32_t *rows;        // in order of arrival (first count used); per constraint capacity
  int32_t *positions;   // place of a row in rows, -1 when not in the set
  int32_t valid;        // shortlen and rhscopy match the set and the matrix order
  int32_t hidecount;    // hide references not yet dropped
  double *rhscopy;      // right-hand sides with the set's rows at 0; per constraint capacity
  int32_t *shortlen;    // per column: entries outside the set's rows; per variable capacity
  double *fullrhs;      // the problem data's own arrays, remembered while hidden
  int32_t *fulllen;
  int32_t rowcap;       // length of rows, positions and rhscopy
  int32_t colcap;       // length of shortlen
};

// Queue rows to leave (join the set) or return to the LP at the next
// update: per-constraint flag 0x1000 or 0x2000, each clearing the other.
// 0, 10001, or 10006 for a row outside the model's constraint count (rows
// before it stay marked; no message; the queue is kept).
int excludedynrows(Model *model, int n, const int *rows);
int includedynrows(Model *model, int n, const int *rows);

// The update's step: moves the flagged rows into and out of the set. A set
// that cannot be made is skipped (the update goes on without it); 0.
int applydynrowchanges(Model *model);

// Hide references nest: the first hide swaps the shortened lengths and the
// right-hand-side copy in (building them when stale), the last unhide swaps
// the full arrays back.
void hidedynrows(ProblemData *pd);
void unhidedynrows(ProblemData *pd);
// While hidden: show every entry for a step that must see them all
// (full), then hide again (hidden).
void dynrowlengthsfull(ProblemData *pd);
void dynrowlengthshidden(ProblemData *pd);
// While hidden: a step that rewrites every entry and right-hand side (the
// scaling) sees the full lengths and right-hand sides between these two
// calls; the second hides again with the right-hand-side copy refreshed
// from the rewritten values. Without hidden rows the copy is marked stale.
void showdynrowsfull(ProblemData *pd);
void hidedynrowsagain(ProblemData *pd);
// Scales the entries of the right-hand-side copy below limit in magnitude.
void scaledynrowrhs(ProblemData *pd, double limit, double factor);
// Marks the shortened lengths and the right-hand-side copy out of date;
// every change of the set, the matrix, the right-hand sides or the
// capacities calls it.
void staledynrows(ProblemData *pd);

int isdynrowhidden(const ProblemData *pd, int row);
int hasdynrows(const ProblemData *pd);
// The set's rows of the model's problem data and their count; null and 0
// without a set.
const int32_t *getdynrows(Model *model, int *count);
// Frees the set (showing its rows again first when hidden).
void freedynrows(Env *env, ProblemData *pd);
// The set follows grown capacities of the problem data: a constraint
// capacity above its own (0 or less: unchanged) and a variable capacity
// above its own (-1: unchanged); new positions are -1. 0 or 10001, with the
// set unchanged on failure.
int resizedynrows(Env *env, DynamicRowSet *set, int oldconstrcap, int constrcap, int varcap);

}  // namespace tvk
