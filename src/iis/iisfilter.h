// Small steps shared by the IIS filters (iisfilter.cpp, iisparallel.cpp):
// reading and changing one candidate entry, the counts of a phase, the
// work of one test and the size-guess update after a test or a batch.
#pragma once

#include <cstdint>

#include "iis/iisgen.h"

namespace tvk {

// A candidate entry (iiscand.h) is a constraint's element index in phase
// 0, and j or ~j for the lower or upper bound of column j in phase 1.
inline int64_t entryelement(int phase, int entry) { return phase == 0 || entry >= 0 ? entry : ~entry; }
inline int32_t entrybit(int phase, int entry) { return phase == 0 ? 0 : entry >= 0 ? 1 : 2; }
inline bool entryin(const int32_t *set, int phase, int entry) {
  int32_t v = set[entryelement(phase, entry)];
  return phase == 0 ? v != 0 : (v & entrybit(phase, entry)) != 0;
}
// Takes the entry out of members (a removal).
inline void entryremove(int32_t *members, int phase, int entry) {
  int64_t e = entryelement(phase, entry);
  if (phase == 0) members[e] = 0;
  else members[e] &= ~entrybit(phase, entry);
}
// Marks the entry needed.
inline void entryconfirm(int32_t *members, int32_t *confirmed, int phase, int entry) {
  int64_t e = entryelement(phase, entry);
  if (phase == 0) {
    members[e] = 1;
    confirmed[e] = 1;
  } else {
    confirmed[e] |= entrybit(phase, entry);
  }
}

// Confirmed (min) and member (max) counts of the phase's kind.
struct PhaseCounts {
  int min = 0, max = 0;
};
PhaseCounts phasecounts(const IisRun &run, int phase);
// Room for a candidate list of either phase.
int64_t candidatecapacity(const IisRun &run);
// Work of the test that just ended (doubled when it stopped at the node
// limit, which cut it short); *prev moves to the counter's value.
double testwork(const WorkCounter *counter, double *prev, int status);
// An observation of a test made from the counts before it.
inline IisObs observation(PhaseCounts before, int w, int status) {
  return IisObs{before.max, w, before.max - before.min, status};
}

// Size guess of a phase between tests: the estimator's answer once the
// observation ring holds enough records, the early rule before.
struct GuessTrack {
  int estimate = -1;
  bool estimated = false;
};
// Hands count observations (0: none) to the estimator with the counts
// after the test.
void estimateobs(IisRun &run, int phase, const IisObs *obs, int count, GuessTrack *track);
// fill: the ring's record count the rule goes by; R the reference maximum,
// t tests and e feasible results since the last reset, k the group size.
void updateguess(IisRun &run, int phase, int fill, const GuessTrack &track, int R, int t, int e, int k);

}  // namespace tvk
