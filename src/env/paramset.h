// Parameter sets: the candidate settings of the tunable parameters that
// the tuning tool tries, with the trial outcomes gathered for each and its
// best measures.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LogBuffer;
struct RandState;
struct RunOutcome;
struct TuneParamList;

struct ParamSet {
  double *values;      // one per tunable parameter, in list order; null for an empty list
  int32_t tuneint;     // -1 at creation; the tuning tool's
  double tunevalue;    // the tuning tool's; copied with the set
  int32_t nondefaults; // values that differ from their base value, kept by setparamsetvalue
  RunOutcome **trials; // one per tuned model, owned
  void **models;       // one per tuned model: blocks of the tuning tool's, freed with the set
  int32_t modelcount;
  double best[8];      // best measures; 1e101 at creation
  int32_t counters[7]; // the tuning tool's; zero at creation
  // Fields of the tuning driver.
  int32_t ntrials;     // outcomes per model: trials[m] holds ntrials of them
  char **logs;         // modelcount × ntrials captured trial logs, owned (entries null when empty)
  double totalruntime; // run time of all the set's runs
  int32_t complete;    // every run finished
  int32_t discarded;
  int32_t frombase;    // made from a tune base setting
};

// A set holding the base values of the list, with ntrials zeroed outcome
// records, ntrials empty log entries and an empty models entry per tuned
// model. 0, 10003 for a negative count, or 10001 (nothing left allocated,
// *out null).
int newparamset(Env *env, ParamSet **out, const TuneParamList *list, int modelcount, int ntrials = 1);
// Frees the set with everything it owns and clears the pointer; null is ignored.
void freeparamset(Env *env, ParamSet **set);
// Copies count values, tunevalue and nondefaults.
void copyparamset(const ParamSet *source, ParamSet *target, int count);
// Stores a value and keeps nondefaults current against the base value.
void setparamsetvalue(ParamSet *set, int position, double value, double base);
// Tuned parameters (weight 0 or more) whose value differs from their base.
int paramsetnondefaults(const ParamSet *set, const TuneParamList *list);
// For each implication in list order whose b has a weight above 0 and
// whose a holds the trigger value: b takes the implied value.
void applyimplications(ParamSet *set, const TuneParamList *list);
// 1 when an implication with a or b weighted above 0 has a at the trigger
// value and b not at the implied value; else 0.
int paramsetviolates(Env *env, const ParamSet *set, const TuneParamList *list);
// A random tuned parameter that differs from its base: -1 when nondefaults
// is 0; the list length when nondefaults counts values that no tuned
// parameter holds (the caller must not use that as a position).
int picknondefault(const ParamSet *set, const TuneParamList *list, RandState *rand);
// Sum of (i + 1) / (value_i - low_i + i + 0.1): equal for equal values.
double paramsetfingerprint(const ParamSet *set, const TuneParamList *list);
void resetparamsetbest(ParamSet *set);
// Prints the host-fixed parameters, then the tuned ones that differ from
// their defaults, to the buffer when one is given, else to the log.
// posmap gives the list position of every parameter-index entry, -1 when
// not tunable. 0, or the buffer's failure.
int printparamset(Env *env, const ParamSet *set, const int *posmap, LogBuffer *buffer);

}  // namespace tvk
