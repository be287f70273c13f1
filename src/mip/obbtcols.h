// The column bound loop of bound tightening: one LP per chosen column over
// the OBBT copy of the root relaxation; each bound is rebuilt from the
// LP's duals as an aggregated inequality over the global bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct NodeHandle;
struct ObbtWork;
struct WorkCounter;

enum ObbtColStatus : int {
  OBBTCOL_DONE = 0,        // lists exhausted
  OBBTCOL_INFEASIBLE = 1,  // the root is infeasible
  OBBTCOL_STOP = 2,        // budget spent or a solve not optimal
  OBBTCOL_POOR = 3,        // poor progress
  OBBTCOL_LIMIT = 4,       // a limit was reached
};

// A binary held at the value that does not force the column's bound.
struct ObbtHeld {
  int32_t col;
  int32_t atzero;  // 1: upper bound held at 0, else lower bound held at 1
};

// Filters both candidate lists against the point x (null: none) and picks
// the next column (*picked -1 when none) with its direction (1 raise the
// lower bound, -1 lower the upper bound). Consumed entries are -1.
void obbtfiltercands(int32_t *lower, int32_t *upper, const double *lb, const double *ub, const double *x,
                     int *nlower, int *nupper, int *picked, double f, int *dir, WorkCounter *counter);

// The value a derived bound rounds to and whether it tightens [lb, ub]
// (sense '<' a new upper bound, '>' a new lower bound).
int obbtroundbound(char sense, char type, double eps, double lb, double ub, double x, double *rounded);

// Rounds and submits a new global bound of column; *success counts the
// bounds the global domain took, *share receives the part of the domain
// cut off (0 when nothing was taken).
int obbtsetbound(NodeHandle *node, int column, char sense, char type, int *success, double *share,
                 WorkCounter *counter, double value);

// Aggregates the LP rows with multipliers -y (only sign-consistent ones)
// into the record's accumulator; the cutoff row's multiplier goes to aggu.
void obbtaggregate(ObbtWork *w, const double *y, WorkCounter *counter);
// Clears the accumulator.
void obbtclearagg(ObbtWork *w, WorkCounter *counter);
// From the aggregated row, the bound on column o in direction d over lb,
// ub with the held binaries at their held values, lessened by a margin
// relative to the magnitudes summed. *ok 0 when the row proves nothing.
void obbtaggbound(const ObbtWork *w, int o, int d, const double *lb, const double *ub, const ObbtHeld *held,
                  int nheld, double *bound, int *ok, WorkCounter *counter);
// 1 in *proved when the rays y or -y prove that no point within lb, ub
// (held binaries at their held values) meets the LP rows.
void obbtfarkasproof(ObbtWork *w, const double *y, const double *lb, const double *ub, const ObbtHeld *held,
                     int nheld, int *proved, WorkCounter *counter);

// One level of the column phase. Counts are written unless the status is
// a limit.
int obbtcolumns(ObbtWork *w, int *nlower, int32_t *lower, int *lowertight, int *nupper, int32_t *upper,
                int *uppertight, int *solves, int *status, WorkCounter *counter);

}  // namespace tvk
