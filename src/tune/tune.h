// What the tuning tool keeps on an environment: the candidate values of
// the parameters it may change, registered from tune parameter files or by
// the host.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// One registered parameter: seven words, with owned value and weight
// arrays (weights null when none were given).
struct TuneSpec {
  int64_t entry;  // entry number in the parameter index
  int64_t count;  // number of candidate values
  double *values;
  double *weights;
  double min;
  double max;
  double weight;
};

// Registers (or replaces) the candidate values of one parameter. Stored in
// env->tunespecs (numtunespecs records of TuneSpec) with env->tunespecmap
// mapping each parameter entry to its record, -1 for none.
int addtuneparam(Env *env, const char *name, int count, const double *values, const double *weights, double min,
                 double max, double weight);
// Nonzero for parameters that tuning never touches or reports.
int tuneskipsparam(Env *env, int entry);
// The record of a parameter entry, or null when none is registered.
const TuneSpec *gettunespec(Env *env, int entry);
// Frees the records with their arrays, and the map.
void freetunespecs(Env *env);

}  // namespace tvk
