// The attribute table, the environment's attribute-name map and each
// model's attribute index: one entry per table row with its type, kind,
// flags, access functions and the storage its value is bound to.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct StrMap;

enum AttrType : int32_t { ATTR_CHAR = 0, ATTR_INT = 1, ATTR_DBL = 2, ATTR_STR = 3 };

// Element kind; every kind but ATTR_MODEL makes an array attribute.
enum AttrKind : int32_t {
  ATTR_MODEL = 0,
  ATTR_VAR = 1,
  ATTR_CONSTR = 2,
  ATTR_SOS = 3,
  ATTR_QCONSTR = 4,
  ATTR_GENCONSTR = 5,
};

// Getter: (model, reserved (always 0, ignored), first, count, index list or
// null, output). A null list means first .. first + count - 1; count -1
// means all elements. A scalar read passes 0, -1 and no list.
using AttrGetter = int (*)(Model *model, int reserved, int first, int count, const int *list, void *out);
// Setter: (model, first, count, index list or null, values); a scalar write
// passes 0, -1, no list and the address of the one value.
using AttrSetter = int (*)(Model *model, int first, int count, const int *list, const void *values);
// Statistics function: computes a group of attributes and binds what it can
// answer; the arguments after the model (0, -1, null, output) are ignored.
using AttrStatFn = int (*)(Model *model, int first, int count, const int *list, void *out);

struct AttrRow {
  const char *name;
  int32_t type;
  int32_t kind;
  AttrStatFn stat;
  AttrGetter getter;
  AttrSetter setter;
  int32_t settable;  // 1 exactly for rows with a setter
  int32_t result;    // 1 when bound into a solution or statistics record
};

// attrinit: the rows in public order, then "End".
extern const AttrRow attrinit[];
extern const int attrinitrows;  // rows before "End"

// Row numbers, named after the attributes.
enum AttrRowId : int32_t {
#define TVK_ATTR(name, type, kind, stat, get, set, settable, result) AR_##name,
#include "env/attrlist.h"
#undef TVK_ATTR
  AR_END
};

struct AttrEntry {
  const char *name;  // the table's static text
  int32_t row;
  int32_t type;
  int32_t kind;
  int32_t settable;
  int32_t result;
  AttrStatFn stat;
  AttrGetter getter;
  AttrSetter setter;
  // Scalars: the address of the value (an int32, a double, or a string's
  // text pointer). Arrays: the address of the field holding the array, so
  // an array the record has not allocated reads as absent. Null: unbound.
  void *value;
  int32_t *length;  // element count of a bound array; null otherwise
};

struct AttrIndex {
  StrMap *map;  // the environment's map, borrowed
  int32_t count;
  AttrEntry *entries;  // entry i is row i
  struct AttrCache *cache;  // owned; values fetched from the server of a remote model
};

int buildattrnamemap(Env *env);
int buildattrindex(Model *model);
void freeattrindex(Model *model);
int findattr(Model *model, const char *name);
// The entry of a row; null without an index or for a row outside it.
AttrEntry *attrentry(Model *model, int row);
// Points an attribute at storage of the caller's (no length); nothing when
// the model has no index or the name is not a table name.
void bindattr(Model *model, const char *name, void *address);
void resetresultattrs(Model *model);
void bindlpresultattrs(Model *model);
void bindbarresultattrs(Model *model);
void bindmipresultattrs(Model *model);
void bindtuneresultattrs(Model *model);
double computemipgap(int sense, double bound, double objective);

// Access functions of the table whose families are still to be built.
int unbuiltattrget(Model *model, int reserved, int first, int count, const int *list, void *out);
int unbuiltattrset(Model *model, int first, int count, const int *list, const void *values);
int coeffstatsfunc(Model *model, int first, int count, const int *list, void *out);
int qualitystatsfunc(Model *model, int first, int count, const int *list, void *out);

}  // namespace tvk
