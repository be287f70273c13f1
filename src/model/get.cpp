// The typed attribute calls: each resolves the name in the model's
// attribute index, checks the request against the entry, and then copies
// from the entry's bound storage or calls its statistics function, getter
// or setter. Sets only hand the values to the setter, which queues them.
#include "model/get.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/qconstr.h"
#include "remote/async.h"
#include "remote/remoteattr.h"
#include "runtime/export.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// How a call addresses the elements of an array attribute.
enum Form { FORM_ELEMENT, FORM_RANGE, FORM_LIST };

// The undefined marker of double attributes held in storage.
constexpr double UNDEFINED = 1e101;

// The size decides how many bytes a read copies for one element. A string element is its char
// pointer, so reading one copies the pointer and not the characters.
size_t elemsize(int type) {
  switch (type) {
    case ATTR_CHAR: return 1;
    case ATTR_INT: return sizeof(int32_t);
    case ATTR_DBL: return sizeof(double);
    default: return sizeof(char *);
  }
}

// The array a bound array entry addresses; null when unbound or when the
// record has not allocated it.
char *boundarray(const AttrEntry *e) { return e->value ? *static_cast<char *const *>(e->value) : nullptr; }

// Messages name what the host asked for; a missing name prints empty.
const char *shown(const char *name) { return name ? name : ""; }

// Returns the code it was given, so a check can record its message and leave in one return
// statement. A null name is printed as empty text.
int fail(Model *model, int code, const char *fmt, const char *name) {
  setmodelerror(model, code, 1, fmt, shown(name));
  return code;
}

// Ends a failed read with the generic text under the code the caller already has. It often runs
// after fail has recorded a more specific reason for the same failure.
void closeget(Model *model, int rc, const char *name) {
  setmodelerror(model, rc, 0, "Unable to retrieve attribute '%s'", shown(name));
}

void closeset(Model *model, int rc, const char *name) {
  setmodelerror(model, rc, 0, "Unable to set attribute '%s'", shown(name));
}

// The entry of a name; the index is made on first use.
int lookup(Model *model, const char *name, AttrEntry **out) {
  *out = nullptr;
  // A null name stops here, before the index is built or searched.
  if (!name) return fail(model, TVK_ERROR_NULL_ARGUMENT, "NULL 'attrname' argument supplied", name);
  // A nonzero result of the build is reported as out of memory. Once attrindex is set, later
  // lookups go straight to the search.
  if (!model->attrindex && buildattrindex(model))
    return fail(model, TVK_ERROR_OUT_OF_MEMORY, "Out of memory", name);
  *out = attrentry(model, findattr(model, name));
  // A name without an entry shows up as null here, whatever findattr returned for it.
  if (!*out) return fail(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  return 0;
}

// The attribute check of checkattr, for callers that validated the model.
int checkentry(Model *model, const char *name, int type, int shape, int forset, AttrEntry **out) {
  // The entry stays in a local until every check has passed, so a refused request leaves the
  // caller's *out as it was.
  AttrEntry *e = nullptr;
  int rc = lookup(model, name, &e);
  if (rc) return rc;
  // A negative type accepts any entry. Type is tested before shape and the settable flag, so a
  // request that is wrong in several ways reports the type. Nothing is converted: an int attribute
  // asked for as a double is refused.
  if (type >= 0 && e->type != type) {
    setmodelerror(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, 1, "Requested %s attribute '%s' is of type %s",
                  attrtypename(type), name, attrtypename(e->type));
    return TVK_ERROR_UNKNOWN_ATTRIBUTE;
  }
  // ATTR_MODEL is the kind with one value for the whole model; every other kind counts as an
  // array.
  if (shape == ATTR_SHAPE_SCALAR && e->kind != ATTR_MODEL)
    return fail(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "You tried to access array attribute '%s' as a scalar", name);
  if (shape == ATTR_SHAPE_ARRAY && e->kind == ATTR_MODEL)
    return fail(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "You tried to access scalar attribute '%s' as an array", name);
  // Only the value 1 counts as settable; with any other value the set gets the same code as an
  // unknown name.
  if (forset && e->settable != 1)
    return fail(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "Attribute '%s' may not be set", name);
  *out = e;
  return 0;
}

// With UpdateMode on, sets may address variables and constraints that are
// queued but not yet applied.
int64_t setcount(Model *model, int kind, int64_t count) {
  // The pending numvars and numconstrs replace count, they are not added to it. With 10 applied
  // variables and a pending numvars of 12, elements 10 and 11 can already be set. For the other
  // kinds the applied count stands.
  const PendingChanges *pc = model->pending;
  if (!pc || model->env->UpdateMode == 0) return count;
  if (kind == ATTR_VAR && pc->varcap > 0 && pc->numvars > count) return pc->numvars;
  if (kind == ATTR_CONSTR && pc->constrcap > 0 && pc->numconstrs > count) return pc->numconstrs;
  return count;
}

// Returns 0 when the request can be served, else a code. With a list, first is ignored and the
// list must hold len indexes.
int rangefault(Model *model, AttrEntry *e, int forset, int needaccessor, int first, int len, const int *list) {
  int64_t count = attrelementcount(model, e->kind);
  if (count < 0) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, "Attribute '%s' is a scalar", e->name);
  if (forset) count = setcount(model, e->kind, count);
  // A negative length names no elements; refused rather than read as
  // "all elements", which would overrun the caller's array.
  if (len < 0) return fail(model, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute '%s'", e->name);
  // Each index is tested on its own, so order and duplicates do not matter. The first bad one is
  // named in the message, and no element has been copied by then.
  if (list) {
    for (int i = 0; i < len; i++) {
      if (list[i] >= 0 && list[i] < count) continue;
      setmodelerror(model, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "Index %d out of range for attribute '%s'", list[i],
                    e->name);
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
    }
  } else if (first < 0 || static_cast<int64_t>(first) + len > count) {
    // The end is formed in 64 bits, so a first near the int maximum cannot wrap round to a small
    // number. With a count of 5, first 3 and len 2 end at 5 and pass; len 3 ends at 6 and is
    // refused.
    return fail(model, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute '%s'", e->name);
  }
  // A bound array is enough here even for a set. An entry with an array but no setter is turned
  // down later, in arrayset.
  if (!needaccessor || boundarray(e)) return 0;
  // This return records no text of its own; checkattrrange adds the generic one.
  if (forset ? !e->setter : !e->getter) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return 0;
}

// The name must not be null; scalarget and checkentry refuse a null name before this is reached.
// Longer names that begin with the same six letters match as well.
bool isstatusname(const char *name) { return strncasecmp(name, "Status", 6) == 0; }

// The local read of a scalar: bound value, else the statistics function
// and then the bound value, else the getter.
int readscalar(Model *model, const char *name, int type, void *value) {
  int rc = validatemodel(model, 0);
  AttrEntry *e = nullptr;
  if (rc || (rc = checkentry(model, name, type, ATTR_SHAPE_SCALAR, 0, &e))) return rc;
  // The statistics function runs only while no value is bound. It may bind one, which is why
  // e->value is tested again below. A len of -1 with a null list marks a scalar request, here and
  // in the getter call.
  if (!e->value && e->stat && (rc = e->stat(model, 0, -1, nullptr, value))) return rc;
  if (e->value) {
    // The copy size fits because checkentry has matched type with the entry. For a scalar,
    // e->value points to the value itself; for an array entry it points to a pointer to the
    // elements.
    std::memcpy(value, e->value, elemsize(type));
    // The caller's variable already holds the marker at this point, so its content means nothing
    // when this code comes back.
    if (type == ATTR_DBL && *static_cast<double *>(value) == UNDEFINED) return TVK_ERROR_DATA_NOT_AVAILABLE;
    return 0;
  }
  if (!e->getter) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return e->getter(model, 0, 0, -1, nullptr, value);
}

// A scalar of a remote model: strings (and Status of a finished asynchronous
// optimize) from the server, the rest through the attribute cache. Name,
// type and shape are checked here, before any exchange.
int remotescalar(Model *model, const char *name, int type, int state, void *value) {
  AttrEntry *e = nullptr;
  int rc = checkentry(model, name, type, ATTR_SHAPE_SCALAR, 0, &e);
  if (rc) return rc;
  if (type == ATTR_STR || (state == 1 && isstatusname(name))) return remotegetattr(model, name, type, value);
  // A scalar goes through the same cache call as an array read, as first 0 and len 1.
  return getcachedattr(model, name, type, 0, 1, nullptr, value);
}

// Picks the source of a scalar from the state of the asynchronous solve and from whether the model
// is remote, then adds the generic text for a failure past validation.
int scalarget(Model *model, const char *name, int type, void *value) {
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  // The flag is read once, so the branches below judge the same state even if the flag changes
  // meanwhile. isasyncrunning is asked only when the flag is 0.
  int state = atomicget(model->async);
  bool asyncrun = state == 0 && isasyncrunning(model);
  // An old error is dropped only when neither test finds an asynchronous run; otherwise the
  // environment's error state is left alone.
  if (state == 0 && !asyncrun) clearerror(model->env);
  if (!value) {
    rc = fail(model, TVK_ERROR_NULL_ARGUMENT, "NULL 'value' argument supplied", name);
  } else if (!name) {
    // Has to precede the next branch, where isstatusname reads the name.
    rc = fail(model, TVK_ERROR_NULL_ARGUMENT, "NULL 'attrname' argument supplied", name);
  } else if (state == 2 || asyncrun || (state == 1 && !isstatusname(name))) {
    // Until TVKsync only Status is read from the model itself.
    rc = getasyncattr(model, name, type, value);
  } else if (model->remote > 0) {
    rc = remotescalar(model, name, type, state, value);
  } else {
    // Also reached in state 1 for a Status name, so on a local model the status of a finished run
    // can be read before TVKsync.
    rc = readscalar(model, name, type, value);
  }
  if (rc) closeget(model, rc, name);
  return rc;
}

int scalarset(Model *model, const char *name, int type, const void *value) {
  // This runs ahead of validatemodel, so it tests for null and for the tag itself before it reads
  // the optimizing field.
  if (model && model->tag == MODEL_TAG && model->optimizing) {
    closeset(model, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, name);
    return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  int rc = validatemodel(model, 0);
  AttrEntry *e = nullptr;
  if (rc || (rc = checkentry(model, name, type, ATTR_SHAPE_SCALAR, 1, &e))) return rc;
  // Only NaN is refused; infinite values go on to the setter.
  if (type == ATTR_DBL && std::isnan(*static_cast<const double *>(value))) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Double value is Nan.");
    rc = TVK_ERROR_INVALID_ARGUMENT;
  } else if (!e->setter) {
    rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  } else {
    // The scalar form again: first 0, len -1, no list. From the public functions, value points at
    // their own parameter and is good only during this call.
    rc = e->setter(model, 0, -1, nullptr, value);
  }
  if (rc) closeset(model, rc, name);
  return rc;
}

// Copies elements out of a bound array; a range read into the storage
// itself copies nothing.
void copyout(const char *arr, int type, int first, int len, const int *list, void *values) {
  size_t size = elemsize(type);
  char *out = static_cast<char *>(values);
  // The output is packed in list order: list {4, 1} puts element 4 in the first slot and element 1
  // in the second, and a repeated index is copied again. The indexes must have passed
  // checkattrrange, since nothing is tested here.
  if (list) {
    for (int i = 0; i < len; i++) std::memcpy(out + i * size, arr + static_cast<size_t>(list[i]) * size, size);
    return;
  }
  // Widening before the multiplication keeps the byte offset out of int range limits: with
  // doubles, first 300000000 starts at byte 2400000000.
  const char *src = arr + static_cast<size_t>(first) * size;
  // memmove, because the caller's buffer may overlap the bound storage without starting at the
  // same place.
  if (len >= 1 && src != out) std::memmove(out, src, static_cast<size_t>(len) * size);
}

// Records a NULL output only on a model that can carry the message.
int nullvalues(Model *model) {
  if (validatemodel(model, 0) == 0) fail(model, TVK_ERROR_NULL_ARGUMENT, "NULL 'value' argument supplied", nullptr);
  return TVK_ERROR_NULL_ARGUMENT;
}

int arrayget(Model *model, const char *name, int type, int form, int first, int len, const int *list,
             void *values) {
  // Comes before the other checks, so an empty range or list succeeds without a look at the model,
  // the name or the buffer. Element calls pass a len of 1.
  if (form != FORM_ELEMENT && len == 0) return 0;
  if (!values) return nullvalues(model);
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  // Arrays belong to the solve until TVKsync.
  if (atomicget(model->async) != 0) {
    closeget(model, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, name);
    return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  AttrEntry *e = nullptr;
  if ((rc = checkentry(model, name, type, ATTR_SHAPE_ARRAY, 0, &e))) return rc;
  if (model->remote > 0) {
    rc = getcachedattr(model, name, type, first, len, list, values);
    if (rc) closeget(model, rc, name);
    return rc;
  }
  // Default names of quadratic constraints are made for the elements read,
  // so the storage they are read from may not exist before the range check.
  bool qcnames = e == attrentry(model, AR_QCName);
  // Quadratic constraint names are excused from the accessor test because their storage may appear
  // only in the next step. The range is still checked, so makeqcdefaultnames gets indexes that
  // exist.
  if ((rc = checkattrrange(model, e, 0, qcnames ? 0 : 1, first, len, list))) return rc;
  if (qcnames && (rc = makeqcdefaultnames(model, first, len, list))) {
    closeget(model, rc, name);
    return rc;
  }
  // A model that keeps no names has none to read.
  if (qcnames && !boundarray(e)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // When an entry has both a bound array and a getter, the array is used.
  if (const char *arr = boundarray(e)) {
    copyout(arr, type, first, len, list, values);
    return 0;
  }
  // The getter cannot be null here: checkattrrange has refused an entry with neither array nor
  // getter, and quadratic constraint names without an array have already returned.
  rc = e->getter(model, 0, first, len, list, values);
  if (rc) closeget(model, rc, name);
  return rc;
}

// Gives a position in v, or -1 when there is no NaN or n is not positive.
int firstnan(const double *v, int n) {
  for (int i = 0; i < n; i++)
    if (std::isnan(v[i])) return i;
  return -1;
}

// A running optimize refuses even an empty set. Otherwise an empty range or list returns 0 before
// the model is validated, as in arrayget.
int arrayset(Model *model, const char *name, int type, int form, int first, int len, const int *list,
             const void *values) {
  if (model && model->tag == MODEL_TAG && model->optimizing) {
    closeset(model, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, name);
    return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  if (form != FORM_ELEMENT && len == 0) return 0;
  if (!values) return nullvalues(model);
  int rc = validatemodel(model, 0);
  AttrEntry *e = nullptr;
  if (rc || (rc = checkentry(model, name, type, ATTR_SHAPE_ARRAY, 1, &e))) return rc;
  if ((rc = checkattrrange(model, e, 1, 1, first, len, list))) return rc;
  // All values are scanned before the setter runs, so a NaN near the end cannot leave half of a
  // set queued. The number reported is the position in values: with list {7, 9} and values {1,
  // NaN} the message says element 1, not 9.
  int bad = type == ATTR_DBL ? firstnan(static_cast<const double *>(values), len) : -1;
  if (bad >= 0) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan.", bad);
    rc = TVK_ERROR_INVALID_ARGUMENT;
  } else if (!e->setter) {
    // Reached when a bound array let the entry through the accessor check although it has no
    // setter.
    rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  } else {
    rc = e->setter(model, first, len, list, values);
  }
  if (rc) closeset(model, rc, name);
  return rc;
}

// Probes whether the getter can answer, into a value of any type.
bool probe(Model *model, AttrGetter getter, int count) {
  // Room for one value is enough: count is 1 for an array, which asks for element 0, or -1 for a
  // scalar. What the getter writes is thrown away, and only its return code counts.
  union {
    double d;
    int32_t i;
    char c;
    char *s;
  } scratch{};
  return getter(model, 0, 0, count, nullptr, &scratch) == 0;
}

bool arrayavailable(Model *model, const AttrEntry *e) {
  if (boundarray(e) || !e->getter) return true;
  const ProblemData *pd = model->pdata;
  // Without elements there is no element 0 to probe, so the array counts as available. The same
  // goes for constraints below.
  if (e->kind == ATTR_VAR && (!pd || pd->numvars <= 0)) return true;
  if (e->kind == ATTR_CONSTR && (!pd || pd->numconstrs <= 0)) return true;
  return probe(model, e->getter, 1);
}

// Follows the order of readscalar: bound value, statistics function, bound value again, getter.
// The query can therefore do real work, since it runs the statistics function and may leave a
// value bound.
bool scalaravailable(Model *model, const AttrEntry *e) {
  if (e->value) return true;
  if (e->stat) {
    union {
      double d;
      int32_t i;
      char *s;
    } scratch{};
    if (e->stat(model, 0, -1, nullptr, &scratch) != 0) return false;
    if (e->value) return true;
  }
  return e->getter && probe(model, e->getter, -1);
}

// The public handle is the Model pointer under another type. The cast checks nothing, so a null
// handle passes through and validation has to come before any field is used.
Model *M(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

}  // namespace

// The code is used as an index, so ATTR_CHAR to ATTR_STR must stay 0 to 3 in the order of these
// names.
const char *attrtypename(int type) {
  static const char *const names[] = {"char", "int", "double", "string"};
  return type >= ATTR_CHAR && type <= ATTR_STR ? names[type] : "unknown";
}

// The first test takes ATTR_VAR to ATTR_GENCONSTR as one unbroken run of codes, and default stands
// for the last of them. A model without problem data has 0 elements, so a read of any element
// fails the range check.
int attrelementcount(Model *model, int kind) {
  const ProblemData *pd = model->pdata;
  if (kind < ATTR_VAR || kind > ATTR_GENCONSTR) return -1;
  if (!pd) return 0;
  switch (kind) {
    case ATTR_VAR: return pd->numvars;
    case ATTR_CONSTR: return pd->numconstrs;
    case ATTR_SOS: return pd->numsos;
    case ATTR_QCONSTR: return pd->numqconstrs;
    default: return pd->numgenconstrs;
  }
}

int checkattr(Model *model, const char *name, int type, int shape, int forset, AttrEntry **out) {
  *out = nullptr;
  // *out is already null by now and checkentry writes it only on success, so a failure leaves null
  // there.
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  return checkentry(model, name, type, shape, forset, out);
}

int checkattrrange(Model *model, AttrEntry *e, int forset, int needaccessor, int first, int len,
                   const int *list) {
  // rangefault can return a code without a text, as it does for an entry with no accessor. The
  // generic text added here is then the only one from this check.
  int rc = rangefault(model, e, forset, needaccessor, first, len, list);
  if (rc && forset) closeset(model, rc, e->name);
  if (rc && !forset) closeget(model, rc, e->name);
  return rc;
}

// The presence of list picks the form, and first is ignored with one. The buffer must fit type:
// len chars, ints, doubles or char pointers.
int getattrvalues(Model *model, const char *name, int type, int first, int len, const int *list, void *values) {
  if (list) return arrayget(model, name, type, FORM_LIST, 0, len, list, values);
  return arrayget(model, name, type, FORM_RANGE, first, len, nullptr, values);
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKgetattrinfo(TVKmodel *h, const char *name, int *datatypeP, int *elementkindP, int *settableP) {
  Model *model = M(h);
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  // The outputs are reset after the model check but before the lookup: an unknown name leaves -1
  // in them, an invalid model leaves them untouched. Each of the three may be null.
  for (int *p : {datatypeP, elementkindP, settableP})
    if (p) *p = -1;
  AttrEntry *e = nullptr;
  if ((rc = lookup(model, name, &e))) return rc;
  if (datatypeP) *datatypeP = e->type;
  if (elementkindP) *elementkindP = e->kind;
  if (settableP) *settableP = e->settable;
  return 0;
}

// Answers a yes or no instead of an error code, so an invalid model and an unknown name both read
// as not available. On a local model the unknown name still records its message, through lookup.
TVK_API int TVKisattravailable(TVKmodel *h, const char *name) {
  if (TVKcheckmodel(h) != 0) return 0;
  Model *model = M(h);
  if (model->remote > 0) return remoteisattravailable(model, name);
  AttrEntry *e = nullptr;
  if (validatemodel(model, 0) != 0 || lookup(model, name, &e) != 0) return 0;
  return e->kind == ATTR_MODEL ? scalaravailable(model, e) : arrayavailable(model, e);
}

// The typed wrappers pair a C type with its attribute code. The void pointer casts and copy sizes
// further down depend on that pairing, so the two must change together.
TVK_API int TVKgetintattr(TVKmodel *h, const char *name, int *valueP) {
  return scalarget(M(h), name, ATTR_INT, valueP);
}

TVK_API int TVKgetdblattr(TVKmodel *h, const char *name, double *valueP) {
  return scalarget(M(h), name, ATTR_DBL, valueP);
}

// *valueP receives a pointer. For an attribute in bound storage that is the model's own string,
// not a copy made for the caller.
TVK_API int TVKgetstrattr(TVKmodel *h, const char *name, char **valueP) {
  return scalarget(M(h), name, ATTR_STR, valueP);
}

// The address of a parameter is never null, which is why scalarset needs no null test for value.
TVK_API int TVKsetintattr(TVKmodel *h, const char *name, int value) { return scalarset(M(h), name, ATTR_INT, &value); }

TVK_API int TVKsetdblattr(TVKmodel *h, const char *name, double value) {
  return scalarset(M(h), name, ATTR_DBL, &value);
}

// Passes the address of the string pointer, the same layout as a string array with one entry. A
// null string is thus not refused here but handed to the setter.
TVK_API int TVKsetstrattr(TVKmodel *h, const char *name, const char *value) {
  return scalarset(M(h), name, ATTR_STR, &value);
}

// An element call is a range of length 1 that starts at element. On a local model a negative or
// too large element fails the range check.
TVK_API int TVKgetcharattrelement(TVKmodel *h, const char *name, int element, char *valueP) {
  return arrayget(M(h), name, ATTR_CHAR, FORM_ELEMENT, element, 1, nullptr, valueP);
}

TVK_API int TVKgetintattrelement(TVKmodel *h, const char *name, int element, int *valueP) {
  return arrayget(M(h), name, ATTR_INT, FORM_ELEMENT, element, 1, nullptr, valueP);
}

TVK_API int TVKgetdblattrelement(TVKmodel *h, const char *name, int element, double *valueP) {
  return arrayget(M(h), name, ATTR_DBL, FORM_ELEMENT, element, 1, nullptr, valueP);
}

TVK_API int TVKgetstrattrelement(TVKmodel *h, const char *name, int element, char **valueP) {
  return arrayget(M(h), name, ATTR_STR, FORM_ELEMENT, element, 1, nullptr, valueP);
}

// value lives only in this call's frame, so the setter has to take what it needs before it
// returns. The other element sets work the same way.
TVK_API int TVKsetcharattrelement(TVKmodel *h, const char *name, int element, char value) {
  return arrayset(M(h), name, ATTR_CHAR, FORM_ELEMENT, element, 1, nullptr, &value);
}

TVK_API int TVKsetintattrelement(TVKmodel *h, const char *name, int element, int value) {
  return arrayset(M(h), name, ATTR_INT, FORM_ELEMENT, element, 1, nullptr, &value);
}

// A NaN is reported as element 0, its position in the one-value array, whatever element is.
TVK_API int TVKsetdblattrelement(TVKmodel *h, const char *name, int element, double value) {
  return arrayset(M(h), name, ATTR_DBL, FORM_ELEMENT, element, 1, nullptr, &value);
}

TVK_API int TVKsetstrattrelement(TVKmodel *h, const char *name, int element, const char *value) {
  return arrayset(M(h), name, ATTR_STR, FORM_ELEMENT, element, 1, nullptr, &value);
}

// Element first goes to values[0] and element first + len - 1 to values[len - 1].
TVK_API int TVKgetcharattrarray(TVKmodel *h, const char *name, int first, int len, char *values) {
  return arrayget(M(h), name, ATTR_CHAR, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKgetintattrarray(TVKmodel *h, const char *name, int first, int len, int *values) {
  return arrayget(M(h), name, ATTR_INT, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKgetdblattrarray(TVKmodel *h, const char *name, int first, int len, double *values) {
  return arrayget(M(h), name, ATTR_DBL, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKgetstrattrarray(TVKmodel *h, const char *name, int first, int len, char **values) {
  return arrayget(M(h), name, ATTR_STR, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKsetcharattrarray(TVKmodel *h, const char *name, int first, int len, const char *values) {
  return arrayset(M(h), name, ATTR_CHAR, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKsetintattrarray(TVKmodel *h, const char *name, int first, int len, const int *values) {
  return arrayset(M(h), name, ATTR_INT, FORM_RANGE, first, len, nullptr, values);
}

// One NaN anywhere refuses the whole range before the setter is called.
TVK_API int TVKsetdblattrarray(TVKmodel *h, const char *name, int first, int len, const double *values) {
  return arrayset(M(h), name, ATTR_DBL, FORM_RANGE, first, len, nullptr, values);
}

TVK_API int TVKsetstrattrarray(TVKmodel *h, const char *name, int first, int len, char **values) {
  return arrayset(M(h), name, ATTR_STR, FORM_RANGE, first, len, nullptr, values);
}

// The list forms fix first at 0, so a null ind with a positive len is handled as the range 0 to
// len - 1.
TVK_API int TVKgetcharattrlist(TVKmodel *h, const char *name, int len, const int *ind, char *values) {
  return arrayget(M(h), name, ATTR_CHAR, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKgetintattrlist(TVKmodel *h, const char *name, int len, const int *ind, int *values) {
  return arrayget(M(h), name, ATTR_INT, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKgetdblattrlist(TVKmodel *h, const char *name, int len, const int *ind, double *values) {
  return arrayget(M(h), name, ATTR_DBL, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKgetstrattrlist(TVKmodel *h, const char *name, int len, const int *ind, char **values) {
  return arrayget(M(h), name, ATTR_STR, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKsetcharattrlist(TVKmodel *h, const char *name, int len, const int *ind, const char *values) {
  return arrayset(M(h), name, ATTR_CHAR, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKsetintattrlist(TVKmodel *h, const char *name, int len, const int *ind, const int *values) {
  return arrayset(M(h), name, ATTR_INT, FORM_LIST, 0, len, ind, values);
}

// values[i] belongs to element ind[i]. The indexes are checked before the values, so a bad index
// is reported ahead of a NaN.
TVK_API int TVKsetdblattrlist(TVKmodel *h, const char *name, int len, const int *ind, const double *values) {
  return arrayset(M(h), name, ATTR_DBL, FORM_LIST, 0, len, ind, values);
}

TVK_API int TVKsetstrattrlist(TVKmodel *h, const char *name, int len, const int *ind, char **values) {
  return arrayset(M(h), name, ATTR_STR, FORM_LIST, 0, len, ind, values);
}
