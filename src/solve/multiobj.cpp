// The multi-objective indicator, the queued objective count, the
// objective values of pool solutions, and the driver that optimises the
// objectives level by level: its set-up, finish and clean-up around the
// MIP path (multiobjmip.cpp) and the LP path (multiobjlp.cpp). The changes
// of one objective are queued in objnchg.cpp.
#include "solve/multiobj.h"

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "env/quality.h"
#include "lp/solrec.h"
#include "mip/poolsol.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "solve/multiobjcb.h"
#include "solve/multiobjrun.h"
#include "solve/objnparams.h"

namespace tvk {

namespace {

// Answers queries about a model's objectives and drives a multi-objective solve. The queries fetch
// a pool solution into a temporary vector, evaluate one objective or the model's own on it, and
// free the vector. The driver builds a single-objective working copy, creates a run record,
// installs a relay callback, hands over to the MIP or LP path and finishes the result on the
// original model. Its clean-up follows every outcome once the set-up has begun, because the
// environment and callback data are changed along the way.
constexpr double UNDEFINED = 1e101;

int fail(Model *model, int code, const char *text) {
  setmodelerror(model, code, 1, "%s", text);
  return code;
}

// The values of pool solution SolutionNumber for every variable, into a
// vector the caller frees.
int poolvalues(Model *model, double **x) {
  // At least one slot is requested even for a model without variables, so a null pointer here
  // means that memory ran out.
  int n = model->pdata->numvars;
  *x = envalloc<double>(model->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!*x) return TVK_ERROR_OUT_OF_MEMORY;
  // If this fails the vector is still allocated, so callers free it whatever the return code.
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
  // An opened row has to be closed again; nothing between here and arraysetcloserow may return
  // early.
  if ((rc = arraysetopenrow(model->env, pd->objn, o, 0, &row))) return rc;
  double sum = p.con;
  // The row may be narrower than the model; variables beyond its width add nothing to the sum.
  int n = pd->numvars < pd->objn->n ? pd->numvars : pd->objn->n;
  // With constant 3, row (2, -1) and values (4, 5) the result is 3 + 8 - 5 = 6.
  for (int j = 0; j < n; j++) sum += row[j] * x[j];
  arraysetcloserow(pd->objn, &row);
  *out = sum;
  return 0;
}

}  // namespace

// A flag, not a count: a model with three objectives gives 1.
int getnumobj(Model *model) { return model->pdata && model->pdata->numobj > 0 ? 1 : 0; }

// Leaves *count untouched when it returns 0, so callers must test the return value first.
int queuednumobj(const Model *model, int *count) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->multiobj) return 0;
  *count = pc->multiobj->count;
  return 1;
}

// *out is set to the undefined value first and overwritten only on success, so each failing return
// leaves 1e101 there.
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
  // evalobj works in minimisation sense; a maximising model gets its sign back here, unlike in
  // getobjnval.
  if (!rc) *out = (pd->modelsense == -1 ? -1.0 : 1.0) * value;
  envfree(model->env, x);
  return rc;
}

// ---- The driver ----------------------------------------------------------

namespace {

int refuseterms(Model *model, const char *what) {
  logprintf(model->env, "Multi-objectives with %s terms are not supported\n", what);
  setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "Multi-objectives with %s terms", what);
  return TVK_ERROR_NOT_SUPPORTED;
}

// The working copy: the model without its multi-objective data (its
// objective is objective 0), in a private copy of the model's environment
// that logs only through the driver's callback.
int makeworkingcopy(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  freemodelinternal(&model->multiobjmodel);
  setpollcallback(model);
  // numobj is zero only while the model is duplicated, which makes the copy single-objective. It
  // is put back before rc is tested, so a failed copy leaves the model as it was.
  int k = pd->numobj;
  pd->numobj = 0;
  Model *copy = nullptr;
  int rc = dupmodel(model, nullptr, &copy);
  pd->numobj = k;
  if (rc) return rc;
  model->multiobjmodel = copy;
  copy->remote = model->remote;
  Env *cenv = copy->env;
  cenv->StartNumber = 0;
  cenv->OutputFlag = 0;
  // A termination request on the model reaches the passes.
  inheritterminate(cenv, env);
  return setstrparamenv(cenv, "LogFile", "", 1, 0);
}

int installrelay(Model *model, MultiObjRun *run) {
  Env *env = model->env;
  // Messages are always requested, since the relay writes the copy's output to the host's log.
  // Other callback points are added only if the host's own callback asked for them.
  int mask = 1 << CB_MESSAGE;
  if (hasactivecallback(env)) mask |= env->cbdata->wheremask;
  Model *copy = model->multiobjmodel;
  int rc = installcb(copy->env, copy, multiobjcallback, nullptr, run, 1, mask);
  // Lets queries made inside the host's callback find the run; endrun has to clear it before the
  // run is freed.
  if (!rc && env->cbdata) env->cbdata->multiobj = run;
  return rc;
}

const char *statusline(int status) {
  switch (status) {
    case 3: return "Model is infeasible\n";
    case 5: return "Model is unbounded for some objective\n";
    case 4: return "Model is infeasible or unbounded for some objective\n";
    case 13: return "Sub-optimal termination for some objective, not solved to optimality\n";
    case 12: return "Numeric termination for some objective\n";
    case 11: return "Solve interrupted\n";
    case 9: return "Time limit reached\n";
    case 16: return "Work limit reached\n";
    case 17: return "Memory limit reached\n";
    default: return nullptr;
  }
}

// The objective value and slacks of the final solution, the result
// attributes, and the closing lines.
int finishrun(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  MipResult *r = model->mipresult;
  // A path that left no result is not an error, but nothing is logged and model->status stays
  // unchanged.
  if (!r) return 0;
  int n = pd->numvars;
  // A model without variables gets a one-slot vector so that the objective, slacks and attributes
  // below are still set up.
  if (!r->x && n == 0) {
    r->x = envalloc<double>(env, 1);
    if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (r->x) {
    double z = 0.0;
    evalobj(model, r->x, &z);
    r->objval = (pd->modelsense == -1 ? -1.0 : 1.0) * z;
    int m = pd->numconstrs, q = pd->numqconstrs, b = pd->numbilinear;
    envfreep(env, &r->slack);
    // One block holds all three slack kinds. With 3 linear, 2 quadratic and 1 bilinear constraints
    // it has 6 entries, qcslack starting at 3 and bilinslack at 5. Both point into this block and
    // must not be freed on their own.
    r->slack = envalloc<double>(env, m + q + b > 0 ? static_cast<size_t>(m + q + b) : 1);
    if (!r->slack) return TVK_ERROR_OUT_OF_MEMORY;
    computeslack(model, r->x, r->slack, 1);
    r->qcslack = r->slack + m;
    r->bilinslack = r->qcslack + q;
    if (q > 0) computeqcslack(model, r->x, r->qcslack);
    if (b > 0) computebilinslack(model, r->x, r->bilinslack);
    bindmipresultattrs(model);
  }
  model->status = r->status;
  logprintf(env, "\n");
  logdashline(env);
  // Proven infeasibility counts as solved, like optimality; other statuses, unboundedness
  // included, read "stopped".
  logprintf(env, "Multi-objectives: %s in %.2f seconds (%.2f work units)",
            r->status == 2 || r->status == 3 ? "solved" : "stopped", runseconds(counter), runwork(counter));
  if (r->solcount >= 1)
    logprintf(env, ", solution count %d\n", r->solcount);
  else
    logprintf(env, "\n");
  if (const char *line = statusline(r->status)) logprintf(env, "%s", line);
  logprintf(env, "\n");
  return 0;
}

void endrun(Model *model, MultiObjRun **run, int poolsearchmode) {
  Env *env = model->env;
  // The host's pointer and the relay both refer to the run, so both are detached before the copy
  // and the run are freed.
  if (env->cbdata && env->cbdata->multiobj == *run) env->cbdata->multiobj = nullptr;
  if (Model *copy = model->multiobjmodel) installcb(copy->env, copy, nullptr, nullptr, nullptr, 0, 0);
  freemodelinternal(&model->multiobjmodel);
  freemultiobjrun(run);
  env->PoolSearchMode = poolsearchmode;
  setinternalcallback(env, nullptr, nullptr, nullptr);
}

}  // namespace

int optimizemultiobj(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  // These refusals come before any state is changed, so they can return without endrun.
  if (pd->numqnz > 0) return refuseterms(model, "quadratic");
  if (pd->numpwl > 0) return refuseterms(model, "piecewise-linear");
  int poolsearchmode = env->PoolSearchMode;
  if (poolsearchmode != 0) {
    // Zeroed before the working copy is made, so that the copied environment has it too; endrun
    // restores the user's value.
    env->PoolSearchMode = 0;
    logprintf(env, "Warning: PoolSearchMode != 0 is not supported for multi-objective optimization.\n");
    logprintf(env, "         Reset PoolSearchMode to zero.\n");
  }
  MultiObjRun *run = nullptr;
  int rc = makeworkingcopy(model);
  if (!rc) {
    // Passes are numbered from 0, so -1 matches none; this also discards a stop request left from
    // an earlier run.
    atomicset(model->multiobjstop, -1);
    rc = newmultiobjrun(model, &run);
  }
  if (!rc) rc = installrelay(model, run);
  if (!rc) {
    Model *copy = model->multiobjmodel;
    // A continuous model whose working copy is a pure QCP also takes the MIP path.
    rc = ismip(copy) || ispureqcp(copy) ? optimizemultiobjmip(model, run, counter)
                                        : optimizemultiobjlp(model, run, counter);
  }
  if (!rc) rc = finishrun(model, counter);
  // Reached after success and failure alike, possibly with run still null when the set-up failed
  // early.
  endrun(model, &run, poolsearchmode);
  return rc;
}

}  // namespace tvk
