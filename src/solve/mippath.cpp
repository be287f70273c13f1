// The MIP path of the core dispatch: search parameters from MIPFocus, the
// MipResult with the solutions kept from earlier solves, limits and starts
// before presolve, trivial cases, the MIP presolve, the search or the local
// nonlinear solve on the presolved model and the transfer of its result.
#include <cmath>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "env/qualityreport.h"
#include "env/rowmatrix.h"
#include "heuristics/heuristics.h"
#include "heuristics/origheur.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/roothelper.h"
#include "mip/savedsols.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "nonlinear/nlsolve.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "solve/scenarios.h"
#include "solve/solve.h"

namespace tvk {

namespace {

// Stands for "no objective yet": an objective at or above this value in minimization form counts
// as absent, which is how beforepresolve tells whether there is an incumbent to compare.
constexpr double NO_VALUE = 1e100;
// The search asks to continue with its improvement phase.
constexpr int STATUS_IMPROVE = -9234;

// Results in MipResult carry the model's own sense, while evalobj and the saved store work in
// minimization form. The factor is its own inverse, so the same product converts both ways: a
// maximization value of 12 is -12 inside.
double sensefactor(const Model *model) { return model->pdata->modelsense == -1 ? -1.0 : 1.0; }

// Changes a parameter only while it still holds exactly its automatic value, so other user
// settings survive. A user who sets that very value cannot be told apart from the default. T is
// deduced from all three arguments, so a double parameter needs double literals.
template <class T> void fromauto(T &param, T from, T to) {
  if (param == from) param = to;
}

// Writes into the environment itself, so later steps see the result: with focus 1, Cuts is already
// 1 when structuretuning tries to move it from -1 to 0 there, and it stays at 1.
void mipfocus(Env *env) {
  switch (env->MIPFocus) {
    case 1:
      fromauto(env->Cuts, -1, 1);
      fromauto(env->CutPasses, -1, 5);
      fromauto(env->VarBranch, -1, 1);
      fromauto(env->Heuristics, 0.05, 0.2);
      fromauto(env->RINS, -1, 100);
      fromauto(env->TORV_PAR_CUTORTHTOL, 0.0, 0.6);
      fromauto(env->TORV_PAR_ROOTQCCUTTHR, 0.01, 1e100);
      break;
    case 2:
      fromauto(env->Cuts, -1, 2);
      fromauto(env->Presolve, -1, 2);
      fromauto(env->TORV_PAR_CUTORTHTOL, 0.0, 0.99);
      break;
    case 3:
      fromauto(env->Cuts, -1, 3);
      fromauto(env->CutAggPasses, -1, 8);
      fromauto(env->Presolve, -1, 2);
      fromauto(env->TORV_PAR_ASPIRE, 1.0, 0.2);
      fromauto(env->TORV_PAR_CUTORTHTOL, 0.0, 0.99);
      break;
    case 4:
      // Unlike the other focus values, this one overwrites both parameters even when the user has
      // set them.
      env->RINS = 10;
      env->Heuristics = 0.5;
      break;
    default:
      if (env->Cuts > 1) fromauto(env->TORV_PAR_CUTORTHTOL, 0.0, 0.99);
      break;
  }
}

// The caller owns the copy and must have freed the old *out, which is overwritten. At least one
// element is allocated, so that a null result means lack of memory and not n = 0.
int copyvector(Env *env, const double *from, int n, double **out) {
  *out = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(*out, from, static_cast<size_t>(n) * sizeof(double));
  return 0;
}

// State of one pass through the MIP path. The int results of the steps are error codes; the
// outcome of the solve goes to r->status instead, so a step can return 0 and still have ended the
// solve.
struct MipPath {
  Model *model;
  Env *env;
  int logheader;
  WorkCounter *counter;
  double sense;
  // Borrowed from model->mipresult and null until newrecord has run; every later step relies on
  // it.
  MipResult *r = nullptr;

  int run(int forcestart, SavedSols *saved);
  int newrecord(SavedSols *saved);
  int bestsaved();
  int record(int status);
  int beforepresolve(bool *ended);
  int presolve(int probing, bool *done);
  int allremoved();
  int presolved();
  void structuretuning(Model *pre);
  void resolvestatus(Model *pre);
  int transfer(Model *pre);
  int savepoolsols(Model *pre);
};

int MipPath::newrecord(SavedSols *saved) {
  freesolquality(model);
  freeinteriorsol(model);
  int rc = newmipresult(model);
  if (rc) {
    // The store was to pass to the new record, so on failure it is released here and not left to
    // the caller.
    freesavedsols(env, saved);
    return rc;
  }
  r = model->mipresult;
  // The weakest bound in the model's sense: -1e100 when minimizing, 1e100 when maximizing.
  r->poolobjbound = -sense * NO_VALUE;
  // Ownership moves by plain copy; emptying the caller's struct right after leaves a single owner
  // for the stored solutions.
  r->saved = *saved;
  *saved = SavedSols{};
  r->solcount = r->saved.count;
  return 0;
}

// The best saved solution becomes the incumbent.
int MipPath::bestsaved() {
  // Needs at least one saved solution, which the callers check, since entry 0 is read
  // unconditionally. The old r->x goes first because copyvector overwrites the pointer.
  envfreep(env, &r->x);
  int rc = copyvector(env, r->saved.sols[0], model->pdata->numvars, &r->x);
  if (!rc) r->objval = sense * r->saved.objvals[0];
  return rc;
}

// A status decided before any search: the best saved solution stands for
// the result.
int MipPath::record(int status) {
  r->status = status;
  if (r->solcount <= 0 || r->saved.count <= 0) return 0;
  int rc = bestsaved();
  // Infeasible with a solution in hand means that nothing better is left, so that solution is
  // optimal and all bounds close on its objective.
  if (!rc && r->status == STATUS_INFEASIBLE) {
    r->status = STATUS_OPTIMAL;
    r->objbound = r->objboundc = r->poolobjbound = r->objval;
  }
  return rc;
}

// *ended when a status was recorded and the path goes on with the result.
int MipPath::beforepresolve(bool *ended) {
  *ended = false;
  int rc = 0;
  if (r->saved.count == 0) {
    int pre = env->TORV_PAR_PREPREHEUR;
    // A setting of 1 runs these heuristics at any depth, 0 turns them off, and other values run
    // them only outside sub-MIPs.
    if ((pre == 1 || (pre != 0 && env->submiplevel == 0))) rc = origmodelheurs(model, counter);
  }
  // The store may have been filled by the heuristics just run, or by the starts, without an
  // incumbent being installed.
  if (!rc && r->saved.count > 0 && !r->x) rc = bestsaved();
  if (rc) return rc;
  if (r->solcount >= env->SolutionLimit) {
    *ended = true;
    return record(STATUS_SOLUTION_LIMIT);
  }
  ProblemData *pd = model->pdata;
  // The shortcut below needs an incumbent to compare, and its bound covers a plain linear
  // objective only, so quadratic and piecewise-linear objectives go on to presolve.
  if (!(sense * r->objval < NO_VALUE) || hasqobj(model) || pd->numpwl > 0) return 0;
  // Minimizing over the column bounds alone ignores the constraints, so it bounds every solution
  // from below. For x + 2y with x in [1, 5] and y in [0, 3] it gives 1, and an incumbent of 1 is
  // optimal without a search.
  double least = minobjoverbox(model, pd->lb, pd->ub, pd->vtype, 1.0);
  if (!isgapclosed(env, getmodelpruneobj(model), least)) return 0;
  r->objbound = r->objboundc = r->poolobjbound = sense * least;
  *ended = true;
  return record(STATUS_OPTIMAL);
}

// Presolve removed everything: the reductions alone give the solution.
int MipPath::allremoved() {
  logprintf(env, "Presolve: All rows and columns removed\n");
  int n = model->pdata->numvars;
  double *x = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  double z = 0.0;
  // There is no presolved solution to map back, hence the null: undoing the reductions yields all
  // column values.
  int rc = uncrushsol(model, nullptr, x, n);
  if (!rc) rc = evalobj(model, x, &z);
  if (!rc && z >= env->Cutoff) {
    envfree(env, x);
    r->status = STATUS_CUTOFF;
    r->objbound = r->objboundc = r->poolobjbound = env->Cutoff;
    return 0;
  }
  // Only a strictly better point replaces the incumbent. With both at 10 the branch below keeps
  // the saved solution and reports it as optimal.
  if (!rc && z < sense * r->objval) {
    // Set before the callback and tested after it, so a status changed in between keeps the point
    // from being stored.
    r->status = STATUS_OPTIMAL;
    rc = invokecbmipsol(env, nullptr, nullptr, x, 0, 0, counter ? &counter->work : nullptr);
    if (!rc && r->status == STATUS_OPTIMAL) {
      rc = addsavedsol(model, x);
      // Failing to store is not fatal, since the point itself still becomes r->x; the count then
      // falls back to 1 if the store is empty.
      if (rc == TVK_ERROR_OUT_OF_MEMORY) {
        logprintf(env, "Warning: Out of memory, could not store solution.\n");
        rc = 0;
      }
      envfreep(env, &r->x);
      r->x = x;
      // r owns the array now; clearing the pointer keeps the common envfree at the end from
      // releasing it.
      x = nullptr;
      r->solcount = r->saved.count > 0 ? r->saved.count : 1;
      r->objval = r->objbound = r->objboundc = r->poolobjbound = sense * z;
    }
  } else if (!rc && r->saved.count > 0) {
    rc = bestsaved();
    r->status = STATUS_OPTIMAL;
    r->objbound = r->objboundc = r->poolobjbound = r->objval;
  }
  envfree(env, x);
  return rc;
}

// 0 to go on with the presolved model; *done when the path continues with
// the result transfer.
int MipPath::presolve(int probing, bool *done) {
  *done = false;
  if (model->presolved) return 0;
  int outcome = 0;
  int rc = presolvemip(model, probing, nullptr, counter, &outcome);
  if (rc) return rc;
  if (outcome == STATUS_INFEASIBLE && r->solcount > 0 && env->DualReductions != 0) {
    // Infeasibility proved with dual reductions while a start exists:
    // those reductions may have cut the start off, so prove it without.
    int dual = env->DualReductions;
    // Changed for this one call and restored before the error check, so that a failing presolve
    // does not leave the user's setting at 0.
    env->DualReductions = 0;
    rc = presolvemip(model, 0, nullptr, counter, &outcome);
    env->DualReductions = dual;
    if (rc) return rc;
  }
  // A known solution rules out infeasibility, which leaves unbounded.
  if (outcome == STATUS_INF_OR_UNBD && r->solcount > 0) outcome = STATUS_UNBOUNDED;
  if (outcome != 0) {
    *done = true;
    return record(outcome);
  }
  if (model->presolved) {
    if (model->helperlink) sharepresolvedbounds(model);
    return 0;
  }
  *done = true;
  // No outcome and no presolved model together mean that nothing was left to solve.
  return allremoved();
}

// Also true when there are no integer columns at all, so a purely continuous model passes this
// test.
bool allbinary(const ProblemData *pd) { return pd->numint == pd->numbin; }

// Search parameters for a presolved model whose shape makes cuts,
// heuristics or probing pointless; both environments get them.
void MipPath::structuretuning(Model *pre) {
  const ProblemData *pd = pre->pdata;
  if (pd->numconstrs <= 1 || pd->numvars <= 1 || pd->numnlconstrs > 0 || pd->numbilinear > 0 || !allbinary(pd) ||
      pd->numnz >= 2000000000)
    return;
  Env *envs[2] = {pre->env, env};
  int count = pre->env == env ? 1 : 2;
  // Ten binaries allow at most 1024 assignments, few enough to settle by branching next to 5000 or
  // more columns.
  if (pd->numvars >= 5000 && pd->numbin <= 10) {
    for (int k = 0; k < count; k++) {
      fromauto(envs[k]->Cuts, -1, 0);
      fromauto(envs[k]->Heuristics, 0.05, 0.0);
      fromauto(envs[k]->DegenMoves, -1, 0);
      fromauto(envs[k]->VarBranch, -1, 1);
    }
    return;
  }
  // Reached with 11 to 199 binaries. Cuts are dropped only if the objective is zero throughout,
  // when any feasible point will do; otherwise the parameters stay as they are.
  if (pd->numvars >= 5000 && pd->numbin <= 199) {
    bool zeroobj = true;
    for (int j = 0; j < pd->numvars && zeroobj; j++) zeroobj = pd->obj[j] == 0.0;
    for (int k = 0; k < count && zeroobj; k++) fromauto(envs[k]->Cuts, -1, 0);
    return;
  }
  // From here on the model is purely binary with many more columns than rows: 1005 columns allow
  // at most 99 rows, as the division truncates.
  if (pd->numbin != pd->numvars || pd->numconstrs >= pd->numvars / 10) return;
  // Set partitioning: rows of ones with right-hand side 1.
  const RowMatrix *rm = nullptr;
  // Tuning is optional, so a failure to build the row matrix just skips it and is not reported as
  // an error.
  if (getrowmatrix(pre->env, pre->pdata, &rm) || !rm) return;
  int rhsone = 0, ones = 0;
  for (int i = 0; i < pd->numconstrs; i++) {
    if (std::fabs(std::fabs(pd->rhs[i]) - 1.0) > 1e-10) continue;
    rhsone++;
    bool all = true;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i] && all; e++)
      all = std::fabs(std::fabs(rm->rowval[e]) - 1.0) <= 1e-10;
    ones += all;
  }
  if (rhsone < 0.95 * pd->numconstrs || ones < 0.95 * rhsone) return;
  // The two cases meet at 40, as 4099 / 100 truncates to 40. With 2000 columns the limit is 20, so
  // at most 19 rows pass.
  int limit = pd->numvars <= 4099 ? pd->numvars / 100 : 40;
  // Stricter than the 95% test before it: a single row that does not qualify ends the tuning.
  if (ones != pd->numconstrs || pd->numconstrs >= limit) return;
  for (int k = 0; k < count; k++) {
    fromauto(envs[k]->Cuts, -1, 0);
    // The two probing parameters are overwritten whatever their value, while Cuts and RINS change
    // only from automatic.
    envs[k]->TORV_PAR_ROOTPROBE = 0;
    envs[k]->TORV_PAR_NODEPROBE = 0;
    fromauto(envs[k]->RINS, -1, 0);
  }
}

void presolvedlines(Env *env, const ProblemData *pd) {
  logprintf(env, "Presolved: %d rows, %d columns, %lu nonzeros\n", pd->numconstrs, pd->numvars,
            static_cast<unsigned long>(pd->numnz));
  // Each text takes its count as the one argument, and zero counts print nothing. Scenarios come
  // from numscen or, failing that, from their indicator columns.
  const struct {
    int count;
    const char *text;
  } lines[] = {
      {pd->numsos, "Presolved model has %d SOS constraint(s)\n"},
      {pd->numqnz, "Presolved model has %d quadratic objective terms\n"},
      {pd->numqconstrs, "Presolved model has %d quadratic constraint(s)\n"},
      {pd->numbilinear, "Presolved model has %d bilinear constraint(s)\n"},
      {pd->numnlconstrs, "Presolved model has %d nonlinear constraint(s)\n"},
      {pd->numscen > 0 ? pd->numscen : scenindicatorcount(pd), "Presolved model has %d scenario(s)\n"},
  };
  for (const auto &l : lines)
    if (l.count) logprintf(env, l.text, l.count);
}

void solvingline(Model *model, const ProblemData *pd) {
  Env *env = model->env;
  if (islocaltarget(model)) {
    logprintf(env, "\nSolving NLP to local optimality\n\n");
    return;
  }
  if (pd->numbilinear <= 0 && pd->numnlconstrs <= 0) return;
  bool discrete = pd->numint > 0 || pd->numsos > 0;
  // Nonlinear constraints take precedence over bilinear ones: three bilinear rows and one integer
  // column give MIQCP, and one nonlinear constraint more makes it MINLP.
  const char *kind = pd->numnlconstrs <= 0 ? (discrete ? "MIQCP" : "QCP") : (discrete ? "MINLP" : "NLP");
  logprintf(env, "\nSolving non-convex %s to global optimality\n\n", kind);
}

int MipPath::presolved() {
  Model *pre = model->presolved;
  int rc = pre->mipresult ? 0 : newmipresult(pre);
  if (rc) return rc;
  freesolquality(model);
  freeinteriorsol(model);
  const ProblemData *pd = pre->pdata;
  MipResult *pr = pre->mipresult;
  // With no columns left the objective is the constant alone, so comparing it with Cutoff decides
  // the status without a search.
  if (pd->numvars == 0) {
    double c0 = pd->objcon;
    if (env->Cutoff <= c0) {
      pr->status = r->status = STATUS_INFEASIBLE;
    } else {
      pr->status = r->status = STATUS_OPTIMAL;
      pr->solcount = 1;
      pr->objval = pr->objbound = pr->objboundc = pr->poolobjbound = c0;
    }
    if (r->status == STATUS_INFEASIBLE && r->solcount > 0) r->status = STATUS_OPTIMAL;
    resolvestatus(pre);
    return transfer(pre);
  }
  if (env->Presolve != 0) presolvedlines(env, pd);
  bool nonconvex = pd->numbilinear > 0 || pd->numnlconstrs > 0;
  if ((hasqobj(model) || hasqcornl(model)) && (env->NonConvex == 2 || env->NonConvex == -1) && nonconvex) {
    // Only nonlinear constraints hold expressions: bilinear rows left by
    // the conversion of a non-convex quadratic part need no such query.
    int expr = 0;
    if (pd->numnlconstrs > 0 && (rc = modelhasnlexpr(pre, &expr))) return rc;
    if (!expr && (rc = warnlargebounds(model))) return rc;
  }
  if (logheader) solvingline(model, pd);
  if (islocaltarget(model)) {
    rc = optimizenlp(model, counter);
  } else {
    structuretuning(pre);
    rc = solvemip(model, counter);
  }
  if (rc) return rc;
  // This status is a request and not a result, so the improvement phase runs before pr->status is
  // copied to the record.
  if (pr->status == STATUS_IMPROVE && (rc = solvemipimprove(model, counter))) return rc;
  r->status = pr->status;
  // Must come before resolvestatus, which would otherwise take the infeasible status for an open
  // question and report a bounded model with a solution as suboptimal.
  if (r->status == STATUS_INFEASIBLE && r->solcount > 0) r->status = STATUS_OPTIMAL;
  resolvestatus(pre);
  return transfer(pre);
}

// Infeasible or unbounded as proved with dual reductions: the objective
// bound decides which.
void MipPath::resolvestatus(Model *pre) {
  // Without presolve or dual reductions the status was proved on the full model and needs no
  // second look.
  if (env->Presolve == 0 || env->DualReductions == 0) return;
  if (r->status != STATUS_INFEASIBLE && r->status != STATUS_UNBOUNDED) return;
  double bound = std::fmin(env->TORV_PAR_PREINFBND, env->TORV_PAR_INFBOUND);
  // An objective that cannot be bounded leaves both answers possible. A bounded one rules out
  // unbounded, and the solutions found on either model then decide between suboptimal and
  // infeasible.
  if (!isobjbounded(model, bound))
    r->status = STATUS_INF_OR_UNBD;
  else
    r->status = r->solcount > 0 || pre->mipresult->solcount > 0 ? STATUS_SUBOPTIMAL : STATUS_INFEASIBLE;
}

// The other solutions of the kept search's pool, mapped back to the
// model's columns, join the saved store, so that SolCount, Xn and
// PoolObjVal show the pool and not the incumbent alone.
int MipPath::savepoolsols(Model *pre) {
  const MipWork *w = pre->mipwork;
  if (!w || !w->top || !w->top->solpool) return 0;
  PoolView v{};
  if (int rc = viewsolpool(env, w->top->solpool, &v)) return rc;
  int n = model->pdata->numvars, pn = pre->pdata->numvars;
  if (v.count <= 1 || n <= 0) return 0;
  double *y = envalloc<double>(env, static_cast<size_t>(pn > 0 ? pn : 1));
  double *x = envalloc<double>(env, static_cast<size_t>(n));
  int rc = !y || !x ? TVK_ERROR_OUT_OF_MEMORY : 0;
  // Starts at 1 because transfer has already stored the incumbent. An entry that is not found is
  // skipped; an error also takes the continue, but then the loop condition stops.
  for (int k = 1; !rc && k < v.count; k++) {
    int found = 0;
    if ((rc = getpoolsol(w->top->solpool, k, y, &found)) || !found) continue;
    if (!(rc = uncrushsol(model, y, x, n))) rc = addsavedsol(model, x);
  }
  envfree(env, y);
  envfree(env, x);
  return rc;
}

// The status is the caller's: it has taken the presolved one and settled
// it (solutions found, dual reductions) before the transfer.
int MipPath::transfer(Model *pre) {
  const MipResult *pr = pre->mipresult;
  r->nodecount = pr->nodecount;
  r->opennodecount = pr->opennodecount;
  r->topen = pr->topen;
  r->itercount = pr->itercount;
  r->itercount0 = pr->itercount0;
  r->bariter = pr->bariter;
  r->nlbariter = pr->nlbariter;
  r->pdhgiter = pr->pdhgiter;
  r->threads = pr->threads;
  // Provisional when there is a solution: the value is computed again below from the point in the
  // model's own columns.
  r->objval = pr->objval;
  r->objbound = pr->objbound;
  r->objboundc = pr->objboundc;
  r->poolobjbound = pr->poolobjbound;
  r->solcount = pr->solcount;
  int rc = 0;
  int n = model->pdata->numvars;
  if (pr->x) {
    double *x = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
    if (!x) return TVK_ERROR_OUT_OF_MEMORY;
    double z = 0.0;
    rc = uncrushsol(model, pr->x, x, n);
    if (!rc) rc = evalobj(model, x, &z);
    if (!rc) {
      double old = pr->objval;
      r->objval = sense * z;
      // Relative for large values and absolute near zero: from 1000 the tolerance is 0.1001, so
      // 1000.05 passes silently and 1000.2 is reported.
      if (std::fabs(r->objval - old) > 1e-4 * (std::fabs(old) + 1)) {
        char a[64], b[64];
        formatlognum(a, 12, old);
        formatlognum(b, 12, r->objval);
        // Both values are compared in minimization form, so when maximizing a move from 50 to 52
        // compares -52 with -50 and counts as improved.
        logprintf(env, "Warning: uncrushing solution %s objective value from %s to %s\n",
                  sense * r->objval <= sense * old ? "improved" : "degraded", a, b);
      }
      rc = addsavedsol(model, x);
    }
    envfreep(env, &r->x);
    r->x = x;
    if (!rc) rc = savepoolsols(pre);
    // Runs after the incumbent and the pool have joined the store, because a solution kept from
    // before may beat what this search found; it then replaces r->x and r->objval.
    if (!rc && r->saved.count > 0) rc = bestsaved();
  } else if (r->solcount > 0 && r->saved.count > 0) {
    rc = bestsaved();
  }
  // resolvestatus may have chosen suboptimal from solutions counted before the presolved count was
  // copied; without any solution that status cannot stand.
  if (r->status == STATUS_SUBOPTIMAL && r->solcount <= 0) r->status = STATUS_NUMERIC;
  return rc;
}

int MipPath::run(int forcestart, SavedSols *saved) {
  mipfocus(env);
  int probing = env->TORV_PAR_PREPROBE;
  // Depends on mipfocus having run, since focus 2 or 3 can raise Presolve from automatic to 2.
  if (env->Presolve == 2 && probing == 1) probing = 3;
  int rc = newrecord(saved);
  if (rc) return rc;
  // A local solve at the top level goes straight to presolve, without MIP starts, early heuristics
  // or the trivial bound test.
  bool local = islocaltarget(model) && env->submiplevel == 0;
  int status = checklimits(env, counter);
  if (status) return record(status);
  if (!local) {
    if ((rc = processmipstarts(model, forcestart, counter))) return rc;
    // Checked again because processing the starts uses up time and work itself, and may have
    // supplied a solution for record to report.
    if ((status = checklimits(env, counter))) return record(status);
    bool ended = false;
    if ((rc = beforepresolve(&ended)) || ended) return rc;
  }
  bool done = false;
  if ((rc = presolve(probing, &done)) || done) return rc;
  return presolved();
}

}  // namespace

void logmipdata(Model *model) {
  Env *env = model->env;
  int n = model->pdata->numvars;
  if (const double *hint = model->varhintval) {
    bool any = false;
    // 1e101 marks a column without a hint, so an array holding nothing else prints no line.
    for (int j = 0; j < n && !any; j++) any = hint[j] != 1e101;
    if (any) logprintf(env, env->TORV_PAR_IGNOREHINTS ? "Ignoring variable hints.\n" : "Using variable hints.\n");
  }
  if (const int32_t *prio = model->branchpriority) {
    bool nonzero = false;
    for (int j = 0; j < n && !nonzero; j++) nonzero = prio[j] != 0;
    if (env->TORV_PAR_IGNOREPRIORITIES)
      logprintf(env, "Ignoring branch priorities.\n");
    else
      logprintf(env, nonzero ? "Using branch priorities.\n" : "Using branch priorities (all 0).\n");
  }
  if (const int32_t *part = model->partition) {
    bool positive = false;
    for (int j = 0; j < n && !positive; j++) positive = part[j] > 0;
    if (positive) logprintf(env, env->PartitionPlace == 0 ? "Ignoring partitions.\n" : "Using partitions.\n");
  }
}

int solvemippath(Model *model, int logheader, int forcestart, SavedSols *saved, WorkCounter *counter) {
  MipPath path{model, model->env, logheader, counter, sensefactor(model)};
  int rc = path.run(forcestart, saved);
  // On an error model->status is left untouched; it is set only once the result has been
  // completed.
  if (rc || !path.r) return rc;
  rc = finishmipresult(model, counter);
  if (rc) return rc;
  MipResult *r = path.r;
  // A solution excludes infeasibility, so only unbounded remains of the two.
  if (r->status == STATUS_INF_OR_UNBD && r->x) r->status = STATUS_UNBOUNDED;
  model->status = r->status;
  return 0;
}

int finishmipresult(Model *model, WorkCounter *counter) {
  MipResult *r = model->mipresult;
  if (!r) return 0;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (r->x) {
    const Model *user = model->usermodel ? model->usermodel : model;
    // Only a search's solution is cleaned: the local NLP path keeps no MIP
    // record on the presolved model.
    const Model *searched = model->presolved && model->presolved->mipwork ? model->presolved : nullptr;
    const ProblemData *pre = searched ? searched->pdata : nullptr;
    bool nl = searched && ((pre && (pre->numbilinear > 0 || pre->numnlconstrs > 0)) ||
                           (user->pdata && user->pdata->numnlconstrs > 0));
    // The nonlinear cleanup comes first, so that the general one works on the point it leaves.
    int rc = nl ? cleanupnlsol(model, counter) : 0;
    if (!rc) rc = cleanupmipsol(model, counter);
    if (rc) return rc;
  }
  // Tested anew, since the cleanup above works on the record and the slacks need the point that is
  // there now.
  if (r->x) {
    int n = pd->numvars, cap = pd->colcap > n ? pd->colcap : n;
    double *last = envalloc<double>(env, cap > 0 ? static_cast<size_t>(cap) : 1);
    if (!last) return TVK_ERROR_OUT_OF_MEMORY;
    // Entries past the current columns, up to the allocated capacity, are marked undefined: with 3
    // columns and capacity 5 the last two hold 1e101.
    for (int j = 0; j < cap; j++) last[j] = j < n ? r->x[j] : 1e101;
    // The old array is released only once its replacement exists, so running out of memory keeps
    // the previous solution.
    envfree(env, model->lastmipsol);
    model->lastmipsol = last;
    int m = pd->numconstrs, q = pd->numqconstrs, b = pd->numbilinear;
    envfreep(env, &r->slack);
    // One block holds linear, quadratic and bilinear slacks in that order; with 4, 2 and 1 rows
    // they start at 0, 4 and 6. qcslack and bilinslack point into it and must not be freed on
    // their own.
    r->slack = envalloc<double>(env, m + q + b > 0 ? static_cast<size_t>(m + q + b) : 1);
    if (!r->slack) return TVK_ERROR_OUT_OF_MEMORY;
    computeslack(model, r->x, r->slack, 1);
    r->qcslack = r->slack + m;
    r->bilinslack = r->qcslack + q;
    if (q > 0) computeqcslack(model, r->x, r->qcslack);
    if (b > 0) computebilinslack(model, r->x, r->bilinslack);
  }
  if (int rc = savescenresults(model, model->presolved)) return rc;
  // Comes last, when x and the slack arrays have reached their final place.
  bindmipresultattrs(model);
  return 0;
}

}  // namespace tvk
