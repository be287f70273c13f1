// The parameter table, the per-environment index, lookup and binding.
#include "env/param.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/stringmap.h"

namespace tvk {

// Expands one list, env/paramlist.h, into the static rows and a parallel table of Env offsets, and
// builds each environment's entries, flag words and name map from them. buildparamindex comes
// first and leaves every slot at 0; bindparams then fills in the offsets and writes defaults, and
// until it has run lookupparam reports a parameter as unknown. A row's number also indexes its
// entry and flag word, and is the value kept in the name map.
const ParamRow parinit[] = {
#define TVK_PARAM_INT(n, f, mn, mx, df) {#n, f, PARAM_INT, mn, mx, df},
#define TVK_PARAM_DBL(n, f, mn, mx, df) {#n, f, PARAM_DBL, mn, mx, df},
#define TVK_PARAM_STR(n, f) {#n, f, PARAM_STR, 0, 0, 0},
#define TVK_PARAM_MARK(n, f) {#n, f, PARAM_MARK, 0, 0, 0},
#include "env/paramlist.h"
#undef TVK_PARAM_INT
#undef TVK_PARAM_DBL
#undef TVK_PARAM_STR
#undef TVK_PARAM_MARK
    {"End", -1, PARAM_MARK, 0, 0, 0},
};

const int parinitrows = static_cast<int>(sizeof parinit / sizeof parinit[0]) - 1;

namespace {

// Place of each row's value slot in Env, in table order (0 for markers).
const int32_t slotplace[] = {
#define TVK_PARAM_INT(n, f, mn, mx, df) static_cast<int32_t>(offsetof(Env, n)),
#define TVK_PARAM_DBL(n, f, mn, mx, df) static_cast<int32_t>(offsetof(Env, n)),
#define TVK_PARAM_STR(n, f) static_cast<int32_t>(offsetof(Env, n)),
#define TVK_PARAM_MARK(n, f) 0,
#include "env/paramlist.h"
#undef TVK_PARAM_INT
#undef TVK_PARAM_DBL
#undef TVK_PARAM_STR
#undef TVK_PARAM_MARK
};

// bindparams pairs parinit[i] with slotplace[i], so both expansions must yield the same rows; the
// 1 taken off is the "End" row.
static_assert(sizeof slotplace / sizeof slotplace[0] == sizeof parinit / sizeof parinit[0] - 1);

constexpr int PARAM_BUCKETS = 1009;

void dropindex(Env *env, ParamIndex *idx) {
  if (idx) {
    strmapfree(env, &idx->map);
    envfree(env, idx->entries);
    envfree(env, idx);
  }
  envfreep(env, &env->flagwords);
  env->paramindex = nullptr;
}

char *slotaddr(Env *env, int entry) {
  return reinterpret_cast<char *>(env) + env->paramindex->entries[entry].slot;
}

}  // namespace

int buildparamindex(Env *env, const ParamIndex *tmpl) {
  if (env->paramindex) return 0;
  auto *idx = static_cast<ParamIndex *>(envcalloc(env, 1, sizeof(ParamIndex)));
  if (!idx) return TVK_ERROR_OUT_OF_MEMORY;
  env->paramindex = idx;
  int rc = strmapnew(env, PARAM_BUCKETS, 0, 0, &idx->map);
  if (rc) {
    dropindex(env, idx);
    return rc;
  }
  // The scan has no other bound, so the list must contain an "EndPublic" marker. Its row number
  // equals the number of public rows before it.
  int publiccount = 0;
  while (std::strcmp(parinit[publiccount].name, "EndPublic") != 0) publiccount++;
  idx->publiccount = publiccount;
  idx->count = parinitrows;
  // freeparamindex leaves the flag words in place, so a rebuild must release the old array before
  // allocating a new one.
  envfreep(env, &env->flagwords);
  idx->entries = envzalloc<ParamEntry>(env, static_cast<size_t>(idx->count));
  env->flagwords = envzalloc<int32_t>(env, static_cast<size_t>(idx->count));
  if (!idx->entries || !env->flagwords) {
    dropindex(env, idx);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < idx->count; i++) {
    const ParamRow &row = parinit[i];
    ParamEntry &e = idx->entries[i];
    e.index = i;
    e.name = row.name;
    e.min = row.min;
    e.max = row.max;
    // A limit lowered in the template carries over, while the other fields come from the table:
    // with a maximum of 100 and a template limit of 8, the new entry starts at 8.
    e.limit = (tmpl && i < tmpl->count) ? tmpl->entries[i].limit : row.max;
    e.def = row.def;
    e.type = row.type;
    e.slot = 0;
    e.strdefault = (row.type == PARAM_STR && std::strcmp(row.name, "NodefileDir") == 0) ? "." : "";
    env->flagwords[i] = row.flags;
  }
  char norm[NAME_BUF];
  for (int i = 0; i < idx->count; i++) {
    // Names are stored in normalised form and findparam normalises its argument the same way;
    // changing one side alone would break lookups.
    normalizename(parinit[i].name, norm);
    rc = strmapadd(env, idx->map, norm, i);
    if (rc) {
      dropindex(env, idx);
      return rc;
    }
  }
  return 0;
}

void freeparamindex(Env *env) {
  ParamIndex *idx = env->paramindex;
  if (!idx) return;
  strmapfree(env, &idx->map);
  envfree(env, idx->entries);
  envfree(env, idx);
  env->paramindex = nullptr;
}

int findparam(Env *env, const char *name) {
  if (!env || !env->paramindex || !env->paramindex->map || !name) return -1;
  char norm[NAME_BUF];
  normalizename(name, norm);
  return strmapfind(env->paramindex->map, norm);
}

int lookupparam(Env *env, const char *name, int type, int *entry) {
  int rc = validateenv(env);
  if (rc) return rc;
  int e = findparam(env, name);
  if (e < 0) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: %s", name ? name : "");
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  *entry = e;
  const ParamEntry &pe = env->paramindex->entries[e];
  if (type != -1 && pe.type != type) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Wrong type for parameter: %s", name);
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  // Marker rows are in the name map too, but bindparams skips them, so their slot stays 0 and a
  // lookup of "EndPublic" ends here as unknown.
  if (pe.slot == 0) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 0, "Unknown parameter: %s", name);
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  return 0;
}

int bindparams(Env *env) {
  ParamIndex *idx = env->paramindex;
  for (int i = 0; i < idx->count; i++) {
    const ParamRow &row = parinit[i];
    if (row.type == PARAM_MARK) continue;
    int e = findparam(env, row.name);
    ParamEntry &pe = idx->entries[e];
    // Must precede the writes below, because the slot functions compute their address from this
    // offset.
    pe.slot = slotplace[i];
    if (row.type == PARAM_INT) {
      *intslot(env, e) = static_cast<int32_t>(pe.def);
    } else if (row.type == PARAM_DBL) {
      *dblslot(env, e) = pe.def;
    } else if (pe.strdefault[0] && std::strcmp(row.name, "LogFile") != 0) {
      *strslot(env, e) = nullptr;
      if (setstrcopy(env, strslot(env, e), pe.strdefault)) return TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  return 0;
}

int32_t *intslot(Env *env, int entry) { return reinterpret_cast<int32_t *>(slotaddr(env, entry)); }
double *dblslot(Env *env, int entry) { return reinterpret_cast<double *>(slotaddr(env, entry)); }
char **strslot(Env *env, int entry) { return reinterpret_cast<char **>(slotaddr(env, entry)); }

const char *strvalue(Env *env, int entry) {
  const char *s = *strslot(env, entry);
  return s ? s : "";
}

}  // namespace tvk
