/*
 * Rebuilds one nonlinear constraint from an array of untyped argument pointers and appends it to
 * the model's pending list. Slots 0 to 4 are read alike for each accepted type, while the type in
 * slot 1 decides what is read from slot 5 on. The record is created before list room is secured,
 * and a failure of either appends nothing.
 */
#include "nonlinear/nlreplay.h"

#include <cstdint>

#include "env/errors.h"
#include "model/model.h"
#include "model/pending.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

template <class T> T value(const void *p) { return *static_cast<const T *>(p); }

bool hasparam(int type) { return type == FT_EXPA || type == FT_LOGA || type == FT_POW || type == FT_SIGNPOW; }

// The pending list with room for one more record: replayed models tend to
// bring many, so a new list starts with room for 128 and grows by a fifth.
int roomforone(Model *model, PendingNlConstrs **out) {
  if (int rc = openpendingchanges(model)) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  if (!pc->nlconstrs) {
    PendingNlConstrs *list = envzalloc<PendingNlConstrs>(env, 1);
    if (!list) return TVK_ERROR_OUT_OF_MEMORY;
    list->items = envzalloc<NlConstr *>(env, 128);
    if (!list->items) {
      envfreearray(env, list);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    list->capacity = 128;
    // Attached only after both allocations succeed, so the pending changes never hold a list
    // without its items array.
    pc->nlconstrs = list;
  }
  PendingNlConstrs *list = pc->nlconstrs;
  if (list->count >= list->capacity) {
    // The + 1 outweighs the truncation, so even a tiny capacity grows; 128 becomes 154, then 185.
    int cap = static_cast<int>(1.2 * list->capacity) + 1;
    if (!envresize(env, &list->items, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int k = list->capacity; k < cap; ++k) list->items[k] = nullptr;
    list->capacity = cap;
  }
  *out = list;
  return 0;
}

}  // namespace

int replaynlconstr(Model *model, const void *const *args) {
  Env *env = model->env;
  int type = value<int32_t>(args[1]);
  NlConstrArgs a;
  if (type == NLTYPE_EXPR) {
    a.n = value<int32_t>(args[5]);
    a.opcode = static_cast<const int32_t *>(args[6]);
    a.parent = static_cast<const int32_t *>(args[7]);
    a.data = static_cast<const double *>(args[8]);
  } else if (type == FT_POLY) {
    a.n = value<int32_t>(args[5]);
    a.coefs = static_cast<const double *>(args[6]);
  } else if (hasparam(type)) {
    a.a = value<double>(args[5]);
  } else if (type < FT_POLY || type > NLTYPE_MAXFUNC) {
    // Nothing has been allocated yet, so this return has nothing to release.
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  NlConstr *rec = nullptr;
  int rc = createnlconstr(env, &rec, static_cast<const char *>(args[0]), type, value<char>(args[2]),
                          value<int32_t>(args[3]), value<int32_t>(args[4]), a);
  PendingNlConstrs *list = nullptr;
  if (!rc) rc = roomforone(model, &list);
  // The record may already exist when roomforone fails, so it is released here.
  if (rc) {
    freenlconstr(env, &rec);
    return rc;
  }
  // roomforone left count below capacity, so this slot exists; the list now holds the record.
  list->items[list->count++] = rec;
  return 0;
}

}  // namespace tvk
