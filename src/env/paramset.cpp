// Parameter sets of the tuning tool.
#include "env/paramset.h"

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "tune/tune.h"
#include "tune/tunelist.h"

namespace tvk {

namespace {

// Creates, compares, changes and prints candidate value vectors for tunable parameters. The values
// array runs parallel to the TuneParamList it was built from, so later calls must pass a list in
// the same order. nondefaults is a running count that setparamsetvalue keeps and picknondefault
// relies on, so changes to values belong in that setter; applyimplications goes through it too.
constexpr double BEST_UNSET = 1e101;
constexpr double BEST_RESET = 1e100;
constexpr int LINE_BYTES = 512;

// Weight 0 counts as tuned here, whereas the implication functions ask for a weight above 0; a
// negative weight keeps a parameter out of counting and picking.
bool tuned(const TuneParam &p) { return p.weight >= 0; }

int allocset(Env *env, ParamSet *s, const TuneParamList *list, int modelcount, int ntrials) {
  int n = list->count;
  if (n > 0) {
    if (!(s->values = envalloc<double>(env, static_cast<size_t>(n)))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < n; i++) s->values[i] = list->params[i].base;
  }
  if (modelcount == 0) return 0;
  s->trials = envzalloc<RunOutcome *>(env, static_cast<size_t>(modelcount));
  s->models = envzalloc<void *>(env, static_cast<size_t>(modelcount));
  s->logs = envzalloc<char *>(env, static_cast<size_t>(modelcount) * static_cast<size_t>(ntrials));
  // The counts are stored first so that a partly built set frees whole.
  s->modelcount = modelcount;
  s->ntrials = ntrials;
  // With ntrials 0 the logs request was for zero entries, so a null result is not taken as a
  // failure then.
  if (!s->trials || !s->models || (ntrials > 0 && !s->logs)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int m = 0; m < modelcount; m++)
    if (ntrials > 0 && !(s->trials[m] = envzalloc<RunOutcome>(env, static_cast<size_t>(ntrials))))
      return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Writes one text to the buffer when one is given, else to the log.
int emit(Env *env, LogBuffer *buffer, const char *text) {
  if (buffer) return appendlogbuffer(buffer, text);
  logprintf(env, "%s", text);
  return 0;
}

// One line of a parameter when this pass prints it; *printed is set then.
int printentry(Env *env, const ParamSet *set, const int *posmap, LogBuffer *buffer, int e, bool fixedpass,
               bool *printed) {
  const ParamEntry &pe = env->paramindex->entries[e];
  if ((pe.type != PARAM_INT && pe.type != PARAM_DBL) || isnontunableparam(env, e)) return 0;
  bool userset = (env->flagwords[e] & PF_USERSET) != 0;
  if (userset != fixedpass) return 0;
  // A position in the set wins over the environment's value. Without one, a host-set parameter
  // shows the environment's slot and any other is left out.
  int pos = posmap[e];
  double value;
  if (pos >= 0)
    value = set->values[pos];
  else if (!userset)
    return 0;
  else
    value = pe.type == PARAM_INT ? *intslot(env, e) : *dblslot(env, e);
  // The comparison is with the parameter's own default, not the list's base value, so a base that
  // differs from the default is printed even when tuning left it alone.
  if (!userset && value == pe.def) return 0;
  const char *suffix = userset ? " (fixed)" : "";
  char line[LINE_BYTES];
  if (pe.type == PARAM_INT)
    std::snprintf(line, sizeof line, "\t%s %d%s\n", pe.name, static_cast<int>(value), suffix);
  else
    std::snprintf(line, sizeof line, "\t%s %g%s\n", pe.name, value, suffix);
  *printed = true;
  return emit(env, buffer, line);
}

}  // namespace

int newparamset(Env *env, ParamSet **out, const TuneParamList *list, int modelcount, int ntrials) {
  *out = nullptr;
  if (modelcount < 0 || ntrials < 0) return TVK_ERROR_INVALID_ARGUMENT;
  ParamSet *s = envzalloc<ParamSet>(env, 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  s->tuneint = -1;
  for (double &b : s->best) b = BEST_UNSET;
  int rc = allocset(env, s, list, modelcount, ntrials);
  if (rc) {
    freeparamset(env, &s);
    return rc;
  }
  *out = s;
  return 0;
}

void freeparamset(Env *env, ParamSet **set) {
  ParamSet *s = *set;
  if (!s) return;
  envfree(env, s->values);
  // After a failed allocset the counts are set although an array may be null, so each array is
  // tested before it is indexed.
  for (int m = 0; m < s->modelcount; m++) {
    if (s->trials) envfree(env, s->trials[m]);
    if (s->models) envfree(env, s->models[m]);
  }
  if (s->logs)
    for (int r = 0; r < s->modelcount * s->ntrials; r++) envfree(env, s->logs[r]);
  envfree(env, s->logs);
  envfree(env, s->trials);
  envfree(env, s->models);
  envfreep(env, set);
}

void copyparamset(const ParamSet *source, ParamSet *target, int count) {
  if (count > 0) std::memcpy(target->values, source->values, static_cast<size_t>(count) * sizeof(double));
  target->tunevalue = source->tunevalue;
  target->nondefaults = source->nondefaults;
}

// The old value must be judged before the slot is overwritten. With base 5, going from 5 to 8 adds
// one, from 8 to 9 subtracts and adds one, and from 9 back to 5 subtracts one.
void setparamsetvalue(ParamSet *set, int position, double value, double base) {
  double &slot = set->values[position];
  if (slot != base) set->nondefaults--;
  if (value != base) set->nondefaults++;
  slot = value;
}

int paramsetnondefaults(const ParamSet *set, const TuneParamList *list) {
  int count = 0;
  for (int i = 0; i < list->count; i++)
    if (tuned(list->params[i]) && set->values[i] != list->params[i].base) count++;
  return count;
}

// This is a single pass, so a value implied here can trigger a later implication but not an
// earlier one.
void applyimplications(ParamSet *set, const TuneParamList *list) {
  for (int k = 0; k < list->numimplications; k++) {
    const TuneImplication &imp = list->implications[k];
    const TuneParam &b = list->params[imp.b];
    if (b.weight > 0 && set->values[imp.a] == imp.trigger) setparamsetvalue(set, imp.b, imp.implied, b.base);
  }
}

int paramsetviolates(Env *, const ParamSet *set, const TuneParamList *list) {
  for (int k = 0; k < list->numimplications; k++) {
    const TuneImplication &imp = list->implications[k];
    bool weighted = list->params[imp.a].weight > 0 || list->params[imp.b].weight > 0;
    if (weighted && set->values[imp.a] == imp.trigger && set->values[imp.b] != imp.implied) return 1;
  }
  return 0;
}

int picknondefault(const ParamSet *set, const TuneParamList *list, RandState *rand) {
  if (set->nondefaults == 0) return -1;
  // The zero test above also keeps this modulus defined. With nondefaults 3 and a draw of 7,
  // wanted is 1: the first differing tuned parameter is passed over and the second is returned.
  int wanted = randint(rand) % set->nondefaults;
  for (int i = 0; i < list->count; i++) {
    if (!tuned(list->params[i]) || set->values[i] == list->params[i].base) continue;
    if (wanted-- == 0) return i;
  }
  return list->count;
}

// The 0.1 keeps the divisor above zero for values at or above their lower bound: at i = 0 a value
// on the bound adds 1 / 0.1 = 10, one unit higher about 0.91. Different sets may still share a
// sum.
double paramsetfingerprint(const ParamSet *set, const TuneParamList *list) {
  double sum = 0;
  for (int i = 0; i < list->count; i++) sum += (i + 1) / (set->values[i] - list->params[i].lower + i + 0.1);
  return sum;
}

void resetparamsetbest(ParamSet *set) {
  for (double &b : set->best) b = BEST_RESET;
}

int printparamset(Env *env, const ParamSet *set, const int *posmap, LogBuffer *buffer) {
  int rc = emit(env, buffer, "\n");
  bool printed = false;
  for (int pass = 0; !rc && pass < 2; pass++)
    for (int e = 0; !rc && e < env->paramindex->count; e++)
      rc = printentry(env, set, posmap, buffer, e, pass == 0, &printed);
  if (!rc && !printed) rc = emit(env, buffer, "\tDefault parameters\n");
  if (!rc) rc = emit(env, buffer, "\n");
  return rc;
}

}  // namespace tvk
