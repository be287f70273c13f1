// Rebuilding a model update from its change records (commands 100 to 150
// between 7 and 8): the replay of a recording and a serving worker read
// each record into the model's pending changes, then apply them at once.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct CallArgs;

struct UpdateReplay {
  int32_t numvars;  // element counts the record indices are checked against
  int32_t numconstrs;
  int32_t numqconstrs;
  int32_t numsos;
  int32_t updatemode;  // 1: added elements count at once
  int32_t trace;  // print the replay's trace lines on standard output
};

// Opens the model's pending changes for an update and takes its counts.
int beginupdatereplay(Model *model, int trace, UpdateReplay *st);
// One change record into the pending changes; 10006 for an index outside
// its kind, 10012 when an array's count does not fit, 10005 for a number
// that is no change record.
int replaychangerecord(Model *model, UpdateReplay *st, int command, const CallArgs *args);
// Applies the pending changes (apply 1, record 8) or drops them; either way
// the pending changes are freed.
int endupdatereplay(Model *model, UpdateReplay *st, int apply);

}  // namespace tvk
