// Queued changes of existing general constraints: names, function options
// and IIS force values. They wait in the model's PendingGenConstrs until the
// update applies them.
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/genconstr.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

int numgen(const Model *model) { return model->pdata ? model->pdata->numgenconstrs : 0; }

// The value array of a change, made zeroed on first use.
template <class T> int makevalues(Env *env, T **values, int n) {
  // A second change before the update reuses the array and keeps the entries already stored in it.
  // n matters only for the first allocation, so the calls for one buffer pass the same q->nflags.
  if (*values) return 0;
  *values = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  return *values ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Opens the buffer for a change of count selected constraints; *skip when
// there is nothing to change.
int openchange(Model *model, int count, PendingGenConstrs **q, bool *skip) {
  *skip = count == 0 || (count < 0 && numgen(model) == 0);
  // A negative count selects every constraint, so on an empty model it is treated like count 0: no
  // buffer is opened and *q stays as the caller set it.
  if (*skip) return 0;
  return opengenconstrflags(model, q);
}

// Only the target index depends on the selection; names and values are read at position k. With
// list {4, 2}, entry 0 goes to constraint 4 and entry 1 to constraint 2; with no list and first 5
// they go to 5 and 6. A negative count ignores both first and list.
int selected(int first, int count, const int *list, int k) { return count < 0 ? k : (list ? list[k] : first + k); }

int total(const Model *model, int count) { return count < 0 ? numgen(model) : count; }

// Hands the whole of model->pending to clearpendingchanges, not just the entries of the failing
// call, and passes rc through so that callers can return it directly.
int discard(Model *model, int rc) {
  clearpendingchanges(model->env, model->pending);
  return rc;
}

int queuename(Model *model, PendingGenConstrs *q, int i, const char *name) {
  char fallback[32];
  // A null or empty name asks for the default, which carries the constraint's own index:
  // constraint 7 becomes GC7.
  if (!name || !name[0]) {
    std::snprintf(fallback, sizeof fallback, "GC%d", i);
    name = fallback;
  }
  int rc = checknamelength(model, name);
  if (rc) return rc;
  size_t len = std::strlen(name);
  char *copy = envalloc<char>(model->env, len + 1);
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, name, len + 1);
  // The entry may hold the name from an earlier change of the same constraint; the later one
  // replaces it.
  envfree(model->env, q->newnames[i]);
  q->newnames[i] = copy;
  q->flags[i] |= GCF_NAME;
  return 0;
}

// values is untyped: options 0 and 4 read it as int32_t and options 1 to 3 as double, so the
// caller's array must match the option. The flag set beside each value tells a stored 0 from the
// zero that makevalues left in an untouched entry.
void storeoption(PendingGenConstrs *q, int i, int option, const void *values, int k) {
  const auto *ints = static_cast<const int32_t *>(values);
  const auto *dbls = static_cast<const double *>(values);
  switch (option) {
    case 0: q->newfuncpieces[i] = ints[k]; q->flags[i] |= GCF_FUNCPIECES; break;
    case 1: q->newfuncpieceerror[i] = dbls[k]; q->flags[i] |= GCF_FUNCPIECEERROR; break;
    case 2: q->newfuncpiecelength[i] = dbls[k]; q->flags[i] |= GCF_FUNCPIECELENGTH; break;
    case 3: q->newfuncpieceratio[i] = dbls[k]; q->flags[i] |= GCF_FUNCPIECERATIO; break;
    default: q->newfuncnonlinear[i] = ints[k]; q->flags[i] |= GCF_FUNCNONLINEAR; break;
  }
}

// Must pair each option with the same array as storeoption, which writes to it without a null
// check.
int makeoptionvalues(Env *env, PendingGenConstrs *q, int option) {
  switch (option) {
    case 0: return makevalues(env, &q->newfuncpieces, q->nflags);
    case 1: return makevalues(env, &q->newfuncpieceerror, q->nflags);
    case 2: return makevalues(env, &q->newfuncpiecelength, q->nflags);
    case 3: return makevalues(env, &q->newfuncpieceratio, q->nflags);
    default: return makevalues(env, &q->newfuncnonlinear, q->nflags);
  }
}

}  // namespace

int chggenconstrname(Model *model, int first, int count, const int *list, const char *const *names) {
  // With names ignored nothing is queued, and the other arguments, indices included, are not
  // examined.
  if (model->env->IgnoreNames) return 0;
  PendingGenConstrs *q = nullptr;
  bool skip = false;
  int rc = openchange(model, count, &q, &skip);
  if (skip) return 0;
  if (!rc && !names) rc = TVK_ERROR_NULL_ARGUMENT;
  if (!rc) rc = makevalues(model->env, &q->newnames, q->nflags);
  for (int k = 0; !rc && k < total(model, count); k++) {
    int i = selected(first, count, list, k);
    rc = i < 0 || i >= q->nflags ? TVK_ERROR_INDEX_OUT_OF_RANGE : queuename(model, q, i, names[k]);
  }
  return rc ? discard(model, rc) : 0;
}

int chgfuncopt(Model *model, int first, int count, const int *list, const void *values, int option) {
  // Keeps option within the cases of storeoption, whose default branch would take any other number
  // as option 4.
  if (option < 0 || option > 4) return TVK_ERROR_INVALID_ARGUMENT;
  PendingGenConstrs *q = nullptr;
  bool skip = false;
  int rc = openchange(model, count, &q, &skip);
  if (skip || rc) return rc;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  if ((rc = makeoptionvalues(model->env, q, option))) return rc;
  for (int k = 0; k < total(model, count); k++) {
    int i = selected(first, count, list, k);
    if (i < 0 || i >= q->nflags) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    // The constraints of a remote model live on its worker, which checks
    // the kind when the change arrives.
    const GenConstr *g = model->remote > 0 || !model->pdata->genconstrs ? nullptr : model->pdata->genconstrs[i];
    if (g && !isgenfunctype(g->type)) {
      seterror(model->env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Not a general function constraint");
      return TVK_ERROR_DATA_NOT_AVAILABLE;
    }
    storeoption(q, i, option, values, k);
  }
  return 0;
}

// Errors are collected in rc, which also stops the loop, so that each failure after the skip test
// leaves through the one call of discard.
int chgiisgenconstrforce(Model *model, int first, int count, const int *list, const int *values) {
  PendingGenConstrs *q = nullptr;
  bool skip = false;
  int rc = openchange(model, count, &q, &skip);
  if (skip) return 0;
  if (!rc && !values) rc = TVK_ERROR_NULL_ARGUMENT;
  if (!rc) rc = makevalues(model->env, &q->newiisforce, q->nflags);
  for (int k = 0; !rc && k < total(model, count); k++) {
    int i = selected(first, count, list, k);
    if (i < 0 || i >= q->nflags) {
      rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
    } else {
      q->newiisforce[i] = values[k];
      q->flags[i] |= GCF_IISFORCE;
    }
  }
  return rc ? discard(model, rc) : 0;
}

}  // namespace tvk
