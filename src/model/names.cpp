// Element names: lookups by name through hash indexes built on first use
// and kept in the problem data, output names with their defaults, and the
// checks a file writer runs so that it can fall back to default names.
#include "model/names.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/lp.h"
#include "model/genconstrnames.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "nonlinear/nlnames.h"
#include "remote/remoteattr.h"
#include "remote/remotequery.h"
#include "runtime/hash.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// One row per kind of name index. Pointers to ProblemData members let findlocal and buildnameindex
// run the same code on three different name arrays, counts and maps.
struct IndexKind {
  char **ProblemData::*names;
  int32_t ProblemData::*count;
  StrMap *ProblemData::*map;
  const char *noindex;
  const char *failed;
  int (*remote)(Model *, const char *, int *);
};

// Indexed directly by the NAMES_ value, so the rows must stay in the order of that enum.
const IndexKind indexkinds[] = {
    {&ProblemData::varnames, &ProblemData::numvars, &ProblemData::varnamemap, "No variable names available to index",
     "Failed to retrieve variable", remotegetvarbyname},
    {&ProblemData::constrnames, &ProblemData::numconstrs, &ProblemData::constrnamemap,
     "No constraint names available to index", "Failed to retrieve constraint", remotegetconstrbyname},
    {&ProblemData::qconstrnames, &ProblemData::numqconstrs, &ProblemData::qconstrnamemap,
     "No quadratic constraint names available to index", "Failed to retrieve quadratic constraint",
     remotegetqconstrbyname},
};

// The final search is reached only with a problem data and a map in place, because buildnameindex
// returns an error when the problem data or the name array is null.
int findlocal(Model *model, int kind, const char *name, int *index) {
  const IndexKind &k = indexkinds[kind];
  ProblemData *pd = model->pdata;
  // Unnamed quadratic constraints answer to their default names.
  if (kind == NAMES_QCONSTRS) {
    int rc = makeqcdefaultnames(model, 0, -1, nullptr);
    if (rc) return rc;
  }
  // A map that exists is used as it stands, without a comparison with the name array, so code that
  // changes names has to drop or rebuild the map.
  if (!pd || !(pd->*k.map)) {
    int rc = buildnameindex(model, kind);
    if (rc) return rc;
  }
  *index = strmapfind(model->pdata->*k.map, name);
  return 0;
}

// Shared body of the three public lookups. The result is set to -1 before the model is validated,
// so a caller that passes an index pointer reads -1 after any error. An invalid model returns at
// once, since no message can be recorded on it.
int lookupname(TVKmodel *h, const char *name, int *index, int kind) {
  if (!index) return TVK_ERROR_NULL_ARGUMENT;
  *index = -1;
  Model *model = reinterpret_cast<Model *>(h);
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  // The name is tested only after the model, so that a null name can be reported through the
  // model's error message.
  if (!name)
    rc = TVK_ERROR_NULL_ARGUMENT;
  else if (model->remote > 0)
    rc = indexkinds[kind].remote(model, name, index);
  else
    rc = findlocal(model, kind, name, index);
  // The remote or local search may have written the index before it failed, hence the second
  // reset.
  if (rc) {
    *index = -1;
    setmodelerror(model, rc, 0, "%s", indexkinds[kind].failed);
  }
  return rc;
}

// Copies a name for output, at most maxlen characters, with blanks and
// colons (which break the file formats) written as '_'.
void copyname(char *buf, const char *name, size_t maxlen) {
  size_t i = 0;
  // With maxlen 4 the name "a b:c" becomes "a_b_". The terminator comes on top, so the buffer
  // needs maxlen + 1 bytes.
  for (; name[i] != '\0' && i < maxlen; i++) buf[i] = name[i] == ' ' || name[i] == ':' ? '_' : name[i];
  buf[i] = '\0';
}

// The stored name of element i of a name array of n entries, or null.
const char *storedname(char *const *names, int n, int i) {
  return names && i >= 0 && i < n ? names[i] : nullptr;
}

bool ownusermodel(const Model *model) { return !model->usermodel || model->usermodel == model; }

// An index out of range is no error here: storedname gives null and the default is written, so row
// 7 of a model with 5 rows is "c7". Stored names are copied uncut, so the buffer must be sized for
// the longest one.
int othername(Model *model, const char *failfmt, int index, char *buf, char *const *names, int n,
              const char *deffmt) {
  if (!buf) {
    setmodelerror(model, TVK_ERROR_NULL_ARGUMENT, 0, failfmt, index);
    return TVK_ERROR_NULL_ARGUMENT;
  }
  if (const char *name = storedname(names, n, index))
    copyname(buf, name, SIZE_MAX);
  else
    std::snprintf(buf, 32, deffmt, index);
  return 0;
}

// The name check of one kind: a missing name, then a blank, then a colon,
// each looked for over all elements. True after a warning.
bool namefault(Env *env, const char *label, char *const *names, int n) {
  // This pass must come first: the two after it hand every entry to strchr, which must not get a
  // null pointer.
  for (int i = 0; i < n; i++) {
    if (names[i]) continue;
    logprintf(env, "%s %d doesn't have a name\n", label, i);
    return true;
  }
  for (int i = 0; i < n; i++) {
    if (!std::strchr(names[i], ' ')) continue;
    logprintf(env, "%s name \"%s\" has a space\n", label, names[i]);
    return true;
  }
  for (int i = 0; i < n; i++) {
    if (!std::strchr(names[i], ':')) continue;
    logprintf(env, "%s name \"%s\" has a colon\n", label, names[i]);
    return true;
  }
  return false;
}

// Variables are compared only among themselves, so a variable and a constraint may share a name.
// Repeats are searched for only when namefault found nothing, and a failed search returns with the
// names still linked.
int checkvarnames(Env *env, ProblemData *pd) {
  char **names = pd->varnames;
  bool drop = namefault(env, "Warning: variable", names, pd->numvars);
  if (!drop) {
    int a = -1, b = -1;
    int rc = findduplicatename(env, pd->numvars, names, &a, &b);
    if (rc) return rc;
    if (a >= 0) logprintf(env, "Warning: variables %d and %d have the same name \"%s\"\n", a, b, names[a]);
    drop = a >= 0;
  }
  if (drop) pd->varnames = nullptr;
  return 0;
}

// A kind of constraint the check walks.
struct CheckKind {
  const char *label;                 // start of its own warnings
  const char *word;                  // its word in the cross-kind warning
  char **ProblemData::*field;        // its name array; null for general constraints
  char **names;
  int count;
  bool active;                       // names still kept and taking part
};

// The order is that of the kinds table in checknames and of the joined list in crosscheck. It
// decides which kind loses its names when two kinds clash: the later one.
enum { CK_LINEAR, CK_QUAD, CK_BILIN, CK_GENERAL, CK_COUNT };

// General constraints have no name array in the problem data to unlink, so their drop is only
// noted in gcdrop and carried out by checknames at the end.
void dropkind(ProblemData *pd, CheckKind &k, bool *gcdrop) {
  k.active = false;
  if (k.field)
    pd->*k.field = nullptr;
  else
    *gcdrop = true;
}

// Picks the last active kind that starts at or before i. Inactive kinds must be skipped because
// they share the offset of the kind after them: with 3 linear, dropped quadratic and 2 bilinear
// names the offsets are 0, 3, 3, and element 3 is bilinear.
int kindof(const CheckKind *kinds, const int *off, int i) {
  int k = 0;
  for (int j = 0; j < CK_COUNT; j++)
    if (kinds[j].active && i >= off[j]) k = j;
  return k;
}

// A name may repeat across kinds too: each repeat drops the kind of the
// later element of the pair, and the search runs again on what is left.
int crosscheck(Env *env, ProblemData *pd, CheckKind *kinds, bool *gcdrop) {
  int64_t total = 0;
  for (int k = 0; k < CK_COUNT; k++)
    if (kinds[k].active) total += kinds[k].count;
  if (total < 2) return 0;
  // findduplicatename takes an int count, so a larger sum, held in 64 bits, is refused.
  if (total > INT_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  // Allocated once for the first round, which is the largest, as later rounds only lose kinds.
  char **joined = envalloc<char *>(env, static_cast<size_t>(total));
  if (!joined) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  // Each round that finds a repeat deactivates one kind, so the loop ends. With linear names "a",
  // "b" and quadratic name "b", the first round finds elements 1 and 2 and drops the quadratic
  // names; the second finds no repeat. A repeat inside one kind drops that kind.
  for (;;) {
    int off[CK_COUNT];
    int n = 0;
    for (int k = 0; k < CK_COUNT; k++) {
      off[k] = n;
      if (!kinds[k].active) continue;
      std::memcpy(joined + n, kinds[k].names, static_cast<size_t>(kinds[k].count) * sizeof(char *));
      n += kinds[k].count;
    }
    int a = -1, b = -1;
    // An error also leaves by this break, with rc set, so that the joined list is still freed.
    if (n < 2 || (rc = findduplicatename(env, n, joined, &a, &b)) || a < 0) break;
    int ka = kindof(kinds, off, a), kb = kindof(kinds, off, b);
    logprintf(env, "Warning: %s constraint %d and %s constraint %d have the same name \"%s\"\n", kinds[ka].word,
              a - off[ka], kinds[kb].word, b - off[kb], joined[a]);
    dropkind(pd, kinds[kb], gcdrop);
  }
  envfree(env, joined);
  return rc;
}

// General-constraint names are fetched into a list of the caller's.
int checkgenconstrnames(Model *model, CheckKind &k, char ***list, bool *gcdrop) {
  *list = envalloc<char *>(model->env, static_cast<size_t>(k.count));
  if (!*list) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = getgenconstrnames(model, 0, k.count, nullptr, *list);
  // The list stays allocated on failure; checknames frees it on both outcomes.
  if (rc) return rc;
  k.names = *list;
  *gcdrop = namefault(model->env, k.label, k.names, k.count);
  // The table entry starts inactive, so general constraints join the cross-kind search only
  // through this line.
  k.active = !*gcdrop;
  return 0;
}

}  // namespace

int buildnameindex(Model *model, int kind) {
  if (kind < NAMES_VARS || kind > NAMES_QCONSTRS) return TVK_ERROR_INVALID_ARGUMENT;
  const IndexKind &k = indexkinds[kind];
  ProblemData *pd = model->pdata;
  char **names = pd ? pd->*k.names : nullptr;
  if (!names) {
    setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 0, "%s", k.noindex);
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  Env *env = model->env;
  strmapfree(env, &(pd->*k.map));
  int n = pd->*k.count;
  // About 1.4 buckets per name: 3 names give 4.2, cut to 4 before nextprime. The upper cap keeps
  // the value within int for the cast, and the lower one covers an empty kind.
  double buckets = n * 1.4;
  if (buckets > 2e9) buckets = 2e9;
  if (buckets < 1) buckets = 1;
  StrMap *map = nullptr;
  int rc = strmapnew(env, nextprime(static_cast<int>(buckets)), 0, 1, &map);
  // The map refuses names it holds already, so the first element wins.
  for (int i = 0; !rc && i < n; i++)
    if (names[i]) rc = strmapadd(env, map, names[i], i);
  // The new map is linked only when complete, so lookups never see a half-filled one. Any failure
  // of the map calls is returned as out of memory.
  if (rc) {
    strmapfree(env, &map);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  pd->*k.map = map;
  return 0;
}

// Tries the stored name, then the VarName attribute, then a default built from the column's type.
int getvarname(Model *model, int column, char *buf) {
  if (!buf) {
    setmodelerror(model, TVK_ERROR_NULL_ARGUMENT, 0, "Failed to retrieve name for column %d", column);
    return TVK_ERROR_NULL_ARGUMENT;
  }
  const ProblemData *pd = model->pdata;
  int n = pd ? pd->numvars : 0;
  // Type and length arrays are read below: a column outside the model has
  // no name to give.
  if (column < 0 || column >= n) {
    setmodelerror(model, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Failed to retrieve name for column %d", column);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  const char *name = storedname(pd->varnames, n, column);
  if (!name && ownusermodel(model)) {
    char *text = nullptr;
    int rc = getattrvalues(model, "VarName", ATTR_STR, column, 1, nullptr, &text);
    // Data not available only means that there is no name to fetch, so the default follows; other
    // errors are returned.
    if (rc && rc != TVK_ERROR_DATA_NOT_AVAILABLE) {
      setmodelerror(model, rc, 0, "Failed to retrieve name for column %d", column);
      return rc;
    }
    if (!rc) name = text;
  }
  if (name) {
    copyname(buf, name, VARNAME_MAX);
  } else if (pd->vtype) {
    // Column 3 of type 'B' with 5 matrix entries becomes "B3(5)"; without a type array it is "x3".
    int entries = pd->vlen ? pd->vlen[column] : 0;
    std::snprintf(buf, VARNAME_MAX + 1, "%c%d(%d)", pd->vtype[column], column, entries);
  } else {
    std::snprintf(buf, VARNAME_MAX + 1, "x%d", column);
  }
  return 0;
}

int getconstrname(Model *model, int row, char *buf) {
  const ProblemData *pd = model->pdata;
  return othername(model, "Failed to retrieve name for row %d", row, buf, pd ? pd->constrnames : nullptr,
                   pd ? pd->numconstrs : 0, "c%d");
}

int getqconstrname(Model *model, int index, char *buf) {
  const ProblemData *pd = model->pdata;
  return othername(model, "Failed to retrieve name for quadratic constraint %d", index, buf,
                   pd ? pd->qconstrnames : nullptr, pd ? pd->numqconstrs : 0, "qc%d");
}

int getbilinconstrname(Model *model, int index, char *buf) {
  const ProblemData *pd = model->pdata;
  return othername(model, "Failed to retrieve name for bilinear constraint %d", index, buf,
                   pd ? pd->bilinnames : nullptr, pd ? pd->numbilinear : 0, "bilin%d");
}

// Counts the names per hash bucket, then compares each name only with earlier ones in its bucket.
// Null names are ignored. For "a", "b", "b", "a" the answer is 1 and 2, since the scan stops at
// the smallest second index.
int findduplicatename(Env *env, int count, char *const *names, int *first, int *second) {
  *first = *second = -1;
  if (count < 2) return 0;
  double want = count * 1.4;
  int nb = nextprime(want >= 2147483647.0 ? count : static_cast<int>(want));
  int *hash = envalloc<int>(env, static_cast<size_t>(count));
  int *fill = envzalloc<int>(env, static_cast<size_t>(nb));
  int *head = envalloc<int>(env, static_cast<size_t>(nb));
  int *slots = nullptr;
  int rc = hash && fill && head ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    for (int i = 0; i < count; i++) {
      hash[i] = names[i] ? static_cast<int>(strhash(names[i], nb)) : -1;
      if (hash[i] >= 0) fill[hash[i]]++;
    }
    // Only buckets with two or more names get a list.
    int64_t total = 0;
    // Turns counts into list starts: counts 2, 0, 1, 3 give starts 0, -1, -1, 2 and 5 slots. The
    // counts are zeroed because the next loop reuses them as current list lengths.
    for (int b = 0; b < nb; b++) {
      head[b] = fill[b] >= 2 ? static_cast<int>(total) : -1;
      if (fill[b] >= 2) total += fill[b];
      fill[b] = 0;
    }
    slots = envalloc<int>(env, static_cast<size_t>(total > 0 ? total : 1));
    if (!slots) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; !rc && *first < 0 && i < count; i++) {
    int b = hash[i];
    if (b < 0 || head[b] < 0) continue;
    int *seen = slots + head[b];
    for (int k = 0; k < fill[b] && *first < 0; k++)
      if (std::strcmp(names[seen[k]], names[i]) == 0) *first = seen[k], *second = i;
    seen[fill[b]++] = i;
  }
  envfree(env, hash);
  envfree(env, fill);
  envfree(env, head);
  envfree(env, slots);
  return rc;
}

// Faulty names are no error: the result is 0 and the names are dropped. Nonzero means that a check
// or a clearing step itself failed.
int checknames(Model *model, int vars, int constrs, int qconstrs, int bilinear, int genconstrs) {
  ProblemData *pd = model->pdata;
  if (!pd) return 0;
  Env *env = model->env;
  if (vars && pd->varnames) {
    int rc = checkvarnames(env, pd);
    if (rc) return rc;
  }
  CheckKind kinds[CK_COUNT] = {
      {"Warning: constraint", "linear", &ProblemData::constrnames, pd->constrnames, pd->numconstrs,
       constrs && pd->constrnames},
      {"Warning: Q constraint", "quadratic", &ProblemData::qconstrnames, pd->qconstrnames, pd->numqconstrs,
       qconstrs && pd->qconstrnames && pd->numqconstrs > 0},
      {"Warning: bilinear constraint", "bilinear", &ProblemData::bilinnames, pd->bilinnames, pd->numbilinear,
       bilinear && pd->bilinnames && pd->numbilinear > 0},
      {"Warning: general constraint", "general", nullptr, nullptr, pd->numgenconstrs, false},
  };
  bool gcdrop = false;
  // General constraints are left out because their names are not fetched yet.
  for (int k = CK_LINEAR; k <= CK_BILIN; k++)
    if (kinds[k].active && namefault(env, kinds[k].label, kinds[k].names, kinds[k].count))
      dropkind(pd, kinds[k], &gcdrop);
  char **gcnames = nullptr;
  int rc = 0;
  if (genconstrs && pd->numgenconstrs > 0) rc = checkgenconstrnames(model, kinds[CK_GENERAL], &gcnames, &gcdrop);
  if (!rc) rc = crosscheck(env, pd, kinds, &gcdrop);
  // The general entry of the table points into this list, so it can go only after crosscheck.
  envfree(env, gcnames);
  if (!rc && gcdrop) rc = cleargenconstrnames(model);
  if (!rc && gcdrop && pd->numnlconstrs > 0) rc = clearnlconstrnames(model);
  return rc;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKgetvarbyname(TVKmodel *h, const char *name, int *indexP) {
  return lookupname(h, name, indexP, NAMES_VARS);
}

TVK_API int TVKgetconstrbyname(TVKmodel *h, const char *name, int *indexP) {
  return lookupname(h, name, indexP, NAMES_CONSTRS);
}

// For a local model this lookup, unlike the other two, runs makeqcdefaultnames before it searches.
TVK_API int TVKgetqconstrbyname(TVKmodel *h, const char *name, int *indexP) {
  return lookupname(h, name, indexP, NAMES_QCONSTRS);
}
