// The progress trace of a MIP search: samples of the best bound (capped by
// the incumbent objective, in the search's minimisation form) against the
// work of the search, with the phase they belong to. A model keeps one
// once it is given one; the search then samples at every housekeeping step
// of its node loop and at its end.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct WorkCounter;

constexpr int PROGRESS_TRACE_MAX = 10000;

struct ProgressTrace {
  int32_t count;
  int32_t capacity;
  double *bound;   // min(best bound, incumbent objective)
  double *work;    // work of the counter when sampled
  int32_t *phase;  // the restart count of the search when sampled
};

// Gives the model a progress trace (an existing one is emptied). 0 or 10001.
int newprogresstrace(Model *model);
void freeprogresstrace(Env *env, ProgressTrace **trace);
// Appends a sample to the trace of the record's model when it keeps one:
// the first, one that starts a new phase, or one that raises the bound by
// more than 1e-10; never more than PROGRESS_TRACE_MAX. 0 or 10001.
int recordboundsample(MipWork *mip, WorkCounter *counter, double bound);

}  // namespace tvk
