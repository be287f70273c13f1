// Cut transfer between solves of one model: the cuts of a search's pool
// as flat arrays, a model's store of flat cuts for its next search, and
// their import into the pool of the search's top record.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remotecuts.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Converts cuts between the pool's CutRec records and flat arrays in which cut k owns the entries
// from begins[k] up to, but not including, begins[k+1]. On the way out, getpoolcuts finds the
// search record, lets selectcuts choose and order the cuts, and hands newly allocated arrays to
// the caller. On the way in, setpoolcuts copies the caller's arrays into the model's cut store,
// which importmodelcuts later feeds cut by cut through addpoolcut. For a remote model, getpoolcuts
// and setpoolcuts pass the work on to their remote counterparts.
struct FlatCuts {
  int32_t *begins = nullptr, *indices = nullptr, *types = nullptr, *origins = nullptr;
  double *values = nullptr, *rhs = nullptr;
  char *senses = nullptr;
  void free(Env *env) {
    envfreep(env, &begins);
    envfreep(env, &indices);
    envfreep(env, &types);
    envfreep(env, &origins);
    envfreep(env, &values);
    envfreep(env, &rhs);
    envfreep(env, &senses);
  }
};

// Runs before anything can fail, so that an early error return leaves a zero count and null
// pointers instead of stale values. Only origins may be null.
void emptyout(int *n, int32_t **begins, int32_t **indices, double **values, char **senses, double **rhs,
              int32_t **types, int32_t **origins) {
  *n = 0;
  *begins = *indices = *types = nullptr;
  *values = *rhs = nullptr;
  *senses = nullptr;
  if (origins) *origins = nullptr;
}

// The cuts to export, in order: selection 0 the pool list, 2 the pool list
// with its relaxation rows first, any other value the relaxation list.
int selectcuts(CutPool *pool, int selection, MipBuf<CutRec *> *out, int *count) {
  const CutList &src = selection == 0 || selection == 2 ? pool->poollist : pool->relaxlist;
  *count = src.count;
  if (src.count == 0) return 0;
  if (!out->alloc(static_cast<size_t>(src.count), nullptr)) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  // Two passes keep the list order within each group: relpos values 3, -1, 0 export the cuts at
  // positions 0, 2, 1. The output borrows the pool's pointers and owns no cut.
  if (selection == 2) {
    for (int t = 0; t < src.count; t++)
      if (src.cuts[t]->relpos >= 0) (*out)[k++] = src.cuts[t];
    for (int t = 0; t < src.count; t++)
      if (src.cuts[t]->relpos < 0) (*out)[k++] = src.cuts[t];
  } else {
    for (int t = 0; t < src.count; t++) (*out)[k++] = src.cuts[t];
  }
  return 0;
}

}  // namespace

int getpoolcuts(Env *env, Model *model, MipWork *mip, int selection, int *n, int32_t **begins, int32_t **indices,
                double **values, char **senses, double **rhs, int32_t **types, int32_t **origins) {
  emptyout(n, begins, indices, values, senses, rhs, types, origins);
  // A given model overrides the mip argument, and the pool read is that of the search's current
  // record. Without a presolved model or a search, mip becomes null and the test below reports
  // missing data.
  if (model) {
    if (model->remote > 0) return remotegetpoolcuts(model, n, begins, indices, values, senses, rhs, types, origins);
    MipWork *top = model->presolved ? model->presolved->mipwork : nullptr;
    mip = top ? top->current : nullptr;
  }
  if (!mip || !mip->cutpool) return TVK_ERROR_DATA_NOT_AVAILABLE;
  MipBuf<CutRec *> cuts(env);
  int count = 0;
  if (int rc = selectcuts(mip->cutpool, selection, &cuts, &count)) return rc;
  FlatCuts f;
  // There is one more begin than cuts, so an empty selection still returns an array holding a
  // single 0, while the other arrays stay null.
  f.begins = envalloc<int32_t>(env, static_cast<size_t>(count) + 1);
  if (!f.begins) return TVK_ERROR_OUT_OF_MEMORY;
  f.begins[0] = 0;
  if (count > 0) {
    // The sum is formed in 64 bits, and at least one entry is requested so that cuts without
    // entries do not lead to an allocation of size zero.
    int64_t total = 0;
    for (int k = 0; k < count; k++) total += cuts[k]->nnz;
    size_t nz = static_cast<size_t>(total > 0 ? total : 1), nc = static_cast<size_t>(count);
    f.indices = envalloc<int32_t>(env, nz);
    f.values = envalloc<double>(env, nz);
    f.senses = envalloc<char>(env, nc);
    f.rhs = envalloc<double>(env, nc);
    f.types = envalloc<int32_t>(env, nc);
    if (origins) f.origins = envalloc<int32_t>(env, nc);
    if (!f.indices || !f.values || !f.senses || !f.rhs || !f.types || (origins && !f.origins)) {
      f.free(env);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    int32_t at = 0;
    for (int k = 0; k < count; k++) {
      const CutRec *c = cuts[k];
      // The stored row times its scale is the row as it was given.
      for (int t = 0; t < c->nnz; t++) {
        f.indices[at] = c->indices[t];
        f.values[at++] = c->coefs[t] * c->scale;
      }
      // The end of one cut is the start of the next: cuts with 3 and 2 entries give begins 0, 3,
      // 5.
      f.begins[k + 1] = at;
      f.senses[k] = c->sense;
      f.rhs[k] = c->rhs * c->scale;
      f.types[k] = c->type;
      if (f.origins) f.origins[k] = c->origin;
    }
  }
  *n = count;
  *begins = f.begins;
  *indices = f.indices;
  *values = f.values;
  *senses = f.senses;
  *rhs = f.rhs;
  *types = f.types;
  if (origins) *origins = f.origins;
  return 0;
}

// Also used on a half-built store when an allocation in setpoolcuts fails. The arrays go before
// the store, because their pointers live inside it.
void clearmodelcuts(Model *model) {
  ModelCutStore *s = model ? model->cutstore : nullptr;
  if (!s) return;
  Env *env = model->env;
  for (int32_t **a : {&s->begins, &s->indices, &s->types, &s->origins}) envfreep(env, a);
  envfreep(env, &s->values);
  envfreep(env, &s->rhs);
  envfreep(env, &s->senses);
  envfreep(env, &model->cutstore);
}

// All argument checks come before the old store is cleared, so a refused call keeps the earlier
// cuts, and so does n == 0. Senses and column numbers are not checked here; importmodelcuts does
// that against the record it fills.
int setpoolcuts(Model *model, int n, const int32_t *begins, const int32_t *indices, const double *values,
                const char *senses, const double *rhs, const int32_t *types, const int32_t *origins, int append) {
  if (!model) return TVK_ERROR_NULL_ARGUMENT;
  if (n == 0) return 0;
  if (n < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (!begins || !senses || !rhs) return TVK_ERROR_NULL_ARGUMENT;
  if (begins[0] != 0) return TVK_ERROR_INVALID_ARGUMENT;
  // Non-decreasing begins make every length non-negative and begins[n] the total entry count; 0,
  // 3, 2 is refused.
  for (int k = 0; k < n; k++)
    if (begins[k + 1] < begins[k]) return TVK_ERROR_INVALID_ARGUMENT;
  const int32_t total = begins[n];
  if (total > 0 && (!indices || !values)) return TVK_ERROR_NULL_ARGUMENT;
  if (model->remote > 0) return remotesetpoolcuts(model, n, begins, indices, values, senses, rhs, types, origins);
  clearmodelcuts(model);
  Env *env = model->env;
  ModelCutStore *s = envzalloc<ModelCutStore>(env, 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  // The store is attached before its arrays exist, so that clearmodelcuts can reach and release
  // whatever was allocated if one of them fails.
  model->cutstore = s;
  size_t nc = static_cast<size_t>(n), nz = static_cast<size_t>(total > 0 ? total : 1);
  s->begins = envalloc<int32_t>(env, nc + 1);
  s->indices = envalloc<int32_t>(env, nz);
  s->values = envalloc<double>(env, nz);
  s->senses = envalloc<char>(env, nc);
  s->rhs = envalloc<double>(env, nc);
  // Zeroed because types and origins are optional: a missing array reads as 0 for each cut.
  s->types = envzalloc<int32_t>(env, nc);
  s->origins = envzalloc<int32_t>(env, nc);
  if (!s->begins || !s->indices || !s->values || !s->senses || !s->rhs || !s->types || !s->origins) {
    clearmodelcuts(model);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(s->begins, begins, (nc + 1) * sizeof(int32_t));
  if (total > 0) {
    std::memcpy(s->indices, indices, static_cast<size_t>(total) * sizeof(int32_t));
    std::memcpy(s->values, values, static_cast<size_t>(total) * sizeof(double));
  }
  std::memcpy(s->senses, senses, nc);
  std::memcpy(s->rhs, rhs, nc * sizeof(double));
  if (types) std::memcpy(s->types, types, nc * sizeof(int32_t));
  if (origins) std::memcpy(s->origins, origins, nc * sizeof(int32_t));
  s->count = n;
  s->append = append;
  return 0;
}

// The store is only read, so it stays with the model until clearmodelcuts or the next stored set
// replaces it.
int importmodelcuts(MipWork *mip, Model *model, WorkCounter *counter) {
  const ModelCutStore *s = model ? model->cutstore : nullptr;
  if (!s || s->count <= 0 || !mip->cutpool) return 0;
  CutPool *pool = mip->cutpool;
  const int n = mip->model->pdata->numvars;
  // Imported cuts are appended behind this position, which lets appendlpcuts pick out just the new
  // ones.
  const int first = pool->poollist.count;
  for (int k = 0; k < s->count; k++) {
    int32_t b = s->begins[k], len = s->begins[k + 1] - b;
    char sense = s->senses[k];
    // A cut over columns this record does not have, or with a sense the
    // pool does not know, belongs to another space: it is left out.
    bool fits = sense == '<' || sense == '=' || sense == '>';
    for (int t = 0; t < len && fits; t++) fits = s->indices[b + t] >= 0 && s->indices[b + t] < n;
    if (!fits) continue;
    // The arguments after the rhs are lazy 0 and keep 1: the cut goes to the pool list without
    // strengthening, lifting or the duplicate test. It is filed as CUT_IMPORTED whatever type was
    // stored.
    if (int rc = addpoolcut(mip, len, s->indices + b, s->values + b, sense, CUT_IMPORTED, s->origins[k], 0,
                            s->rhs[k], 0, 1, 0, nullptr, counter))
      return rc;
  }
  if (s->append)
    if (int rc = appendlpcuts(mipenv(mip), pool, first)) return rc;
  // Must follow the append, so that the column copy covers the new rows before the domains are
  // synced.
  if (int rc = buildcutlistcols(mip, &pool->relaxlist)) return rc;
  return domainsync(mip, counter);
}

}  // namespace tvk
