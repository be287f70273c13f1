// The end-of-solve report of the MIP path and of the local nonlinear
// solve: effort, threads, the solutions found, the status and the best
// objective, bound and gap.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/qualityreport.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/thread.h"
#include "solve/solve.h"

namespace tvk {

namespace {

// Prints the closing log of a solve from the model's MipResult, after the caller has asked
// mipreportwanted whether output is due. logmipreport picks the local nonlinear report when
// OptimalityTarget is 1 and the MIP report otherwise. Both read the same result record and end
// with the solution's violations when there is a vector to check. In the MIP report the solution
// line comes before the bound and gap lines because it refreshes objval, which they read.
constexpr double INFINITE = 1e100;

// The status line of a MIP report; a code outside the table (an error
// code stored by mistake, an internal hand-over) prints nothing.
const char *mipstatustext(int status) {
  switch (status) {
    // The one text here with a conversion; mipreport passes MIPGap along with whichever text it
    // gets. Statuses 11 and 13 have no entry because mipreport words them itself.
    case 2: return "Optimal solution found (tolerance %.2e)\n";
    case 3: return "Model is infeasible\n";
    case 4: return "Model is infeasible or unbounded\n";
    case 5: return "Model is unbounded\n";
    case 6: return "Model objective exceeds cutoff\n";
    case 7: return "Iteration limit reached\n";
    case 8: return "Node limit reached\n";
    case 9: return "Time limit reached\n";
    case 10: return "Solution limit reached\n";
    case 12: return "Numeric error\n";
    case 15: return "Optimization achieved user objective limit\n";
    case 16: return "Work limit reached\n";
    case 17: return "Memory limit reached\n";
    default: return nullptr;
  }
}

// Appends one formatted value to a line buffer of LINE_CAP characters.
constexpr size_t LINE_CAP = 256;
// The line must already be terminated and hold LINE_CAP characters. A value that does not fit is
// cut off by snprintf, so the line never overruns.
void appendvalue(char *line, const char *fmt, double v) {
  size_t used = std::strlen(line);
  std::snprintf(line + used, LINE_CAP - used, fmt, v);
}

// The objective values of the solutions found, best first: all of them up
// to four, else the first three and the last. The incumbent's own value
// leads and refreshes objval. *last receives the last value listed.
void solutionline(Model *model, int result, char *line, double *last) {
  MipResult *r = model->mipresult;
  // Saved objective values are kept in minimisation sense, so a maximising model flips them for
  // display: a stored -42 is shown as 42.
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  *last = r->objval;
  // Returning here leaves *last at objval.
  if (r->solcount <= 0) {
    std::snprintf(line, LINE_CAP, "Solution count 0");
    return;
  }
  double head[3] = {0, 0, 0};
  int total = 0;
  auto add = [&](double v) {
    // Only the first three values are kept, while total goes on counting. That count later decides
    // whether the last value is printed plainly, after dots or not at all.
    if (total < 3) head[total] = v;
    *last = v;
    total++;
  };
  int from = 0;
  // With an incumbent vector its value is recomputed and takes the place of saved entry 0, so the
  // loop below starts at 1. If evalobj fails, the old objval is listed.
  if (r->x) {
    double z = 0.0;
    if (evalobj(model, r->x, &z) == 0) r->objval = sense * z;
    add(r->objval);
    from = 1;
  }
  // After running out of memory the store may not be complete.
  bool onlyone = result == TVK_ERROR_OUT_OF_MEMORY;
  // After running out of memory at most one value is listed: the incumbent if there is a vector,
  // else the first saved one.
  for (int i = from; i < r->saved.count && !(onlyone && total > 0); i++) add(sense * r->saved.objvals[i]);
  std::snprintf(line, LINE_CAP, "Solution count %d: ", r->solcount);
  for (int i = 0; i < total && i < 3; i++) appendvalue(line, "%g ", head[i]);
  // Five values 10, 12, 15, 20, 31 give "10 12 15 ... 31"; with only the first four the line reads
  // "10 12 15 20", without dots.
  if (total == 4) appendvalue(line, "%g ", *last);
  if (total > 4) appendvalue(line, "... %g ", *last);
}

// Magnitudes from 1e100 up stand for "no value yet" and print as a dash, for either sign.
void formatobj(char *buf, size_t size, double v) {
  if (std::fabs(v) >= INFINITE)
    std::snprintf(buf, size, "-");
  else
    std::snprintf(buf, size, "%.12e", v);
}

int bestline(Model *model, int rc) {
  Env *env = model->env;
  MipResult *r = model->mipresult;
  int sense = model->pdata->modelsense == -1 ? -1 : 1;
  // A failure while printing violations returns at once, so the best-objective line is then not
  // logged.
  if (r->x && (rc = printviolations(model, r->x, &r->violations, 1))) return rc;
  char obj[64], bound[64], gap[64];
  formatobj(obj, sizeof obj, r->objval);
  formatobj(bound, sizeof bound, r->objbound);
  double g = computemipgap(sense, r->objbound, r->objval);
  // The gap is a fraction until here: 0.0123 prints as 1.2300%, and an infinite gap as a dash.
  if (g >= INFINITE)
    std::snprintf(gap, sizeof gap, "-");
  else
    std::snprintf(gap, sizeof gap, "%.4f%%", g * 100.0);
  logprintf(env, "Best objective %s, best bound %s, gap %s\n", obj, bound, gap);
  return rc;
}

int mipreport(Model *model, int result) {
  Env *env = model->env;
  MipResult *r = model->mipresult;
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  logprintf(env, "\n");
  logprintf(env, "Explored %.0f nodes (%.0f simplex iterations) in %.2f seconds (%.2f work units)\n", r->nodecount,
            r->itercount, model->Runtime, model->Work);
  // A negative job count means that kind of run did not take place; distributed is tested before
  // concurrent, and the thread line is the fallback.
  if (r->distributedjobs >= 0)
    logprintf(env, "Distributed MIP job count: %d\n", r->distributedjobs);
  else if (r->concurrentjobs >= 0)
    logprintf(env, "Concurrent MIP job count: %d\n", r->concurrentjobs);
  else
    logprintf(env, "Thread count was %d (of %d available processors)\n", r->threads, getlogicalcores(env));
  char line[LINE_CAP];
  double last = r->objval;
  // Must run before the comparisons below and before bestline, since it may rewrite r->objval and
  // sets last.
  solutionline(model, result, line, &last);
  logprintf(env, "\n");
  logprintf(env, "%s\n", line);
  // When the pool search ended optimal without finding more solutions than PoolSolutions, the
  // value quoted is the last one listed above rather than poolobjbound.
  if (env->PoolSearchMode == 2 && r->status == 2 && r->solcount <= env->PoolSolutions)
    logprintf(env, "No other solutions better than %g\n", last);
  else if (sense * r->poolobjbound > sense * ((1 + sense * 1e-10) * r->objval + 1e-10))
    logprintf(env, "No other solutions better than %g\n", r->poolobjbound);
  logprintf(env, "\n");
  if (r->status == 11) {
    if (result)
      logprintf(env, "Solve interrupted (error code %d)\n", result);
    else
      logprintf(env, "Solve interrupted\n");
  } else if (r->status == 13) {
    logprintf(env, "Sub-optimal termination (unable to solve some node relaxations)\n");
  } else if (const char *text = mipstatustext(r->status)) {
    logprintf(env, text, env->MIPGap);
  }
  return bestline(model, 0);
}

const char *localstatustext(int status) {
  switch (status) {
    case 2: return "Optimal solution found";
    case 19: return "First-order infeasible model";
    case 12: return "Numerical trouble encountered";
    case 7: return "Iteration limit reached";
    case 9: return "Time limit reached";
    case 16: return "Work limit reached";
    case 17: return "Memory limit reached";
    case 11: return "Optimization interrupted";
    case 3: return "Model is infeasible";
    case 4: return "Model is infeasible or unbounded";
    case 5: return "Model is unbounded";
    case 6: return "Objective cutoff exceeded";
    case 13: return "Sub-optimal termination";
    default: return nullptr;
  }
}

// Kept out of localstatustext because this status changes the wording of the effort line as well
// as the status text.
constexpr int STATUS_FIRST_ORDER = 18;

int localreport(Model *model, int result) {
  Env *env = model->env;
  MipResult *r = model->mipresult;
  logprintf(env, "\n");
  bool firstorder = r->status == STATUS_FIRST_ORDER;
  // This error code suppresses the effort line; the status is still reported. Both formats take
  // iterations, seconds and work in the same order, so one argument list serves them.
  if (result != TVK_ERROR_NOT_FOR_MIP) {
    logprintf(env,
              firstorder ? "NL barrier solved model in %d iterations and %.2f seconds (%.2f work units)\n"
                         : "NL barrier performed %d iterations in %.2f seconds (%.2f work units)\n",
              r->nlbariter, model->Runtime, model->Work);
  }
  const char *text = firstorder ? "First-order optimal solution" : localstatustext(r->status);
  if (text)
    logprintf(env, "%s", text);
  else
    logprintf(env, "Unexpected termination status %i", r->status);
  // The suffix is for runs that stopped early but hold a solution: status 9 with one solution
  // gives "Time limit reached - feasible solution found". Statuses 2, 18 and 11 never get it.
  bool feasible = r->solcount > 0 && r->status != 2 && !firstorder && r->status != 11;
  logprintf(env, feasible ? " - feasible solution found\n" : "\n");
  if (r->solcount > 0 && r->x) {
    logprintf(env, "Solution objective %.12e\n", r->objval);
    return printviolations(model, r->x, &r->violations, 1);
  }
  return 0;
}

}  // namespace

int mipreportwanted(Model *model) {
  Env *env = model->env;
  // Without a result record there is nothing to report, and an environment whose concurrentrole is
  // 1 stays silent.
  if (!model->mipresult || env->concurrentrole == 1) return 0;
  // OutputFlag 0 still produces the report if a callback is active; a negative OutputFlag
  // suppresses it even then.
  return env->OutputFlag > 0 || (env->OutputFlag == 0 && hasactivecallback(env)) ? 1 : 0;
}

int logmipreport(Model *model, int result) {
  if (model->env->OptimalityTarget == 1) return localreport(model, result);
  return mipreport(model, result);
}

}  // namespace tvk
