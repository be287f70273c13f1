/*
 * Turns MIP starts, given by the user or kept from the previous solve, into saved solutions. A
 * start is copied and rounded, its usable values are fixed in a box of bounds, and the box is
 * evaluated directly when nothing is left free or else solved as a restricted copy of the model.
 * What comes out must pass cbchecksol before it joins the saved solutions, whose best objective is
 * the limit for the next start. While the copy runs, a callback hands its solutions to the
 * original model at once and prints progress. A separate retry at the root maps the first user
 * start into the presolved space and passes its discrete values to fix-and-propagate.
 */
#include "mip/start.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "presolve/crush.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int START_SKIP = -3;      // StartNodeLimit: no start processing
constexpr int START_NOSUBMIP = -2;  // StartNodeLimit: evaluate only
// StartNodeLimit: the completion takes its node limit from SubMIPNodes
constexpr int START_SUBMIPNODES = -1;

bool hasstarts(const Model *model) {
  // The user's starts and the solution kept from the previous solve.
  return model->nmipstarts > 0 || model->lastmipsol != nullptr;
}

// The marker is compared exactly, so code that rounds or clamps values must test for it first.
bool isset(double v) { return v != START_UNSET; }
// Type 'N' is both semi and integer, so it passes this test and the next one.
bool semitype(char t) { return t == 'S' || t == 'N'; }
bool integertype(char t) { return t == 'B' || t == 'I' || t == 'N'; }
char coltype(const ProblemData *pd, int j) { return pd->vtype ? pd->vtype[j] : 'C'; }
// Objectives are kept in minimisation form; multiplying by this gives the value to print. A saved
// -12 of a maximisation model is shown as 12.
double sense(const Model *model) { return model->pdata->modelsense == -1 ? -1.0 : 1.0; }
TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The name of a start in messages; capital: first letter in upper case.
void startname(char *buf, size_t size, int code, bool capital) {
  // Codes from 0 up are indices into the user's starts, -2 is the kept solution, and other codes,
  // such as -1 for a sole start, give a name without a number.
  if (code >= 0)
    std::snprintf(buf, size, "user MIP start %d", code);
  else
    std::snprintf(buf, size, "%s", code == -2 ? "MIP start from previous solve" : "user MIP start");
  if (capital) buf[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[0])));
}

double elapsed(const WorkCounter *counter) {
  // Without a counter, or with one whose start is negative, no time counts as elapsed.
  return counter && counter->start >= 0.0 ? getwalltime() - counter->start : 0.0;
}

// The best saved objective in minimisation form (1e100 without one).
double bestsaved(const Model *model) {
  const MipResult *r = model->mipresult;
  // With 1e100 standing for no solution, callers can compare against the result without a special
  // case.
  return r && r->saved.count > 0 ? r->saved.objvals[0] : 1e100;
}

bool nonlinear(const ProblemData *pd) { return pd->numnlconstrs > 0 || pd->numbilinear > 0; }

// What the completion callback needs of its caller.
struct StartCb {
  // The model that receives the solutions, not the copy being solved.
  Model *orig;
  int code;
  WorkCounter *counter;
  double lastline;  // elapsed seconds at the last progress line
  double nodes;
  int nstarts;
  // Room for one solution of the original model; completionsubmip allocates and frees it.
  double *x;
};

// First row the start cannot satisfy whatever its unset entries take.
int reportviolatedrow(Model *model, const double *start, const char *name) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  if (m <= 0) return 0;
  // One block holds both activity arrays, the least in the first half and the greatest in the
  // second, so a single free releases them.
  double *lo = envalloc<double>(env, 2 * static_cast<size_t>(m));
  if (!lo) return TVK_ERROR_OUT_OF_MEMORY;
  double *hi = lo + m;
  std::fill(lo, lo + 2 * m, 0.0);
  for (int j = 0; j < n; j++) {
    double v = start[j];
    // Bounds of 1e30 or more in size become true infinities, so an unset unbounded column makes
    // the activity infinite and cannot be blamed for a violation.
    double l = pd->lb[j] <= -1e30 ? -INFINITY : pd->lb[j], u = pd->ub[j] >= 1e30 ? INFINITY : pd->ub[j];
    if (isset(v)) l = u = v;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double a = pd->vval[e];
      // A zero coefficient times an infinite bound would be NaN and spoil the sum of the row.
      if (a == 0.0) continue;
      int i = pd->vind[e];
      // A positive coefficient reaches its least at the lower bound, a negative one at the upper.
      // For 2x - 3y with x set to 4 and y in [0, 5], lo is 8 - 15 = -7 and hi is 8.
      lo[i] += a > 0 ? a * l : a * u;
      hi[i] += a > 0 ? a * u : a * l;
    }
  }
  double tol = 10 * env->FeasibilityTol;
  int rc = 0;
  for (int i = 0; i < m; i++) {
    // A row is broken when even its least activity exceeds the right-hand side; an equality also
    // when its greatest activity stays below it. The negated comparisons let a NaN amount count as
    // no violation.
    double amount = lo[i] - pd->rhs[i];
    if (!(amount > tol) && pd->sense[i] == '=') amount = pd->rhs[i] - hi[i];
    if (!(amount > tol)) continue;
    size_t len = pd->constrnames && pd->constrnames[i] ? std::strlen(pd->constrnames[i]) : 0;
    char *row = envalloc<char>(env, len + 32);
    if (!row) {
      rc = TVK_ERROR_OUT_OF_MEMORY;
      break;
    }
    rc = getconstrname(model, i, row);
    if (!rc) logprintf(env, "%s violates constraint %s by %.9f\n", name, row, amount);
    envfree(env, row);
    break;
  }
  envfree(env, lo);
  return rc;
}

// The copy's parameters: defaults, then the limits and switches of the
// completion.
void setcompletionparams(Model *model, Env *senv, int code, WorkCounter *counter, double limit) {
  Env *env = model->env;
  // Codes below -2 run on one thread without time or work limits and take no account of the start
  // limits; -5 also loosens both tolerances to 0.01.
  if (code < -2) {
    senv->NodeLimit = env->SubMIPNodes;
    senv->Threads = 1;
    senv->TimeLimit = senv->WorkLimit = 1e100;
    if (code == -5) senv->FeasibilityTol = senv->IntFeasTol = 0.01;
  } else {
    senv->NodeLimit = env->StartNodeLimit == START_SUBMIPNODES ? env->SubMIPNodes : env->StartNodeLimit;
    // One thread only when the model already has a presolved model or a MIP in progress.
    senv->Threads = model->presolved || model->mipwork ? 1 : env->Threads;
    // The time already spent is added so that StartTimeLimit counts from now: after 10 seconds a
    // limit of 60 becomes 70, still capped by TimeLimit. The work limit is built the same way,
    // with the counter scaled by 1e9 to work units.
    senv->TimeLimit = std::min(env->TimeLimit, env->StartTimeLimit + elapsed(counter));
    senv->WorkLimit = std::min(env->WorkLimit, env->StartWorkLimit + (counter ? counter->work / 1e9 : 0.0));
  }
  senv->NonConvex = env->NonConvex;
  senv->FuncNonlinear = env->FuncNonlinear;
  senv->TORV_PAR_RCFIX = env->TORV_PAR_RCFIX;
  senv->TORV_PAR_NLPALG = env->TORV_PAR_NLPALG;
  senv->TORV_PAR_VTIMELIMIT = env->TORV_PAR_VTIMELIMIT;
  senv->OptimalityTarget = env->OptimalityTarget;
  senv->TORV_PAR_NLBARDISAGG = env->TORV_PAR_NLBARDISAGG;
  senv->submiplevel = 2;
  senv->OutputFlag = -1;
  // The limit is a value of the real objective. A copy without an objective cannot be compared
  // with it, so its cutoff is switched off.
  senv->Cutoff = env->TORV_PAR_ZEROOBJSTART ? 1e100 : limit;
  if (senv->OptimalityTarget == 1) senv->NLBarIterLimit = 0;
  senv->BestObjStop = -1e100;
  senv->BestBdStop = 1e100;
}

// Solves the copy of the model with the fixed bounds lb, ub; a solution
// better than limit and feasible for the model goes to result.
int completionsubmip(Model *model, const double *lb, const double *ub, double *result, double *objective,
                     int *status, int code, WorkCounter *counter, double limit) {
  Env *env = model->env;
  int n = model->pdata->numvars;
  Model *copy = nullptr;
  int rc = env->TORV_PAR_ZEROOBJSTART ? dupmodelnoobj(model, &copy) : dupmodel(model, nullptr, &copy);
  if (rc) return rc;
  TVKmodel *h = handle(copy);
  // The copy starts from default parameters; setcompletionparams later sets the ones the
  // completion needs, so the user's other settings do not carry over.
  rc = TVKresetparams(TVKgetenv(h));
  if (!rc) rc = TVKsetdblattrarray(h, "LB", 0, n, const_cast<double *>(lb));
  if (!rc) rc = TVKsetdblattrarray(h, "UB", 0, n, const_cast<double *>(ub));
  // The new bounds are applied before the copy's data is touched directly and before the solve.
  if (!rc) rc = applypendingchanges(copy);
  // The stored objective is in minimisation form already.
  if (!rc) copy->pdata->modelsense = 1;
  // The last progress time starts at the present elapsed time, so the first progress line waits
  // for the next display interval.
  StartCb rec{model, code, counter, elapsed(counter), 0.0, model->nmipstarts, nullptr};
  // Codes below -2 get no callback: they print no progress and their solutions return only through
  // result.
  if (!rc && code >= -2) {
    rec.x = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
    if (!rec.x) rc = TVK_ERROR_OUT_OF_MEMORY;
    // Not yet at MIP: the search cannot hand node values to a callback
    // there, and asking for them would fail the completion; the progress
    // line then counts no nodes.
    int mask = 1 << TVK_CB_POLLING | 1 << TVK_CB_MIPSOL;
    if (!rc) rc = TVKsetcallbackfuncadv(h, startsubmipcb, &rec, mask);
    // The internal solve does not go through the optimize entry that
    // activates the registered callback.
    if (!rc) setactivecallback(copy->env, startsubmipcb);
  }
  if (!rc) {
    Env *senv = copy->env;
    setcompletionparams(model, senv, code, counter, limit);
    if (copy->pdata->numqnz > 0 && senv->Method == -1) senv->Method = 1;
    rc = solvemodel(copy, counter);
  }
  int solcount = 0;
  if (!rc) rc = TVKgetintattr(h, "SolCount", &solcount);
  if (!rc) rc = TVKgetintattr(h, "Status", status);
  if (!rc && solcount > 0 && *status != TVK_UNBOUNDED) {
    double z = 1e100;
    rc = TVKgetdblattr(h, "ObjVal", &z);
    // Values are read into result before they are checked, so only *objective tells the caller
    // whether a solution was found. The point must hold in the original model within 100 times
    // FeasibilityTol, for instance 1e-4 with a tolerance of 1e-6. The objective is evaluated anew
    // because the copy may have none.
    if (!rc && z < copy->env->Cutoff) {
      double viol = 0.0;
      rc = TVKgetdblattrarray(h, "X", 0, n, result);
      if (!rc) rc = maxsolvio(model, result, 1, &viol, nullptr, 0);
      if (!rc && viol < 100 * env->FeasibilityTol) rc = evalobj(model, result, objective);
    }
  }
  envfree(env, rec.x);
  freemodelinternal(&copy);
  return rc;
}

}  // namespace

// Works in place: integers go to the nearest whole number, semi columns to 0 or into their range,
// and with dropcont the continuous values are unset. *undefined becomes 1 if an entry is unset at
// the end, whether it came so or was dropped.
void roundstartvalues(double *values, const double *lb, const double *ub, const char *vtype, int count, int dropcont,
                      int *undefined) {
  *undefined = 0;
  for (int j = 0; j < count; j++) {
    double &v = values[j];
    char t = vtype ? vtype[j] : 'C';
    if (isset(v)) {
      if (integertype(t)) v = std::floor(v + 0.5);
      // The nearer of 0 and the bound closest to it wins. With a range of [4, 10], 1.9 becomes 0
      // and 2.5 becomes 4, while 12 is left for the later bound test. An empty range leaves only
      // 0, and a range that contains 0 needs no change.
      if (semitype(t)) {
        double l = lb[j], u = ub[j];
        if (u < l - 1e-10)
          v = 0.0;
        else if (l > 1e-10)
          v = v < 0.5 * l ? 0.0 : std::max(v, l);
        else if (u < -1e-10)
          v = v > 0.5 * u ? 0.0 : std::min(v, u);
      }
      if (dropcont && t == 'C') v = START_UNSET;
    }
    if (!isset(v)) *undefined = 1;
  }
}

// Runs inside the solve of the copy but works on the original model. Every call without an error
// ends with a poll on the original environment, whose result becomes the result of this callback.
int startsubmipcb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *rec = static_cast<StartCb *>(usrdata);
  Model *orig = rec->orig;
  Env *env = orig->env;
  char name[64];
  int rc = 0;
  if (where == TVK_CB_MIPSOL) {
    double viol = 0.0;
    rc = TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, rec->x);
    if (!rc) rc = maxsolvio(orig, rec->x, 1, &viol, nullptr, 0);
    int accepted = 0, added = 0;
    // The point is tested against the original model with the same tolerance as the final result,
    // then by cbchecksol, and is saved only if both agree.
    if (!rc && viol < 100 * env->FeasibilityTol) rc = cbchecksol(orig, nullptr, rec->x, &accepted, rec->counter);
    if (!rc && accepted) rc = addsavedsol(orig, rec->x, &added);
    if (!rc && added) {
      // A copy without an objective reports nothing useful here, so the value then comes from the
      // original objective.
      double z = 0.0;
      if (env->TORV_PAR_ZEROOBJSTART)
        rc = evalobj(orig, rec->x, &z);
      else
        rc = TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &z);
      startname(name, sizeof name, rec->code, true);
      if (!rc) logprintf(env, "%s produced solution with objective %g (%.2fs)\n", name, sense(orig) * z,
                         elapsed(rec->counter));
    }
  } else if (where == TVK_CB_MIP) {
    rc = TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &rec->nodes);
  }
  if (rc) return rc;
  double now = elapsed(rec->counter), every = env->DisplayInterval;
  // A line is due when a multiple of the interval has been passed since the last one. With an
  // interval of 5, going from 4.8 to 5.1 seconds prints, while going from 5.1 to 9.9 does not.
  if (std::floor(now / every) > std::floor(rec->lastline / every)) {
    startname(name, sizeof name, rec->code, false);
    if (rec->code >= 0)
      logprintf(env, "Processing %s (of %d): %.0f nodes explored in subMIP, total elapsed time %.0fs\n", name,
                rec->nstarts, rec->nodes, now);
    else
      logprintf(env, "Processing %s: %.0f nodes explored in subMIP, total elapsed time %.0fs\n", name, rec->nodes,
                now);
    rec->lastline = now;
  }
  return pollcallback(env, nullptr);
}

namespace {

// The box a start leaves: its usable values (with trust every set value)
// fixed, the other columns at their bounds.
struct StartBox {
  // Both point into one block owned by the caller.
  double *lb, *ub;
  // Counts of columns: fixed includes continuous ones, and opendiscrete leaves out those whose
  // bounds already meet, so fixed and opendiscrete need not add up to the columns not continuous.
  int fixed = 0, opendiscrete = 0, discrete = 0;
};

void fixstart(const Model *model, const double *start, int code, bool trust, StartBox *box) {
  const Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  double ftol = env->FeasibilityTol, itol = env->IntFeasTol;
  double *lb = box->lb, *ub = box->ub;
  // The box is rebuilt from the model's bounds on each call, so a second call with another trust
  // leaves nothing behind from the first.
  std::copy(pd->lb, pd->lb + n, lb);
  std::copy(pd->ub, pd->ub + n, ub);
  box->fixed = box->opendiscrete = box->discrete = 0;
  for (int j = 0; j < n; j++) {
    double v = start[j];
    char t = coltype(pd, j);
    if (t != 'C') box->discrete++;
    bool usable = isset(v);
    if (usable && integertype(t)) usable = std::fabs(v - std::floor(v + 0.5)) <= itol;
    if (usable && !semitype(t)) usable = v >= lb[j] - ftol && v <= ub[j] + ftol;
    // A semi column may be 0 even when its range excludes it, so it has a test of its own.
    if (usable && semitype(t)) usable = std::fabs(v) <= itol || (v >= lb[j] - itol && v <= ub[j] + itol);
    // Values beyond 1e8 in size are left open for the kept solution and for codes below -3, but
    // stay fixed for the user's starts.
    if (usable && (code == -2 || code < -3) && std::fabs(v) > 1e8) usable = false;
    if (usable || (trust && isset(v))) {
      // The value is taken unclamped, so the box may lie outside the model's bounds by up to the
      // tolerance, or further with trust.
      lb[j] = ub[j] = v;
      box->fixed++;
    } else if (ub[j] - lb[j] > 1e-13 && t != 'C') {
      box->opendiscrete++;
    }
  }
}

// The largest violations of a fully fixed start: bounds, rows and
// integrality in *viol; with SOS constraints the integrality, semi and SOS
// violation in *sosviol.
int startviolation(Model *model, const double *x, double *viol, double *sosviol) {
  double intviol = 0.0;
  *viol = *sosviol = 0.0;
  int rc = maxsolvio(model, x, 1, viol, &intviol, 0);
  *viol = std::max(*viol, intviol);
  if (!rc && model->pdata->numsos > 0) rc = maxintvio(model, x, sosviol);
  return rc;
}

}  // namespace

int completestartsol(Model *model, const double *start, double *result, int complete, double *objective, int *status,
                     int code, WorkCounter *counter, double limit) {
  // A return of 0 only means no error. Result holds a solution exactly when *objective is below
  // 1e100; otherwise *status may say why.
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  *objective = 1e100;
  *status = 0;
  // Skipping concerns starts with codes from -2 up; callers with lower codes still get a
  // completion.
  if (env->StartNodeLimit == START_SKIP && code >= -2) return 0;
  int n = pd->numvars;
  double *lb = envalloc<double>(env, 2 * static_cast<size_t>(n > 0 ? n : 1));
  if (!lb) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(env, lb);
  StartBox box{lb, lb + n};
  // A forced start is taken as it stands only when it holds within the
  // tolerances: accepting a violated point would report an infeasible
  // incumbent as a solution.
  bool trust = complete && env->submiplevel == 0;
  fixstart(model, start, code, trust, &box);
  // With nothing fixed the copy would be the whole problem again.
  if (box.fixed == 0) return 0;
  // Both tests must hold: 950 open out of 1000 warns, 95 out of 100 does not. A model gives this
  // warning at most five times.
  if (box.opendiscrete > 0.9 * box.discrete && box.opendiscrete > 100 && env->StartNodeLimit != START_NOSUBMIP &&
      code >= -3 && model->startwarnings < 5) {
    model->startwarnings++;
    logprintf(env, "Warning: Completing partial solution with %d unfixed non-continuous variables out of %d\n",
              box.opendiscrete, box.discrete);
  }
  double ftol = env->FeasibilityTol, itol = env->IntFeasTol;
  // Runs at most twice. A forced start that fails is boxed again without trust, and if all columns
  // are still fixed it is judged once more with the wider tolerance of 2 * ftol.
  while (box.fixed == n) {
    // For these models a fully fixed point that fails still goes to the copy; for others it ends
    // here, as no column is left to move.
    bool hard = pd->numqconstrs > 0 || nonlinear(pd) || pd->numsos > 0;
    double viol = 0.0, sosviol = 0.0, z = 0.0;
    int rc = startviolation(model, lb, &viol, &sosviol);
    if (!rc) rc = evalobj(model, lb, &z);
    if (rc) return rc;
    bool small = (trust ? viol <= ftol : viol < 2 * ftol) && sosviol < itol;
    // The point must be strictly better than limit. If it holds but is not better the status is 6,
    // if it violates something it is 3.
    if (z < limit && small) {
      std::copy(lb, lb + n, result);
      *objective = z;
      *status = 2;
      return 0;
    }
    if (trust && !small) {
      // The values that are usable stay fixed; the completion decides the rest.
      if (code >= -2) {
        char name[64];
        startname(name, sizeof name, code, true);
        logprintf(env, "Warning: %s violates bounds, constraints or integrality by %g and is not taken as forced\n",
                  name, std::max(viol, sosviol));
      }
      trust = false;
      fixstart(model, start, code, trust, &box);
      if (box.fixed == 0) return 0;
      continue;
    }
    *status = small ? 6 : 3;
    if (!hard) return 0;
    break;
  }
  if (env->StartNodeLimit == START_NOSUBMIP) return 0;
  return completionsubmip(model, lb, box.ub, result, objective, status, code, counter, limit);
}

// Tries the rounded values first and the original ones only if that gave nothing, then checks,
// saves and reports the outcome.
int processstart(Model *model, const double *start, int complete, int code, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  double *work = envalloc<double>(env, 2 * static_cast<size_t>(n > 0 ? n : 1));
  if (!work) return TVK_ERROR_OUT_OF_MEMORY;
  double *result = work + n;
  // Rounding works on a copy because the original values are needed for the second try and for the
  // report of a violated row.
  std::copy(start, start + n, work);
  int drop = 0;
  if (code == -2) {
    int ncont = n - pd->numint;
    // The continuous values of the kept solution are normally dropped so the copy can choose them
    // anew. They stay when no copy may be solved, since an open column would then rule out the
    // direct evaluation.
    bool keep = env->StartNodeLimit == START_NOSUBMIP || (pd->numint == 0 && nonlinear(pd));
    // They also stay when the continuous share is large: with 20000 columns from 19000 continuous
    // ones, or from 4040 if the model is nonlinear.
    if (env->StartNodeLimit == START_SUBMIPNODES)
      keep = keep || ncont >= 0.9 * n + 1000 || (pd->numqnz > 0 && ncont >= 0.5 * n + 1000) ||
             (nonlinear(pd) && ncont >= 0.2 * n + 40);
    drop = !keep;
  }
  int undefined = 0;
  roundstartvalues(work, pd->lb, pd->ub, pd->vtype, n, drop, &undefined);
  // Taken before the completion, whose callback may itself improve the saved solutions.
  double limit = std::min(env->Cutoff, bestsaved(model)), z = 1e100;
  int status = 0;
  int rc = completestartsol(model, work, result, 0, &z, &status, code, counter, limit);
  if (!rc && !(z < 1e100)) {
    bool changed = false;
    // An equal copy would only repeat the first try, so without a forced start the second one
    // needs a value that rounding changed or dropped.
    for (int j = 0; j < n && !changed; j++) changed = work[j] != start[j];
    if (!undefined && complete)
      rc = completestartsol(model, start, result, complete, &z, &status, code, counter, limit);
    else if (changed)
      rc = completestartsol(model, start, result, complete, &z, &status, code, counter, limit);
  }
  if (!rc && z <= limit && z < 1e100) {
    int accepted = 0;
    rc = cbchecksol(model, nullptr, result, &accepted, counter);
    // A refused solution is treated as none, so the message below says so.
    if (!rc && !accepted) z = 1e100;
  }
  char name[64];
  startname(name, sizeof name, code, true);
  if (rc) {
  } else if (z < 1e100) {
    // A copy solved without an objective can return a point worse than the limit; it is neither
    // saved nor reported.
    if (z <= limit) {
      rc = addsavedsol(model, result);
      double best = bestsaved(model);
      char lower[64];
      startname(lower, sizeof lower, code, false);
      // Prints the best saved objective rather than z, since the callback may already have saved a
      // better point.
      if (!rc && best < 1e100) logprintf(env, "Loaded %s with objective %g\n", lower, sense(model) * best);
    }
  } else {
    logprintf(env, "%s did not produce a new incumbent solution\n", name);
    rc = reportviolatedrow(model, start, name);
  }
  // A start limit of 1e100 means none is set; the stop then came from the overall limit and is not
  // reported here.
  if (!rc && status == TVK_TIME_LIMIT && env->StartTimeLimit < 1e100) {
    logprintf(env, "%s processing hit time limit of %.2f seconds\n", name, env->StartTimeLimit);
    logprintf(env, "Warning! Hitting the StartTimeLimit can cause non-deterministic solver behavior.\n");
  } else if (!rc && status == TVK_WORK_LIMIT && env->StartWorkLimit < 1e100) {
    logprintf(env, "%s processing hit work limit of %.2f work units\n", name, env->StartWorkLimit);
  }
  envfree(env, work);
  return rc;
}

// The user's starts come before the kept solution, and each success tightens the limit for those
// that follow. The first error ends the processing.
int processmipstarts(Model *model, int forcestart, WorkCounter *counter) {
  if (!hasstarts(model)) return 0;
  Env *env = model->env;
  int n = model->pdata->numvars, rc = 0;
  bool timed = env->OutputFlag > 0 && counter;
  double wall = timed ? getwalltime() : 0.0, work = timed ? counter->work : 0.0;
  if (env->StartNodeLimit == START_SKIP) {
    logprintf(env, "Skipped MIP start processing due to StartNodeLimit parameter\n");
  } else {
    // A sole start gets code -1 and is named without a number; several are named by their index
    // from 0.
    for (int i = 0; i < model->nmipstarts && !rc; i++) {
      const double *s = model->mipstarts[i];
      bool any = false;
      for (int j = 0; j < n && !any; j++) any = isset(s[j]);
      if (!any)
        logprintf(env, "No start values specified in MIP start\n");
      else
        rc = processstart(model, s, forcestart, model->nmipstarts == 1 ? -1 : i, counter);
    }
    if (rc) return rc;
    // The kept solution is never forced, whatever the caller asked for the user's starts.
    if (model->lastmipsol) rc = processstart(model, model->lastmipsol, 0, -2, counter);
    if (rc) return rc;
  }
  if (timed && getwalltime() - wall > 1.0) {
    char what[32];
    if (model->nmipstarts > 1)
      std::snprintf(what, sizeof what, "%d MIP starts", model->nmipstarts);
    else
      std::snprintf(what, sizeof what, "MIP start");
    logprintf(env, "Processed %s in %.2f seconds (%.2f work units)\n", what, getwalltime() - wall,
              (counter->work - work) / 1e9);
  }
  logprintf(env, "\n");
  return 0;
}

namespace {

// The first user start in the original space, clamped into the original
// bounds; an unset entry takes its lower bound (its upper bound, or 0,
// when that is infinite).
void clampstart(const ProblemData *pd, const double *start, double *x) {
  for (int j = 0; j < pd->numvars; j++) {
    double l = pd->lb[j], u = pd->ub[j], v = start[j];
    // A column with bounds -1e30 and 7 takes 7, and a free one takes 0.
    if (!isset(v)) v = l > -1e30 ? l : u < 1e30 ? u : 0.0;
    x[j] = std::min(std::max(v, l), u);
  }
}

}  // namespace

// Needs the presolved model of orig, its presolve record and a solved root relaxation, whose
// values order the fixings below. If one is missing it returns 0 without a message, as it does
// when the start is not worth trying.
int retrystartatroot(MipWork *mip, WorkCounter *counter) {
  Model *orig = mip->origmodel, *model = mip->model;
  NodeHandle *root = mip->root;
  if (!orig || orig->presolved != model || !mip->presolve || orig->nmipstarts <= 0 || !orig->mipstarts[0]) return 0;
  if (!root || !root->data || !root->data->lpresult || !root->data->lpresult->x) return 0;
  Env *env = mipenv(mip);
  const ProblemData *opd = orig->pdata;
  const double *start = orig->mipstarts[0];
  int on = opd->numvars;
  // Against an incumbent only a complete start that beats it clearly is
  // worth the rounding; without one a partial start may seed it.
  double control = 0.5;
  if (orig->mipresult && orig->mipresult->saved.count > 0) {
    for (int j = 0; j < on; j++)
      if (!isset(start[j])) return 0;
    double z = 0.0, best = bestsaved(orig);
    if (int rc = evalobj(orig, start, &z)) return rc;
    // The gain must exceed a relative margin of 1e-6. Against 100, a start of 99.99 passes, while
    // 99.99995 misses the margin of about 0.0001.
    if (!(z < best - (std::fabs(z) + 1) * 1e-6)) return 0;
    control = 1.0;
  }
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  // Room for what the crush reads of the original point and writes of the
  // presolved one.
  const PresolveRec *rec = mip->presolve;
  int xlen = std::max({on, rec->origcols, rec->mapcols, 1});
  int ylen = std::max({n, rec->totalcols, prepchainmaxcols(mip), 1});
  MipBuf<double> x(env), y(env), targets(env), dist(env);
  MipBuf<int32_t> cols(env);
  if (!x.alloc(static_cast<size_t>(xlen), START_UNSET) || !y.alloc(static_cast<size_t>(ylen), START_UNSET) ||
      !targets.alloc(static_cast<size_t>(n > 0 ? n : 1), 0.0) || !dist.alloc(static_cast<size_t>(n > 0 ? n : 1), 0.0) ||
      !cols.alloc(static_cast<size_t>(n > 0 ? n : 1), 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  clampstart(opd, start, x.p);
  int infeasible = 0;
  int rc = crushsol(env, mip->presolve, mip, model, x.p, y.p, &infeasible, -4, counter);
  // A crush that cannot be done yet is no error; the try is just given up.
  if (rc == CRUSH_LATER) return 0;
  if (rc) return rc;
  if (infeasible) return 0;
  // The rounded start values of the discrete columns: those the root
  // relaxation agrees with first, in column order, then the others by
  // their distance from it.
  const double *lp = root->data->lpresult->x;
  const char *types = mip->vtype;
  int count = 0;
  for (int j = 0; j < n; j++) {
    // Entries the crush did not set still hold the marker and are passed over, as are continuous
    // columns.
    if (!isset(y.p[j]) || !types || types[j] == 'C') continue;
    y.p[j] = std::floor(y.p[j] + 0.5);
    dist.p[j] = std::fabs(y.p[j] - lp[j]);
    count++;
  }
  if (count == 0) return 0;
  int32_t *c = cols.p;
  const double *d = dist.p;
  int agree = 0, other = 0;
  // Each pass walks the columns in order and appends at agree + other, so those within 1e-5 of the
  // relaxation form a prefix of length agree.
  for (int pass = 0; pass < 2; pass++)
    for (int j = 0; j < n; j++) {
      if (!isset(y.p[j]) || types[j] == 'C' || (d[j] <= 1e-5) != (pass == 0)) continue;
      c[agree + other] = j;
      (pass == 0 ? agree : other)++;
    }
  // Only the part behind the prefix is sorted, with ties broken by index so the order is
  // reproducible. If column 3 agrees and columns 5 and 8 are 0.4 and 0.2 away, the order is 3, 8,
  // 5.
  std::sort(c + agree, c + count, [d](int32_t a, int32_t b) { return d[a] < d[b] || (d[a] == d[b] && a < b); });
  // Targets are stored by position in the list and not by column, so they can be filled only after
  // the sort.
  for (int k = 0; k < count; k++) targets.p[k] = y.p[c[k]];
  logprintf(env, "Another try with MIP start\n");
  return fixandpropagate(HEUR_MIPSTART, root, nullptr, count, c, nullptr, targets.p, agree, control, 1e100, 0, 0,
                         nullptr, nullptr, nullptr, 1, counter);
}

}  // namespace tvk
