// The last steps of the model update: the derived counts and the attribute
// index, the rebuild of the name and tag storage, and the tag check.
//
// Name and tag arenas only grow: a replaced or deleted string stays in
// them. Compaction copies the strings in use into a fresh arena sized from
// the longest one and drops the old arena, all or nothing.
#include <cstring>

#include "env/qualattrs.h"
#include "env/attributes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/updatesteps.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int maxof(int a, int b) { return a > b ? a : b; }

// One array of strings to copy: count entries in use and the new array of
// cap entries that receives the copies.
struct StringArray {
  char ***slot;
  int count;
  int cap;
  char **fresh = nullptr;
};

uint64_t longest(const StringArray *arrays, int n) {
  uint64_t l = 0;
  for (int a = 0; a < n; a++) {
    char **s = *arrays[a].slot;
    for (int i = 0; s && i < arrays[a].count; i++)
      if (s[i]) {
        uint64_t len = std::strlen(s[i]) + 1;
        if (len > l) l = len;
      }
  }
  return l;
}

char *copyinto(Env *env, Arena *arena, const char *s) {
  size_t len = std::strlen(s) + 1;
  auto *p = static_cast<char *>(arenaalloc(env, arena, len));
  if (p) std::memcpy(p, s, len);
  return p;
}

int copyarray(Env *env, Arena *arena, StringArray &a) {
  char **old = *a.slot;
  if (!old) return 0;
  a.fresh = envzalloc<char *>(env, static_cast<size_t>(maxof(maxof(a.cap, a.count), 1)));
  if (!a.fresh) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < a.count; i++)
    if (old[i] && !(a.fresh[i] = copyinto(env, arena, old[i]))) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Copies every array into a new arena; on success the new arrays and the
// arena replace the old ones (arrays in keepplace keep their own storage
// and only get the new pointers). On failure nothing changes.
int rebuildstrings(Env *env, Arena **arena, StringArray *arrays, int n, int keepplace) {
  Arena *fresh = arenanew(env, 64 * (1 + longest(arrays, n)));
  int rc = fresh ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  for (int a = 0; !rc && a < n; a++) rc = copyarray(env, fresh, arrays[a]);
  for (int a = 0; a < n; a++) {
    StringArray &s = arrays[a];
    if (rc || !s.fresh) {
      envfreep(env, &s.fresh);
      continue;
    }
    if (a >= keepplace) {
      std::memcpy(*s.slot, s.fresh, sizeof(char *) * static_cast<size_t>(s.count));
      envfreep(env, &s.fresh);
    } else {
      envfree(env, *s.slot);
      *s.slot = s.fresh;
      s.fresh = nullptr;
    }
  }
  if (rc) {
    arenafree(env, &fresh);
    return rc;
  }
  arenafree(env, arena);
  *arena = fresh;
  return 0;
}

int hashtag(void *data, int item, const void *key) {
  const char *s = item >= 0 ? static_cast<char **>(data)[item] : static_cast<const char *>(key);
  return s ? static_cast<int>(strhash(s, 2147483647)) : 0;
}

int sametag(void *data, int stored, int item, const void *key) {
  char **tags = static_cast<char **>(data);
  const char *a = tags[stored];
  const char *b = item >= 0 ? tags[item] : static_cast<const char *>(key);
  if (!a || !b) return a == b ? 0 : 1;
  return std::strcmp(a, b);
}

// Keeps the old index when the new one cannot be made.
int rebuildattrindex(Model *model) {
  AttrIndex *old = model->attrindex;
  model->attrindex = nullptr;
  int rc = buildattrindex(model);
  if (rc) {
    model->attrindex = old;
    resetresultattrs(model);
    return rc;
  }
  AttrIndex *fresh = model->attrindex;
  model->attrindex = old;
  freeattrindex(model);
  model->attrindex = fresh;
  return 0;
}

}  // namespace

int finishupdate(Model *model, int rowschanged, int basisdecision, int typeschanged) {
  ProblemData *pd = model->pdata;
  int64_t nz = 0;
  for (int j = 0; j < pd->numvars; j++) nz += pd->vlen[j];
  pd->numnz = nz;
  model->updatecost += pd->numvars;
  if (typeschanged) {
    pd->numint = pd->numbin = 0;
    for (int j = 0; j < pd->numvars; j++) {
      if (pd->vtype[j] != 'C') pd->numint++;
      if (pd->vtype[j] == 'B') pd->numbin++;
    }
  }
  // Any applied change may move a coefficient range.
  dropcoefstats(model);
  if (rowschanged) return rebuildattrindex(model);
  if (basisdecision != 2) resetresultattrs(model);
  return 0;
}

int compactnames(Model *model) {
  ProblemData *pd = model->pdata;
  if (!pd->namearena) return 0;
  // Objective and scenario names keep their arrays; they come last.
  StringArray arrays[] = {{&pd->constrnames, pd->numconstrs, pd->rowcap},
                          {&pd->varnames, pd->numvars, pd->colcap},
                          {&pd->qconstrnames, pd->numqconstrs, pd->qccap},
                          {&pd->bilinnames, pd->numbilinear, pd->bilincap},
                          {&pd->objnames, pd->numobj, pd->numobj},
                          {&pd->scennames, pd->numscen, pd->numscen}};
  int rc = rebuildstrings(model->env, &pd->namearena, arrays, 6, 4);
  if (!rc) model->namechanges = 0;
  return rc;
}

int compacttags(Model *model) {
  ProblemData *pd = model->pdata;
  if (!pd->tagarena) return 0;
  StringArray arrays[] = {{&pd->constrtags, pd->numconstrs, pd->rowcap},
                          {&pd->vartags, pd->numvars, pd->colcap},
                          {&pd->qconstrtags, pd->numqconstrs, pd->qccap}};
  int rc = rebuildstrings(model->env, &pd->tagarena, arrays, 3, 3);
  if (!rc) model->tagclears = 0;
  return rc;
}

int checktaglist(Env *env, char **tags, int count, const char *kind, int64_t *counter) {
  if (!tags || count <= 0) return 0;
  int64_t hint = count + count / 2;
  HashTable *t = nullptr;
  int rc = hashtablenew(env, &t, count, hint > 2000000000 ? 2000000000 : static_cast<int>(hint), tags, hashtag,
                        sametag);
  for (int i = 0; !rc && i < count; i++) {
    if (!tags[i] || !tags[i][0]) continue;
    if (hashtablehas(t, i, nullptr)) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "%s tags need to be unique.", kind);
      rc = TVK_ERROR_INVALID_ARGUMENT;
      break;
    }
    (*counter)++;
    rc = hashtableinsert(env, t, i);
  }
  hashtablefree(env, &t);
  return rc;
}

int checktags(Env *env, Model *model) {
  ProblemData *pd = model->pdata;
  int64_t tagged = 0;
  int rc = checktaglist(env, pd->constrtags, pd->numconstrs, "Linear constraint", &tagged);
  if (!rc) rc = checktaglist(env, pd->vartags, pd->numvars, "Variable", &tagged);
  if (!rc) rc = checktaglist(env, pd->qconstrtags, pd->numqconstrs, "Quadratic constraint", &tagged);
  if (rc) return rc;
  pd->numtagged = tagged;
  return 0;
}

}  // namespace tvk
