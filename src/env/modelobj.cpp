// TVKsetobjective and TVKsetobjectiven: one call replaces the model's
// objective, or one objective of a multi-objective model, through the
// ordinary change calls and attribute setters, so that the new objective
// is queued and takes hold at the next model update. A call that fails
// once its arguments are looked at drops every queued change of the
// model, so that nothing of a half-made objective survives.
#include <climits>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/modelutil.h"
#include "env/param.h"
#include "model/inputcheck.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"
#include "torvek_c.h"

namespace tvk {

namespace {

const char *const SET_FAILED = "Problem setting objective";

Model *M(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

// Variables added but not yet applied may be used.
int varcount(const Model *model) {
  int n = model->pdata ? model->pdata->numvars : 0;
  const PendingChanges *pc = model->pending;
  return pc && pc->numvars > n ? pc->numvars : n;
}

// Likewise objectives whose number is queued.
int objcount(const Model *model) {
  int n = model->pdata ? model->pdata->numobj : 0;
  int queued = 0;
  return queuednumobj(model, &queued) && queued > n ? queued : n;
}

// The linear part a host hands in: present when it has entries, every
// index a variable, every value finite.
int checklinear(Model *model, int count, const int *ind, const double *val) {
  if (count > 0 && (!ind || !val)) return TVK_ERROR_NULL_ARGUMENT;
  int c = varcount(model);
  for (int i = 0; i < count; i++) {
    if (ind[i] >= 0 && ind[i] < c) continue;
    setmodelerror(model, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "%s", SET_FAILED);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  return checkdblarray(model->env, count, val);
}

int setobjective(TVKmodel *h, int sense, int numlnz, const int *lind, const double *lval, int numqnz,
                 const int *qrow, const int *qcol, const double *qval, double constant) {
  Model *model = M(h);
  Env *env = model->env;
  int rc = checklinear(model, numlnz, lind, lval);
  if (rc) return rc;
  if (sense == 1 || sense == -1) {
    if ((rc = TVKsetintattr(h, "ModelSense", sense))) return rc;
  } else if (sense != 0) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Invalid objective sense");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  int c = varcount(model);
  auto *dense = envzalloc<double>(env, static_cast<size_t>(c > 0 ? c : 1));
  if (!dense) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(env, dense);
  for (int i = 0; i < numlnz; i++) dense[lind[i]] += lval[i];
  rc = TVKsetdblattrarray(h, "Obj", 0, c, dense);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", constant);
  if (!rc) rc = TVKdelq(h);
  if (!rc && numqnz != 0) rc = TVKaddqpterms(h, numqnz, qrow, qcol, qval);
  return rc;
}

// The entry checks of both calls: a valid model that is not being
// optimised. Nothing is dropped when they fail.
int checkentry(TVKmodel *h) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  rc = checkmodelbusy(M(h));
  if (rc) setmodelerrortext(M(h), rc);
  return rc;
}

int finish(Model *model, int rc) {
  if (rc) clearpendingchanges(model->env, model->pending);
  setmodelerrortext(model, rc);
  return rc;
}

struct ObjN {
  int priority;
  const char *name;
  double weight, abstol, reltol, constant;
};

// The scalars of objective ObjNumber, stopping at the first failure.
int setobjnscalars(TVKmodel *h, const ObjN &o) {
  int rc = TVKsetdblattr(h, "ObjNCon", o.constant);
  if (!rc) rc = TVKsetintattr(h, "ObjNPriority", o.priority);
  if (!rc) rc = TVKsetdblattr(h, "ObjNWeight", o.weight);
  if (!rc) rc = TVKsetdblattr(h, "ObjNAbsTol", o.abstol);
  if (!rc) rc = TVKsetdblattr(h, "ObjNRelTol", o.reltol);
  if (!rc && o.name) rc = TVKsetstrattr(h, "ObjNName", o.name);
  return rc;
}

// Objective 0 is the model's objective: its linear part, constant and
// quadratic terms are cleared first, keeping the sense the model will have.
int clearprimary(TVKmodel *h) {
  const Model *model = M(h);
  const PendingChanges *pc = model->pending;
  int sense = pc && pc->newsense != 0 ? pc->newsense : (model->pdata ? model->pdata->modelsense : 1);
  return TVKsetobjective(h, sense, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0.0);
}

int setobjectiven(TVKmodel *h, int index, int numlnz, const int *lind, const double *lval, const ObjN &o) {
  Model *model = M(h);
  Env *env = model->env;
  int rc = checklinear(model, numlnz, lind, lval);
  if (rc) return rc;
  if (index < 0) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Objective index must be non-negative");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // An index past the largest count is left to setnumobj to refuse; index
  // + 1 must not overflow on the way.
  if (index >= objcount(model) && (rc = setnumobj(model, index < INT_MAX ? index + 1 : INT_MAX))) return rc;
  int n = numlnz > 0 ? numlnz : 0;
  auto *ind = envalloc<int>(env, static_cast<size_t>(n > 0 ? n : 1));
  auto *val = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  EnvGuard gi(env, ind), gv(env, val);
  if (!ind || !val) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) {
    std::memcpy(ind, lind, sizeof(int) * static_cast<size_t>(n));
    std::memcpy(val, lval, sizeof(double) * static_cast<size_t>(n));
  }
  sortmergesparse(&n, ind, val, nullptr, 0, 0.0);
  if ((rc = setintparamenv(env, "ObjNumber", index, 1, 0))) return rc;
  if (index == 0 && (rc = clearprimary(h))) return rc;
  if ((rc = clearobjncoefs(model))) return rc;
  if ((rc = TVKsetdblattrlist(h, "ObjN", n, ind, val))) return rc;
  return setobjnscalars(h, o);
}

}  // namespace

}  // namespace tvk

using namespace tvk;

TVK_API int TVKsetobjective(TVKmodel *model, int sense, int numlnz, const int *lind, const double *lval, int numqnz,
                            const int *qrow, const int *qcol, const double *qval, double constant) {
  int rc = checkentry(model);
  if (rc) return rc;
  rc = setobjective(model, sense, numlnz, lind, lval, numqnz, qrow, qcol, qval, constant);
  return finish(M(model), rc);
}

TVK_API int TVKsetobjectiven(TVKmodel *model, int index, int priority, const char *name, int numlnz,
                             const int *lind, const double *lval, double weight, double abstol, double reltol,
                             double constant) {
  int rc = checkentry(model);
  if (rc) return rc;
  Env *env = M(model)->env;
  int saved = env->ObjNumber;
  rc = setobjectiven(model, index, numlnz, lind, lval, ObjN{priority, name, weight, abstol, reltol, constant});
  // The selection is the host's: it comes back whatever happened. The
  // value goes straight into its slot, as the setter would empty the error
  // text of a failure.
  env->ObjNumber = saved;
  return finish(M(model), rc);
}
