// The tunable parameters of one tuning run as the parameter sets read
// them, and the outcome record a set keeps for each run. The tuning tool
// builds, fills and frees the list.
#pragma once

#include <cstdint>

namespace tvk {

// One tunable parameter.
struct TuneParam {
  char *name;      // owned copy
  int32_t lowclass; // lowest model class it applies to (-1: LP only); 0 for entries not from the table
  int32_t type;    // PARAM_INT or PARAM_DBL
  double lower;    // lower end of the tuning range
  double upper;    // upper end of the tuning range
  double def;      // the environment's default of the parameter
  double weight;   // -1: fixed by the user; 0: never changed at random; above 0: relative chance
  int32_t entry;   // entry number in the environment's parameter index
  double base;     // the value in force when the parameter is not changed
  int32_t nvalues; // candidate values; 0: values are drawn from the range
  double *values;  // owned
  double *probs;   // owned, summing to 1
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
  double *probs;    // one per entry; chance of being changed by a random move
  int32_t count;
  int32_t capacity;
  int32_t tunable;  // entries with a positive probability for the run's class
  int32_t userlist; // 1 when built from the environment's own descriptions
  TuneImplication *implications;
  int32_t numimplications;
};

// The outcome of one trial; written by the tuning tool.
struct RunOutcome {
  int32_t error;  // 0 when the trial ran
  int32_t status;
  double runtime;
  double gap;        // percent; 1e100 when none
  double objective;  // times the model sense: smaller is better
  double bound;      // times the model sense
};

}  // namespace tvk
