// Attribute setters that queue their values in the pending-change record.
#include "model/attrset.h"
#include "model/lpchg.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Counts characters without the terminator; istagtext accepts a tag of exactly this length.
constexpr int MAX_TAG_LEN = 10240;
constexpr uint64_t TAG_CHUNK = 1024;

// The elements one array-setter call touches.
struct Sel {
  // Picks the side of the record every helper works on: true uses the variable flags, counts and
  // capacity, false the constraint ones.
  bool isvar;
  int first;
  int count;
  const int *list;
  // Maps position k in the caller's value array to an element index. A non-null list wins over
  // first: first 5 with no list gives 5, 6, 7, while list {9, 2} gives 9, then 2. No bounds are
  // tested here; prepare does that for the whole selection.
  int at(int k) const { return list ? list[k] : first + k; }
};

// Common error exit of the array setters. It passes the whole pending record to
// clearpendingchanges, not just the values of the failing call, and returns rc unchanged so
// callers can write return fail(...).
int fail(Model *model, int rc) {
  clearpendingchanges(model->env, model->pending);
  return rc;
}

// The result is meant for use after prepare has succeeded, because prepare is what sets up the
// flag array for the element kind.
int32_t *flagsof(PendingChanges *pc, const Sel &s) { return s.isvar ? pc->varflags : pc->constrflags; }

// Steps every array setter shares: open the record, clear the flag array of
// the element kind once per opening, make the value array, and resolve a
// negative count to every element as of the last update. The indices are
// checked against the record's counts before anything is stored.
template <class T> int prepare(Model *model, Sel &s, T *PendingChanges::*field, bool zero) {
  // The record must be open before model->pending is read below, since the flag and value arrays
  // hang off it.
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  rc = s.isvar ? initpendingvarflags(env, pc) : initpendingconstrflags(env, pc);
  if (rc) return rc;
  if (!(pc->*field)) {
    // The array is sized by the record's capacity rather than by this call's count, so later calls
    // for the same field can reuse it. This relies on the element count staying within that
    // capacity.
    size_t cap = static_cast<size_t>(s.isvar ? pc->varcap : pc->constrcap);
    // With no capacity yet, one slot is still requested, so that a null result can be read as out
    // of memory and nothing else.
    if (cap == 0) cap = 1;
    pc->*field = zero ? envzalloc<T>(env, cap) : envalloc<T>(env, cap);
    if (!(pc->*field)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // s is a reference, so the caller sees the resolved selection. The count comes from pdata, the
  // state of the last update, while the limit below comes from the pending record. Dropping the
  // list makes at(k) run from 0 to count - 1.
  if (s.count < 0) {
    s.count = s.isvar ? model->pdata->numvars : model->pdata->numconstrs;
    s.first = 0;
    s.list = nullptr;
  }
  int limit = s.isvar ? pc->numvars : pc->numconstrs;
  // A count of zero skips this loop and still succeeds, with the record open and the value array
  // made.
  for (int k = 0; k < s.count; k++) {
    int j = s.at(k);
    if (j < 0 || j >= limit) {
      seterror(env, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "%s", errorcodetext(TVK_ERROR_INDEX_OUT_OF_RANGE));
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  return 0;
}

// Default for setvalues when the values need no check as a whole; it accepts every selection.
int nocheck(const Sel &) { return 0; }

// An array setter whose values are stored one by one through convert,
// which may refuse a value with an error code; check sees the whole
// selection before anything is stored.
template <class T, class V, class F, class C = int (*)(const Sel &)>
int setvalues(Model *model, Sel s, int32_t bit, int32_t clearbits, T *PendingChanges::*field, const V *values,
              F convert, C check = nocheck) {
  // The array is not requested zeroed, so a slot holds a meaningful value only where the matching
  // flag bit is set.
  int rc = prepare(model, s, field, false);
  if (rc) return fail(model, rc);
  if (s.count <= 0) return 0;
  // Null values are an error only for a non-empty selection, which is why the count is tested
  // first.
  if (!values) return fail(model, TVK_ERROR_NULL_ARGUMENT);
  // Runs after prepare, so check sees the real count even when the caller passed a negative one.
  if ((rc = check(s))) return fail(model, rc);
  PendingChanges *pc = model->pending;
  int32_t *flags = flagsof(pc, s);
  T *slots = pc->*field;
  for (int k = 0; k < s.count; k++) {
    int j = s.at(k);
    rc = convert(values[k], &slots[j]);
    // A refusal part way leaves earlier slots and flags of this call already written; fail deals
    // with them by clearing the record.
    if (rc) return fail(model, rc);
    // Sets the bit that marks the slot as queued and drops the bits of changes it supersedes,
    // leaving other queued kinds alone. If an index occurs twice the last value wins: list {3, 3}
    // with values {1, 2} leaves 2 in slot 3.
    flags[j] = (flags[j] | bit) & ~clearbits;
  }
  return 0;
}

// Refuses NaN in a double array handed over directly, before it is queued.
int nancheck(Model *model, const Sel &s, const double *values) {
  // Resolves a negative count the same way as prepare, because this check runs before prepare has
  // done so. Null values pass here and are left for setvalues to report.
  int n = s.count < 0 ? (s.isvar ? model->pdata->numvars : model->pdata->numconstrs) : s.count;
  return values ? checknanarray(model->env, n, values) : 0;
}

// Limits a value to the range -1e100 to 1e100, so 3e120 and positive infinity both become 1e100.
// NaN would fail both comparisons and come back unchanged, so it has to be refused beforehand.
double clip100(double v) { return v > 1e100 ? 1e100 : (v < -1e100 ? -1e100 : v); }

int setdoubles(Model *model, Sel s, int32_t bit, int32_t clearbits, double *PendingChanges::*field,
               const double *values, bool clip) {
  // Checked before the record is opened or any slot is written, and before clipping, which would
  // let NaN through.
  if (int rc = nancheck(model, s, values)) return fail(model, rc);
  return setvalues(model, s, bit, clearbits, field, values, [clip](double v, double *out) {
    *out = clip ? clip100(v) : v;
    return 0;
  });
}

// Stores the integers as given, with no range check, and clears no other flag bits.
int setints(Model *model, Sel s, int32_t bit, int32_t *PendingChanges::*field, const int *values) {
  return setvalues(model, s, bit, 0, field, values, [](int v, int32_t *out) {
    *out = v;
    return 0;
  });
}

// Changes only the letters a to z, independent of the locale: 'b' becomes 'B', while 'B' and other
// characters stay as they are.
char upcase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// With a null buffer of size 0, snprintf writes nothing and returns the length needed without the
// terminator: index 12 gives "R12", so 3.
int defaultnamelen(int j) { return std::snprintf(nullptr, 0, "R%d", j); }

// Names of one call go into one block of the name store; an empty or null
// name becomes "R%d" with the element's index.
int setnames(Model *model, Sel s, int32_t bit, char **PendingChanges::*field, const char *const *names) {
  ProblemData *pd = model->pdata;
  // Without a name store, or with nothing selected, the call succeeds before the record is even
  // opened, and no name is queued.
  if (!pd || !pd->namearena || s.count == 0) return 0;
  // Names are pointers, so the array is requested zeroed: slots never set stay null.
  int rc = prepare(model, s, field, true);
  if (rc) return fail(model, rc);
  if (s.count <= 0) return 0;
  // First pass: validate every name and add up the bytes, terminators included. For indices 4 and
  // 12 with names "ab" and null, the total is 3 + 4 = 7. The second pass must choose between given
  // and default names in the same way, or it would overrun the block.
  uint64_t total = 0;
  for (int k = 0; k < s.count; k++) {
    const char *nm = names ? names[k] : nullptr;
    if (nm && nm[0]) {
      // Lengths are checked before the store is asked for space, so a refused name uses none of
      // it.
      if (checknamelength(model, nm)) return fail(model, TVK_ERROR_INVALID_ARGUMENT);
      total += std::strlen(nm) + 1;
    } else {
      total += static_cast<uint64_t>(defaultnamelen(s.at(k))) + 1;
    }
  }
  char *block = static_cast<char *>(arenaalloc(model->env, pd->namearena, total));
  if (!block) return fail(model, TVK_ERROR_OUT_OF_MEMORY);
  PendingChanges *pc = model->pending;
  int32_t *flags = flagsof(pc, s);
  // Second pass: block moves along as a cursor. In the example above, "ab" sits at offset 0 and
  // "R12" at offset 3. The queued pointers refer into the store, so the caller's strings may go
  // away after the call.
  for (int k = 0; k < s.count; k++) {
    int j = s.at(k);
    const char *nm = names ? names[k] : nullptr;
    size_t len;
    if (nm && nm[0]) {
      len = std::strlen(nm);
      std::memcpy(block, nm, len + 1);
    } else {
      // The size passed includes the terminator, so the text fits exactly and is not cut off.
      len = static_cast<size_t>(std::snprintf(block, static_cast<size_t>(defaultnamelen(j)) + 1, "R%d", j));
    }
    (pc->*field)[j] = block;
    flags[j] |= bit;
    block += len + 1;
  }
  return 0;
}

// Tags of one call go into one block of the shared tag store; an empty or
// null tag queues the removal of the element's tag.
int settags(Model *model, Sel s, int32_t bit, char **PendingChanges::*field, const char *const *tags) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  // The store is created on first use and kept in the problem data, so later calls for variable or
  // constraint tags share it.
  if (!pd->tagarena && !(pd->tagarena = arenanew(env, TAG_CHUNK))) return fail(model, TVK_ERROR_OUT_OF_MEMORY);
  int rc = prepare(model, s, field, true);
  if (rc) return fail(model, rc);
  if (s.count <= 0) return 0;
  uint64_t total = 0;
  for (int k = 0; k < s.count; k++) {
    const char *t = tags ? tags[k] : nullptr;
    // All tags are checked before any is copied; a null tag passes as text and means removal.
    if (!istagtext(t)) return fail(model, TVK_ERROR_INVALID_ARGUMENT);
    if (t && t[0]) total += std::strlen(t) + 1;
  }
  char *block = nullptr;
  // If every tag is empty or null, total is 0, no space is requested and block stays null. That is
  // harmless, since the loop below touches block only for non-empty tags. Tags "ab", "" and "c"
  // need 3 + 0 + 2 = 5 bytes.
  if (total && !(block = static_cast<char *>(arenaalloc(env, pd->tagarena, total))))
    return fail(model, TVK_ERROR_OUT_OF_MEMORY);
  PendingChanges *pc = model->pending;
  int32_t *flags = flagsof(pc, s);
  for (int k = 0; k < s.count; k++) {
    int j = s.at(k);
    const char *t = tags ? tags[k] : nullptr;
    // A null pointer is stored for a removal, so the flag bit set below is what tells a queued
    // removal from an untouched slot.
    char *copy = nullptr;
    if (t && t[0]) {
      size_t len = std::strlen(t);
      std::memcpy(block, t, len + 1);
      copy = block;
      block += len + 1;
    }
    (pc->*field)[j] = copy;
    flags[j] |= bit;
  }
  return 0;
}

// Maps a flag bit to the integer array it belongs to. An unknown bit, or several combined, gives a
// null member pointer, which chgvarintarray turns into an error. A new integer attribute needs a
// case here.
int32_t *PendingChanges::*varintfield(int bit) {
  switch (bit) {
    case VF_BRANCHPRI: return &PendingChanges::branchpri;
    case VF_PARTITION: return &PendingChanges::partition;
    case VF_HINTPRI: return &PendingChanges::hintpri;
    case VF_POOLIGNORE: return &PendingChanges::poolignore;
    case VF_IISLBFORCE: return &PendingChanges::iislbforce;
    case VF_IISUBFORCE: return &PendingChanges::iisubforce;
    default: return nullptr;
  }
}

Sel vars(int first, int count, const int *list) { return {true, first, count, list}; }
Sel constrs(int first, int count, const int *list) { return {false, first, count, list}; }

// Used by the name adapters to report success without queuing anything; the chg functions
// themselves do not look at this setting.
bool ignorenames(Model *model) { return model->env->IgnoreNames == 1; }

}  // namespace

// Returns 1 for null, empty or printable ASCII text (codes 32 to 126), else 0. The length test
// applies to each character before the terminator, so 10240 characters pass and the next one is
// refused.
int istagtext(const char *tag) {
  if (!tag) return 1;
  int n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(tag); *p; p++, n++)
    if (*p < 32 || *p > 126 || n >= MAX_TAG_LEN) return 0;
  return 1;
}

// Queues a private copy of the name, with null treated as an empty one. Like the other
// single-value setters here, it returns errors directly rather than through fail, so changes
// already queued are not cleared by it.
int chgmodelname(Model *model, const char *name) {
  if (checknamelength(model, name)) return TVK_ERROR_INVALID_ARGUMENT;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  const char *text = name ? name : "";
  size_t n = std::strlen(text) + 1;
  char *copy = envalloc<char>(model->env, n);
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, text, n);
  PendingChanges *pc = model->pending;
  // The old queued name is released only after the copy is complete, so a failed allocation leaves
  // it in place.
  envfree(model->env, pc->newname);
  pc->newname = copy;
  return 0;
}

int chgmodelsense(Model *model, int sense) {
  int rc = openpendingchanges(model);
  if (rc) return rc;
  // Reduces the argument to its sign: any positive value is queued as 1, and zero counts with the
  // negatives as -1.
  model->pending->newsense = sense > 0 ? 1 : -1;
  return 0;
}

int chgobjcon(Model *model, double value) {
  // Tested before the record is opened, so a refused value leaves the pending state as it was.
  if (checkfinitevalue(model->env, value)) return TVK_ERROR_INVALID_ARGUMENT;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  model->pending->newobjcon = value;
  return 0;
}

int chgobj(Model *model, int first, int count, const int *list, const double *values) {
  // A queued objective coefficient replaces a queued piecewise-linear one.
  return setdoubles(model, vars(first, count, list), VF_OBJ, VF_PWL, &PendingChanges::obj, values, true);
}

// Letters are stored in upper case, so 'b' and 'B' queue the same type.
int chgvtype(Model *model, int first, int count, const int *list, const char *values) {
  // Every letter is checked before any is stored.
  auto letters = [model, values](const Sel &s) { return checkvtypes(model, s.count, values); };
  auto store = [](char c, char *out) {
    *out = upcase(c);
    return 0;
  };
  return setvalues(model, vars(first, count, list), VF_TYPE, 0, &PendingChanges::vtype, values, store, letters);
}

int chgvarname(Model *model, int first, int count, const int *list, const char *const *values) {
  return setnames(model, vars(first, count, list), VF_NAME, &PendingChanges::varnames, values);
}

int chgvtag(Model *model, int first, int count, const int *list, const char *const *values) {
  if (count < 0) return 0;
  return settags(model, vars(first, count, list), VF_TAG, &PendingChanges::vartags, values);
}

int chgvardblarray(Model *model, int bit, int first, int count, const int *list, const double *values) {
  // Only the hint value bit is accepted; any other goes through fail and so clears the pending
  // record too. Hint values are stored without clipping.
  if (bit != VF_HINTVAL) return fail(model, TVK_ERROR_INVALID_ARGUMENT);
  return setdoubles(model, vars(first, count, list), VF_HINTVAL, 0, &PendingChanges::hintval, values, false);
}

// The bit does two jobs: it selects the target array and is then set in each element's flags.
int chgvarintarray(Model *model, int bit, int first, int count, const int *list, const int *values) {
  int32_t *PendingChanges::*field = varintfield(bit);
  if (!field) return fail(model, TVK_ERROR_INVALID_ARGUMENT);
  return setints(model, vars(first, count, list), bit, field, values);
}

int chgrhs(Model *model, int first, int count, const int *list, const double *values) {
  return setdoubles(model, constrs(first, count, list), CF_RHS, 0, &PendingChanges::rhs, values, true);
}

int chgsense(Model *model, int first, int count, const int *list, const char *values) {
  return setvalues(model, constrs(first, count, list), CF_SENSE, 0, &PendingChanges::sense, values,
                   [model](char c, char *out) {
                     // normalizesense works on a local copy, so the caller's array is not modified
                     // and the slot is written only once the character has been accepted.
                     char s = c;
                     if (normalizesense(model, &s)) return TVK_ERROR_INVALID_ARGUMENT;
                     *out = s;
                     return 0;
                   });
}

int chgconstrname(Model *model, int first, int count, const int *list, const char *const *values) {
  return setnames(model, constrs(first, count, list), CF_NAME, &PendingChanges::constrnames, values);
}

int chgctag(Model *model, int first, int count, const int *list, const char *const *values) {
  if (count == 0) return 0;
  return settags(model, constrs(first, count, list), CF_TAG, &PendingChanges::constrtags, values);
}

int chglazy(Model *model, int first, int count, const int *list, const int *values) {
  return setints(model, constrs(first, count, list), CF_LAZY, &PendingChanges::lazy, values);
}

int chgiisconstrforce(Model *model, int bit, int first, int count, const int *list, const int *values) {
  // Any other bit is refused through fail, which also clears what was queued before.
  if (bit != CF_IISFORCE) return fail(model, TVK_ERROR_INVALID_ARGUMENT);
  return setints(model, constrs(first, count, list), CF_IISFORCE, &PendingChanges::iisconstrforce, values);
}

// Table adapters.

int setmodelnameattr(Model *model, int, int, const int *, const void *values) {
  // The adapters for single values share the signature of the array ones but ignore the index
  // arguments. Here values points to a string pointer, not to the characters, and a null values
  // queues an empty name.
  if (ignorenames(model)) return 0;
  return chgmodelname(model, values ? *static_cast<const char *const *>(values) : nullptr);
}

int setmodelsenseattr(Model *model, int, int, const int *, const void *values) {
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return chgmodelsense(model, *static_cast<const int *>(values));
}

int setobjconattr(Model *model, int, int, const int *, const void *values) {
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return chgobjcon(model, *static_cast<const double *>(values));
}

int setobjattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgobj(model, first, count, list, static_cast<const double *>(values));
}

// One element needs no allocation; several get a sense per element and,
// for a range, an index list.
int setboundattr(Model *model, int first, int count, const int *list, const void *values, char sense) {
  const double *v = static_cast<const double *>(values);
  // The addresses of the local index and of the sense parameter serve as one-element arrays for
  // the duration of the call.
  if (count == 1) {
    int index = list ? list[0] : first;
    return chgbounds(model, 1, &index, v, &sense);
  }
  // Zero and negative counts are passed on unresolved, without senses, leaving their handling to
  // chgbounds.
  if (count <= 0) return chgbounds(model, count, list, v, nullptr);
  Env *env = model->env;
  char *senses = envalloc<char>(env, static_cast<size_t>(count));
  // An index array is built only for a range; ind stays null when the caller supplied a list.
  int *ind = list ? nullptr : envalloc<int>(env, static_cast<size_t>(count));
  // A null ind is a failure only when there is no list. Both buffers are released here because
  // either one may have been obtained.
  if (!senses || (!list && !ind)) {
    envfree(env, senses);
    envfree(env, ind);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // For first 5, count 3 and sense '>', this builds indices 5, 6, 7 and three '>' characters.
  for (int k = 0; k < count; k++) {
    senses[k] = sense;
    if (ind) ind[k] = first + k;
  }
  int rc = chgbounds(model, count, list ? list : ind, v, senses);
  envfree(env, senses);
  envfree(env, ind);
  return rc;
}

// The sense '>' marks the values as lower bounds; setubattr differs only in passing '<'.
int setlbattr(Model *model, int first, int count, const int *list, const void *values) {
  return setboundattr(model, first, count, list, values, '>');
}

int setubattr(Model *model, int first, int count, const int *list, const void *values) {
  return setboundattr(model, first, count, list, values, '<');
}

int setvtypeattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvtype(model, first, count, list, static_cast<const char *>(values));
}

int setvarnameattr(Model *model, int first, int count, const int *list, const void *values) {
  if (ignorenames(model)) return 0;
  return chgvarname(model, first, count, list, static_cast<const char *const *>(values));
}

int setvtagattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvtag(model, first, count, list, static_cast<const char *const *>(values));
}

int setvarhintvalattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvardblarray(model, VF_HINTVAL, first, count, list, static_cast<const double *>(values));
}

int setbranchpriorityattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_BRANCHPRI, first, count, list, static_cast<const int *>(values));
}

int setpartitionattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_PARTITION, first, count, list, static_cast<const int *>(values));
}

int setvarhintpriattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_HINTPRI, first, count, list, static_cast<const int *>(values));
}

int setpoolignoreattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_POOLIGNORE, first, count, list, static_cast<const int *>(values));
}

int setiislbforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_IISLBFORCE, first, count, list, static_cast<const int *>(values));
}

int setiisubforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgvarintarray(model, VF_IISUBFORCE, first, count, list, static_cast<const int *>(values));
}

int setrhsattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgrhs(model, first, count, list, static_cast<const double *>(values));
}

int setsenseattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgsense(model, first, count, list, static_cast<const char *>(values));
}

int setconstrnameattr(Model *model, int first, int count, const int *list, const void *values) {
  if (ignorenames(model)) return 0;
  return chgconstrname(model, first, count, list, static_cast<const char *const *>(values));
}

int setctagattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgctag(model, first, count, list, static_cast<const char *const *>(values));
}

int setlazyattr(Model *model, int first, int count, const int *list, const void *values) {
  return chglazy(model, first, count, list, static_cast<const int *>(values));
}

int setiisconstrforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgiisconstrforce(model, CF_IISFORCE, first, count, list, static_cast<const int *>(values));
}

}  // namespace tvk
