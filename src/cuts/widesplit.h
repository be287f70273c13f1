// Wide split cuts (cut type 29): the integer columns of a row that sit
// strictly inside their bounds can reach only some values together; when
// the point's value of that part falls in a gap (L, U) between two
// reachable values, every integer point lies on one side of the split, and
// the row's columns at a bound give a cut.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Separates wide split cuts on the model rows and the cuts of the
// relaxation that are tight at x (columns first). rowmarks (one per model
// row, then per relaxation cut; may be null) flags the rows a cover cut
// came from this round: their search ends early once the gap is no wider
// than the common divisor of the values. *ncuts grows by the cuts queued.
// 0, 10001 or the status of addsepcut.
int sepwidesplit(NodeHandle *node, MipWork *mip, const double *x, int32_t *rowmarks, int *ncuts,
                 WorkCounter *counter);

// A sorted list of reachable values of a row's integer part with its
// window [lo, hi]: only values below the window are kept, the smallest
// value above it is reported, and a value inside it is a hit.
struct ReachList {
  double *v;       // capacity REACH_CAP
  double *tmp;     // scratch of capacity REACH_TMP
  int n;
  double lo, hi;
  double above;    // smallest value seen above the window (1e100 none)
  int hit, overflow;
};
constexpr int REACH_CAP = 1024;
constexpr int REACH_TMP = 65536;

// The list combined with alternative values of which exactly one is added
// (alts sorted ascending).
void mergereachvalues(ReachList *r, int nalts, const double *alts, double *work);
// Adds an item of the given value up to mult times.
void addreachitem(ReachList *r, double value, double mult, double *work);
// Sorts v, removes duplicates within 1e-10, cuts the list at bound (values
// above it go) and sets a first value of at most 1e-10 to 0. The new count.
int trimreachvalues(int n, double *v, double bound);

}  // namespace tvk
