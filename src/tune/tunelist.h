// The tunable parameters of one tuning run as the parameter sets read
// them, and the outcome record a set keeps for each tuned model. The
// tuning tool builds, fills and frees the list.
#pragma once

#include <cstdint>

namespace tvk {

// One tunable parameter.
struct TuneParam {
  int32_t entry;  // entry number in the environment's parameter index
  int32_t type;   // PARAM_INT or PARAM_DBL
  double low;     // lower end of the tuning range
  double weight;  // negative: not tuned (for example fixed by the host); 0 or more: tuned
  double base;    // the value in force when the parameter is not changed
};

// When parameter a (list position) holds the trigger value, parameter b
// must hold the implied value.
struct TuneImplication {
  int32_t a;
  int32_t b;
  double trigger;
  double implied;
};

struct TuneParamList {
  TuneParam *params;
  int32_t count;
  TuneImplication *implications;
  int32_t numimplications;
};

// The outcome of one trial; written by the tuning tool.
struct RunOutcome {
  int32_t error;  // 0 when the trial ran
  int32_t status;
  double runtime;
  double gap;
  double objective;
  double bound;
};

}  // namespace tvk
