// The attribute table, the environment's attribute-name map and the
// exported calls that enumerate attributes.
#include <cstring>

#include "env/attributes.h"
#include "env/modelattrs.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "model/attrset.h"
#include "model/gcquery.h"
#include "model/model.h"
#include "model/qconstr.h"
#include "model/sos.h"
#include "model/warmstart.h"
#include "runtime/export.h"
#include "runtime/misc.h"
#include "runtime/stringmap.h"

namespace tvk {

// The rows expand from the same list as the AR_ enum, so a row's position equals its AR_ number.
// Reordering the list changes both together.
const AttrRow attrinit[] = {
#define TVK_ATTR(name, type, kind, stat, get, set, settable, result) \
  {#name, type, kind, stat, get, set, settable, result},
#include "env/attrlist.h"
#undef TVK_ATTR
    {"End", ATTR_INT, ATTR_MODEL, nullptr, nullptr, nullptr, -1, -1},
};

const int attrinitrows = static_cast<int>(sizeof attrinit / sizeof attrinit[0]) - 1;

static_assert(sizeof attrinit / sizeof attrinit[0] == AR_END + 1);

// The new map is filled completely before it replaces the old one, so a failure leaves the
// environment unchanged. Model indexes borrow the map pointer, so this must not run while one
// built from the old map is in use.
int buildattrnamemap(Env *env) {
  StrMap *map = nullptr;
  int rc = strmapnew(env, nextprime(1000), 0, 0, &map);
  if (rc) return rc;
  int count = 0;
  while (std::strcmp(attrinit[count].name, "End") != 0) count++;
  char norm[NAME_BUF];
  for (int i = 0; i < count; i++) {
    normalizename(attrinit[i].name, norm);
    // The stored value is the row number that findattr later returns.
    if ((rc = strmapadd(env, map, norm, i))) {
      strmapfree(env, &map);
      return rc;
    }
  }
  strmapfree(env, &env->attrmaps[0]);
  env->attrmaps[0] = map;
  env->numattrs = count;
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKgetnumattributes(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  // The return value carries the count, so an invalid model is reported as -1 instead of an error
  // code.
  if (validatemodel(model, 1)) return -1;
  return model->env->numattrs;
}

TVK_API int TVKgetattrname(TVKmodel *handle, int index, char **nameP) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = TVK_ERROR_NULL_ARGUMENT;
  if (nameP) {
    *nameP = nullptr;
    rc = validatemodel(model, 1);
    // Valid indices are 0 to numattrs - 1, which keeps the "End" row out of reach.
    if (!rc && (index < 0 || index >= model->env->numattrs)) rc = TVK_ERROR_INVALID_ARGUMENT;
    // The index's entries carry the table's own texts.
    if (!rc) *nameP = const_cast<char *>(attrinit[index].name);
  }
  setmodelerrortext(model, rc);
  return rc;
}
