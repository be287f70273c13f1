// The queued changes of a multi-objective model: the pending record, the
// number of objectives, and the coefficients, scalars and names of the
// objective ObjNumber selects. The model update installs them.
#include "solve/objnchg.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"

namespace tvk {

namespace {

// Lies above the 1e100 that clip lets through, so no value from a setter can be mistaken for it.
// The update installs a scalar only when it is at most 1e100.
constexpr double UNCHANGED = 1e101;         // pending rows and double scalars
constexpr int32_t PRIORITY_UNCHANGED = 2000000001;
// Bounds both the number of objectives and the magnitude of a priority, which keeps real
// priorities one short of PRIORITY_UNCHANGED.
constexpr int32_t MAX_COUNT = 2000000000;

int storedobjs(const Model *model) { return model->pdata ? model->pdata->numobj : 0; }

// Every variable the model has or has queued.
int pendingcols(const Model *model) {
  int n = model->pdata ? model->pdata->numvars : 0;
  const PendingChanges *pc = model->pending;
  return pc && pc->numvars > n ? pc->numvars : n;
}

// A setter that fails passes the whole pending record to clearpendingchanges, not just its own
// objective, and hands rc back so that the caller can return in one statement. Pointers into the
// multi-objective record must not be used afterwards.
int drop(Model *model, int rc) {
  clearpendingchanges(model->env, model->pending);
  return rc;
}

double clip(double v) { return v > 1e100 ? 1e100 : (v < -1e100 ? -1e100 : v); }

// Slots [p->capacity, want) with the values a new objective starts from.
int growslots(Env *env, PendingMultiObj *p, int want) {
  auto n = static_cast<size_t>(want);
  if (!envresize(env, &p->changed, n) || !envresize(env, &p->con, n) || !envresize(env, &p->weight, n) ||
      !envresize(env, &p->reltol, n) || !envresize(env, &p->abstol, n) || !envresize(env, &p->priority, n) ||
      !envresize(env, &p->names, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Capacity is raised only once every array has been resized, so after a failure partway the next
  // call still starts from the old capacity.
  for (int i = p->capacity; i < want; i++) {
    p->changed[i] = 0;
    p->con[i] = 0.0;
    p->weight[i] = 1.0;
    p->reltol[i] = 0.0;
    p->abstol[i] = 1e-6;
    p->priority[i] = 0;
    p->names[i] = nullptr;
  }
  p->capacity = want;
  return 0;
}

// The first touch of an objective marks all its scalars unchanged, so
// that only the ones a setter stores are installed.
void touch(PendingMultiObj *p, int k) {
  // A later touch must not reset the slot, or a weight queued earlier would be lost when the
  // priority is set.
  if (p->changed[k]) return;
  p->con[k] = p->weight[k] = p->reltol[k] = p->abstol[k] = UNCHANGED;
  p->priority[k] = PRIORITY_UNCHANGED;
  p->changed[k] = 1;
}

// Opens the record for a setter and touches the objective ObjNumber
// selects, which the attribute layer has checked against the queued count.
int opentouched(Model *model, int *k) {
  // Passing -1 keeps the count already queued, or takes the stored count when the record is new.
  int rc = openmultiobjpending(model, -1);
  if (rc) return drop(model, rc);
  PendingMultiObj *p = model->pending->multiobj;
  *k = model->env->ObjNumber;
  if (*k < 0 || *k >= p->count) {
    setmodelerror(model, TVK_ERROR_VALUE_OUT_OF_RANGE, 1,
                  "Value of parameter ObjNumber is larger than the number of objectives");
    return drop(model, TVK_ERROR_VALUE_OUT_OF_RANGE);
  }
  touch(p, *k);
  return 0;
}

// Stores one scalar through a member pointer. The record is read again after opentouched, which
// may just have created it. Setting only the weight to 2 leaves con at 1e101, so the update keeps
// the old constant.
template <class T> int setscalar(Model *model, T *PendingMultiObj::*field, T value) {
  int k = 0;
  int rc = opentouched(model, &k);
  if (!rc) (model->pending->multiobj->*field)[k] = value;
  return rc;
}

// Clipping on both sides also protects countobjpriorities, which uses -2000000001 for "none
// found". An input of 2147483647 becomes 2000000000.
int clippriority(int v) { return v > MAX_COUNT ? MAX_COUNT : (v < -MAX_COUNT ? -MAX_COUNT : v); }

}  // namespace

// Creates or widens the queued record. The count argument becomes p->count only in a new record;
// in an existing one it merely reserves scalar slots, and setnumobj changes the count itself.
int openmultiobjpending(Model *model, int count) {
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  int want = count < 0 ? storedobjs(model) : count;
  int cols = pendingcols(model);
  PendingMultiObj *p = pc->multiobj;
  if (!p) {
    if (!(p = envzalloc<PendingMultiObj>(env, 1))) return TVK_ERROR_OUT_OF_MEMORY;
    pc->multiobj = p;
    p->count = want;
    p->collen = cols;
  }
  if (!p->rows && (rc = arraysetnew(env, &p->rows, p->collen, p->count, UNCHANGED))) {
    freemultiobjpending(env, &pc->multiobj);
    return rc;
  }
  // The slots must also cover objectives that are queued but not yet stored: with 2 stored and 5
  // queued, a call with -1 still needs 5.
  if (want < p->count) want = p->count;
  if (p->capacity < want && (rc = growslots(env, p, want))) return rc;
  if (p->rows->nrows < p->count && (rc = arraysetresizerows(env, p->rows, p->count))) return rc;
  // Variables may have been queued since the record was opened. collen changes only after the
  // resize succeeds, so it never promises more columns than the rows have.
  if (p->count > 0 && p->collen < cols) {
    // Past 2e9 / 1.2 columns the rows take the largest length at once.
    int len = 1.2 * p->collen > 2e9 ? MAX_COUNT : cols;
    if ((rc = arraysetresize(env, p->rows, len))) return rc;
    p->collen = len;
  }
  return 0;
}

void freemultiobjpending(Env *env, PendingMultiObj **pp) {
  if (!pp || !*pp) return;
  PendingMultiObj *p = *pp;
  arraysetfree(env, &p->rows);
  // The names themselves live in the model's name store.
  envfree(env, p->changed);
  envfree(env, p->con);
  envfree(env, p->weight);
  envfree(env, p->reltol);
  envfree(env, p->abstol);
  envfree(env, p->priority);
  envfree(env, p->names);
  envfreep(env, pp);
}

int setnumobj(Model *model, int number) {
  Env *env = model->env;
  if (number < 0) {
    logprintf(env, "Setting attribute NumObj to a negative number, ignored\n");
    return 0;
  }
  if (number > MAX_COUNT) {
    logprintf(env, "Setting attribute NumObj to a too big number %d, ignore\n", number);
    return 0;
  }
  int rc = openmultiobjpending(model, number);
  if (rc) return drop(model, rc);
  PendingMultiObj *p = model->pending->multiobj;
  // True for a record just created with this count as well as for an unchanged count.
  if (p->count == number) return 0;
  if ((rc = arraysetresizerows(env, p->rows, number))) return drop(model, rc);
  // Runs only when shrinking. Going from 5 to 3 unmarks slots 3 and 4, so growing back to 5 does
  // not install their old scalars or names.
  for (int i = number; i < p->count; i++) {
    p->changed[i] = 0;
    p->names[i] = nullptr;
  }
  p->count = number;
  return 0;
}

int clearobjncoefs(Model *model) {
  int rc = openmultiobjpending(model, -1);
  if (rc) return drop(model, rc);
  Env *env = model->env;
  PendingMultiObj *p = model->pending->multiobj;
  int k = env->ObjNumber;
  if (k < 0 || k >= p->count) return 0;
  // The emptied row reads as UNCHANGED, which means "keep the stored value", so coefficients the
  // model already holds need explicit zeros below. Stored entries in columns 1 and 4 get zeros
  // there and nowhere else.
  if ((rc = arraysetsetrow(env, p->rows, k, 0, nullptr, nullptr))) return drop(model, rc);
  bool remote = model->remote > 0;
  // An objective without a stored row has nothing to cancel.
  if (!remote && (k >= storedobjs(model) || !model->pdata->objn)) return 0;
  int stored = 0;
  const int *ind = nullptr;
  if (!remote) {
    int *si = nullptr;
    if ((rc = arraysetgetrow(env, model->pdata->objn, k, &stored, &si, nullptr))) return drop(model, rc);
    ind = si;
  }
  double *dense = nullptr;
  if ((rc = arraysetopenrow(env, p->rows, k, 1, &dense))) return drop(model, rc);
  if (remote) {
    // The stored row is on the server.
    for (int j = 0; j < p->collen; j++) dense[j] = 0.0;
  } else {
    for (int e = 0; e < stored; e++)
      if (ind[e] < p->collen) dense[ind[e]] = 0.0;
  }
  arraysetcloserow(p->rows, &dense);
  return 0;
}

int chgobjn(Model *model, int first, int count, const int *list, const double *values) {
  int k = 0;
  int rc = opentouched(model, &k);
  if (rc) return rc;
  Env *env = model->env;
  PendingMultiObj *p = model->pending->multiobj;
  // A negative count means every column, so values must then hold collen entries.
  if (count < 0) {
    first = 0;
    count = p->collen;
    list = nullptr;
  }
  // Every index is checked before the row is opened, so no error return can leave it open or half
  // written.
  for (int i = 0; i < count; i++) {
    int j = list ? list[i] : first + i;
    if (j < 0 || j >= p->collen) {
      seterror(env, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "%s", errorcodetext(TVK_ERROR_INDEX_OUT_OF_RANGE));
      return drop(model, TVK_ERROR_INDEX_OUT_OF_RANGE);
    }
  }
  double *dense = nullptr;
  if ((rc = arraysetopenrow(env, p->rows, k, 1, &dense))) return drop(model, rc);
  // On an objective the update creates, a zero is what an untouched entry
  // becomes anyway; objective 0 is the model's objective and takes it.
  bool fresh = k != 0 && k >= storedobjs(model);
  for (int i = 0; i < count; i++) {
    int j = list ? list[i] : first + i;
    double v = clip(values[i]);
    // The UNCHANGED test matters: if 5 was queued for this column earlier, the zero has to
    // overwrite it.
    if (v == 0.0 && fresh && dense[j] == UNCHANGED) continue;
    dense[j] = v;
  }
  arraysetcloserow(p->rows, &dense);
  return 0;
}

int chgobjncon(Model *model, double value) { return setscalar(model, &PendingMultiObj::con, clip(value)); }

int chgobjnweight(Model *model, double value) { return setscalar(model, &PendingMultiObj::weight, clip(value)); }

int chgobjnpriority(Model *model, int value) {
  return setscalar(model, &PendingMultiObj::priority, static_cast<int32_t>(clippriority(value)));
}

int chgobjnreltol(Model *model, double value) { return setscalar(model, &PendingMultiObj::reltol, clip(value)); }

int chgobjnabstol(Model *model, double value) { return setscalar(model, &PendingMultiObj::abstol, clip(value)); }

int chgobjnname(Model *model, const char *name) {
  ProblemData *pd = model->pdata;
  if (!pd || !pd->namearena) return 0;
  // Checked before the record is opened, so a rejected name leaves the queued changes alone.
  if (int rc = checknamelength(model, name)) return rc;
  int k = 0;
  int rc = opentouched(model, &k);
  if (rc) return rc;
  // A null name is stored as an empty string, not as a null pointer, because the update takes a
  // null pointer to mean that no name was queued.
  size_t len = name ? std::strlen(name) : 0;
  auto *copy = static_cast<char *>(arenaalloc(model->env, pd->namearena, len + 1));
  if (!copy) return drop(model, TVK_ERROR_OUT_OF_MEMORY);
  if (len) std::memcpy(copy, name, len);
  copy[len] = '\0';
  model->pending->multiobj->names[k] = copy;
  return 0;
}

}  // namespace tvk
