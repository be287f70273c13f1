// The NoRel neighbourhood worker: runs the tasks of one NoRel round. A
// task takes a reference point from a pool of the shared record, fixes a
// part of its columns chosen by one of seven neighbourhood kinds, solves
// the rest as a sub-MIP under node and work limits, tries to improve the
// result and leaves the outcome in its task slots. Every task draws from
// its own random stream and starts its work count from the caller's
// counter, so what a round finds does not depend on which thread ran which
// task.
#pragma once

#include <cstdint>

namespace tvk {

struct NoRelShared;

// Neighbourhood kinds: constraint order (all columns, integers only),
// graph distance, agreement with the mean of the own pool (all columns,
// integers only) and with the mean of all three pools (likewise).
enum NoRelKind {
  NOREL_CONSORDER = 0,
  NOREL_CONSORDERINT = 1,
  NOREL_GRAPHDIST = 2,
  NOREL_OWNPOOL = 3,
  NOREL_OWNPOOLINT = 4,
  NOREL_ALLPOOLS = 5,
  NOREL_ALLPOOLSINT = 6,
};

// How many of the first h columns of a fixing list are fixed for the
// fixing fraction f: floor(f h) when that exceeds 10, else min(h, 10).
int norelfixcount(int h, double f);

// Runs tasks of the round until none is left (or a worker failed); main 1
// on the driver's thread, which alone forwards the user callback into the
// sub-models. The first error of any worker goes to the record's error
// slot.
void norelworker(NoRelShared *s, int main);
// Thread-pool entry: norelworker with main 0.
void norelthread(void *arg);

}  // namespace tvk
