// The update step of multiple objectives: the queued objective count,
// rows, scalars and names move into the problem data, and objective 0
// stays the model's objective.
#include "solve/multiobjupdate.h"

#include <algorithm>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatework.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"

namespace tvk {

namespace {

constexpr int32_t PRIORITY_UNCHANGED = 2000000001;

// The per-objective arrays with room for cap slots; new slots take the
// values of an objective nobody has set.
int growscalars(Env *env, ProblemData *pd, int cap) {
  if (cap <= pd->objncap) return 0;
  auto n = static_cast<size_t>(cap);
  if (!envresize(env, &pd->objncon, n) || !envresize(env, &pd->objnweight, n) ||
      !envresize(env, &pd->objnpriority, n) || !envresize(env, &pd->objnreltol, n) ||
      !envresize(env, &pd->objnabstol, n) || !envresize(env, &pd->objnames, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = pd->objncap; i < cap; i++) {
    pd->objncon[i] = 0.0;
    pd->objnweight[i] = 1.0;
    pd->objnpriority[i] = 0;
    pd->objnreltol[i] = 0.0;
    pd->objnabstol[i] = 1e-6;
    pd->objnames[i] = nullptr;
  }
  pd->objncap = cap;
  return 0;
}

// The stored rows cover every column the model has or has room for, and
// every column the queued rows address.
int shaperows(Env *env, ProblemData *pd, const PendingMultiObj *p, int count) {
  int cols = std::max({pd->colcap, pd->numvars, p->rows ? p->rows->n : 0});
  if (!pd->objn) return arraysetnew(env, &pd->objn, cols, count, 0.0);
  int rc = arraysetresizerows(env, pd->objn, count);
  if (!rc && pd->objn->n < cols) rc = arraysetresize(env, pd->objn, cols);
  return rc;
}

// Objective 0 takes the objective and its constant in the user's terms.
int seedfromobjective(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  double *dense = nullptr;
  int rc = arraysetopenrow(env, pd->objn, 0, 1, &dense);
  if (rc) return rc;
  getobjcoeffs(model, 0, pd->numvars, nullptr, dense);
  arraysetcloserow(pd->objn, &dense);
  pd->objncon[0] = userobjcon(pd);
  return 0;
}

// The working objective in storage form from objective 0.
int rewriteobjective(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  double *dense = nullptr;
  int rc = arraysetopenrow(env, pd->objn, 0, 0, &dense);
  if (rc) return rc;
  for (int j = 0; j < pd->numvars; j++) pd->obj[j] = storedobjcoef(pd, j, dense[j]);
  arraysetcloserow(pd->objn, &dense);
  setobjconstant(model, pd->objncon[0]);
  return 0;
}

int installtouched(Model *model, const PendingMultiObj *p, bool *zero) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  for (int i = 0; i < p->count; i++) {
    if (!p->changed[i]) continue;
    if (i == 0) *zero = true;
    double *dense = nullptr;
    int rc = arraysetopenrow(env, pd->objn, i, 1, &dense);
    if (!rc) rc = arraysetscatter(env, p->rows, i, dense);
    arraysetcloserow(pd->objn, &dense);
    if (rc) return rc;
    if (p->names[i]) pd->objnames[i] = p->names[i];
    if (p->con[i] <= 1e100) pd->objncon[i] = p->con[i];
    if (p->weight[i] <= 1e100) pd->objnweight[i] = p->weight[i];
    if (p->reltol[i] <= 1e100) pd->objnreltol[i] = p->reltol[i];
    if (p->abstol[i] <= 1e100) pd->objnabstol[i] = p->abstol[i];
    if (p->priority[i] <= 2000000000) pd->objnpriority[i] = p->priority[i];
  }
  return 0;
}

// Removing every objective leaves a model whose objective is zero.
void removeall(Model *model) {
  ProblemData *pd = model->pdata;
  freemultiobjdata(model->env, pd);
  for (int j = 0; j < pd->numvars; j++) pd->obj[j] = 0.0;
  setobjconstant(model, 0.0);
}

int applyqueued(Model *model, const PendingMultiObj *p) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int c = p->count, k = pd->numobj;
  if (c <= 0) {
    removeall(model);
    return 0;
  }
  int rc = shaperows(env, pd, p, c);
  if (!rc) rc = growscalars(env, pd, c);
  if (rc) return rc;
  // The names of removed objectives live on in the name store, unreferenced.
  for (int i = c; i < k; i++) pd->objnames[i] = nullptr;
  pd->numobj = c;
  if (k == 0 && (rc = seedfromobjective(model))) return rc;
  bool zero = false;
  if ((rc = installtouched(model, p, &zero))) return rc;
  if (zero && (rc = rewriteobjective(model))) return rc;
  model->updatecost += (static_cast<int64_t>(c) + 1) * pd->numvars + 30;
  return 0;
}

}  // namespace

int applypendingmultiobj(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !pc->multiobj) return 0;
  int rc = model->pdata ? applyqueued(model, pc->multiobj) : 0;
  freemultiobjpending(model->env, &pc->multiobj);
  return rc;
}

int setobjnzero(Model *model) {
  ProblemData *pd = model->pdata;
  PendingChanges *pc = model->pending;
  if (!pd->objn || pd->numobj < 1 || !pc || !pc->obj || !pc->varflags) return 0;
  double *dense = nullptr;
  int rc = arraysetopenrow(model->env, pd->objn, 0, 1, &dense);
  if (rc) return rc;
  int n = pd->numvars < pd->objn->n ? pd->numvars : pd->objn->n;
  for (int j = 0; j < n; j++)
    if (pc->varflags[j] & VF_OBJ) dense[j] = pc->obj[j];
  arraysetcloserow(pd->objn, &dense);
  return 0;
}

int setobjnconstant(Model *model, int objective, double value) {
  ProblemData *pd = model->pdata;
  if (objective < 0 || objective >= pd->numobj || !pd->objncon) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  pd->objncon[objective] = value;
  return 0;
}

int countobjpriorities(Model *model) {
  ProblemData *pd = model->pdata;
  int levels = 0;
  int32_t previous = PRIORITY_UNCHANGED;
  for (;;) {
    // The largest priority strictly below the previous one.
    int32_t next = -PRIORITY_UNCHANGED;
    for (int i = 0; i < pd->numobj; i++) {
      int32_t v = pd->objnpriority ? pd->objnpriority[i] : 0;
      if (v < previous && v > next) next = v;
    }
    if (next == -PRIORITY_UNCHANGED) break;
    levels++;
    previous = next;
  }
  pd->numobjpriorities = levels;
  return 0;
}

void freemultiobjdata(Env *env, ProblemData *pd) {
  arraysetfree(env, &pd->objn);
  envfreep(env, &pd->objnames);
  envfreep(env, &pd->objncon);
  envfreep(env, &pd->objnweight);
  envfreep(env, &pd->objnpriority);
  envfreep(env, &pd->objnreltol);
  envfreep(env, &pd->objnabstol);
  pd->numobj = pd->objncap = pd->numobjpriorities = 0;
}

}  // namespace tvk
