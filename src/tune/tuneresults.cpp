// The tuning results attached to a tuned model: ranking of the tested
// sets, the record, its queries and the parameter files written from it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/param.h"
#include "env/paramfile.h"
#include "env/paramset.h"
#include "io/io.h"
#include "model/model.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "tune/tune.h"

namespace tvk {

// Releases a record at any stage of its building. count stays 0 until the arrays of the ranked
// results exist, and a K of 0 leaves logs null, so the loop tests logs before it indexes them.
void freetuneresult(Env *env, TuneResult **result) {
  TuneResult *r = *result;
  if (!r) return;
  for (int k = 0; r->logs && k < r->count; k++) envfree(env, r->logs[k]);
  envfree(env, r->logs);
  envfree(env, r->rows);
  envfree(env, r->listparams);
  envfree(env, r->values);
  envfree(env, r->snapshot);
  envfreep(env, result);
}

// The record and the count in the model's environment go together; a model without a record leaves
// that count untouched.
void droptuneresult(Model *model) {
  if (!model->tuneresult) return;
  freetuneresult(model->env, &model->tuneresult);
  model->env->numtuneresults = 0;
}

namespace {

// Decides both which sets are ranked after the improved ones and which sets get a row in the value
// table, so a change here moves both.
bool tested(const ParamSet *s) { return s->complete || s->discarded; }

// The ranked sets: the baseline, the improved sets from the most to the
// fewest non-defaults (none worse than a set with fewer), then the other
// tested sets from best to worst. *improved receives their number.
int ranksets(Env *env, const TuneState *st, int **out, int *count, int *improved) {
  *out = nullptr;
  *count = *improved = 0;
  int n = st->numsets;
  // No set enters the order twice, so n entries are enough; the extra one keeps the request above
  // zero when there are no sets.
  int *order = envalloc<int>(env, static_cast<size_t>(n) + 1);
  if (!order) return TVK_ERROR_OUT_OF_MEMORY;
  int len = 0;
  if (st->baseline >= 0) order[len++] = st->baseline;
  // Without a best set there is nothing to compare, so the ranking is the baseline alone, or empty
  // if there is none, and *improved stays 0.
  if (n == 0 || st->bestset < 0) {
    *out = order;
    *count = len;
    return 0;
  }
  int c = st->criterion, D = 0;
  // D is the highest number of non-defaults in any set. best and holder are indexed by that number
  // from 0 to D, hence their D + 1 entries.
  for (int i = 0; i < n; i++) D = std::max(D, static_cast<int>(st->sets[i]->nondefaults));
  double *key = envalloc<double>(env, static_cast<size_t>(n));
  double *best = envalloc<double>(env, static_cast<size_t>(D) + 1);
  int *holder = envalloc<int>(env, static_cast<size_t>(D) + 1);
  int *sorted = envalloc<int>(env, static_cast<size_t>(n));
  if (!key || !best || !holder || !sorted) {
    envfree(env, key);
    envfree(env, best);
    envfree(env, holder);
    envfree(env, sorted);
    envfree(env, order);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // key drives the final sort, and TUNE_UNMEASURED in it means "not to be sorted in". The baseline
  // gets the mark at once because it already stands at order[0].
  for (int i = 0; i < n; i++) key[i] = i == st->baseline ? TUNE_UNMEASURED : st->sets[i]->best[c];
  for (int k = 0; k <= D; k++) {
    best[k] = TUNE_NONE;
    holder[k] = -1;
  }
  bool bestfailed = st->bestcounts[0] > 0;
  for (int i = 0; i < n; i++) {
    const ParamSet *s = st->sets[i];
    // If the best set itself had failed runs, a set may hold a level only if its failure counts
    // are no worse. The classes are compared in order and the first difference decides: against
    // best counts 0, 2, 0 a set with 0, 3, 0 is passed over, while one with 0, 1, 9 stays in.
    if (bestfailed) {
      int cmp = 0;
      for (int k = 1; k <= TUNEFAIL_CLASSES && !cmp; k++)
        cmp = s->counters[k] < st->bestcounts[k] ? -1 : s->counters[k] > st->bestcounts[k] ? 1 : 0;
      if (cmp > 0) continue;
    }
    int k = s->nondefaults;
    // The strict comparison keeps the earlier set on a tie, and a set whose measure is TUNE_NONE
    // can't become a holder.
    if (s->best[c] < best[k]) {
      best[k] = s->best[c];
      holder[k] = i;
    }
  }
  for (int k = D; k >= 0; k--) {
    // A level nobody holds has holder -1 and must be skipped here, or the marking below would
    // write to key[-1].
    if (best[k] >= TUNE_NONE) continue;
    bool beaten = false;
    // A level survives only if no level with fewer non-defaults is strictly better. With best
    // values 10, 12 and 8 for 0, 1 and 2 non-defaults, level 1 loses to level 0 and level 2 stays.
    // The beaten set keeps its key, so it can still appear among the sorted rest; a surviving one
    // is marked as placed.
    for (int j = 0; j < k && !beaten; j++) beaten = best[j] < best[k];
    if (beaten)
      holder[k] = -1;
    else
      key[holder[k]] = TUNE_UNMEASURED;
  }
  // The baseline can hold a level too, but it is already in the order and doesn't count as an
  // improvement.
  for (int k = D; k >= 0; k--)
    if (holder[k] >= 0 && holder[k] != st->baseline) {
      order[len++] = holder[k];
      (*improved)++;
    }
  int m = 0;
  for (int i = 0; i < n; i++)
    if (tested(st->sets[i]) && key[i] < TUNE_UNMEASURED) sorted[m++] = i;
  // Sets with equal measures stay in the order of their index, which keeps the ranking repeatable.
  std::stable_sort(sorted, sorted + m, [key](int a, int b) { return key[a] < key[b]; });
  for (int i = 0; i < m; i++) order[len++] = sorted[i];
  envfree(env, key);
  envfree(env, best);
  envfree(env, holder);
  envfree(env, sorted);
  *out = order;
  *count = len;
  return 0;
}

// The result log of one set for one model: its trials' logs joined by the
// dotted separator.
int joinlogs(Env *env, const ParamSet *set, int model, char **out) {
  *out = nullptr;
  size_t len = 0, sep = std::strlen(TUNE_DOTS);
  for (int t = 0; t < set->ntrials; t++) {
    const char *l = set->logs[model * set->ntrials + t];
    // The size must follow the same rule as the copy loop below: a separator before each trial but
    // the first, even if that trial has no log. Logs of 10 and 5 characters around a missing one
    // need 15 plus two separators.
    len += (l ? std::strlen(l) : 0) + (t > 0 ? sep : 0);
  }
  bool empty = true;
  for (int t = 0; t < set->ntrials; t++)
    if (set->logs[model * set->ntrials + t]) empty = false;
  // If no trial has a log the result is a null text and success, so callers must expect null
  // without an error. A log that is present but empty still gives a text.
  if (empty) return 0;
  char *text = envalloc<char>(env, len + 1);
  if (!text) return TVK_ERROR_OUT_OF_MEMORY;
  size_t at = 0;
  for (int t = 0; t < set->ntrials; t++) {
    if (t > 0) {
      std::memcpy(text + at, TUNE_DOTS, sep);
      at += sep;
    }
    const char *l = set->logs[model * set->ntrials + t];
    if (l) {
      size_t n = std::strlen(l);
      std::memcpy(text + at, l, n);
      at += n;
    }
  }
  text[at] = '\0';
  *out = text;
  return 0;
}

// Copies the current value of each numeric parameter, indexed like the parameter table. Other
// types get TUNE_UNMEASURED, which applytuneresult tests for before it sets anything. The caller
// owns the array.
int snapshot(Env *env, double **out) {
  int n = env->paramindex->count;
  double *v = envalloc<double>(env, static_cast<size_t>(n));
  if (!v) return TVK_ERROR_OUT_OF_MEMORY;
  for (int e = 0; e < n; e++) {
    const ParamEntry &pe = env->paramindex->entries[e];
    v[e] = pe.type == PARAM_INT ? *intslot(env, e) : pe.type == PARAM_DBL ? *dblslot(env, e) : TUNE_UNMEASURED;
  }
  *out = v;
  return 0;
}

// The result record of one tuned model.
int buildmodelresult(const TuneState *st, int m, const int *order, int K, int S, const int *rowof,
                     TuneResult **out) {
  Model *model = st->models[m];
  // The record is allocated from the model's own environment, because it is later freed through
  // that one and not through the environment of the tuning run.
  Env *env = model->env;
  TuneResult *r = envzalloc<TuneResult>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  if (K > 0) {
    r->rows = envalloc<int32_t>(env, static_cast<size_t>(K));
    r->logs = envzalloc<char *>(env, static_cast<size_t>(K));
    rc = r->rows && r->logs ? snapshot(env, &r->snapshot) : TVK_ERROR_OUT_OF_MEMORY;
    // count is raised only when rows, logs and snapshot all exist, so an index that passes
    // checkresult can be used on them. logs starts zeroed, so a failure halfway through the joins
    // can still be cleaned up.
    if (!rc) r->count = K;
    for (int k = 0; !rc && k < K; k++) {
      const ParamSet *set = st->sets[order[k]];
      // Rank and row differ: rows[k] leads from the k-th best result to its row in the value
      // table, which is kept in set order.
      r->rows[k] = rowof[order[k]];
      rc = joinlogs(env, set, m, &r->logs[k]);
    }
  }
  int P = st->list->count;
  // The value table covers each tested set, however few results K keeps. It is stored row by row:
  // with 3 list parameters, row 4 starts at entry 12.
  if (!rc && S > 0) {
    r->listsize = P;
    r->tested = S;
    r->listparams = envalloc<int32_t>(env, static_cast<size_t>(P) + 1);
    r->values = envalloc<double>(env, static_cast<size_t>(S) * static_cast<size_t>(P) + 1);
    if (!r->listparams || !r->values) rc = TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; !rc && i < P; i++) r->listparams[i] = st->list->params[i].entry;
    for (int i = 0; !rc && i < st->numsets; i++) {
      if (rowof[i] < 0) continue;
      const ParamSet *set = st->sets[i];
      for (int j = 0; j < P; j++) r->values[static_cast<size_t>(rowof[i]) * P + j] = set->values[j];
    }
  }
  if (rc) {
    freetuneresult(env, &r);
    return rc;
  }
  *out = r;
  return 0;
}

}  // namespace

int buildtuneresults(Env *env, TuneState *st) {
  int *order = nullptr, count = 0, improved = 0;
  int rc = ranksets(env, st, &order, &count, &improved);
  if (rc) return rc;
  int S = 0;
  int *rowof = envalloc<int>(env, static_cast<size_t>(st->numsets) + 1);
  if (!rowof) {
    envfree(env, order);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  bool anyset = st->numsets > 0 && st->bestset >= 0;
  // Tested sets get consecutive rows and the others -1: tested, untested, tested gives 0, -1, 1
  // and S = 2. Without a best set no rows exist at all.
  for (int i = 0; i < st->numsets; i++) rowof[i] = anyset && tested(st->sets[i]) ? S++ : -1;
  rc = printtunesummary(env, st, S, improved, order, count);
  int K = 0;
  // With 7 ranked sets of which 2 are improved, a TuneResults of 5 keeps 5, -1 keeps 3 (the
  // baseline and the improved sets, which lead the order), -2 keeps all 7 and 0 keeps none.
  if (env->TuneResults > 0)
    K = std::min(env->TuneResults, count);
  else if (env->TuneResults == -1)
    K = std::min(count, improved + 1);
  else if (env->TuneResults == -2)
    K = count;
  // A failed summary leaves the models as they were. If building fails at a later model, the
  // earlier ones already have their new record and the rest keep the old one.
  for (int m = 0; !rc && m < st->modelcount; m++) {
    TuneResult *r = nullptr;
    rc = buildmodelresult(st, m, order, K, S, rowof, &r);
    if (rc) break;
    Model *model = st->models[m];
    freetuneresult(model->env, &model->tuneresult);
    model->tuneresult = r;
    model->env->numtuneresults = K;
    bindtuneresultattrs(model);
  }
  envfree(env, rowof);
  envfree(env, order);
  return rc;
}

namespace {

// A missing record and a bad index give different errors; a record that kept no results rejects
// every index.
int checkresult(Model *model, int i) {
  if (!model->tuneresult) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (i < 0 || i >= model->tuneresult->count) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return 0;
}

int gettunelog(Model *model, int i, char **out) {
  *out = nullptr;
  if (model->remote > 0) return remotegettunelog(model, i, out);
  // A record without logs reports missing data here, before the index is looked at.
  if (!model->tuneresult || !model->tuneresult->logs) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int rc = checkresult(model, i);
  // The text still belongs to the record: the caller must not free it, and it ends with the
  // record.
  if (!rc) *out = model->tuneresult->logs[i];
  return rc;
}

// Every numeric parameter's value in row `row` of the value table: the
// snapshot, the row's values for the list parameters, and the defaults of
// those that tuning never touches.
void resultvalues(Model *model, int row, double *values) {
  Env *env = model->env;
  const TuneResult *r = model->tuneresult;
  for (int e = 0; e < env->paramindex->count; e++) {
    const ParamEntry &pe = env->paramindex->entries[e];
    bool numeric = pe.type == PARAM_INT || pe.type == PARAM_DBL;
    if (!numeric)
      values[e] = TUNE_UNMEASURED;
    else if (isnontunableparam(env, e) || !r->snapshot)
      values[e] = pe.def;
    else
      values[e] = r->snapshot[e];
  }
  // The row's values go in last so that they replace what the loop above wrote. The value table
  // must exist; both writers check that before they come here.
  const double *v = r->values + static_cast<size_t>(row) * r->listsize;
  for (int j = 0; j < r->listsize; j++) values[r->listparams[j]] = v[j];
}

// Sets a parameter without echo and without marking it as the user's; a
// parameter already at the value is left alone.
int setquietly(Env *env, int e, double value) {
  const ParamEntry &pe = env->paramindex->entries[e];
  double current = pe.type == PARAM_INT ? *intslot(env, e) : *dblslot(env, e);
  // Parameters are compared as doubles, so e must be a numeric parameter; anything but PARAM_INT
  // is read through the double slot.
  if (current == value) return 0;
  if (pe.type == PARAM_INT) return setintparamenv(env, pe.name, static_cast<int>(value), 1, 0);
  return setdblparamenv(env, pe.name, 1, 0, value);
}

// Works in three passes whose order matters: the snapshot, then the result's own values over it,
// then defaults for the parameters tuning never touches. The first error ends the work, and
// parameters set up to then keep their new values.
int applytuneresult(Model *model, int i) {
  if (model->remote > 0) {
    int rc = remotegettuneresults(model);
    if (rc) return rc;
  }
  int rc = checkresult(model, i);
  if (rc) return rc;
  Env *env = model->env;
  const TuneResult *r = model->tuneresult;
  int n = env->paramindex->count;
  auto numeric = [env](int e) {
    int t = env->paramindex->entries[e].type;
    return t == PARAM_INT || t == PARAM_DBL;
  };
  auto beforestart = [env](int e) { return (env->flagwords[e] & PF_BEFORESTART) != 0; };
  for (int e = 0; !rc && e < n; e++)
    if (numeric(e) && !beforestart(e) && r->snapshot && r->snapshot[e] < TUNE_UNMEASURED)
      rc = setquietly(env, e, r->snapshot[e]);
  // If no set was tested there is no value table; the row is then null and only the snapshot and
  // the defaults are applied.
  const double *row = r->values ? r->values + static_cast<size_t>(r->rows[i]) * r->listsize : nullptr;
  for (int j = 0; !rc && row && j < r->listsize; j++) rc = setquietly(env, r->listparams[j], row[j]);
  for (int e = 0; !rc && e < n; e++)
    if (numeric(e) && !beforestart(e) && isnontunableparam(env, e))
      rc = setquietly(env, e, env->paramindex->entries[e].def);
  return rc;
}

// Writes the non-default parameters of result `one` to a parameter file;
// one < 0: of every row of the value table, each after "PARAMETERSET".
int writeparamsets(Model *model, const char *filename, int one) {
  Env *env = model->env;
  if (!filename) return TVK_ERROR_NULL_ARGUMENT;
  const TuneResult *r = model->tuneresult;
  // One buffer serves all rows, since resultvalues rewrites every entry. It is allocated before
  // the file is opened, so running out of memory doesn't empty an existing file.
  double *values = envalloc<double>(env, static_cast<size_t>(env->paramindex->count));
  if (!values) return TVK_ERROR_OUT_OF_MEMORY;
  char kind, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "w", &kind, why);
  if (!f) {
    envfree(env, values);
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to write to parameter file %s", filename);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (one >= 0) {
    resultvalues(model, r->rows[one], values);
    printnondefaultparams(env, nullptr, f, 1, values);
  } else {
    // The rows come in set order, not by rank, and run over all tested sets, also those beyond the
    // kept results.
    for (int row = 0; row < r->tested; row++) {
      if (row > 0) std::fputs("\n", f);
      std::fputs("PARAMETERSET\n", f);
      resultvalues(model, row, values);
      printnondefaultparams(env, nullptr, f, 1, values);
    }
  }
  // The error flag has to be read while the stream is still open. In the return below closefile
  // stands first, so that the file is closed even after a failed write.
  bool bad = std::ferror(f) != 0;
  envfree(env, values);
  return closefile(f, kind) || bad ? TVK_ERROR_FILE_WRITE : 0;
}

Model *modelof(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

}  // namespace

TVK_API int TVKgettunelog(TVKmodel *h, int i, char **logP) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = modelof(h);
  char *text = nullptr;
  rc = logP ? gettunelog(model, i, &text) : TVK_ERROR_NULL_ARGUMENT;
  // Once the handle is accepted, the output is written on failure too, so the caller finds null
  // there and not an old pointer.
  if (logP) *logP = text;
  setmodelerrortext(model, rc);
  return rc;
}

// The index is checked before the file is opened, so that a wrong index
// leaves an existing file as it was.
TVK_API int TVKwritetunelog(TVKmodel *h, int i, const char *filename) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = modelof(h);
  char *text = nullptr;
  rc = filename ? gettunelog(model, i, &text) : TVK_ERROR_NULL_ARGUMENT;
  if (!rc) {
    FILE *f = std::fopen(filename, "w");
    if (!f) {
      rc = TVK_ERROR_FILE_WRITE;
    } else {
      // A result without a log leaves an empty file and counts as success.
      if (text) std::fprintf(f, "%s", text);
      // Buffered text may reach the disk only at the close, so a failed close counts as a failed
      // write.
      if (std::fclose(f) != 0) rc = TVK_ERROR_FILE_WRITE;
    }
  }
  setmodelerrortext(model, rc);
  return rc;
}

TVK_API int TVKgettuneresult(TVKmodel *h, int i) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = modelof(h);
  rc = applytuneresult(model, i);
  setmodelerrortext(model, rc);
  return rc;
}

TVK_API int TVKwritetuneparamset(TVKmodel *h, const char *filename, int i) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = modelof(h);
  if (model->remote > 0) rc = remotegettuneresults(model);
  if (!rc) rc = checkresult(model, i);
  // A ranking that holds only the baseline because no best set was found passes the index check
  // but has no value table.
  if (!rc && !model->tuneresult->values) rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!rc) rc = writeparamsets(model, filename, i);
  setmodelerrortext(model, rc);
  return rc;
}

TVK_API int TVKwritetuneparamsets(TVKmodel *h, const char *filename) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = modelof(h);
  if (model->remote > 0) rc = remotegettuneresults(model);
  // No index is involved, so this works even when TuneResults kept no results, as long as a set
  // was tested.
  if (!rc && (!model->tuneresult || !model->tuneresult->values)) rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!rc) rc = writeparamsets(model, filename, -1);
  setmodelerrortext(model, rc);
  return rc;
}

}  // namespace tvk
