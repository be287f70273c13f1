// Deletion marks and coefficient changes: TVKdelvars, TVKdelconstrs,
// TVKdelsos, TVKdelqconstrs, TVKdelgenconstrs, TVKdelq, TVKchgcoeffs and
// TVKXchgcoeffs. Nothing is removed or written here; the update does that.
#include "model/delete.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "model/inputcheck.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/qconstr.h"
#include "model/sos.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

// 2^63 is exact as a double, whereas INT64_MAX is not, so range checks on doubles compare against
// this.
constexpr double TWO63 = 9223372036854775808.0;

// The kinds marked through a flag array in a change record. SOS and general constraints have
// marking routines of their own and go through delthrough.
enum class Element { Constr, Var, QConstr };

// The flag array and index range of one element kind, prepared for marks.
int openmarks(Model *model, Element kind, int32_t **flags, int *limit) {
  // The record must be open before model->pending is read, since it may not exist until then.
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  switch (kind) {
    case Element::Constr:
      // The limit is the record's own count, not that of the problem data. The outputs are set
      // even when the flags could not be made, so the caller must test the code before using them.
      rc = initpendingconstrflags(env, pc);
      *flags = pc->constrflags;
      *limit = pc->numconstrs;
      return rc;
    case Element::Var:
      rc = initpendingvarflags(env, pc);
      *flags = pc->varflags;
      *limit = pc->numvars;
      return rc;
    case Element::QConstr: {
      PendingQConstrs *q = nullptr;
      rc = openqconstrchanges(model, &q);
      if (rc) return rc;
      *flags = q->chgflags;
      *limit = q->chglen;
      return 0;
    }
  }
  return 0;
}

int markdeletions(Model *model, Element kind, int numdel, const int *ind) {
  if (numdel >= 1 && !ind) return TVK_ERROR_NULL_ARGUMENT;
  int32_t *flags = nullptr;
  int limit = 0;
  int rc = openmarks(model, kind, &flags, &limit);
  // An empty or negative count still opens the change record but marks nothing.
  if (rc || numdel < 1) return rc;
  for (int k = 0; k < numdel; k++) {
    // Indices are checked as they are marked, so those before a bad one stay flagged here.
    // delelements then discards the whole record through failchange.
    if (ind[k] < 0 || ind[k] >= limit) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    // Setting one bit keeps the other flags of the element and makes a repeated index harmless.
    flags[ind[k]] |= 0x1;
  }
  return 0;
}

int delelements(TVKmodel *handle, Element kind, int numdel, const int *ind, const char *text) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  if (!rc) rc = markdeletions(model, kind, numdel, ind);
  return rc ? failchange(model, rc, text) : 0;
}

// Deletions that go through an internal routine of their own, which is
// not reached without anything to delete.
int delthrough(TVKmodel *handle, int numdel, const int *ind, const char *text, int (*mark)(Model *, int, const int *)) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  if (!rc && numdel >= 1 && !ind) rc = TVK_ERROR_NULL_ARGUMENT;
  // Requiring at least one element also keeps the internal count of -1, which means all, out of
  // reach of the exported calls.
  if (!rc && numdel >= 1) rc = mark(model, numdel, ind);
  return rc ? failchange(model, rc, text) : 0;
}

// Room for count + add triples: 1.1 x count + add + 1000, computed in
// double precision and held below 2^63.
int growcoefs(Env *env, PendingTriplets *t, int64_t add) {
  // Added as unsigned, because the sum of two large non-negative 64-bit counts can pass INT64_MAX.
  uint64_t need = static_cast<uint64_t>(t->count) + static_cast<uint64_t>(add);
  if (need <= static_cast<uint64_t>(t->capacity)) return 0;
  // With 2000 triples held, room for 3000 and 1500 to add, 3500 do not fit, so the new room is
  // 2200 + 1500 + 1000 = 4700.
  double want = 1.1 * static_cast<double>(t->count) + static_cast<double>(add) + 1000;
  int64_t room;
  // Converting a double of 2^63 or more to int64_t is undefined, so the room is capped instead,
  // provided the real need still fits.
  if (want >= TWO63) {
    if (need >= static_cast<uint64_t>(INT64_MAX)) return TVK_ERROR_OUT_OF_MEMORY;
    room = INT64_MAX;
  } else {
    room = static_cast<int64_t>(want);
  }
  size_t n = static_cast<size_t>(room);
  if (!envresize(env, &t->first, n) || !envresize(env, &t->second, n) || !envresize(env, &t->val, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Recorded only after all three arrays have grown. If one resize fails, the capacity still shows
  // the old size.
  t->capacity = room;
  return 0;
}

// Checks the whole input before storing a triple, so a bad index or value never leaves part of the
// list queued.
int queuecoefs(Model *model, int64_t numchgs, const int *cind, const int *vind, const double *val) {
  if (!cind || !vind || !val) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = model->env;
  if (checkdblarraylong(env, numchgs, val)) return TVK_ERROR_INVALID_ARGUMENT;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  for (int64_t k = 0; k < numchgs; k++)
    if (cind[k] < 0 || cind[k] >= pc->numconstrs || vind[k] < 0 || vind[k] >= pc->numvars)
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (!pc->coefs) {
    // Keeps the sum on the next line from overflowing.
    if (numchgs > INT64_MAX - 1000) return TVK_ERROR_OUT_OF_MEMORY;
    if (!(pc->coefs = newpendingtriplets(env, numchgs + 1000))) return TVK_ERROR_OUT_OF_MEMORY;
  }
  PendingTriplets *t = pc->coefs;
  if ((rc = growcoefs(env, t, numchgs))) return rc;
  // The variable goes first and the constraint second, the reverse of the argument order. Repeated
  // positions are appended as they come, not merged.
  for (int64_t k = 0; k < numchgs; k++) {
    t->first[t->count + k] = vind[k];
    t->second[t->count + k] = cind[k];
    t->val[t->count + k] = val[k];
  }
  // The count moves only after the triples are in place; until then the loop uses it as the base
  // offset.
  t->count += numchgs;
  return 0;
}

}  // namespace

int failchange(Model *model, int rc, const char *text) {
  // The environment and the pending record may be touched only if the handle passes this check;
  // otherwise the code is returned with nothing recorded.
  if (validatemodel(model, 0) != 0) return rc;
  Env *env = model->env;
  setmodelerror(model, rc, 0, "%s", text);
  seterrortext(env, rc);
  clearpendingchanges(env, model->pending);
  return rc;
}

int checkchangecall(Model *model) {
  // The first check only establishes that the environment can be used for clearing the old error.
  // The second comes after the clearing, so a message it records is kept.
  int rc = validatemodel(model, 0);
  if (rc) return rc;
  clearerror(model->env);
  rc = validatemodel(model, 1);
  return rc ? rc : checkmodelbusy(model);
}

int ensurevarmarks(Env *env, PendingChanges *pc) {
  if (pc->varmarks) return 0;
  // At least one entry is requested, so null means out of memory even at capacity 0.
  pc->varmarks = envzalloc<int32_t>(env, static_cast<size_t>(std::max(pc->varcap, 1)));
  return pc->varmarks ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

int delsosinternal(Model *model, int count, const int *ind) {
  // The range comes from the problem data, so an SOS queued since the last update cannot be marked
  // here.
  int n = model->pdata ? model->pdata->numsos : 0;
  PendingSos *q = nullptr;
  int rc = opensoschanges(model, &q);
  if (rc) return rc;
  // The marks are made once and kept, so those of several calls add up until the record is
  // cleared.
  if (!q->delmarks && !(q->delmarks = envzalloc<int32_t>(model->env, static_cast<size_t>(std::max(n, 1)))))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (count == -1) {
    std::fill(q->delmarks, q->delmarks + n, 1);
    return 0;
  }
  // Any other count below 1 skips the loop and succeeds without marking.
  for (int k = 0; k < count; k++) {
    if (ind[k] < 0 || ind[k] >= n) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    q->delmarks[ind[k]] = 1;
  }
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKdelconstrs(TVKmodel *model, int numdel, const int *ind) {
  return delelements(model, Element::Constr, numdel, ind, "Problem deleting constraint");
}

TVK_API int TVKdelvars(TVKmodel *model, int numdel, const int *ind) {
  return delelements(model, Element::Var, numdel, ind, "Problem deleting variable");
}

TVK_API int TVKdelqconstrs(TVKmodel *model, int numdel, const int *ind) {
  return delelements(model, Element::QConstr, numdel, ind, "Problem deleting quadratic constraint");
}

TVK_API int TVKdelsos(TVKmodel *model, int numdel, const int *ind) {
  return delthrough(model, numdel, ind, "Problem deleting sos", delsosinternal);
}

TVK_API int TVKdelgenconstrs(TVKmodel *model, int numdel, const int *ind) {
  return delthrough(model, numdel, ind, "Problem deleting general constraints", delgenconstrsinternal);
}

TVK_API int TVKdelq(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  if (!rc) rc = openpendingchanges(model);
  if (rc) return failchange(model, rc, "Problem deleting Q matrix");
  // Terms queued before this call go with the old objective; later ones stay.
  PendingChanges *pc = model->pending;
  pc->dropq = 1;
  // Only the count is reset; the list itself stays in the record for terms queued afterwards.
  if (pc->qterms) pc->qterms->count = 0;
  return 0;
}

TVK_API int TVKXchgcoeffs(TVKmodel *handle, int64_t numchgs, const int *cind, const int *vind, const double *val) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  // An empty change succeeds only after the handle check, so an unusable or busy model is still
  // reported. A negative count fails and drops the queued changes.
  if (!rc && numchgs == 0) return 0;
  if (!rc && numchgs < 0) rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (!rc) rc = queuecoefs(model, numchgs, cind, vind, val);
  return rc ? failchange(model, rc, "Problem changing coefficient") : 0;
}

TVK_API int TVKchgcoeffs(TVKmodel *model, int numchgs, const int *cind, const int *vind, const double *val) {
  // Returns before the handle is looked at, so a count of zero or less succeeds with any model
  // pointer, unlike the 64-bit call.
  if (numchgs <= 0) return 0;
  return TVKXchgcoeffs(model, numchgs, cind, vind, val);
}
