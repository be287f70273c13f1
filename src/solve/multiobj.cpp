// The multi-objective indicator, the queued objective count and the
// objective values of pool solutions. The changes of one objective are
// queued in objnchg.cpp.
#include "solve/multiobj.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "mip/poolsol.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/objnparams.h"

namespace tvk {

namespace {

constexpr double UNDEFINED = 1e101;

int fail(Model *model, int code, const char *text) {
  setmodelerror(model, code, 1, "%s", text);
  return code;
}

// The values of pool solution SolutionNumber for every variable, into a
// vector the caller frees.
int poolvalues(Model *model, double **x) {
  int n = model->pdata->numvars;
  *x = envalloc<double>(model->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!*x) return TVK_ERROR_OUT_OF_MEMORY;
  return getxnvalues(model, 0, n, nullptr, *x);
}

// Constant plus row o times x, summed in variable order.
int objnvalue(Model *model, int o, const double *x, double *out) {
  ProblemData *pd = model->pdata;
  ObjNParams p{};
  int rc = getobjnparams(model, o, &p);
  if (rc) return rc;
  if (!pd->objn) return TVK_ERROR_DATA_NOT_AVAILABLE;
  double *row = nullptr;
  if ((rc = arraysetopenrow(model->env, pd->objn, o, 0, &row))) return rc;
  double sum = p.con;
  int n = pd->numvars < pd->objn->n ? pd->numvars : pd->objn->n;
  for (int j = 0; j < n; j++) sum += row[j] * x[j];
  arraysetcloserow(pd->objn, &row);
  *out = sum;
  return 0;
}

}  // namespace

int getnumobj(Model *model) { return model->pdata && model->pdata->numobj > 0 ? 1 : 0; }

int queuednumobj(const Model *model, int *count) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->multiobj) return 0;
  *count = pc->multiobj->count;
  return 1;
}

int getobjnval(Model *model, double *out) {
  *out = UNDEFINED;
  ProblemData *pd = model->pdata;
  if (!pd || !model->mipresult) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, "No solution available");
  int o = model->env->ObjNumber;
  if (o < 0 || o >= pd->numobj)
    return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, "Out of range for parameter value of ObjNumber");
  double *x = nullptr;
  int rc = poolvalues(model, &x);
  if (!rc) rc = objnvalue(model, o, x, out);
  envfree(model->env, x);
  return rc;
}

int getpoolobjval(Model *model, double *out) {
  *out = UNDEFINED;
  ProblemData *pd = model->pdata;
  if (!pd || !model->mipresult) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, "No solution available");
  double *x = nullptr;
  double value = 0.0;
  int rc = poolvalues(model, &x);
  if (!rc) rc = evalobj(model, x, &value);
  if (!rc) *out = (pd->modelsense == -1 ? -1.0 : 1.0) * value;
  envfree(model->env, x);
  return rc;
}

int optimizemultiobj(Model *model, WorkCounter *) {
  return unbuilt(model->env, "multi-objective optimization");
}

}  // namespace tvk
